#include "Media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/URL.h"
#include "Media/VideoMessage.h"

namespace av::detail {

namespace {

// What the playlists of one video may hold: a master playlist names media playlists (and only
// those), a media playlist its segments and keys. Past these no video is this long; a playlist
// beyond them is refused before the rest of it is read.
constexpr std::int64_t kMaxPlaylistBytes = 8 << 20;
constexpr std::size_t kMaxPlaylistEntries = 25000;
constexpr std::size_t kMaxPlaylistVariants = 100;

// Blocking reads and connects give up after this long without progress.
constexpr const char* kReadTimeoutMicroseconds = "30000000";
// What a resource may open beneath it: TLS and TCP for its connections (through a proxy when
// one is set), and the decryption of encrypted HLS segments. Never a file, a raw socket named by
// the stream or any other of FFmpeg's protocols.
constexpr const char* kProtocolWhitelist = "http,https,tcp,tls,crypto,httpproxy";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What a playlist may have opened for it: its segments, keys and variant playlists over http or
// https, a segment possibly through the decryption layer the HLS demuxer puts over it.
bool mayOpenNested(std::string_view url) {
  if (startsWithIgnoringCase(url, "crypto+")) url.remove_prefix(7);
  return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // FFmpeg's console chatter would land in every test's output; failures reach callers as errors.
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
  });
}

bool hostResolves(const std::string& url) {
  auto parsed = ns::URL::URLWithString(url);
  if (!parsed || parsed->host().empty()) return true;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(parsed->host().c_str(), nullptr, &hints, &found);
  if (found) freeaddrinfo(found);
  return rc == 0;
}

ns::ErrorPtr urlError(std::int64_t code, const std::string& url, const char* description) {
  ns::Dictionary info;
  info.set(ns::kLocalizedDescriptionKey, description);
  info.set(ns::kURLErrorFailingURLErrorKey, url);
  info.set(ns::kURLErrorFailingURLStringErrorKey, url);
  return ns::Error::make(ns::kURLErrorDomain, code, std::move(info));
}

// A resource's failure as the URL loading system would report it; null for codes that are not
// about the transport (the caller decides what those mean).
ns::ErrorPtr transportError(int code, const std::string& url, bool opening) {
  namespace E = ns::URLError;
  switch (code) {
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR(ENOENT):
      return urlError(E::FileDoesNotExist, url, "The requested URL was not found on this server.");
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR(EACCES):
      return urlError(E::NoPermissionsToReadFile, url,
                      "The resource could not be loaded: access is forbidden.");
    case AVERROR_HTTP_UNAUTHORIZED:
      return urlError(E::UserAuthenticationRequired, url, "The resource requires authentication.");
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_OTHER_4XX:
    case AVERROR_HTTP_SERVER_ERROR:
      return urlError(E::BadServerResponse, url, "The server returned an error status.");
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
      return urlError(E::CannotConnectToHost, url, "Could not connect to the server.");
    case AVERROR(ENETUNREACH):
    case AVERROR(ENETDOWN):
      return urlError(E::NotConnectedToInternet, url, "The Internet connection appears to be offline.");
    case AVERROR(ETIMEDOUT):
      return urlError(E::TimedOut, url, "The request timed out.");
    case AVERROR(EIO):
      // FFmpeg reports a host name it cannot resolve as a plain I/O error.
      if (opening && !hostResolves(url))
        return urlError(E::CannotFindHost, url, "A server with the specified hostname could not be found.");
      return urlError(E::NetworkConnectionLost, url, "The network connection was lost.");
    case AVERROR(ECONNRESET):
    case AVERROR(EPIPE):
      return urlError(E::NetworkConnectionLost, url, "The network connection was lost.");
    case AVERROR_PROTOCOL_NOT_FOUND:
      return urlError(E::UnsupportedURL, url, "unsupported URL");
    case AVERROR_EXIT:
      return urlError(E::Cancelled, url, "cancelled");
    default:
      return nullptr;
  }
}

}  // namespace

// FFmpeg matches protocol names exactly: the scheme goes to lower case.
std::optional<std::string> webURL(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"})
    if (startsWithIgnoringCase(url, scheme) && url.size() > scheme.size())
      return std::string(scheme) + std::string(url.substr(scheme.size()));
  return std::nullopt;
}

ns::ErrorPtr unsupportedURLError(const std::string& url) {
  return urlError(ns::URLError::UnsupportedURL, url, "unsupported URL");
}

