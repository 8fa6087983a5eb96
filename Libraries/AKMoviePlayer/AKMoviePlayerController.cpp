/*
 * Plays a list of entries, each with a "url" and an "adv" flag, in a view that stacks the video, a
 * preview image, a black cover, a preview control bar and a start button. `setPlayList` or
 * `playItemFromList` parses an entry's URL. `setURL` then loads the asset's tracks and playability
 * off the main thread. `prepareToPlayAsset` builds a player item and observes its status, loaded
 * ranges and end, plus the player's current item and rate. All of these report through
 * `observeValueForKeyPath`, told apart by the addresses of four context ints. A ready item gets
 * time observers and may start playing, depending on `autoPlay_`, `firstInit_` and
 * `autoPlayItemFromList_`. A failed one is skipped when it is an ad, or else waits under the start
 * button for a retry. An item that reaches its end moves on to the next entry. `openingAsset_`
 * marks the one asset load whose result is still wanted.
 */
#include "AKMoviePlayer/AKMoviePlayerController.h"

#include <algorithm>
#include <cmath>

#include "Dispatch/Dispatch.h"
#include "Foundation/Bundle.h"
#include "Foundation/Format.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/RunLoop.h"
#include "Media/PlayerLayer.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/Application.h"
#include "UIKit/Device.h"
#include "UIKit/Font.h"
#include "UIKit/Label.h"

namespace {

// Only the addresses of these ints are used, as KVO contexts; their values are never read.
int AKMoviePlayerStatusObservationContext;
int AKMoviePlayerItemTimeRangesObservationContext;
int AKMoviePlayerCurrentItemObservationContext;
int AKMoviePlayerRateObservationContext;

constexpr const char* kTracksKey = "tracks";
constexpr const char* kPlayableKey = "playable";
constexpr const char* kStatusKey = "status";
constexpr const char* kLoadedTimeRangesKey = "loadedTimeRanges";
constexpr const char* kCurrentItemKey = "currentItem";
constexpr const char* kRateKey = "rate";

// Timescale for `seconds`: one second is 1'000'000'000 units, so `seconds(1.0)` is value 1e9 at
// timescale 1e9.
constexpr std::int32_t kNanoseconds = 1'000'000'000;

av::Time seconds(double s) { return av::TimeMakeWithSeconds(s, kNanoseconds); }

}  // namespace

AKMoviePlayerController::AKMoviePlayerController() = default;

AKMoviePlayerController::~AKMoviePlayerController() {
  // Teardown: nothing may call back into a controller that is going.
  if (player_ && timeObserver_) player_->removeTimeObserver(timeObserver_);
  if (player_ && playedTimeObserver_) player_->removeTimeObserver(playedTimeObserver_);
  if (playerItem_) {
    playerItem_->removeObserver(this, kStatusKey);
    playerItem_->removeObserver(this, kLoadedTimeRangesKey);
  }
  if (endObserver_) ns::NotificationCenter::defaultCenter()->removeObserver(endObserver_);
  if (player_) {
    if (observingPlayer_) {
      player_->removeObserver(this, kCurrentItemKey);
      player_->removeObserver(this, kRateKey);
    }
    player_->pause();
  }
  // Drops the application observers added in `init`.
  ns::NotificationCenter::defaultCenter()->removeObserver(this);
  // Also cancels a pending delayed `hideControlsBar` from `play`, so it cannot fire on a
  // controller that is gone.
  ns::cancelPreviousPerformRequestsWithTarget(this);
}

// Starts with `autoPlay_` and `firstInit_` set, so the first entry that becomes ready plays by
// itself.
std::shared_ptr<AKMoviePlayerController> AKMoviePlayerController::init() {
  ui::ViewController::init();
  isFullscreen_ = false;
  isLoading_ = true;
  firstInit_ = true;
  autoPlay_ = true;
  setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
  auto center = ns::NotificationCenter::defaultCenter();
  std::weak_ptr<AKMoviePlayerController> weak = self<AKMoviePlayerController>();
  // The blocks hold the controller weakly. Going to the background pauses playback; becoming
  // active again only refreshes the play/pause buttons.
  center->addObserver(
      shared_from_this(),
      [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->pause();
      },
      ui::kApplicationDidEnterBackgroundNotification);
  center->addObserver(
      shared_from_this(),
      [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->syncPlayPauseButtons();
      },
      ui::kApplicationDidBecomeActiveNotification);
  return self<AKMoviePlayerController>();
}

