#include "Media/Pipeline.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "Foundation/Clock.h"
#include "Media/AudioOutput.h"
#include "Media/MediaInput.h"
#include "Media/VideoMessage.h"
#include "Media/VideoWorkers.h"
#include "Sandbox/Sandbox.h"

namespace av::detail {

void Timeline::set(double mediaTime, double rate) {
  double now = ns::clockNow();
  std::lock_guard lock(mutex_);
  anchorMedia_ = mediaTime;
  anchorClock_ = now;
  rate_ = rate;
}

void Timeline::setEnd(double end) {
  std::lock_guard lock(mutex_);
  end_ = std::max(0.0, end);
}

double Timeline::position() const {
  double now = ns::clockNow();
  std::lock_guard lock(mutex_);
  double p = anchorMedia_ + (now - anchorClock_) * rate_;
  return std::clamp(p, 0.0, end_);
}

double Timeline::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

namespace {

// Less than any frame's duration: times this close count as equal.
constexpr double kEpsilon = 1e-4;
// How often the worker is told the position while it moves.
constexpr int kPositionMilliseconds = 20;
// How often the client looks at a worker otherwise: while it works towards its first picture,
// and when it has nothing to do.
constexpr int kWatchMilliseconds = 250;
constexpr int kIdleWatchMilliseconds = 1000;
// A worker's CPU is looked at this often.
constexpr double kCPUSampleSeconds = 0.5;
// What a sanitizer adds to a worker: the bounds stretch by as much.
constexpr double kSlowdown = sandbox::kSanitizerSlowdown;
[[maybe_unused]] constexpr std::size_t kMemoryOverhead = sandbox::kSanitizerMemoryOverhead;

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ns::ErrorPtr boundError(const char* reason) {
  return mediaError(kMediaErrorDecodeFailed, "Cannot Decode", reason);
}

// The worker's picture slots as the client holds them. A frame is shown from its slot, not
// copied out: its image keeps the slot, and the slot goes back to the worker when the last holder
// of the image lets it go, from whatever thread that is. Images keep the mapping too, so that they
// may outlive the worker; once it is gone nothing is handed back.
class FrameSlots : public std::enable_shared_from_this<FrameSlots> {
 public:
  FrameSlots(const std::uint8_t* frames, int socket) : frames_(frames), socket_(socket) {}
  ~FrameSlots() {
    if (frames_) munmap(const_cast<std::uint8_t*>(frames_), video::kFrameSlots * video::kFrameSlotBytes);
  }
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  // The picture in a slot the worker has filled; nullptr when the client holds that slot still
  // (a worker that says so writes into a picture being shown: it lies).
  cg::ImagePtr take(int slot, int width, int height) {
    {
      std::lock_guard lock(mutex_);
      if (held_ & (1u << slot)) return nullptr;
      held_ |= 1u << slot;
    }
    auto* at = reinterpret_cast<const std::uint32_t*>(frames_ + std::size_t(slot) * video::kFrameSlotBytes);
    std::shared_ptr<const std::uint32_t> pixels(
        at, [self = shared_from_this(), slot](const std::uint32_t*) { self->giveBack(slot); });
    return cg::Image::withPixelsHeldElsewhere(width, height, std::move(pixels));
  }

  // Hands a slot back to the worker: no image holds its picture any more.
  void giveBack(int slot) {
    std::lock_guard lock(mutex_);
    held_ &= ~(1u << slot);
    if (socket_ < 0) return;
    video::Message done{video::Kind::frameDone};
    done.slot = slot;
    video::send(socket_, done, false);
  }

  // The worker's channel is about to close.
  void detach() {
    std::lock_guard lock(mutex_);
    socket_ = -1;
  }

 private:
  const std::uint8_t* const frames_;
  std::mutex mutex_;
  int socket_;         // guarded by mutex_
  unsigned held_ = 0;  // guarded by mutex_
};

}  // namespace

struct Pipeline::State {
  State(std::string u, std::shared_ptr<const Timeline> t, Options o, Events e)
      : url(std::move(u)), timeline(std::move(t)), options(o), events(std::move(e)), resources(&stop) {}

  const std::string url;
  const std::shared_ptr<const Timeline> timeline;
  const Options options;
  const Events events;
  std::atomic<bool> stop{false};
  Resources resources;                     // the IO thread's
  std::shared_ptr<FrameSlots> frameSlots;  // set before the reader reads any frame
  VideoWorker worker;                      // the reader's; its pid and socket are published under the lock

