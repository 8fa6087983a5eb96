// The home page against the sample service: load accounting with its one alert per load, the
// reload spinner, the tabs and their rows, the layout, the page controller's lifecycle, and the
// slider's play taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "Classes/MainPage/TLMainPageVC.h"
#include "Classes/MainPage/TLVideoItemPriviewBase.h"
#include "Classes/Navigation/TLMenuNavigationController.h"
#include "Classes/TLImageFetch.h"
#include "Classes/iphone/MainPage/TLMainPageVC_iphone.h"
#include "Foundation/URLConnection.h"
#include "Foundation/URLLoader.h"
#include "HomeTestSupport.h"
#include "RowTestSupport.h"
#include "ServiceHostOverride.h"
#include "UIKit/Screen.h"
#include "UIKit/TouchSimulation.h"
#include "UIKit/ViewRenderer.h"
#include "UIKit/Window.h"
#include "support/CompressedBody.h"
#include "support/LoopbackServer.h"
#include "support/RecordingTracker.h"

namespace {

using testsupport::spinUntil;

// Counts the alerts on screen at this moment; the tests compare it before and after loads to show
// that several failed requests of one load raise a single alert.
std::size_t alerts() { return ui::AlertView::visibleAlerts().size(); }

// A tap on a segment of the view's tab switch.
void tapSegment(const std::shared_ptr<MainViewBase>& view, unsigned index) {
  // Fires the segment button's own touch-up-inside actions, the path a real tap ends in, rather
  // than calling the view's segment handler directly as some tests below do with
  // touchUpInsideSegmentIndex.
  view->rubricSwitchButton()->buttons()[index]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

// Keys of a dictionary (kept sorted).
std::vector<std::string> keysInOrder(const ns::Value& dictionary) {
  // Anything that is not a dictionary gives an empty list. The order is the dictionary's own
  // iteration order, which the play-tap test compares with an alphabetical list of keys.
  std::vector<std::string> keys;
  if (const ns::Dictionary* d = dictionary.asDictionary())
    for (const auto& entry : *d) keys.push_back(entry.first);
  return keys;
}

// The tiles under the view, and how many of them show a fetched picture; the slider's pages too.
std::pair<std::size_t, std::size_t> picturesShown(const std::shared_ptr<ui::View>& root) {
  // Walks the whole tree depth first with an explicit stack, so a tile's own subviews are searched
  // too; a tile counts as showing a picture when its image button has a background image for the
  // normal state.
  std::size_t tiles = 0, shown = 0;
  std::vector<std::shared_ptr<ui::View>> open{root};
  while (!open.empty()) {
    auto view = open.back();
    open.pop_back();
    if (auto tile = std::dynamic_pointer_cast<TLVideoItemPriviewBase>(view)) {
      ++tiles;
      if (tile->imageBt()->backgroundImageForState(ui::ControlStateNormal)) ++shown;
    }
    for (const auto& sub : view->subviews()) open.push_back(sub);
  }
  return {tiles, shown};
}
// Whether every tile that shows a picture has its poster file.
bool shownPostersWritten(const std::shared_ptr<ui::View>& root) {
  // Only tiles with a positive ID that show a picture are checked, and either the small or the big
  // poster file, chosen for an episode or a base video by the tile's type, is enough. The first
  // tile missing both ends the walk with false; a tree with no such tile gives true.
  std::vector<std::shared_ptr<ui::View>> open{root};
  while (!open.empty()) {
    auto view = open.back();
    open.pop_back();
    if (auto tile = std::dynamic_pointer_cast<TLVideoItemPriviewBase>(view);
        tile && tile->ID() > 0 && tile->imageBt()->backgroundImageForState(ui::ControlStateNormal)) {
      auto files = ns::FileManager::defaultManager();
      bool episode = tile->typeIsEpisode();
      if (!files->fileExistsAtPath(episode ? TLSettings::posterForEpisode(tile->ID())
                                           : TLSettings::posterForBaseVideo(tile->ID())) &&
          !files->fileExistsAtPath(episode ? TLSettings::posterBigForEpisode(tile->ID())
                                           : TLSettings::posterBigForBaseVideo(tile->ID())))
        return false;
    }
    for (const auto& sub : view->subviews()) open.push_back(sub);
  }
  return true;
}
// Empty slots of the slider's page list are skipped, and a page counts only once it holds an
// image.
std::size_t slidesShown(const std::shared_ptr<MainViewBase>& view) {
  std::size_t shown = 0;
  for (const auto& page : view->slider()->pageViews())
    if (page && page->image()) ++shown;
  return shown;
}

// The body of a GET, read on the main run loop.
std::string fetchBody(const std::string& url) {
  // Collects the body as it arrives; a failure also ends the wait, so a failed GET returns
  // whatever bytes came before it, possibly none.
  struct Reader : ns::URLConnectionDelegate {
    std::string body;
    bool done = false;
    void connectionDidReceiveData(const ns::URLConnectionPtr&, const ns::Data& data) override {
      body.append(data.view());
    }
    void connectionDidFinishLoading(const ns::URLConnectionPtr&) override { done = true; }
    void connectionDidFailWithError(const ns::URLConnectionPtr&, const ns::ErrorPtr&) override {
      done = true;
    }
  };
  auto reader = std::make_shared<Reader>();
  // The reader is held by this function until the spin below ends, so it stays alive while the run
  // loop delivers the connection's callbacks.
  ns::URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)),
                                           reader);
  // A GET that neither finishes nor fails within spinUntil's bound records a test failure but
  // still returns the partial body.
  EXPECT_TRUE(spinUntil([&] { return reader->done; }));
  return reader->body;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes just past the inserted text, so a replacement that contains the searched
  // text is not scanned again: replacing "/" with "\/" in "a/b" gives "a\/b" at index 1, and the
  // next search starts at 3 and finds nothing.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string escapedSlashes(std::string text) {
  replaceAll(text, "/", "\\/");
  return text;
}

