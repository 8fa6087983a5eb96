#include "Media/VideoWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Foundation/Format.h"
#include "Media/VideoMessage.h"

extern char** environ;

#ifndef VCC_VIDEO_WORKER_PATH
#define VCC_VIDEO_WORKER_PATH ""
#endif

namespace av::detail {
namespace {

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
    auto beside = self.parent_path() / "vcc-video-worker";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return VCC_VIDEO_WORKER_PATH;
}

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

// The descriptor moved above those a worker is given, so that giving them cannot overwrite it.
int aboveGiven(int fd) {
  if (fd < 0 || fd > 5) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 6);
  close(fd);
  return moved;
}

const std::uint8_t* mapShared(int fd, std::size_t length) {
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(mapped);
}

void release(VideoWorker& w) {
  if (w.pid > 0) {
    kill(w.pid, SIGKILL);
    while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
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
  int pair[2];
  if (path.empty() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  VideoWorker w;
  w.socket = aboveGiven(pair[0]);
  w.framesRegion =
      aboveGiven(video::sharedRegion("video-frames", video::kFrameSlots * video::kFrameSlotBytes));
  w.soundsRegion =
      aboveGiven(video::sharedRegion("video-sound", video::kSoundSlots * video::kSoundSlotBytes));
  const int channel = aboveGiven(pair[1]);
  if (w.socket < 0 || w.framesRegion < 0 || w.soundsRegion < 0 || channel < 0) {
    if (channel >= 0) close(channel);
    release(w);
    return std::nullopt;
  }
  w.frames = mapShared(w.framesRegion, video::kFrameSlots * video::kFrameSlotBytes);
  w.sounds = mapShared(w.soundsRegion, video::kSoundSlots * video::kSoundSlotBytes);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channel, 3);
  posix_spawn_file_actions_adddup2(&actions, w.framesRegion, 4);
  posix_spawn_file_actions_adddup2(&actions, w.soundsRegion, 5);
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
  const int failed =
      posix_spawn(&w.pid, path.c_str(), &actions, &attributes, argv, startingEnvironment.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(channel);
  if (failed || !w.frames || !w.sounds) {
    if (failed) w.pid = -1;
    release(w);
    return std::nullopt;
  }
  // It answers once it is held to its bounds; one that cannot be is no worker.
  pollfd waiting{w.socket, POLLIN, 0};
  int ready;
  do ready = poll(&waiting, 1, 30'000);
  while (ready < 0 && errno == EINTR);
  auto hello = ready > 0 ? video::receive(w.socket) : std::nullopt;
  if (!hello || hello->kind != video::Kind::hello) {
    release(w);
    return std::nullopt;
  }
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
  return at == r.pids.end() ? 0 : r.bases[std::size_t(at - r.pids.begin())];
}

std::string videoWorkerPath() { return workerPath(); }

std::optional<VideoWorker> startVideoWorker(const VideoWorkerBounds& bounds,
                                            const std::atomic<bool>* cancelled) {
  auto& r = registry();
  {
    std::unique_lock lock(r.mutex);
    r.freed.wait(lock, [&] {
      return (cancelled && cancelled->load()) ||
             int(r.pids.size()) + r.starting < std::max(1, r.bounds.workers);
    });
    if (cancelled && cancelled->load()) return std::nullopt;
    ++r.starting;
  }
  auto worker = spawn(bounds);
  std::lock_guard lock(r.mutex);
  --r.starting;
  if (worker) {
    r.pids.push_back(worker->pid);
    r.bases.push_back(worker->anonymousAtStart);
  } else {
    if (!r.warned) ns::log("Videos cannot be played: no video worker starts (%s)", workerPath());
    r.warned = true;
  }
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
    r.bases.erase(r.bases.begin() + (at - r.pids.begin()));
    r.pids.erase(at);
  }
  r.freed.notify_all();
}

void wakeVideoWorkerWaiters() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.freed.notify_all();
}

double workerCPUSeconds(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

std::size_t workerResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace av::detail

namespace av::detail {

std::size_t workerAnonymousBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0)
      return std::size_t(std::strtoull(line.c_str() + 8, nullptr, 10)) * 1024;
  return 0;
}

}  // namespace av::detail