bool AKMoviePlayerController::isPhone() const {
  return ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::phone;
}

void AKMoviePlayerController::viewDidLoad() {
  auto v = view();
  const unsigned flexibleSize = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
  playerView_ = std::make_shared<AKMoviePlayerView>();
  playerView_->initWithFrame({});
  playerView_->setBackgroundColor(ui::Color::blackColor());
  playerView_->setAutoresizingMask(flexibleSize);
  // The view starts at a fixed 300 x 300. Every layer below takes this frame with flexible width
  // and height, so they all follow it when the view is resized.
  v->setFrame({0, 0, 300, 300});
  v->setClipsToBounds(true);
  playerView_->setFrame(v->frame());
  v->addSubview(playerView_);

  // Added above the player view, so a shown preview covers the video until `play` hides it.
  previewImgView_ = std::make_shared<ui::ImageView>();
  previewImgView_->initWithFrame(v->frame());
  previewImgView_->setAutoresizingMask(flexibleSize);
  previewImgView_->setContentMode(ui::ViewContentMode::scaleAspectFill);
  previewImgView_->setBackgroundColor(ui::Color::blackColor());
  previewImgView_->setHidden(true);
  v->addSubview(previewImgView_);

  // Added above the preview image and hidden. `prepareToPlayAsset` shows it for an entry that will
  // play from the list.
  blackScreen_ = std::make_shared<ui::View>();
  blackScreen_->initWithFrame(v->frame());
  blackScreen_->setAutoresizingMask(flexibleSize);
  blackScreen_->setBackgroundColor(ui::Color::blackColor());
  blackScreen_->setHidden(true);
  v->addSubview(blackScreen_);

  // Added last, so the preview bar stays above the video, the preview image and the black cover.
  previewControllBar_ = std::make_shared<AKMoviePreviewControllBar>();
  previewControllBar_->initWithParentFrame(v->frame());
  previewControllBar_->setDelegate(self<AKMoviePlayerController>());
  previewControllBar_->setHidden(true);
  v->addSubview(previewControllBar_);

  addGestureRecognizers();
  initScrubberTimer();
  syncPlayPauseButtons();
}

void AKMoviePlayerController::showBlackScreen() {
  // Forces the view to load first, so `blackScreen_` exists even when this is called before the
  // controller is shown.
  view();
  blackScreen_->setHidden(false);
}

void AKMoviePlayerController::hideBlackScreen() {
  view();
  blackScreen_->setHidden(true);
}

// The preview shows only while nothing plays and an image is set. A null image clears and hides
// the view, and any call lifts the black cover.
void AKMoviePlayerController::setPreviewImage(std::shared_ptr<ui::Image> image) {
  view();
  previewImage_ = std::move(image);
  hideBlackScreen();
  if (isPlaying()) {
    previewImgView_->setHidden(true);
  } else if (!previewImage_) {
    previewImgView_->setImage(nullptr);
    previewImgView_->setHidden(true);
  } else {
    previewImgView_->setImage(previewImage_);
    previewImgView_->setHidden(false);
  }
}

bool AKMoviePlayerController::isPlaying() const {
  // Counts as playing while a stored rate from scrubbing is nonzero, as well as while the player
  // itself runs.
  return restoreAfterScrubbingRate_ != 0 || (player_ && player_->rate() != 0);
}

// --- Playlist and loading

void AKMoviePlayerController::setPlayList(const ns::Array& playList) {
  // An empty list is ignored outright: it must not even pause what is playing.
  if (playList.empty()) return;
  // Pauses the old item before the list is replaced. The first entry then opens without the
  // play-from-list flag, so only `autoPlay_` or the start button decides whether it plays.
  pause();
  playList_ = playList;
  playItemFromList(0, false);
}