// Each test of this fixture starts with a stored category list of three ids, which the three-row
// layout numbers below depend on; tests that want another list overwrite it before making a view.
class HomePageTest : public testsupport::HomeServiceSuite {
 protected:
  void SetUp() override {
    HomeServiceSuite::SetUp();
    testsupport::writeCategoryList({"1", "2", "3"});
  }
  void TearDown() override {
    HomeServiceSuite::TearDown();
    device_.reset();
  }
  // The current device is dropped before the next is made, so two HomeDevice objects never exist
  // at once when a test switches between tablet and phone.
  void useDevice(bool pad) {
    device_.reset();
    device_ = std::make_unique<testsupport::HomeDevice>(pad);
  }
  // The frames are the ones the layout checks below assume: 768 by 1004 points for the tablet's
  // MainView, 320 by 460 for the phone's.
  std::shared_ptr<MainViewBase> makeView(bool pad) {
    useDevice(pad);
    if (pad) return std::make_shared<MainView>()->initWithFrame({0, 0, 768, 1004});
    return std::make_shared<MainView_iphone>()->initWithFrame({0, 0, 320, 460});
  }
  // Every call of the method on /api/mobile answers with status 500 until the overrides are
  // cleared.
  static void fail(const std::string& method) {
    sampleservice::Override o;
    o.status = 500;
    server_->setOverride("/api/mobile", method, o);
  }
  // Failures held back until releaseAndSettle(): they reach the client only after the steps between.
  static void holdFailing(const std::string& method) {
    // Like fail, but the server holds the failing replies; they go out only on releaseAndSettle,
    // so a test can replace or reload the page first and then see what the late replies do.
    sampleservice::Override o;
    o.status = 500;
    o.held = true;
    server_->setOverride("/api/mobile", method, o);
  }
  // After the release it waits for the held count to reach zero, then spins one more second so the
  // client handles the replies before the test looks at alerts or counters.
  static void releaseAndSettle() {
    server_->releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return server_->heldCount() == 0; }));
    testsupport::spinFor(1.0);
  }
  // Only the delay is set on the override, in seconds; the method's reply is otherwise left alone.
  static void delay(const std::string& method, double seconds) {
    sampleservice::Override o;
    o.delaySeconds = seconds;
    server_->setOverride("/api/mobile", method, o);
  }
  // A view has reported everything once its slider is loaded and its count of rows still to parse
  // has dropped to zero or below; a count below zero is taken as done too.
  static bool allReported(const std::shared_ptr<MainViewBase>& view) {
    return view->isSliderLoaded() && view->elementsCountForParse() <= 0;
  }

  std::unique_ptr<testsupport::HomeDevice> device_;
};

// Both devices run in one test; overrides and the request log are cleared at the end of each pass
// so the phone's pass starts with a clean service.
TEST_F(HomePageTest, FailedSliderAndRowsShowOneAlertPerLoad) {
  for (bool pad : {true, false}) {
    fail("get_category");
    fail("get_posters");
    auto view = makeView(pad);
    // With the slider and all three rows failing, the first load still ends: spinUntil waits for
    // every part to report, and then exactly one alert is up.
    ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
    EXPECT_EQ(alerts(), 1u) << pad;
    EXPECT_FALSE(view->reloadButton()->isAnimating()) << pad;

    // A second load on the same view must raise its own alert, two in total.
    view->loadView();
    ASSERT_TRUE(spinUntil([&] { return alerts() == 2; })) << pad << ": the next load alerts again";
    // Six category requests, three rows for each of the two loads, since the log is not cleared
    // between them; the extra 0.3 s then shows that no further alert follows.
    ASSERT_TRUE(spinUntil([&] { return server_->requestsFor("get_category").size() == 6; }));
    testsupport::spinFor(0.3);
    EXPECT_EQ(alerts(), 2u) << pad;
    server_->clearOverrides();
    server_->clearLog();
  }
}

// The slider's request, get_posters, is delayed by three seconds so the rows arrive first.
TEST_F(HomePageTest, TabletSpinnerStopsOnTheFirstRowPhoneSpinnerOnTheLast) {
  // Tablet: a slow slider does not hold the spinner once a row has come.
  delay("get_posters", 3);
  auto tablet = makeView(true);
  EXPECT_TRUE(tablet->reloadButton()->isAnimating());
  // A count below three means at least one of the three rows has reported; on the tablet that
  // alone stops the spinner while the slider is still pending.
  ASSERT_TRUE(spinUntil([&] { return tablet->elementsCountForParse() < 3; }));
  EXPECT_FALSE(tablet->reloadButton()->isAnimating());
  EXPECT_FALSE(tablet->isSliderLoaded());
  ASSERT_TRUE(spinUntil([&] { return tablet->isSliderLoaded(); }));
  EXPECT_FALSE(tablet->reloadButton()->isAnimating());

  // Phone: the rows decide, whatever the slider does.
  auto phone = makeView(false);
  // With no override in force here, the phone's spinner stops once its rows are done.
  ASSERT_TRUE(spinUntil([&] { return phone->elementsCountForParse() <= 0; }));
  EXPECT_FALSE(phone->reloadButton()->isAnimating());
  server_->clearOverrides();
  // Now the rows are slowed by two seconds instead of the slider.
  delay("get_category", 2);
  auto slowRows = makeView(false);
  // The log is not cleared in this test, so the count includes get_posters requests of the earlier
  // views; once this view's slider has its list the spinner must still run, because on the phone
  // only the rows end it.
  ASSERT_TRUE(spinUntil(
      [&] { return server_->requestsFor("get_posters").size() >= 3 && slowRows->slider()->isLoadedJSON(); }));
  EXPECT_TRUE(slowRows->reloadButton()->isAnimating());
  ASSERT_TRUE(spinUntil([&] { return slowRows->elementsCountForParse() <= 0; }));
  EXPECT_FALSE(slowRows->reloadButton()->isAnimating());
  // Delays alone raise no alert.
  EXPECT_EQ(alerts(), 0u);
}

