#include "Media/worker/WorkerPipeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

namespace av::detail::video {

namespace {

// The only containers and codecs reachable: those the platform player plays.
constexpr const char* kFormats = "hls,mpegts,mov,mp4";
constexpr const char* kCodecs = "h264,aac";
// No picture larger than this is decoded (2048 x 1152: every 1080p stream, with room).
constexpr std::int64_t kMostPixels = 2048 * 1152;
constexpr int kMostStreams = 16;
constexpr int kIOBufferBytes = 32 * 1024;

// Less than any frame's duration: times this close count as equal.
constexpr double kEpsilon = 1e-4;
// Sound decoded ahead of the position for the device.
constexpr double kAudioAhead = 0.5;
// Loaded ranges are reported when they have grown by this much.
constexpr double kLoadedStep = 0.25;
// A stream's timestamps that run back by more than this, or jump ahead by more, start again
// from where it was: a segment whose clock restarts, repeats or leaps still plays on in order.
constexpr double kMostBack = 1.0;
constexpr double kMostJump = 5.0;
// Video that has given no picture for this much media while its sound decodes: the item plays
// its sound, and the picture comes with the next frame that decodes.
constexpr double kPictureGrace = 2.0;
// What may wait in the packet queues: seconds of media ahead of the position, and bytes.
constexpr double kReadAheadDefault = 15.0;
constexpr std::size_t kPacketBytes = 4 * 1024 * 1024;

bool codecAllowed(AVCodecID id) { return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_AAC; }

double toSeconds(std::int64_t ts, AVRational base, double start) {
  if (ts == AV_NOPTS_VALUE) return NAN;
  return double(ts) * av_q2d(base) - start;
}

// One resource the demuxers opened, read through the client.
struct Remote {
  Link* link = nullptr;
  std::uint32_t id = 0;
  std::int64_t size = -1;
  std::string type;  // the content type the server gave
};

bool isPlaylistType(const std::string& type) {
  for (const char* t :
       {"application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl", "audio/x-mpegurl"})
    if (av_strncasecmp(type.c_str(), t, std::strlen(t)) == 0) return true;
  return false;
}

std::atomic<std::uint32_t> nextRemote{1};

int remoteRead(void* opaque, std::uint8_t* buffer, int size) {
  auto* r = static_cast<Remote*>(opaque);
  Message request{Kind::read};
  request.id = r->id;
  request.a = std::min<std::int64_t>(size, std::int64_t(kMostBytes));
  auto reply = r->link->call(request);
  if (!reply || reply->kind != Kind::data) return AVERROR_EXIT;
  if (reply->a < 0) return int(reply->a);
  if (reply->a == 0) return AVERROR_EOF;
  const std::size_t n = std::min(reply->bytes.size(), std::size_t(size));
  std::memcpy(buffer, reply->bytes.data(), n);
  return int(n);
}

std::int64_t remoteSeek(void* opaque, std::int64_t offset, int whence) {
  auto* r = static_cast<Remote*>(opaque);
  if (whence & AVSEEK_SIZE) return r->size >= 0 ? r->size : AVERROR(ENOSYS);
  Message request{Kind::seek};
  request.id = r->id;
  request.a = offset;
  request.b = whence & ~AVSEEK_FORCE;
  auto reply = r->link->call(request);
  if (!reply || reply->kind != Kind::sought) return AVERROR_EXIT;
  return reply->a;
}

std::string option(AVDictionary* options, const char* key) {
  const AVDictionaryEntry* e = options ? av_dict_get(options, key, nullptr, 0) : nullptr;
  return e && e->value ? e->value : "";
}

int remoteOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  auto* link = static_cast<Link*>(s->opaque);
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
  AVDictionary* given = options ? *options : nullptr;
  Message request{Kind::open};
  request.id = nextRemote++;
  request.a = std::max<std::int64_t>(0, std::atoll(option(given, "offset").c_str()));
  request.b = std::max<std::int64_t>(0, std::atoll(option(given, "end_offset").c_str()));
  request.bytes = std::string(url) + '\0' + option(given, "key") + '\0' + option(given, "iv");
  if (request.bytes.size() > kMostBytes) return AVERROR(EINVAL);
  auto reply = link->call(request);
  if (!reply || reply->kind != Kind::opened) return AVERROR_EXIT;
  if (reply->a < 0) return int(reply->a);
  auto* remote = new Remote{link, request.id, reply->b, reply->bytes};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
  AVIOContext* context =
      buffer ? avio_alloc_context(buffer, kIOBufferBytes, 0, remote, &remoteRead, nullptr, &remoteSeek)
             : nullptr;
  if (!context) {
    av_free(buffer);
    delete remote;
    Message close{Kind::close};
    close.id = request.id;
    link->send(close);
    return AVERROR(ENOMEM);
  }
  context->seekable = remote->size >= 0 ? AVIO_SEEKABLE_NORMAL : 0;
  *pb = context;
  return 0;
}

void closeRemote(Link* link, AVIOContext* pb) {
  if (!pb) return;
  auto* remote = static_cast<Remote*>(pb->opaque);
  if (remote) {
    Message close{Kind::close};
    close.id = remote->id;
    link->send(close);
    delete remote;
  }
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

int remoteClose(AVFormatContext* s, AVIOContext* pb) {
  closeRemote(static_cast<Link*>(s->opaque), pb);
  return 0;
}

int interrupted(void* opaque) {
  auto* link = static_cast<Link*>(opaque);
  std::lock_guard lock(link->mutex);
  return link->closed ? 1 : 0;
}

enum class Mark { data, flush, end };

struct QueuedPacket {
  AVPacket* packet = nullptr;
  Mark mark = Mark::data;
  int serial = 0;
  double seekTarget = 0;
};

struct PacketQueue {
  std::deque<QueuedPacket> items;
  std::size_t bytes = 0;
  void clear() {
    for (auto& p : items) av_packet_free(&p.packet);
    items.clear();
    bytes = 0;
  }
};

// Keeps a stream's timestamps in order: where they run back, repeat or leap ahead, the stream
// goes on from where it was.
struct Continuity {
  double offset = 0;
  double lastEnd = NAN;

  double remap(double time, double duration) {
    if (std::isnan(time)) return time;
    if (!std::isnan(lastEnd) && (time + offset < lastEnd - kMostBack || time + offset > lastEnd + kMostJump))
      offset = lastEnd - time;
    double mapped = time + offset;
    lastEnd = std::isnan(lastEnd) ? mapped + duration : std::max(lastEnd, mapped + duration);
    return mapped;
  }
  // After a seek the stream's own timestamps say where it is.
  void restart() {
    offset = 0;
    lastEnd = NAN;
  }
};

class Play {
 public:
  Play(Link& link, const Message& start) : link_(link) {
    url_ = start.bytes;
    mode_ = Mode(start.a);
    start_ = start.x;
    readAhead_ = start.y > 0 ? start.y : kReadAheadDefault;
    soundRate_ = int(start.b);
    soundChannels_ = start.slot;
  }

  void run();

 private:
  bool paced() const { return mode_ == Mode::paced; }
  bool stopping() const { return link_.closed || halted_; }
  void fail(Failure why, int code = 0);
  bool openInput();
  void sendFacts();
  bool openDecoders();
  AVCodecContext* openDecoder(const AVStream* stream);
  void readPackets();
  bool hasRoom() const;
  bool takePacket(PacketQueue& queue, QueuedPacket& out);
  void runVideo();
  bool deliverFrame(AVFrame* frame, int serialNow, double skipBefore, bool& first);
  void runAudio();
  void playSound(AVFrame* frame, int serialNow);
  void announceReady();
  void noteLoaded(std::unique_lock<std::mutex>& lock, bool force);

  Link& link_;
  std::string url_;
  Mode mode_ = Mode::paced;
  double start_ = 0;
  double readAhead_ = kReadAheadDefault;
  int soundRate_ = 0;
  int soundChannels_ = 0;

  AVFormatContext* context_ = nullptr;
  int videoStream_ = -1, audioStream_ = -1;
  std::string tracks_;
  AVCodecContext* videoCodec_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;
  AVRational videoBase_{1, 1}, audioBase_{1, 1};
  double startTime_ = 0;
  double frameDuration_ = 0.04;
  std::optional<double> duration_;

  // Guarded by link_.mutex.
  bool halted_ = false;
  PacketQueue videoPackets_, audioPackets_;
  int serial_ = 0;
  bool demuxEnded_ = false;
  bool readySent_ = false;
  bool soundDecoded_ = false;
  bool pictureLate_ = false;  // the video has gone past its grace with no picture since the start or a seek
  double loadedStart_ = 0, loadedEnd_ = 0, reportedEnd_ = -1;
  double soundQueuedEnd_ = -INFINITY;
  std::thread videoThread_, audioThread_;
  SwsContext* scaler_ = nullptr;     // the video thread's
  SwrContext* resampler_ = nullptr;  // the audio thread's
};

void Play::fail(Failure why, int code) {
  {
    std::lock_guard lock(link_.mutex);
    if (halted_) return;
    halted_ = true;
    link_.wakeAll();
  }
  Message m{Kind::failed};
  m.a = std::int64_t(why);
  m.b = code;
  link_.send(m);
}

void Play::announceReady() {
  {
    std::lock_guard lock(link_.mutex);
    if (readySent_) return;
    readySent_ = true;
  }
  link_.send(Message{Kind::ready});
}

bool Play::openInput() {
  context_ = avformat_alloc_context();
  if (!context_) return false;
  context_->opaque = &link_;
  context_->io_open = &remoteOpen;
  context_->io_close2 = &remoteClose;
  context_->interrupt_callback = {&interrupted, &link_};
  context_->format_whitelist = av_strdup(kFormats);
  context_->codec_whitelist = av_strdup(kCodecs);
  context_->max_streams = kMostStreams;
  AVDictionary* options = nullptr;
  // The playlist demuxer's own reuse of connections works only on FFmpeg's own HTTP: the client
  // keeps its connections alive instead. The next segment is asked for while one is read.
  av_dict_set(&options, "http_persistent", "0", 0);
  av_dict_set(&options, "http_multiple", "1", 0);
  // The input's own resource is opened here (FFmpeg would close one it opened as if it were its
  // own protocol's); what the demuxers open beneath it comes through io_open.
  AVIOContext* input = nullptr;
  int rc = remoteOpen(context_, &input, url_.c_str(), AVIO_FLAG_READ, nullptr);
  if (rc >= 0) {
    context_->pb = input;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A playlist is known by its type, as FFmpeg's own HTTP would tell the prober.
    const AVInputFormat* format =
        isPlaylistType(static_cast<Remote*>(input->opaque)->type) ? av_find_input_format("hls") : nullptr;
    rc = avformat_open_input(&context_, url_.c_str(), format, &options);
  } else {
    avformat_free_context(context_);
  }
  av_dict_free(&options);
  if (rc < 0) {
    context_ = nullptr;  // freed by avformat_open_input
    closeRemote(&link_, input);
    fail(Failure::notMedia, rc);
    return false;
  }
  // Streams of any other codec, or larger than any the platform plays, are refused before a
  // decoder of theirs runs.
  bool any = false;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    AVStream* stream = context_->streams[i];
    const AVCodecParameters* p = stream->codecpar;
    const bool picture = stream->disposition & AV_DISPOSITION_ATTACHED_PIC;
    const bool known = p->codec_type == AVMEDIA_TYPE_VIDEO || p->codec_type == AVMEDIA_TYPE_AUDIO;
    const bool large = std::int64_t(p->width) * p->height > kMostPixels;
    const bool allowed =
        known && !picture && !large && (p->codec_id == AV_CODEC_ID_NONE || codecAllowed(p->codec_id));
    if (!allowed) stream->discard = AVDISCARD_ALL;
    any = any || allowed;
  }
  if (!any) return true;
  std::vector<AVDictionary*> probeOptions(context_->nb_streams, nullptr);
  for (auto& o : probeOptions) {
    av_dict_set(&o, "threads", "1", 0);
    av_dict_set_int(&o, "max_pixels", kMostPixels, 0);
  }
  rc = avformat_find_stream_info(context_, probeOptions.data());
  for (auto& o : probeOptions) av_dict_free(&o);
  if (rc < 0) {
    fail(Failure::notMedia, rc);
    return false;
  }
  return true;
}

void Play::sendFacts() {
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    AVStream* stream = context_->streams[i];
    const AVCodecParameters* p = stream->codecpar;
    const bool picture = stream->disposition & AV_DISPOSITION_ATTACHED_PIC;
    if ((p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO) || picture) {
      stream->discard = AVDISCARD_ALL;
      continue;
    }
    const bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool supported = stream->discard != AVDISCARD_ALL && codecAllowed(p->codec_id) &&
                           std::int64_t(p->width) * p->height <= kMostPixels;
    if (tracks_.size() < kMostTracks) tracks_ += video ? (supported ? 'V' : 'v') : (supported ? 'A' : 'a');
    int& chosen = video ? videoStream_ : audioStream_;
    if (supported && chosen < 0)
      chosen = int(i);
    else
      stream->discard = AVDISCARD_ALL;
  }
  if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0)
    duration_ = double(context_->duration) / AV_TIME_BASE;
  Message facts{Kind::facts};
  facts.x = duration_ ? *duration_ : NAN;
  facts.bytes = tracks_;
  facts.a = videoStream_ >= 0;
  facts.b = audioStream_ >= 0;
  if (videoStream_ >= 0) {
    const AVCodecParameters* p = context_->streams[videoStream_]->codecpar;
    facts.width = std::clamp(p->width, 0, 1 << 16);
    facts.height = std::clamp(p->height, 0, 1 << 16);
  }
  link_.send(facts);
}

