#include "Graphics/DecodeWorkers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Format.h"
#include "Graphics/DecodeMessage.h"
#include "Graphics/ImageHeader.h"
#include "Sandbox/Sandbox.h"

#ifndef VCC_PICTURE_WORKER_PATH
#define VCC_PICTURE_WORKER_PATH ""
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VCC_SANITIZED 1
#endif

namespace cg::detail {
namespace {

using Clock = sandbox::Clock;
using Digest = std::array<unsigned char, 32>;

// The digests of bytes that did not decode, newest last; past this many the oldest are forgotten.
constexpr std::size_t kMostRemembered = 4096;
// What a worker's regions keep from one picture to the next (a 1400 x 1400 picture's pixels, a
// large poster's bytes); pages past it are given back after each picture.
constexpr std::size_t kKeptPixelBytes = std::size_t{8} << 20;
constexpr std::size_t kKeptPictureBytes = std::size_t{2} << 20;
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
std::string workerPath() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto beside = self.parent_path() / "vcc-picture-worker";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return VCC_PICTURE_WORKER_PATH;
}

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
  sandbox::end(worker.pid);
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

// Waits until the socket has a message, the worker is gone, the deadline passes or the worker's
// CPU time reaches mostCPU; false when the worker is to be ended (the deadline, its CPU, or in the
// sanitizer builds its memory).
bool awaitMessage(const Worker& worker, Clock::time_point deadline, double mostCPU = 1e300) {
#if defined(VCC_SANITIZED)
  const std::size_t mostResident = worker.mostResident;
#else
  const std::size_t mostResident = SIZE_MAX;
#endif
  return sandbox::awaitMessage(worker.socket, worker.pid, deadline, mostCPU, mostResident) ==
         sandbox::Wait::message;
}

std::optional<Worker> spawn(const DecodeWorkerBounds& bounds, std::uint64_t generation) {
  static const std::string path = workerPath();
  int pair[2];
  if (path.empty() || !sandbox::channel(pair)) return std::nullopt;
  Worker worker;
  worker.generation = generation;
  worker.socket = pair[0];
  worker.bytesRegion = sharedRegion();
  worker.pixelsRegion = sharedRegion();
  if (worker.bytesRegion >= 0 && worker.pixelsRegion >= 0)
    worker.pid = sandbox::spawn(path, {std::to_string(bounds.memoryBytes)},
                                {pair[1], worker.bytesRegion, worker.pixelsRegion});
  close(pair[1]);
  if (worker.pid < 0) {
    end(worker);
    return std::nullopt;
  }
  // It answers once it is held to its bounds; one that cannot be is no worker.
  std::uint8_t message[kReadyBytes];
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(bounds.wallSeconds, 30.0)));
  const bool ready =
      awaitMessage(worker, deadline) &&
      sandbox::receiveMessage(worker.socket, message, sizeof message) == ssize_t(sizeof message) &&
      isReadyMessage(message, sizeof message);
  if (!ready) {
    end(worker);
    return std::nullopt;
  }
#if defined(VCC_SANITIZED)
  worker.mostResident = sandbox::residentBytes(worker.pid) + kMemoryOverhead * bounds.memoryBytes;
#endif
  return worker;
}

enum class Outcome { decoded, failed, unavailable };

struct JobResult {
  Outcome outcome = Outcome::unavailable;
  WorkerPicture picture;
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
                 std::size_t length, std::int64_t storedPixels, PixelBox box) {
  if (!writeRegion(worker.bytesRegion, bytes, length)) return {};
  const double budget = cpuBudget(bounds, storedPixels);
  const double used = sandbox::cpuSeconds(worker.pid);
  if (used < 0) return {};
  // RLIMIT_CPU counts the worker's whole life in seconds: its soft limit moves to a second past
  // this picture's budget, should the client fail to end it.
  if (!sandbox::setCPULimit(worker.pid, std::ceil(used + budget) + 1)) return {};
  const auto message = encodeRequest({box.width, box.height, length});
  if (!sandbox::sendMessage(worker.socket, message.data(), message.size())) return {};

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(bounds.wallSeconds * kSlowdown));
  std::uint8_t reply[kReplyBytes];
  const ssize_t received = awaitMessage(worker, deadline, used + budget)
                               ? sandbox::receiveMessage(worker.socket, reply, sizeof reply)
                               : -1;
  auto parsed = received > 0 ? parseReply(reply, std::size_t(received)) : std::nullopt;
  JobResult result{Outcome::failed, {}};
  if (parsed && parsed->decoded) {
    const std::size_t count = std::size_t(parsed->width) * std::size_t(parsed->height);
    if (mapPixels(worker, count * sizeof(std::uint32_t)))
      result = {Outcome::decoded,
                {parsed->width, parsed->height, parsed->factor,
                 std::make_shared<const std::vector<std::uint32_t>>(worker.pixels, worker.pixels + count)}};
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

class DecodePool {
 public:
  static DecodePool& shared() {
    // Never destroyed: pictures may be decoded during static destruction.
    static auto* pool = new DecodePool;
    return *pool;
  }

  std::optional<WorkerPicture> decode(const std::uint8_t* bytes, std::size_t length,
                                      std::int64_t storedPixels, PixelBox box) {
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

    JobResult result = decodeNow(bytes, length, storedPixels, box);

    hold.lock();
    inFlight_.erase(*digest);
    pending->done = true;
    if (result.outcome == Outcome::decoded) {
      pending->picture = result.picture;
      counts_.pixels += std::uint64_t(result.picture.width) * std::uint64_t(result.picture.height);
      share(key, result.picture);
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

  DecodePool() : bounds_(defaultDecodeWorkerBounds()) {}

  void remember(const Digest& digest) {
    if (!refused_.insert(digest).second) return;
    remembered_.push_back(digest);
    if (remembered_.size() > kMostRemembered) {
      refused_.erase(remembered_.front());
      remembered_.pop_front();
    }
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

  JobResult decodeNow(const std::uint8_t* bytes, std::size_t length, std::int64_t storedPixels,
                      PixelBox box) {
    JobResult result;
    // A worker found gone before it took the picture is replaced once.
    for (int attempt = 0; attempt < 2 && result.outcome == Outcome::unavailable; ++attempt) {
      DecodeWorkerBounds bounds;
      auto worker = take(bounds);
      if (!worker) break;
      result = runJob(*worker, bounds, bytes, length, storedPixels, box);
      if (result.outcome == Outcome::unavailable) {
        end(*worker);
      } else {
        std::lock_guard<std::mutex> hold(lock_);
        ++counts_.jobs;
      }
      giveBack(*worker, result.outcome == Outcome::failed);
    }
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
  std::map<Key, Held> held_;
  std::size_t pruneHeldAt_ = 64;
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
  return bounds;
}

void setDecodeWorkerBounds(const DecodeWorkerBounds& bounds) { DecodePool::shared().setBounds(bounds); }

DecodeWorkerCounts decodeWorkerCounts() { return DecodePool::shared().counts(); }

std::vector<pid_t> decodeWorkerPids() { return DecodePool::shared().pids(); }

void endDecodeWorkers() { DecodePool::shared().endIdle(); }

std::string decodeWorkerPath() { return workerPath(); }

std::optional<WorkerPicture> decodeInWorker(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
  if (!bytes || length == 0 || length > kMaxEncodedFileBytes) return std::nullopt;
  auto header = readImageHeader(bytes, length);
  if (!header) return std::nullopt;
  return DecodePool::shared().decode(bytes, length, header->width * header->height, box);
}

}  // namespace cg::detail
