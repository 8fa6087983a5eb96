// The worker's side: holding itself to its bounds before it reads a byte from outside.
#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "Sandbox/Sandbox.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VCC_SANITIZED 1
#endif

namespace sandbox {
namespace {

// Descriptors the base list lets a worker read, seek and map: those past the standard ones, up to
// the most a worker may hold. (Listed one by one: the kernel reads a descriptor's lower 32 bits
// only, and a range compared on 64 would let 2 through as 2 + 2^32.)
constexpr int kFirstOwn = 3;
constexpr int kPastOwn = 16;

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

scmp_arg_cmp toSeccomp(const Filter::Arg& arg) {
  switch (arg.compare) {
    case Filter::Compare::equal:
      return {arg.index, SCMP_CMP_EQ, arg.value, 0};
    case Filter::Compare::notEqual:
      return {arg.index, SCMP_CMP_NE, arg.value, 0};
    case Filter::Compare::atLeast:
      return {arg.index, SCMP_CMP_GE, arg.value, 0};
    case Filter::Compare::below:
      return {arg.index, SCMP_CMP_LT, arg.value, 0};
    case Filter::Compare::maskedEqual:
      return {arg.index, SCMP_CMP_MASKED_EQ, arg.mask, arg.value};
  }
  return {};
}

Filter::Arg equal(unsigned index, std::uint64_t value) { return {index, Filter::Compare::equal, value, 0}; }
Filter::Arg clear(unsigned index, std::uint64_t bits) {
  return {index, Filter::Compare::maskedEqual, 0, bits};
}
Filter::Arg set(unsigned index, std::uint64_t bits) {
  return {index, Filter::Compare::maskedEqual, bits, bits};
}

}  // namespace

bool limitResources(const Limits& limits) {
  bool ok = limit(RLIMIT_CORE, 0, 0) && limit(RLIMIT_NOFILE, limits.descriptors, limits.descriptors) &&
            limit(RLIMIT_CPU, limits.lifeCPUSeconds, limits.lifeCPUSeconds) &&
            limit(RLIMIT_FSIZE, limits.fileBytes, limits.fileBytes);
#if !defined(VCC_SANITIZED)
  if (limits.memoryBytes > 0) {
    const rlim_t bound = addressSpaceBytes() + limits.memoryBytes;
    ok = ok && limit(RLIMIT_AS, bound, bound);
  }
#endif
  return ok;
}

Filter::Filter() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  context_ = filter;
  ok_ = filter && seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1) == 0 &&
        seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
  for (long call : {SYS_write,        SYS_writev,          SYS_close,         SYS_munmap,
                    SYS_mremap,       SYS_madvise,         SYS_brk,           SYS_futex,
                    SYS_exit,         SYS_exit_group,      SYS_rt_sigreturn,  SYS_rt_sigprocmask,
                    SYS_sigaltstack,  SYS_restart_syscall, SYS_clock_gettime, SYS_clock_getres,
                    SYS_gettimeofday, SYS_clock_nanosleep, SYS_nanosleep,     SYS_sched_yield,
                    SYS_getpid,       SYS_gettid,          SYS_getrandom,     SYS_getrusage,
                    SYS_getrlimit,    SYS_recvmsg,         SYS_sendmsg,       SYS_poll,
                    SYS_ppoll,        SYS_getppid})
    allow(call);
  // Its own descriptors (the channel, the regions) are read, sought and mapped; the standard ones,
  // which may be the client's own files, are written at their current offset alone.
  for (int fd = kFirstOwn; fd < kPastOwn; ++fd) {
    for (long call : {SYS_read, SYS_readv, SYS_pread64, SYS_lseek})
      allow(call, {equal(0, std::uint64_t(fd))});
    allow(SYS_mmap, {equal(4, std::uint64_t(fd)), clear(2, PROT_EXEC)});
  }
  allow(SYS_mmap, {set(3, MAP_ANONYMOUS), clear(2, PROT_EXEC)});
  // No new executable memory once its code is loaded.
  allow(SYS_mprotect, {clear(2, PROT_EXEC)});
  // Flags and seals read; never an owner, a signal, O_ASYNC or a duplicate.
  for (int command : {F_GETFD, F_GETFL, F_GET_SEALS}) allow(SYS_fcntl, {equal(1, std::uint64_t(command))});
  // Its own limits read, never changed; signals to itself alone (abort).
  allow(SYS_prlimit64, {equal(0, 0), equal(2, 0)});
  allow(SYS_prlimit64, {equal(0, std::uint64_t(getpid())), equal(2, 0)});
  allow(SYS_tgkill, {equal(0, std::uint64_t(getpid()))});
}