  std::mutex mutex;
  std::condition_variable pictures;  // frame queue readers wait on it
  std::condition_variable ioWake;    // the IO thread waits on it
  // Guarded by mutex.
  pid_t pid = -1;
  int socket = -1;
  bool halted = false;  // failed: the worker is ended
  bool opened = false;  // the facts have come
  bool decodingVideo = false;
  bool readySent = false;
  int serial = 0;  // bumped by every seek; older frames are dropped
  std::deque<VideoFrame> frames;
  double firstFrameTime = INFINITY;  // of the current serial: shown for any earlier position
  bool videoEnded = false;
  std::optional<VideoFrame> shown;
  MediaInfo info;
  int soundRate = 0, soundChannels = 0;
  std::shared_ptr<AudioSource> audioSink;
  std::deque<video::Message> ioRequests;
  bool ioBusy = false;  // a request is being served: the worker waits on the network
  double ioStarted = 0, ioSeconds = 0;
  int boxWidth = 0, boxHeight = 0;
  int redecodedWidth = 0, redecodedHeight = 0;  // the box a still picture was last decoded again for

  // The reader's.
  double startedAt = 0;
  double lastWork = 0, stalled = 0;
  double lastPosition = NAN, lastRate = NAN;
  std::deque<std::pair<double, double>> cpuSamples;  // (work seconds, CPU seconds)
  double lastCPUSample = -INFINITY;

  std::thread reader, io;

  // Under the lock; false when the worker is gone or would have to be waited for.
  bool send(const video::Message& m) { return socket >= 0 && video::send(socket, m, false); }

  void notifyEveryone() {
    pictures.notify_all();
    ioWake.notify_all();
  }

  void fail(ns::ErrorPtr error, bool notMedia = false) {
    {
      std::lock_guard lock(mutex);
      if (halted) return;
      halted = true;
      opened = true;
      if (pid > 0) kill(pid, SIGKILL);
      notifyEveryone();
    }
    if (!stop.load() && events.failed) events.failed(std::move(error), notMedia);
  }

  // Seconds since the worker started that it was not waiting on the network.
  double workSeconds() {
    std::lock_guard lock(mutex);
    const double now = steadySeconds();
    return now - startedAt - ioSeconds - (ioBusy ? now - ioStarted : 0);
  }

  void dropObsoleteFrames(double position) {
    while (frames.size() >= 2 && frames[1].time <= position + kEpsilon) frames.pop_front();
  }

  // Decodes from `seconds` on, dropping what was decoded before: the pictures to come are the
  // ones covering that time and after.
  void restartAt(double seconds) {
    ++serial;
    frames.clear();
    firstFrameTime = INFINITY;
    videoEnded = false;
    if (audioSink) audioSink->flush();
    video::Message m{video::Kind::seekTo};
    m.x = seconds;
    m.serial = serial;
    send(m);
    notifyEveryone();
  }

  // A picture standing still (paused, not yet playing, or on a clock that moves only when told)
  // that was scaled into a smaller box than the view's now would stay scaled up until the next
  // frame, which may be long in coming: it is decoded again at the view's box, once a box (a
  // stream whose pictures are not the size it claims is not decoded again and again). A moving
  // picture is followed by frames at the new box at once.
  bool redecodesForBox(const cg::Image* picture) {
    const int width = boxWidth > 0 ? boxWidth : options.boxWidth;
    const int height = boxHeight > 0 ? boxHeight : options.boxHeight;
    const double sourceWidth = info.presentationSize.width, sourceHeight = info.presentationSize.height;
    if (!picture || !options.paced || options.probe || halted || sourceWidth <= 0 || sourceHeight <= 0 ||
        (timeline->rate() != 0 && !ns::clockIsManual()) ||
        (redecodedWidth == width && redecodedHeight == height))
      return false;
    const double scale = std::min({1.0, width / sourceWidth, height / sourceHeight});
    if (picture->pixelWidth() + 1 >= std::lround(sourceWidth * scale) &&
        picture->pixelHeight() + 1 >= std::lround(sourceHeight * scale))
      return false;
    redecodedWidth = width;
    redecodedHeight = height;
    restartAt(timeline->position());
    return true;
  }

  bool frontCovers(double position) const {
    if (frames.empty()) return false;
    const VideoFrame& f = frames.front();
    // Before the first picture since the start or a seek, that picture is the one to show.
    if (f.time > position + kEpsilon) return f.time <= firstFrameTime + kEpsilon;
    return frames.size() >= 2 || videoEnded || f.time + f.duration > position + kEpsilon;
  }

