/*
 * Tests the sharing path of the full-screen player. It covers the social panel that opens beside
 * the lower bar, the in-app sheets supplied through `AKMoviePlayerServices`, and the system
 * compose forms. A test installs services with `setServices` before the player is made, and
 * lambdas record what the controller hands them. The panel opens through
 * `AKMovieLowerControllBarShowSocial`, and each network button is invoked as a delegate call on
 * the panel. The checks then follow what takes panels, sheets and forms away: reopening,
 * autorotation, leaving full screen and turning the device.
 */
#include <cmath>

#include "Foundation/DataFile.h"
#include "PlayerControllerTestSupport.h"
#include "UIKit/ComposeViewController.h"
#include "support/TempDir.h"

namespace {

using playertest::PlayerControllerTest;

TEST_F(PlayerControllerTest, TheSharePanelOpensBesideTheLowerBarByDeviceAndOrientation) {
  // `width` and `height` are the expected panel size. `row` is whether the first two of the
  // panel's last three subviews share a y.
  struct Case {
    const char* name;
    bool phone;
    ui::InterfaceOrientation orientation;
    double width, height;
    bool row;  // the buttons side by side
  };
  const Case cases[] = {
      {"tablet landscape", false, ui::InterfaceOrientation::landscapeLeft, 193, 88, true},
      {"tablet portrait", false, ui::InterfaceOrientation::portrait, 108, 196, false},
      {"phone", true, ui::InterfaceOrientation::portrait, 310, 104, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ManualClock clock;
    makePlayer(c.phone ? ui::DeviceProfile::phone() : ui::DeviceProfile::tablet());
    // The status bar orientation is set before the player goes full screen.
    ui::Application::sharedApplication()->setStatusBarOrientation(c.orientation);
    player->setAutoPlay(true);
    player->setPlayList({programme()});
    ASSERT_TRUE(waitReady());
    player->goToFullscreen();
    clock.advance(1);
    ASSERT_TRUE(player->isFullscreen());
    auto lower = player->lowerControllBar();
    // `b` is read before the panel opens, and every expected frame is measured from it.
    const cg::Rect b = lower->frame();
    player->AKMovieLowerControllBarShowSocial(*lower);
    auto panel = player->socialControllBar();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->superview(), player->view());
    cg::Rect expected;
    if (c.phone)
      expected = {b.x(), b.y() - 104, c.width, c.height};
    else if (c.row)
      expected = {b.x() + b.width(), b.y() + 2, c.width, c.height};
    else
      expected = {b.x() + b.width(), std::trunc(b.y() - (196 - b.height()) / 2), c.width, c.height};
    EXPECT_EQ(panel->frame(), expected);
    ASSERT_GE(panel->subviews().size(), 3u);
    // The last three subviews are taken as the buttons.
    const auto& first = panel->subviews()[panel->subviews().size() - 3]->frame();
    const auto& second = panel->subviews()[panel->subviews().size() - 2]->frame();
    EXPECT_EQ(first.y() == second.y(), c.row) << "row or column";

    // Opening it again replaces the panel; rotating and leaving full screen take it away.
    player->AKMovieLowerControllBarShowSocial(*lower);
    // Reopening detaches the old panel. `panel` is then reread to hold the new one.
    EXPECT_EQ(panel->superview(), nullptr);
    panel = player->socialControllBar();
    // The result is ignored; the call alone must take the panel away.
    player->shouldAutorotate();
    EXPECT_EQ(panel->superview(), nullptr);
    player->AKMovieLowerControllBarShowSocial(*lower);
    panel = player->socialControllBar();
    player->backFromFullscreen();
    EXPECT_EQ(panel->superview(), nullptr);
    TearDown();
  }
}

}  // namespace