ns::ErrorPtr mediaError(std::int64_t code, std::string description, std::string reason) {
  ns::Dictionary info;
  info.set(ns::kLocalizedDescriptionKey, std::move(description));
  info.set(ns::kLocalizedFailureReasonErrorKey, std::move(reason));
  return ns::Error::make(kMediaErrorDomain, code, std::move(info));
}

namespace {

constexpr std::size_t kMaxLineBytes = 8 * 1024;
constexpr std::string_view kPlaylistTag = "#EXTM3U";
// A kept range's connection reads on to the next range when it starts at most this far ahead.
constexpr std::int64_t kMostSkippedBytes = 64 * 1024;

}  // namespace

// One resource a worker opened, read as FFmpeg reads it (decoded, when the server compressed it
// unasked) and, for a playlist, what it names.
struct Resources::Resource {
  AVIOContext* pb = nullptr;
  std::string url;
  std::string key, iv;          // of an encrypted segment
  bool range = false;           // a byte range, read on a connection that may be kept
  std::int64_t at = 0;          // in the file
  std::int64_t end = 0;         // of the range; 0: none
  std::int64_t received = 0;    // since it was opened
  std::int64_t announced = -1;  // the length the server gave, if any
  std::string head;             // the first bytes, until it is known whether they start a playlist
  bool sniffed = false;
  bool playlist = false;
  bool master = false;
  std::int64_t playlistBytes = 0;
  std::size_t entries = 0;
  std::string line;  // the playlist line being read, its first kMaxLineBytes
  bool lineCut = false;

  ~Resource() {
    if (pb) avio_closep(&pb);
  }
};

Resources::Resources(const std::atomic<bool>* stop) : stop_(stop), interruptFlags_(stop, &refused_) {
  initialiseOnce();
}

Resources::~Resources() = default;

ns::ErrorPtr Resources::firstFailure() const {
  std::lock_guard lock(failureMutex_);
  return firstFailure_;
}

void Resources::refuse(ns::ErrorPtr error) {
  {
    std::lock_guard lock(failureMutex_);
    if (!firstFailure_) firstFailure_ = std::move(error);
  }
  refused_ = true;
}

void Resources::failed(int code, const std::string& url, bool opening) {
  if (code == AVERROR_EOF || code == AVERROR_EXIT) return;
  std::lock_guard lock(failureMutex_);
  if (firstFailure_) return;
  firstFailure_ = transportError(code, url, opening);
  if (!firstFailure_ && opening)
    firstFailure_ =
        urlError(ns::URLError::CannotParseResponse, url, "The server's response could not be read.");
}

void Resources::refusePlaylist(const Resource& r, const std::string& reason) {
  refuse(mediaError(kMediaErrorFileFormatNotRecognized, "Cannot Open", reason + ": " + r.url));
}

// Counts and checks one whole line of a playlist.
void Resources::playlistLine(Resource& r, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  if (line.empty()) return;
  std::optional<std::string_view> named;
  if (line.front() == '#') {
    bool variantTag = line.starts_with("#EXT-X-STREAM-INF") ||
                      line.starts_with("#EXT-X-I-FRAME-STREAM-INF") || line.starts_with("#EXT-X-MEDIA:");
    if (variantTag && !r.master) {
      // A master playlist names media playlists; one reached from another is a loop or a chain.
      if (masterSeen_) return refusePlaylist(r, "A master playlist is named by another playlist");
      masterSeen_ = r.master = true;
    }
    if (auto at = line.find("URI=\""); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + 5);
      named = rest.substr(0, rest.find('"'));
    }
  } else {
    named = line;
  }
  if (!named) return;
  if (++r.entries > (r.master ? kMaxPlaylistVariants : kMaxPlaylistEntries))
    return refusePlaylist(r, "The playlist names more entries than any video has");
  auto base = ns::URL::URLWithString(r.url);
  auto target = base ? ns::URL::URLWithString(*named, *base) : std::nullopt;
  if (target && target->absoluteString() == base->absoluteString())
    return refusePlaylist(r, "The playlist names itself");
}