TEST_F(HomePageTest, TheReloadButtonAsksForTheCategoryListOnlyWhenIdle) {
  for (bool pad : {true, false}) {
    // Records every TLMenuItemsReload notification posted while it lives; each device gets a fresh
    // recorder.
    testsupport::NotificationRecorder reloads("TLMenuItemsReload");
    auto view = makeView(pad);
    ASSERT_TRUE(view->reloadButton()->isAnimating());
    // A tap while the first load is still running posts nothing.
    view->reloadButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(reloads.objects.empty()) << pad;
    ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
    ASSERT_FALSE(view->reloadButton()->isAnimating());
    // Once idle, one tap posts exactly one request for the category list and restarts the spinner.
    view->reloadButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(reloads.objects.size(), 1u) << pad;
    EXPECT_TRUE(view->reloadButton()->isAnimating()) << pad;
    // The phone clears the page until the new list comes.
    EXPECT_EQ(view->slider()->superview() == nullptr, !pad);
    EXPECT_EQ(view->horizScrollViewNew()->superview() == nullptr, !pad);
  }
}

// Each tab's container is built the first time its tab is chosen; choosing the tab again shows the
// same container instead of a new one.
TEST_F(HomePageTest, TabsBuildTheirRowsOnceAndLayoutSetsTheContentHeight) {
  auto tablet = std::static_pointer_cast<MainView>(makeView(true));
  ASSERT_TRUE(spinUntil([&] { return allReported(tablet); }));
  auto rowsNew = tablet->horizScrollViewNew();
  ASSERT_EQ(rowsNew->subviews().size(), 3u);
  auto first = std::dynamic_pointer_cast<TLRubricScrollView>(rowsNew->subviews()[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sortString(), "popular");
  // The third row sits at y 840, two rows of 420 points below the first, and is 410 high. Before
  // layoutSubviews the content height is 457 + 3 × 425 + 40 = 1772; after it the rows start at y
  // 527 and the height is 3 × 425 + 477 + 40 = 1792.
  EXPECT_EQ(rowsNew->subviews()[2]->frame(), cg::Rect(0, 840, 768, 410));
  EXPECT_EQ(tablet->scrollView()->contentSize().height, 457 + 3 * 425 + 40);
  tablet->layoutSubviews();
  EXPECT_EQ(rowsNew->frame().y(), 527);
  EXPECT_EQ(tablet->scrollView()->contentSize().height, 3 * 425 + 477 + 40);

  // The second tab builds its own container and hides the first; its first row sorts by "new", and
  // its rows add 420 points each, so the height becomes 457 + 3 × 420 + 40 = 1757.
  tablet->touchUpInsideSegmentIndex(1);
  auto rowsPopular = tablet->horizScrollViewPopular();
  ASSERT_TRUE(rowsPopular);
  EXPECT_TRUE(rowsNew->isHidden());
  EXPECT_EQ(rowsPopular->frame().y(), 527);
  EXPECT_EQ(std::dynamic_pointer_cast<TLRubricScrollView>(rowsPopular->subviews()[0])->sortString(), "new");
  EXPECT_EQ(tablet->scrollView()->contentSize().height, 457 + 3 * 420 + 40);
  // The second tab's rows are awaited before switching back, so the spinner is idle when it is
  // checked.
  ASSERT_TRUE(spinUntil([&] { return tablet->elementsCountForParse() <= 0; }));
  tablet->touchUpInsideSegmentIndex(0);
  EXPECT_EQ(tablet->horizScrollViewNew(), rowsNew) << "shown again, not rebuilt";
  EXPECT_FALSE(rowsNew->isHidden());
  EXPECT_TRUE(rowsPopular->isHidden());
  EXPECT_FALSE(tablet->reloadButton()->isAnimating());
  // An index past the segments leaves the shown tab as it was.
  tablet->touchUpInsideSegmentIndex(7);
  EXPECT_FALSE(rowsNew->isHidden());
  // After layout the hidden and the shown container share one frame, and the height is back at
  // 1792.
  tablet->layoutSubviews();
  EXPECT_EQ(rowsPopular->frame(), rowsNew->frame());
  EXPECT_EQ(tablet->scrollView()->contentSize().height, 3 * 425 + 477 + 40);

  // On the phone the scroll view takes the 460-point view below its top 43 points (43 + 417 =
  // 460); rows start at 160 + 50 = 210 and take 320 points each, the second at 15 + 315 = 330 and
  // 305 high; the content height is 160 + 960 + 34 = 1154.
  auto phone = makeView(false);
  ASSERT_TRUE(spinUntil([&] { return allReported(phone); }));
  EXPECT_EQ(phone->scrollView()->frame(), cg::Rect(0, 43, 320, 417));
  EXPECT_EQ(phone->horizScrollViewNew()->frame(), cg::Rect(0, 160 + 50, 320, 3 * 320));
  EXPECT_EQ(phone->horizScrollViewNew()->subviews()[1]->frame(), cg::Rect(0, 15 + 315, 320, 305));
  EXPECT_EQ(phone->scrollView()->contentSize().height, 160 + 3 * 320 + 34);
}

// The catalogue's "Театр" has no group of new titles: its row on the second tab is empty, not
// failed, on either device.
TEST_F(HomePageTest, ACategoryWithNothingNewLoadsOnBothTabsWithoutAnAlert) {
  // Only categories 1 and 7 are listed, so each container holds two rows and the second row is
  // category 7's.
  for (bool pad : {true, false}) {
    testsupport::writeCategoryList({"1", "7"});
    auto view = makeView(pad);
    ASSERT_TRUE(spinUntil([&] { return allReported(view); })) << pad;
    tapSegment(view, 1);
    // Right after the tap the new tab's two rows are pending, so the count is exactly 2.
    ASSERT_EQ(view->elementsCountForParse(), 2) << pad;
    ASSERT_TRUE(spinUntil([&] { return view->elementsCountForParse() <= 0; })) << pad;
    EXPECT_EQ(alerts(), 0u) << pad;
    EXPECT_FALSE(view->reloadButton()->isAnimating()) << pad;
    for (const auto& container : {view->horizScrollViewNew(), view->horizScrollViewPopular()}) {
      ASSERT_EQ(container->subviews().size(), 2u) << pad;
      auto theatre = std::dynamic_pointer_cast<TLRubricScrollViewBase>(container->subviews()[1]);
      ASSERT_TRUE(theatre) << pad;
      EXPECT_FALSE(theatre->activityView() && theatre->activityView()->isAnimating())
          << pad << ": the row's spinner ends with its load";
      // Only the second tab's container, horizScrollViewPopular, has an empty row for category 7;
      // the first tab's row holds films.
      EXPECT_EQ(theatre->filmsArray().empty(), container == view->horizScrollViewPopular())
          << pad << " " << theatre->sortString();
    }
    // This view's poster requests are awaited so they do not run into the next device's pass.
    testsupport::awaitPosterRequestsEnded();
  }
}

// A list stored by an earlier run makes one row of each category it names more than once, and none
// of an id longer than any real one, all digits though it is; such an id is never sent.
TEST_F(HomePageTest, ACachedCategoryListMakesOneRowOfEachSoundId) {
  struct Case {
    std::vector<std::string> stored, rows;
  };
  // The first case repeats ids and expects them once each in first-seen order; the second has an
  // id of 1 << 20 nines and one of 65 eights, both dropped, while 1 and 3 remain.
  const Case cases[] = {
      {{"1", "2", "1", "3", "2"}, {"1", "2", "3"}},
      {{"1", std::string(1 << 20, '9'), std::string(65, '8'), "3"}, {"1", "3"}},
  };
  for (const Case& c : cases) {
    for (bool pad : {true, false}) {
      testsupport::writeCategoryList(c.stored);
      server_->clearLog();
      auto view = makeView(pad);
      ASSERT_TRUE(spinUntil([&] { return allReported(view); })) << pad;
      std::vector<std::string> shown;
      // Each row's id is read back from its own URL; a URL without an id shows as an empty string,
      // which no case expects.
      for (const auto& row : view->horizScrollViewNew()->subviews())
        if (auto rubric = std::dynamic_pointer_cast<TLRubricScrollViewBase>(row))
          shown.push_back(rubric->getCategoryIdFromUrl(rubric->selfURL()->absoluteString()).value_or(""));
      EXPECT_EQ(shown, c.rows) << pad;
      testsupport::awaitPosterRequestsEnded();
      // No category request may carry an id longer than 64 characters, so the 65-character one is
      // never sent either.
      for (const auto& request : server_->requestsFor("get_category"))
        EXPECT_LE(request.params.at("category_id").size(), 64u) << pad;
    }
  }
}

// With an empty list only the slider can report, so the wait is on the slider alone; the rows
// container then has zero height and the spinner has stopped.
TEST_F(HomePageTest, NoCategoriesStillEndTheLoad) {
  for (bool pad : {true, false}) {
    testsupport::writeCategoryList({});
    auto view = makeView(pad);
    ASSERT_TRUE(spinUntil([&] { return view->isSliderLoaded(); }));
    EXPECT_FALSE(view->reloadButton()->isAnimating()) << pad;
    EXPECT_EQ(view->horizScrollViewNew()->frame().height(), 0) << pad;
  }
}

// A row still loading in the tab taken out of view reports nothing into the next load.
TEST_F(HomePageTest, RowsOfAContainerTakenOutOfViewNoLongerCount) {
  // The three category requests of the first load are held as failures; the overrides are then
  // cleared, so every later request succeeds.
  holdFailing("get_category");
  auto view = makeView(true);
  ASSERT_TRUE(spinUntil([&] { return server_->heldCount() == 3; }));
  server_->clearOverrides();
  // Tab 1 makes its three rows pending; loadView then starts a fresh load with three pending rows
  // again and takes the first tab's container out of the view.
  tapSegment(view, 1);
  ASSERT_TRUE(spinUntil([&] { return view->elementsCountForParse() == 3; }));
  view->loadView();
  ASSERT_TRUE(
      spinUntil([&] { return view->elementsCountForParse() == 3 && view->slider()->isLoadedJSON(); }));
  auto stale = view->horizScrollViewNew();
  EXPECT_FALSE(stale->superview());
  // Releasing the three held failures must neither alert nor change the count, since their rows
  // belong to a container no longer shown.
  releaseAndSettle();
  EXPECT_EQ(alerts(), 0u);
  EXPECT_EQ(view->elementsCountForParse(), 3);
}

// The page controllers.
// As a shot waits for a settled screen: until nothing is left to do, the pictures shown included.
void settleShown(const std::shared_ptr<ui::Window>& window) {
  // Idle means nothing loading or running and no posted calls waiting on the main run loop.
  auto idle = [] {
    return testsupport::nothingLoadingOrRunning() && !ns::RunLoop::mainRunLoop()->pendingWork().postedCalls;
  };
  // Each round waits for idle, then asks the window to request the pictures it shows; a round that
  // requests none and leaves the loop idle ends the wait. Twenty rounds without that are a
  // failure.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(spinUntil(idle));
    if (ui::requestShownPictures(window) == 0 && idle()) return;
  }
  ADD_FAILURE() << "the pictures shown did not settle";
}