void AKMoviePlayerController::playItemFromList(int index, bool autoPlay) {
  view();
  // Set before the range check, so a bad index still overwrites the flag for the next item that
  // becomes ready.
  autoPlayItemFromList_ = autoPlay;
  if (index < 0 || static_cast<std::size_t>(index) >= playList_.size()) {
    ns::log("Error: no item in play list");
    return;
  }
  playingIndexItem_ = index;
  syncTimeLabel();
  syncScrubber();
  const ns::Value& entry = playList_[static_cast<std::size_t>(index)];
  const ns::Value& urlValue = entry["url"];
  // The URL is made only when "url" holds a string that parses; any other value takes the failure
  // path below.
  std::optional<ns::URL> url =
      urlValue.asString() ? ns::URL::URLWithString(*urlValue.asString()) : std::nullopt;
  checkNextAndPrevItemButton();
  // The ad flag goes to every bar that exists, so each shows controls for an ad or for a
  // programme.
  playingItemIsAdv_ = entry["adv"].boolValue();
  previewControllBar_->setIsAdv(playingItemIsAdv_);
  if (upperControllBar_) upperControllBar_->setIsAdv(playingItemIsAdv_);
  if (lowerControllBar_) lowerControllBar_->setIsAdv(playingItemIsAdv_);
  if (url) {
    setURL(*url);
    return;
  }
  // An address that does not parse is an asset that cannot be played.
  url_.reset();
  // Dropping the pending asset makes an earlier load that is still running return early at its
  // `openingAsset_` check.
  openingAsset_.reset();
  showActivity();
  hideActivity();
  assetFailedToPrepareForPlayback(ns::Error::make("StitchedStreamPlayer", 0, {}));
}

void AKMoviePlayerController::nextPlaylistItem(bool autoPlay) {
  // Clearing both flags means the next entry plays only when `autoPlay` is true, through
  // `autoPlayItemFromList_` in `itemBecameReady`. An index past the end only logs in
  // `playItemFromList`.
  autoPlay_ = false;
  firstInit_ = false;
  playItemFromList(playingIndexItem_ + 1, autoPlay);
}

void AKMoviePlayerController::setURL(const ns::URL& url) {
  url_ = url;
  showActivity();
  auto asset = av::URLAsset::URLAssetWithURL(url);
  // The asset now awaited; a later `setURL` or a reset replaces or clears it, and this load's
  // result is then ignored.
  openingAsset_ = asset;
  std::vector<std::string> keys = {kTracksKey, kPlayableKey};
  std::weak_ptr<AKMoviePlayerController> weak = self<AKMoviePlayerController>();
  // The blocks capture the asset strongly, so it lives until the main-queue hop has compared it
  // with `openingAsset_`.
  asset->loadValuesAsynchronouslyForKeys(keys, [weak, asset, keys] {
    dispatch::async(dispatch::mainQueue(), [weak, asset, keys] {
      auto self = weak.lock();
      // A reset, a newer entry or teardown has moved on: this asset is no longer wanted.
      if (!self || self->openingAsset_ != asset) return;
      self->openingAsset_.reset();
      self->prepareToPlayAsset(asset, keys);
    });
  });
}