  void run();
  void runIO();
  bool handle(const video::Message& m);
  // False when the worker lied about its slot.
  bool takeFrame(const video::Message& m);
  void takeSound(const video::Message& m);
  void watch();
};

void Pipeline::State::run() {
  nameThread("av.worker");
  std::optional<std::string> location = webURL(url);
  if (!location) return fail(unsupportedURLError(url));
  const VideoWorkerBounds bounds = videoWorkerBounds();
  auto started = startVideoWorker(bounds, &stop);
  if (!started) {
    if (!stop.load()) fail(boundError("No video worker could be started."));
    return;
  }
  int rate = 0, channels = 0;
  if (options.paced && !options.probe && AudioOutput::shared().open()) {
    rate = AudioOutput::shared().sampleRate();
    channels = AudioOutput::shared().channels();
  }
  video::Message start{video::Kind::start};
  start.a = std::int64_t(options.probe   ? video::Mode::probe
                         : options.paced ? video::Mode::paced
                                         : video::Mode::unpaced);
  start.x = options.start;
  start.y = options.readAhead;
  start.b = rate;
  start.slot = channels;
  start.bytes = *location;
  {
    std::lock_guard lock(mutex);
    worker = *started;
    // The pictures' mapping is theirs from now on: it lives as long as the last of them.
    frameSlots = std::make_shared<FrameSlots>(std::exchange(worker.frames, nullptr), worker.socket);
    if (stop.load()) return;
    pid = worker.pid;
    socket = worker.socket;
    soundRate = rate;
    soundChannels = channels;
    start.width = std::clamp(boxWidth > 0 ? boxWidth : options.boxWidth, 1, video::kMostBoxWidth);
    start.height = std::clamp(boxHeight > 0 ? boxHeight : options.boxHeight, 1, video::kMostBoxHeight);
    startedAt = steadySeconds();
    if (!send(start)) {
      halted = true;
      return;
    }
  }
  io = std::thread([this] { runIO(); });
  for (;;) {
    int timeout = kIdleWatchMilliseconds;
    {
      std::lock_guard lock(mutex);
      if (halted || stop.load()) break;
      if (!readySent) timeout = kWatchMilliseconds;
    }
    if (options.paced && timeline->rate() != 0) timeout = kPositionMilliseconds;
    pollfd waiting{worker.socket, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout);
    if (stop.load()) break;
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      auto message = video::receive(worker.socket);
      if (stop.load()) break;
      // Gone, or saying what no worker says: either way its item cannot go on.
      if (!message || !handle(*message)) {
        fail(boundError("The media's decoder stopped."));
        break;
      }
    }
    watch();
  }
}

void Pipeline::State::runIO() {
  nameThread("av.io");
  for (;;) {
    video::Message request;
    {
      std::unique_lock lock(mutex);
      ioWake.wait(lock, [&] { return stop.load() || halted || !ioRequests.empty(); });
      if (stop.load() || halted) return;
      request = std::move(ioRequests.front());
      ioRequests.pop_front();
      ioBusy = true;
      ioStarted = steadySeconds();
    }
    auto reply = resources.serve(request);
    {
      std::lock_guard lock(mutex);
      ioBusy = false;
      ioSeconds += steadySeconds() - ioStarted;
      if (reply) send(*reply);
    }
    // A resource failed or was refused: the item fails with what went wrong, whatever the
    // demuxer would make of it (a playlist demuxer skips a segment that fails).
    if (auto failure = resources.firstFailure()) return fail(failure);
  }
}