// Page controllers, tested with the same device handling and service overrides as the home page
// tests.
class HomeControllerTest : public HomePageTest {
 protected:
  // Only init is called; the page's view is loaded later, when a test first reads page->view().
  std::shared_ptr<TLMainPageVCBase> makePage(bool pad) {
    useDevice(pad);
    if (pad) return std::static_pointer_cast<TLMainPageVCBase>(std::make_shared<TLMainPageVC>()->init());
    return std::static_pointer_cast<TLMainPageVCBase>(std::make_shared<TLMainPageVC_iphone>()->init());
  }
  // Reading page->view() loads the view if needed; the first subview that is a MainViewBase is
  // returned, or null when there is none.
  static std::shared_ptr<MainViewBase> mainViewOf(const std::shared_ptr<TLMainPageVCBase>& page) {
    for (const auto& v : page->view()->subviews())
      if (auto m = std::dynamic_pointer_cast<MainViewBase>(v)) return m;
    return nullptr;
  }
};

TEST_F(HomeControllerTest, NotificationsRebuildThePageOrItsRows) {
  for (bool pad : {true, false}) {
    auto page = makePage(pad);
    // Posted before the view is loaded, the notification must not load it.
    ns::NotificationCenter::defaultCenter()->postNotificationName("TLReloadMainPage");
    EXPECT_FALSE(page->isViewLoaded()) << "nothing is observed before the view loads";
    auto first = mainViewOf(page);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame(), page->view()->bounds());
    if (!pad) {
      EXPECT_EQ(page->view()->frame().height(), 460);
    }
    ASSERT_TRUE(spinUntil([&] { return allReported(first); }));

    // ReloadRubrikNotification then rebuilds the rows but keeps the main view and its chosen tab;
    // only the shown tab's container is put back. TLReloadContent keeps the tab too.
    tapSegment(first, 1);
    ns::NotificationCenter::defaultCenter()->postNotificationName("ReloadRubrikNotification");
    EXPECT_EQ(mainViewOf(page), first);
    EXPECT_EQ(first->rubricSwitchButton()->selectedButtonIndex(), 1);
    EXPECT_TRUE(first->horizScrollViewPopular()->superview());
    EXPECT_FALSE(first->horizScrollViewNew()->superview()) << "the other tab waits for its first visit";
    ns::NotificationCenter::defaultCenter()->postNotificationName("TLReloadContent");
    EXPECT_EQ(first->rubricSwitchButton()->selectedButtonIndex(), 1);

    // The test drops its own strong reference before the rebuild, so the weak pointers expire only
    // if nothing else holds the old view or its slider.
    std::weak_ptr<MainViewBase> old = first;
    std::weak_ptr<MainSliderBase> oldSlider = first->slider();
    first.reset();
    ns::NotificationCenter::defaultCenter()->postNotificationName("TLReloadMainPage");
    auto second = mainViewOf(page);
    EXPECT_TRUE(old.expired()) << "the replaced view goes";
    EXPECT_TRUE(oldSlider.expired()) << "with its slider: no timer or refill keeps it";
    // The new view starts on the first tab again.
    EXPECT_EQ(second->rubricSwitchButton()->selectedButtonIndex(), 0);
    ASSERT_TRUE(spinUntil([&] { return allReported(second); }));
  }
}

