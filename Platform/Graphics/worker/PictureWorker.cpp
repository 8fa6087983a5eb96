// The picture worker: decodes the pictures the client sends it, one at a time, held by the kernel
// to its bounds. Its libraries and gdk-pixbuf's loaders are loaded first; then its memory and
// CPU are limited and a seccomp filter leaves it nothing but its own descriptors: no file can be
// opened, no socket made, no process started, no limit raised, no signal caught.
//
//   vcc-picture-worker MEMORY_BYTES      serves the socket on descriptor 3 (the client starts it so)
//   vcc-picture-worker MEMORY_BYTES --check-sandbox
//                                        sets itself up as for serving, then tries what the filter
//                                        forbids: exits 0 when all of it was refused
#include <fcntl.h>
#include <malloc.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Graphics/DecodeMessage.h"
#include "Graphics/PixelDecode.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VCC_SANITIZED 1
#endif

#if defined(__SANITIZE_ADDRESS__)
// The client watches a sanitized worker's resident memory instead of its address space: freed
// memory leaves at once, and a huge request fails rather than reserving what it asks.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8:allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

namespace {

constexpr int kChannel = 3;
// A worker may use this many CPU seconds in all; the client moves its soft limit before each
// picture and starts another worker well before this.
constexpr rlim_t kLifeCPUSeconds = 600;
// Descriptors a worker may hold: its standard ones, its channel, a picture's and its pixels'.
constexpr rlim_t kMostDescriptors = 16;

[[maybe_unused]] std::size_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * std::size_t(sysconf(_SC_PAGESIZE));
}

bool limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit value{soft, hard};
  return setrlimit(resource, &value) == 0;
}

bool limitResources(std::size_t memoryBytes) {
  bool ok = limit(RLIMIT_CORE, 0, 0) && limit(RLIMIT_NOFILE, kMostDescriptors, kMostDescriptors) &&
            limit(RLIMIT_CPU, kLifeCPUSeconds, kLifeCPUSeconds);
  // The pixels' memfd is the largest file a worker writes.
  const rlim_t mostFile = rlim_t(cg::Image::kMaxPixels) * 4;
  ok = ok && limit(RLIMIT_FSIZE, mostFile, mostFile);
#if !defined(VCC_SANITIZED)
  // Beyond the code and data it holds now. (A sanitizer reserves terabytes of shadow.)
  if (memoryBytes > 0) {
    const rlim_t bound = addressSpaceBytes() + memoryBytes;
    ok = ok && limit(RLIMIT_AS, bound, bound);
  }
#else
  (void)memoryBytes;
#endif
  return ok;
}

// Everything not named here fails with EPERM, which the libraries take as any failed call.
bool installFilter() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!filter) return false;
  bool ok = true;
  auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
  for (int call : {SCMP_SYS(read),          SCMP_SYS(write),
                   SCMP_SYS(readv),         SCMP_SYS(writev),
                   SCMP_SYS(pread64),       SCMP_SYS(close),
                   SCMP_SYS(lseek),         SCMP_SYS(fstat),
                   SCMP_SYS(fcntl),         SCMP_SYS(mmap),
                   SCMP_SYS(munmap),        SCMP_SYS(mremap),
                   SCMP_SYS(mprotect),      SCMP_SYS(madvise),
                   SCMP_SYS(brk),           SCMP_SYS(futex),
                   SCMP_SYS(exit),          SCMP_SYS(exit_group),
                   SCMP_SYS(rt_sigreturn),  SCMP_SYS(rt_sigprocmask),
                   SCMP_SYS(sigaltstack),   SCMP_SYS(restart_syscall),
                   SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                   SCMP_SYS(gettimeofday),  SCMP_SYS(clock_nanosleep),
                   SCMP_SYS(nanosleep),     SCMP_SYS(sched_yield),
                   SCMP_SYS(getpid),        SCMP_SYS(gettid),
                   SCMP_SYS(getrandom),     SCMP_SYS(getrusage),
                   SCMP_SYS(getrlimit),     SCMP_SYS(recvmsg),
                   SCMP_SYS(sendmsg),       SCMP_SYS(memfd_create)})
    allow(call);
  // Limits may be read, not changed; signals go to itself alone (abort).
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                              SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

bool setUp(std::size_t memoryBytes) {
  // Large blocks go back to the system when freed, so that an idle worker holds little.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
  cg::detail::loadPixbufModules();
  return limitResources(memoryBytes) && installFilter();
}

// Each forbidden call, tried: the number of those that were not refused.
int checkSandbox() {
  int allowed = 0;
  auto refused = [&](bool failed, const char* what) {
    if (!failed) {
      std::fprintf(stderr, "vcc-picture-worker: %s was allowed\n", what);
      ++allowed;
    }
  };
  refused(open("/proc/self/status", O_RDONLY) < 0, "opening a file");
  refused(syscall(SYS_openat, AT_FDCWD, "/", O_RDONLY | O_DIRECTORY) < 0, "opening a folder");
  refused(socket(AF_INET, SOCK_STREAM, 0) < 0, "making a network socket");
  refused(socket(AF_UNIX, SOCK_STREAM, 0) < 0, "making a local socket");
  int pair[2];
  refused(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0, "making a socket pair");
  // The raw call, so that the C library's fork does not run its handlers.
  const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  refused(child < 0, "starting a process");
  refused(syscall(SYS_execve, "/bin/true", nullptr, nullptr) < 0, "running a program");
  refused(kill(getppid(), 0) < 0, "signalling the client");
  rlimit more{RLIM_INFINITY, RLIM_INFINITY};
  refused(setrlimit(RLIMIT_CPU, &more) < 0, "raising the CPU limit");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  refused(sigaction(SIGXCPU, &ignore, nullptr) < 0, "ignoring the CPU limit's signal");
  return allowed;
}

void serve() {
  const auto ready = cg::detail::readyMessage();
  if (!cg::detail::sendMessage(kChannel, ready.data(), ready.size(), -1)) return;
  for (;;) {
    std::uint8_t message[cg::detail::kRequestBytes];
    int bytesFd = -1;
    const ssize_t length = cg::detail::receiveMessage(kChannel, message, sizeof message, &bytesFd);
    if (length <= 0) return;
    auto request = cg::detail::parseRequest(message, std::size_t(length));
    // A client that says anything else is no client of this worker.
    if (!request || bytesFd < 0) return;
    int pixelsFd = -1;
    const auto reply = cg::detail::encodeReply(cg::detail::runDecodeJob(*request, bytesFd, &pixelsFd));
    close(bytesFd);
    const bool sent = cg::detail::sendMessage(kChannel, reply.data(), reply.size(), pixelsFd);
    if (pixelsFd >= 0) close(pixelsFd);
    if (!sent) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[2], "--check-sandbox") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: vcc-picture-worker MEMORY_BYTES [--check-sandbox]\n");
    return 2;
  }
  // Nothing the client held open but the channel stays open here.
  close_range(kChannel + 1, ~0u, 0);
  if (!setUp(std::strtoull(argv[1], nullptr, 10))) {
    std::fprintf(stderr, "vcc-picture-worker: cannot hold itself to its bounds\n");
    return 3;
  }
  if (check) _exit(checkSandbox());
  serve();
  // No exit handlers: the sanitizers' leak check would need what the filter forbids.
  _exit(0);
}