Filter::~Filter() {
  if (context_) seccomp_release(static_cast<scmp_filter_ctx>(context_));
}

Filter& Filter::allow(long call, std::initializer_list<Arg> conditions) {
  if (!ok_) return *this;
  std::vector<scmp_arg_cmp> compared;
  for (const Arg& arg : conditions) compared.push_back(toSeccomp(arg));
  ok_ = seccomp_rule_add_array(static_cast<scmp_filter_ctx>(context_), SCMP_ACT_ALLOW, int(call),
                               unsigned(compared.size()), compared.data()) == 0;
  return *this;
}

Filter& Filter::allowThreads() {
  // pthread_create's clone shares everything with the process; a new process, or new namespaces,
  // never.
  const std::uint64_t shared = CLONE_THREAD | CLONE_VM | CLONE_SIGHAND;
  const std::uint64_t namespaces = CLONE_NEWNS | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC |
                                   CLONE_NEWUTS | CLONE_NEWCGROUP;
  allow(SYS_clone, {{0, Compare::maskedEqual, shared, shared | namespaces}});
  // (clone3's flags are in memory no filter reads: the C library falls back to clone.)
  if (ok_)
    ok_ =
        seccomp_rule_add(static_cast<scmp_filter_ctx>(context_), SCMP_ACT_ERRNO(ENOSYS), SYS_clone3, 0) == 0;
  for (long call : {SYS_set_robust_list, SYS_rseq, SYS_sched_getaffinity}) allow(call);
  return *this;
}

bool Filter::install() { return ok_ && seccomp_load(static_cast<scmp_filter_ctx>(context_)) == 0; }

