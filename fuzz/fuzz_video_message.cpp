// The messages the client reads from a video worker: only whole messages of a known kind, with
// fields in range, are taken, and what is taken reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Media/VideoMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace av::detail::video;
  auto message = parse(data, size);
  if (!message) return 0;
  const auto bytes = encode(*message);
  if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0) std::abort();
  // What the client goes on to read from the regions stays within the slot named.
  if (message->kind == Kind::frame &&
      std::size_t(message->width) * std::size_t(message->height) * 4 > kFrameSlotBytes)
    std::abort();
  if (message->kind == Kind::sound && std::size_t(message->a) * 2 > kSoundSlotBytes) std::abort();
  return 0;
}
