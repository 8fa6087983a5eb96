#include "Graphics/DecodeMessage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/ImageHeader.h"
#include "Graphics/PixelDecode.h"
#include "Graphics/ScaledRows.h"
#include "Sandbox/Sandbox.h"

namespace cg::detail {
namespace {

constexpr std::uint32_t kRequestMagic = 0x51525056;  // "VPRQ"
constexpr std::uint32_t kReplyMagic = 0x50525056;    // "VPRP"
constexpr std::uint32_t kReadyMagic = 0x59525056;    // "VPRY"

// Both ends run on this machine: fields are in its own byte order.
template <class T>
void put(std::uint8_t* out, std::size_t at, T value) {
  std::memcpy(out + at, &value, sizeof value);
}
template <class T>
T get(const std::uint8_t* bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

// A box no wider or taller than a bitmap may be; sides of 0 are no box.
bool acceptableBox(std::int32_t width, std::int32_t height) {
  return width >= 0 && height >= 0 && acceptablePixelSize(std::max(width, 1), 1) &&
         acceptablePixelSize(std::max(height, 1), 1);
}

}  // namespace

std::array<std::uint8_t, kRequestBytes> encodeRequest(const DecodeRequest& request) {
  std::array<std::uint8_t, kRequestBytes> out{};
  put(out.data(), 0, kRequestMagic);
  put(out.data(), 4, request.boxWidth);
  put(out.data(), 8, request.boxHeight);
  put(out.data(), 16, request.length);
  put(out.data(), 24, request.id);
  return out;
}

std::optional<DecodeRequest> parseRequest(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kRequestBytes || get<std::uint32_t>(bytes, 0) != kRequestMagic) return std::nullopt;
  DecodeRequest request{get<std::int32_t>(bytes, 4), get<std::int32_t>(bytes, 8),
                        get<std::uint64_t>(bytes, 16), get<std::uint64_t>(bytes, 24)};
  if (!acceptableBox(request.boxWidth, request.boxHeight) || request.length == 0 ||
      request.length > kMaxEncodedFileBytes)
    return std::nullopt;
  return request;
}

std::array<std::uint8_t, kReplyBytes> encodeReply(const DecodeReply& reply) {
  std::array<std::uint8_t, kReplyBytes> out{};
  put(out.data(), 0, kReplyMagic);
  put(out.data(), 4, std::uint32_t(reply.decoded ? 1 : 0));
  put(out.data(), 8, reply.width);
  put(out.data(), 12, reply.height);
  put(out.data(), 16, reply.factor);
  put(out.data(), 24, reply.id);
  return out;
}

std::optional<DecodeReply> parseReply(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kReplyBytes || get<std::uint32_t>(bytes, 0) != kReplyMagic) return std::nullopt;
  const std::uint32_t decoded = get<std::uint32_t>(bytes, 4);
  if (decoded > 1) return std::nullopt;
  const auto id = get<std::uint64_t>(bytes, 24);
  if (decoded == 0) return DecodeReply{false, 0, 0, 1, id};
  DecodeReply reply{true, get<std::int32_t>(bytes, 8), get<std::int32_t>(bytes, 12), get<double>(bytes, 16),
                    id};
  if (!acceptablePixelSize(reply.width, reply.height) || !std::isfinite(reply.factor) ||
      !(reply.factor > 0) || reply.factor > 1)
    return std::nullopt;
  return reply;
}

std::array<std::uint8_t, kReadyBytes> readyMessage() {
  std::array<std::uint8_t, kReadyBytes> out{};
  put(out.data(), 0, kReadyMagic);
  return out;
}

bool isReadyMessage(const std::uint8_t* bytes, std::size_t length) {
  return bytes && length == kReadyBytes && get<std::uint32_t>(bytes, 0) == kReadyMagic &&
         get<std::uint32_t>(bytes, 4) == 0;
}