void Resources::received(Resource& r, const std::uint8_t* data, std::size_t n) {
  std::string_view text(reinterpret_cast<const char*>(data), n);
  std::string early;
  if (!r.sniffed) {
    // What the playlist demuxer itself looks for, however the first bytes arrive.
    const std::size_t before = r.head.size();
    r.head.append(text.substr(0, std::min(text.size(), kPlaylistTag.size() - before)));
    if (r.head.size() == kPlaylistTag.size()) {
      r.sniffed = true;
      r.playlist = !r.range && r.head == kPlaylistTag;
      early = r.head.substr(0, before);
    }
  }
  r.received += std::int64_t(n);
  r.at += std::int64_t(n);
  // Only a body the server compressed decodes to more than its stated length.
  if (r.announced >= 0 && r.at > r.announced)
    return refuse(urlError(ns::URLError::DataLengthExceedsMaximum, r.url,
                           "The reply decodes to more than its stated length."));
  if (!r.playlist) return;
  r.playlistBytes += std::int64_t(n);
  if (r.playlistBytes > kMaxPlaylistBytes)
    return refuse(
        urlError(ns::URLError::DataLengthExceedsMaximum, r.url, "The playlist is longer than any video's."));
  if (!early.empty()) {
    early.append(text);
    text = early;
  }
  while (!text.empty() && !refused_) {
    std::size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (!r.lineCut) {
      std::size_t room = kMaxLineBytes - r.line.size();
      r.line.append(piece.substr(0, room));
      r.lineCut = piece.size() > room;
    }
    if (end == std::string_view::npos) break;
    playlistLine(r, r.line);
    r.line.clear();
    r.lineCut = false;
    text.remove_prefix(end + 1);
  }
}

namespace {

int stopped(void* opaque) {
  auto* flags = static_cast<std::pair<const std::atomic<bool>*, const std::atomic<bool>*>*>(opaque);
  return (flags->first && flags->first->load(std::memory_order_relaxed)) ||
                 flags->second->load(std::memory_order_relaxed)
             ? 1
             : 0;
}

}  // namespace

video::Message Resources::open(const video::Message& request) {
  video::Message reply{video::Kind::opened};
  reply.id = request.id;
  const std::string& bytes = request.bytes;
  const std::size_t keyAt = bytes.find('\0');
  const std::string url = bytes.substr(0, keyAt);
  std::string key, iv;
  if (keyAt != std::string::npos) {
    const std::size_t ivAt = bytes.find('\0', keyAt + 1);
    key = bytes.substr(keyAt + 1, ivAt == std::string::npos ? std::string::npos : ivAt - keyAt - 1);
    if (ivAt != std::string::npos) iv = bytes.substr(ivAt + 1);
  }
  if (refused_) {
    reply.a = AVERROR_EXIT;
    return reply;
  }
  if (!mayOpenNested(url) || url.find('\0') != std::string::npos) {
    failed(AVERROR_PROTOCOL_NOT_FOUND, url, true);
    reply.a = AVERROR_PROTOCOL_NOT_FOUND;
    return reply;
  }
  auto r = std::make_unique<Resource>();
  r->url = url;
  r->key = key;
  r->iv = iv;
  r->range = request.b > request.a && key.empty();
  r->at = request.a;
  r->end = request.b > request.a ? request.b : 0;
  // A byte range connects when it is first read: by then the range before it, which a playlist
  // demuxer opens this one while reading, is done with and its connection reads on into this.
  if (r->range) {
    reply.b = -1;
    open_[request.id] = std::move(r);
    return reply;
  }
  const int rc = connect(*r);
  if (rc < 0) {
    reply.a = rc;
    return reply;
  }
  reply.b = r->announced;
  std::uint8_t* type = nullptr;
  if (av_opt_get(r->pb, "mime_type", AV_OPT_SEARCH_CHILDREN, &type) >= 0 && type) {
    reply.bytes = reinterpret_cast<const char*>(type);
    if (reply.bytes.size() > 256) reply.bytes.clear();
  }
  av_free(type);
  open_[request.id] = std::move(r);
  return reply;
}

