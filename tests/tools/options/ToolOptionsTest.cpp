#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SampleServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the command line in `folder` with no input; what it prints goes elsewhere.
Outcome run(const std::string& commandLine, const std::string& folder) {
  testsupport::TempDir streams;
  std::string out = streams.file("stdout"), err = streams.file("stderr");
  std::string shell = "cd '" + folder + "' && " + commandLine + " >'" + out + "' 2>'" + err + "' </dev/null";
  int status = std::system(shell.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err)};
}

void writeProgram(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// Every program under tools/ (and CI's script) answers --help with its usage, and refuses an option it does
// not know with a message naming it and a failing exit, without acting on it (no folder named after it).
TEST(ToolOptionsTest, EveryToolAnswersHelpAndRefusesUnknownOptions) {
  const std::string tools = TOOLS_DIR;
  // CI's script in a checkout of its own, whose steps fail at once should it run them.
  testsupport::TempDir ci;
  fs::create_directories(ci.path() / ".ci");
  fs::copy_file(fs::path(TOOLS_DIR) / "../.ci/run", ci.path() / ".ci/run");
  writeProgram(ci.path() / "tools/setup-deps", "#!/bin/sh\nexit 1\n");
  struct Tool {
    const char* name;
    std::string command;
  } cases[] = {
      {"render-views", RENDER_VIEWS},
      {"placeholder-resources", PLACEHOLDER_RESOURCES},
      {"sample-service", SAMPLE_SERVICE},
      {"social-peers", SOCIAL_PEERS},
      {"make-clips", MAKE_CLIPS},
      {"run-tests", tools + "/run-tests"},
      {"run-fuzzers", tools + "/run-fuzzers"},
      {"run-sample-service", tools + "/run-sample-service"},
      {"run-client", tools + "/run-client"},
      {"setup-deps", tools + "/setup-deps"},
      {"make-catalogue.py", "python3 " + tools + "/sample-service/data/make-catalogue.py"},
      {".ci/run", (ci.path() / ".ci/run").string()},
  };
  for (const auto& tool : cases) {
    SCOPED_TRACE(tool.name);
    testsupport::TempDir folder;
    Outcome help = run(tool.command + " --help", folder.str());
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
    Outcome refused = run(tool.command + " --no-such-option", folder.str());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("--no-such-option"), std::string::npos) << refused.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

// Each option a tool's --help lists says what it does and what holds without it: its line, with
// the lines that carry it on, names a default.
TEST(ToolOptionsTest, EveryOptionOfAToolsHelpSaysItsDefault) {
  const std::string tools = TOOLS_DIR;
  struct Tool {
    const char* name;
    std::string command;
    std::vector<std::string> options;
  } cases[] = {
      {"vcc",
       VCC,
       {"--device", "--host", "--data", "--collect-url", "--headless", "--window", "--script", "--out",
        "--time-limit", "--scale"}},
      {"run-client",
       tools + "/run-client",
       {"--device", "--out", "--headless", "--window", "--script", "--data", "--time-limit", "--scale",
        "VCC_SERVICE_HOST", "VCC_COLLECT_URL", "VCC_SANDBOX_ROOT"}},
      {"sample-service", SAMPLE_SERVICE, {"--port", "--bind", "--data"}},
      {"run-sample-service", tools + "/run-sample-service", {"--port", "--bind", "--data"}},
      {"social-peers", SOCIAL_PEERS, {"--facebook-port", "--vkontakte-port"}},
      {"run-tests", tools + "/run-tests", {"PRESET", "CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL"}},
  };
  for (const auto& tool : cases) {
    testsupport::TempDir folder;
    Outcome help = run(tool.command + " --help", folder.str());
    for (const std::string& option : tool.options) {
      SCOPED_TRACE(std::string(tool.name) + " " + option);
      std::istringstream lines(help.out);
      std::string line, said;
      std::size_t indent = 0;
      while (std::getline(lines, line)) {
        auto first = line.find_first_not_of(' ');
        if (said.empty()) {
          if (first == 0 || first == std::string::npos || line.compare(first, option.size(), option) != 0)
            continue;
          indent = first;
        } else if (first == std::string::npos || first <= indent) {
          break;
        }
        said += line + "\n";
      }
      ASSERT_FALSE(said.empty()) << help.out;
      EXPECT_NE(said.find("default"), std::string::npos) << said;
    }
  }
}

// A bad value of any option is refused as the client would refuse it, before anything is built or
// started; a good one passes on to the next argument (here an unknown option, so nothing runs).
TEST(ToolOptionsTest, RunClientRefusesABadValueBeforeStartingAnything) {
  const std::string scale = "--scale wants a factor from 0.25 to 4, not ",
                    seconds = "--time-limit wants a number of seconds above 0, not ";
  struct Case {
    std::string option, value;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"--scale", "0.75", ""},
      {"--scale", ".5", ""},
      {"--scale", "0.25", ""},
      {"--scale", "4", ""},
      {"--scale", "1e0", ""},
      {"--scale", "0.2", scale + "0.2"},
      {"--scale", "4.5", scale + "4.5"},
      {"--scale", "0", scale + "0"},
      {"--scale", "-1", scale + "-1"},
      {"--scale", "x", scale + "x"},
      {"--scale", "0,75", scale + "0,75"},
      {"--scale", "nan", scale + "nan"},
      {"--time-limit", "600", ""},
      {"--time-limit", "0.5", ""},
      {"--time-limit", "0", seconds + "0"},
      {"--time-limit", "-5", seconds + "-5"},
      {"--time-limit", "ten", seconds + "ten"},
      {"--time-limit", "1e999", seconds + "1e999"},
      {"--device", "phone-4in", ""},
      {"--device", "tablet-landscape", ""},
      {"--device", "ipad", "unknown device ipad (tablet, tablet-landscape, phone, phone-4in)"},
      {"--device", "Phone", "unknown device Phone (tablet, tablet-landscape, phone, phone-4in)"},
      {"--out", "", "--out needs a value"},
      {"--data", "", "--data needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " '" + c.value + "'");
    testsupport::TempDir folder;
    Outcome outcome =
        run(std::string(TOOLS_DIR) + "/run-client " + c.option + " '" + c.value + "' --no-such-option",
            folder.str());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    if (c.refusal.empty())
      EXPECT_EQ(outcome.err.rfind("run-client: unknown option or argument: --no-such-option", 0), 0u)
          << outcome.err;
    else
      EXPECT_EQ(outcome.err, "run-client: " + c.refusal + "\n");
  }
}

// run-client and run-sample-service in a checkout of their own whose build is done: cmake and
// setup-deps do nothing, the client and the peers are the built ones, and the sample service notes
// each start in a file before it runs.
class RunClientCheckout {
 public:
  RunClientCheckout() {
    const fs::path root = checkout_.path(), built = root / "build/default";
    fs::create_directories(root / "tools/common");
    fs::copy_file(fs::path(TOOLS_DIR) / "run-client", root / "tools/run-client");
    fs::copy_file(fs::path(TOOLS_DIR) / "run-sample-service", root / "tools/run-sample-service");
    fs::copy_file(fs::path(TOOLS_DIR) / "common/build-targets.sh", root / "tools/common/build-targets.sh");
    fs::copy_file(fs::path(TOOLS_DIR) / "common/check-script.awk", root / "tools/common/check-script.awk");
    writeProgram(root / "tools/setup-deps", "#!/bin/sh\nexit 0\n");
    writeProgram(root / "bin/cmake", "#!/bin/sh\necho \"$@\" >> '" + builds() + "'\n");
    fs::create_directories(built / "App");
    fs::create_symlink(VCC, built / "App/vcc");
    fs::create_directories(built / "tools/social-peers");
    fs::create_symlink(SOCIAL_PEERS, built / "tools/social-peers/social-peers");
    writeProgram(built / "tools/sample-service/sample-service",
                 "#!/bin/sh\necho started >> '" + starts() + "'\nexec '" SAMPLE_SERVICE "' \"$@\"\n");
  }

  // Runs it headless with the environment's settings before it, for the tablet unless the
  // arguments say otherwise.
  Outcome run(const std::string& environment, const std::string& arguments = "--device tablet") {
    const fs::path root = checkout_.path();
    return ::run("env " + environment + " PATH='" + (root / "bin").string() +
                     "':\"$PATH\" VCC_SANDBOX_ROOT='" + sandbox_.str() + "' '" +
                     (root / "tools/run-client").string() + "' --headless " + arguments +
                     " --time-limit 600 --out '" + out() + "'",
                 folder_.str());
  }
  // Runs one of the checkout's programs (its path in the checkout) with the arguments from the
  // caller's folder; one that would serve for ever is stopped.
  Outcome runTool(const std::string& program, const std::string& arguments) {
    return ::run("timeout 300 env PATH='" + (checkout_.path() / "bin").string() + "':\"$PATH\" '" +
                     (checkout_.path() / program).string() + "' " + arguments,
                 folder_.str());
  }
  // The folder the tools are run from.
  std::string caller() const { return folder_.str(); }
  // run-client notes each build in this file, through the fake cmake.
  std::string builds() const { return checkout_.file("cmake-runs"); }

  std::string starts() const { return checkout_.file("sample-service-starts"); }
  std::string out() const { return folder_.file("out"); }

 private:
  testsupport::TempDir checkout_, sandbox_, folder_;
};

// VCC_SERVICE_HOST points the client at a service the caller runs, and then run-client starts no
// sample service of its own; without it the bundled one serves; a value that is no host[:port]
// is refused before anything starts.
TEST(ToolOptionsTest, RunClientUsesTheServiceVccServiceHostNamesAndStartsNoOtherThen) {
  sampleservice::Server service;
  service.start();
  struct Case {
    std::string environment;
    int exitCode;
    bool sampleServiceStarted, requestsToOurs;
  };
  const Case cases[] = {
      {"VCC_SERVICE_HOST='" + service.hostAndPort() + "'", 0, false, true},
      {"-u VCC_SERVICE_HOST", 0, true, false},
      {"VCC_SERVICE_HOST='127.0.0.1:99999'", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    std::size_t before = service.requestsFor("get_categories").size();
    RunClientCheckout checkout;
    Outcome outcome = checkout.run(c.environment);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
    EXPECT_EQ(fs::exists(checkout.starts()), c.sampleServiceStarted);
    EXPECT_EQ(service.requestsFor("get_categories").size() > before, c.requestsToOurs);
    EXPECT_EQ(fs::exists(checkout.out() + "/tablet-home.png"), c.exitCode == 0) << outcome.err;
    if (c.requestsToOurs) {
      EXPECT_NE(outcome.out.find("run-client: the service at http://" + service.hostAndPort()),
                std::string::npos)
          << outcome.out;
    }
    if (c.exitCode == 2) {
      EXPECT_EQ(outcome.err, "run-client: VCC_SERVICE_HOST wants host[:port], not 127.0.0.1:99999\n");
    }
  }
}

// run-client reads the whole script first and refuses what the client would refuse (a bad line, a
// file that is not text, no step, a device the script is not written for) in the client's words,
// before anything is built or started; a script the client takes passes on, as every bundled one does.
TEST(ToolOptionsTest, RunClientRefusesAScriptTheClientWouldRefuseBeforeBuilding) {
  struct Case {
    std::string text, arguments;
    std::string refusal;  // after the script's name; empty: passed on
  } cases[] = {
      {"devices phone\nwait\n", "--device tablet",
       ":1: the script is written for phone, not for tablet (choose one with --device)"},
      {"devices tablet tablet-landscape phone\nwait\n", "--device phone-4in",
       ":1: the script is written for tablet, tablet-landscape, phone, not for phone-4in (choose one with "
       "--device)"},
      {"devices tablet\r\nwait\n", "--device tablet --device phone",
       ":1: the script is written for tablet, not for phone (choose one with --device)"},
      {"devices phone\nrotate sideways\n", "--device tablet",
       ":2: rotate wants portrait or landscape, not sideways"},
      {"wait\nfly away\n", "", ":2: unknown step fly"},
      {"wait\ntap Button \"open\n", "", ":2: a text is not closed with \""},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\n\0\0",
                   13),
       "", ":1: the script is not text"},
      {"wait\n\xd0\xbc\xd0\n", "", ":2: the script is not text"},
      {"", "", ": a script with no step"},
      {"# a comment\n\n", "", ": a script with no step"},
      {"devices tablet\n", "--device tablet", ": a script with no step"},
      {"devices tablet phone\ntablet: wait\n", "--device phone", ""},
      {"devices phone\nwait\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.arguments);
    RunClientCheckout checkout;
    testsupport::TempDir scripts;
    std::string script = scripts.file("walk.vcc");
    std::ofstream(script) << c.text;
    // Nothing serves there: the client finds so at once.
    Outcome outcome =
        checkout.run("VCC_SERVICE_HOST=127.0.0.1:1", c.arguments + " --script '" + script + "'");
    if (c.refusal.empty()) {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
      EXPECT_TRUE(fs::exists(checkout.builds()));
      continue;
    }
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, "run-client: " + script + c.refusal + "\n");
    EXPECT_FALSE(fs::exists(checkout.builds()));
    Outcome client =
        ::run(std::string(VCC) + " --headless " + c.arguments + " --script '" + script + "'", scripts.str());
    EXPECT_EQ(client.exitCode, 2);
    EXPECT_EQ(client.err, "vcc: " + script + c.refusal + "\n");
  }
  for (const auto& bundled : fs::directory_iterator(fs::path(TOOLS_DIR) / "scripts")) {
    SCOPED_TRACE(bundled.path().string());
    Outcome outcome = run("(tr '\\000' '\\377' <'" + bundled.path().string() + "' | LC_ALL=C awk -f '" +
                              TOOLS_DIR + "/common/check-script.awk')",
                          TOOLS_DIR);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
  }
}

// A relative folder is the caller's, not the checkout's; a bad value, a folder given for a script
// file or a file for a folder, or options that contradict each other are refused before anything is
// built, started or served.
TEST(ToolOptionsTest, ToolsReadRelativeFoldersFromTheCallerAndRefuseBadValuesBeforeBuilding) {
  const std::string peers = "build/default/tools/social-peers/social-peers";
  struct Case {
    std::string program, arguments;
    int exitCode;
    std::string error;  // part of what it says
    bool built;
  } cases[] = {
      {"tools/run-sample-service", "--port abc", 2, "run-sample-service: bad port abc\n", false},
      {"tools/run-sample-service", "--port 65536", 2, "run-sample-service: bad port 65536\n", false},
      {"tools/run-sample-service", "--bind 127.0.0.l", 2,
       "run-sample-service: --bind wants an address of this machine, not 127.0.0.l\n", false},
      {"tools/run-sample-service", "--bind 198.51.100.7", 2,
       "run-sample-service: --bind wants an address of this machine, not 198.51.100.7\n", false},
      {"tools/run-sample-service", "--data afile", 2, "run-sample-service: --data names no folder: afile\n",
       false},
      {"tools/run-sample-service", "--data nowhere", 2,
       "run-sample-service: --data names no folder: nowhere\n", false},
      // The service reads the caller's empty folder and says so.
      {"tools/run-sample-service", "--bind localhost --data mydata --port 0", 1, "/mydata/categories.json\n",
       true},
      {"tools/run-client", "--headless --script walk.vcc", 2,
       "run-client: cannot read the script walk.vcc: it is a folder\n", false},
      {"tools/run-client", "--out afile", 2, "run-client: --out wants a folder: afile is a file\n", false},
      {"tools/run-client", "--out afile/shots/", 2, "run-client: --out wants a folder: afile is a file\n",
       false},
      {"tools/run-client", "--headless --data afile/sandbox", 2,
       "run-client: --data wants a folder: afile is a file\n", false},
      {"tools/run-client", "--headless --window", 2,
       "run-client: --headless and --window cannot both be given\n", false},
      {peers, "--facebook-port abc", 2,
       "social-peers: --facebook-port wants a port from 0 to 65535, not abc\n", false},
      {peers, "--vkontakte-port 65536", 2,
       "social-peers: --vkontakte-port wants a port from 0 to 65535, not 65536\n", false},
      {peers, "--facebook-port ''", 2, "social-peers: --facebook-port wants a port from 0 to 65535, not \n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments);
    RunClientCheckout checkout;
    fs::create_directory(checkout.caller() + "/mydata");
    fs::create_directory(checkout.caller() + "/walk.vcc");
    std::ofstream(checkout.caller() + "/afile") << "a file\n";
    Outcome outcome = checkout.runTool(c.program, c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
    if (c.built) {
      EXPECT_NE(outcome.err.find("sample-service: cannot read " + checkout.caller() + "/mydata/"),
                std::string::npos)
          << outcome.err;
    }
    EXPECT_EQ(fs::exists(checkout.builds()), c.built);
    EXPECT_EQ(fs::exists(checkout.starts()), c.built);
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
