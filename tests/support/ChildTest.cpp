/*
 * Runs one gtest filter in a fresh copy of the running test binary and reports how it ended.
 * Standard output and error go to a log file in a temporary directory. The caller's run loop keeps
 * turning while the child is waited for, up to the timeout. The log, whether the child exited and
 * its status are then gathered into a ChildTestResult.
 */
#include "support/ChildTest.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/RunLoopSpin.h"
#include "support/TempDir.h"

extern char** environ;

namespace testsupport {

ChildTestResult runTestInChild(const std::string& filter, const std::vector<std::string>& environment,
                               const std::vector<std::string>& dropped, double timeoutSeconds) {
  TempDir logs;
  const std::string output = logs.file("child.log");
  // /proc/self/exe is the running binary on Linux; --gtest_also_run_disabled_tests lets the filter
  // reach a DISABLED_ test that the parent's own run skips.
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=" + filter};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The given entries go first, then each inherited one unless it starts with any prefix in
  // dropped; e.g. prefix "GTEST_" leaves out "GTEST_FILTER=x".
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const auto& prefix : dropped) drop = drop || entry.starts_with(prefix);
    if (!drop) env.push_back(std::move(entry));
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opening the log onto stdout and then duplicating it to stderr makes both share one file
  // offset, so their output interleaves in order.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ChildTestResult result;
  if (spawned != 0) {
    // Holds the error number posix_spawn returned; exited stays false and exitStatus -1.
    result.log = "cannot start the child: " + std::to_string(spawned);
    return result;
  }
  int status = 0;
  // On timeout spinUntil has already added a test failure; the child is then killed and reaped so
  // it leaves no zombie and status records the signal.
  if (!spinUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, timeoutSeconds)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::stringstream log;
  log << std::ifstream(output).rdbuf();
  result.log = log.str();
  result.exited = WIFEXITED(status);
  // A child killed by a signal counts as not exited, so a timeout reads as exitStatus -1.
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testsupport
