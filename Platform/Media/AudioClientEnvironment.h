#pragma once

#include <string>
#include <utility>
#include <vector>

namespace av {

// The sound output's client library keeps a runtime folder, a cookie and state of its own, by
// default in the user's home and the shared temporary folder. Makes `folder` and returns the
// environment variables that keep them there instead, while the client still finds the sound
// server running for the user. The library reads them when the output opens: set them before any
// thread starts.
std::vector<std::pair<std::string, std::string>> audioClientEnvironment(const std::string& folder);

}  // namespace av
