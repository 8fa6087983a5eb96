#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Internal to Media: the video workers, one a video being played or probed, each held to the
// bounds below by the kernel and by the client watching it.
namespace av::detail {

struct VideoWorkerBounds {
  // What a worker may take beyond its code and libraries (its address space; in the sanitizer
  // builds, which watch it from the client, its resident memory).
  std::size_t memoryBytes = 0;
  // CPU a worker may use over any window of this many seconds, as a share of one processor:
  // a film is long, so a rate rather than a total.
  double cpuRate = 0;
  double cpuWindowSeconds = 0;
  // Seconds of its own work (time its reads wait on the network does not count) until the first
  // picture or sound, and without one while playing.
  double firstPictureSeconds = 0;
  double stallSeconds = 0;
  // Workers at most at once; another video waits for one to end.
  int workers = 0;
};

VideoWorkerBounds defaultVideoWorkerBounds();
// Other bounds from now on: the memory bound for the workers started next, the others for every
// worker at its next look. For tests.
void setVideoWorkerBounds(const VideoWorkerBounds& bounds);
VideoWorkerBounds videoWorkerBounds();
// The workers alive now.
std::vector<pid_t> videoWorkerPids();
// A worker's own resident memory (neither its code nor the regions it shares with the client)
// when it was set up, before any video (0 for no worker of ours).
std::size_t videoWorkerBaseBytes(pid_t pid);
// Starts a worker as the client does with --check-sandbox: the number of escapes its filter let
// through (named on standard error), -1 when it could not be started.
int checkVideoWorkerSandbox();
// The worker program.
std::string videoWorkerPath();

// One worker's process, its channel and its two regions (pictures, sound) mapped read-only.
struct VideoWorker {
  pid_t pid = -1;
  int socket = -1;
  int framesRegion = -1;
  int soundsRegion = -1;
  const std::uint8_t* frames = nullptr;
  const std::uint8_t* sounds = nullptr;
  std::size_t residentAtStart = 0;
  std::size_t anonymousAtStart = 0;
};

// Starts a worker and waits until it is held to its bounds: waits while the most workers are
// alive. nullopt when none starts (or `cancelled` turns true while waiting).
std::optional<VideoWorker> startVideoWorker(const VideoWorkerBounds& bounds,
                                            const std::atomic<bool>* cancelled);
// Ends it, whatever it is doing, and lets another start.
void endVideoWorker(VideoWorker& worker);
// Wakes those waiting in startVideoWorker to look at their `cancelled`.
void wakeVideoWorkerWaiters();

double workerCPUSeconds(pid_t pid);
std::size_t workerResidentBytes(pid_t pid);
// Its own resident memory: what it allocated, not its code or shared regions.
std::size_t workerAnonymousBytes(pid_t pid);

}  // namespace av::detail