// The screen is reported once per loaded view; the tab event on every load and every tap, before
// the rows change, also for the tab already shown.
TEST_F(HomeControllerTest, TheScreenIsReportedOnceAndEveryTabChoiceIsReported) {
  using Call = testsupport::RecordingTracker::Call;
  // The screen view is expected once; each tab choice is an event with the tab's label,
  // "популярные" for index 0 and "новые поступления" for index 1.
  const Call screen{"view", {"Home Screen"}};
  const auto tab = [](const char* label) {
    return Call{"event", {"Home Screen", "Переход на вкладку", label}};
  };
  for (bool pad : {true, false}) {
    auto tracker = testsupport::RecordingTracker::install();
    auto page = makePage(pad);
    EXPECT_TRUE(tracker->calls.empty()) << "nothing before the view loads";
    auto view = mainViewOf(page);
    // Loading the view reports the first tab before the screen.
    EXPECT_EQ(tracker->calls, (std::vector<Call>{tab("популярные"), screen})) << pad;
    tapSegment(view, 1);
    tapSegment(view, 1);
    tapSegment(view, 0);
    // Of these four calls only two add an event, both for the first tab, and none reports the
    // screen again.
    view->touchUpInsideSegmentIndex(2);
    ns::NotificationCenter::defaultCenter()->postNotificationName("TLReloadContent");
    page->viewWillAppear(false);
    page->reloadPage();
    EXPECT_EQ(tracker->calls, (std::vector<Call>{tab("популярные"), screen, tab("новые поступления"),
                                                 tab("новые поступления"), tab("популярные"),
                                                 tab("популярные"), tab("популярные")}))
        << pad;
    ASSERT_TRUE(spinUntil([&] { return allReported(mainViewOf(page)); }));
  }
}

TEST_F(HomeControllerTest, AReplacedPageIgnoresItsLateReplies) {
  for (bool pad : {true, false}) {
    holdFailing("get_posters");
    holdFailing("get_category");
    auto page = makePage(pad);
    std::weak_ptr<MainViewBase> old = mainViewOf(page);
    // Four held requests: the slider's and one per category.
    ASSERT_TRUE(spinUntil([&] { return server_->heldCount() == 4; }));
    server_->clearOverrides();
    // Reloading replaces the main view at once, so the weak pointer to the old one has expired
    // before the held replies go out.
    std::static_pointer_cast<TLMainPageVCBase>(page)->reloadPage();
    EXPECT_TRUE(old.expired());
    auto current = mainViewOf(page);
    ASSERT_TRUE(spinUntil([&] { return allReported(current); }));
    releaseAndSettle();
    EXPECT_EQ(alerts(), 0u) << pad;
    server_->clearLog();
  }
}

