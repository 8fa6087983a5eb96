#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/Image.h"

// Internal to Graphics: the pool of picture workers that decode every picture whose bytes come
// from outside the client.
namespace cg::detail {

struct DecodeWorkerBounds {
  // What a worker may take beyond its code and libraries (its address space; in the sanitizer
  // builds, which watch it from the client, its resident memory, with room for their shadow).
  std::size_t memoryBytes = 0;
  // CPU seconds a picture may take: at least this many, at most one more (in the sanitizer builds
  // as many times more as they slow the decoders).
  int cpuSeconds = 0;
  // Real time a picture may take, however busy the machine: a worker that passes it is ended
  // (stretched as the CPU bound is in the sanitizer builds).
  double wallSeconds = 0;
  // Workers at most at once; more pictures wait for one.
  int workers = 0;
};

DecodeWorkerBounds defaultDecodeWorkerBounds();
// Other bounds from now on: the workers running are ended once they are done, and what was
// refused under the old bounds may be decoded again. For tests.
void setDecodeWorkerBounds(const DecodeWorkerBounds& bounds);

struct DecodeWorkerCounts {
  std::uint64_t started = 0;  // workers started
  std::uint64_t jobs = 0;     // pictures sent to a worker
  std::uint64_t ended = 0;    // workers ended with a picture that did not decode
  std::uint64_t pixels = 0;   // pixels the workers gave
};
DecodeWorkerCounts decodeWorkerCounts();
// The workers alive now.
std::vector<pid_t> decodeWorkerPids();
// Ends the workers that are idle now (the busy ones are ended when done); new ones start when
// next needed.
void endDecodeWorkers();
// The worker program.
std::string decodeWorkerPath();

struct WorkerPicture {
  int width = 0;
  int height = 0;
  double factor = 1;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels;
};

// The picture decoded by a worker into the box; nullopt when it does not decode, when its worker
// passed a bound or died, when no worker can start, and when the same bytes did not decode
// before in this process (then no worker sees them again). Bytes a worker is decoding are not
// given to another: the caller waits and shares the picture, or decodes it again only for
// another box.
std::optional<WorkerPicture> decodeInWorker(const std::uint8_t* bytes, std::size_t length, PixelBox box);

}  // namespace cg::detail
