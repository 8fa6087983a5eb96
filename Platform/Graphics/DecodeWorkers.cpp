#include "Graphics/DecodeWorkers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/mman.h>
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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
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
// Regions are made in steps of this size, and kept for a later picture that needs at least half
// of one, give or take this slack, or whatever it needs when they are no larger than the most kept
// (a 2000 x 3000 poster's pixels, its bytes): a worker given a region may touch all of it, and
// fresh pages, faulted in and cleared, cost more than a small picture takes to decode.
constexpr std::size_t kRegionStep = std::size_t{64} << 10;
constexpr std::size_t kRegionSlack = std::size_t{1} << 20;
constexpr std::size_t kMostKeptPixelRegion = std::size_t{24} << 20;
constexpr std::size_t kMostKeptBytesRegion = std::size_t{8} << 20;
// A picture storing more than this many times the pixels its view draws is no ordinary poster
// for it: however it decodes, its CPU counts against the workers' shared bound.
constexpr std::int64_t kOrdinaryStoredPerDrawn = 4;
constexpr int kSlowdown = sandbox::kSanitizerSlowdown;
// What receiving a body costs the client's network thread a byte, about: from the socket into the
// pieces it comes in, and those joined (12 ms for a body of 7.8 MB).
constexpr double kReceivedByteSeconds = 1.5e-9 * kSlowdown;
[[maybe_unused]] constexpr std::size_t kMemoryOverhead = sandbox::kSanitizerMemoryOverhead;

std::optional<Digest> digestOf(const std::uint8_t* bytes, std::size_t length) {
  Digest digest;
  unsigned size = 0;
  if (!EVP_Digest(bytes, length, digest.data(), &size, EVP_sha256(), nullptr) || size != digest.size())
    return std::nullopt;
  return digest;
}

const std::string& builtWorkerPath() {
  static const std::string path = sandbox::workerProgram("vcc-picture-worker", VCC_PICTURE_WORKER_PATH);
  return path;
}

// A region the client made for a worker, sealed at its size.
struct Region {
  int fd = -1;
  std::size_t size = 0;
};

// A worker's process, its channel and the two regions it shares with the client: pictures' bytes
// in, their pixels out, the latter mapped here whole.
struct Worker {
  pid_t pid = -1;
  int socket = -1;
  Region bytes;
  Region pixels;
  const std::uint32_t* mappedPixels = nullptr;
  bool ended = false;
  std::uint64_t generation = 0;
  // Its resident memory at most (the sanitizer builds, which no address-space limit holds).
  std::size_t mostResident = SIZE_MAX;
};

void release(Region& region) {
  if (region.fd >= 0) close(region.fd);
  region = {};
}

void unmapPixels(Worker& worker) {
  if (worker.mappedPixels) munmap(const_cast<std::uint32_t*>(worker.mappedPixels), worker.pixels.size);
  worker.mappedPixels = nullptr;
}

// Ends a worker whatever it is doing, and reaps it; only then is its channel closed, since closing
// it wakes the worker's end, which may have asked for signals.
void end(Worker& worker) {
  if (worker.ended) return;
  worker.ended = true;
  sandbox::end(worker.pid);
  if (worker.socket >= 0) close(worker.socket);
  worker.socket = -1;
  unmapPixels(worker);
  release(worker.bytes);
  release(worker.pixels);
}

// The CPU seconds a picture may take, by its coding and the pixels its header claims.
double cpuBudget(const DecodeWorkerBounds& bounds, const ImageHeader& header) {
  const double cost = decodeSecondsPerPixel(header.format) * double(header.width * header.height);
  const double seconds = std::min(bounds.cpuMostSeconds, bounds.cpuBaseSeconds + bounds.cpuCostTimes * cost);
  return std::max(seconds, 0.0) * kSlowdown;
}

// The CPU seconds a picture is first given.
double ordinaryBudget(const DecodeWorkerBounds& bounds, const ImageHeader& header) {
  const double cost = decodeSecondsPerPixel(header.format) * double(header.width * header.height);
  const double seconds = bounds.ordinaryBaseSeconds + bounds.ordinaryCostTimes * cost;
  return std::min(std::max(seconds, 0.0) * kSlowdown, cpuBudget(bounds, header));
}

// The CPU the calling thread has taken.
double threadCPUSeconds() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