bool Pipeline::State::handle(const video::Message& m) {
  using video::Kind;
  switch (m.kind) {
    case Kind::open:
    case Kind::read:
    case Kind::seek:
    case Kind::close: {
      std::lock_guard lock(mutex);
      ioRequests.push_back(m);
      ioWake.notify_all();
      return true;
    }
    case Kind::facts: {
      // A resource that failed on the way fails the input, whatever the demuxer made of it.
      if (auto failure = resources.firstFailure()) {
        fail(failure);
        return true;
      }
      MediaInfo facts;
      if (!std::isnan(m.x)) facts.duration = m.x;
      facts.presentationSize = {double(m.width), double(m.height)};
      facts.hasVideo = m.a != 0;
      facts.hasAudio = m.b != 0;
      std::vector<TrackInfo> tracks;
      for (char c : m.bytes) tracks.push_back({c == 'V' || c == 'v', c == 'V' || c == 'A'});
      {
        std::lock_guard lock(mutex);
        if (opened) return false;
        info = facts;
        opened = true;
        decodingVideo = facts.hasVideo;
        if (facts.hasAudio && soundRate > 0) {
          audioSink = std::make_shared<AudioSource>(timeline, soundRate, soundChannels);
          AudioOutput::shared().add(audioSink);
        }
        pictures.notify_all();
      }
      if (events.facts) events.facts(facts, tracks);
      return true;
    }
    case Kind::ready: {
      MediaInfo facts;
      {
        std::lock_guard lock(mutex);
        if (!opened || readySent) return !readySent && opened;
        readySent = true;
        facts = info;
      }
      if (events.ready) events.ready(facts);
      return true;
    }
    case Kind::failed: {
      bool notMedia = false;
      auto error = resources.errorFor(video::Failure(m.a), int(m.b), url, notMedia);
      fail(error, notMedia);
      return true;
    }
    case Kind::loaded:
      if (events.loaded) events.loaded(m.x, m.y);
      return true;
    case Kind::frame:
      return takeFrame(m);
    case Kind::sound:
      takeSound(m);
      return true;
    case Kind::pictureEnd: {
      std::lock_guard lock(mutex);
      if (m.serial == serial) videoEnded = true;
      pictures.notify_all();
      return true;
    }
    default:
      return false;
  }
}

bool Pipeline::State::takeFrame(const video::Message& m) {
  // (The message's slot and size were checked against the region when it was read.)
  cg::ImagePtr image = frameSlots->take(m.slot, m.width, m.height);
  if (!image) return false;
  std::lock_guard lock(mutex);
  stalled = 0;
  // A frame of an earlier seek goes back at once, as one scaled for a box the view has left
  // while the picture stands still (it is decoded again).
  if (m.serial != serial || redecodesForBox(image.get())) return true;
  if (frames.empty() && firstFrameTime == INFINITY) firstFrameTime = m.x;
  frames.push_back({std::move(image), m.x, m.y});
  pictures.notify_all();
  return true;
}

void Pipeline::State::takeSound(const video::Message& m) {
  std::vector<std::int16_t> samples;
  std::lock_guard lock(mutex);
  stalled = 0;
  if (m.slot < 0) return;
  const std::size_t count = std::size_t(m.a) * std::size_t(std::max(soundChannels, 0));
  if (m.serial == serial && audioSink && count * 2 <= video::kSoundSlotBytes) {
    samples.resize(count);
    std::memcpy(samples.data(), worker.sounds + std::size_t(m.slot) * video::kSoundSlotBytes, count * 2);
    audioSink->push(m.x, std::move(samples));
  }
  video::Message done{video::Kind::soundDone};
  done.slot = m.slot;
  send(done);
}

