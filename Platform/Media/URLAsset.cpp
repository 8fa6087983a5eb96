/*
 * Loads facts about a URL's media once, in the background, and answers key-value queries from
 * them. The first request starts one probe on a global queue. Later requests made before it ends
 * only queue their handlers, and requests made after it dispatch their handler at once. The probe
 * runs a probing Pipeline, waits for its first facts or failure, and stores the outcome under the
 * mutex. The accessors read only that stored outcome.
 */
#include "Media/URLAsset.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/WorkerPool.h"
#include "Media/MediaInput.h"
#include "Media/Pipeline.h"

namespace av {

namespace {

// The keys statusOfValueForKey can report as loaded; any other requested key fails once the probe
// has ended.
constexpr std::string_view kKeys[] = {"tracks", "playable", "duration"};

}  // namespace

// The options dictionary is not read; nothing loads until keys are requested.
std::shared_ptr<URLAsset> URLAsset::URLAssetWithURL(const ns::URL& url, const ns::Dictionary&) {
  auto asset = std::make_shared<URLAsset>();
  asset->url_ = url;
  return asset;
}

bool URLAsset::knownKey(std::string_view key) {
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// Keys are recorded without duplicates so that never-requested keys stay unknown. Setting probing_
// under the lock lets exactly one caller start the probe, however many call at once.
void URLAsset::loadValuesAsynchronouslyForKeys(std::vector<std::string> keys, std::function<void()> handler) {
  bool start = false, done = false;
  {
    std::lock_guard lock(mutex_);
    for (auto& key : keys)
      if (std::find(requested_.begin(), requested_.end(), key) == requested_.end()) requested_.push_back(key);
    done = probe_.has_value();
    if (!done && handler) waiting_.push_back(std::move(handler));
    start = !done && !probing_;
    if (start) probing_ = true;
  }
  auto queue = dispatch::getGlobalQueue(dispatch::QUEUE_PRIORITY_DEFAULT);
  if (done) {
    // Even with the result already there, the handler runs on the queue, never inside this call.
    if (handler) dispatch::async(queue, std::move(handler));
    return;
  }
  if (start) {
    auto self = std::static_pointer_cast<URLAsset>(shared_from_this());
    dispatch::async(queue, [self] { self->runProbe(); });
  }
}

void URLAsset::runProbe() {
  Probe result;
  {
    // The look waits on the network and on the worker; let the pool run other work meanwhile.
    ns::WorkerPool::BlockingScope blocking;
    // Shared with both event callbacks so it outlives whichever thread calls them; finished lets
    // the first event win and drops any later one.
    struct Outcome {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      ns::ErrorPtr error;
      bool failedNotMedia = false;
      detail::MediaInfo facts;
      std::vector<detail::TrackInfo> tracks;
    };
    auto outcome = std::make_shared<Outcome>();
    detail::Pipeline::Events events;
    events.facts = [outcome](const detail::MediaInfo& facts, const std::vector<detail::TrackInfo>& tracks) {
      std::lock_guard lock(outcome->mutex);
      if (outcome->finished) return;
      outcome->facts = facts;
      outcome->tracks = tracks;
      outcome->finished = true;
      outcome->done.notify_all();
    };
    events.failed = [outcome](ns::ErrorPtr error, bool notMedia) {
      std::lock_guard lock(outcome->mutex);
      if (outcome->finished) return;
      // No media this layer knows: not playable, with no error of its own.
      outcome->error = notMedia ? nullptr : std::move(error);
      outcome->failedNotMedia = notMedia;
      outcome->finished = true;
      outcome->done.notify_all();
    };
    detail::Pipeline::Options options;
    options.probe = true;
    options.paced = false;
    {
      // The probe pipeline lives only in this scope, so it is destroyed after the wait and before
      // the outcome is read.
      detail::Pipeline probe(url_.absoluteString(), std::make_shared<detail::Timeline>(), options, events);
      std::unique_lock lock(outcome->mutex);
      outcome->done.wait(lock, [&] { return outcome->finished; });
    }
    std::lock_guard lock(outcome->mutex);
    result.error = outcome->error;
    if (!outcome->error && !outcome->failedNotMedia) {
      for (const auto& t : outcome->tracks)
        result.tracks.push_back(
            std::make_shared<AssetTrack>(t.video ? kMediaTypeVideo : kMediaTypeAudio, t.supported));
      // A container with neither video nor audio is not playable, though its probe did not fail.
      result.playable = outcome->facts.hasVideo || outcome->facts.hasAudio;
      result.duration = outcome->facts.duration;
    }
  }
  // Handlers are taken out and run after the mutex is released, so a handler may call the
  // accessors, which lock it.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    probe_ = std::move(result);
    probing_ = false;
    handlers.swap(waiting_);
  }
  for (auto& handler : handlers) handler();
}

// Answers in order: unknown if never requested, loading until the probe ends, failed for a key
// outside kKeys, failed with the probe's error, else loaded. A not-media outcome carries no error,
// so its keys load while isPlayable stays false.
KeyValueStatus URLAsset::statusOfValueForKey(std::string_view key, ns::ErrorPtr* error) const {
  if (error) *error = nullptr;
  std::lock_guard lock(mutex_);
  if (std::find(requested_.begin(), requested_.end(), key) == requested_.end())
    return KeyValueStatus::unknown;
  if (!probe_) return KeyValueStatus::loading;
  if (!knownKey(key)) {
    if (error)
      *error = detail::mediaError(detail::kMediaErrorUnknown, "The operation could not be completed",
                                  "The key \"" + std::string(key) + "\" is not a key of an asset.");
    return KeyValueStatus::failed;
  }
  if (probe_->error) {
    if (error) *error = probe_->error;
    return KeyValueStatus::failed;
  }
  return KeyValueStatus::loaded;
}

bool URLAsset::isPlayable() const {
  std::lock_guard lock(mutex_);
  return probe_ && !probe_->error && probe_->playable;
}

std::vector<std::shared_ptr<AssetTrack>> URLAsset::tracks() const {
  std::lock_guard lock(mutex_);
  return probe_ && !probe_->error ? probe_->tracks : std::vector<std::shared_ptr<AssetTrack>>{};
}

// Invalid until a probe succeeds, indefinite when it found no duration, else seconds at a
// timescale of 1'000'000'000: 2.5 seconds becomes a value of 2'500'000'000.
Time URLAsset::duration() const {
  std::lock_guard lock(mutex_);
  if (!probe_ || probe_->error) return kTimeInvalid;
  if (!probe_->duration) return kTimeIndefinite;
  return TimeMakeWithSeconds(*probe_->duration, 1'000'000'000);
}

}  // namespace av