AVCodecContext* Play::openDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context) return nullptr;
  // One thread per stream: the decoder's own threads are not needed at these sizes.
  context->thread_count = 1;
  context->pkt_timebase = stream->time_base;
  context->max_pixels = kMostPixels;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "codec_whitelist", kCodecs, 0);
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
      avcodec_open2(context, codec, &options) < 0)
    avcodec_free_context(&context);
  av_dict_free(&options);
  return context;
}

bool Play::openDecoders() {
  if (videoStream_ >= 0) {
    const AVStream* stream = context_->streams[videoStream_];
    videoCodec_ = openDecoder(stream);
    videoBase_ = stream->time_base;
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
      frameDuration_ = std::clamp(1.0 / av_q2d(stream->avg_frame_rate), 0.001, 1.0);
  }
  if (audioStream_ >= 0) {
    audioCodec_ = openDecoder(context_->streams[audioStream_]);
    audioBase_ = context_->streams[audioStream_]->time_base;
  }
  // The picture's first frame is time zero: sound that starts a little earlier (an encoder's
  // priming) must not shift every frame's time.
  startTime_ = 0;
  if (videoStream_ >= 0 && context_->streams[videoStream_]->start_time != AV_NOPTS_VALUE)
    startTime_ = double(context_->streams[videoStream_]->start_time) * av_q2d(videoBase_);
  else if (context_->start_time != AV_NOPTS_VALUE)
    startTime_ = double(context_->start_time) / AV_TIME_BASE;
  return videoCodec_ || audioCodec_;
}

