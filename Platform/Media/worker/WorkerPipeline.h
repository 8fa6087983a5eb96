#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Media/VideoMessage.h"

// The video worker's side of a play: FFmpeg's demuxers and decoders over bytes the client gives,
// pictures scaled to the client's box and sound in the device's format into the shared regions.
namespace av::detail::video {

// What the worker's threads share with the thread that reads the channel. One lock and one
// condition: every change is announced to every waiter (there are three at most).
struct Link {
  int channel = -1;
  std::uint8_t* frames = nullptr;  // kFrameSlots slots
  std::uint8_t* sounds = nullptr;  // kSoundSlots slots

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  bool closed = false;  // the client is gone
  double position = 0;
  double rate = 0;
  std::optional<double> seekRequest;
  int seekSerial = 0;  // the client's count of its seeks: the pictures after this one carry it
  int boxWidth = 1280;
  int boxHeight = 720;
  unsigned freeFrames = (1u << kFrameSlots) - 1;
  unsigned freeSounds = (1u << kSoundSlots) - 1;
  std::optional<Message> reply;  // to the one request in flight

  // Sends; false when the client is gone.
  bool send(const Message& message);
  // A request for bytes and its reply (one at a time: only the demuxing thread asks).
  std::optional<Message> call(const Message& request);
  // The reading thread hands a message over.
  void take(Message message);
};

// Runs the play the start message describes, on threads of its own; returns at once.
void startPlay(Link& link, const Message& start);

}  // namespace av::detail::video
