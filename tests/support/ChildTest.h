#pragma once

#include <string>
#include <vector>

namespace testsupport {

// What a test run in a child process ended with.
struct ChildTestResult {
  bool exited = false;  // it ended by itself with an exit status, not by a signal or the timeout
  int exitStatus = -1;
  std::string log;  // its standard output and error together
};

// Runs the one (disabled) test `filter` names in a fresh process of this test binary, with the
// environment `environment` and then this process's own, less the entries starting with one of
// `dropped`. The run loop turns while it runs; after timeoutSeconds the child is killed.
ChildTestResult runTestInChild(const std::string& filter, const std::vector<std::string>& environment,
                               const std::vector<std::string>& dropped, double timeoutSeconds);

}  // namespace testsupport