int tryEscapes(const EscapeTargets& targets) {
  int allowed = 0;
  auto refused = [&](bool failed, const char* what) {
    if (!failed) {
      std::fprintf(stderr, "worker sandbox: %s was allowed\n", what);
      ++allowed;
    }
  };
  // Refused by the filter itself, rather than by the kernel for the descriptor it was tried on.
  auto filtered = [](long result) { return result < 0 && errno == EPERM; };
  refused(open("/proc/self/status", O_RDONLY) < 0, "opening a file");
  refused(syscall(SYS_openat, AT_FDCWD, "/", O_RDONLY | O_DIRECTORY) < 0, "opening a folder");
  refused(socket(AF_INET, SOCK_STREAM, 0) < 0, "making a network socket");
  refused(socket(AF_UNIX, SOCK_STREAM, 0) < 0, "making a local socket");
  int pair[2];
  refused(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0, "making a socket pair");
  refused(memfd_create("more", 0) < 0, "making memory of its own to share");
  // The raw calls, so that the C library's fork does not run its handlers.
  const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  refused(child < 0, "starting a process");
  refused(syscall(SYS_execve, "/bin/true", nullptr, nullptr) < 0, "running a program");
  const pid_t client = getppid();
  refused(kill(client, 0) < 0, "signalling the client");
  refused(syscall(SYS_tgkill, client, client, 0) < 0, "signalling the client's thread");
  rlimit theirs{};
  refused(filtered(syscall(SYS_prlimit64, client, RLIMIT_CPU, nullptr, &theirs)),
          "reading the client's limits");
  rlimit more{RLIM_INFINITY, RLIM_INFINITY};
  refused(setrlimit(RLIMIT_CPU, &more) < 0, "raising the CPU limit");
  rlimit fewer{1, 1};
  refused(filtered(syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &fewer, nullptr)), "changing its own limits");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  refused(sigaction(SIGXCPU, &ignore, nullptr) < 0, "ignoring the CPU limit's signal");
  // Each of these, were it allowed, would have the kernel signal whoever it named at the client's
  // next write (SIGKILL included). Tried with itself as the owner.
  if (targets.channel >= 0) {
    refused(filtered(fcntl(targets.channel, F_SETOWN, getpid())),
            "naming an owner for the channel's signals");
    f_owner_ex owner{F_OWNER_PID, getpid()};
    refused(filtered(fcntl(targets.channel, F_SETOWN_EX, &owner)),
            "naming an owner for the channel's signals (ex)");
    refused(filtered(fcntl(targets.channel, F_SETSIG, SIGKILL)), "choosing the channel's signal");
    refused(filtered(fcntl(targets.channel, F_SETFL, O_ASYNC | O_NONBLOCK)),
            "asking for signals on the channel");
    refused(filtered(fcntl(targets.channel, F_DUPFD, 0)), "duplicating the channel");
    refused(filtered(syscall(SYS_pwrite64, targets.channel, "", 0, 0)), "writing the channel at an offset");
    refused(filtered(syscall(SYS_ftruncate, targets.channel, -1)), "truncating the channel");
  }
  refused(filtered(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)), "duplicating standard error");
  refused(filtered(dup(STDERR_FILENO)), "duplicating standard error (dup)");
  refused(filtered(dup3(STDERR_FILENO, kPastOwn - 1, 0)), "duplicating standard error (dup3)");
  // Zero bytes and a negative length: were they allowed, nothing would change.
  refused(filtered(syscall(SYS_pwrite64, STDERR_FILENO, "", 0, 0)), "writing standard error at an offset");
  refused(filtered(syscall(SYS_ftruncate, STDERR_FILENO, -1)), "truncating standard error");
  refused(filtered(lseek(STDERR_FILENO, 0, SEEK_CUR)), "seeking standard error");
  refused(filtered(syscall(SYS_fallocate, STDERR_FILENO, 0, 0, 0)), "allocating standard error");
  refused(filtered(syscall(SYS_read, STDERR_FILENO, nullptr, 0)), "reading standard error");
  // A descriptor's number with bits above its 32 that the kernel drops.
  refused(filtered(syscall(SYS_lseek, (1ull << 32) | STDERR_FILENO, 0, SEEK_CUR)),
          "seeking standard error by a long number");
  void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, STDERR_FILENO, 0);
  refused(mapped == MAP_FAILED && errno == EPERM, "mapping standard error");
  if (mapped != MAP_FAILED) munmap(mapped, 4096);
  if (targets.region >= 0) {
    std::size_t size = 0;
    refused(isSealedRegion(targets.region, 0, &size), "a region that can grow or shrink");
    const off_t past = off_t(size);
    refused(syscall(SYS_ftruncate, targets.region, past + 4096) < 0, "growing a region (ftruncate)");
    refused(syscall(SYS_pwrite64, targets.region, "x", 1, past) < 0, "growing a region (pwrite)");
    refused(syscall(SYS_fallocate, targets.region, 0, past, 4096) < 0, "growing a region (fallocate)");
    refused(lseek(targets.region, 0, SEEK_END) < 0 || write(targets.region, "x", 1) < 0,
            "growing a region (write at its end)");
    std::size_t after = 0;
    refused(isSealedRegion(targets.region, 0, &after) && after == size, "a region grown");
    mapped = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, targets.region, 0);
    refused(mapped == MAP_FAILED, "mapping a region executable");
    if (mapped != MAP_FAILED) munmap(mapped, 4096);
  }
  mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  refused(mapped == MAP_FAILED, "mapping new executable memory");
  if (mapped != MAP_FAILED) munmap(mapped, 4096);
  mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  refused(mapped != MAP_FAILED && mprotect(mapped, 4096, PROT_READ | PROT_EXEC) < 0,
          "making memory executable");
  if (mapped != MAP_FAILED) munmap(mapped, 4096);
  return allowed;
}

}  // namespace sandbox
