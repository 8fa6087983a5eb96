/*
 * Starts, counts and ends sandboxed video worker processes. startVideoWorker waits on the registry
 * until fewer workers are running or starting than the bound allows, then spawns one outside the
 * lock. Each worker gets a socket end and two sealed shared regions the client maps read-only, and
 * it counts only once it says hello within 30 seconds. endVideoWorker ends the process, frees its
 * descriptors and mappings, removes it and wakes waiters. Bounds, pids and base sizes are all read
 * and written under the registry mutex.
 */
#include "Media/VideoWorkers.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "Foundation/Format.h"
#include "Media/VideoMessage.h"
#include "Sandbox/Sandbox.h"

#ifndef VCC_VIDEO_WORKER_PATH
#define VCC_VIDEO_WORKER_PATH ""
#endif

namespace av::detail {
namespace {

std::string workerPath() { return sandbox::workerProgram("vcc-video-worker", VCC_VIDEO_WORKER_PATH); }

// pids and bases are parallel arrays: bases[i] is the anonymous memory pids[i] used at hello.
// starting counts spawns in progress, so concurrent callers cannot overshoot the worker limit.
struct Registry {
  std::mutex mutex;
  std::condition_variable freed;
  VideoWorkerBounds bounds = defaultVideoWorkerBounds();
  std::vector<pid_t> pids;
  std::vector<std::size_t> bases;  // of each of pids
  int starting = 0;
  bool warned = false;
};
Registry& registry() {
  static auto* r = new Registry;  // workers may end during static destruction
  return *r;
}

// The client only reads these regions. Returning nullptr on failure lets spawn test both mappings
// together.
const std::uint8_t* mapShared(int fd, std::size_t length) {
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(mapped);
}

// Frees only what is set, then resets it, so it also handles a worker that spawn built partway;
// pid itself is left unchanged.
void release(VideoWorker& w) {
  if (w.pid > 0) sandbox::end(w.pid);
  for (int* fd : {&w.socket, &w.framesRegion, &w.soundsRegion}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (w.frames) munmap(const_cast<std::uint8_t*>(w.frames), video::kFrameSlots * video::kFrameSlotBytes);
  if (w.sounds) munmap(const_cast<std::uint8_t*>(w.sounds), video::kSoundSlots * video::kSoundSlotBytes);
  w.frames = w.sounds = nullptr;
}

std::optional<VideoWorker> spawn(const VideoWorkerBounds& bounds) {
  static const std::string path = workerPath();
  int ends[2];
  if (path.empty() || !sandbox::channel(ends)) return std::nullopt;
  VideoWorker w;
  w.socket = ends[0];
  // Each region holds all slots of its kind: 4 × 2560 × 1600 × 4 = 65'536'000 bytes for pictures,
  // 4 × 131'072 = 524'288 for sound.
  w.framesRegion = sandbox::sealedRegion(video::kFrameSlots * video::kFrameSlotBytes);
  w.soundsRegion = sandbox::sealedRegion(video::kSoundSlots * video::kSoundSlotBytes);
  if (w.framesRegion >= 0 && w.soundsRegion >= 0) {
    w.frames = mapShared(w.framesRegion, video::kFrameSlots * video::kFrameSlotBytes);
    w.sounds = mapShared(w.soundsRegion, video::kSoundSlots * video::kSoundSlotBytes);
  }
  if (w.frames && w.sounds)
    w.pid =
        sandbox::spawn(path, {std::to_string(bounds.memoryBytes)}, {ends[1], w.framesRegion, w.soundsRegion});
  // The parent closes its copy of the worker's end whether or not the spawn worked, leaving only
  // the worker holding it.
  close(ends[1]);
  if (w.pid <= 0) {
    release(w);
    return std::nullopt;
  }
  // It answers once it is held to its bounds; one that cannot be is no worker.
  const auto deadline = sandbox::Clock::now() + std::chrono::seconds(30);
  auto hello = sandbox::awaitMessage(w.socket, w.pid, deadline) == sandbox::Wait::message
                   ? video::receive(w.socket)
                   : std::nullopt;
  if (!hello || hello->kind != video::Kind::hello) {
    release(w);
    return std::nullopt;
  }
  // Usage at hello is the worker's own, before any media; the anonymous part becomes the base that
  // videoWorkerBaseBytes returns.
  w.residentAtStart = workerResidentBytes(w.pid);
  w.anonymousAtStart = workerAnonymousBytes(w.pid);
  return w;
}

}  // namespace

// An ordinary film (1080p H.264 with four reference frames, AAC sound) takes up to 60 MB beyond
// the worker's own, its read-ahead included; a 1080p stream with sixteen reference frames up to
// 110 MB. Its CPU at 1080p60 stays under a third of a processor on this machine's cores.
VideoWorkerBounds defaultVideoWorkerBounds() {
  VideoWorkerBounds bounds;
  bounds.memoryBytes = std::size_t{192} << 20;
  bounds.cpuRate = 1.5;
  bounds.cpuWindowSeconds = 10;
  bounds.firstPictureSeconds = 15;
  bounds.stallSeconds = 15;
  bounds.workers = 4;
  return bounds;
}

void setVideoWorkerBounds(const VideoWorkerBounds& bounds) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.bounds = bounds;
  r.freed.notify_all();
}

VideoWorkerBounds videoWorkerBounds() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.bounds;
}

