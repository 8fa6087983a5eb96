// The client's side of the workers: starting them, giving them memory, watching and ending them.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Sandbox/Sandbox.h"

// Starts worker processes, gives them memory and watches them from the client. A worker is spawned
// with its descriptors at fixed numbers and the environment captured before main, then handed
// regions made by sealedRegion. While the client waits for its reply, awaitMessage polls the
// channel and checks the worker's CPU clock (cpuSeconds) and resident size (residentBytes) between
// polls; setCPULimit moves the kernel's soft limit as a backstop. asksForSignals is read from its
// descriptors before the client writes to it, and end kills and reaps it.
extern char** environ;

namespace sandbox {
namespace {

// How often a process is looked at when its CPU or memory cannot be waited for.
constexpr int kWatchMilliseconds = 10;

// The environment workers start with, copied while the process is still single-threaded: reading
// `environ` at spawn time would race whatever thread sets a variable meanwhile.
struct StartingEnvironment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
  StartingEnvironment() {
    // environ may be null. Pointers are taken only after entries stops growing, since a
    // reallocation could move short strings held inside their objects.
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    for (auto& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
};
// Built during static initialization, before main starts any thread.
const StartingEnvironment startingEnvironment;

}  // namespace

bool channel(int ends[2]) { return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0; }

std::string workerProgram(const std::string& name, const std::string& builtPath) {
  std::error_code error;
  // When /proc/self/exe cannot be read, or nothing executable sits beside it, builtPath is used.
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto beside = self.parent_path() / name;
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return builtPath;
}

pid_t spawn(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<int>& descriptors) {
  // Three descriptors go to 3, 4 and 5, so past is 6.
  const int first = 3, past = first + int(descriptors.size());
  // Copies above the numbers they are given as, so that giving one cannot overwrite another.
  std::vector<int> copies;
  bool ok = !path.empty();
  for (int fd : descriptors) {
    // With descriptors {4, 3}, dup2 of the first onto 3 would destroy the second before it moved;
    // copies at 6 or above cannot collide with 3 to 5. After one copy fails, ok stays false and
    // the rest are skipped.
    const int copy = ok ? fcntl(fd, F_DUPFD_CLOEXEC, past) : -1;
    ok = copy >= 0;
    if (ok) copies.push_back(copy);
  }
  pid_t pid = -1;
  if (ok) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its output is not the client's to mix into (a program reading the client's output would
    // read it); its errors are.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // dup2 leaves its target without close-on-exec, so only these numbers survive the exec, while
    // the close-on-exec copies do not.
    for (std::size_t i = 0; i < copies.size(); ++i)
      posix_spawn_file_actions_adddup2(&actions, copies[i], first + int(i));
    // Whatever the client does with its signals, the worker takes them as they come: the CPU
    // limit's signal must end it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child runs with startingEnvironment, never the current environ.
    if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                    startingEnvironment.pointers.data()) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // The parent closes its copies whether or not the spawn succeeded.
  for (int copy : copies) close(copy);
  return pid;
}

int end(pid_t pid) {
  if (pid <= 0) return -1;
  kill(pid, SIGKILL);
  int status = -1;
  pid_t reaped;
  // Retried on EINTR so that a signal to the client cannot leave the killed child unreaped.
  do reaped = waitpid(pid, &status, 0);
  while (reaped < 0 && errno == EINTR);
  return reaped == pid ? status : -1;
}

int sealedRegion(std::size_t size) {
  const int fd = memfd_create("worker-region", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, off_t(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

double cpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

bool setCPULimit(pid_t pid, double seconds) {
  rlimit current{};
  // The negated test also rejects NaN. The current hard limit is read so that it can be kept
  // unchanged.
  if (!(seconds >= 0) || prlimit(pid, RLIMIT_CPU, nullptr, &current) != 0) return false;
  // A request of 2.3 seconds becomes 3. With a hard limit of 600, a request of 600 fails.
  const double soft = std::ceil(seconds);
  if (current.rlim_max != RLIM_INFINITY && soft >= double(current.rlim_max)) return false;
  const rlimit limit{rlim_t(soft), current.rlim_max};
  return prlimit(pid, RLIMIT_CPU, &limit, nullptr) == 0;
}

std::size_t residentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  // The first field is total pages and the second resident pages. When the read fails, resident
  // stays 0 and the result is 0.
  statm >> size >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

Wait awaitMessage(int channel, pid_t pid, Clock::time_point deadline, double mostCPU,
                  std::size_t mostResident, int threads) {
  // Several threads can use CPU faster than wall time, and memory has no event to wait on, so both
  // cases are polled.
  const bool watch = mostResident != SIZE_MAX || threads > 1;
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of returning deadline.
    long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::deadline;
    if (mostCPU < 1e300) {
      const double used = cpuSeconds(pid);
      if (used >= mostCPU) return Wait::cpu;
      // With mostCPU 2 and 1.5 used, the wait is at most 500 ms. When the clock cannot be read
      // (-1), the wait is not shortened.
      if (used >= 0) left = std::min(left, (long long)(std::ceil((mostCPU - used) * 1000)));
    }
    int timeout = int(std::min<long long>(left, 1 << 30));
    if (watch) timeout = std::min(timeout, kWatchMilliseconds);
    pollfd waiting{channel, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout);
    if (ready > 0) return Wait::message;
    // After EINTR the loop recomputes the time and CPU left.
    if (ready < 0 && errno != EINTR) return Wait::failed;
    if (mostResident != SIZE_MAX && residentBytes(pid) > mostResident) return Wait::memory;
  }
}

bool asksForSignals(pid_t pid) {
  char folder[64];
  std::snprintf(folder, sizeof folder, "/proc/%d/fdinfo", int(pid));
  DIR* descriptors = opendir(folder);
  // Descriptors that cannot be listed count as asking, so the worker is ended.
  if (!descriptors) return true;
  const int at = dirfd(descriptors);
  bool asks = false;
  while (dirent* entry = readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    const int info = openat(at, entry->d_name, O_RDONLY | O_CLOEXEC);
    if (info < 0) continue;
    char text[512];
    const ssize_t length = read(info, text, sizeof text - 1);
    close(info);
    if (length <= 0) continue;
    text[length] = 0;
    const char* flags = std::strstr(text, "flags:");
    // strtoul skips the blanks after "flags:" and reads the octal value.
    if (flags && std::strtoul(flags + 6, nullptr, 8) & O_ASYNC) asks = true;
  }
  closedir(descriptors);
  return asks;
}

}  // namespace sandbox
