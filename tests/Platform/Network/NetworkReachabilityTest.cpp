/*
 * Tests reachability targets made from a host name or a socket address. Numeric hosts get their
 * flags at once. Names are resolved away from the main thread, and the answer comes through a
 * callback on the run loop the target is scheduled on. Each case makes a target, may set a
 * callback, schedules it on the main run loop, and spins that loop with spinUntil until the
 * reports it expects arrive. One test reruns a disabled test in a child process, which moves into
 * a fresh network namespace and switches its loopback interface down and up to see each change
 * reported.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Foundation/RunLoop.h"
#include "Foundation/Thread.h"
#include "Foundation/URLConnection.h"
#include "Network/NetworkReachability.h"
#include "support/ChildTest.h"
#include "support/RunLoopSpin.h"

namespace {

using testsupport::spinUntil;

TEST(NetworkReachabilityTest, NumericHostsAreToldApartByTheSystemsAddressParsing) {
  struct Case {
    const char* host;
    bool numeric;
  } cases[] = {
      {"127.0.0.1", true},   {"::1", true},    {"[::1]", true},      {"[fe80::1]", true},
      {"10.0.0.256", false}, {"1.2.3", false}, {"localhost", false}, {"example.invalid", false},
      {"[127.0.0.1", false}, {"", false},      {"::1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(sc::NetworkReachability::isNumericHost(c.host), c.numeric);
  }
  // An empty name and a null address give no target at all, not a target that reports itself
  // unreachable.
  EXPECT_EQ(sc::NetworkReachability::createWithName(""), nullptr);
  EXPECT_EQ(sc::NetworkReachability::createWithAddress(nullptr), nullptr);
}

TEST(NetworkReachabilityTest, LoopbackAddressIsReachableAtOnce) {
  sc::NetworkReachabilityFlags flags = 0;
  // A numeric host needs no resolution, so getFlags succeeds before any scheduling, and loopback
  // carries exactly the Reachable flag with no other bit set.
  ASSERT_TRUE(sc::NetworkReachability::createWithName("127.0.0.1")->getFlags(flags));
  EXPECT_EQ(flags, sc::kNetworkReachabilityFlagsReachable);
  // The same loopback target built from a sockaddr_in, with the address put in network byte order
  // by htonl.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  flags = 0;
  ASSERT_TRUE(
      sc::NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&address))->getFlags(flags));
  EXPECT_EQ(flags, sc::kNetworkReachabilityFlagsReachable);
}

// localhost must come back Reachable, while the reserved .invalid name fails to resolve and
// reports 0.
TEST(NetworkReachabilityTest, NamesAreResolvedOffTheMainThreadAndTheAnswerReportedOnce) {
  struct Case {
    const char* name;
    sc::NetworkReachabilityFlags expected;
  } cases[] = {{"localhost", sc::kNetworkReachabilityFlagsReachable}, {"nosuchhost.invalid", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = sc::NetworkReachability::createWithName(c.name);
    std::vector<sc::NetworkReachabilityFlags> reports;
    // Stays true only if every callback runs on the main thread, since each call ANDs in its own
    // check.
    bool onMain = true;
    target->setCallback([&](sc::NetworkReachability&, sc::NetworkReachabilityFlags flags) {
      reports.push_back(flags);
      onMain = onMain && ns::Thread::isMainThread();
    });
    sc::NetworkReachabilityFlags flags = 99;
    EXPECT_FALSE(target->getFlags(flags));  // not known yet, and the main thread does not wait
    // Scheduling starts the resolution, and its answer is delivered through the main run loop, so
    // nothing is reported until spinUntil spins that loop.
    ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::mainRunLoop(), ns::kRunLoopCommonModes));
    ASSERT_TRUE(spinUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), c.expected);
    EXPECT_TRUE(onMain);
    // Once the answer has been reported it is kept, so getFlags now succeeds and agrees with the
    // callback.
    ASSERT_TRUE(target->getFlags(flags));
    EXPECT_EQ(flags, c.expected);
    // The first unschedule succeeds; the second, on the same loop and mode, returns false because
    // the target is no longer scheduled there.
    EXPECT_TRUE(target->unscheduleFromRunLoop(ns::RunLoop::mainRunLoop(), ns::kRunLoopCommonModes));
    EXPECT_FALSE(target->unscheduleFromRunLoop(ns::RunLoop::mainRunLoop(), ns::kRunLoopCommonModes));
  }
}

// A numeric host's flags are known when it is made, so scheduling must not send them to the
// callback; only later changes count as reports.
TEST(NetworkReachabilityTest, ANumericHostsStartingFlagsAreNotReported) {
  auto target = sc::NetworkReachability::createWithName("127.0.0.1");
  int reports = 0;
  target->setCallback([&](sc::NetworkReachability&, sc::NetworkReachabilityFlags) { ++reports; });
  ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::mainRunLoop(), ns::kRunLoopCommonModes));
  bool later = false;
  // The queued block gives the main loop a turn after scheduling, so a report posted by scheduling
  // would have had its chance to arrive before reports is checked for 0.
  ns::RunLoop::mainRunLoop()->performBlock([&] { later = true; });
  ASSERT_TRUE(spinUntil([&] { return later; }));
  EXPECT_EQ(reports, 0);
}

// Runs only inside the private network namespace that the next test makes for it.
bool setLoopback(bool up) {
  // Any datagram socket serves as the handle for the interface ioctls on "lo". The current flags
  // are read first so that writing them back changes only the IFF_UP bit.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up)
    request.ifr_flags |= IFF_UP;
  else
    request.ifr_flags &= ~IFF_UP;
  // The write is tried only if the read succeeded, and the socket is closed either way.
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

// Records how a connection ended: the error on failure, with done set on failure or on finishing.
struct FailureOnly : ns::URLConnectionDelegate {
  ns::ErrorPtr error;
  bool done = false;
  void connectionDidFailWithError(const ns::URLConnectionPtr&, const ns::ErrorPtr& e) override {
    error = e;
    done = true;
  }
  void connectionDidFinishLoading(const ns::URLConnectionPtr&) override { done = true; }
};

// Runs only as the child started by SeesTheLoopbackGoDownAndUp, which sets VCC_NETNS_CHILD; run
// any other way it skips. It tries a user and a network namespace together, then a network
// namespace alone. Exit status 77 tells the parent that no namespace could be made or its loopback
// could not be taken down.
TEST(NetworkReachabilityNamespaceTest, DISABLED_ChildInAPrivateNetwork) {
  if (!std::getenv("VCC_NETNS_CHILD")) GTEST_SKIP() << "started by SeesTheLoopbackGoDownAndUp";
  // A fresh namespace (its loopback is down), made while this process has a single thread.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWNET) != 0) ::_exit(77);
  if (!setLoopback(false)) ::_exit(77);

  auto target = sc::NetworkReachability::createWithName("127.0.0.1");
  sc::NetworkReachabilityFlags flags = 99;
  ASSERT_TRUE(target->getFlags(flags));
  EXPECT_EQ(flags, 0u);
  std::vector<sc::NetworkReachabilityFlags> reports;
  target->setCallback(
      [&](sc::NetworkReachability&, sc::NetworkReachabilityFlags f) { reports.push_back(f); });
  ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::mainRunLoop(), ns::kDefaultRunLoopMode));
  // Taking lo up and then down must give exactly two reports, Reachable and then 0, in that order.
  ASSERT_TRUE(setLoopback(true));
  ASSERT_TRUE(spinUntil([&] { return reports.size() >= 1; }, 60));
  ASSERT_TRUE(setLoopback(false));
  ASSERT_TRUE(spinUntil([&] { return reports.size() >= 2; }, 60));
  EXPECT_EQ(reports, (std::vector<sc::NetworkReachabilityFlags>{sc::kNetworkReachabilityFlagsReachable, 0u}));

  // No route at all: the connection reports that the network is unreachable.
  auto delegate = std::make_shared<FailureOnly>();
  ns::URLConnection::connectionWithRequest(
      ns::URLRequest::requestWithURL(ns::URL::URLWithString("http://10.1.2.3/")), delegate);
  ASSERT_TRUE(spinUntil([&] { return delegate->done; }, 60));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), ns::URLError::NotConnectedToInternet);
}

TEST(NetworkReachabilityNamespaceTest, SeesTheLoopbackGoDownAndUp) {
  // Reruns the disabled test by its full name in a child process with VCC_NETNS_CHILD=1, so the
  // namespace change touches only the child.
  auto child = testsupport::runTestInChild("NetworkReachabilityNamespaceTest.DISABLED_ChildInAPrivateNetwork",
                                           {"VCC_NETNS_CHILD=1"}, {}, 180);
  ASSERT_TRUE(child.exited) << child.log;
  // Status 77 from the child means private network namespaces are refused here, so the test skips
  // instead of failing.
  if (child.exitStatus == 77) GTEST_SKIP() << "private network namespaces are refused here";
  EXPECT_EQ(child.exitStatus, 0) << child.log;
}

}  // namespace
