#include "Graphics/DecodeWorkers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Format.h"
#include "Graphics/DecodeMessage.h"
#include "Graphics/ImageHeader.h"

extern char** environ;

#ifndef VCC_PICTURE_WORKER_PATH
#define VCC_PICTURE_WORKER_PATH ""
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VCC_SANITIZED 1
#endif

namespace cg::detail {
namespace {

using Clock = std::chrono::steady_clock;
using Digest = std::array<unsigned char, 32>;

// The digests of bytes that did not decode, newest last; past this many the oldest are forgotten.
constexpr std::size_t kMostRemembered = 4096;
#if defined(VCC_SANITIZED)
// How often the client looks at a sanitized worker's resident memory, which no limit holds.
constexpr int kWatchMilliseconds = 10;
#endif
// What a sanitizer adds to a worker, measured on the largest ordinary posters (2000 x 3000 in
// every coding) against the optimised build: ASan+UBSan took up to 5 times the CPU (a GIF, whose
// loader's copies go through the sanitizer's own) and 1.2 times the memory; TSan 10 to 15 times
// the CPU and 5 times the memory (its shadow). The bounds stretch by more than that, so that they
// leave those posters at least the room the optimised build leaves them.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 16;
constexpr std::size_t kMemoryOverhead = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 6;
constexpr std::size_t kMemoryOverhead = 4;
#else
constexpr int kSlowdown = 1;
#endif

std::optional<Digest> digestOf(const std::uint8_t* bytes, std::size_t length) {
  Digest digest;
  unsigned size = 0;
  if (!EVP_Digest(bytes, length, digest.data(), &size, EVP_sha256(), nullptr) || size != digest.size())
    return std::nullopt;
  return digest;
}

// The worker program: beside the running one, else where the build put it.
// The environment the workers start with, copied while the process is still single-threaded:
// reading `environ` at spawn time would race whatever thread sets a variable meanwhile.
struct StartingEnvironment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
  StartingEnvironment() {
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    for (auto& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
};
const StartingEnvironment startingEnvironment;

std::string workerPath() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto beside = self.parent_path() / "vcc-picture-worker";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return VCC_PICTURE_WORKER_PATH;
}

double cpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

#if defined(VCC_SANITIZED)
std::size_t residentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE));
}
#endif

struct Worker {
  pid_t pid = -1;
  int socket = -1;
  bool ended = false;
  std::uint64_t generation = 0;
#if defined(VCC_SANITIZED)
  // No bound until it is set up.
  std::size_t mostResident = SIZE_MAX;
#endif
};

// Ends a worker whatever it is doing, and reaps it.
void end(Worker& worker) {
  if (worker.ended) return;
  worker.ended = true;
  if (worker.pid > 0) {
    kill(worker.pid, SIGKILL);
    while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (worker.socket >= 0) close(worker.socket);
  worker.socket = -1;
}

// Waits until the socket has a message, the worker is gone or the deadline passes; false when the
// worker is to be ended (the deadline, or in the sanitizer builds its memory).
bool awaitMessage(const Worker& worker, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    int timeout = int(std::min<long long>(left, 1 << 30));
#if defined(VCC_SANITIZED)
    timeout = std::min(timeout, kWatchMilliseconds);
#endif
    pollfd waiting{worker.socket, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
#if defined(VCC_SANITIZED)
    if (residentBytes(worker.pid) > worker.mostResident) return false;
#endif
  }
}

std::optional<Worker> spawn(const DecodeWorkerBounds& bounds, std::uint64_t generation) {
  static const std::string path = workerPath();
  int pair[2];
  if (path.empty() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its output is not the client's to mix into (a program reading the client's output would read
  // it); its errors are.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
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
  std::string memory = std::to_string(bounds.memoryBytes);
  char* argv[] = {const_cast<char*>(path.c_str()), memory.data(), nullptr};
  Worker worker;
  worker.generation = generation;
  const int failed = posix_spawn(&worker.pid, path.c_str(), &actions, &attributes, argv,
                                 startingEnvironment.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pair[1]);
  worker.socket = pair[0];
  if (failed) {
    worker.pid = -1;
    end(worker);
    return std::nullopt;
  }
  // It answers once it is held to its bounds; one that cannot be is no worker.
  std::uint8_t message[kReadyBytes];
  int fd = -1;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(bounds.wallSeconds, 30.0)));
  const bool ready = awaitMessage(worker, deadline) &&
                     receiveMessage(worker.socket, message, sizeof message, &fd) == ssize_t(sizeof message) &&
                     fd < 0 && isReadyMessage(message, sizeof message);
  if (fd >= 0) close(fd);
  if (!ready) {
    end(worker);
    return std::nullopt;
  }
#if defined(VCC_SANITIZED)
  worker.mostResident = residentBytes(worker.pid) + kMemoryOverhead * bounds.memoryBytes;
#endif
  return worker;
}

