#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// Worker processes that run C libraries on bytes from outside, held by the kernel: the client
// starts them and talks to them over a channel, and each confines itself before it reads any of
// those bytes. One mechanism for every kind of worker (pictures, media).
//
// Client side: channel(), spawn(), sealedRegion(), setCPULimit(), cpuSeconds(), awaitMessage(),
// residentBytes(), asksForSignals(), end(). Worker side: limitResources(), Filter, tryEscapes(). Both sides:
// sendMessage(), receiveMessage(), isSealedRegion().
namespace sandbox {

using Clock = std::chrono::steady_clock;

// What a sanitizer adds to a worker, measured on the largest ordinary posters (2000 x 3000 in
// every coding) against the optimised build: ASan+UBSan took up to 5 times the CPU (a GIF, whose
// loader's copies go through the sanitizer's own) and 1.2 times the memory; TSan 10 to 15 times
// the CPU and 5 times the memory (its shadow). A worker's bounds stretch by more than that, so
// that they leave it at least the room the optimised build leaves it.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 16;
constexpr std::size_t kSanitizerMemoryOverhead = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerSlowdown = 6;
constexpr std::size_t kSanitizerMemoryOverhead = 4;
#else
constexpr int kSanitizerSlowdown = 1;
constexpr std::size_t kSanitizerMemoryOverhead = 1;
#endif

// ---- Client side ----

// A SOCK_SEQPACKET pair, close-on-exec: ends[0] the client's, ends[1] the worker's. False when none
// can be made.
bool channel(int ends[2]);

// The worker program `name`: beside the running program when it is there (an installed client),
// else `builtPath`, where the build put it.
std::string workerProgram(const std::string& name, const std::string& builtPath);

// Starts the program at `path` with `arguments` after its name, the environment this process
// started with (copied before any thread ran), every signal at its default and unblocked,
// standard input and output on /dev/null, standard error shared with the client, and
// `descriptors[i]` as descriptor 3 + i; nothing else of the client's stays open in it if the
// client's descriptors are close-on-exec, as this module's are. Its pid, or -1 when it cannot start.
pid_t spawn(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<int>& descriptors);

// Ends the process whatever it is doing (SIGKILL) and reaps it: its wait status, which tells of
// its own end when it had ended before (a signal of the kernel's limits, a crash), else of the
// SIGKILL. -1 when it was not a child to reap.
int end(pid_t pid);

// A close-on-exec memfd of exactly `size` bytes (zeros), sealed against growing, shrinking and
// further seals: what a worker may hold in it is what the client gave. -1 when none can be made.
int sealedRegion(std::size_t size);

// The CPU seconds the process has used (its threads' scheduled time), -1 when it cannot be read.
double cpuSeconds(pid_t pid);

// Moves the process's soft CPU limit (the kernel's SIGXCPU) to `seconds` of its life, rounded up,
// below its hard limit; false when it cannot be moved there (its life's CPU is used up, or it is
// gone). The kernel counts CPU by the ticks it samples and may run ahead of cpuSeconds() by
// seconds on a loaded machine: give it room beyond the bound the client enforces itself.
bool setCPULimit(pid_t pid, double seconds);

enum class Wait {
  message,   // the channel has a message (or was closed: receiveMessage tells)
  deadline,  // the deadline passed
  cpu,       // the process used mostCPU seconds
  memory,    // its resident memory passed mostResident
  failed,    // the channel cannot be waited on
};

// Waits until the channel has a message, the process's CPU time reaches mostCPU seconds, its
// resident memory passes mostResident bytes (looked at every 10 ms; for builds whose address
// space no limit can hold) or the deadline passes. A process of one thread uses CPU no faster
// than the time waited, so waiting as long as its CPU has left catches it as it passes, without
// polling; one of more threads is looked at every 10 ms.
Wait awaitMessage(int channel, pid_t pid, Clock::time_point deadline, double mostCPU = 1e300,
                  std::size_t mostResident = SIZE_MAX, int threads = 1);

// The process's resident memory in bytes (0 when it cannot be read).
std::size_t residentBytes(pid_t pid);

// Whether any descriptor of the process asks the kernel for signals on I/O (O_ASYNC): a worker
// that set it on its channel, with itself or the client as owner, would have the kernel signal
// whoever it named when the client next writes. Such a worker is ended before it is written to.
// True also when its descriptors cannot be read.
bool asksForSignals(pid_t pid);

// ---- Worker side ----

struct Limits {
  // Descriptors it may hold (RLIMIT_NOFILE).
  std::uint64_t descriptors = 16;
  // CPU seconds of its whole life, soft and hard; the client moves the soft one (setCPULimit).
  std::uint64_t lifeCPUSeconds = 600;
  // The furthest it may write into a file (RLIMIT_FSIZE): its standard error, when that is the
  // client's file, included.
  std::uint64_t fileBytes = std::uint64_t{1} << 30;
  // Address space beyond what it holds now (0: no bound). Not set in the sanitizer builds, whose
  // shadow reserves terabytes: the client watches their resident memory instead.
  std::size_t memoryBytes = 0;
};

// No core files, and the limits above. False when any cannot be set.
bool limitResources(const Limits& limits);

// A seccomp allow-list; every call not allowed fails with EPERM, which libraries take as any
// failed call. The base list is what any worker of ours needs once confined, each call only as it
// needs it: reads, seeks and mappings of the descriptors past the standard ones (its channel and
// regions: never the client's standard error), writes at the current offset (no pwrite, no
// ftruncate), memory of its own with no new executable memory, fcntl for reading flags and seals
// only (no owner, no signal, no O_ASYNC, no duplicates), its own limits read, signals to itself,
// messages, clocks, sleeping, exiting. Opening, sockets, processes, raising limits and catching
// signals are never allowed.
class Filter final {
 public:
  enum class Compare { equal, notEqual, atLeast, below, maskedEqual };
  // Argument `index` (0-5) of a call compared with `value` (maskedEqual: (arg & mask) == value).
  struct Arg {
    unsigned index = 0;
    Compare compare = Compare::equal;
    std::uint64_t value = 0;
    std::uint64_t mask = 0;
  };

