#include "Graphics/DecodeMessage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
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
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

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

bool sendMessage(int socket, const void* bytes, std::size_t length, int fd) {
  iovec part{const_cast<void*>(bytes), length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  ssize_t sent;
  do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == ssize_t(length);
}

ssize_t receiveMessage(int socket, void* bytes, std::size_t capacity, int* fd) {
  *fd = -1;
  iovec part{bytes, capacity};
  // Room for more descriptors than one, so that extra ones arrive to be closed rather than
  // being cut off.
  alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (received < 0 && errno == EINTR);
  if (received < 0) return -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int extra;
      std::memcpy(&extra, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (*fd < 0)
        *fd = extra;
      else
        close(extra);
    }
  }
  if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
    return -1;
  }
  return received;
}

int sealedMemfd(const void* bytes, std::size_t length) {
  int fd = memfd_create("picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t left = length; left > 0;) {
    ssize_t written = write(fd, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      close(fd);
      return -1;
    }
    at += written;
    left -= std::size_t(written);
  }
  if (fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool isSealedMemfd(int fd, std::size_t length) {
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (unsigned(seals) & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE))
    return false;
  const off_t size = lseek(fd, 0, SEEK_END);
  return size >= 0 && std::uint64_t(size) == length;
}

DecodeReply runDecodeJob(const DecodeRequest& request, int bytesFd, int* pixelsFd) {
  *pixelsFd = -1;
  if (!isSealedMemfd(bytesFd, request.length)) return {};
  void* mapped = mmap(nullptr, request.length, PROT_READ, MAP_PRIVATE, bytesFd, 0);
  if (mapped == MAP_FAILED) return {};
  auto picture = decodePixels(static_cast<const std::uint8_t*>(mapped), request.length,
                              PixelBox{request.boxWidth, request.boxHeight});
  munmap(mapped, request.length);
  if (!picture) return {};
  *pixelsFd = sealedMemfd(picture->pixels.data(), picture->pixels.size() * sizeof(std::uint32_t));
  if (*pixelsFd < 0) return {};
  return {true, picture->width, picture->height, picture->factor};
}

}  // namespace cg::detail