// Holds the worker to its bounds, and tells it where the position is.
void Pipeline::State::watch() {
  const VideoWorkerBounds bounds = videoWorkerBounds();
  const double work = workSeconds();
  const double step = work - lastWork;
  lastWork = work;
  double position = 0, rate = 0;
  if (options.paced) {
    position = timeline->position();
    rate = timeline->rate();
  }
  bool moved = false, ready = false, ended = false, probe = options.probe;
  {
    std::lock_guard lock(mutex);
    if (halted) return;
    ready = readySent;
    ended = videoEnded || !decodingVideo;
    if (options.paced && (position != lastPosition || rate != lastRate)) {
      moved = !std::isnan(lastPosition) && position > lastPosition;
      lastPosition = position;
      lastRate = rate;
      video::Message m{video::Kind::position};
      m.x = position;
      m.y = rate;
      send(m);
      dropObsoleteFrames(position);
    }
    // No picture or sound while the position moves on: the worker has stopped giving them.
    if (ready && moved && !(ended && !info.hasAudio))
      stalled += step;
    else if (!moved)
      stalled = 0;
    probe = probe && opened;
  }
  if (!ready && !probe && work > bounds.firstPictureSeconds * kSlowdown)
    return fail(boundError("The media gave no picture or sound in time."));
  if (stalled > bounds.stallSeconds * kSlowdown)
    return fail(boundError("The media stopped giving pictures and sound."));
  const double now = steadySeconds();
  if (now - lastCPUSample >= kCPUSampleSeconds || cpuSamples.empty()) {
    lastCPUSample = now;
    const double used = workerCPUSeconds(worker.pid);
    if (used >= 0) {
      cpuSamples.emplace_back(now, used);
      // Over the window, from the newest sample at least that old.
      const double window = std::max(bounds.cpuWindowSeconds, kCPUSampleSeconds);
      while (cpuSamples.size() > 2 && now - cpuSamples[1].first >= window) cpuSamples.pop_front();
      const auto& [then, usedThen] = cpuSamples.front();
      if (now - then >= window && used - usedThen > bounds.cpuRate * kSlowdown * (now - then))
        return fail(boundError("The media's decoding took more processor time than any video's."));
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (workerResidentBytes(worker.pid) > worker.residentAtStart + kMemoryOverhead * bounds.memoryBytes)
      return fail(boundError("The media's decoding took more memory than any video's."));
#endif
  }
}

Pipeline::Pipeline(std::string url, std::shared_ptr<const Timeline> timeline, Options options, Events events)
    : state_(std::make_unique<State>(std::move(url), std::move(timeline), options, std::move(events))) {
  State* s = state_.get();
  s->reader = std::thread([s] { s->run(); });
}

Pipeline::~Pipeline() {
  State& s = *state_;
  s.stop.store(true);
  wakeVideoWorkerWaiters();
  {
    std::lock_guard lock(s.mutex);
    if (s.pid > 0) kill(s.pid, SIGKILL);
    s.notifyEveryone();
  }
  if (s.reader.joinable()) s.reader.join();
  if (s.io.joinable()) s.io.join();
  if (s.frameSlots) s.frameSlots->detach();
  endVideoWorker(s.worker);
  if (s.audioSink) AudioOutput::shared().remove(s.audioSink.get());
}

pid_t Pipeline::workerPid() const {
  std::lock_guard lock(state_->mutex);
  return state_->halted ? -1 : state_->pid;
}

void Pipeline::timelineChanged() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.options.paced) return;
  video::Message m{video::Kind::position};
  m.x = s.timeline->position();
  m.y = s.timeline->rate();
  s.send(m);
  s.notifyEveryone();
}

void Pipeline::seek(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->restartAt(seconds);
}

void Pipeline::setBox(int width, int height) {
  State& s = *state_;
  width = std::clamp(width, 1, video::kMostBoxWidth);
  height = std::clamp(height, 1, video::kMostBoxHeight);
  std::lock_guard lock(s.mutex);
  if (width == s.boxWidth && height == s.boxHeight) return;
  s.boxWidth = width;
  s.boxHeight = height;
  video::Message m{video::Kind::box};
  m.width = width;
  m.height = height;
  s.send(m);
  s.redecodesForBox(!s.frames.empty() ? s.frames.front().image.get()
                    : s.shown         ? s.shown->image.get()
                                      : nullptr);
}

cg::ImagePtr Pipeline::frameAt(double position, bool wait, double timeoutSeconds) {
  State& s = *state_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.dropObsoleteFrames(position);
    if (s.frontCovers(position) || !wait || s.halted || (s.videoEnded && s.frames.empty()) ||
        (s.opened && !s.decodingVideo))
      break;
    if (s.pictures.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  if (!s.frames.empty() && (s.frames.front().time <= position + kEpsilon || s.frontCovers(position)))
    s.shown = s.frames.front();
  return s.shown ? s.shown->image : nullptr;
}

bool Pipeline::hasFrameFor(double position) {
  std::lock_guard lock(state_->mutex);
  state_->dropObsoleteFrames(position);
  return state_->frontCovers(position);
}

std::optional<double> Pipeline::nextPictureTime(double position) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.dropObsoleteFrames(position);
  const bool decoding = !s.halted && !(s.opened && !s.decodingVideo);
  if (!s.frontCovers(position)) {
    if (!decoding || (s.videoEnded && s.frames.empty())) return std::nullopt;
    return position;
  }
  if (s.frames.size() >= 2) return s.frames[1].time;
  if (s.videoEnded || !decoding) return std::nullopt;
  // The next frame is not decoded yet: it is due when this one ends (a first picture shown
  // before its time, after a seek, stays until then too).
  const VideoFrame& front = s.frames.front();
  return std::max(front.time, position) + std::max(front.duration, kEpsilon);
}

std::optional<VideoFrame> Pipeline::nextFrame() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  s.pictures.wait(lock, [&] {
    return !s.frames.empty() || s.halted || s.videoEnded || s.stop.load() || (s.opened && !s.decodingVideo);
  });
  if (s.frames.empty()) return std::nullopt;
  VideoFrame f = std::move(s.frames.front());
  s.frames.pop_front();
  return f;
}

}  // namespace av::detail
