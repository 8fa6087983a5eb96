/*
 * Turns protocol messages into packets and back, and checks every received one. encode lays the
 * fixed fields at set offsets in a 64-byte header followed by the bytes. parse reads a packet back
 * only when the magic and the byte count agree with the packet length and sane accepts the kind's
 * field ranges. send and receive wrap these around the sandbox's one-packet socket calls, so
 * callers see only whole, checked messages or nullopt.
 */
#include "Media/VideoMessage.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "Sandbox/Sandbox.h"

namespace av::detail::video {

namespace {

constexpr std::uint32_t kMagic = 0x56434356;  // "VCCV"

// Copying through memcpy means offsets need no alignment; fields keep this machine's byte order on
// both sides.
template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

template <typename T>
T get(const std::uint8_t* in, std::size_t at) {
  T value;
  std::memcpy(&value, in + at, sizeof value);
  return value;
}

bool finite(double v) { return std::isfinite(v); }

// These limits bound the frame slot: a picture of at most kMostBoxWidth by kMostBoxHeight pixels
// at four bytes each fills one kFrameSlotBytes slot exactly.
bool inBox(std::int32_t width, std::int32_t height) {
  return width > 0 && height > 0 && width <= kMostBoxWidth && height <= kMostBoxHeight;
}

// Whether the fields of a message are what its kind allows.
bool sane(const Message& m) {
  const std::size_t n = m.bytes.size();
  // A kind value outside the enum matches no case and falls to the final return false, so parse
  // never yields an unknown kind.
  switch (m.kind) {
    case Kind::hello:
    case Kind::ready:
      return n == 0;
    case Kind::open:
      return n > 0 && m.a >= 0 && m.b >= 0;
    case Kind::read:
      return n == 0 && m.a > 0 && std::size_t(m.a) <= kMostBytes;
    case Kind::seek:
      return n == 0;
    case Kind::close:
      return n == 0;
    case Kind::facts:
      // The duration is NaN (none) or finite and non-negative; NaN fails every comparison, hence
      // the separate isnan test.
      if (n > kMostTracks || !(std::isnan(m.x) || (finite(m.x) && m.x >= 0))) return false;
      if (m.width < 0 || m.height < 0 || m.width > 1 << 16 || m.height > 1 << 16) return false;
      for (char c : m.bytes)
        if (c != 'V' && c != 'v' && c != 'A' && c != 'a') return false;
      return (m.a == 0 || m.a == 1) && (m.b == 0 || m.b == 1);
    case Kind::failed:
      return n == 0 && m.a >= std::int64_t(Failure::notMedia) && m.a <= std::int64_t(Failure::outOfMemory);
    case Kind::loaded:
      return n == 0 && finite(m.x) && finite(m.y) && m.x >= 0 && m.y >= m.x;
    case Kind::frame:
      return n == 0 && m.slot >= 0 && m.slot < kFrameSlots && inBox(m.width, m.height) && finite(m.x) &&
             finite(m.y) && m.y >= 0;
    case Kind::sound:
      // Slot -1 is sound heard but not sent. The sample-frame count is capped at half a slot:
      // 65'536 for a 131'072-byte slot.
      return n == 0 && m.slot >= -1 && m.slot < kSoundSlots && m.a >= 0 &&
             std::size_t(m.a) <= kSoundSlotBytes / 2 && finite(m.x);
    case Kind::pictureEnd:
      return n == 0;
    case Kind::start:
      return n > 0 && m.a >= std::int64_t(Mode::probe) && m.a <= std::int64_t(Mode::unpaced) && finite(m.x) &&
             finite(m.y) && inBox(m.width, m.height) && m.b >= 0 && m.slot >= 0 && m.slot <= 8;
    case Kind::opened:
      return n <= 256;
    case Kind::sought:
      return n == 0;
    case Kind::data:
      // A negative a carries FFmpeg's code and no bytes; otherwise a must equal the byte count, so
      // a 4096-byte piece has a == 4096.
      return n <= kMostBytes && (m.a < 0 ? n == 0 : std::size_t(m.a) == n);
    case Kind::position:
      return n == 0 && finite(m.x) && finite(m.y);
    case Kind::seekTo:
      return n == 0 && finite(m.x);
    case Kind::box:
      return n == 0 && inBox(m.width, m.height);
    case Kind::frameDone:
      return n == 0 && m.slot >= 0 && m.slot < kFrameSlots;
    case Kind::soundDone:
      return n == 0 && m.slot >= 0 && m.slot < kSoundSlots;
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> encode(const Message& m) {
  // The header ends with the 64-bit a, b, x and y at eight bytes each, filling it to kHeaderBytes;
  // the byte count sits just before them.
  std::vector<std::uint8_t> out(kHeaderBytes + m.bytes.size(), 0);
  put(out, 0, kMagic);
  put(out, 4, std::uint32_t(m.kind));
  put(out, 8, m.slot);
  put(out, 12, m.serial);
  put(out, 16, m.width);
  put(out, 20, m.height);
  put(out, 24, m.id);
  put(out, 28, std::uint32_t(m.bytes.size()));
  put(out, 32, m.a);
  put(out, 40, m.b);
  put(out, 48, m.x);
  put(out, 56, m.y);
  if (!m.bytes.empty()) std::memcpy(out.data() + kHeaderBytes, m.bytes.data(), m.bytes.size());
  return out;
}

std::optional<Message> parse(const std::uint8_t* in, std::size_t length) {
  if (!in || length < kHeaderBytes || length > kMostMessageBytes || get<std::uint32_t>(in, 0) != kMagic)
    return std::nullopt;
  // The length field must match what arrived, so a truncated or padded packet is refused before
  // any other field is read.
  if (get<std::uint32_t>(in, 28) != length - kHeaderBytes) return std::nullopt;
  Message m;
  m.kind = Kind(get<std::uint32_t>(in, 4));
  m.slot = get<std::int32_t>(in, 8);
  m.serial = get<std::int32_t>(in, 12);
  m.width = get<std::int32_t>(in, 16);
  m.height = get<std::int32_t>(in, 20);
  m.id = get<std::uint32_t>(in, 24);
  m.a = get<std::int64_t>(in, 32);
  m.b = get<std::int64_t>(in, 40);
  m.x = get<double>(in, 48);
  m.y = get<double>(in, 56);
  // The bytes are copied out, so a message never points into the thread's receive buffer, which
  // the next call reuses.
  m.bytes.assign(reinterpret_cast<const char*>(in) + kHeaderBytes, length - kHeaderBytes);
  if (!sane(m)) return std::nullopt;
  return m;
}

bool send(int socket, const Message& message, bool wait) {
  const auto bytes = encode(message);
  // No descriptors are sent along with a message.
  return sandbox::sendMessage(socket, bytes.data(), bytes.size(), nullptr, 0, wait);
}

std::optional<Message> receive(int socket) {
  // One buffer a thread, kept: a block this size taken and freed for every message made the
  // worker's allocator gather its free lists each time. Not cleared: only what the packet wrote
  // is read, and most packets are a header alone.
  thread_local const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kMostMessageBytes]);
  // No descriptor is part of any message: whatever came along is closed.
  const ssize_t received = sandbox::receiveMessage(socket, buffer.get(), kMostMessageBytes);
  // A count of zero or below, meaning the peer is gone or the receive failed, gives nullopt.
  if (received <= 0) return std::nullopt;
  return parse(buffer.get(), std::size_t(received));
}

}  // namespace av::detail::video
