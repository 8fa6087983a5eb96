// The status bar over the key window: where it lies on each device and orientation, the root
// page's frame below it, its style as drawn, and the touches it keeps.
#include <gtest/gtest.h>

#include "Foundation/Clock.h"
#include "ScreenTestSupport.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/Button.h"
#include "UIKit/DamageTracker.h"
#include "UIKit/StatusBar.h"
#include "UIKit/TouchSimulation.h"
#include "UIKit/ViewDump.h"
#include "UIKit/ViewRenderer.h"

namespace {

struct BarCase {
  const char* name;
  ui::DeviceProfile profile;
  bool landscape;
  ui::StatusBarStyle style;
  bool hidden;
  cg::Rect bar;   // the status bar's frame
  cg::Rect root;  // the root page's
  double top;     // the red of a pixel at the bar's right end, as drawn
};

class StatusBarTest : public ::testing::TestWithParam<BarCase> {};

// Each case shows the window first, then rotates, then hides the bar, so the frames checked are
// the ones left after all three steps. The rotation is asserted, so a device that refuses to turn
// stops the case before any frame is compared.
TEST_P(StatusBarTest, TheBarLiesOverTheTopAndTheRootPageBelowIt) {
  const BarCase& c = GetParam();
  testsupport::ScreenScope screen(c.profile);
  auto app = ui::Application::sharedApplication();
  app->setStatusBarStyle(c.style);
  auto root = std::make_shared<ui::ViewController>()->init();
  root->view()->setBackgroundColor(ui::Color::whiteColor());
  auto window = screen.showWindow(root);
  if (c.landscape) {
    ASSERT_TRUE(ui::simulateRotation(ui::InterfaceOrientation::landscapeLeft));
  }
  app->setStatusBarHidden(c.hidden);

  // A hidden bar reports an empty frame, and its root page then fills the whole window, as the
  // hidden case's 320 by 480 shows.
  EXPECT_EQ(app->statusBarFrame(), c.bar);
  EXPECT_EQ(root->view()->frame(), c.root);
  const std::string dump = ui::dumpViewTree(window);
  // The bar must show in the window's dump at the first indent, right under the window.
  EXPECT_NE(dump.find("\n  StatusBar frame="), std::string::npos) << dump;

  auto image = ui::renderView(window, 1);
  ASSERT_TRUE(image);
  // The pixel read is in row 10, three columns in from the right edge. At scale 1 that lies inside
  // the 20-point bar, or on the white root page when the bar is hidden.
  const std::uint32_t pixel =
      image->pixels()[static_cast<std::size_t>(10 * image->pixelWidth() + image->pixelWidth() - 3)];
  // Bits 16 to 23 are read as red and scaled to 0 to 1. A 0.2 tolerance lets the default phone
  // bar's 0.75 differ from both the black bars' 0 and the white page's 1.
  EXPECT_NEAR(((pixel >> 16) & 0xFF) / 255.0, c.top, 0.2);

  // Touches on the shown bar reach no page.
  auto button = ui::Button::buttonWithType(ui::ButtonType::custom);
  // The button covers the root page's whole bounds, so any tap that reaches the page lands on it.
  button->setFrame(root->view()->bounds());
  root->view()->addSubview(button);
  // The point at y 10 is inside the 20-point bar, so only a hidden bar lets the tap through to the
  // button. The point at y 30 is below the bar in every case.
  EXPECT_EQ(ui::tapAtPoint(window, {30, 10}) == button, c.hidden);
  EXPECT_EQ(ui::tapAtPoint(window, {30, 30}), button);
}

// Each case's name becomes its test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Devices, StatusBarTest,
    ::testing::Values(BarCase{"tablet",
                              ui::DeviceProfile::tablet(),
                              false,
                              ui::StatusBarStyle::defaultStyle,
                              false,
                              {0, 0, 768, 20},
                              {0, 20, 768, 1004},
                              0},
                      BarCase{"tablet_landscape",
                              ui::DeviceProfile::tablet(),
                              true,
                              ui::StatusBarStyle::defaultStyle,
                              false,
                              {0, 0, 1024, 20},
                              {0, 20, 1024, 748},
                              0},
                      BarCase{"phone_black_opaque",
                              ui::DeviceProfile::phone(),
                              false,
                              ui::StatusBarStyle::blackOpaque,
                              false,
                              {0, 0, 320, 20},
                              {0, 20, 320, 460},
                              0},
                      BarCase{"phone_default",
                              ui::DeviceProfile::phone(),
                              false,
                              ui::StatusBarStyle::defaultStyle,
                              false,
                              {0, 0, 320, 20},
                              {0, 20, 320, 460},
                              0.75},
                      BarCase{"phone_tall",
                              ui::DeviceProfile::phoneTall(),
                              false,
                              ui::StatusBarStyle::blackOpaque,
                              false,
                              {0, 0, 320, 20},
                              {0, 20, 320, 548},
                              0},
                      // Hidden, as over the full-screen player: the page takes the whole window.
                      BarCase{"hidden",
                              ui::DeviceProfile::phone(),
                              false,
                              ui::StatusBarStyle::blackOpaque,
                              true,
                              {},
                              {0, 0, 320, 480},
                              1}),
    [](const auto& p) { return std::string(p.param.name); });

