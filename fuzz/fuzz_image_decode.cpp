// The code a picture worker runs, called in this process on arbitrary bytes: every decode entry
// point, and the request a worker reads with the picture in the region beside it. The first byte
// picks the path, the next four give a box; the rest is the picture (after a request's bytes).
// Seeds are small pictures of every accepted type, written by fuzz_image_decode_seeds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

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
// the decoder gives the picture up (a worker whose operator new fails ends with its picture); here
// a request past that fails the same way, from malloc as from operator new, instead of counting as
// the run's end.
constexpr std::size_t kMostAllocationBytes = std::size_t{80} << 20;

extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=80";
}

namespace {

void* allocate(std::size_t size) {
  void* p = size > kMostAllocationBytes ? nullptr : std::malloc(std::max<std::size_t>(size, 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  void* p = nullptr;
  if (size > kMostAllocationBytes ||
      posix_memalign(&p, std::max(sizeof(void*), std::size_t(align)), std::max<std::size_t>(size, 1)) != 0)
    throw std::bad_alloc();
  return p;
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Every form of operator new goes through malloc and its bound (the sanitizer's own would report a
// request past it as the process running out of memory); every delete frees.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cg::detail::loadPixbufModules();
  return 0;
}

namespace {

void decodeAllWays(const std::uint8_t* data, std::size_t size) {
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
      if (length < cg::detail::kRequestBytes) return;
      auto request = cg::detail::parseRequest(bytes, cg::detail::kRequestBytes);
      const std::uint8_t* picture = bytes + cg::detail::kRequestBytes;
      const std::size_t pictureLength = length - cg::detail::kRequestBytes;
      auto header = cg::detail::readImageHeader(picture, pictureLength);
      if (!request || !header || pictureLength == 0 || request->length > pictureLength) return;
      const cg::PixelBox asked{request->boxWidth, request->boxHeight};
      const int bytesFd = sandbox::sealedRegion(pictureLength);
      const int pixelsFd = sandbox::sealedRegion(cg::detail::mostReplyPixels(*header, asked) * 4);
      // Closed however the job ends, a refusal past the bound included.
      struct Closing {
        int fd;
        ~Closing() {
          if (fd >= 0) close(fd);
        }
      } closeBytes{bytesFd}, closePixels{pixelsFd};
      if (bytesFd >= 0 && pixelsFd >= 0 &&
          pwrite(bytesFd, picture, pictureLength, 0) == ssize_t(pictureLength)) {
        auto reply = cg::detail::runDecodeJob(*request, bytesFd, pixelsFd);
        // What a worker answers is what the client expects of the header and box.
        if (reply.decoded && request->length == pictureLength &&
            !cg::detail::isExpectedReply(reply, *header, asked))
          std::abort();
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  try {
    decodeAllWays(data, size);
  } catch (const std::bad_alloc&) {
    // Past the bound: the picture is refused, as its worker would end with it.
  }
  return 0;
}