void Play::run() {
  if (!openInput()) return;
  sendFacts();
  if (videoStream_ < 0 && audioStream_ < 0) return fail(Failure::unplayable);
  if (mode_ == Mode::probe) return;
  if (!openDecoders()) return fail(Failure::unplayable);
  {
    std::lock_guard lock(link_.mutex);
    if (start_ > 0 && !link_.seekRequest) link_.seekRequest = start_;
  }
  if (videoCodec_) videoThread_ = std::thread([this] { runVideo(); });
  if (audioCodec_) audioThread_ = std::thread([this] { runAudio(); });
  readPackets();
  // The process ends with the client's channel; the threads are never joined.
  if (videoThread_.joinable()) videoThread_.detach();
  if (audioThread_.joinable()) audioThread_.detach();
}

bool Play::hasRoom() const {
  const std::size_t queued = videoPackets_.bytes + audioPackets_.bytes;
  if (queued >= kPacketBytes) return false;
  // Until the first picture or sound, only the bytes bound the reading: the position stands
  // still meanwhile, and whatever the timestamps say, the decoders must have what comes first.
  if (!paced() || !readySent_) return true;
  return loadedEnd_ - link_.position < readAhead_;
}

void Play::noteLoaded(std::unique_lock<std::mutex>& lock, bool force) {
  if (!force && loadedEnd_ - reportedEnd_ < kLoadedStep) return;
  reportedEnd_ = loadedEnd_;
  Message m{Kind::loaded};
  const double end = duration_ ? std::min(loadedEnd_, *duration_) : loadedEnd_;
  m.x = std::max(0.0, duration_ ? std::min(loadedStart_, *duration_) : loadedStart_);
  m.y = std::max(m.x, end);
  lock.unlock();
  link_.send(m);
  lock.lock();
}