namespace {

TEST_F(PlayerControllerTest, ASheetGetsTheShareInfoAndHoldsTheGatesWhileInTheTree) {
  // Each network gets a fresh clock, services and player, with `TearDown` at the end of the pass.
  for (auto network : {AKMoviePlayerServices::Network::facebook, AKMoviePlayerServices::Network::vkontakte}) {
    SCOPED_TRACE(network == AKMoviePlayerServices::Network::facebook ? "facebook" : "vkontakte");
    ns::ManualClock clock;
    std::vector<std::string> given;
    AKMoviePlayerServices services;
    // The sheet lambda records the three strings and adds a view covering the player's bounds, so
    // the controller has a sheet in its view tree.
    services.openShareSheet = [&](AKMoviePlayerServices::Network, const std::string& message,
                                  const std::string& url, const std::string& image, ui::View& playerView) {
      given = {message, url, image};
      auto sheet = std::make_shared<ui::View>()->initWithFrame(playerView.bounds());
      playerView.addSubview(sheet);
      return sheet;
    };
    // The poster file is the one kept when the user shares, which may have come since.
    services.sharedPosterFile = [](const std::string& image) { return image + ".kept"; };
    AKMoviePlayerController::setServices(services);
    makePlayer(ui::DeviceProfile::phone());
    player->setShareInfo(ns::Dictionary{{"message", "Смотрите"}, {"url", "http://s/1"}, {"image", "/p.jpg"}});
    player->setPlayList({programme()});
    ASSERT_TRUE(waitReady());
    // On the phone, starting playback goes full screen within a clock second, as the next
    // assertion checks.
    player->startPlay();
    clock.advance(1);
    ASSERT_TRUE(player->isFullscreen());
    // `handleTouchesOne` shows the bars first, so the later hidden checks prove that the sheet
    // took them down.
    player->handleTouchesOne();
    ASSERT_FALSE(player->upperControllBar()->isHidden());
    player->AKMovieLowerControllBarShowSocial(*player->lowerControllBar());
    auto panel = player->socialControllBar();
    if (network == AKMoviePlayerServices::Network::facebook)
      player->AKMovieSocialControllBarFb(*panel);
    else
      player->AKMovieSocialControllBarVk(*panel);
    EXPECT_EQ(given, (std::vector<std::string>{"Смотрите", "http://s/1", "/p.jpg.kept"}));
    auto sheet =
        network == AKMoviePlayerServices::Network::facebook ? player->fbSocialView() : player->vkSocialView();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->superview(), player->view());
    // The status bar is hidden while the sheet is up.
    EXPECT_TRUE(ui::Application::sharedApplication()->isStatusBarHidden());
    clock.advance(1);
    EXPECT_TRUE(player->upperControllBar()->isHidden()) << "the bars went down for the sheet";
    EXPECT_EQ(panel->superview(), nullptr);

    // While the sheet is in the tree, gestures may not begin, touches on the sheet are refused,
    // and `checkVisibilityFullScreenControl` does not bring the bars back.
    EXPECT_FALSE(player->gestureShouldBegin());
    player->checkVisibilityFullScreenControl();
    EXPECT_TRUE(player->upperControllBar()->isHidden()) << "no bars over the sheet";
    EXPECT_FALSE(player->gestureShouldReceiveTouch(sheet.get()));
    // Removing the sheet from its superview is enough to reopen the gates; no controller call is
    // made.
    sheet->removeFromSuperview();
    EXPECT_TRUE(player->gestureShouldBegin()) << "the gates open once the sheet has gone";
    player->checkVisibilityFullScreenControl();
    EXPECT_FALSE(player->upperControllBar()->isHidden());
    TearDown();
  }
}

}  // namespace