enum class Outcome { decoded, failed, unavailable };

struct JobResult {
  Outcome outcome = Outcome::unavailable;
  WorkerPicture picture;
};

// One picture through a worker that is alive and idle. `unavailable` when the worker turned out
// to be gone before it took the picture.
JobResult runJob(Worker& worker, const DecodeWorkerBounds& bounds, int bytesFd,
                 const DecodeRequest& request) {
  // RLIMIT_CPU counts the worker's whole life: its soft limit moves to this picture's budget.
  const double used = cpuSeconds(worker.pid);
  if (used < 0) return {};
  const rlim_t seconds = rlim_t(std::max(bounds.cpuSeconds, 0)) * kSlowdown;
  rlimit budget{rlim_t(std::floor(used)) + 1 + seconds, 0};
  rlimit current{};
  if (prlimit(worker.pid, RLIMIT_CPU, nullptr, &current) != 0) return {};
  if (budget.rlim_cur + 1 >= current.rlim_max) return {};
  budget.rlim_max = current.rlim_max;
  if (prlimit(worker.pid, RLIMIT_CPU, &budget, nullptr) != 0) return {};
  const auto message = encodeRequest(request);
  if (!sendMessage(worker.socket, message.data(), message.size(), bytesFd)) return {};

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(bounds.wallSeconds * kSlowdown));
  std::uint8_t reply[kReplyBytes];
  int pixelsFd = -1;
  const ssize_t length =
      awaitMessage(worker, deadline) ? receiveMessage(worker.socket, reply, sizeof reply, &pixelsFd) : -1;
  auto parsed = length > 0 ? parseReply(reply, std::size_t(length)) : std::nullopt;
  JobResult result{Outcome::failed, {}};
  if (parsed && parsed->decoded) {
    const std::size_t count = std::size_t(parsed->width) * std::size_t(parsed->height);
    void* mapped = isSealedMemfd(pixelsFd, count * sizeof(std::uint32_t))
                       ? mmap(nullptr, count * sizeof(std::uint32_t), PROT_READ, MAP_SHARED, pixelsFd, 0)
                       : MAP_FAILED;
    if (mapped != MAP_FAILED) {
      const auto* pixels = static_cast<const std::uint32_t*>(mapped);
      result = {Outcome::decoded,
                {parsed->width, parsed->height, parsed->factor,
                 std::make_shared<const std::vector<std::uint32_t>>(pixels, pixels + count)}};
      munmap(mapped, count * sizeof(std::uint32_t));
    }
  }
  if (pixelsFd >= 0) close(pixelsFd);
  // A worker whose picture did not decode goes with it, whatever the reason (its memory ran out,
  // no answer in time, an answer out of turn, its death): a decoder that failed may have left
  // its state behind.
  if (result.outcome != Outcome::decoded) end(worker);
  return result;
}

class DecodePool {
 public:
  static DecodePool& shared() {
    // Never destroyed: pictures may be decoded during static destruction.
    static auto* pool = new DecodePool;
    return *pool;
  }

  std::optional<WorkerPicture> decode(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
    auto digest = digestOf(bytes, length);
    if (!digest) return std::nullopt;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (refused_.count(*digest)) return std::nullopt;
      auto found = inFlight_.find(*digest);
      if (found == inFlight_.end()) break;
      auto pending = found->second;
      changed_.wait(hold, [&] { return pending->done; });
      if (pending->picture && pending->box.width == box.width && pending->box.height == box.height)
        return pending->picture;
    }
    auto pending = std::make_shared<Pending>();
    pending->box = box;
    inFlight_[*digest] = pending;
    hold.unlock();

    JobResult result = decodeNow(bytes, length, box);