void AKMoviePlayerController::prepareToPlayAsset(const std::shared_ptr<av::URLAsset>& asset,
                                                 const std::vector<std::string>& keys) {
  showActivity();
  if (isFullscreen_ && upperControllBar_) upperControllBar_->didSetNewItem();
  if (autoPlayItemFromList_) showBlackScreen();
  for (const auto& key : keys) {
    // Only a key whose status is `failed` is asked again with an error out-parameter. That error
    // is what gets reported.
    if (asset->statusOfValueForKey(key) == av::KeyValueStatus::failed) {
      hideActivity();
      ns::ErrorPtr error;
      if (asset->statusOfValueForKey(key, &error) == av::KeyValueStatus::failed) {
        assetFailedToPrepareForPlayback(error);
        return;
      }
    }
  }
  if (!asset->isPlayable()) {
    hideActivity();
    ns::Dictionary info;
    info.set(ns::kLocalizedDescriptionKey, ns::localizedString("Item cannot be played"));
    info.set(ns::kLocalizedFailureReasonErrorKey,
             ns::localizedString("The assets tracks were loaded, but could not be made playable."));
    assetFailedToPrepareForPlayback(ns::Error::make("StitchedStreamPlayer", 0, std::move(info)));
    return;
  }
  // Must run before `playerItem_` is replaced, because removal goes through the item currently
  // held.
  removeItemObservers();
  playerItem_ = av::PlayerItem::playerItemWithAsset(asset);
  auto me = shared_from_this();
  // The initial option delivers the item's current status at once, so an item that is already
  // ready still reaches `itemBecameReady`.
  playerItem_->addObserver(me, kStatusKey,
                           ns::KeyValueObservingOptionNew | ns::KeyValueObservingOptionInitial,
                           &AKMoviePlayerStatusObservationContext);
  playerItem_->addObserver(me, kLoadedTimeRangesKey, ns::KeyValueObservingOptionNew,
                           &AKMoviePlayerItemTimeRangesObservationContext);
  std::weak_ptr<AKMoviePlayerController> weak = self<AKMoviePlayerController>();
  std::weak_ptr<av::PlayerItem> weakItem = playerItem_;
  // The end notification is limited to this item object, so the end of an earlier item cannot
  // advance the list.
  endObserver_ = ns::NotificationCenter::defaultCenter()->addObserverForName(
      av::kPlayerItemDidPlayToEndTimeNotification,
      ns::Value(std::static_pointer_cast<ns::Object>(playerItem_)), [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->playerItemDidReachEnd();
      });
  seekToZeroBeforePlay_ = false;
  // The player is made once and reused for later items. `observingPlayer_` records that its two
  // observers are in place, so they are added only once.
  if (!player_) {
    player_ = av::Player::playerWithPlayerItem(playerItem_);
    player_->setAllowsExternalPlayback(true);
    player_->addObserver(me, kCurrentItemKey,
                         ns::KeyValueObservingOptionNew | ns::KeyValueObservingOptionInitial,
                         &AKMoviePlayerCurrentItemObservationContext);
    player_->addObserver(me, kRateKey, ns::KeyValueObservingOptionNew | ns::KeyValueObservingOptionInitial,
                         &AKMoviePlayerRateObservationContext);
    observingPlayer_ = true;
  }
  // A newly made player already holds the item; a reused one gets it swapped in, and the buttons
  // are refreshed for it.
  if (player_->currentItem() != playerItem_) {
    player_->replaceCurrentItemWithPlayerItem(playerItem_);
    syncPlayPauseButtons();
  }
}

void AKMoviePlayerController::removeItemObservers() {
  if (endObserver_) {
    ns::NotificationCenter::defaultCenter()->removeObserver(endObserver_);
    endObserver_.reset();
  }
  if (!playerItem_) return;
  playerItem_->removeObserver(this, kStatusKey);
  playerItem_->removeObserver(this, kLoadedTimeRangesKey);
}

void AKMoviePlayerController::removePlayerObservers() {
  if (!player_ || !observingPlayer_) return;
  player_->removeObserver(this, kCurrentItemKey);
  player_->removeObserver(this, kRateKey);
  observingPlayer_ = false;
}