namespace {

// The poster a title page would have cached: a picture unlike "twitter.png".
std::string writePoster(const testsupport::TempDir& dir) {
  // The path is returned even when the picture is missing. The later `ASSERT_TRUE(posterPicture)`
  // then fails instead.
  std::string path = dir.file("poster.png");
  // The start-play image is written as PNG. Its size must differ from twitter.png's so the
  // attached picture can be told apart.
  auto picture = ui::Image::imageNamed("AKMovieImages.bundle/startPlay");
  if (!picture) return path;
  EXPECT_TRUE(ns::writeDataToFile(ui::ImagePNGRepresentation(picture), path));
  return path;
}

TEST_F(PlayerControllerTest, ComposersShareWhereTheSystemHasThemAndTheTweetFormOtherwise) {
  struct Case {
    const char* name;
    // `composerClass` sets whether the system compose class is available. An empty `service`
    // matches the empty string used when the form is not a `ComposeViewController`.
    bool composerClass;
    bool twitter;
    const char* service;  // of the composer presented; "" for the older tweet form
    bool poster;          // the poster attached rather than "twitter.png"
  };
  const Case cases[] = {
      {"facebook composer", true, false, ui::kServiceTypeFacebook, true},
      {"twitter composer", true, true, ui::kServiceTypeTwitter, true},
      {"tweet form", false, true, "", false},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ManualClock clock;
    bool sheetAsked = false;
    AKMoviePlayerServices services;
    // This sheet service only records that it was asked and returns null. No case may reach it.
    services.openShareSheet = [&](auto, const auto&, const auto&, const auto&, ui::View&) {
      sheetAsked = true;
      return std::shared_ptr<ui::View>();
    };
    AKMoviePlayerController::setServices(services);
    // Availability is reset to false right after the button press, so it only counts at the moment
    // the controller chooses a form.
    ui::ComposeViewController::setClassAvailable(c.composerClass);
    playingInFullScreen(clock, {programme()});
    const std::string poster = writePoster(dir);
    auto twitterPicture = ui::Image::imageNamed("twitter.png");
    auto posterPicture = ui::Image::imageWithContentsOfFile(poster);
    ASSERT_TRUE(twitterPicture);
    ASSERT_TRUE(posterPicture);
    ASSERT_NE(twitterPicture->size(), posterPicture->size());
    // The two sizes are kept so the attached image can be identified.
    const cg::Size twitterSize = twitterPicture->size(), posterSize = posterPicture->size();
    player->setShareInfo(ns::Dictionary{{"message", "Смотрю"}, {"url", "http://s/t/7"}, {"image", poster}});
    ASSERT_EQ(root->presentedViewController(), player);
    player->AKMovieLowerControllBarShowSocial(*player->lowerControllBar());
    if (c.twitter)
      player->AKMovieSocialControllBarTw(*player->socialControllBar());
    else
      player->AKMovieSocialControllBarFb(*player->socialControllBar());
    ui::ComposeViewController::setClassAvailable(false);
    EXPECT_FALSE(sheetAsked) << "no in-app sheet";

    // The poster is read off the main thread first.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player->presentedViewController() != nullptr; }));
    auto form = std::dynamic_pointer_cast<ui::ComposeForm>(player->presentedViewController());
    ASSERT_NE(form, nullptr) << "presented from the full-screen player";
    EXPECT_EQ(form->view()->superview(), window) << "over the window";
    auto composer = std::dynamic_pointer_cast<ui::ComposeViewController>(form);
    EXPECT_EQ(composer ? composer->serviceType() : std::string(), c.service);
    EXPECT_EQ(form->initialText(), "Смотрю");
    ASSERT_EQ(form->urls().size(), 1u);
    EXPECT_EQ(form->urls()[0].absoluteString(), "http://s/t/7");
    ASSERT_EQ(form->images().size(), 1u);
    // Composer cases attach the poster. The tweet form attaches twitter.png instead.
    EXPECT_EQ(form->images()[0]->size(), c.poster ? posterSize : twitterSize);

    // Leaving full screen takes the form away with the player.
    player->backFromFullscreen();
    // One clock second after leaving full screen, the form's view has left the window and the
    // player's view is back in `host`.
    clock.advance(1);
    EXPECT_EQ(form->view()->superview(), nullptr);
    EXPECT_EQ(player->view()->superview(), host);
    TearDown();
  }
}

TEST_F(PlayerControllerTest, VKontakteAlwaysHasTheInAppSheet) {
  ns::ManualClock clock;
  int sheets = 0;
  AKMoviePlayerServices services;
  // The lambda fails the test if asked for any network other than vkontakte, and counts its calls.
  services.openShareSheet = [&](AKMoviePlayerServices::Network network, const auto&, const auto&, const auto&,
                                ui::View& playerView) {
    EXPECT_EQ(network, AKMoviePlayerServices::Network::vkontakte);
    ++sheets;
    auto sheet = std::make_shared<ui::View>()->initWithFrame(playerView.bounds());
    playerView.addSubview(sheet);
    return sheet;
  };
  AKMoviePlayerController::setServices(services);
  // Even with the compose class available, the vkontakte button opens the in-app sheet exactly
  // once and presents no view controller.
  ui::ComposeViewController::setClassAvailable(true);
  playingInFullScreen(clock, {programme()});
  player->AKMovieLowerControllBarShowSocial(*player->lowerControllBar());
  player->AKMovieSocialControllBarVk(*player->socialControllBar());
  ui::ComposeViewController::setClassAvailable(false);
  EXPECT_EQ(sheets, 1);
  EXPECT_EQ(player->presentedViewController(), nullptr);
  ASSERT_NE(player->vkSocialView(), nullptr);
}

}  // namespace

namespace {

TEST_F(PlayerControllerTest, TurningTheTabletInFullScreenAsksThePlayerAndClosesThePanel) {
  ns::ManualClock clock;
  playingInFullScreen(clock, {programme()});
  player->AKMovieLowerControllBarShowSocial(*player->lowerControllBar());
  auto panel = player->socialControllBar();
  ASSERT_NE(panel->superview(), nullptr);
  // Turning to landscape makes the window 1024 by 768. The player view must still cover it and the
  // panel must be gone.
  ASSERT_TRUE(ui::simulateRotation(ui::InterfaceOrientation::landscapeLeft));
  EXPECT_EQ(panel->superview(), nullptr) << "the player was asked, and took its panel away";
  EXPECT_EQ(player->view()->frame(), window->bounds()) << "still covering the turned window";
  EXPECT_EQ(window->bounds().size, (cg::Size{1024, 768}));
}

}  // namespace
