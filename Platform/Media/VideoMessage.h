#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Internal to Media: what the client and a video worker say to each other. Each message is one
// packet of a SOCK_SEQPACKET socket: a fixed header and, for some kinds, bytes after it (a URL, a
// piece of a resource). Pictures and sound travel in two shared regions the client makes before
// the worker starts, each cut into slots of a fixed size: the worker writes a slot, names it in a
// message, and writes it again only once the client has handed it back.
namespace av::detail::video {

enum class Kind : std::uint32_t {
  // Worker to client.
  hello = 1,   // set up and held to its bounds
  open,        // id: the resource; a: offset, b: end offset (0: none); bytes: URL, key, iv (NUL-separated)
  read,        // id; a: most bytes
  seek,        // id; a: offset, b: whence
  close,       // id
  facts,       // the stream's facts (see Facts)
  ready,       // the first picture or sound of the play
  failed,      // a: a Failure, b: FFmpeg's code
  loaded,      // x: start, y: end (seconds)
  frame,       // slot, serial, width, height; x: time, y: duration
  sound,       // slot (-1: sound heard but not sent: no device), serial; a: sample frames; x: time
  pictureEnd,  // serial: no more pictures after a seek of this serial (or the start)
  // Client to worker.
  start = 64,  // a: Mode; x: start, y: read ahead; width x height: the box; b: audio rate, slot: channels;
               // bytes: URL
  opened,      // id; a: FFmpeg's code, b: length (-1: unknown); bytes: the content type
  data,        // id; a: bytes given (or FFmpeg's code); bytes: them
  sought,      // id; a: the new offset or FFmpeg's code
  position,    // x: position, y: rate
  seekTo,      // x: seconds
  box,         // width x height
  frameDone,   // slot
  soundDone,   // slot
};

enum class Mode : std::int64_t { probe = 1, paced = 2, unpaced = 3 };

// Why a worker gave up an item.
enum class Failure : std::int64_t {
  notMedia = 1,    // not a container it opens
  unplayable = 2,  // no video or sound it may decode
  readFailed = 3,  // the demuxer's read failed (b: its code)
  noPicture = 4,   // nothing of the media decoded
  outOfMemory = 5,
};

struct Message {
  Message() = default;
  explicit Message(Kind k) : kind(k) {}

  Kind kind{};
  std::int32_t slot = 0;
  std::int32_t serial = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t id = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
  double x = 0;
  double y = 0;
  std::string bytes;
};

// The stream's facts, the bytes of a `facts` message: x: duration (NaN: none), width x height:
// the presentation size, a: whether it has video, b: sound; bytes: one per track, 'V' or 'A', in
// lower case when no decoder of it may run.
struct Track {
  bool video = false;
  bool supported = false;
};

inline constexpr std::size_t kHeaderBytes = 64;
// A resource's piece, a URL: at most this much after the header.
inline constexpr std::size_t kMostBytes = 64 * 1024;
inline constexpr std::size_t kMostMessageBytes = kHeaderBytes + kMostBytes;
inline constexpr std::size_t kMostTracks = 16;
// The slots: four pictures of the largest box (a picture is shown from its slot: those the client
// has queued and the one it shows, and one being written), four pieces of sound of a third of a
// second.
inline constexpr int kFrameSlots = 4;
inline constexpr int kMostBoxWidth = 2560;
inline constexpr int kMostBoxHeight = 1600;
inline constexpr std::size_t kFrameSlotBytes = std::size_t(kMostBoxWidth) * kMostBoxHeight * 4;
inline constexpr int kSoundSlots = 4;
inline constexpr std::size_t kSoundSlotBytes = 128 * 1024;

std::vector<std::uint8_t> encode(const Message& message);
// nullopt unless the bytes are exactly one message of a known kind whose fields are in range.
std::optional<Message> parse(const std::uint8_t* bytes, std::size_t length);

// One message; false when the other side is gone (or, without `wait`, would have to be waited
// for: the client never waits on a worker). Never raises SIGPIPE.
bool send(int socket, const Message& message, bool wait = true);
// One message: nullopt when the other side is gone or said something that is no message.
// Descriptors sent along are closed.
std::optional<Message> receive(int socket);

}  // namespace av::detail::video
