#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Foundation/FileManager.h"
#include "Media/AudioClientEnvironment.h"
#include "Media/AudioOutput.h"
#include "support/ChildTest.h"
#include "support/TempDir.h"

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
  testsupport::TempDir home, shared;
  // The child's sandbox is made in its temporary folder, and removed with it as the child ends.
  auto child = testsupport::runTestInChild("AudioOutputTest.DISABLED_ChildOpensTheOutput",
                                           {"HOME=" + home.str(), "TMPDIR=" + shared.str()},
                                           {"HOME=", "TMPDIR=", "VCC_SANDBOX_ROOT=", "XDG_", "PULSE_"}, 120);
  ASSERT_TRUE(child.exited) << child.log;
  ASSERT_EQ(child.exitStatus, 0) << child.log;
  ASSERT_NE(child.log.find("[  PASSED  ] 1 test"), std::string::npos) << child.log;
  for (const auto* folder : {&home, &shared}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path()))
      ADD_FAILURE() << "written outside the sandbox: " << entry.path();
  }
}

}  // namespace