  Filter();
  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // The call (a SYS_ number) with any arguments, or when every condition holds; each allow() of a
  // call adds an alternative.
  Filter& allow(long call, std::initializer_list<Arg> conditions = {});
  // Threads of its own: clone only as pthread_create uses it (CLONE_THREAD, no new namespaces),
  // clone3 reported missing so that the C library falls back to clone, and what a thread's start
  // and end take (set_robust_list, rseq, sched_getaffinity).
  Filter& allowThreads();
  // Installs it in every thread of the process, after no_new_privs. False when it cannot be.
  bool install();

 private:
  void* context_ = nullptr;
  bool ok_ = false;
};

// What tryEscapes() tries on: the worker's channel and a region the client gave it (-1: none).
struct EscapeTargets {
  int channel = -1;
  int region = -1;
};

// Tries, once confined, what a worker taken over by its bytes would try: opening files and
// folders, sockets, memfds, processes, programs, signalling or reading the limits of another
// process, raising its limits, ignoring the CPU limit's signal, asking for signals on its channel
// (F_SETOWN, F_SETSIG, O_ASYNC), duplicating a descriptor, writing at an offset, truncating or
// seeking the client's standard error or another descriptor that is not a region, growing a
// region, and new executable memory. Each one allowed is named on standard error; the number of
// them allowed.
int tryEscapes(const EscapeTargets& targets);

// ---- Both sides ----

// One message with up to `fdCount` descriptors; false when the other side is gone, or without
// `wait` when the channel is full (a client never waits on a worker). Never raises SIGPIPE.
bool sendMessage(int socket, const void* bytes, std::size_t length, const int* fds = nullptr,
                 std::size_t fdCount = 0, bool wait = true);
// One message of at most `capacity` bytes: its length, 0 when the other side is gone, -1 on a
// failure or a message longer than `capacity`. Up to `mostFds` descriptors that came with it go to
// fds[] (close-on-exec) and their number to *fdCount; any more are closed.
ssize_t receiveMessage(int socket, void* bytes, std::size_t capacity, int* fds = nullptr,
                       std::size_t mostFds = 0, std::size_t* fdCount = nullptr);

// Whether fd is a memfd sealed against growing and shrinking that holds at least `length` bytes;
// its size goes to *size.
bool isSealedRegion(int fd, std::size_t length, std::size_t* size = nullptr);

}  // namespace sandbox
