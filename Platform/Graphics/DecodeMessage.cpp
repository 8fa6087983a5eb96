#include "Graphics/DecodeMessage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Graphics/ImageHeader.h"
#include "Graphics/PixelDecode.h"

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
  return out;
}

std::optional<DecodeRequest> parseRequest(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kRequestBytes || get<std::uint32_t>(bytes, 0) != kRequestMagic) return std::nullopt;
  DecodeRequest request{get<std::int32_t>(bytes, 4), get<std::int32_t>(bytes, 8),
                        get<std::uint64_t>(bytes, 16)};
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
  return out;
}

std::optional<DecodeReply> parseReply(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kReplyBytes || get<std::uint32_t>(bytes, 0) != kReplyMagic) return std::nullopt;
  const std::uint32_t decoded = get<std::uint32_t>(bytes, 4);
  if (decoded > 1) return std::nullopt;
  if (decoded == 0) return DecodeReply{};
  DecodeReply reply{true, get<std::int32_t>(bytes, 8), get<std::int32_t>(bytes, 12), get<double>(bytes, 16)};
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

int sharedRegion() {
  int fd = memfd_create("picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool isSharedRegion(int fd, std::size_t length) {
  const int seals = fcntl(fd, F_GET_SEALS);
  // (Its size by lseek: the C library's fstat is a call the worker's filter refuses.)
  const off_t size = seals >= 0 && (unsigned(seals) & F_SEAL_SHRINK) ? lseek(fd, 0, SEEK_END) : -1;
  return size >= 0 && std::uint64_t(size) >= length;
}

bool writeRegion(int fd, const void* bytes, std::size_t length) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = pwrite(fd, at + done, length - done, off_t(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += std::size_t(written);
  }
  return true;
}

DecodeReply runDecodeJob(const DecodeRequest& request, int bytesFd, int pixelsFd) {
  if (!isSharedRegion(bytesFd, request.length)) return {};
  void* mapped = mmap(nullptr, request.length, PROT_READ, MAP_SHARED, bytesFd, 0);
  if (mapped == MAP_FAILED) return {};
  // The decoder writes the pixels straight into the pixels region, grown to hold them and mapped
  // here for this picture only (its pages, kept from the last pictures, faulted in at once): no
  // copy of them, and no memory of the worker's own to fault in and clear.
  void* given = MAP_FAILED;
  std::size_t givenCount = 0;
  auto memory = [&](std::size_t count) -> std::uint32_t* {
    const std::size_t length = count * sizeof(std::uint32_t);
    if (given != MAP_FAILED || count == 0 || count > std::size_t(Image::kMaxPixels)) return nullptr;
    if (!isSharedRegion(pixelsFd, length) && ftruncate(pixelsFd, off_t(length)) != 0) return nullptr;
    given = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, pixelsFd, 0);
    if (given == MAP_FAILED) return nullptr;
    givenCount = count;
    return static_cast<std::uint32_t*>(given);
  };
  auto picture = decodePixels(static_cast<const std::uint8_t*>(mapped), request.length,
                              PixelBox{request.boxWidth, request.boxHeight}, memory);
  munmap(mapped, request.length);
  if (given != MAP_FAILED) munmap(given, givenCount * sizeof(std::uint32_t));
  if (!picture) return {};
  const std::size_t count = std::size_t(picture->width) * std::size_t(picture->height);
  // Pixels the decoder kept to itself (the memory given once went to another use) are copied.
  const bool written = picture->pixels.empty()
                           ? given != MAP_FAILED && givenCount == count
                           : picture->pixels.size() == count &&
                                 writeRegion(pixelsFd, picture->pixels.data(), count * sizeof(std::uint32_t));
  if (!written) return {};
  return {true, picture->width, picture->height, picture->factor};
}

}  // namespace cg::detail