void Play::readPackets() {
  AVPacket* packet = av_packet_alloc();
  Continuity videoClock, audioClock;
  for (;;) {
    std::optional<double> seekTo;
    {
      std::unique_lock lock(link_.mutex);
      link_.condition(Waiter::demuxer).wait(lock, [&] {
        return stopping() || link_.seekRequest || (!demuxEnded_ && hasRoom());
      });
      if (stopping()) break;
      if (link_.seekRequest) {
        seekTo = std::exchange(link_.seekRequest, std::nullopt);
        serial_ = link_.seekSerial;
        videoPackets_.clear();
        audioPackets_.clear();
        QueuedPacket flush{nullptr, Mark::flush, serial_, *seekTo};
        if (videoCodec_) videoPackets_.items.push_back(flush);
        if (audioCodec_) audioPackets_.items.push_back(flush);
        demuxEnded_ = false;
        loadedStart_ = loadedEnd_ = *seekTo;
        reportedEnd_ = -1;
        soundQueuedEnd_ = -INFINITY;
        link_.wakeAll();
      }
    }
    if (seekTo) {
      std::int64_t ts = std::llround((*seekTo + startTime_) * AV_TIME_BASE);
      // A stream that cannot seek goes on from where it is.
      avformat_seek_file(context_, -1, INT64_MIN, ts, ts, 0);
      videoClock.restart();
      audioClock.restart();
      continue;
    }

    int rc = av_read_frame(context_, packet);
    if (rc == AVERROR(EAGAIN)) {
      // Nothing yet (a live source between segments): look again when something changes or
      // shortly.
      std::unique_lock lock(link_.mutex);
      link_.condition(Waiter::demuxer).wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    if (rc == AVERROR_EOF && context_->pb && context_->pb->error < 0 && context_->pb->error != AVERROR_EOF)
      rc = context_->pb->error;
    if (rc == AVERROR_EOF) {
      std::unique_lock lock(link_.mutex);
      demuxEnded_ = true;
      if (videoCodec_) videoPackets_.items.push_back({nullptr, Mark::end, serial_, 0});
      if (audioCodec_) audioPackets_.items.push_back({nullptr, Mark::end, serial_, 0});
      if (duration_) loadedEnd_ = std::max(loadedEnd_, *duration_);
      link_.wake(Waiter::video);
      link_.wake(Waiter::audio);
      noteLoaded(lock, true);
      continue;
    }
    if (rc < 0) {
      fail(Failure::readFailed, rc);
      break;
    }
    const bool video = packet->stream_index == videoStream_ && videoCodec_;
    const bool audio = packet->stream_index == audioStream_ && audioCodec_;
    if (!video && !audio) {
      av_packet_unref(packet);
      continue;
    }
    const AVRational base = video ? videoBase_ : audioBase_;
    const double duration = std::max(0.0, double(packet->duration) * av_q2d(base));
    const std::int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    const double time = toSeconds(stamp, base, startTime_);
    const double mapped = (video ? videoClock : audioClock).remap(time, duration);
    if (!std::isnan(time) && mapped != time) {
      const std::int64_t shift = std::llround((mapped - time) / av_q2d(base));
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    }
    QueuedPacket queued{av_packet_alloc(), Mark::data, 0, 0};
    av_packet_move_ref(queued.packet, packet);
    std::unique_lock lock(link_.mutex);
    queued.serial = serial_;
    PacketQueue& queue = video ? videoPackets_ : audioPackets_;
    queue.bytes += std::size_t(std::max(0, queued.packet->size));
    queue.items.push_back(queued);
    if (!std::isnan(mapped)) loadedEnd_ = std::max(loadedEnd_, mapped + duration);
    link_.wake(video ? Waiter::video : Waiter::audio);
    noteLoaded(lock, false);
  }
  av_packet_free(&packet);
}

bool Play::takePacket(PacketQueue& queue, QueuedPacket& out) {
  std::unique_lock lock(link_.mutex);
  link_.condition(&queue == &videoPackets_ ? Waiter::video : Waiter::audio).wait(lock, [&] {
    return stopping() || !queue.items.empty();
  });
  if (stopping()) return false;
  out = queue.items.front();
  queue.items.pop_front();
  if (out.packet) queue.bytes -= std::min(queue.bytes, std::size_t(std::max(0, out.packet->size)));
  // A demuxer held by the bytes queued goes on once a good part of them has been taken, or a
  // decoder has nothing left: it reads a run of packets a wake rather than one.
  if (queue.items.empty() || videoPackets_.bytes + audioPackets_.bytes <= kPacketBytes - kPacketBytes / 4)
    link_.wake(Waiter::demuxer);
  return true;
}

void Play::runVideo() {
  AVFrame* frame = av_frame_alloc();
  int serialNow = 0;
  double skipBefore = -INFINITY;
  double firstPacket = NAN;
  bool first = true;
  bool any = false;
  QueuedPacket queued;
  while (takePacket(videoPackets_, queued)) {
    if (queued.mark == Mark::flush) {
      avcodec_flush_buffers(videoCodec_);
      serialNow = queued.serial;
      skipBefore = queued.seekTarget;
      first = true;
      firstPacket = NAN;
      {
        std::lock_guard lock(link_.mutex);
        pictureLate_ = false;
      }
      continue;
    }
    if (queued.packet) {
      const double time =
          toSeconds(queued.packet->dts != AV_NOPTS_VALUE ? queued.packet->dts : queued.packet->pts,
                    videoBase_, startTime_);
      if (std::isnan(firstPacket)) firstPacket = time;
      // No picture yet while the sound decodes: the sound need not wait for it. Whichever of the
      // two comes second says so: once the read-ahead is full no further packet comes here.
      if (first && !std::isnan(time) && time - firstPacket > kPictureGrace) {
        bool sound;
        {
          std::lock_guard lock(link_.mutex);
          pictureLate_ = true;
          sound = soundDecoded_;
        }
        if (sound) announceReady();
      }
    }
    // A packet the decoder refuses (damaged data) is skipped; the next key frame recovers.
    int sent = avcodec_send_packet(videoCodec_, queued.packet);
    av_packet_free(&queued.packet);
    if (sent == AVERROR(ENOMEM)) return fail(Failure::outOfMemory);
    bool running = true;
    while (running && avcodec_receive_frame(videoCodec_, frame) >= 0) {
      running = deliverFrame(frame, serialNow, skipBefore, first);
      any = any || !first;
      av_frame_unref(frame);
    }
    if (!running) break;
    if (queued.mark == Mark::end) {
      avcodec_flush_buffers(videoCodec_);
      if (!any && !audioCodec_) {
        fail(Failure::noPicture);
        break;
      }
      Message end{Kind::pictureEnd};
      end.serial = serialNow;
      link_.send(end);
    }
  }
  av_frame_free(&frame);
}

bool Play::deliverFrame(AVFrame* frame, int serialNow, double skipBefore, bool& first) {
  double time = toSeconds(frame->best_effort_timestamp, videoBase_, startTime_);
  if (std::isnan(time)) return true;
  double duration =
      frame->pkt_duration > 0 ? double(frame->pkt_duration) * av_q2d(videoBase_) : frameDuration_;
  if (time + duration <= skipBefore + kEpsilon) return true;
  const int width = frame->width, height = frame->height;
  if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMostPixels) return true;

  int slot = -1, boxWidth = 0, boxHeight = 0;
  {
    std::unique_lock lock(link_.mutex);
    // A late frame is not worth converting, unless nothing has been shown since the seek.
    if (paced() && !first && time + duration <= link_.position - kEpsilon) return true;
    link_.condition(Waiter::video).wait(lock, [&] {
      return stopping() || serial_ != serialNow || link_.freeFrames != 0;
    });
    if (stopping()) return false;
    if (serial_ != serialNow) return true;
    slot = std::countr_zero(link_.freeFrames);
    link_.freeFrames &= ~(1u << slot);
    boxWidth = link_.boxWidth;
    boxHeight = link_.boxHeight;
  }
  // Scaled down into the box the view shows, never up.
  const double scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
  const int w = std::clamp(int(std::lround(width * scale)), 1, boxWidth);
  const int h = std::clamp(int(std::lround(height * scale)), 1, boxHeight);
  SwsContext* scaler = sws_getCachedContext(scaler_, width, height, AVPixelFormat(frame->format), w, h,
                                            AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  scaler_ = scaler;
  if (!scaler) {
    std::lock_guard lock(link_.mutex);
    link_.freeFrames |= 1u << slot;
    return true;
  }
  std::uint8_t* planes[4] = {link_.frames + std::size_t(slot) * kFrameSlotBytes, nullptr, nullptr, nullptr};
  int strides[4] = {w * 4, 0, 0, 0};
  sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
  Message m{Kind::frame};
  m.slot = slot;
  m.serial = serialNow;
  m.width = w;
  m.height = h;
  m.x = time;
  m.y = duration;
  first = false;
  if (!link_.send(m)) return false;
  announceReady();
  return true;
}

void Play::runAudio() {
  AVFrame* frame = av_frame_alloc();
  int serialNow = 0;
  QueuedPacket queued;
  while (takePacket(audioPackets_, queued)) {
    if (queued.mark == Mark::flush) {
      avcodec_flush_buffers(audioCodec_);
      serialNow = queued.serial;
      continue;
    }
    int sent = avcodec_send_packet(audioCodec_, queued.packet);
    av_packet_free(&queued.packet);
    if (sent == AVERROR(ENOMEM)) return fail(Failure::outOfMemory);
    while (!stopping() && avcodec_receive_frame(audioCodec_, frame) >= 0) {
      playSound(frame, serialNow);
      av_frame_unref(frame);
    }
    if (queued.mark == Mark::end) avcodec_flush_buffers(audioCodec_);
  }
  swr_free(&resampler_);
  av_frame_free(&frame);
}

void Play::playSound(AVFrame* frame, int serialNow) {
  const double time = toSeconds(frame->best_effort_timestamp, audioBase_, startTime_);
  if (std::isnan(time)) return;
  bool pictureLate;
  {
    std::lock_guard lock(link_.mutex);
    soundDecoded_ = true;
    pictureLate = pictureLate_;
  }
  if (!videoCodec_ || pictureLate) announceReady();
  if (!paced()) return;
  Message m{Kind::sound};
  m.serial = serialNow;
  m.x = time;
  if (soundRate_ <= 0 || soundChannels_ <= 0) {
    // No device: the sound is dropped once the position has passed it.
    std::unique_lock lock(link_.mutex);
    link_.condition(Waiter::audio).wait(lock, [&] {
      return stopping() || serial_ != serialNow || link_.position + kEpsilon >= time;
    });
    if (stopping() || serial_ != serialNow) return;
    lock.unlock();
    m.slot = -1;
    link_.send(m);
    return;
  }
  if (!resampler_) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, soundChannels_);
    if (swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, soundRate_, &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      return;
    }
  }
  const int mostFrames = int(kSoundSlotBytes / (2 * std::size_t(soundChannels_)));
  const int capacity = std::min(swr_get_out_samples(resampler_, frame->nb_samples), mostFrames);
  if (capacity <= 0) return;
  int slot = -1;
  {
    std::unique_lock lock(link_.mutex);
    link_.condition(Waiter::audio).wait(lock, [&] {
      return stopping() || serial_ != serialNow ||
             (link_.freeSounds != 0 && soundQueuedEnd_ - link_.position <= kAudioAhead);
    });
    if (stopping() || serial_ != serialNow) return;
    slot = std::countr_zero(link_.freeSounds);
    link_.freeSounds &= ~(1u << slot);
  }
  std::uint8_t* out[1] = {link_.sounds + std::size_t(slot) * kSoundSlotBytes};
  const int produced = swr_convert(resampler_, out, capacity,
                                   const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (produced <= 0) {
    std::lock_guard lock(link_.mutex);
    link_.freeSounds |= 1u << slot;
    return;
  }
  {
    std::lock_guard lock(link_.mutex);
    soundQueuedEnd_ = time + double(produced) / soundRate_;
  }
  m.slot = slot;
  m.a = produced;
  link_.send(m);
}

}  // namespace

