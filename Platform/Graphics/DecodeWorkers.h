#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/Image.h"
#include "Graphics/ImageHeader.h"

// Internal to Graphics: the pool of picture workers that decode every picture whose bytes come
// from outside the client.
namespace cg::detail {

struct DecodeWorkerBounds {
  // What a worker may take beyond its code and libraries (its address space; in the sanitizer
  // builds, which watch it from the client, its resident memory, with room for their shadow).
  std::size_t memoryBytes = 0;
  // CPU a picture may take, by the pixels its header claims: the base and so many times what a
  // pixel of its coding really costs to decode (decodeSecondsPerPixel), at most the most (in the
  // sanitizer builds as many times more as they slow the decoders). The client ends a worker past
  // it; the kernel's whole-second CPU limit stands behind it.
  double cpuBaseSeconds = 0;
  double cpuCostTimes = 0;
  double cpuMostSeconds = 0;
  // Real time a picture may take, however busy the machine: a worker that passes it is ended
  // (stretched as the CPU bound is in the sanitizer builds).
  double wallSeconds = 0;
  // Workers at most at once; more pictures wait for one.
  int workers = 0;
  // CPU a picture is first given, as above: what one of its size and coding really costs, with
  // room to spare. A picture that passes it yields its worker to the pictures waiting and is tried
  // again with its whole budget once none waits (stretched as above).
  double ordinaryBaseSeconds = 0;
  double ordinaryCostTimes = 0;
  // The CPU the workers, and the client's threads handing them pictures, may take together within
  // any window of this many seconds for pictures that are not ordinary: those that did not decode
  // within the CPU first given, and those storing far more pixels than their view draws. Past it
  // such pictures are refused without a worker until the window has room again (stretched as
  // above); a picture whose whole budget is larger has it while nothing else counts in the window.
  double pageCPUSeconds = 0;
  double pageWindowSeconds = 0;
};

DecodeWorkerBounds defaultDecodeWorkerBounds();
// What decoding a picture of this coding costs a pixel its header claims, at most, for the
// pictures a service sends (measured at their stored size, which costs the most).
double decodeSecondsPerPixel(ImageFormat format);
// Other bounds from now on: the workers running are ended once they are done, and what was
// refused under the old bounds may be decoded again. For tests.
void setDecodeWorkerBounds(const DecodeWorkerBounds& bounds);

// For tests: the worker program started from now on (empty: the usual one), and a call made as
// each picture's reply is taken, before its pixels are copied (it may throw, as that copy may).
// The workers running are ended once they are done.
struct DecodeWorkerTestHooks {
  std::string program;
  std::function<void()> onReply;
};
void setDecodeWorkerTestHooks(DecodeWorkerTestHooks hooks);

struct DecodeWorkerCounts {
  std::uint64_t started = 0;   // workers started
  std::uint64_t jobs = 0;      // pictures sent to a worker
  std::uint64_t ended = 0;     // workers ended with a picture that did not decode
  std::uint64_t pixels = 0;    // pixels the workers gave
  std::uint64_t yielded = 0;   // pictures that passed the ordinary CPU and yielded their worker
  std::uint64_t declined = 0;  // pictures refused for the workers' shared bound
};
DecodeWorkerCounts decodeWorkerCounts();
// The workers alive now.
std::vector<pid_t> decodeWorkerPids();
// Ends the workers that are idle now (the busy ones are ended when done); new ones start when
// next needed.
void endDecodeWorkers();
// Whether a picture storing this many pixels, shown in the box, would be refused now for the
// workers' shared bound.
bool declinedNow(std::int64_t storedPixels, PixelBox box);
// The worker program.
std::string decodeWorkerPath();
// Starts the worker program as the client starts it, with its channel and a sealed region, to try
// what its filter forbids (--check-sandbox): the number of escapes it was allowed, -1 when it
// could not be run. For tests.
int checkDecodeWorkerSandbox();

struct WorkerPicture {
  int width = 0;
  int height = 0;
  double factor = 1;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels;
};

// The picture decoded by a worker into the box; nullopt when it does not decode, when it passed
// its whole CPU budget or its memory bound, when two workers in turn died with it, passed its
// deadline or answered what was not asked, when no worker can start, when the workers' shared
// bound has no room for it, and when the same bytes did not decode before in this process (then
// no worker sees them again; bytes refused for the shared bound alone may be tried again later).
// The same bytes are decoded once for a box while anyone holds the pixels: a caller asking while a
// worker decodes them waits and shares the picture, and one asking later shares the pixels still
// held (none are held for it).
std::optional<WorkerPicture> decodeInWorker(const std::uint8_t* bytes, std::size_t length, PixelBox box);

}  // namespace cg::detail
