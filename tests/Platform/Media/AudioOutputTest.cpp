#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Media/AudioClientEnvironment.h"
#include "Media/AudioOutput.h"
#include "support/RunLoopSpin.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

// Run only as the child of the test below, in a process of its own: sets the environment up as the
// client does at its start, while no other thread runs, then opens the sound output.
TEST(AudioOutputTest, DISABLED_ChildOpensTheOutput) {
  for (const auto& [name, value] : av::audioClientEnvironment(ns::libraryDirectory() + "/Audio"))
    ::setenv(name.c_str(), value.c_str(), 1);
  av::detail::AudioOutput::shared().open();
}

// Opening the sound output (which a play with sound does) writes nothing into the user's home or
// the shared temporary folder, whether a sound server runs or not: the sound client's runtime
// folder, cookie and state stay in the sandbox.
TEST(AudioOutputTest, OpeningTheOutputWritesNothingOutsideTheSandbox) {
  testsupport::TempDir home, shared, logs;
  std::string output = logs.file("child.log");
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=AudioOutputTest.DISABLED_ChildOpensTheOutput"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child's sandbox is made in its temporary folder, and removed with it as the child ends.
  std::vector<std::string> env = {"HOME=" + home.str(), "TMPDIR=" + shared.str()};
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const char* prefix : {"HOME=", "TMPDIR=", "VCC_SANDBOX_ROOT=", "XDG_", "PULSE_"})
      replaced = replaced || entry.starts_with(prefix);
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  bool ended = testsupport::spinUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 120);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::stringstream log;
  log << std::ifstream(output).rdbuf();
  ASSERT_TRUE(WIFEXITED(status)) << log.str();
  ASSERT_EQ(WEXITSTATUS(status), 0) << log.str();
  ASSERT_NE(log.str().find("[  PASSED  ] 1 test"), std::string::npos) << log.str();
  for (const auto* folder : {&home, &shared}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path()))
      ADD_FAILURE() << "written outside the sandbox: " << entry.path();
  }
}

}  // namespace
