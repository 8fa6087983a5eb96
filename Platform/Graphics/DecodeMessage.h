#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Internal to Graphics: what the client and a picture worker say to each other. Each message is
// one packet of a SOCK_SEQPACKET socket. A picture's bytes and its decoded pixels travel in two
// shared regions the client gives the worker when it starts, kept from picture to picture: memfds
// that either side may grow but neither may shrink under the other's mapping.
namespace cg::detail {

// Decode the picture whose bytes start the bytes region into this box (sides of 0: no box).
struct DecodeRequest {
  std::int32_t boxWidth = 0;
  std::int32_t boxHeight = 0;
  std::uint64_t length = 0;
};

// The pixels, when the picture decoded, start the pixels region: width x height premultiplied
// pixels.
struct DecodeReply {
  bool decoded = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The pixels' width over the picture's own: 1 unless it was scaled into the box.
  double factor = 1;
};

inline constexpr std::size_t kRequestBytes = 24;
inline constexpr std::size_t kReplyBytes = 24;
// What a worker sends once it is set up and held to its bounds, before any request.
inline constexpr std::size_t kReadyBytes = 8;

std::array<std::uint8_t, kRequestBytes> encodeRequest(const DecodeRequest& request);
// nullopt unless the bytes are exactly a request with a box and a length a picture may have.
std::optional<DecodeRequest> parseRequest(const std::uint8_t* bytes, std::size_t length);
std::array<std::uint8_t, kReplyBytes> encodeReply(const DecodeReply& reply);
// nullopt unless the bytes are exactly a reply whose pixels are a bitmap's.
std::optional<DecodeReply> parseReply(const std::uint8_t* bytes, std::size_t length);
std::array<std::uint8_t, kReadyBytes> readyMessage();
bool isReadyMessage(const std::uint8_t* bytes, std::size_t length);

// A close-on-exec memfd to share with a worker, empty and sealed against shrinking (and against
// further seals); -1 when none can be made.
int sharedRegion();
// Whether fd is a memfd sealed against shrinking that holds at least `length` bytes.
bool isSharedRegion(int fd, std::size_t length);
// These bytes at the start of a region, which grows as needed; false when they cannot be written.
bool writeRegion(int fd, const void* bytes, std::size_t length);

// What a worker does with one request: decodes the bytes at the start of bytesFd and, when they
// decode, writes the pixels at the start of pixelsFd.
DecodeReply runDecodeJob(const DecodeRequest& request, int bytesFd, int pixelsFd);

}  // namespace cg::detail