TEST_F(HomeControllerTest, TheTabletTurnsWithItsMainViewThePhoneDoesNot) {
  for (bool pad : {true, false}) {
    auto page = makePage(pad);
    auto window = std::make_shared<ui::Window>()->initWithFrame(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    auto view = mainViewOf(page);
    // The rotation is accepted only on the tablet, which then lays its scroll view and slider out
    // 1024 points wide; the phone's main view keeps the page's frame.
    EXPECT_EQ(ui::simulateRotation(ui::InterfaceOrientation::landscapeRight), pad);
    window->layoutIfNeeded();
    if (pad) {
      EXPECT_EQ(view->scrollView()->frame().width(), 1024);
      EXPECT_EQ(view->slider()->frame().width(), 1024);
    } else {
      EXPECT_EQ(view->frame(), page->view()->frame());
    }
    window->resignKeyWindow();
    ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
  }
}

// The tablet's rows settle where the layout puts them whether the category list is there before
// the page is first laid out or comes after it, and again after a reload.
TEST_F(HomeControllerTest, TabletRowsSettleInOnePlaceWhicheverComesFirst) {
  // When listFirst is true the list is written before the first layout; when false the page starts
  // with an empty list and the list is written afterwards, announced by ReloadRubrikNotification.
  // The second load always rewrites and announces it, so both orders also end in the reload case.
  for (bool listFirst : {true, false}) {
    testsupport::writeCategoryList(listFirst ? std::vector<std::string>{"1", "2", "3"}
                                             : std::vector<std::string>{});
    auto page = makePage(true);
    auto window = std::make_shared<ui::Window>()->initWithFrame(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto view = mainViewOf(page);
    for (int load = 0; load < 2; ++load) {
      if (!listFirst || load > 0) {
        testsupport::writeCategoryList({"1", "2", "3"});
        ns::NotificationCenter::defaultCenter()->postNotificationName("ReloadRubrikNotification");
      }
      ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
      window->layoutIfNeeded();
      // Both orders must end with the rows at y 527 and a content height of 1792 points.
      EXPECT_EQ(view->horizScrollViewNew()->frame().y(), 527) << listFirst << load;
      EXPECT_EQ(view->scrollView()->contentSize().height, 3 * 425 + 477 + 40) << listFirst << load;
    }
    window->resignKeyWindow();
  }
}

// The JPEG encoding of a picture cut in the middle of its scan, its end marker put back: it passes
// for whole until a decoder reads it.
std::string cutInItsScan(const std::string& picture) {
  // Any picture the decoder accepts is re-encoded as JPEG at quality 0.9; one it refuses gives an
  // empty result, as does a JPEG without a start-of-scan marker FF DA.
  auto decoded = cg::Image::decode(picture.data(), picture.size());
  std::string jpeg = decoded ? std::string(decoded->jpegData(0.9).view()) : std::string();
  std::size_t scan = jpeg.find("\xFF\xDA");
  if (scan == std::string::npos) return {};
  // The cut falls halfway between the scan marker and the end: a 10000-byte JPEG whose scan starts
  // at 600 is cut at 600 + 4700 = 5300. Bytes of FF just before the cut are dropped so the
  // appended end-of-image marker FF D9 is not read as part of an unfinished marker.
  std::size_t cut = scan + (jpeg.size() - scan) / 2;
  while (jpeg[cut - 1] == '\xFF') --cut;
  return jpeg.substr(0, cut) + "\xFF\xD9";
}

// Every small poster file an older version cached turns into one that no longer decodes, every
// other one a larger picture padded far past the pixels of its tile (though not of the picture at
// its own size). A tile finds out when it is first drawn, off the main
// thread: its file is removed and the poster fetched again, and the tile ends up showing what the
// service sends; tiles never drawn decode nothing and keep their files. The page, drawn and drawn
// again after a purge, never has the main thread decode.
TEST_F(HomeControllerTest, ACachedPosterThatDoesNotDecodeIsFetchedAgainWhenFirstDrawn) {
  {
    // The first page, in its own scope, fetches the posters and writes their files; it is
    // destroyed before the files are rewritten.
    auto page = makePage(true);
    auto view = mainViewOf(page);
    ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
    testsupport::awaitPosterRequestsEnded();
    ASSERT_TRUE(spinUntil([&] { return shownPostersWritten(view) && picturesShown(view).second > 0; }));
    ASSERT_TRUE(spinUntil(testsupport::nothingLoadingOrRunning));
  }
  auto files = ns::FileManager::defaultManager();
  // The poster files that page left are the ones rewritten below; there must be at least one.
  auto names = files->contentsOfDirectoryAtPath(TLSettings::postersPath());
  ASSERT_TRUE(names && !names->empty());
  std::string served;
  // Only the first poster request in the log is fetched again, giving the body the service sends
  // for a poster.
  for (const auto& request : server_->requests())
    if (request.path.rfind("/images/poster/", 0) == 0 && served.empty())
      served = fetchBody(server_->url(request.path + (request.query.empty() ? "" : "?" + request.query)));
  const std::string broken = cutInItsScan(served);
  ASSERT_FALSE(broken.empty());
  ASSERT_FALSE(cg::Image::decode(broken.data(), broken.size()));
  // 1000 x 600, comments after its start past the pixels of the largest tile (within the metadata a
  // picture may carry).
  const std::string large = std::string(
      cg::Image::fromPixels(1000, 600, std::vector<std::uint32_t>(600000, 0xFF336699))->pngData().view());
  // The 1000 × 600 single-colour PNG (600000 pixels) becomes a cut JPEG of that size.
  const std::string largeBroken = cutInItsScan(large);
  ASSERT_FALSE(largeBroken.empty());
  // After the first two bytes, the start-of-image marker, comment segments are added (FF FE with
  // length FF FF, which counts its own two bytes, leaving 65533 bytes of text) until the file is
  // at least 900 KiB: fourteen segments of 65537 bytes give 917520, short of 921600, so fifteen go
  // in and the file reaches 983057 bytes before the rest of the cut JPEG.
  std::string padded = largeBroken.substr(0, 2);
  while (padded.size() < (900 << 10)) padded += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, 'c');
  padded += largeBroken.substr(2);
  std::set<std::string> paddedFiles;
  // Files at odd positions get the padded picture and are remembered by name; the others get the
  // cut poster.
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string path = ns::stringByAppendingPathComponent(TLSettings::postersPath(), (*names)[i]);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << (i % 2 ? padded : broken);
    if (i % 2) paddedFiles.insert((*names)[i]);
  }
  // Opening a rewritten file still succeeds, since only its header is read at that point.
  ASSERT_TRUE(ui::Image::imageWithContentsOfFile(TLSettings::postersPath() + "/" + names->front()))
      << "taken at its header's word";
  server_->clearLog();

  // Main-thread decodes so far; the count must be the same after every drawing of the second page.
  const std::uint64_t mainDecodes = cg::detail::mainThreadDecodes();
  auto page = makePage(true);
  auto window = std::make_shared<ui::Window>()->initWithFrame(ui::Screen::mainScreen()->bounds());
  window->setRootViewController(page);
  window->makeKeyAndVisible();
  auto view = mainViewOf(page);
  ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
  settleShown(window);
  // Taken before the test's own fetchBody calls below, so the poster count compared at the end
  // holds only the client's requests.
  const auto requests = server_->requests();
  std::size_t tiles = 0, fetched = 0, fetchedPadded = 0;
  std::vector<std::shared_ptr<ui::View>> open{view};
  while (!open.empty()) {
    auto v = open.back();
    open.pop_back();
    for (const auto& sub : v->subviews()) open.push_back(sub);
    auto tile = std::dynamic_pointer_cast<TLVideoItemPriviewBase>(v);
    // Only base-video tiles with a positive ID are checked. Every rewritten file was cut, so a
    // file that decodes now was written after the rewrite; one that still does not decode belongs
    // to a tile never drawn.
    if (!tile || tile->ID() <= 0 || tile->typeIsEpisode()) continue;
    const std::string path = TLSettings::posterForBaseVideo(tile->ID());
    ++tiles;
    auto kept = cg::Image::fromFile(path);
    if (!kept) continue;
    ++fetched;
    fetchedPadded += paddedFiles.count(std::filesystem::path(path).filename().string());
    SCOPED_TRACE(path);
    auto shown = tile->imageBt()->backgroundImageForState(ui::ControlStateNormal);
    ASSERT_TRUE(shown && tile->imageUrl());
    auto pixels = shown->CGImage()->heldPixels();
    // The poster is fetched again and decoded into the pixel box the tile's button size gives, to
    // compare with what the tile holds and with the file on disk.
    std::string body = fetchBody(*tile->imageUrl());
    const cg::PixelBox box = TLImageFetch::pixelBox(tile->imageBt()->bounds().size);
    // (Off the main thread, whose decodings are counted.)
    auto sent = std::async(std::launch::async, [&] {
                  return cg::Image::decode(body.data(), body.size(), 1, box);
                }).get();
    ASSERT_TRUE(pixels && sent);
    EXPECT_TRUE(std::equal(pixels->begin(), pixels->end(), sent->pixels().begin(), sent->pixels().end()));
    EXPECT_EQ(std::vector<std::uint32_t>(pixels->begin(), pixels->end()),
              std::vector<std::uint32_t>(kept->pixels().begin(), kept->pixels().end()))
        << "the file replaced";
  }
  EXPECT_GT(fetched, 0u);
  EXPECT_GT(fetchedPadded, 0u) << "padded ones too";
  // Some tiles were never drawn and so fetched nothing.
  EXPECT_LT(fetched, tiles) << "tiles never drawn decode nothing";
  // Each refetched file came from exactly one poster request of the client.
  EXPECT_EQ(fetched,
            static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
              return r.path.rfind("/images/poster/", 0) == 0;
            })));

  EXPECT_TRUE(ui::renderView(window));
  // The memory warning purges what the window holds; drawing again and settling must still leave
  // the main-thread decode count unchanged.
  ui::simulateMemoryWarning();
  EXPECT_TRUE(ui::renderView(window));
  settleShown(window);
  EXPECT_TRUE(ui::renderView(window));
  EXPECT_EQ(cg::detail::mainThreadDecodes(), mainDecodes);
  window->resignKeyWindow();
}

