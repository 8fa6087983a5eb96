// The video worker: demuxes and decodes one video for the client, held by the kernel to its
// bounds. FFmpeg's libraries are loaded first; then its memory is limited and a seccomp filter
// leaves it nothing but its own descriptors and threads: no file can be opened, no socket made,
// no process started, no limit raised, no signal caught. The bytes of the video come from the
// client, which fetches them; pictures and sound go back through the two shared regions.
//
//   vcc-video-worker MEMORY_BYTES      serves the socket on descriptor 3, writing pictures to the
//                                      region on 4 and sound to the one on 5 (the client starts
//                                      it so)
//   vcc-video-worker MEMORY_BYTES --check-sandbox
//                                      sets itself up as for serving, then tries what the filter
//                                      forbids: exits 0 when all of it was refused
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Media/VideoMessage.h"
#include "Media/worker/WorkerPipeline.h"
#include "Sandbox/Sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
// The client watches a sanitized worker's resident memory instead of its address space.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8:allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=0";
}
#endif

namespace {

using namespace av::detail::video;

constexpr int kChannel = 3;
constexpr int kFramesRegion = 4;
constexpr int kSoundsRegion = 5;
// A day of one processor: no film takes it. The client holds the worker to a rate instead.
constexpr std::uint64_t kLifeCPUSeconds = 24 * 3600;

std::uint8_t* mapRegion(int fd, std::size_t length) {
  std::size_t size = 0;
  if (!sandbox::isSealedRegion(fd, length, &size) || size != length) return nullptr;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
}

bool setUp(std::size_t memoryBytes, Link& link, bool check) {
  // One heap for every thread: an arena each would reserve address space by the 64 MB.
  mallopt(M_ARENA_MAX, 1);
  av_log_set_level(AV_LOG_QUIET);
  link.channel = kChannel;
  link.frames = mapRegion(kFramesRegion, kFrameSlots * kFrameSlotBytes);
  link.sounds = mapRegion(kSoundsRegion, kSoundSlots * kSoundSlotBytes);
  // (Checking the sandbox needs no client.)
  if (!check && (!link.frames || !link.sounds)) return false;
  // The demuxers and decoders register themselves before the filter (their tables are built on
  // first use).
  void* opaque = nullptr;
  while (av_demuxer_iterate(&opaque)) {
  }
  opaque = nullptr;
  while (av_codec_iterate(&opaque)) {
  }
  sandbox::Limits limits;
  limits.lifeCPUSeconds = kLifeCPUSeconds;
  limits.memoryBytes = memoryBytes;
  // Threads of its own: the demuxer and a decoder per stream.
  return sandbox::limitResources(limits) && sandbox::Filter().allowThreads().install();
}

void serve(Link& link) {
  if (!link.send(Message{Kind::hello})) return;
  bool started = false;
  for (;;) {
    auto message = receive(kChannel);
    // A client that is gone, or says anything that is no message, is no client of this worker.
    if (!message) return;
    if (message->kind == Kind::start) {
      if (started) return;
      started = true;
      startPlay(link, *message);
      continue;
    }
    if (message->kind < Kind::start) return;
    link.take(std::move(*message));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[2], "--check-sandbox") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: vcc-video-worker MEMORY_BYTES [--check-sandbox]\n");
    return 2;
  }
  // Nothing the client held open but the channel and the regions stays open here.
  close_range(kSoundsRegion + 1, ~0u, 0);
  static Link link;
  if (!setUp(std::strtoull(argv[1], nullptr, 10), link, check)) {
    std::fprintf(stderr, "vcc-video-worker: cannot hold itself to its bounds\n");
    return 3;
  }
  if (check) _exit(sandbox::tryEscapes({kChannel, kFramesRegion}));
  serve(link);
  // No exit handlers: the threads may still be decoding, and the sanitizers' leak check would
  // need what the filter forbids.
  _exit(0);
}