    hold.lock();
    inFlight_.erase(*digest);
    pending->done = true;
    if (result.outcome == Outcome::decoded) {
      pending->picture = result.picture;
      counts_.pixels += std::uint64_t(result.picture.width) * std::uint64_t(result.picture.height);
    } else if (result.outcome != Outcome::unavailable) {
      remember(*digest);
    }
    changed_.notify_all();
    return pending->picture;
  }

  void setBounds(const DecodeWorkerBounds& bounds) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      bounds_ = bounds;
      ++generation_;
      refused_.clear();
      remembered_.clear();
    }
    endIdle();
  }

  void endIdle() {
    std::vector<Worker> idle;
    {
      std::lock_guard<std::mutex> hold(lock_);
      idle.swap(idle_);
      alive_ -= int(idle.size());
      for (const Worker& worker : idle) std::erase(pids_, worker.pid);
      changed_.notify_all();
    }
    for (Worker& worker : idle) end(worker);
  }

  DecodeWorkerBounds bounds() {
    std::lock_guard<std::mutex> hold(lock_);
    return bounds_;
  }

  DecodeWorkerCounts counts() {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_;
  }

  std::vector<pid_t> pids() {
    std::lock_guard<std::mutex> hold(lock_);
    return pids_;
  }

 private:
  struct Pending {
    PixelBox box;
    bool done = false;
    std::optional<WorkerPicture> picture;
  };

  DecodePool() : bounds_(defaultDecodeWorkerBounds()) {}

  void remember(const Digest& digest) {
    if (!refused_.insert(digest).second) return;
    remembered_.push_back(digest);
    if (remembered_.size() > kMostRemembered) {
      refused_.erase(remembered_.front());
      remembered_.pop_front();
    }
  }

  JobResult decodeNow(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
    const int bytesFd = sealedMemfd(bytes, length);
    if (bytesFd < 0) return {};
    const DecodeRequest request{box.width, box.height, length};
    JobResult result;
    // A worker found gone before it took the picture is replaced once.
    for (int attempt = 0; attempt < 2 && result.outcome == Outcome::unavailable; ++attempt) {
      DecodeWorkerBounds bounds;
      auto worker = take(bounds);
      if (!worker) break;
      result = runJob(*worker, bounds, bytesFd, request);
      if (result.outcome == Outcome::unavailable) {
        end(*worker);
      } else {
        std::lock_guard<std::mutex> hold(lock_);
        ++counts_.jobs;
      }
      giveBack(*worker, result.outcome == Outcome::failed);
    }
    close(bytesFd);
    return result;
  }

  // An idle worker, or a new one while fewer than the bound are alive; nullopt when none can start.
  std::optional<Worker> take(DecodeWorkerBounds& bounds) {
    std::uint64_t generation;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return !idle_.empty() || alive_ < std::max(bounds_.workers, 1); });
      bounds = bounds_;
      if (!idle_.empty()) {
        Worker worker = idle_.back();
        idle_.pop_back();
        return worker;
      }
      ++alive_;
      generation = generation_;
    }
    auto worker = spawn(bounds, generation);
    std::lock_guard<std::mutex> hold(lock_);
    if (!worker) {
      --alive_;
      changed_.notify_all();
      if (!warnedUnavailable_)
        ns::log("Pictures cannot be decoded: no picture worker starts (%s)", workerPath());
      warnedUnavailable_ = true;
      return std::nullopt;
    }
    ++counts_.started;
    pids_.push_back(worker->pid);
    return worker;
  }

  // The worker back to the pool once its picture is done; one ended with it (or of older bounds)
  // makes room for another.
  void giveBack(Worker& worker, bool endedWithPicture) {
    Worker old;
    old.ended = true;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (endedWithPicture) ++counts_.ended;
      if (!worker.ended && worker.generation == generation_) {
        idle_.push_back(worker);
      } else {
        --alive_;
        std::erase(pids_, worker.pid);
        old = worker;
      }
      changed_.notify_all();
    }
    end(old);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  DecodeWorkerBounds bounds_;
  std::uint64_t generation_ = 0;
  std::vector<Worker> idle_;
  int alive_ = 0;
  std::vector<pid_t> pids_;
  std::set<Digest> refused_;
  std::deque<Digest> remembered_;
  std::map<Digest, std::shared_ptr<Pending>> inFlight_;
  DecodeWorkerCounts counts_;
  bool warnedUnavailable_ = false;
};

}  // namespace

// An ordinary poster of 2000 x 3000 at its stored size takes up to 60 MB beyond the worker's own
// 15 MB (a progressive JPEG's coefficients, a BMP's or GIF's canvas and its copy) and about a
// second of CPU (a GIF); two workers at their bound hold under 200 MB.
DecodeWorkerBounds defaultDecodeWorkerBounds() { return {std::size_t{80} << 20, 2, 20.0, 2}; }

void setDecodeWorkerBounds(const DecodeWorkerBounds& bounds) { DecodePool::shared().setBounds(bounds); }

DecodeWorkerCounts decodeWorkerCounts() { return DecodePool::shared().counts(); }

std::vector<pid_t> decodeWorkerPids() { return DecodePool::shared().pids(); }

void endDecodeWorkers() { DecodePool::shared().endIdle(); }

std::string decodeWorkerPath() { return workerPath(); }

std::optional<WorkerPicture> decodeInWorker(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
  if (!bytes || length == 0 || length > kMaxEncodedFileBytes) return std::nullopt;
  return DecodePool::shared().decode(bytes, length, box);
}

}  // namespace cg::detail