void AKMoviePlayerController::observeValueForKeyPath(std::string_view keyPath, ns::Object& object,
                                                     const ns::Value& change, void* context) {
  const ns::Value& value = change[ns::kKeyValueChangeNewKey];
  if (context == &AKMoviePlayerStatusObservationContext) {
    // A status from an item that has already been replaced is ignored.
    if (&object != playerItem_.get()) return;
    syncPlayPauseButtons();
    switch (static_cast<av::PlayerItemStatus>(value.intValue())) {
      case av::PlayerItemStatus::unknown:
        removePlayerTimeObserver();
        syncScrubber();
        previewControllBar_->setHidden(true);
        break;
      case av::PlayerItemStatus::readyToPlay:
        itemBecameReady();
        break;
      case av::PlayerItemStatus::failed:
        assetFailedToPrepareForPlayback(playerItem_->error());
        break;
    }
  } else if (context == &AKMoviePlayerRateObservationContext) {
    syncPlayPauseButtons();
  } else if (context == &AKMoviePlayerCurrentItemObservationContext) {
    // A cleared current item hides the preview bar. Any other item attaches the player to the view
    // with aspect-fit gravity.
    if (value.isNull() || value.isNil()) {
      previewControllBar_->setHidden(true);
    } else {
      playerView_->setPlayer(player_);
      playerView_->setVideoFillMode(av::kLayerVideoGravityResizeAspect);
      syncPlayPauseButtons();
    }
  } else if (context == &AKMoviePlayerItemTimeRangesObservationContext) {
    syncLoadedTime();
  } else {
    ui::ViewController::observeValueForKeyPath(keyPath, object, change, context);
  }
}

void AKMoviePlayerController::itemBecameReady() {
  // Any old scrubber observer is removed before `initScrubberTimer` sets one up, so each ready
  // item starts fresh.
  removePlayerTimeObserver();
  initScrubberTimer();
  syncScrubber();
  previewControllBar_->setItemDuration(playerItemDuration());
  previewControllBar_->setHidden(true);
  std::weak_ptr<AKMoviePlayerController> weak = self<AKMoviePlayerController>();
  // Kept so that it goes together with the scrubber observer, one per ready entry.
  playedTimeObserver_ =
      player_->addPeriodicTimeObserverForInterval(seconds(1.0), dispatch::mainQueue(), [weak](av::Time) {
        if (auto self = weak.lock()) self->syncTimeLabel();
      });
  hideActivity();
  syncTimeLabel();
  if (!isPhone()) checkVisibilityPreviewControllBar();
  if (isFullscreen_ && upperControllBar_) upperControllBar_->setItemDuration(playerItemDuration());
  // On a fresh controller `autoPlay_` plays the first ready item, then clears both flags. Later
  // items with `firstInit_` set, such as after `preparePlayList`, get the start button instead. An
  // item opened from the list with autoplay plays regardless, and that flag is cleared here so it
  // counts for one item only.
  if (autoPlay_) {
    play();
    autoPlay_ = false;
    firstInit_ = false;
  } else if (firstInit_) {
    setStartButton();
  }
  if (autoPlayItemFromList_) play();
  autoPlayItemFromList_ = false;
  syncPlayPauseButtons();
}

