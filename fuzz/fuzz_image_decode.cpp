// The code a picture worker runs, called in this process on arbitrary bytes: every decode entry
// point, and the request a worker reads with the picture in the region beside it. The first byte
// picks the path, the next four give a box; the rest is the picture (after a request's bytes).
// Seeds are small pictures of every accepted type, written by fuzz_image_decode_seeds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Graphics/DecodeMessage.h"
#include "Graphics/PixelDecode.h"
#include "Sandbox/Sandbox.h"

namespace {

void checkPicture(const std::optional<cg::detail::DecodedPicture>& picture) {
  if (!picture) return;
  if (!cg::detail::acceptablePixelSize(picture->width, picture->height) ||
      picture->pixels.size() != std::size_t(picture->width) * std::size_t(picture->height) ||
      !(picture->factor > 0) || picture->factor > 1)
    std::abort();
}

}  // namespace

// A worker runs these decoders within its memory bound (80 MB), where a larger request fails and
// the decoder gives the picture up; here a request past that fails the same way, instead of
// counting as the run's end.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=80";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cg::detail::loadPixbufModules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const cg::PixelBox box{data[1] | data[2] << 8, data[3] | data[4] << 8};
  const std::uint8_t* bytes = data + 5;
  const std::size_t length = size - 5;
  switch (data[0] % 4) {
    case 0:  // whole
      checkPicture(cg::detail::decodePixels(bytes, length, {}));
      break;
    case 1:  // in a box
      checkPicture(cg::detail::decodePixels(bytes, length, box));
      break;
    case 2:  // on demand: taken at its header's word, decoded when drawn
      if (auto whole = cg::detail::wholeImageSize(bytes, length)) {
        auto picture = cg::detail::decodePixels(bytes, length, {});
        checkPicture(picture);
        if (picture && (picture->width != whole->width || picture->height != whole->height) &&
            (picture->width != whole->height || picture->height != whole->width))
          std::abort();
      }
      break;
    case 3: {  // a worker's request, its picture in the bytes region, sized as the client sizes it
      if (length < cg::detail::kRequestBytes) return 0;
      auto request = cg::detail::parseRequest(bytes, cg::detail::kRequestBytes);
      const std::uint8_t* picture = bytes + cg::detail::kRequestBytes;
      const std::size_t pictureLength = length - cg::detail::kRequestBytes;
      auto header = cg::detail::readImageHeader(picture, pictureLength);
      if (!request || !header || pictureLength == 0 || request->length > pictureLength) return 0;
      const cg::PixelBox asked{request->boxWidth, request->boxHeight};
      const int bytesFd = sandbox::sealedRegion(pictureLength);
      const int pixelsFd = sandbox::sealedRegion(cg::detail::mostReplyPixels(*header, asked) * 4);
      if (bytesFd >= 0 && pixelsFd >= 0 &&
          pwrite(bytesFd, picture, pictureLength, 0) == ssize_t(pictureLength)) {
        auto reply = cg::detail::runDecodeJob(*request, bytesFd, pixelsFd);
        // What a worker answers is what the client expects of the header and box.
        if (reply.decoded && request->length == pictureLength &&
            !cg::detail::isExpectedReply(reply, *header, asked))
          std::abort();
      }
      if (bytesFd >= 0) close(bytesFd);
      if (pixelsFd >= 0) close(pixelsFd);
      break;
    }
  }
  return 0;
}
