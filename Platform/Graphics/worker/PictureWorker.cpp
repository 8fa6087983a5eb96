// The picture worker: decodes the pictures the client sends it, one at a time, held by the kernel
// to its bounds. Its libraries and gdk-pixbuf's loaders are loaded first; then its memory and
// CPU are limited and a seccomp filter leaves it nothing but its own descriptors: no file can be
// opened, no socket made, no process started, no limit raised, no signal caught.
//
//   vcc-picture-worker MEMORY_BYTES      serves the socket on descriptor 3, reading pictures from the
//                                        region on 4 and writing pixels to the one on 5 (the client
//                                        starts it so)
//   vcc-picture-worker MEMORY_BYTES --check-sandbox
//                                        sets itself up as for serving, then tries what the filter
//                                        forbids: exits 0 when all of it was refused
#include <malloc.h>
#include <poll.h>
#include <sys/syscall.h>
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
constexpr int kBytesRegion = 4;
constexpr int kPixelsRegion = 5;
// A worker may use this many CPU seconds in all; the client moves its soft limit before each
// picture and starts another worker well before this.
constexpr std::uint64_t kLifeCPUSeconds = 600;
// Blocks up to this size come from the heap, and this much of it freed stays for the next picture.
constexpr int kKeptFreeBytes = 32 << 20;
// A worker given no picture for this long gives back the memory its last ones freed.
constexpr int kIdleMilliseconds = 1000;
// Descriptors a worker may hold: its standard ones, its channel and its two regions, and room for
// what a message brings unasked (closed at once).
constexpr std::uint64_t kMostDescriptors = 16;

// Its regions, written by the decoders and grown to hold a picture's pixels.
bool installFilter() {
  sandbox::Filter filter;
  for (int region : {kBytesRegion, kPixelsRegion})
    for (long call : {SYS_pwrite64, SYS_ftruncate})
      filter.allow(call, {{0, sandbox::Filter::Compare::equal, std::uint64_t(region), 0}});
  return filter.install();
}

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
  return sandbox::limitResources(limits) && installFilter();
}

void serve() {
  // A client that gives no regions is no client of this worker.
  if (!cg::detail::isSharedRegion(kBytesRegion, 0) || !cg::detail::isSharedRegion(kPixelsRegion, 0)) return;
  const auto ready = cg::detail::readyMessage();
  if (!sandbox::sendMessage(kChannel, ready.data(), ready.size())) return;
  for (;;) {
    pollfd channel{kChannel, POLLIN, 0};
    if (poll(&channel, 1, kIdleMilliseconds) == 0) malloc_trim(0);
    std::uint8_t message[cg::detail::kRequestBytes];
    const ssize_t length = sandbox::receiveMessage(kChannel, message, sizeof message);
    if (length <= 0) return;
    auto request = cg::detail::parseRequest(message, std::size_t(length));
    // A client that says anything else is no client of this worker.
    if (!request) return;
    const auto reply =
        cg::detail::encodeReply(cg::detail::runDecodeJob(*request, kBytesRegion, kPixelsRegion));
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
  // Nothing the client held open but the channel and the regions stays open here.
  close_range(kPixelsRegion + 1, ~0u, 0);
  if (!setUp(std::strtoull(argv[1], nullptr, 10))) {
    std::fprintf(stderr, "vcc-picture-worker: cannot hold itself to its bounds\n");
    return 3;
  }
  if (check) _exit(sandbox::tryEscapes({kChannel, -1}));
  serve();
  // No exit handlers: the sanitizers' leak check would need what the filter forbids.
  _exit(0);
}
