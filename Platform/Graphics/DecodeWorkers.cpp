#include "Graphics/DecodeWorkers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// What a worker's regions keep from one picture to the next (a 1400 x 1400 picture's pixels, a
// large poster's bytes); pages past it are given back after each picture.
constexpr std::size_t kKeptPixelBytes = std::size_t{8} << 20;
constexpr std::size_t kKeptPictureBytes = std::size_t{2} << 20;
// A picture storing more than this many times the pixels its view draws is no ordinary poster
// for it: however it decodes, its CPU counts against the workers' shared bound.
constexpr std::int64_t kOrdinaryStoredPerDrawn = 4;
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

// The worker program: beside the running one, else where the build put it.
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

// A worker's process, its channel and the two regions it shares with the client: pictures' bytes
// in, their pixels out, the latter mapped here as far as the worker has grown it.
struct Worker {
  pid_t pid = -1;
  int socket = -1;
  int bytesRegion = -1;
  int pixelsRegion = -1;
  const std::uint32_t* pixels = nullptr;
  std::size_t pixelsMapped = 0;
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
  for (int* fd : {&worker.socket, &worker.bytesRegion, &worker.pixelsRegion}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (worker.pixels) munmap(const_cast<std::uint32_t*>(worker.pixels), worker.pixelsMapped);
  worker.pixels = nullptr;
}

// The CPU seconds a picture storing this many pixels may take.
double cpuBudget(const DecodeWorkerBounds& bounds, std::int64_t storedPixels) {
  const double seconds = std::min(bounds.cpuMostSeconds,
                                  bounds.cpuBaseSeconds + bounds.cpuSecondsPerPixel * double(storedPixels));
  return std::max(seconds, 0.0) * kSlowdown;
}

// The CPU seconds an ordinary picture storing this many pixels may take.
double ordinaryBudget(const DecodeWorkerBounds& bounds, std::int64_t storedPixels) {
  const double seconds = bounds.ordinaryBaseSeconds + bounds.ordinarySecondsPerPixel * double(storedPixels);
  return std::max(seconds, 0.0) * kSlowdown;
}

// Waits until the socket has a message, the worker is gone, the deadline passes or the worker's
// CPU time reaches mostCPU; false when the worker is to be ended (the deadline, its CPU, or in the
// sanitizer builds its memory). A worker runs one thread, so its CPU time grows no faster than
// the time waited: waiting as long as its CPU has left catches it as it passes, without polling.
bool awaitMessage(const Worker& worker, Clock::time_point deadline, double mostCPU = HUGE_VAL) {
  for (;;) {
    long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (mostCPU < HUGE_VAL) {
      const double used = cpuSeconds(worker.pid);
      if (used >= mostCPU) return false;
      if (used >= 0) left = std::min(left, (long long)(std::ceil((mostCPU - used) * 1000)));
    }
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

// The descriptor moved above those a worker is given, so that giving them cannot overwrite it.
int aboveGiven(int fd) {
  if (fd < 0 || fd > 5) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 6);
  close(fd);
  return moved;
}

std::optional<Worker> spawn(const DecodeWorkerBounds& bounds, std::uint64_t generation) {
  static const std::string path = workerPath();
  int pair[2];
  if (path.empty() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  Worker worker;
  worker.generation = generation;
  worker.socket = aboveGiven(pair[0]);
  worker.bytesRegion = aboveGiven(sharedRegion());
  worker.pixelsRegion = aboveGiven(sharedRegion());
  const int channel = aboveGiven(pair[1]);
  if (worker.socket < 0 || worker.bytesRegion < 0 || worker.pixelsRegion < 0 || channel < 0) {
    if (channel >= 0) close(channel);
    end(worker);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its output is not the client's to mix into (a program reading the client's output would read
  // it); its errors are.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channel, 3);
  posix_spawn_file_actions_adddup2(&actions, worker.bytesRegion, 4);
  posix_spawn_file_actions_adddup2(&actions, worker.pixelsRegion, 5);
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
  const int failed = posix_spawn(&worker.pid, path.c_str(), &actions, &attributes, argv,
                                 startingEnvironment.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(channel);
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

// `declined`: refused for the workers' shared bound, which is no fault of the picture's.
enum class Outcome { decoded, failed, unavailable, declined };

struct JobResult {
  Outcome outcome = Outcome::unavailable;
  WorkerPicture picture;
  // The worker's CPU the picture took, and whether it was ended for passing its budget.
  double cpu = 0;
  bool overran = false;
};

// Gives back the pages of a region past what it keeps.
void trim(int region, std::size_t kept) {
  struct stat status {};
  if (fstat(region, &status) == 0 && std::size_t(status.st_blocks) * 512 > kept)
    fallocate(region, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(kept), status.st_size - off_t(kept));
}

// The worker's pixels region mapped here as far as `length`, mapped again when the worker has
// grown it past the mapping; false when it does not reach so far.
bool mapPixels(Worker& worker, std::size_t length) {
  if (worker.pixelsMapped >= length) return true;
  struct stat status {};
  if (fstat(worker.pixelsRegion, &status) != 0 || std::uint64_t(status.st_size) < length) return false;
  if (worker.pixels) munmap(const_cast<std::uint32_t*>(worker.pixels), worker.pixelsMapped);
  worker.pixels = nullptr;
  worker.pixelsMapped = 0;
  void* mapped = mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_SHARED, worker.pixelsRegion, 0);
  if (mapped == MAP_FAILED) return false;
  worker.pixels = static_cast<const std::uint32_t*>(mapped);
  worker.pixelsMapped = std::size_t(status.st_size);
  return true;
}

// One picture through a worker that is alive and idle. `unavailable` when the worker turned out
// to be gone before it took the picture.
JobResult runJob(Worker& worker, const DecodeWorkerBounds& bounds, const std::uint8_t* bytes,
                 std::size_t length, double budget, PixelBox box) {
  if (!writeRegion(worker.bytesRegion, bytes, length)) return {};
  const double used = cpuSeconds(worker.pid);
  if (used < 0) return {};
  // RLIMIT_CPU counts the worker's whole life in seconds: its soft limit moves to a second past
  // this picture's budget, should the client fail to end it.
  rlimit limit{rlim_t(std::ceil(used + budget)) + 1, 0};
  rlimit current{};
  if (prlimit(worker.pid, RLIMIT_CPU, nullptr, &current) != 0) return {};
  if (limit.rlim_cur + 1 >= current.rlim_max) return {};
  limit.rlim_max = current.rlim_max;
  if (prlimit(worker.pid, RLIMIT_CPU, &limit, nullptr) != 0) return {};
  const auto message = encodeRequest({box.width, box.height, length});
  if (!sendMessage(worker.socket, message.data(), message.size(), -1)) return {};

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(bounds.wallSeconds * kSlowdown));
  std::uint8_t reply[kReplyBytes];
  int unasked = -1;
  const ssize_t received = awaitMessage(worker, deadline, used + budget)
                               ? receiveMessage(worker.socket, reply, sizeof reply, &unasked)
                               : -1;
  if (unasked >= 0) close(unasked);
  auto parsed = received > 0 ? parseReply(reply, std::size_t(received)) : std::nullopt;
  JobResult result{Outcome::failed, {}};
  result.cpu = std::max(cpuSeconds(worker.pid) - used, 0.0);
  result.overran = received < 0 && result.cpu >= budget;
  if (parsed && parsed->decoded) {
    const std::size_t count = std::size_t(parsed->width) * std::size_t(parsed->height);
    if (mapPixels(worker, count * sizeof(std::uint32_t)))
      result = {Outcome::decoded,
                {parsed->width, parsed->height, parsed->factor,
                 std::make_shared<const std::vector<std::uint32_t>>(worker.pixels, worker.pixels + count)},
                result.cpu,
                false};
  }
  // A worker whose picture did not decode goes with it, whatever the reason (its memory ran out,
  // no answer in time, an answer out of turn, its death): a decoder that failed may have left
  // its state behind.
  if (result.outcome != Outcome::decoded) {
    end(worker);
  } else {
    trim(worker.bytesRegion, kKeptPictureBytes);
    trim(worker.pixelsRegion, kKeptPixelBytes);
  }
  return result;
}

// Whether a picture counts against the workers' shared bound however it decodes: one storing far
// more pixels than its view draws (a poster's view draws at least kLeastDrawnPixels).
bool beyondItsView(std::int64_t storedPixels, PixelBox box) {
  const std::int64_t drawn = std::max(kLeastDrawnPixels, std::int64_t(box.width) * box.height);
  return storedPixels > kOrdinaryStoredPerDrawn * drawn;
}

class DecodePool {
 public:
  static DecodePool& shared() {
    // Never destroyed: pictures may be decoded during static destruction.
    static auto* pool = new DecodePool;
    return *pool;
  }

  bool declinedNow(std::int64_t storedPixels, PixelBox box) {
    if (!beyondItsView(storedPixels, box)) return false;
    std::lock_guard<std::mutex> hold(lock_);
    return roomLocked() <= 0;
  }

  std::optional<WorkerPicture> decode(const std::uint8_t* bytes, std::size_t length,
                                      std::int64_t storedPixels, PixelBox box) {
    // While the shared bound has no room, a picture beyond its view is refused before its bytes
    // cost anything more (a page of large bodies would otherwise spend as much again digesting
    // them).
    if (declinedNow(storedPixels, box)) {
      std::lock_guard<std::mutex> hold(lock_);
      ++counts_.declined;
      return std::nullopt;
    }
    auto digest = digestOf(bytes, length);
    if (!digest) return std::nullopt;
    const Key key{*digest, box.width, box.height};
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (refused_.count(*digest)) return std::nullopt;
      if (auto held = heldPicture(key)) return held;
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

    JobResult result = decodeInTurn(bytes, length, storedPixels, box, *digest);

    hold.lock();
    inFlight_.erase(*digest);
    pending->done = true;
    if (result.outcome == Outcome::decoded) {
      pending->picture = result.picture;
      counts_.pixels += std::uint64_t(result.picture.width) * std::uint64_t(result.picture.height);
      share(key, result.picture);
    } else if (result.outcome == Outcome::failed) {
      remember(refused_, remembered_, *digest);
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
      suspects_.clear();
      suspected_.clear();
      charges_.clear();
      held_.clear();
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

  // The same bytes for the same box.
  struct Key {
    Digest digest;
    int width = 0;
    int height = 0;
    auto operator<=>(const Key&) const = default;
  };

  // A picture a worker gave, as long as anyone holds its pixels.
  struct Held {
    int width = 0;
    int height = 0;
    double factor = 1;
    std::weak_ptr<const std::vector<std::uint32_t>> pixels;
  };

  // Pictures waiting for a worker, in the order they came: those yet untried first, those that
  // yielded once none of those waits.
  enum class Lane { fresh, yielded };
  struct Turn {
    double budget = 0;
    bool shared = false;  // counts against the shared bound
  };

  DecodePool() : bounds_(defaultDecodeWorkerBounds()) {}

  static void remember(std::set<Digest>& set, std::deque<Digest>& order, const Digest& digest) {
    if (!set.insert(digest).second) return;
    order.push_back(digest);
    if (order.size() > kMostRemembered) {
      set.erase(order.front());
      order.pop_front();
    }
  }

  static void forget(std::set<Digest>& set, std::deque<Digest>& order, const Digest& digest) {
    if (set.erase(digest)) std::erase(order, digest);
  }

  // Under the lock: the picture of these bytes for this box that is still held.
  std::optional<WorkerPicture> heldPicture(const Key& key) {
    auto found = held_.find(key);
    if (found == held_.end()) return std::nullopt;
    auto pixels = found->second.pixels.lock();
    if (!pixels) {
      held_.erase(found);
      return std::nullopt;
    }
    return WorkerPicture{found->second.width, found->second.height, found->second.factor, std::move(pixels)};
  }

  // Under the lock.
  void share(const Key& key, const WorkerPicture& picture) {
    if (held_.size() >= pruneHeldAt_) {
      std::erase_if(held_, [](const auto& entry) { return entry.second.pixels.expired(); });
      pruneHeldAt_ = std::max<std::size_t>(64, held_.size() * 2);
    }
    held_[key] = {picture.width, picture.height, picture.factor, picture.pixels};
  }

  // Under the lock: the CPU the shared bound has left now, what is running reserved.
  double roomLocked() {
    const auto since = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(bounds_.pageWindowSeconds));
    while (!charges_.empty() && charges_.front().first < since) {
      charged_ -= charges_.front().second;
      charges_.pop_front();
    }
    if (charges_.empty()) charged_ = 0;
    return bounds_.pageCPUSeconds * kSlowdown - charged_ - reserved_;
  }

  // A picture is first tried within what an ordinary picture of its size costs; one that passes
  // that yields its worker to the others and is tried again with its whole budget once no untried
  // picture waits, as far as the shared bound has room. Bytes that yielded before start there.
  JobResult decodeInTurn(const std::uint8_t* bytes, std::size_t length, std::int64_t storedPixels,
                         PixelBox box, const Digest& digest) {
    bool suspect;
    {
      std::lock_guard<std::mutex> hold(lock_);
      suspect = suspects_.count(digest) > 0;
    }
    const bool beyond = beyondItsView(storedPixels, box);
    if (!suspect) {
      JobResult first = runInTurn(Lane::fresh, bytes, length, storedPixels, box, beyond);
      if (!first.overran || first.outcome != Outcome::failed) return first;
      std::lock_guard<std::mutex> hold(lock_);
      ++counts_.yielded;
      remember(suspects_, suspected_, digest);
    }
    JobResult again = runInTurn(Lane::yielded, bytes, length, storedPixels, box, true);
    if (again.outcome == Outcome::decoded || again.outcome == Outcome::failed) {
      std::lock_guard<std::mutex> hold(lock_);
      forget(suspects_, suspected_, digest);
    }
    return again;
  }

  // Under the lock: the budget of a picture whose turn it is, and whether it counts against the
  // shared bound; nullopt when that has no room for it.
  std::optional<Turn> turnLocked(Lane lane, std::int64_t storedPixels, bool shared) {
    const double whole = cpuBudget(bounds_, storedPixels);
    const double ordinary = std::min(whole, ordinaryBudget(bounds_, storedPixels));
    if (!shared) return Turn{ordinary, false};
    const double room = roomLocked();
    if (room <= 0) return std::nullopt;
    return Turn{std::min(lane == Lane::fresh ? ordinary : whole, room), true};
  }

  JobResult runInTurn(Lane lane, const std::uint8_t* bytes, std::size_t length, std::int64_t storedPixels,
                      PixelBox box, bool shared) {
    JobResult result;
    // A worker found gone before it took the picture is replaced once.
    for (int attempt = 0; attempt < 2 && result.outcome == Outcome::unavailable; ++attempt) {
      DecodeWorkerBounds bounds;
      std::optional<Turn> turn;
      auto worker = take(lane, storedPixels, shared, bounds, turn);
      if (!turn) return declined();
      if (!worker) break;
      result = runJob(*worker, bounds, bytes, length, turn->budget, box);
      if (result.outcome == Outcome::unavailable) end(*worker);
      {
        std::lock_guard<std::mutex> hold(lock_);
        const double whole = cpuBudget(bounds_, storedPixels);
        // A picture that had its whole budget has had its chance.
        if (lane == Lane::fresh && turn->budget >= whole) result.overran = false;
        if (turn->shared) reserved_ -= turn->budget;
        if (result.outcome != Outcome::unavailable) ++counts_.jobs;
        // Whatever did not decode within the ordinary CPU counts, as does every picture beyond
        // its view.
        if (turn->shared || result.outcome == Outcome::failed) {
          charges_.emplace_back(Clock::now(), result.cpu);
          charged_ += result.cpu;
        }
        // Passing a budget the shared bound cut short is not the picture's fault.
        if (result.overran && turn->budget < whole && lane == Lane::yielded)
          result.outcome = Outcome::declined;
      }
      giveBack(*worker, result.outcome == Outcome::failed || result.outcome == Outcome::declined);
    }
    return result;
  }

  JobResult declined() {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.declined;
    return {Outcome::declined, {}};
  }

  // Waits for the picture's turn in its lane and for a worker; at its turn, the picture's budget
  // in `turn` (none when the shared bound has no room: then no worker either). The worker is an
  // idle one, or a new one while fewer than the bound are alive; nullopt when none can start.
  std::optional<Worker> take(Lane lane, std::int64_t storedPixels, bool shared, DecodeWorkerBounds& bounds,
                             std::optional<Turn>& turn) {
    std::uint64_t generation;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // No room now: none to wait for either.
      if (shared && roomLocked() <= 0) return std::nullopt;
      auto& queue = lane == Lane::fresh ? fresh_ : yielded_;
      const std::uint64_t ticket = nextTicket_++;
      queue.push_back(ticket);
      // A picture the shared bound has no room for leaves at once, whatever its place.
      changed_.wait(hold, [&] {
        return (shared && roomLocked() <= 0) ||
               (queue.front() == ticket && (lane == Lane::fresh || fresh_.empty()) &&
                (!idle_.empty() || alive_ < std::max(bounds_.workers, 1)));
      });
      std::erase(queue, ticket);
      changed_.notify_all();
      turn = turnLocked(lane, storedPixels, shared);
      if (!turn) return std::nullopt;
      if (turn->shared) reserved_ += turn->budget;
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
      if (turn->shared) reserved_ -= turn->budget;
      turn = Turn{0, false};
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
  // Bytes that passed the ordinary CPU and have not been decoded or refused since.
  std::set<Digest> suspects_;
  std::deque<Digest> suspected_;
  std::map<Digest, std::shared_ptr<Pending>> inFlight_;
  std::map<Key, Held> held_;
  std::size_t pruneHeldAt_ = 64;
  // The lanes' tickets in order.
  std::deque<std::uint64_t> fresh_, yielded_;
  std::uint64_t nextTicket_ = 0;
  // The CPU counted against the shared bound, when, and their sum; what the pictures running
  // may take of it.
  std::deque<std::pair<Clock::time_point, double>> charges_;
  double charged_ = 0;
  double reserved_ = 0;
  DecodeWorkerCounts counts_;
  bool warnedUnavailable_ = false;
};

}  // namespace

// An ordinary poster of 2000 x 3000 at its stored size takes up to 60 MB beyond the worker's own
// 15 MB (a progressive JPEG's coefficients, a BMP's or GIF's canvas and its copy); two workers at
// their bound hold under 200 MB. Its CPU was measured in every coding from 64 x 64 to 2000 x 3000
// (photographs at high quality, noise and all): at most 140 ns a stored pixel (a 256-colour GIF of
// 2000 x 3000, 0.8 s), 10 to 65 ns in the other codings, under a millisecond for a small picture.
// The budget leaves each of them at least three and a half times that.
DecodeWorkerBounds defaultDecodeWorkerBounds() {
  DecodeWorkerBounds bounds;
  bounds.memoryBytes = std::size_t{80} << 20;
  bounds.cpuBaseSeconds = 0.02;
  bounds.cpuSecondsPerPixel = 500e-9;
  bounds.cpuMostSeconds = 3;
  bounds.wallSeconds = 20;
  bounds.workers = 2;
  bounds.ordinaryBaseSeconds = 0.01;
  bounds.ordinarySecondsPerPixel = 80e-9;
  bounds.pageCPUSeconds = 1.5;
  bounds.pageWindowSeconds = 30;
  return bounds;
}

void setDecodeWorkerBounds(const DecodeWorkerBounds& bounds) { DecodePool::shared().setBounds(bounds); }

DecodeWorkerCounts decodeWorkerCounts() { return DecodePool::shared().counts(); }

std::vector<pid_t> decodeWorkerPids() { return DecodePool::shared().pids(); }

void endDecodeWorkers() { DecodePool::shared().endIdle(); }

std::string decodeWorkerPath() { return workerPath(); }

bool declinedNow(std::int64_t storedPixels, PixelBox box) {
  return DecodePool::shared().declinedNow(storedPixels, box);
}

std::optional<WorkerPicture> decodeInWorker(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
  if (!bytes || length == 0 || length > kMaxEncodedFileBytes) return std::nullopt;
  auto header = readImageHeader(bytes, length);
  if (!header) return std::nullopt;
  return DecodePool::shared().decode(bytes, length, header->width * header->height, box);
}

}  // namespace cg::detail
