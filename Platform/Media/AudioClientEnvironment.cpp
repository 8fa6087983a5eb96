#include "Media/AudioClientEnvironment.h"

#include <cstdlib>
#include <filesystem>

namespace av {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> audioClientEnvironment(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  std::vector<std::pair<std::string, std::string>> environment{
      {"PULSE_RUNTIME_PATH", folder + "/runtime"},
      {"PULSE_STATE_PATH", folder + "/state"},
      {"PULSE_COOKIE", folder + "/cookie"},
  };
  // The client looks for the user's server in its runtime folder, and would start one there: name
  // the user's own and the system's servers instead, unless a server is named already.
  if (variable("PULSE_SERVER").empty()) {
    std::string runtime = variable("PULSE_RUNTIME_PATH");
    if (runtime.empty() && !variable("XDG_RUNTIME_DIR").empty())
      runtime = variable("XDG_RUNTIME_DIR") + "/pulse";
    std::string servers = runtime.empty() ? "" : "unix:" + runtime + "/native ";
    environment.emplace_back("PULSE_SERVER", servers + "unix:/var/run/pulse/native");
  }
  return environment;
}

}  // namespace av