// On screen, tiles ask for their posters as they come near sight, and the slider's pages as the
// pages come near them: a page of many posters fetches what is seen, and scrolling fetches more.
TEST_F(HomeControllerTest, PostersAreFetchedAsTheyComeNearSight) {
  for (bool pad : {true, false}) {
    SCOPED_TRACE(pad);
    // Caches are cleared so every poster has to be asked for during this pass.
    testsupport::clearAppCaches();
    testsupport::writeCategoryList({"1", "2", "3"});
    server_->clearLog();
    auto page = makePage(pad);
    auto window = std::make_shared<ui::Window>()->initWithFrame(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    auto view = mainViewOf(page);
    auto slider = view->slider();
    // The slider lays its list out and refills its pages a moment later.
    ASSERT_TRUE(spinUntil(
        [&] { return allReported(view) && slider->pageViews().size() > 2 && slider->pageViews()[2]; }));
    settleShown(window);
    auto posters = [] { return requestsUnder("/images/poster/") + requestsUnder("/images/poster_big/"); };
    const std::size_t asked = posters();
    EXPECT_GT(asked, 0u);
    // Fewer than half the tiles asked for a poster, and fewer slider and promo pictures were asked
    // for than the slider has entries.
    EXPECT_LT(2 * asked, picturesShown(view).first) << "tiles far from sight ask for nothing";
    EXPECT_LT(requestsUnder("/images/slider/") + requestsUnder("/images/promo/"), slider->filmList().size());

    // Whichever tab container is on screen is used, and its first rubric row is scrolled to its
    // end.
    auto rows =
        view->horizScrollViewNew()->superview() ? view->horizScrollViewNew() : view->horizScrollViewPopular();
    std::shared_ptr<TLRubricScrollViewBase> row;
    for (const auto& sub : rows->subviews())
      if (!row) row = std::dynamic_pointer_cast<TLRubricScrollViewBase>(sub);
    ASSERT_TRUE(row && row->scrollView());
    auto scroll = row->scrollView();
    scroll->setContentOffset({scroll->contentSize().width - scroll->bounds().width(), 0});
    const double w = slider->scrollView()->bounds().width();
    // Slider page k shows filmList()[k − 1], page 0 being the placeholder: with five films the
    // offset 5 × w shows the last one, at pageViews()[5].
    slider->scrollView()->setContentOffset({w * double(slider->filmList().size()), 0});
    settleShown(window);
    EXPECT_GT(posters(), asked);
    // The row's last tile is the subview furthest right.
    auto last =
        std::max_element(scroll->subviews().begin(), scroll->subviews().end(),
                         [](const auto& a, const auto& b) { return a->frame().x() < b->frame().x(); });
    auto tile = std::dynamic_pointer_cast<TLVideoItemPriviewBase>(*last);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->imageBt()->backgroundImageForState(ui::ControlStateNormal)) << "the row's last tile";
    EXPECT_TRUE(slider->pageViews()[slider->filmList().size()]->image()) << "the slider's last page";
    window->resignKeyWindow();
  }
}

