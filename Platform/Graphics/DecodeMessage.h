#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Graphics/Image.h"
#include "Graphics/ImageHeader.h"

// Internal to Graphics: what the client and a picture worker say to each other. Each message is
// one packet of a SOCK_SEQPACKET socket. A picture's bytes and its decoded pixels travel in two
// shared regions the client makes, each sized by the client for the pictures it sends and sealed
// against growing and shrinking; a request carries new ones when the last ones do not fit, and
// the worker keeps them until then.
namespace cg::detail {

// Decode the picture whose bytes start the bytes region into this box (sides of 0: no box). The
// reply carries the request's id back.
struct DecodeRequest {
  std::int32_t boxWidth = 0;
  std::int32_t boxHeight = 0;
  std::uint64_t length = 0;
  std::uint64_t id = 0;
};

// The pixels, when the picture decoded, start the pixels region: width x height premultiplied
// pixels.
struct DecodeReply {
  bool decoded = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The pixels' width over the picture's own: 1 unless it was scaled into the box.
  double factor = 1;
  std::uint64_t id = 0;
};

inline constexpr std::size_t kRequestBytes = 32;
inline constexpr std::size_t kReplyBytes = 32;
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

// The most pixels a worker decoding a picture with this header into this box can answer with:
// what the client sizes the pixels region for.
std::size_t mostReplyPixels(const ImageHeader& header, PixelBox box);
// Whether a reply that the picture decoded is what decoding a picture with this header into this
// box gives: exactly the size (and scale) the decoders give when the header fixes it (PNG, BMP;
// JPEG in either orientation), else a size within what any picture of the header's extent gives.
bool isExpectedReply(const DecodeReply& reply, const ImageHeader& header, PixelBox box);

// What a worker does with one request: decodes the bytes at the start of bytesFd and, when they
// decode, writes the pixels at the start of pixelsFd. Both must be sealed regions large enough.
DecodeReply runDecodeJob(const DecodeRequest& request, int bytesFd, int pixelsFd);

}  // namespace cg::detail
