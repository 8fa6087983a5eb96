// The video worker: demuxes and decodes one video for the client, held by the kernel to its
// bounds. FFmpeg's libraries are loaded first; then its memory is limited and a seccomp filter
// leaves it nothing but its own descriptors and threads: no file can be opened, no socket made,
// no process started, no limit raised, no signal caught. The bytes of the video come from the
// client, which fetches them; pictures and sound go back through the two shared regions.
//
//   vcc-video-worker MEMORY_BYTES      serves the socket on descriptor 3, writing pictures to the
//                                      region on 4 and sound to the one on 5 (the client starts
//                                      it so)
//   vcc-video-worker MEMORY_BYTES --check-sandbox
//                                      sets itself up as for serving, then tries what the filter
//                                      forbids: exits 0 when all of it was refused
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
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

#include "Media/VideoMessage.h"
#include "Media/worker/WorkerPipeline.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VCC_SANITIZED 1
#endif

#if defined(__SANITIZE_ADDRESS__)
// The client watches a sanitized worker's resident memory instead of its address space.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8:allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=0";
}
#endif

namespace {

using namespace av::detail::video;

constexpr int kChannel = 3;
constexpr int kFramesRegion = 4;
constexpr int kSoundsRegion = 5;
// Its standard descriptors, its channel and regions, and room for what a message brings unasked.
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
            limit(RLIMIT_FSIZE, 0, 0);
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
  for (int call :
       {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(close), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(mmap),
        SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(brk),
        SCMP_SYS(futex), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn),
        SCMP_SYS(rt_sigprocmask), SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
        SCMP_SYS(sched_yield), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getrandom), SCMP_SYS(getrusage),
        SCMP_SYS(getrlimit), SCMP_SYS(recvmsg), SCMP_SYS(sendmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom),
        SCMP_SYS(poll), SCMP_SYS(ppoll),
        // Threads of its own: the demuxer and a decoder per stream.
        SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_getaffinity)})
    allow(call);
  // A thread, never a process: clone only with CLONE_THREAD; clone3's flags cannot be looked at,
  // so it is unknown here and the C library falls back to clone.
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  // Limits may be read, not changed; signals go to itself alone (abort).
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                              SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

std::uint8_t* mapRegion(int fd, std::size_t length) {
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0 || std::size_t(size) != length) return nullptr;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
}

bool setUp(std::size_t memoryBytes, Link& link, bool check) {
  // One heap for every thread: an arena each would reserve address space by the 64 MB.
  mallopt(M_ARENA_MAX, 1);
  av_log_set_level(AV_LOG_QUIET);
  link.channel = kChannel;
  link.frames = mapRegion(kFramesRegion, kFrameSlots * kFrameSlotBytes);
  link.sounds = mapRegion(kSoundsRegion, kSoundSlots * kSoundSlotBytes);
  // (Checking the sandbox needs no client.)
  if (!check && (!link.frames || !link.sounds)) return false;
  // The demuxers and decoders register themselves before the filter (their tables are built on
  // first use).
  void* opaque = nullptr;
  while (av_demuxer_iterate(&opaque)) {
  }
  opaque = nullptr;
  while (av_codec_iterate(&opaque)) {
  }
  return limitResources(memoryBytes) && installFilter();
}

// Each forbidden call, tried: the number of those that were not refused.
int checkSandbox() {
  int allowed = 0;
  auto refused = [&](bool failed, const char* what) {
    if (!failed) {
      std::fprintf(stderr, "vcc-video-worker: %s was allowed\n", what);
      ++allowed;
    }
  };
  refused(open("/proc/self/status", O_RDONLY) < 0, "opening a file");
  refused(syscall(SYS_openat, AT_FDCWD, "/", O_RDONLY | O_DIRECTORY) < 0, "opening a folder");
  refused(socket(AF_INET, SOCK_STREAM, 0) < 0, "making a network socket");
  refused(socket(AF_UNIX, SOCK_STREAM, 0) < 0, "making a local socket");
  int pair[2];
  refused(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0, "making a socket pair");
  refused(memfd_create("more", 0) < 0, "making memory of its own to share");
  const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  refused(child < 0, "starting a process");
  refused(syscall(SYS_execve, "/bin/true", nullptr, nullptr) < 0, "running a program");
  refused(kill(getppid(), 0) < 0, "signalling the client");
  rlimit more{RLIM_INFINITY, RLIM_INFINITY};
  refused(setrlimit(RLIMIT_AS, &more) < 0, "raising the memory limit");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  refused(sigaction(SIGXCPU, &ignore, nullptr) < 0, "ignoring the CPU limit's signal");
  return allowed;
}

void serve(Link& link) {
  if (!link.send(Message{Kind::hello})) return;
  bool started = false;
  for (;;) {
    auto message = receive(kChannel);
    // A client that is gone, or says anything that is no message, is no client of this worker.
    if (!message) return;
    if (message->kind == Kind::start) {
      if (started) return;
      started = true;
      startPlay(link, *message);
      continue;
    }
    if (message->kind < Kind::start) return;
    link.take(std::move(*message));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[2], "--check-sandbox") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: vcc-video-worker MEMORY_BYTES [--check-sandbox]\n");
    return 2;
  }
  // Nothing the client held open but the channel and the regions stays open here.
  close_range(kSoundsRegion + 1, ~0u, 0);
  static Link link;
  if (!setUp(std::strtoull(argv[1], nullptr, 10), link, check)) {
    std::fprintf(stderr, "vcc-video-worker: cannot hold itself to its bounds\n");
    return 3;
  }
  if (check) _exit(checkSandbox());
  serve(link);
  // No exit handlers: the threads may still be decoding, and the sanitizers' leak check would
  // need what the filter forbids.
  _exit(0);
}
