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

// Who waits on the link: each thread waits on a condition of its own, so that a change wakes only
// the threads it concerns (a packet its decoder, a slot handed back its writer), not all of them.
enum class Waiter { demuxer, video, audio, caller, count };

// What the worker's threads share with the thread that reads the channel, under one lock.
struct Link {
  int channel = -1;
  std::uint8_t* frames = nullptr;  // kFrameSlots slots
  std::uint8_t* sounds = nullptr;  // kSoundSlots slots

  std::mutex mutex;
  std::condition_variable waits[int(Waiter::count)];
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

  std::condition_variable& condition(Waiter waiter) { return waits[int(waiter)]; }
  // Under the lock: what the waiter waits for may have changed.
  void wake(Waiter waiter) { condition(waiter).notify_all(); }
  void wakeAll() {
    for (auto& c : waits) c.notify_all();
  }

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
