/*
 * Gives a player one input to play: the item owns the shared timeline and, while attached to a
 * player, a decoding pipeline started at the timeline's position. Pipeline events arrive on worker
 * threads and are posted to the main queue. There they act only if the item is still alive and its
 * generation still matches, so late events from a replaced or failed pipeline are dropped. Rate,
 * seek and end changes first set the timeline, then tell the pipeline. Pictures are always asked
 * for at the timeline's current position.
 */
#include "Media/PlayerItem.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "Foundation/Value.h"
#include "Media/Pipeline.h"
#include "Media/Player.h"

namespace av {

namespace {

// Time values carry this many units per second.
constexpr std::int32_t kTimescale = 1'000'000'000;
// How long a picture is waited for under the manual clock (sanitizer builds are slow).
constexpr double kPictureWait = 20.0;

}  // namespace

// One timeline for the item's whole life, handed to every pipeline it starts, so the position
// survives a detach and a later attach.
PlayerItem::PlayerItem() : timeline_(std::make_shared<detail::Timeline>()) {}

// The pipeline's threads are stopped and joined here at the latest.
PlayerItem::~PlayerItem() = default;

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithAsset(const std::shared_ptr<URLAsset>& asset) {
  return std::make_shared<PlayerItem>()->initWithAsset(asset);
}

std::shared_ptr<PlayerItem> PlayerItem::initWithAsset(const std::shared_ptr<URLAsset>& asset) {
  asset_ = asset;
  return std::static_pointer_cast<PlayerItem>(shared_from_this());
}

Time PlayerItem::duration() const {
  // Indefinite until the pipeline reports ready, and for a live stream, which reports no duration.
  if (!durationKnown_ || !duration_) return kTimeIndefinite;
  return TimeMakeWithSeconds(*duration_, kTimescale);
}

double PlayerItem::position() const { return timeline_->position(); }

Time PlayerItem::currentTime() const { return TimeMakeWithSeconds(position(), kTimescale); }

ns::Value PlayerItem::valueForKey(std::string_view key) const {
  if (key == "status") return ns::Value(int(status_));
  if (key == "loadedTimeRanges") {
    ns::Array ranges;
    for (const TimeRange& r : loadedTimeRanges_)
      ranges.push_back(
          ns::Dictionary{{"start", TimeGetSeconds(r.start)}, {"duration", TimeGetSeconds(r.duration)}});
    return ns::Value(std::move(ranges));
  }
  return ns::Object::valueForKey(key);
}

void PlayerItem::attach(const std::shared_ptr<Player>& player) {
  player_ = player;
  // The player is recorded even when no pipeline is started: one already runs, the item failed, or
  // it has no asset.
  if (pipeline_ || status_ == PlayerItemStatus::failed || !asset_) return;
  // Each new pipeline gets a fresh generation; detach and pipelineFailed bump it as well, so
  // anything queued for an older pipeline is ignored.
  std::uint64_t generation = ++generation_;
  std::weak_ptr<PlayerItem> weak = std::static_pointer_cast<PlayerItem>(shared_from_this());
  // Workers report on their threads; the item hears on the main queue, if it is still there
  // and still playing the same pipeline.
  auto onMain = [weak, generation](auto call) {
    dispatch::async(dispatch::mainQueue(), [weak, generation, call] {
      if (auto item = weak.lock(); item && item->generation_ == generation) call(*item);
    });
  };
  detail::Pipeline::Events events;
  events.ready = [onMain](const detail::MediaInfo& info) {
    onMain([info](PlayerItem& item) { item.pipelineReady(info.presentationSize, info.duration); });
  };
  events.failed = [onMain](ns::ErrorPtr error, bool) {
    onMain([error](PlayerItem& item) { item.pipelineFailed(error); });
  };
  events.loaded = [onMain](double start, double end) {
    onMain([start, end](PlayerItem& item) { item.pipelineLoaded(start, end); });
  };
  detail::Pipeline::Options options;
  // Decoding starts where the timeline stands, so a re-attached item resumes rather than
  // restarting at zero.
  options.start = position();
  // Zero means no box was ever set; the pipeline's default box is kept then.
  if (boxWidth_ > 0 && boxHeight_ > 0) {
    options.boxWidth = boxWidth_;
    options.boxHeight = boxHeight_;
  }
  pipeline_ = std::make_unique<detail::Pipeline>(asset_->URL().absoluteString(), timeline_, options,
                                                 std::move(events));
}

void PlayerItem::detach() {
  player_.reset();
  ++generation_;
  rate_ = 0;
  // The timeline is frozen at its present position before the pipeline goes, whose destruction
  // stops and joins its threads.
  timeline_->set(position(), 0);
  pipeline_.reset();
}

void PlayerItem::setPlaybackRate(double rate) {
  rate_ = rate;
  applyRate();
}

void PlayerItem::applyRate() {
  // Only a ready item moves; before that the rate is kept in rate_ and applied when setStatus
  // reaches readyToPlay.
  timeline_->set(position(), status_ == PlayerItemStatus::readyToPlay ? rate_ : 0);
  if (pipeline_) pipeline_->timelineChanged();
}

bool PlayerItem::isMoving() const { return status_ == PlayerItemStatus::readyToPlay && rate_ != 0; }

void PlayerItem::seekTo(double seconds) {
  // Clamped into the media once its duration is known, e.g. 90 on a 60-second item becomes 60. The
  // timeline is set before the pipeline is told, so the worker hears a matching position.
  double target = std::max(0.0, seconds);
  if (durationKnown_ && duration_) target = std::min(target, *duration_);
  timeline_->set(target, status_ == PlayerItemStatus::readyToPlay ? rate_ : 0);
  if (pipeline_) {
    pipeline_->seek(target);
    pipeline_->timelineChanged();
  }
}

void PlayerItem::stopAtEnd() {
  rate_ = 0;
  // A live stream has no duration, so it stops where it is.
  timeline_->set(duration_.value_or(position()), 0);
  if (pipeline_) pipeline_->timelineChanged();
}

cg::ImagePtr PlayerItem::currentPicture(bool wait) {
  if (!pipeline_) return nullptr;
  // Waits only once ready; before that it returns whatever is decoded without blocking.
  return pipeline_->frameAt(position(), wait && status_ == PlayerItemStatus::readyToPlay, kPictureWait);
}

bool PlayerItem::hasPictureForCurrentTime() { return pipeline_ && pipeline_->hasFrameFor(position()); }

std::optional<double> PlayerItem::nextPictureTime() {
  if (!pipeline_) return std::nullopt;
  return pipeline_->nextPictureTime(position());
}

void PlayerItem::setPictureBox(int width, int height) {
  if (width <= 0 || height <= 0) return;
  boxWidth_ = width;
  boxHeight_ = height;
  if (pipeline_) pipeline_->setBox(width, height);
}

void PlayerItem::setStatus(PlayerItemStatus status) {
  // A repeated status sends no change notifications and does not reapply the rate.
  if (status == status_) return;
  willChangeValueForKey("status");
  status_ = status;
  if (status == PlayerItemStatus::readyToPlay) applyRate();
  // The player sets its clock and timers before anyone hears of the change.
  if (auto player = player_.lock()) player->itemStatusChanged(*this);
  didChangeValueForKey("status");
}

void PlayerItem::pipelineReady(cg::Size size, std::optional<double> duration) {
  duration_ = duration;
  durationKnown_ = true;
  if (duration) timeline_->setEnd(*duration);
  presentationSize_ = size;
  setStatus(PlayerItemStatus::readyToPlay);
}

void PlayerItem::pipelineFailed(ns::ErrorPtr error) {
  error_ = std::move(error);
  // Its workers have stopped; let them go.
  ++generation_;
  pipeline_.reset();
  setStatus(PlayerItemStatus::failed);
}

void PlayerItem::pipelineLoaded(double start, double end) {
  willChangeValueForKey("loadedTimeRanges");
  // Replaces the single range each time; a reversed span gets zero length, e.g. start 10, end 8.
  loadedTimeRanges_ = {TimeRangeMake(TimeMakeWithSeconds(start, kTimescale),
                                     TimeMakeWithSeconds(std::max(0.0, end - start), kTimescale))};
  didChangeValueForKey("loadedTimeRanges");
}

}  // namespace av