bool Link::send(const Message& message) {
  // One packet per message: threads may send at once.
  return video::send(channel, message);
}

std::optional<Message> Link::call(const Message& request) {
  {
    std::lock_guard lock(mutex);
    if (closed) return std::nullopt;
    reply.reset();
  }
  if (!send(request)) return std::nullopt;
  std::unique_lock lock(mutex);
  condition(Waiter::caller).wait(lock, [&] { return closed || reply.has_value(); });
  if (!reply || reply->id != request.id) return std::nullopt;
  return std::exchange(reply, std::nullopt);
}

void Link::take(Message m) {
  std::lock_guard lock(mutex);
  switch (m.kind) {
    case Kind::opened:
    case Kind::data:
    case Kind::sought:
      reply = std::move(m);
      wake(Waiter::caller);
      break;
    case Kind::position:
      position = m.x;
      rate = m.y;
      wake(Waiter::demuxer);
      wake(Waiter::audio);
      break;
    case Kind::seekTo:
      seekRequest = m.x;
      seekSerial = m.serial;
      wake(Waiter::demuxer);
      break;
    case Kind::box:
      boxWidth = m.width;
      boxHeight = m.height;
      break;
    case Kind::frameDone:
      freeFrames |= 1u << m.slot;
      wake(Waiter::video);
      break;
    case Kind::soundDone:
      freeSounds |= 1u << m.slot;
      wake(Waiter::audio);
      break;
    default:
      break;
  }
}

void startPlay(Link& link, const Message& start) {
  {
    std::lock_guard lock(link.mutex);
    link.boxWidth = start.width;
    link.boxHeight = start.height;
  }
  // The play lives as long as the process.
  auto* play = new Play(link, start);
  std::thread([play] { play->run(); }).detach();
}

}  // namespace av::detail::video