// The phone's window owns its bar. Each refresh returns whether anything the bar shows changed
// since the last refresh.
TEST(StatusBarRefreshTest, TheBarShowsTheTimeAndTheNetworkActivityWhenRefreshed) {
  testsupport::ScreenScope screen(ui::DeviceProfile::phone());
  auto window = screen.showWindow(std::make_shared<ui::ViewController>()->init());
  auto& bar = window->statusBar();
  bar->refresh();
  // Only the length of five is checked, so the test does not depend on what time the clock gives.
  EXPECT_EQ(bar->timeText().size(), 5u) << bar->timeText();
  EXPECT_FALSE(bar->showsNetworkActivity());
  // A second refresh with nothing changed must report no change, and that is what makes the later
  // true results meaningful.
  EXPECT_FALSE(bar->refresh()) << "nothing changed";
  ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(true);
  EXPECT_TRUE(bar->refresh());
  EXPECT_TRUE(bar->showsNetworkActivity());
  // The dump line also shows that the bar takes no interaction and that it keeps the default
  // style.
  EXPECT_NE(ui::dumpViewTree(window).find("StatusBar frame={{0, 0}, {320, 20}} noInteraction style=default "
                                          "networkActivity"),
            std::string::npos);
  ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
  // Turning the indicator off is itself a change, so this refresh reports true again.
  EXPECT_TRUE(bar->refresh());
}

struct NextChangeCase {
  const char* name;
  bool activity;
  bool hidden;
  std::optional<double> after;  // seconds after the start until the bar changes by itself
  cg::Rect damaged;             // the window's points a twice-scaled picture draws again then
};

class StatusBarNextChangeTest : public ::testing::TestWithParam<NextChangeCase> {};

// The process clock is replaced by a manual one set to start, so nextChange and damage see only
// the times the test moves it to.
TEST_P(StatusBarNextChangeTest, TheBarSaysWhenItChangesNextAndChangesThen) {
  const NextChangeCase& c = GetParam();
  // 30.02 s into a minute on the process clock.
  const double start = 1'800'000'030.02;
  ns::ManualClock clock(start);
  testsupport::ScreenScope screen(ui::DeviceProfile::phone());
  auto window = screen.showWindow(std::make_shared<ui::ViewController>()->init());
  auto app = ui::Application::sharedApplication();
  app->setNetworkActivityIndicatorVisible(c.activity);
  app->setStatusBarHidden(c.hidden);
  auto& bar = window->statusBar();
  bar->refresh();
  // nextChange returns no time when the bar is hidden, and the early return ends such a case
  // there.
  auto next = bar->nextChange(clock.now());
  ASSERT_EQ(next.has_value(), c.after.has_value());
  if (!next) return;
  EXPECT_NEAR(*next - start, *c.after, 1e-6);
  if (c.activity) {
    // The bar's spinner steps with every other: the window draws both in one frame.
    auto spinner = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
        ui::ActivityIndicatorViewStyle::gray);
    spinner->startAnimating();
    // A separate gray spinner started now must report the same next step as the bar. This shows
    // that their steps share one phase.
    EXPECT_EQ(spinner->nextPresentationChange(clock.now()), next);
  }
  ui::DamageTracker tracker;
  // This first damage pass at scale 2 records the current picture, so later passes report only
  // what differs from it.
  tracker.damage(*window, clock.now(), 2);
  // The clock stops one millisecond short of the change. Then neither refresh nor damage may see
  // anything new.
  clock.advance(*next - clock.now() - 0.001);
  EXPECT_FALSE(bar->refresh()) << "not yet";
  EXPECT_TRUE(tracker.damage(*window, clock.now(), 2).empty()) << "nothing drawn again before its time";
  // Two milliseconds more puts the clock one millisecond past the change.
  clock.advance(0.002);
  EXPECT_TRUE(bar->refresh());
  // Only what changed is drawn again: a step of the spinner is its own small rect.
  cg::Rect drawn;
  for (const cg::PixelRect& r : tracker.damage(*window, clock.now(), 2)) {
    // Damage comes in pixels of the twice-scaled picture, so halving each rect gives window
    // points. For example, pixel rect {10, 2, 36, 36} becomes {5, 1, 18, 18}.
    const cg::Rect points(r.x / 2.0, r.y / 2.0, r.width / 2.0, r.height / 2.0);
    drawn = drawn.isEmpty() ? points : drawn.unionWith(points);
  }
  EXPECT_TRUE(c.damaged.contains(drawn)) << cg::describe(drawn);
  // The drawn area must also be wider than half the expected rect, so a stray sliver does not pass
  // for the real change.
  EXPECT_GT(drawn.width(), c.damaged.width() / 2) << cg::describe(drawn);
}

INSTANTIATE_TEST_SUITE_P(
    States, StatusBarNextChangeTest,
    ::testing::Values(NextChangeCase{"the_next_minute", false, false, 29.98, {0, 0, 320, 25}},
                      NextChangeCase{"the_spinner_s_next_step", true, false, 1.0 / 12 - 0.02, {5, 1, 18, 18}},
                      NextChangeCase{"hidden", true, true, std::nullopt, {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