TEST_F(HomeControllerTest, PlayTapsOpenTheTitleOrCountAndOpenTheForeignLink) {
  for (bool pad : {true, false}) {
    auto page = makePage(pad);
    auto view = mainViewOf(page);
    auto slider = view->slider();
    testsupport::NotificationRecorder opened("TLOpenVideoItem");
    // The placeholder opens nothing.
    slider->willPlayMovie();
    ASSERT_TRUE(spinUntil([&] { return slider->isLoadedJSON(); }));
    // The tablet lays the list out and refills its pages a moment later.
    ASSERT_TRUE(spinUntil([&] { return slider->pageViews().size() > 2 && slider->pageViews()[2]; }));
    double w = slider->scrollView()->bounds().width();

    // The tap lands half a page width across, at the middle of the pages' height, and the view it
    // hits must be a button.
    slider->scrollView()->setContentOffset({2 * w, 0});  // the second poster, a title
    ns::Value record = slider->filmList()[1];
    cg::Rect pages = slider->scrollView()->frame();
    auto hit = ui::tapAtPoint(slider, {w / 2, pages.y() + pages.height() / 2});
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::Button>(hit)) << "the poster is the play button";
    ASSERT_EQ(opened.objects.size(), 1u) << pad;
    const ns::Value& info = opened.objects[0];
    // The opened item carries exactly five keys; its id is the record's string id parsed as an
    // integer, its title the record's name, and parent_id is empty.
    EXPECT_EQ(keysInOrder(info),
              (std::vector<std::string>{"description", "id", "parent_id", "title", "url"}));
    EXPECT_EQ(info["id"].intValue(), std::stoi(*record["id"].asString()));
    EXPECT_EQ(*info["url"].asString(), *record["url"].asString());
    EXPECT_EQ(*info["title"].asString(), *record["name"].asString());
    EXPECT_EQ(*info["parent_id"].asString(), "");

    // The fourth poster of the sample service advertises an outside page.
    slider->scrollView()->setContentOffset({4 * w, 0});
    // A foreign link posts no open notification; it hits the counter once and opens the link's
    // URL, /promo/1 on the sample service. The 0.2 s wait then shows no second counter hit.
    ASSERT_TRUE(MainSliderBase::isForeignLink(slider->filmList()[3]));
    slider->willPlayMovie();
    EXPECT_EQ(opened.objects.size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return requestsUnder("/counter/") == 1; }));
    EXPECT_EQ(ui::Application::sharedApplication()->openedURLs(),
              std::vector<std::string>{server_->url("/promo/1")});
    testsupport::spinFor(0.2);
    EXPECT_EQ(requestsUnder("/counter/"), 1u);
    server_->clearLog();
  }
}

// Every picture of the home page a gigabyte of zeros in a megabyte of gzip: each is refused once
// its bound and one read of it are decoded, and the page settles with its stand-in pictures, tablet
// and phone alike.
TEST_F(HomePageTest, APageWhosePicturesAllInflatePastTheirBoundSettlesWithItsStandIns) {
  testsupport::LoopbackServer flood;
  // Every request the flood gets is answered with the same gzipped zeros labelled as a JPEG.
  flood.fallback([reply = testsupport::gzippedZerosReply("image/jpeg")](const testsupport::RecordedRequest&) {
    return reply;
  });
  for (bool pad : {true, false}) {
    SCOPED_TRACE(pad);
    // Overrides from the previous device's pass are removed, so the first load here is served by
    // the sample service itself.
    server_->clearOverrides();
    testsupport::clearAppCaches();
    testsupport::writeCategoryList({"1", "2", "3"});
    server_->clearLog();
    {
      // Served well, the page shows its pictures.
      auto view = makeView(pad);
      ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
      testsupport::awaitPosterRequestsEnded();
      ASSERT_TRUE(spinUntil([&] { return picturesShown(view).second > 0; }));
      if (pad) {
        EXPECT_TRUE(spinUntil([&] { return slidesShown(view) > 0; }));
      }
      // Each shown tile's poster is written in the background: wait for the files, or one written
      // after the caches are cleared below would show in the second load.
      EXPECT_TRUE(spinUntil([&] { return shownPostersWritten(view); }));
      // Every list asked for is in the log below, and no late write puts a poster back.
      EXPECT_TRUE(spinUntil(testsupport::nothingLoadingOrRunning));
    }
    // The same replies with every picture moved to the flood.
    std::map<std::string, std::size_t> replyLength;
    // Each distinct API query of the good load is fetched again, its image URLs moved to the flood
    // in both plain and escaped spellings, and set as an override for that method and those
    // parameters; replyLength is keyed on the query, so a query seen twice is handled once.
    for (const auto& request : server_->requests()) {
      auto method = request.params.find("method");
      if (request.path != "/api/mobile" || method == request.params.end() || replyLength.count(request.query))
        continue;
      std::string body = fetchBody(server_->url(request.path + "?" + request.query));
      replaceAll(body, server_->url("/images/"), flood.url("/images/"));
      replaceAll(body, escapedSlashes(server_->url("/images/")), escapedSlashes(flood.url("/images/")));
      // No image URL of the service may survive the rewrite.
      ASSERT_EQ(body.find(server_->url("/images/")), std::string::npos);
      replyLength[request.query] = body.size();
      sampleservice::Override moved;
      moved.body = body;
      moved.contentType = "application/json";
      server_->setOverride(request.path, method->second, request.params, moved);
    }
    testsupport::clearAppCaches();
    testsupport::writeCategoryList({"1", "2", "3"});
    server_->clearLog();
    // The flood's request count and the loader's decoded-byte total before the second load, so
    // only that load's share is measured.
    std::size_t asked = flood.requestCount();
    std::int64_t before = ns::URLLoader::shared().decodedBodyBytes();
    auto view = makeView(pad);
    ASSERT_TRUE(spinUntil([&] { return allReported(view); }));
    testsupport::awaitPosterRequestsEnded();
    auto pictures = static_cast<std::int64_t>(flood.requestCount() - asked);
    EXPECT_GT(pictures, 0);
    // Reply lengths are summed per request in this load's log, so a query asked twice counts
    // twice.
    std::int64_t replies = 0;
    for (const auto& request : server_->requests())
      if (auto it = replyLength.find(request.query); it != replyLength.end())
        replies += static_cast<std::int64_t>(it->second);
    // Each flood picture may add at most kMostLengthOfNone plus one read of kReadBytes decoded
    // bytes to the replies' total.
    EXPECT_LE(ns::URLLoader::shared().decodedBodyBytes() - before,
              replies + pictures * (cg::Image::kMostLengthOfNone + ns::URLLoader::kReadBytes))
        << "a body that starts as no picture is refused where it starts";
    auto [tiles, shown] = picturesShown(view);
    EXPECT_GT(tiles, 0u);
    // No tile or slide shows a picture, and the spinner has stopped.
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(slidesShown(view), 0u);
    EXPECT_FALSE(view->reloadButton()->isAnimating());
  }
  server_->clearOverrides();
}

}  // namespace
