// The picture worker: decodes the pictures the client sends it, one at a time, held by the kernel
// to its bounds. Its libraries and gdk-pixbuf's loaders are loaded first; then its memory and
// CPU are limited and a seccomp filter (the sandbox's base list, nothing added) leaves it nothing
// but its own descriptors: no file can be opened, no socket made, no process started, no limit
// raised, no signal caught or asked for, no region grown, no new code mapped.
//
//   vcc-picture-worker MEMORY_BYTES      serves the socket on descriptor 3, reading pictures from and
//                                        writing pixels to the regions its requests bring (the client
//                                        starts it so)
//   vcc-picture-worker MEMORY_BYTES --check-sandbox
//                                        with a sealed region on 4: sets itself up as for serving,
//                                        then tries what the filter forbids: exits 0 when all of it
//                                        was refused
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Graphics/DecodeMessage.h"
#include "Graphics/PixelDecode.h"
#include "Sandbox/Sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
// The client watches a sanitized worker's resident memory instead of its address space: freed
// memory leaves at once, and a huge request fails rather than reserving what it asks.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8:allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

namespace {

constexpr int kChannel = 3;
// What --check-sandbox is given to try to grow.
constexpr int kCheckedRegion = 4;
// A worker may use this many CPU seconds in all; the client moves its soft limit before each
// picture and starts another worker well before this.
constexpr std::uint64_t kLifeCPUSeconds = 600;
// Blocks up to this size come from the heap, and this much of it freed stays for the next picture.
constexpr int kKeptFreeBytes = 32 << 20;
// A worker given no picture for this long gives back the memory its last ones freed.
constexpr int kIdleMilliseconds = 1000;
// Descriptors a worker may hold: its standard ones, its channel, its two regions and the two that
// replace them, and room for what a message brings unasked (closed at once).
constexpr std::uint64_t kMostDescriptors = 16;

bool setUp(std::size_t memoryBytes) {
  // What one picture frees stays for the next rather than going back to the system: fresh pages,
  // faulted in and cleared, cost more than many pictures take to decode. An idle worker gives
  // it back (serve).
  mallopt(M_MMAP_THRESHOLD, kKeptFreeBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  cg::detail::loadPixbufModules();
  sandbox::Limits limits;
  limits.descriptors = kMostDescriptors;
  limits.lifeCPUSeconds = kLifeCPUSeconds;
  // The pixels are the most a worker writes.
  limits.fileBytes = std::uint64_t(cg::Image::kMaxPixels) * 4;
  limits.memoryBytes = memoryBytes;
  return sandbox::limitResources(limits) && sandbox::Filter().install();
}

void serve() {
  const auto ready = cg::detail::readyMessage();
  if (!sandbox::sendMessage(kChannel, ready.data(), ready.size())) return;
  int regions[2] = {-1, -1};
  for (;;) {
    pollfd channel{kChannel, POLLIN, 0};
    if (poll(&channel, 1, kIdleMilliseconds) == 0) malloc_trim(0);
    std::uint8_t message[cg::detail::kRequestBytes];
    int given[2];
    std::size_t count = 0;
    const ssize_t length = sandbox::receiveMessage(kChannel, message, sizeof message, given, 2, &count);
    if (length <= 0) return;
    auto request = cg::detail::parseRequest(message, std::size_t(length));
    // A client that says anything else is no client of this worker.
    if (!request || count == 1) return;
    if (count == 2) {
      for (int& region : regions)
        if (region >= 0) close(region);
      regions[0] = given[0];
      regions[1] = given[1];
    }
    const auto reply = cg::detail::encodeReply(cg::detail::runDecodeJob(*request, regions[0], regions[1]));
    if (!sandbox::sendMessage(kChannel, reply.data(), reply.size())) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[2], "--check-sandbox") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: vcc-picture-worker MEMORY_BYTES [--check-sandbox]\n");
    return 2;
  }
  // Nothing the client held open but what it gave stays open here.
  close_range(check ? kCheckedRegion + 1 : kChannel + 1, ~0u, 0);
  if (!setUp(std::strtoull(argv[1], nullptr, 10))) {
    std::fprintf(stderr, "vcc-picture-worker: cannot hold itself to its bounds\n");
    return 3;
  }
  if (check) _exit(sandbox::tryEscapes({kChannel, kCheckedRegion}));
  serve();
  // No exit handlers: the sanitizers' leak check would need what the filter forbids.
  _exit(0);
}
