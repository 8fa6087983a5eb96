#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/Error.h"
#include "Media/MediaError.h"
#include "Media/VideoMessage.h"

struct AVIOContext;

// The media layer's own: what a video worker reads, fetched by the client, and what went wrong.
namespace av::detail {

using av::kMediaErrorDecodeFailed;
using av::kMediaErrorDecoderNotFound;
using av::kMediaErrorDomain;
using av::kMediaErrorFileFormatNotRecognized;
using av::kMediaErrorUnknown;

ns::ErrorPtr mediaError(std::int64_t code, std::string description, std::string reason);

// The URL with its scheme in lower case, or nothing when it is no http or https URL.
std::optional<std::string> webURL(std::string_view url);
ns::ErrorPtr unsupportedURLError(const std::string& url);

// The resources one video's worker reads (its playlists, segments, keys, the file), opened by the
// client with FFmpeg's HTTP on the worker's requests and held to the bounds below; records the
// first failure of any of them, opening or while being read, which says more than the demuxer's
// own result (a playlist demuxer skips a segment that fails). A refused resource stops every
// read. Belongs to one thread, but for firstFailure().
class Resources {
 public:
  // `stop` (may be null) aborts blocking reads when it turns true.
  explicit Resources(const std::atomic<bool>* stop);
  ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // One request of the worker (open, read, seek, close) served: the reply to send, if any.
  std::optional<video::Message> serve(const video::Message& request);
  ns::ErrorPtr firstFailure() const;
  // The error for the worker's failure: a resource's failure when one was recorded, else what
  // the code says. notMedia is set when the resource answered but is no media this layer knows.
  ns::ErrorPtr errorFor(video::Failure why, int code, const std::string& url, bool& notMedia) const;

  struct Resource;

 private:
  video::Message open(const video::Message& request);
  video::Message read(const video::Message& request);
  // Opens the resource's connection (or takes over the one kept); FFmpeg's code.
  int connect(Resource& r);
  void failed(int code, const std::string& url, bool opening);
  void refuse(ns::ErrorPtr error);
  void received(Resource& r, const std::uint8_t* data, std::size_t n);
  void playlistLine(Resource& r, std::string_view line);
  void refusePlaylist(const Resource& r, const std::string& reason);
  void close(std::uint32_t id);

  const std::atomic<bool>* stop_;
  std::atomic<bool> refused_{false};
  // What a blocking read looks at to give up: stop_ and refused_.
  std::pair<const std::atomic<bool>*, const std::atomic<bool>*> interruptFlags_;
  bool masterSeen_ = false;
  std::map<std::uint32_t, std::unique_ptr<Resource>> open_;
  // A byte range's resource kept open after it is closed: the next range of the same URL goes
  // on reading it (one connection, not one a range).
  std::unique_ptr<Resource> kept_;
  mutable std::mutex failureMutex_;
  ns::ErrorPtr firstFailure_;
};

}  // namespace av::detail
