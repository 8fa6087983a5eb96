// Runs the fake Facebook and VKontakte peers until interrupted:
// social-peers [--facebook-port N] [--vkontakte-port N] (defaults 8091 and 8092, the ports the
// client's default origins name).
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "FacebookPeer.h"
#include "ToolUsage.h"
#include "VkontaktePeer.h"

// It parses the two port flags and starts both peers, printing their origins. It then waits for
// SIGINT or SIGTERM and stops the peers in the reverse order of starting them.
int main(int argc, char** argv) {
  constexpr const char* kArguments =
      "[--facebook-port N] [--vkontakte-port N]\n"
      "  --facebook-port N    the Facebook peer's port on 127.0.0.1, 0 for a free one (default: 8091)\n"
      "  --vkontakte-port N   the VKontakte peer's port on 127.0.0.1, 0 for a free one (default: 8092)";
  if (auto exitCode =
          toolusage::checkArguments(argc, argv, kArguments, {"--facebook-port", "--vkontakte-port"}))
    return *exitCode;
  int port = 8091;
  int vkontaktePort = 8092;
  for (int i = 1; i < argc; ++i) {
    const bool facebook = std::strcmp(argv[i], "--facebook-port") == 0;
    // An unknown flag, or a flag with no value after it, prints only the usage and exits with 2.
    if ((!facebook && std::strcmp(argv[i], "--vkontakte-port") != 0) || i + 1 >= argc) {
      std::cerr << toolusage::usageLine(argv[0], kArguments);
      return 2;
    }
    // An empty result means the text is not a port from 0 to 65535.
    auto value = toolusage::parsePort(argv[++i]);
    if (!value) {
      std::cerr << "social-peers: " << argv[i - 1] << " wants a port from 0 to 65535, not " << argv[i] << "\n"
                << toolusage::usageLine(argv[0], kArguments);
      return 2;
    }
    (facebook ? port : vkontaktePort) = *value;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server threads inherit the mask

  // If either `start` fails, the peers' destructors run when the program returns 1.
  socialpeers::FacebookPeer facebook;
  socialpeers::VkontaktePeer vkontakte;
  try {
    facebook.start(port);
    vkontakte.start(vkontaktePort);
  } catch (const std::exception& e) {
    std::cerr << "social-peers: " << e.what() << "\n";
    return 1;
  }
  // `std::endl` flushes each line, so a reader on a pipe sees both origins before the wait begins.
  std::cout << "social-peers: Facebook at " << facebook.origin() << std::endl;
  std::cout << "social-peers: VKontakte at " << vkontakte.origin() << std::endl;
  int received = 0;
  // It blocks until one of the masked signals arrives.
  sigwait(&signals, &received);
  vkontakte.stop();
  facebook.stop();
  return 0;
}