void AKMoviePlayerController::setStartButton() {
  view();
  // The button is made once and kept centred. On a 300 x 300 view it is {117, 117, 66, 66}.
  if (!startButton_) {
    startButton_ = ui::Button::buttonWithType(ui::ButtonType::custom);
    cg::Rect b = view()->bounds();
    startButton_->setFrame({std::floor((b.width() - 66) / 2), std::floor((b.height() - 66) / 2), 66, 66});
    startButton_->setAutoresizingMask(
        ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
        ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    startButton_->setImage(ui::Image::imageNamed("AKMovieImages.bundle/startPlay"), ui::ControlStateNormal);
    startButton_->addTarget(self<AKMoviePlayerController>(), &AKMoviePlayerController::startPlay,
                            ui::ControlEventTouchDown);
    view()->addSubview(startButton_);
  }
  startButton_->setHidden(false);
}

void AKMoviePlayerController::startPlay() {
  if (startButton_) startButton_->setHidden(true);
  // After a failure, the start button retries the same entry with autoplay instead of playing the
  // player's stale item.
  if (isItemHasError_) {
    isItemHasError_ = false;
    playItemFromList(playingIndexItem_, true);
    return;
  }
  firstInit_ = false;
  play();
}

void AKMoviePlayerController::play() {
  view();
  // Set when an item reached its end, so playing again starts from zero instead of the end.
  if (seekToZeroBeforePlay_) {
    seekToZeroBeforePlay_ = false;
    if (player_) player_->seekToTime(av::kTimeZero);
  }
  previewImgView_->setHidden(true);
  blackScreen_->setHidden(true);
  if (startButton_) startButton_->setHidden(true);
  if (player_) player_->play();
  // On the phone, playing always switches to fullscreen and hides the inline bar.
  if (isPhone()) {
    previewControllBar_->setHidden(true);
    goToFullscreen();
  }
  syncPlayPauseButtons();
  // Ads keep the control bar up; for other items the bar hides after a delay, which the destructor
  // cancels.
  if (playingItemIsAdv_) {
    showControlsBar();
  } else {
    scheduleAfterDelay("hideControlsBar", &AKMoviePlayerController::hideControlsBar);
  }
}

void AKMoviePlayerController::pause() {
  if (player_) player_->pause();
  syncPlayPauseButtons();
}

void AKMoviePlayerController::syncPlayPauseButtons() {
  if (!previewControllBar_) return;
  bool playing = isPlaying();
  if (playing) {
    previewControllBar_->showPauseButton();
    if (lowerControllBar_) lowerControllBar_->showPauseButton();
  } else {
    previewControllBar_->showPlayButton();
    if (lowerControllBar_) lowerControllBar_->showPlayButton();
  }
  // On the phone, an ad's lower bar is shown only while paused.
  if (isPhone() && playingItemIsAdv_ && lowerControllBar_) {
    if (playing)
      lowerControllBar_->hide();
    else
      lowerControllBar_->show();
  }
}

void AKMoviePlayerController::playerItemDidReachEnd() {
  seekToZeroBeforePlay_ = true;
  // With a later entry left, it opens with autoplay; after the last entry, `nextVideo` takes over.
  if (static_cast<std::size_t>(playingIndexItem_ + 1) < playList_.size()) {
    nextPlaylistItem(true);
  } else {
    nextVideo();
  }
}

void AKMoviePlayerController::preparePlayList() {
  // Does nothing in fullscreen, like `resetPlayList`.
  if (isFullscreen_) return;
  isReset_ = false;
  // Rebuilds from a copy of the current list, opening the first entry again. `firstInit_` is set
  // afterwards, so when that entry is ready it waits under the start button unless `autoPlay_` is
  // still set.
  if (!playList_.empty()) setPlayList(ns::Array(playList_));
  firstInit_ = true;
  if (previewImage_) setPreviewImage(previewImage_);
}

void AKMoviePlayerController::resetPlayList() {
  if (isFullscreen_) return;
  isReset_ = true;
  // Tears down in order: pause, drop the pending asset, then remove the observers. All of this
  // must happen while `player_` and `playerItem_` still hold the observed objects, before both are
  // cleared. The next `setPlayList` builds a new player.
  pause();
  openingAsset_.reset();
  removePlayerTimeObserver();
  removeItemObservers();
  removePlayerObservers();
  playingIndexItem_ = 0;
  if (player_) player_->replaceCurrentItemWithPlayerItem(nullptr);
  playerItem_.reset();
  player_.reset();
  if (playerView_) playerView_->setPlayer(nullptr);
  if (startButton_) {
    startButton_->removeFromSuperview();
    startButton_.reset();
  }
}

// --- Times

av::Time AKMoviePlayerController::playerItemDuration() const {
  // Invalid until the current item is ready, so bars never get a duration for an item that is
  // still loading.
  auto item = player_ ? player_->currentItem() : nullptr;
  if (item && item->status() == av::PlayerItemStatus::readyToPlay) return item->duration();
  return av::kTimeInvalid;
}

double AKMoviePlayerController::availableDuration() const {
  auto item = player_ ? player_->currentItem() : nullptr;
  // Only the first loaded range is used, measured to its end. A range starting at 10 s and lasting
  // 25 s gives 35.
  if (!item || item->loadedTimeRanges().empty()) return 0;
  const av::TimeRange& range = item->loadedTimeRanges().front();
  return av::TimeGetSeconds(range.start) + av::TimeGetSeconds(range.duration);
}

void AKMoviePlayerController::syncTimeLabel() {
  if (!previewControllBar_) return;
  av::Time now = player_ ? player_->currentTime() : av::kTimeZero;
  previewControllBar_->syncPlayedTime(now);
  if (isFullscreen_ && upperControllBar_) upperControllBar_->syncPlayedTime(now);
}

void AKMoviePlayerController::syncLoadedTime() {
  double loaded = availableDuration();
  previewControllBar_->syncLoadedTime(loaded);
  if (isFullscreen_ && upperControllBar_) upperControllBar_->syncLoadedTime(loaded);
}

// --- Activity

void AKMoviePlayerController::showActivity() {
  // In fullscreen the bars show loading and the lower bar's buttons are disabled. Inline, a
  // spinner and label appear in a 110 x 20 view near the bottom; on a 300 x 300 view it sits at
  // {95, 270}.
  isLoading_ = true;
  if (isFullscreen_) {
    if (upperControllBar_) {
      upperControllBar_->setLoading(true);
      upperControllBar_->show();
    }
    if (lowerControllBar_) {
      lowerControllBar_->setButtonsEnabled(false);
      lowerControllBar_->show();
    }
    if (socialControllBar_) socialControllBar_->hide();
    return;
  }
  previewControllBar_->setHidden(true);
  auto v = view();
  // An inline indicator that is already attached is not added a second time.
  if (activityView_ && activityView_->superview() == v) return;
  cg::Rect b = v->bounds();
  activityView_ = std::make_shared<ui::View>();
  activityView_->initWithFrame({std::floor((b.width() - 110) / 2), b.height() - 30, 110, 20});
  activityView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                     ui::ViewAutoresizingFlexibleRightMargin |
                                     ui::ViewAutoresizingFlexibleTopMargin);
  auto spinner = std::make_shared<ui::ActivityIndicatorView>();
  spinner->initWithFrame({0, 0, 20, 20});
  spinner->startAnimating();
  activityView_->addSubview(spinner);
  auto label = std::make_shared<ui::Label>();
  label->initWithFrame({30, 0, 80, 20});
  label->setText("Загрузка...");
  label->setFont(ui::Font::boldSystemFontOfSize(14));
  label->setTextColor(ui::Color::whiteColor());
  label->setBackgroundColor(ui::Color::clearColor());
  activityView_->addSubview(label);
  v->addSubview(activityView_);
}