namespace {

// The sizes the decoders give a picture of the header's extent within the box: as stored, and
// turned a quarter (by an Exif or TIFF orientation).
std::pair<int, int> stored(const ImageHeader& header, PixelBox box) {
  return sizeWithin(int(header.width), int(header.height), box);
}
std::pair<int, int> turned(const ImageHeader& header, PixelBox box) {
  return sizeWithin(int(header.height), int(header.width), box);
}

// Whether the header fixes the decoded size: the decoders read the same numbers.
bool fixesSize(ImageFormat format) {
  return format == ImageFormat::PNG || format == ImageFormat::JPEG || format == ImageFormat::BMP;
}

bool hasBox(PixelBox box) { return box.width > 0 && box.height > 0; }

// The most pixels a picture no larger than the extent gives in the box: its own, or within four
// times the box's (sizeWithin), with a pixel's rounding on each side.
std::size_t mostWithin(const ImageHeader& header, PixelBox box) {
  const auto own = std::size_t(header.width) * std::size_t(header.height);
  if (!hasBox(box)) return own;
  return std::min(own, 4 * std::size_t(box.width) * std::size_t(box.height) + std::size_t(header.width) +
                           std::size_t(header.height) + 1);
}

}  // namespace

std::size_t mostReplyPixels(const ImageHeader& header, PixelBox box) {
  if (!acceptablePixelSize(header.width, header.height)) return 0;
  if (!fixesSize(header.format)) return mostWithin(header, box);
  const auto [w, h] = stored(header, box);
  std::size_t most = std::size_t(w) * std::size_t(h);
  if (header.format == ImageFormat::JPEG) {
    const auto [tw, th] = turned(header, box);
    most = std::max(most, std::size_t(tw) * std::size_t(th));
  }
  return most;
}

bool isExpectedReply(const DecodeReply& reply, const ImageHeader& header, PixelBox box) {
  if (!reply.decoded || !acceptablePixelSize(header.width, header.height) ||
      !acceptablePixelSize(reply.width, reply.height) || !(reply.factor > 0) || reply.factor > 1)
    return false;
  const auto pixels = std::size_t(reply.width) * std::size_t(reply.height);
  if (!fixesSize(header.format)) {
    const std::int64_t side = std::max(header.width, header.height);
    return reply.width <= side && reply.height <= side && pixels <= mostWithin(header, box) &&
           (hasBox(box) || reply.factor == 1);
  }
  // The scale is the decoders' own sum on the same numbers: it matches to the last bit, give or
  // take the sum's rounding.
  auto matches = [&](std::pair<int, int> size, std::int64_t width) {
    return reply.width == size.first && reply.height == size.second &&
           std::abs(reply.factor - double(size.first) / double(width)) < 1e-9;
  };
  return matches(stored(header, box), header.width) ||
         (header.format == ImageFormat::JPEG && matches(turned(header, box), header.height));
}

DecodeReply runDecodeJob(const DecodeRequest& request, int bytesFd, int pixelsFd) {
  DecodeReply failed{false, 0, 0, 1, request.id};
  std::size_t room = 0;
  if (!sandbox::isSealedRegion(bytesFd, request.length) || !sandbox::isSealedRegion(pixelsFd, 0, &room))
    return failed;
  void* mapped = mmap(nullptr, request.length, PROT_READ, MAP_SHARED, bytesFd, 0);
  if (mapped == MAP_FAILED) return failed;
  // The decoder writes the pixels straight into the pixels region, mapped here for this picture
  // only (its pages, kept from the last pictures, faulted in at once): no copy of them, and no
  // memory of the worker's own to fault in and clear.
  void* given = MAP_FAILED;
  std::size_t givenCount = 0;
  auto memory = [&](std::size_t count) -> std::uint32_t* {
    const std::size_t length = count * sizeof(std::uint32_t);
    if (given != MAP_FAILED || count == 0 || length > room) return nullptr;
    given = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, pixelsFd, 0);
    if (given == MAP_FAILED) return nullptr;
    givenCount = count;
    return static_cast<std::uint32_t*>(given);
  };
  auto picture = decodePixels(static_cast<const std::uint8_t*>(mapped), request.length,
                              PixelBox{request.boxWidth, request.boxHeight}, memory);
  munmap(mapped, request.length);
  const std::size_t count = picture ? std::size_t(picture->width) * std::size_t(picture->height) : 0;
  bool written = false;
  if (picture && picture->pixels.empty()) {
    written = given != MAP_FAILED && givenCount == count;
  } else if (picture && picture->pixels.size() == count) {
    // Pixels the decoder kept to itself (the memory given went to another use) are copied.
    if (given == MAP_FAILED) memory(count);
    written = given != MAP_FAILED && givenCount == count;
    if (written) std::memcpy(given, picture->pixels.data(), count * sizeof(std::uint32_t));
  }
  if (given != MAP_FAILED) munmap(given, givenCount * sizeof(std::uint32_t));
  if (!written) return failed;
  return {true, picture->width, picture->height, picture->factor, request.id};
}

}  // namespace cg::detail
