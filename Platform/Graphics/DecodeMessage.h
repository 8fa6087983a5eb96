#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Internal to Graphics: what the client and a picture worker say to each other. Each message is
// one packet of a SOCK_SEQPACKET socket; a picture's bytes and its decoded pixels travel beside
// the messages in memfds sealed against any change, so that neither side can pull them away
// from under the other's mapping.
namespace cg::detail {

// Decode the picture in the memfd that comes with this message into this box (sides of 0: no
// box).
struct DecodeRequest {
  std::int32_t boxWidth = 0;
  std::int32_t boxHeight = 0;
  std::uint64_t length = 0;
};

// The pixels, when the picture decoded, come in a memfd of width x height premultiplied pixels.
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

// One message and at most one descriptor (-1: none); false when the other side is gone. Never
// raises SIGPIPE.
bool sendMessage(int socket, const void* bytes, std::size_t length, int fd);
// One message of at most `capacity` bytes: its length, 0 when the other side is gone, -1 on a
// failure or a message longer than `capacity`. The descriptor that came with it goes to *fd (-1
// when none, close-on-exec); any more are closed.
ssize_t receiveMessage(int socket, void* bytes, std::size_t capacity, int* fd);

// A close-on-exec memfd holding these bytes, sealed against any change; -1 when none can be made.
int sealedMemfd(const void* bytes, std::size_t length);
// Whether fd is a memfd sealed against shrinking and writing that holds exactly `length` bytes.
bool isSealedMemfd(int fd, std::size_t length);

// What a worker does with one request and the memfd of its bytes: the reply, and the pixels'
// sealed memfd in *pixelsFd (-1 when the picture did not decode).
DecodeReply runDecodeJob(const DecodeRequest& request, int bytesFd, int* pixelsFd);

}  // namespace cg::detail