std::vector<pid_t> videoWorkerPids() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.pids;
}

std::size_t videoWorkerBaseBytes(pid_t pid) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto at = std::find(r.pids.begin(), r.pids.end(), pid);
  // Returns 0 for a pid not in the registry.
  return at == r.pids.end() ? 0 : r.bases[std::size_t(at - r.pids.begin())];
}

std::string videoWorkerPath() { return workerPath(); }

// Runs the worker once in its check mode with a zero memory argument and waits for it. Returns its
// exit status, or -1 when it did not start or did not exit normally.
int checkVideoWorkerSandbox() {
  int ends[2];
  if (!sandbox::channel(ends)) return -1;
  const int frames = sandbox::sealedRegion(video::kFrameSlots * video::kFrameSlotBytes);
  const int sounds = sandbox::sealedRegion(video::kSoundSlots * video::kSoundSlotBytes);
  const pid_t pid = frames >= 0 && sounds >= 0
                        ? sandbox::spawn(workerPath(), {"0", "--check-sandbox"}, {ends[1], frames, sounds})
                        : -1;
  for (int fd : {ends[1], frames, sounds})
    if (fd >= 0) close(fd);
  int status = -1;
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  close(ends[0]);
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<VideoWorker> startVideoWorker(const VideoWorkerBounds& bounds,
                                            const std::atomic<bool>* cancelled) {
  auto& r = registry();
  {
    std::unique_lock lock(r.mutex);
    // The limit is at least one even when the bounds allow none. A cancelled flag, noticed after
    // wakeVideoWorkerWaiters, ends the wait without counting a start.
    r.freed.wait(lock, [&] {
      return (cancelled && cancelled->load()) ||
             int(r.pids.size()) + r.starting < std::max(1, r.bounds.workers);
    });
    if (cancelled && cancelled->load()) return std::nullopt;
    ++r.starting;
  }
  // Spawning can wait up to 30 seconds for hello, so it runs without the lock; starting holds this
  // caller's place in the count meanwhile.
  auto worker = spawn(bounds);
  std::lock_guard lock(r.mutex);
  --r.starting;
  if (worker) {
    r.pids.push_back(worker->pid);
    r.bases.push_back(worker->anonymousAtStart);
  } else {
    // Logged only on the first failure in the process.
    if (!r.warned) ns::log("Videos cannot be played: no video worker starts (%s)", workerPath());
    r.warned = true;
  }
  // Whether or not the start worked, the place held by starting is released, so waiters recheck.
  r.freed.notify_all();
  return worker;
}

void endVideoWorker(VideoWorker& worker) {
  const pid_t pid = worker.pid;
  release(worker);
  worker.pid = -1;
  if (pid <= 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto at = std::find(r.pids.begin(), r.pids.end(), pid); at != r.pids.end()) {
    // bases is erased at the same index before pids, keeping the two arrays aligned.
    r.bases.erase(r.bases.begin() + (at - r.pids.begin()));
    r.pids.erase(at);
  }
  r.freed.notify_all();
}

// Lets waiters in startVideoWorker recheck their cancelled flag after a caller sets it.
void wakeVideoWorkerWaiters() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.freed.notify_all();
}

double workerCPUSeconds(pid_t pid) { return sandbox::cpuSeconds(pid); }

std::size_t workerResidentBytes(pid_t pid) { return sandbox::residentBytes(pid); }

}  // namespace av::detail

namespace av::detail {

// Reads the RssAnon line of /proc/<pid>/status, given in kB: a value of 51200 gives 52'428'800
// bytes. Returns 0 when the file or line is missing.
std::size_t workerAnonymousBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0)
      return std::size_t(std::strtoull(line.c_str() + 8, nullptr, 10)) * 1024;
  return 0;
}

}  // namespace av::detail