int Resources::connect(Resource& r) {
  if (r.range && kept_ && kept_->url == r.url && r.at >= kept_->at && r.at - kept_->at <= kMostSkippedBytes) {
    // The next range of the file on the connection still open: what lies between is read past.
    auto kept = std::move(kept_);
    std::vector<std::uint8_t> skipped(std::size_t(r.at - kept->at));
    if (skipped.empty() || avio_read(kept->pb, skipped.data(), int(skipped.size())) == int(skipped.size())) {
      r.pb = std::exchange(kept->pb, nullptr);
      r.announced = kept->announced;
      return 0;
    }
  }
  AVIOInterruptCB interrupt{&stopped, &interruptFlags_};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", kReadTimeoutMicroseconds, 0);
  av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
  if (r.at > 0) av_dict_set_int(&options, "offset", r.at, 0);
  // A range's end is kept by the client, so that its connection can read on to the next range.
  if (r.end > 0 && !r.range) av_dict_set_int(&options, "end_offset", r.end, 0);
  if (!r.key.empty()) av_dict_set(&options, "key", r.key.c_str(), 0);
  if (!r.iv.empty()) av_dict_set(&options, "iv", r.iv.c_str(), 0);
  int rc = avio_open2(&r.pb, r.url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
  av_dict_free(&options);
  if (rc < 0) {
    r.pb = nullptr;
    failed(rc, r.url, true);
    return rc;
  }
  const std::int64_t size = avio_size(r.pb);
  r.announced = size >= 0 ? size : -1;
  return 0;
}

video::Message Resources::read(const video::Message& request) {
  video::Message reply{video::Kind::data};
  reply.id = request.id;
  auto found = open_.find(request.id);
  if (found == open_.end() || refused_) {
    reply.a = found == open_.end() ? AVERROR(EBADF) : AVERROR_EXIT;
    return reply;
  }
  Resource& r = *found->second;
  if (!r.pb) {
    if (const int rc = connect(r); rc < 0) {
      reply.a = rc;
      return reply;
    }
  }
  std::int64_t want = request.a;
  if (r.end > 0) want = std::min(want, r.end - r.at);
  if (want <= 0) return reply;  // the range's end
  std::string buffer(std::size_t(want), '\0');
  int n = avio_read_partial(r.pb, reinterpret_cast<unsigned char*>(buffer.data()), int(want));
  if (n == AVERROR_EOF || n == 0) {
    if (!r.line.empty()) {
      playlistLine(r, r.line);
      r.line.clear();
    }
    if (r.pb->error < 0 && r.pb->error != AVERROR_EOF) failed(r.pb->error, r.url, false);
    reply.a = refused_ ? AVERROR_EXIT : 0;
    return reply;
  }
  if (n < 0) {
    failed(n, r.url, false);
    reply.a = n;
    return reply;
  }
  received(r, reinterpret_cast<const std::uint8_t*>(buffer.data()), std::size_t(n));
  if (refused_) {
    reply.a = AVERROR_EXIT;
    return reply;
  }
  buffer.resize(std::size_t(n));
  reply.a = n;
  reply.bytes = std::move(buffer);
  return reply;
}

void Resources::close(std::uint32_t id) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  auto r = std::move(found->second);
  open_.erase(found);
  if (r->pb->error < 0 && r->pb->error != AVERROR_EOF)
    failed(r->pb->error, r->url, false);
  else if (r->range && !avio_feof(r->pb))
    kept_ = std::move(r);
}

std::optional<video::Message> Resources::serve(const video::Message& request) {
  switch (request.kind) {
    case video::Kind::open:
      return open(request);
    case video::Kind::read:
      return read(request);
    case video::Kind::seek: {
      video::Message reply{video::Kind::sought};
      reply.id = request.id;
      auto found = open_.find(request.id);
      if (found == open_.end()) {
        reply.a = AVERROR(EBADF);
        return reply;
      }
      Resource& r = *found->second;
      // A range is read in order; its connection is not made to seek.
      if (r.range) {
        reply.a = AVERROR(ENOSYS);
        return reply;
      }
      std::int64_t at = avio_seek(r.pb, request.a, int(request.b));
      if (at >= 0) r.at = at;
      reply.a = at;
      return reply;
    }
    case video::Kind::close:
      close(request.id);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

ns::ErrorPtr Resources::errorFor(video::Failure why, int code, const std::string& url, bool& notMedia) const {
  notMedia = false;
  if (auto failure = firstFailure()) return failure;
  switch (why) {
    case video::Failure::notMedia:
      if (auto e = transportError(code, url, true)) return e;
      notMedia = true;
      return mediaError(kMediaErrorFileFormatNotRecognized, "Cannot Open",
                        "The media format is not recognized.");
    case video::Failure::unplayable:
      return mediaError(kMediaErrorDecoderNotFound, "Cannot Decode",
                        "The media has no video or sound in a format that can be played.");
    case video::Failure::readFailed:
      if (auto e = transportError(code, url, false)) return e;
      return mediaError(kMediaErrorDecodeFailed, "Cannot Decode", "The media data could not be read.");
    case video::Failure::noPicture:
      return mediaError(kMediaErrorDecodeFailed, "Cannot Decode",
                        "No picture of the media could be decoded.");
    case video::Failure::outOfMemory:
      break;
  }
  return mediaError(kMediaErrorDecodeFailed, "Cannot Decode",
                    "The media could not be decoded within its bounds.");
}

}  // namespace av::detail
