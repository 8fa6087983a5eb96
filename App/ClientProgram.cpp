/*
 * Turns the command line into a configured process. configure parses the options, loads and checks
 * the script, and makes sure the output folders could be created. It then changes process-wide
 * state: the device profile, environment variables, the network activity indicator and the
 * application host. Finally it builds the session or the window host that will run. Each change
 * saves what it replaced in a previous* member, and the destructor applies those saved values
 * again. Every error return except the window failure happens before any process-wide state
 * changes.
 */
#include "App/ClientProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/TLSettings.h"
#include "Foundation/Allocator.h"
#include "Foundation/FileManager.h"
#include "Media/AudioClientEnvironment.h"
#include "NTNetworking/NTNetworkActivityIndicatorManager.h"
#include "UIKit/ApplicationMain.h"

namespace {

void printUsage(FILE* to) { std::fprintf(to, "usage: vcc %s", ClientOptions::usage().c_str()); }

// The nearest part of the path that exists, when it is no folder: no folder can be made there, and
// the run would find so only when it writes its first file.
std::optional<std::string> fileInTheWay(const std::string& folder) {
  std::error_code ignored;
  // Walks from the folder up through its parents. Status errors are ignored, so a part that cannot
  // be inspected is treated as absent and the walk goes on. For "out/phone" where "out" is a
  // regular file, "out/phone" does not exist, "out" does, and "out" comes back.
  for (std::filesystem::path path(folder); !path.empty(); path = path.parent_path()) {
    auto status = std::filesystem::status(path, ignored);
    if (std::filesystem::exists(status))
      return std::filesystem::is_directory(status) ? std::nullopt : std::optional(path.string());
    // A relative path ends when parent_path turns empty. An absolute one stops at the root, which
    // is its own parent.
    if (path == path.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

ClientProgram::~ClientProgram() {
  // The application host is detached first, before the indicator, environment and profile go back.
  ui::setApplicationHost(nullptr);
  if (previousIndicatorEnabled_)
    NTNetworkActivityIndicatorManager::sharedManager()->setEnabled(*previousIndicatorEnabled_);
  // Applying the saved values newest first matters when a name was set more than once: the oldest
  // saved value, the one from before configure, is applied last and stays.
  for (auto it = previousEnvironment_.rbegin(); it != previousEnvironment_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
  if (previousProfile_) ui::Device::setProfile(*previousProfile_);
}

void ClientProgram::setEnvironment(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // The old value is saved on every call, repeats of a name included. An unset variable is saved
  // as nullopt, so the destructor unsets it rather than leaving it empty.
  previousEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name, value.c_str(), 1);
}

std::optional<int> ClientProgram::configure(int argc, char** argv) {
  std::vector<std::string> arguments;
  // argv[0], the program's name, is skipped.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return configure(arguments);
}

std::optional<int> ClientProgram::configure(const std::vector<std::string>& arguments) {
  ns::returnFreedMemoryPromptly();
  // --help or -h anywhere is answered with 0 before parsing, even when other options are bad.
  for (const std::string& arg : arguments) {
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      return 0;
    }
  }
  std::string error;
  if (!ClientOptions::parse(arguments, options_, error)) {
    std::fprintf(stderr, "vcc: %s\n", error.c_str());
    printUsage(stderr);
    return 2;
  }

  Script script;
  if (options_.scriptPath) {
    const std::string& path = *options_.scriptPath;
    // A folder opens as a file with nothing in it: it would run as an empty script.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
      std::fprintf(stderr, "vcc: cannot read the script %s: it is a folder\n", path.c_str());
      return 2;
    }
    // Binary mode keeps carriage returns, which the script parser treats as blanks.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vcc: cannot read the script %s\n", path.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parseScript(text.str(), script, error)) {
      std::fprintf(stderr, "vcc: %s:%s\n", path.c_str(), error.c_str());
      return 2;
    }
    // A script holding only comments or a devices line is refused.
    if (script.steps.empty()) {
      std::fprintf(stderr, "vcc: %s: a script with no step\n", path.c_str());
      return 2;
    }
    if (!script.devices.empty()) {
      const auto& named = script.devices;
      std::string list;
      for (const auto& name : named) list += (list.empty() ? "" : ", ") + name;
      // Without --device, the script's first named device is used; the parser already accepted
      // only known names. With --device, the choice must be one of the listed names exactly, so
      // tablet-landscape does not match tablet.
      if (!options_.deviceGiven) {
        ClientOptions::deviceFromName(named.front(), options_);
      } else if (std::find(named.begin(), named.end(), options_.deviceName) == named.end()) {
        std::fprintf(stderr,
                     "vcc: %s:%d: the script is written for %s, not for %s (choose one with --device)\n",
                     path.c_str(), script.devicesLine, list.c_str(), options_.deviceName.c_str());
        return 2;
      }
    }
    // Each script's pictures go into a folder of their own.
    if (!options_.outGiven)
      options_.outFolder = (std::filesystem::path("out") / std::filesystem::path(path).stem()).string();
  } else {
    // Without a script, the session takes a single shot named home.
    ScriptStep shot;
    shot.kind = ScriptStep::Kind::shot;
    shot.argument = "home";
    script.steps.push_back(shot);
  }

  // Both folders are checked before anything is changed. The output folder is always checked; the
  // data folder only when --data was given.
  for (const auto& [option, folder] :
       {std::pair{"--out", std::optional(options_.outFolder)}, std::pair{"--data", options_.dataFolder}}) {
    if (!folder) continue;
    if (auto file = fileInTheWay(*folder)) {
      std::fprintf(stderr, "vcc: %s wants a folder: %s is a file\n", option, file->c_str());
      return 2;
    }
  }

  // setProfile returns the profile it replaced, which the destructor applies again.
  previousProfile_ = ui::Device::setProfile(options_.device);
  if (options_.serviceHost) setEnvironment("VCC_SERVICE_HOST", *options_.serviceHost);
  if (options_.dataFolder) setEnvironment("VCC_SANDBOX_ROOT", *options_.dataFolder);
  // The sound output's client library keeps its files in the sandbox as well.
  for (const auto& [name, value] : av::audioClientEnvironment(ns::libraryDirectory() + "/Audio"))
    setEnvironment(name.c_str(), value);
  if (options_.collectURL) setEnvironment("VCC_COLLECT_URL", *options_.collectURL);

  const bool headless = options_.runsHeadless();
  ClientSession::Settings settings;
  settings.outFolder = options_.outFolder;
  // For example, device phone-4in gives shot names starting with "phone-4in-".
  settings.shotPrefix = options_.deviceName + "-";
  settings.timeLimitSeconds = options_.timeLimitSeconds;
  settings.orientation = options_.orientation;
  // Read only after the environment variables above are set.
  settings.serviceHost = TLSettings::serviceHost();
  if (options_.scriptPath) settings.scriptName = *options_.scriptPath;
  // Headless is decided once and drives all three settings. The home page must load only in a
  // headless run without a script.
  settings.skipTime = headless;
  settings.exitWhenDone = headless;
  settings.requireHomeLoaded = headless && !options_.scriptPath;
  // A window without a script only shows the client.
  if (headless || options_.scriptPath)
    session_ = std::make_shared<ClientSession>(settings, std::move(script.steps));
  // In window mode without a script, session_ is still null when it is handed to makeWindowHost.
  if (headless) {
    host_ = session_;
  } else {
    window_ = makeWindowHost(options_, session_, error);
    host_ = window_;
    // The profile and environment have already changed here; the destructor puts them back.
    if (!host_) {
      std::fprintf(stderr, "vcc: %s\n", error.c_str());
      return 1;
    }
  }
  // The status bar's network activity indicator follows the requests running.
  auto indicator = NTNetworkActivityIndicatorManager::sharedManager();
  // The indicator's prior state is saved for the destructor before it is enabled.
  previousIndicatorEnabled_ = indicator->isEnabled();
  indicator->setEnabled(true);
  ui::setApplicationHost(host_);
  return std::nullopt;
}