std::optional<Worker> spawn(const std::string& path, const DecodeWorkerBounds& bounds,
                            std::uint64_t generation) {
  int pair[2];
  if (path.empty() || !sandbox::channel(pair)) return std::nullopt;
  Worker worker;
  worker.generation = generation;
  worker.socket = pair[0];
  worker.pid = sandbox::spawn(path, {std::to_string(bounds.memoryBytes)}, {pair[1]});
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
      sandbox::awaitMessage(worker.socket, worker.pid, deadline) == sandbox::Wait::message &&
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

// decoded: the picture. refused: the picture's own doing (the worker found it does not decode,
// or it passed its CPU or memory bound). unexplained: the worker died, passed its deadline or said
// what it was not asked; it may be no fault of the picture's. unavailable: the worker was gone
// (or not to be trusted) before it took the picture. declined: refused for the workers' shared
// bound, which is no fault of the picture's either.
enum class Outcome { decoded, refused, unexplained, unavailable, declined };

struct JobResult {
  Outcome outcome = Outcome::unavailable;
  WorkerPicture picture;
  // The worker's CPU the picture took, and whether it was ended for passing its CPU budget.
  double cpu = 0;
  bool overran = false;
};

// Gives back the pages of a region past what it keeps.
void trim(const Region& region, std::size_t kept) {
  struct stat status {};
  if (fstat(region.fd, &status) == 0 && std::size_t(status.st_blocks) * 512 > kept)
    fallocate(region.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(kept),
              status.st_size - off_t(kept));
}

// A region is kept for the next picture while it holds what that picture needs and not much more.
bool fits(const Region& region, std::size_t need, std::size_t mostKept) {
  return region.fd >= 0 && region.size >= need && region.size <= std::max(2 * need + kRegionSlack, mostKept);
}

bool renew(Region& region, std::size_t need) {
  const std::size_t size = (need + kRegionStep - 1) / kRegionStep * kRegionStep;
  const int fd = sandbox::sealedRegion(size);
  if (fd < 0) return false;
  release(region);
  region = {fd, size};
  return true;
}

// Regions for a picture of these bytes and at most these pixels; true when the worker is to be
// given new ones.
bool sizeRegions(Worker& worker, std::size_t length, std::size_t pixelBytes, bool& ok) {
  const bool bytesFit = fits(worker.bytes, length, kMostKeptBytesRegion),
             pixelsFit = fits(worker.pixels, pixelBytes, kMostKeptPixelRegion);
  ok = true;
  if (bytesFit && pixelsFit) return false;
  if (!bytesFit) ok = renew(worker.bytes, length);
  if (ok && !pixelsFit) {
    unmapPixels(worker);
    ok = renew(worker.pixels, pixelBytes);
    void* mapped =
        ok ? mmap(nullptr, worker.pixels.size, PROT_READ, MAP_SHARED, worker.pixels.fd, 0) : MAP_FAILED;
    ok = mapped != MAP_FAILED;
    if (ok) worker.mappedPixels = static_cast<const std::uint32_t*>(mapped);
  }
  return true;
}

bool writeBytes(const Region& region, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = pwrite(region.fd, bytes + done, length - done, off_t(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += std::size_t(written);
  }
  return true;
}

// An id no worker can guess, so that no reply is taken for another request's.
std::uint64_t requestId() {
  thread_local std::mt19937_64 ids{std::random_device{}()};
  return ids();
}

// An idle worker has nothing to say and asks for no signals; one that does is not written to.
bool quiet(const Worker& worker) {
  pollfd channel{worker.socket, POLLIN, 0};
  return poll(&channel, 1, 0) == 0 && !sandbox::asksForSignals(worker.pid);
}

// The worker's answer to request `id`, which has come.
JobResult takeReply(Worker& worker, const ImageHeader& header, PixelBox box, std::uint64_t id,
                    const std::function<void()>& onReply) {
  // Reading could wake a channel set to signal (the worker's blocked write): it is ended unread.
  if (sandbox::asksForSignals(worker.pid)) return {Outcome::unexplained, {}};
  std::uint8_t reply[kReplyBytes];
  const ssize_t received = sandbox::receiveMessage(worker.socket, reply, sizeof reply);
  auto parsed = received > 0 ? parseReply(reply, std::size_t(received)) : std::nullopt;
  if (!parsed || parsed->id != id) return {Outcome::unexplained, {}};
  if (!parsed->decoded) return {Outcome::refused, {}};
  const std::size_t count = std::size_t(parsed->width) * std::size_t(parsed->height);
  if (!isExpectedReply(*parsed, header, box) || count * sizeof(std::uint32_t) > worker.pixels.size)
    return {Outcome::unexplained, {}};
  if (onReply) onReply();
  return {
      Outcome::decoded,
      {parsed->width, parsed->height, parsed->factor,
       std::make_shared<const std::vector<std::uint32_t>>(worker.mappedPixels, worker.mappedPixels + count)}};
}

// One picture through a worker that is alive and idle; a worker whose picture did not decode is
// ended with it. `unavailable` when the worker turned out to be gone before it took the picture.
JobResult runJob(Worker& worker, const DecodeWorkerBounds& bounds, const std::uint8_t* bytes,
                 std::size_t length, const ImageHeader& header, PixelBox box, double budget,
                 const std::function<void()>& onReply) {
  if (!quiet(worker)) return {};
  bool ok = false;
  const bool given = sizeRegions(worker, length, mostReplyPixels(header, box) * sizeof(std::uint32_t), ok);
  if (!ok || !writeBytes(worker.bytes, bytes, length)) return {};
  const double used = sandbox::cpuSeconds(worker.pid);
  if (used < 0) return {};
  // The kernel's limit stands behind the client's reading of the CPU clock, in case the client
  // fails to end the worker; it samples CPU by ticks, which run ahead of that clock on a busy
  // machine, so it is set well past the budget (and a worker whose life leaves no such room is
  // replaced).
  if (!sandbox::setCPULimit(worker.pid, used * 1.5 + budget * 2 + 2)) return {};
  const std::uint64_t id = requestId();
  const auto message = encodeRequest({box.width, box.height, length, id});
  const int regions[] = {worker.bytes.fd, worker.pixels.fd};
  if (!sandbox::sendMessage(worker.socket, message.data(), message.size(), given ? regions : nullptr,
                            given ? 2 : 0))
    return {};

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(bounds.wallSeconds * kSlowdown));
  JobResult result{Outcome::unexplained, {}};
  const auto waited =
      sandbox::awaitMessage(worker.socket, worker.pid, deadline, used + budget, worker.mostResident);
  switch (waited) {
    case sandbox::Wait::message:
      result = takeReply(worker, header, box, id, onReply);
      break;
    case sandbox::Wait::cpu:
    case sandbox::Wait::memory:
      result.outcome = Outcome::refused;
      break;
    case sandbox::Wait::deadline:
    case sandbox::Wait::failed:
      break;
  }
  result.cpu = std::max(sandbox::cpuSeconds(worker.pid) - used, 0.0);
  result.overran = waited == sandbox::Wait::cpu;
  // A worker whose picture did not decode goes with it, whatever the reason: a decoder that failed
  // may have left its state behind.
  if (result.outcome != Outcome::decoded) {
    end(worker);
  } else {
    trim(worker.bytes, kKeptPictureBytes);
    trim(worker.pixels, kKeptPixelBytes);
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
                                      const ImageHeader& header, PixelBox box) {
    // While the shared bound has no room, a picture beyond its view is refused before its bytes
    // cost anything more (a page of large bodies would otherwise spend as much again digesting
    // them).
    if (declinedNow(header.width * header.height, box)) {
      std::lock_guard<std::mutex> hold(lock_);
      ++counts_.declined;
      return std::nullopt;
    }
    // What such a picture's bytes cost the client counts too: receiving them, and handing them to a
    // worker on this thread (their digest, their copy in, the pixels' copy out). For a large body
    // it is as much as decoding it.
    Charge handing{*this, beyondItsView(header.width * header.height, box), double(length) * kReceivedByteSeconds};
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
    {
      // However the decoding ends (an allocation failing, say), the bytes leave the flight and
      // whoever waits for them is told.
      Landing landing{*this, *digest, *pending};
      JobResult result = decodeInTurn(bytes, length, header, box, *digest);
      std::lock_guard<std::mutex> relock(lock_);
      if (result.outcome == Outcome::decoded) {
        pending->picture = result.picture;
        counts_.pixels += std::uint64_t(result.picture.width) * std::uint64_t(result.picture.height);
        share(key, result.picture);
      } else if (result.outcome == Outcome::refused || result.outcome == Outcome::unexplained) {
        remember(refused_, remembered_, *digest);
      }
    }
    return pending->picture;
  }

  void setBounds(const DecodeWorkerBounds& bounds) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      bounds_ = bounds;
      restart();
    }
    endIdle();
  }

  void setHooks(DecodeWorkerTestHooks hooks) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      hooks_ = std::move(hooks);
      restart();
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

  std::string program() {
    std::lock_guard<std::mutex> hold(lock_);
    return hooks_.program.empty() ? builtWorkerPath() : hooks_.program;
  }

 private:
  struct Pending {
    PixelBox box;
    bool done = false;
    std::optional<WorkerPicture> picture;
  };

  // When asked to, counts against the shared bound what was spent before it was made, and the CPU
  // its thread takes from then to its end.
  struct Charge {
    DecodePool& pool;
    bool counts;
    double before;
    double start;
    Charge(DecodePool& to, bool counted, double spent)
        : pool(to), counts(counted), before(spent), start(counted ? threadCPUSeconds() : 0) {}
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() {
      if (!counts) return;
      const double used = before + threadCPUSeconds() - start;
      std::lock_guard<std::mutex> hold(pool.lock_);
      pool.chargeLocked(used);
    }
  };

  struct Landing {
    DecodePool& pool;
    const Digest& digest;
    Pending& pending;
    Landing(DecodePool& to, const Digest& of, Pending& waited) : pool(to), digest(of), pending(waited) {}
    Landing(const Landing&) = delete;
    Landing& operator=(const Landing&) = delete;
    ~Landing() {
      std::lock_guard<std::mutex> hold(pool.lock_);
      pool.inFlight_.erase(digest);
      pending.done = true;
      pool.changed_.notify_all();
    }
  };

  // A worker taken from the pool, and the CPU its picture reserved of the shared bound: given back
  // however its picture ends (the worker ended first unless it is given back in order).
  struct Taken {
    DecodePool& pool;
    Worker worker;
    bool givenBack = false;
    double reserved = 0;
    Taken(DecodePool& from, const Worker& taken) : pool(from), worker(taken) {}
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    ~Taken() {
      if (!givenBack) {
        end(worker);
        pool.giveBack(worker, false);
      }
      if (reserved > 0) {
        std::lock_guard<std::mutex> hold(pool.lock_);
        pool.reserved_ -= reserved;
        pool.changed_.notify_all();
      }
    }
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

  // Under the lock: the workers running are ended once done, what was refused may be decoded
  // again and the shared bound starts afresh.
  void restart() {
    ++generation_;
    refused_.clear();
    remembered_.clear();
    suspects_.clear();
    suspected_.clear();
    charges_.clear();
    held_.clear();
  }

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

  // Under the lock.
  void chargeLocked(double cpu) {
    charges_.emplace_back(Clock::now(), cpu);
    charged_ += cpu;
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
  // Passing the ordinary CPU is no failure, only the move to the second queue; apart from it, a
  // picture whose worker died, passed its deadline or lied is tried once more on a fresh worker in
  // the queue it was in, once in all. So a picture takes at most three workers (its first try,
  // that one retry, its whole budget), and is refused for good when it does not decode, passes its
  // whole budget or its memory, or fails a second worker for no reason of its own.
  JobResult decodeInTurn(const std::uint8_t* bytes, std::size_t length, const ImageHeader& header,
                         PixelBox box, const Digest& digest) {
    bool suspect;
    {
      std::lock_guard<std::mutex> hold(lock_);
      suspect = suspects_.count(digest) > 0;
    }
    bool retried = false;
    if (!suspect) {
      const bool beyond = beyondItsView(header.width * header.height, box);
      JobResult first = runInTurn(Lane::fresh, bytes, length, header, box, beyond, retried);
      if (!first.overran || first.outcome != Outcome::refused) return first;
      std::lock_guard<std::mutex> hold(lock_);
      ++counts_.yielded;
      remember(suspects_, suspected_, digest);
    }
    JobResult again = runInTurn(Lane::yielded, bytes, length, header, box, true, retried);
    if (again.outcome == Outcome::decoded || again.outcome == Outcome::refused ||
        again.outcome == Outcome::unexplained) {
      std::lock_guard<std::mutex> hold(lock_);
      forget(suspects_, suspected_, digest);
    }
    return again;
  }

  // Under the lock: the budget of a picture whose turn it is, and whether it counts against the
  // shared bound; nullopt when that has no room for it.
  std::optional<Turn> turnLocked(Lane lane, const ImageHeader& header, bool shared) {
    const double whole = cpuBudget(bounds_, header);
    const double ordinary = ordinaryBudget(bounds_, header);
    if (!shared) return Turn{ordinary, false};
    double room = roomLocked();
    if (room <= 0) return std::nullopt;
    // A single large picture is not refused for the bound alone.
    if (charged_ == 0 && reserved_ == 0) room = std::max(room, whole);
    return Turn{std::min(lane == Lane::fresh ? ordinary : whole, room), true};
  }

  // The picture's try in this lane. A worker found gone before it took the picture is replaced
  // once; one that failed it for no reason of the picture's own is replaced by a fresh one unless
  // the picture was `retried` so before.
  JobResult runInTurn(Lane lane, const std::uint8_t* bytes, std::size_t length, const ImageHeader& header,
                      PixelBox box, bool shared, bool& retried) {
    JobResult result;
    bool replaced = false, freshWorker = false;
    for (;;) {
      DecodeWorkerBounds bounds;
      std::function<void()> onReply;
      std::optional<Turn> turn;
      auto taken = take(lane, header, shared, freshWorker, bounds, onReply, turn);
      if (!turn) return declined();
      if (!taken) break;
      result = runJob(taken->worker, bounds, bytes, length, header, box, turn->budget, onReply);
      if (result.outcome == Outcome::unavailable) end(taken->worker);
      {
        std::lock_guard<std::mutex> hold(lock_);
        const double whole = cpuBudget(bounds, header);
        // A picture that had its whole budget has had its chance.
        if (lane == Lane::fresh && turn->budget >= whole) result.overran = false;
        reserved_ -= taken->reserved;
        taken->reserved = 0;
        if (result.outcome != Outcome::unavailable) ++counts_.jobs;
        // Whatever did not decode within the CPU first given counts, as does every picture beyond
        // its view.
        if (turn->shared || (result.outcome != Outcome::decoded && result.outcome != Outcome::unavailable))
          chargeLocked(result.cpu);
        // Passing a budget the shared bound cut short is not the picture's fault.
        if (result.overran && turn->budget < whole && lane == Lane::yielded)
          result.outcome = Outcome::declined;
      }
      taken->givenBack = true;
      giveBack(taken->worker, result.outcome != Outcome::decoded && result.outcome != Outcome::unavailable);
      if (result.outcome == Outcome::unavailable && !replaced) {
        replaced = true;
      } else if (result.outcome == Outcome::unexplained && !retried) {
        retried = freshWorker = true;
      } else {
        break;
      }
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
  // idle one, or a new one while fewer than the bound are alive (a new one first when
  // `freshWorker` and there is room for it); nullptr when none can start.
  std::unique_ptr<Taken> take(Lane lane, const ImageHeader& header, bool shared, bool freshWorker,
                              DecodeWorkerBounds& bounds, std::function<void()>& onReply,
                              std::optional<Turn>& turn) {
    // Made first, so that nothing fails between counting a worker or a reservation and its holder.
    auto taken = std::make_unique<Taken>(*this, Worker{});
    taken->worker.ended = true;
    taken->givenBack = true;
    std::uint64_t generation;
    std::string path;
    {
      std::unique_lock<std::mutex> hold(lock_);
      const int most = std::max(bounds_.workers, 1);
      // No room now: none to wait for either.
      if (shared && roomLocked() <= 0) return nullptr;
      auto& queue = lane == Lane::fresh ? fresh_ : yielded_;
      const std::uint64_t ticket = nextTicket_++;
      queue.push_back(ticket);
      // A picture the shared bound has no room for leaves at once, whatever its place.
      changed_.wait(hold, [&] {
        return (shared && roomLocked() <= 0) ||
               (queue.front() == ticket && (lane == Lane::fresh || fresh_.empty()) &&
                (!idle_.empty() || alive_ < most));
      });
      std::erase(queue, ticket);
      changed_.notify_all();
      turn = turnLocked(lane, header, shared);
      if (!turn) return nullptr;
      bounds = bounds_;
      onReply = hooks_.onReply;
      path = hooks_.program.empty() ? builtWorkerPath() : hooks_.program;
      if (turn->shared) {
        taken->reserved = turn->budget;
        reserved_ += turn->budget;
      }
      taken->givenBack = false;
      if (!idle_.empty() && !(freshWorker && alive_ < most)) {
        taken->worker = idle_.back();
        idle_.pop_back();
        return taken;
      }
      ++alive_;
      generation = generation_;
    }
    // Counted from here: given back if anything fails on the way.
    auto worker = spawn(path, bounds, generation);
    if (!worker) {
      taken.reset();
      std::lock_guard<std::mutex> hold(lock_);
      if (!warnedUnavailable_) ns::log("Pictures cannot be decoded: no picture worker starts (%s)", path);
      warnedUnavailable_ = true;
      return nullptr;
    }
    taken->worker = *worker;
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.started;
    pids_.push_back(worker->pid);
    return taken;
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
  DecodeWorkerTestHooks hooks_;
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

// Measured on posters of every coding from 64 x 64 to 2000 x 3000 (photographs at high quality,
// noise and all), decoded at their stored size: a progressive 4:4:4 JPEG takes up to 15 ns a
// pixel, a 16-bit interlaced PNG or a TIFF 15 to 20, a BMP 6 and a GIF with a table of 256
// colours 155 (0.93 s at 2000 x 3000). Each coding is given about twice its costliest.
double decodeSecondsPerPixel(ImageFormat format) {
  switch (format) {
    case ImageFormat::JPEG:
      return 30e-9;
    case ImageFormat::PNG:
    case ImageFormat::TIFF:
    case ImageFormat::ICO:
    case ImageFormat::CUR:
      return 40e-9;
    case ImageFormat::BMP:
      return 15e-9;
    case ImageFormat::GIF:
      return 160e-9;
  }
  return 160e-9;
}

// An ordinary poster of 2000 x 3000 at its stored size takes up to 60 MB beyond the worker's own
// 15 MB (a progressive JPEG's coefficients, a BMP's or GIF's canvas and its copy); two workers at
// their bound hold under 200 MB. A picture is first given twice what its size and coding cost
// and 10 ms, and at most four times that and 20 ms. Pictures that are not ordinary cost the
// workers and the threads handing them their bytes 0.3 s of CPU at most in any 30 seconds (a
// page of ordinary posters costs the client about half a second), or one such picture's whole
// budget when that is more.
DecodeWorkerBounds defaultDecodeWorkerBounds() {
  DecodeWorkerBounds bounds;
  bounds.memoryBytes = std::size_t{80} << 20;
  bounds.cpuBaseSeconds = 0.02;
  bounds.cpuCostTimes = 4;
  bounds.cpuMostSeconds = 3;
  bounds.wallSeconds = 20;
  bounds.workers = 2;
  bounds.ordinaryBaseSeconds = 0.01;
  bounds.ordinaryCostTimes = 2;
  bounds.pageCPUSeconds = 0.3;
  bounds.pageWindowSeconds = 30;
  return bounds;
}

void setDecodeWorkerBounds(const DecodeWorkerBounds& bounds) { DecodePool::shared().setBounds(bounds); }

void setDecodeWorkerTestHooks(DecodeWorkerTestHooks hooks) {
  DecodePool::shared().setHooks(std::move(hooks));
}

DecodeWorkerCounts decodeWorkerCounts() { return DecodePool::shared().counts(); }

std::vector<pid_t> decodeWorkerPids() { return DecodePool::shared().pids(); }

void endDecodeWorkers() { DecodePool::shared().endIdle(); }

std::string decodeWorkerPath() { return DecodePool::shared().program(); }

int checkDecodeWorkerSandbox() {
  int pair[2];
  if (!sandbox::channel(pair)) return -1;
  const int region = sandbox::sealedRegion(kRegionStep);
  const pid_t pid =
      region >= 0 ? sandbox::spawn(decodeWorkerPath(), {"0", "--check-sandbox"}, {pair[1], region}) : -1;
  close(pair[1]);
  if (region >= 0) close(region);
  int status = -1;
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  close(pair[0]);
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool declinedNow(std::int64_t storedPixels, PixelBox box) {
  return DecodePool::shared().declinedNow(storedPixels, box);
}

std::optional<WorkerPicture> decodeInWorker(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
  if (!bytes || length == 0 || length > kMaxEncodedFileBytes) return std::nullopt;
  auto header = readImageHeader(bytes, length);
  if (!header || !acceptablePixelSize(header->width, header->height)) return std::nullopt;
  return DecodePool::shared().decode(bytes, length, *header, box);
}

}  // namespace cg::detail