void AKMoviePlayerController::hideActivity() {
  // Fullscreen bars are re-enabled; inline, the indicator view is detached but kept.
  isLoading_ = false;
  if (isFullscreen_) {
    if (upperControllBar_) upperControllBar_->setLoading(false);
    if (lowerControllBar_) lowerControllBar_->setButtonsEnabled(true);
    return;
  }
  if (activityView_) activityView_->removeFromSuperview();
}

// --- Failures

void AKMoviePlayerController::assetFailedToPrepareForPlayback(const ns::ErrorPtr&) {
  // The indicator goes whatever failed, or taps stay dead and "Загрузка..." stays up for ever.
  hideActivity();
  // A failed ad is skipped to the next entry without autoplay. `firstInit_` is then put back to
  // the saved value, so on the phone an unstarted entry waits under the start button.
  if (playingItemIsAdv_) {
    // On the phone the inline player takes no taps and shows no bar: a programme waiting
    // without the start button could never be played, so one the user has not started yet
    // waits under it, as a fresh page's first entry does.
    const bool waiting = firstInit_ && isPhone();
    nextPlaylistItem(false);
    firstInit_ = waiting;
    return;
  }
  // A failed programme leaves fullscreen, stops the time updates and shows the start button. It
  // sets `isItemHasError_`, so the button's tap in `startPlay` reloads this entry.
  backFromFullscreen();
  removePlayerTimeObserver();
  syncScrubber();
  previewControllBar_->setHidden(true);
  setStartButton();
  isItemHasError_ = true;
  showErrorAlert();
}

void AKMoviePlayerController::showErrorAlert() {
  // The alert has a title, a message and a single "OK" button, with no delegate.
  auto alert = std::make_shared<ui::AlertView>();
  alert->initWithTitle("Ошибка", "Выбранный вами эпизод временно недоступен. Повторите попытку позже.", {},
                       "OK", {});
  alert->show();
}
