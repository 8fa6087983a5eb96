/*
 * Reads the client's command-line options into a ClientOptions value and answers whether the run
 * goes without a window. parse walks the arguments once. The two mode flags stand alone; every
 * other option takes the next argument as its value, which is checked before it is stored. The
 * first bad argument stops the walk and leaves a message in error. deviceFromName checks a device
 * name and also sets the profile, orientation and name. runsHeadless settles an automatic mode
 * from the display variables at the moment it is asked.
 */
#include "App/ClientOptions.h"

#include <cmath>
#include <cstdlib>

namespace {

// A host with an optional port. No slash, blank, ?, # or @ may appear anywhere, and when there is
// a colon, the text after the last one must be 1 to 5 digits worth 1 to 65535. For example,
// "example.org:8080" passes, ":8080" fails because the host part is empty, and "host:70000" has
// five digits but fails the range.
bool isHostAndPort(const std::string& text) {
  if (text.empty() || text.find_first_of("/ \t?#@") != std::string::npos) return false;
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return true;
  std::string port = text.substr(colon + 1);
  // The limit of five digits also keeps atoi within int before the range check.
  if (colon == 0 || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  int value = std::atoi(port.c_str());
  return value > 0 && value < 65536;
}

}  // namespace

// Printed after "usage: vcc " on both the help and the error path, so it begins with the arguments
// and not with the program's name.
std::string ClientOptions::usage() {
  return "[options]\n"
         "  --device NAME        tablet, tablet-landscape, phone or phone-4in (default: tablet, or\n"
         "                       the first device of a script's devices line)\n"
         "  --host HOST[:PORT]   the service (default: VCC_SERVICE_HOST, else the build setting)\n"
         "  --data FOLDER        the sandbox folder with Documents, Library and Caches (default:\n"
         "                       VCC_SANDBOX_ROOT, else ~/.local/share/video-catalogue-client)\n"
         "  --collect-url URL    where analytics hits go (default: VCC_COLLECT_URL, else /collect on\n"
         "                       the build's collect host, the service's unless set)\n"
         "  --headless           no window: wait until the page settles, write its dump and PNG\n"
         "                       (default when neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
         "  --window             show the client in a desktop window (default with a display)\n"
         "  --script FILE        run the steps of a session script (default: none, the home page)\n"
         "  --out FOLDER         where dumps and screenshots go (default: out, and out/NAME for\n"
         "                       the script NAME.vcc)\n"
         "  --time-limit SECONDS headless or with a script, how long the home page and each step\n"
         "                       may take to settle before the run fails (default: 60)\n"
         "  --scale FACTOR       the window's size against the device's, e.g. 0.75 (default: the\n"
         "                       largest up to 1, in steps of 5 %, that fits the display)\n";
}

bool ClientOptions::deviceFromName(const std::string& name, ClientOptions& options) {
  // Orientation is reset to portrait first, so a later name undoes an earlier tablet-landscape;
  // only tablet-landscape turns it. For an unknown name, false comes back with device and
  // deviceName untouched, but orientation already set to portrait.
  options.orientation = ui::InterfaceOrientation::portrait;
  if (name == "tablet" || name == "tablet-landscape") {
    options.device = ui::DeviceProfile::tablet();
    if (name == "tablet-landscape") options.orientation = ui::InterfaceOrientation::landscapeLeft;
  } else if (name == "phone") {
    options.device = ui::DeviceProfile::phone();
  } else if (name == "phone-4in") {
    options.device = ui::DeviceProfile::phoneTall();
  } else {
    return false;
  }
  // The name is kept as given, so tablet-landscape stays distinct from tablet wherever deviceName
  // is compared or printed.
  options.deviceName = name;
  return true;
}

bool ClientOptions::parse(const std::vector<std::string>& arguments, ClientOptions& options,
                          std::string& error) {
  // Options are handled in order, so when an option is repeated its last value wins. The mode
  // flags are the exception: they must agree.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--headless" || arg == "--window") {
      const Mode mode = arg == "--headless" ? Mode::headless : Mode::window;
      // The same mode flag given twice is accepted; only the two opposite flags conflict.
      if (options.mode != Mode::automatic && options.mode != mode) {
        error = "--headless and --window cannot both be given";
        return false;
      }
      options.mode = mode;
      continue;
    }
    static const char* const kWithValue[] = {"--device", "--host", "--data",       "--collect-url",
                                             "--script", "--out",  "--time-limit", "--scale"};
    bool known = false;
    // Anything not in the list, a bare word included, is rejected here. A word starting with a
    // dash is reported as an unknown option, any other word as an unexpected argument.
    for (const char* option : kWithValue) known = known || arg == option;
    if (!known) {
      error = arg.rfind('-', 0) == 0 ? "unknown option " + arg : "unexpected argument " + arg;
      return false;
    }
    // An empty next argument counts as missing. A value that starts with a dash is still taken:
    // "--out --window" makes --window the folder.
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      error = arg + " needs a value";
      return false;
    }
    const std::string& value = arguments[++i];
    if (arg == "--device") {
      if (!deviceFromName(value, options)) {
        error = "unknown device " + value + " (tablet, tablet-landscape, phone, phone-4in)";
        return false;
      }
      options.deviceGiven = true;
    } else if (arg == "--host") {
      if (!isHostAndPort(value)) {
        error = "--host wants host[:port], not " + value;
        return false;
      }
      options.serviceHost = value;
    } else if (arg == "--data") {
      options.dataFolder = value;
    } else if (arg == "--collect-url") {
      // Only the scheme prefix is checked; the rest of the URL is stored as given.
      if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
        error = "--collect-url wants an http or https URL, not " + value;
        return false;
      }
      options.collectURL = value;
    } else if (arg == "--script") {
      options.scriptPath = value;
    } else if (arg == "--out") {
      options.outFolder = value;
      options.outGiven = true;
    } else if (arg == "--scale") {
      char* end = nullptr;
      // strtod must use up the whole text. "0.75" passes. "0.75x" leaves end on the x and fails.
      // An empty value leaves end at the start and fails. nan and inf fail isfinite.
      double scale = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end || !std::isfinite(scale) || scale < 0.25 || scale > 4) {
        error = "--scale wants a factor from 0.25 to 4, not " + value;
        return false;
      }
      options.windowScale = scale;
    } else {
      // This branch is --time-limit, the one name left from the list. "1e2" is accepted as 100
      // seconds.
      char* end = nullptr;
      double seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end || !std::isfinite(seconds) || seconds <= 0) {
        error = "--time-limit wants a number of seconds above 0, not " + value;
        return false;
      }
      options.timeLimitSeconds = seconds;
    }
  }
  return true;
}

bool ClientOptions::runsHeadless() const {
  // An explicit flag decides. Otherwise a display counts only when DISPLAY or WAYLAND_DISPLAY is
  // set and not empty, so DISPLAY="" still runs headless. The variables are read on every call.
  if (mode != Mode::automatic) return mode == Mode::headless;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !(x11 && *x11) && !(wayland && *wayland);
}
