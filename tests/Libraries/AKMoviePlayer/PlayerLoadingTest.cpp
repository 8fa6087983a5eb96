/*
 * Tests how the player controller loads a play list and starts playing it. While an entry opens,
 * the activity indicator sits in the player's view. Once the entry is ready, either the start
 * button waits or auto-play begins. Each test makes an `ns::ManualClock`, so played time moves
 * only through `clock.advance`, and the `now()` checks are against those advances. The cases cover
 * an advertisement followed by a programme, failing entries and their alerts, retrying through the
 * start button, an empty play list, assets that finish opening after the page or the controller
 * has gone, and going to the background.
 */
#include "Media/MediaError.h"
#include "PlayerControllerTestSupport.h"
#include "support/LogCapture.h"

namespace {

using playertest::overrideWith;
using playertest::PlayerControllerTest;

// Three clock seconds pass before the touch and played time stays 0. Two seconds after the touch
// it is about 2, so playback begins at the touch and not at readiness.
TEST_F(PlayerControllerTest, AFreshPageWaitsUnderTheStartButtonAndPlaysOnlyOnIt) {
  ns::ManualClock clock;
  makePlayer();
  player->setPlayList({programme()});
  EXPECT_TRUE(player->isLoading());
  ASSERT_NE(player->activityView(), nullptr);
  // While loading, the indicator is a subview of the player's own view. After `waitReady` it is
  // detached and its superview is null.
  EXPECT_EQ(player->activityView()->superview(), player->view());
  ASSERT_TRUE(waitReady());
  EXPECT_EQ(player->activityView()->superview(), nullptr);
  EXPECT_TRUE(startButtonShown());
  clock.advance(3);
  EXPECT_EQ(now(), 0) << "nothing plays before the start button";
  player->startButton()->sendActionsForControlEvents(ui::ControlEventTouchDown);
  EXPECT_FALSE(startButtonShown());
  // Touching the start button also clears `firstInit`.
  EXPECT_FALSE(player->firstInit());
  clock.advance(2);
  EXPECT_NEAR(now(), 2, 1e-3);
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(PlayerControllerTest, AnAdvertisementIsFollowedByTheProgrammeWhichPlaysByItself) {
  ns::ManualClock clock;
  // An advertisement that ends between two of the played time's seconds.
  const double advertSeconds = 7.6;
  // The overriding playlist has segments of 4.0 and 3.6 seconds, which sum to the 7.6 in
  // `advertSeconds` that the item's duration is checked against.
  server_->setOverride(
      "/video/adv1/index.m3u8",
      overrideWith(&sampleservice::Override::body,
                   std::string("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nsegment0.ts\n"
                               "#EXTINF:3.6,\nsegment1.ts\n#EXT-X-ENDLIST\n")));
  makePlayer();
  player->setAutoPlay(true);
  player->setPlayList({advert("/video/adv1/index.m3u8"), programme()});
  ASSERT_TRUE(waitReady());
  EXPECT_TRUE(player->playingItemIsAdv());
  EXPECT_TRUE(player->previewControllBar()->isAdv());
  EXPECT_NEAR(playertest::secondsOf(player->player()->currentItem()->duration()), advertSeconds, 1e-3);
  // Advancing exactly the advertisement's length, which ends between seconds 7 and 8, must already
  // make entry 1 current with no further clock time.
  clock.advance(advertSeconds);
  EXPECT_EQ(player->playingIndexItem(), 1) << "the next entry follows the end at once";
  ASSERT_TRUE(waitReady());
  EXPECT_FALSE(player->playingItemIsAdv());
  // Auto-play is on, so the programme after the advertisement gets no start button.
  EXPECT_FALSE(startButtonShown());
  clock.advance(1);
  EXPECT_NEAR(now(), 1, 1e-3) << "the programme opened with auto-play";
}

TEST_F(PlayerControllerTest, AFilmStopsAtItsEnd) {
  ns::ManualClock clock;
  makePlayer();
  player->setAutoPlay(true);
  player->setPlayList({programme()});
  ASSERT_TRUE(waitReady());
  // Advancing five seconds past `kProgrammeSeconds` makes sure the end has been passed. The index
  // stays 0 and no `get_title` request goes out.
  clock.advance(playertest::kProgrammeSeconds + 5);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->playingIndexItem(), 0);
  EXPECT_EQ(server_->requestsFor("get_title").size(), 0u) << "a film has no next episode";
  // Played again, it starts over.
  player->play();
  clock.advance(1);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(now(), 1, 1e-3);
}

TEST_F(PlayerControllerTest, FailuresOfEntries) {
  // Each case gives a play list and the state expected once `waitReady` returns. `phone` defaults
  // to false, so only the case that sets it uses the phone profile.
  struct Case {
    const char* name;
    ns::Array playList;
    int index;         // the entry current after the failure
    bool alert;        // the error alert shows
    bool startButton;  // the start button waits (a skipped advertisement leaves only the bars)
    bool phone = false;
  };
  const Case cases[] = {
      {"failing advertisement skipped to a waiting programme",
       {advert("/video/none/clip.mp4"), programme()},
       1,
       false,
       false},
      // The phone's inline player has neither bars nor taps: only the start button plays it.
      {"failing advertisement on the phone skipped to a programme under the start button",
       {advert("/video/none/clip.mp4"), programme()},
       1,
       false,
       true,
       true},
      {"failing programme", {programme("/video/none/clip.mp4")}, 0, true, true},
      {"unparsable address", {ns::Dictionary{{"url", "::not a url"}, {"adv", false}}}, 0, true, true},
      {"failing advertisement alone", {advert("/video/none/clip.mp4")}, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ManualClock clock;
    makePlayer(c.phone ? ui::DeviceProfile::phone() : ui::DeviceProfile::tablet());
    player->setPlayList(c.playList);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(player->playingIndexItem(), c.index);
    EXPECT_EQ(alertCount(), c.alert ? 1u : 0u);
    EXPECT_EQ(startButtonShown(), c.startButton);
    // The indicator is gone whatever failed.
    EXPECT_TRUE(!player->activityView() || !player->activityView()->superview());
    // `TearDown` runs at the end of each pass so that the next `makePlayer` starts from a fresh
    // controller.
    TearDown();
  }
}

// An item that fails while it loads (its status turns failed) takes the indicator down too, so
// taps work again and a lone advertisement does not show "Загрузка..." for ever.
TEST_F(PlayerControllerTest, AnItemFailingWhileLoadingTakesTheIndicatorDown) {
  for (bool advertisement : {true, false}) {
    SCOPED_TRACE(advertisement ? "advertisement" : "programme");
    ns::ManualClock clock;
    makePlayer();
    player->setPlayList({advertisement ? advert() : programme()});
    ASSERT_TRUE(waitReady());
    // `startPlay` and `showActivity` put the player into the loading state by hand, which is
    // asserted before the failure is delivered.
    player->startPlay();
    player->showActivity();
    ASSERT_TRUE(player->isLoading());
    // The failure is handed straight to `assetFailedToPrepareForPlayback` with the media error
    // domain, without going through the server.
    player->assetFailedToPrepareForPlayback(ns::Error::make(av::kMediaErrorDomain, -11800));
    EXPECT_FALSE(player->isLoading());
    EXPECT_TRUE(!player->activityView() || !player->activityView()->superview());
    TearDown();
  }
}

TEST_F(PlayerControllerTest, AFailingProgrammeAlertsOnceAndTheStartButtonRetriesIt) {
  ns::ManualClock clock;
  makePlayer();
  std::string path = "/video/1001/clip.mp4";
  // The 404 override makes the asset fail, so `spinUntil` waits for `isItemHasError` instead of
  // for readiness.
  server_->setOverride(path, overrideWith(&sampleservice::Override::status, 404));
  player->setPlayList({programme(path)});
  ASSERT_TRUE(testsupport::spinUntil([&] { return player->isItemHasError(); }));
  ASSERT_EQ(alertCount(), 1u);
  EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(),
            "Выбранный вами эпизод временно недоступен. Повторите попытку позже.");
  // While the item is in error, touches on the player's view are refused.
  EXPECT_FALSE(player->gestureShouldReceiveTouch(player->view().get()));
  ui::AlertView::dismissAll();
  // The overrides are cleared before the touch, so the retry loads the same path successfully.
  server_->clearOverrides();
  player->startButton()->sendActionsForControlEvents(ui::ControlEventTouchDown);
  // The error flag clears as soon as the start button is touched, before the item is ready again.
  EXPECT_FALSE(player->isItemHasError());
  ASSERT_TRUE(waitReady());
  clock.advance(1);
  EXPECT_NEAR(now(), 1, 1e-3) << "the retry plays by itself";
  EXPECT_EQ(alertCount(), 0u);
}

TEST_F(PlayerControllerTest, AnEmptyPlayListChangesNothingNotEvenPlayback) {
  ns::ManualClock clock;
  makePlayer();
  player->setAutoPlay(true);
  player->setPlayList({programme()});
  ASSERT_TRUE(waitReady());
  clock.advance(1);
  // An empty list is ignored: the one-entry list stays and playback goes on.
  player->setPlayList({});
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(player->playList().size(), 1u);
  testsupport::LogCapture log;
  // Index 1 is past the end of the one-entry list. The call logs the error and leaves playback
  // running.
  player->playItemFromList(1, true);
  EXPECT_TRUE(log.contains("Error: no item in play list"));
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(PlayerControllerTest, AnAssetStillOpeningWhenThePageGoesIsDropped) {
  ns::ManualClock clock;
  makePlayer();
  std::string path = "/video/1001/clip.mp4";
  // The half-second delay keeps the asset opening until after `resetPlayList`. `waitForRequests`
  // confirms the request reached the server, and `afterAssetOf` lets the late completion run.
  server_->setOverride(path, overrideWith(&sampleservice::Override::delaySeconds, 0.5));
  player->setAutoPlay(true);
  player->setPlayList({programme(path)});
  player->resetPlayList();
  ASSERT_TRUE(server_->waitForRequests(1, 30));
  afterAssetOf(path);
  EXPECT_EQ(player->player(), nullptr) << "no player made behind a page that has gone";
}

TEST_F(PlayerControllerTest, ANewerEntryWinsOverAnOlderOneStillOpening) {
  ns::ManualClock clock;
  makePlayer();
  std::string slow = "/video/1002/clip.mp4";
  // The one-second delay makes the older entry's asset finish after the second `setPlayList`, so
  // the newer entry's item must be the one kept.
  server_->setOverride(slow, overrideWith(&sampleservice::Override::delaySeconds, 1.0));
  player->setPlayList({programme(slow)});
  player->setPlayList({programme("/video/1001/index.m3u8")});
  ASSERT_TRUE(waitReady());
  afterAssetOf(slow);
  ASSERT_NE(player->playerItem(), nullptr);
  EXPECT_EQ(player->playerItem()->asset()->URL().absoluteString(), server_->url("/video/1001/index.m3u8"));
}

TEST_F(PlayerControllerTest, BackgroundPausesAndReturningDoesNotResume) {
  ns::ManualClock clock;
  makePlayer();
  player->setAutoPlay(true);
  player->setPlayList({programme()});
  ASSERT_TRUE(waitReady());
  clock.advance(2);
  auto center = ns::NotificationCenter::defaultCenter();
  // Going to the background pauses playback. Becoming active again leaves it paused, so played
  // time stays at the 2 seconds reached before.
  center->postNotificationName(ui::kApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(player->isPlaying());
  center->postNotificationName(ui::kApplicationDidBecomeActiveNotification);
  clock.advance(2);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_NEAR(now(), 2, 1e-3);
}

TEST_F(PlayerControllerTest, TheControllerGoesWhileLoadingOrPlaying) {
  // With false, the controller is dropped while its item still loads. With true, it is dropped
  // after one second of playback.
  for (bool waitForPlayback : {false, true}) {
    SCOPED_TRACE(waitForPlayback ? "playing" : "loading");
    ns::ManualClock clock;
    makePlayer();
    player->setAutoPlay(true);
    player->setPlayList({programme("/video/1001/index.m3u8")});
    if (waitForPlayback) {
      ASSERT_TRUE(waitReady());
      clock.advance(1);
    }
    // The weak pointer checks that, once the view is detached and the last strong reference is
    // dropped, nothing left pending keeps the controller alive.
    std::weak_ptr<AKMoviePlayerController> weak = player;
    player->view()->removeFromSuperview();
    player.reset();
    clock.advance(10);  // pending hides and observers run on nothing
    afterAssetOf("/video/1001/index.m3u8");
    EXPECT_TRUE(weak.expired());
    TearDown();
  }
}

}  // namespace
