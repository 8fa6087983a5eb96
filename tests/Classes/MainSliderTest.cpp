// The poster slider's paging engine on the manual clock: the wrap-around slots, the jumps at both
// ends, the 8-second advance, the tablet's re-layout, and the poster cache against the sample
// service.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Classes/MainPage/MainSlider.h"
#include "Classes/iphone/MainPage/MainSlider_iphone.h"
#include "Foundation/Clock.h"
#include "Foundation/FileManager.h"
#include "Graphics/Context.h"
#include "HomeTestSupport.h"
#include "RowTestSupport.h"
#include "ServiceHostOverride.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/Application.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

namespace {

using testsupport::posterRecord;

// Record i has the background colour with red i + 1, so a page tells which record it shows.
ns::Array numberedRecords(int count) {
  ns::Array records;
  for (int i = 0; i < count; ++i) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02d0000", i + 1);
    records.push_back(posterRecord("r" + std::to_string(i), colour));
  }
  return records;
}

// Gives -1 for an absent page or one with no background colour, else the red channel scaled back
// to 0–255, rounded, less 1: red 0.0118 × 255 = 3.0, which gives record 2.
int recordShownBy(const std::shared_ptr<ui::ImageView>& page) {
  if (!page || !page->backgroundColor()) return -1;
  return static_cast<int>(std::lround(page->backgroundColor()->cgColor().red * 255)) - 1;
}

// One device profile for the loops: pad picks the tablet slider class, and width is the scroll
// view's width in points, which is also one slot's width.
struct Device {
  const char* name;
  bool pad;
  double width;
};
const Device kDevices[] = {{"tablet", true, 768}, {"phone", false, 320}};

// Sliders whose own poster request goes nowhere: the tests install their lists themselves.
class MainSliderTest : public ::testing::Test {
 protected:
  // Request counting starts before each test, so each test's request figures cover only its own
  // work.
  void SetUp() override { testsupport::countRequests(); }
  // Waiting for poster requests to end keeps a request from one test from running into the next.
  void TearDown() override { testsupport::awaitPosterRequestsEnded(); }
  // The default single empty record is the placeholder list a slider starts with; the phone slider
  // also takes a 320 × 460 frame.
  std::shared_ptr<MainSliderBase> make(bool pad, ns::Array films = {posterRecord("", "000000")}) {
    if (pad) return std::make_shared<MainSlider>()->initWithFilms(std::move(films));
    return std::make_shared<MainSlider_iphone>()->initWithFilms(std::move(films), {320, 460});
  }
  // The horizontal content offset, in points, of the slider's scroll view.
  static double offset(const std::shared_ptr<MainSliderBase>& s) {
    return s->scrollView()->contentOffset().x;
  }
  // Setting the offset directly stands in for a drag: the slider reacts to the new offset as it
  // would to a scroll.
  static void drag(const std::shared_ptr<MainSliderBase>& s, double x) {
    s->scrollView()->setContentOffset({x, 0});
  }

  // An address where nothing listens, so each slider's own poster-list request fails and the list
  // the test installs stays.
  testsupport::ServiceHostOverride host_{"127.0.0.1:1"};
  // The slider's advance timer and its delayed refills run only when this clock is advanced.
  ns::ManualClock clock_;
};

TEST_F(MainSliderTest, SlotsWrapAroundAndDragsPastEitherEndJumpKeepingTheOffset) {
  for (const Device& d : kDevices) {
    testsupport::HomeDevice device(d.pad);
    auto slider = make(d.pad);
    slider->loadJSONArray(numberedRecords(3));
    // The tablet lays the new list out, then refills its pages.
    clock_.advance(0.3);
    // With 3 records there are 5 slots, [copy of record 2, 0, 1, 2, copy of record 0], each w
    // wide, and slot 1 is in view.
    double w = d.width;
    ASSERT_EQ(slider->scrollView()->bounds().width(), w) << d.name;
    std::vector<int> shown;
    for (const auto& page : slider->pageViews()) shown.push_back(recordShownBy(page));
    EXPECT_EQ(shown, (std::vector<int>{2, 0, 1, 2, 0})) << d.name;
    EXPECT_EQ(slider->scrollView()->contentSize().width, 5 * w) << d.name;
    EXPECT_EQ(offset(slider), w) << d.name;
    EXPECT_EQ(slider->nameLabel()->text(), "r0") << d.name;

    drag(slider, 3 * w);  // the last record
    EXPECT_EQ(slider->curPage(), 2) << d.name;
    // 3.6w lies nearer slot 4, the copy of record 0, than slot 3, so the slider jumps back 3 slots
    // and keeps the 0.6w fraction: 3.6w − 3w = 0.6w.
    drag(slider, 3 * w + 0.6 * w);  // nearer to the first record's copy than to the last record
    EXPECT_DOUBLE_EQ(offset(slider), w - 0.4 * w) << d.name;
    EXPECT_EQ(slider->curPage(), 0) << d.name;
    EXPECT_EQ(slider->pageControl()->currentPage(), 0) << d.name;
    EXPECT_EQ(slider->nameLabel()->text(), "r0") << d.name;

    // 0.45w lies nearer slot 0, the copy of record 2, so the offset moves forward 3 slots. The
    // expected value is truncated to whole points: on the tablet 3 × 768 + 0.45 × 768 = 2649.6
    // becomes 2649, while on the phone 1104 is already whole.
    drag(slider, w - 0.55 * w);  // towards the last record's copy
    EXPECT_DOUBLE_EQ(offset(slider), std::trunc(3 * w + 0.45 * w)) << d.name;
    EXPECT_EQ(slider->curPage(), 2) << d.name;
    EXPECT_EQ(slider->nameLabel()->text(), "r2") << d.name;
    // Stops the slider's timer and its pending work before the next device's slider is made.
    slider->stopAsync();
  }
}

TEST_F(MainSliderTest, AdvancesEveryEightSecondsWithoutAScrollAndWraps) {
  for (const Device& d : kDevices) {
    testsupport::HomeDevice device(d.pad);
    auto slider = make(d.pad);
    slider->loadJSONArray(numberedRecords(3));
    std::vector<int> pages;
    // Each 8 seconds moves on one record; the fourth advance leaves the last record for record 0
    // and then moves to record 1, so pages run 1, 2, 0, 1.
    for (int i = 0; i < 4; ++i) {
      clock_.advance(8);
      pages.push_back(slider->curPage());
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 0, 1})) << d.name;
    // Record 1 sits in slot 2, so the offset is 2w.
    EXPECT_EQ(offset(slider), 2 * d.width) << d.name;
    EXPECT_EQ(slider->pageControl()->currentPage(), 1) << d.name;
    EXPECT_EQ(slider->nameLabel()->text(), "r1") << d.name;

    // A drag restarts the wait.
    clock_.advance(5);
    // The drag comes 5 seconds after the last advance. Another 5 seconds (10 since that advance)
    // is still within the 8-second wait counted from the drag, and the further 3.5 seconds, 8.5 in
    // all, brings the advance to record 2.
    drag(slider, 2 * d.width + 10);
    clock_.advance(5);
    EXPECT_EQ(slider->curPage(), 1) << d.name;
    clock_.advance(3.5);
    EXPECT_EQ(slider->curPage(), 2) << d.name;
    slider->stopAsync();
    // Two full periods pass with no advance once the slider is stopped.
    clock_.advance(16);
    EXPECT_EQ(slider->curPage(), 2) << d.name << ": a stopped slider never advances";
  }
}

TEST_F(MainSliderTest, OneRecordHasNoTimerAndEmptyListsDoNotBreak) {
  testsupport::HomeDevice device;
  auto slider = make(true);
  slider->loadJSONArray(numberedRecords(1));
  // With one record there is nothing to advance to, so no timer exists and 30 seconds change
  // nothing.
  EXPECT_FALSE(slider->sliderTimer());
  clock_.advance(30);
  EXPECT_EQ(slider->curPage(), 0);
  // One record gives 3 slots of 768. 1436 lies nearer slot 2, the copy, so it jumps back one slot
  // to 668; 300 lies nearer slot 0 and jumps forward one slot to 1068.
  drag(slider, 2 * 768 - 100);
  EXPECT_EQ(offset(slider), 668);
  drag(slider, 300);
  EXPECT_EQ(offset(slider), 1068);
  EXPECT_EQ(slider->curPage(), 0);
  EXPECT_FALSE(slider->sliderTimer());
  slider->stopAsync();

  for (const Device& d : kDevices) {
    testsupport::HomeDevice other(d.pad);
    // An empty film list: drags to either side, a layout, a play request and a timer period must
    // all pass with page 0 and no crash.
    auto empty = make(d.pad, {});
    drag(empty, 500);
    drag(empty, -300);
    empty->layoutSubviews();
    empty->willPlayMovie();
    clock_.advance(9);
    EXPECT_EQ(empty->curPage(), 0) << d.name;
    empty->stopAsync();
  }
}

TEST_F(MainSliderTest, ASliderWithoutWidthNeitherDividesByZeroNorJumps) {
  testsupport::HomeDevice device(false);
  // A zero-size frame gives slot width 0. Drags must not divide by that width, and the advance has
  // no distance to move.
  auto slider = std::make_shared<MainSlider_iphone>()->initWithFilms(numberedRecords(3), {0, 0});
  slider->loadJSONArray(numberedRecords(3));
  drag(slider, 40);
  drag(slider, -40);
  clock_.advance(8);
  EXPECT_EQ(offset(slider), 0) << "the advance has no width to move by";
  slider->stopAsync();
}

// A slider record of a poster advertising an outside page.
ns::Value foreign(const std::string& counter, const std::string& link) {
  // Copies the poster record's dictionary so a foreignDict can be added. The click counter and the
  // outside link are the two strings the slider reads from it.
  ns::Dictionary r = *posterRecord("Промо", "#000000").asDictionary();
  r.set("foreignDict",
        ns::Dictionary{
            {"is_foreign_link", 1}, {"foreign_link_click_counter", counter}, {"foreign_link_url", link}});
  return ns::Value(r);
}

TEST_F(MainSliderTest, PlayOpensOnlyTitlesWithAnAddressAndOnlyWebLinks) {
  testsupport::HomeDevice device;
  testsupport::NotificationRecorder opened("TLOpenVideoItem");
  auto slider = make(true);
  // Play on the placeholder list must open nothing.
  slider->willPlayMovie();  // the placeholder
  slider->loadJSONArray({posterRecord("без адреса", "#000000"), foreign("ftp://h/c", "file:///etc/passwd"),
                         foreign("", "javascript:alert(1)"), foreign("", "https://example.org/promo")});
  clock_.advance(0.3);
  // Slots 1 to 4 show the four records in order: one with no address, a non-web link, a script
  // link and a web link. Play is tried on each.
  for (int slot = 1; slot <= 4; ++slot) {
    drag(slider, slot * 768.0);
    slider->willPlayMovie();
  }
  // No video item is opened for any record, and of the four only the web address reaches the
  // opened-URL list.
  EXPECT_TRUE(opened.objects.empty());
  EXPECT_EQ(ui::Application::sharedApplication()->openedURLs(),
            std::vector<std::string>{"https://example.org/promo"});
  slider->stopAsync();
}

// A click counter whose reply has no end: the outside page opens at once as ever, and the counter's
// request hangs up at its bound, holding no more than that, with one log line naming it.
TEST_F(MainSliderTest, AnEndlessClickCounterIsCutOffAtItsBound) {
  testsupport::HomeDevice device;
  testsupport::LoopbackServer counter;
  // The loopback server sends an endless body for the counter path, so only the slider's own
  // length bound can end that request.
  counter.reply("/click", testsupport::Reply::endless("text/html"));
  // The opened-URL list is shared through the application, so it is cleared before this test's one
  // expected entry.
  ui::Application::sharedApplication()->clearOpenedURLs();
  testsupport::LogCapture log;
  testsupport::PeakMemoryGrowth memory;
  auto slider = make(true);
  slider->loadJSONArray({foreign(counter.url("/click?id=7"), "https://example.org/promo")});
  clock_.advance(0.3);
  // Slot 1 shows the only record, the foreign poster.
  drag(slider, 768);
  slider->willPlayMovie();
  // The outside page opens without waiting for the counter's reply.
  EXPECT_EQ(ui::Application::sharedApplication()->openedURLs(),
            std::vector<std::string>{"https://example.org/promo"});
  // The slider, not the server, ends the counter connection, and it does so exactly once.
  EXPECT_TRUE(testsupport::spinUntil([&] { return counter.disconnectsSeen() == 1; }));
  testsupport::awaitRequestsEnded();
  // Memory bounds are only checked in builds without sanitizers, whose own overhead would distort
  // the figure.
  if (!testsupport::kSanitized) {
    EXPECT_LT(memory.megabytes(), 32);
  }
  // The log line must name both the counter address and the length bound.
  const std::string bound = std::to_string(MainSliderBase::kMaxCounterReplyLength);
  EXPECT_TRUE(log.contains("The reply of " + counter.url("/click?id=7") + " is longer than the " + bound))
      << testing::PrintToString(log.lines());
  slider->stopAsync();
}

TEST_F(MainSliderTest, TabletReLayoutKeepsTheRecordInViewAndRefillsLater) {
  testsupport::HomeDevice device;
  auto app = ui::Application::sharedApplication();
  // A host view lets the test change the width the slider is laid out in, as a rotation does.
  auto host = std::make_shared<ui::View>()->initWithFrame({0, 0, 768, 600});
  auto slider = std::static_pointer_cast<MainSlider>(make(true));
  host->addSubview(slider);
  slider->loadJSONArray(numberedRecords(3));
  clock_.advance(0.5);
  // Slot 3 shows record 2 of 3.
  drag(slider, 3 * 768);
  ASSERT_EQ(slider->curPage(), 2);

  // The device turns: the host widens, then lays out.
  app->setStatusBarOrientation(ui::InterfaceOrientation::landscapeLeft);
  // After the widening, the slot in view stays slot 3, now at 3 × 1024, and the record stays 2.
  host->setFrame({0, 0, 1024, 600});
  host->layoutIfNeeded();
  EXPECT_EQ(slider->frame(), cg::Rect(0, 0, 1024, MainSlider::kHeight));
  EXPECT_EQ(offset(slider), 3 * 1024);
  EXPECT_EQ(slider->pageForLayout(), 3);
  EXPECT_EQ(slider->curPage(), 2);
  // The page control stays centred: half of 1024, less 8 points for each of the 3 records, gives
  // 488.
  EXPECT_EQ(slider->pageControl()->frame().x(), 512 - 8 * 3);
  EXPECT_EQ(slider->sliderPanelImageView()->frame().width(), 1024);
  // The re-layout drops every page, and they are rebuilt only by the delayed refill that the
  // clock's 0.3 seconds run.
  for (const auto& page : slider->pageViews()) EXPECT_FALSE(page) << "purged until the refill";
  clock_.advance(0.3);
  ASSERT_TRUE(slider->pageViews()[3]);
  // The rebuilt page 3 fills its slot at the new width; 317 is its height.
  EXPECT_EQ(slider->pageViews()[3]->frame(), cg::Rect(3 * 1024, 0, 1024, 317));
  EXPECT_EQ(recordShownBy(slider->pageViews()[3]), 2);
  EXPECT_EQ(slider->nameLabel()->text(), "r2");

  // A layout without a turn keeps the record too.
  slider->setNeedsLayout();
  host->layoutIfNeeded();
  EXPECT_EQ(offset(slider), 3 * 1024);
  clock_.advance(0.3);
  EXPECT_EQ(slider->curPage(), 2);

  // And back, from a position between the last record and the first one's copy.
  drag(slider, 3 * 1024 + 400);
  app->setStatusBarOrientation(ui::InterfaceOrientation::portrait);
  host->setFrame({0, 0, 768, 600});
  host->layoutIfNeeded();
  EXPECT_EQ(offset(slider), 3 * 768);
  clock_.advance(0.3);
  EXPECT_EQ(slider->curPage(), 2);
  EXPECT_EQ(recordShownBy(slider->pageViews()[3]), 2);
  slider->stopAsync();
}

// The placeholder's pages go when the real list is installed: none stays under the new pages, nor
// its play buttons, which would still take taps.
TEST_F(MainSliderTest, InstallingAListReplacesThePlaceholdersPages) {
  for (const Device& d : kDevices) {
    testsupport::HomeDevice device(d.pad);
    auto slider = make(d.pad);
    // The placeholder's single record gives 3 slots, each with a page and a play button.
    ASSERT_EQ(slider->scrollView()->subviews().size(), 6u) << d.name << ": three pages, three buttons";
    auto placeholderPages = slider->scrollView()->subviews();
    // Four records give 6 slots, so 6 pages and 6 buttons, and none of the placeholder's 6 views
    // may remain.
    slider->loadJSONArray(numberedRecords(4));
    clock_.advance(0.3);
    const auto& subviews = slider->scrollView()->subviews();
    EXPECT_EQ(subviews.size(), 2u * 6) << d.name;
    for (const auto& old : placeholderPages) EXPECT_FALSE(old->superview()) << d.name;
    std::size_t pages = 0;
    // Counts the pages that exist and sit in the scroll view itself.
    for (const auto& page : slider->pageViews()) pages += page && page->superview() == slider->scrollView();
    EXPECT_EQ(pages, 6u) << d.name;
    slider->stopAsync();
  }
}

// A list shorter than the slot in view: the re-layout keeps to the new list's last record.
TEST_F(MainSliderTest, ReLayoutAfterAShorterListShowsItsLastRecord) {
  testsupport::HomeDevice device;
  auto host = std::make_shared<ui::View>()->initWithFrame({0, 0, 768, 600});
  auto slider = make(true);
  host->addSubview(slider);
  slider->loadJSONArray(numberedRecords(5));
  clock_.advance(0.3);
  // Slot 5 shows record 4 of 5.
  drag(slider, 5 * 768);
  ASSERT_EQ(slider->curPage(), 4);
  // With 2 records, slot 5 no longer exists; the slider moves to slot 2, the last record, at once,
  // before the refill runs.
  slider->loadJSONArray(numberedRecords(2));
  EXPECT_EQ(offset(slider), 2 * 768);
  EXPECT_EQ(slider->pageForLayout(), 2);
  // The scroll view takes the background colour of the record in view, record 1's "#020000", while
  // its pages are not yet rebuilt.
  EXPECT_EQ(slider->scrollView()->backgroundColor(), MainSliderBase::fromHexToRGBColor("#020000"));
  clock_.advance(0.3);
  // Two records give 4 slots, and the rebuilt page 2 lies exactly at the offset.
  ASSERT_EQ(slider->pageViews().size(), 4u);
  EXPECT_EQ(recordShownBy(slider->pageViews()[2]), 1);
  EXPECT_EQ(slider->pageViews()[2]->frame().x(), offset(slider)) << "the page in view is filled";
  slider->stopAsync();
}

TEST_F(MainSliderTest, PanelShowsTheRecordAndItsStars) {
  testsupport::HomeDevice device;
  auto slider = make(true);
  ns::Dictionary a = *posterRecord("Тихий берег", "#000000").asDictionary();
  a.set("yeahr", "2012");
  // An empty country is left out of the detail line, which joins year, rubric and genre with
  // commas.
  a.set("country", "");
  a.set("rubric", "Фильмы");
  a.set("genre", "драма");
  // A rating of "4" lights 4 of the 5 stars. The test counts a star as lit when its image name
  // contains "blue".
  a.set("rating", "4");
  ns::Dictionary b = *posterRecord("Шумное письмо", "#000000").asDictionary();
  // Record b has a year that is not a number and no rubric or genre, so its detail line is empty;
  // its empty rating gives no star control.
  b.set("yeahr", "abc");
  b.set("rating", "");
  b.set("description", "Первая строка");
  ns::Dictionary c = *posterRecord("Промо", "#000000").asDictionary();
  // A foreign-link record shows no stars even with a rating of 5.
  c.set("foreignDict", ns::Dictionary{{"is_foreign_link", 1}});
  c.set("rating", "5");
  slider->loadJSONArray({a, b, c});
  EXPECT_EQ(slider->nameLabel()->text(), "Тихий берег");
  EXPECT_EQ(slider->detailLabel()->text(), "2012, Фильмы, драма");
  ASSERT_TRUE(slider->ratingControl());
  int lit = 0;
  for (int i = 0; i < 5; ++i) {
    auto star = std::dynamic_pointer_cast<ui::ImageView>(
        slider->ratingControl()->viewWithTag(StarRatingView::kFirstStarTag + i));
    ASSERT_TRUE(star);
    lit += star->image() && star->image()->name().find("blue") != std::string::npos;
  }
  EXPECT_EQ(lit, 4);
  EXPECT_EQ(slider->ratingControl()->superview(), slider->pageView());

  // Slot 2 shows record b. The rating control of record a must be removed from the page view, not
  // only replaced.
  drag(slider, 2 * 768);
  EXPECT_EQ(slider->detailLabel()->text(), "");
  EXPECT_EQ(slider->descriptionLabel()->text(), "Первая строка");
  EXPECT_FALSE(slider->ratingControl());
  int starViews = 0;
  for (const auto& v : slider->pageView()->subviews())
    starViews += std::dynamic_pointer_cast<StarRatingView>(v) != nullptr;
  EXPECT_EQ(starViews, 0) << "the previous record's stars are gone";
  // Slot 3 shows record c, the foreign link.
  drag(slider, 3 * 768);
  EXPECT_FALSE(slider->ratingControl()) << "a foreign link shows no stars";
  slider->stopAsync();
}

TEST_F(MainSliderTest, PhonePanelFadesItsLinesAndSizesItsDots) {
  testsupport::HomeDevice device(false);
  auto slider = std::static_pointer_cast<MainSlider_iphone>(make(false));
  slider->loadJSONArray(numberedRecords(4));
  // The phone slider takes a 160-point height regardless of the 460 passed in.
  EXPECT_EQ(slider->frame(), cg::Rect(0, 0, 320, 160));
  EXPECT_FALSE(slider->descriptionLabel());
  // Four dots fit a 40 × 8 control centred on the 320-point width: 160 − 20.
  EXPECT_EQ(slider->pageControl()->frame(), cg::Rect(160 - 20, 2, 40, 8));
  EXPECT_FALSE(slider->pageControl()->isHidden());
  // Both panel labels fade out toward their right end through a gradient mask: fully opaque at
  // half width and transparent at the edge.
  for (const auto& label : {slider->nameLabel(), slider->detailLabel()}) {
    auto mask = std::dynamic_pointer_cast<cg::GradientLayer>(label->layer()->mask());
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->alphaAt({label->bounds().width() * 0.5, 1}), 1.0);
    EXPECT_NEAR(mask->alphaAt({label->bounds().width(), 1}), 0.0, 1e-9);
  }
  slider->stopAsync();
}

// Poster pages against the sample service: files written once and read back, spinners, faults.
class SliderPosterTest : public testsupport::HomeServiceSuite {
 protected:
  // A slider with the sample service's posters installed.
  std::shared_ptr<MainSlider> loadedSlider() {
    // The delegate records one report per list result, so waiting for its first report waits for
    // the service's poster list to be installed.
    auto delegate = std::make_shared<testsupport::RecordingSliderDelegate>();
    auto slider = std::make_shared<MainSlider>()->initWithFilms({testsupport::posterRecord("", "000000")});
    slider->setDelegate(delegate);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !delegate->reports.empty(); }));
    return slider;
  }
  // True only when every slot has a page and every page has an image; a missing page counts as not
  // shown.
  static bool allPagesShown(const std::shared_ptr<MainSliderBase>& slider) {
    for (const auto& page : slider->pageViews())
      if (!page || !page->image()) return false;
    return true;
  }
  // Reads the whole file and keeps its first two bytes, enough for the encoding check below.
  static std::string fileHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 2);
  }
  static std::size_t imageRequests() { return requestsUnder("/images/"); }
  // An 8 × 8 single-colour PNG, served as a poster whose colour the test can check afterwards.
  static ns::Data pngBytes(cg::Color colour = cg::Color::rgba(0.9, 0.2, 0.1)) {
    auto ctx = cg::Context::makeBitmap({8, 8}, false, 1);
    ctx->setFillColor(colour);
    ctx->fillRect({0, 0, 8, 8});
    return ctx->makeImage()->pngData();
  }
};

TEST_F(SliderPosterTest, PostersAreFetchedOnceAndThenShownFromTheirFiles) {
  auto first = loadedSlider();
  ASSERT_TRUE(testsupport::spinUntil([&] { return allPagesShown(first); }));
  for (const auto& record : first->filmList()) {
    // Each record's poster address maps to a file path; the file must exist and start with the two
    // bytes checked below.
    auto path = MainSliderBase::posterFilePath(*record["poster"].asString());
    ASSERT_TRUE(path);
    EXPECT_EQ(fileHead(*path), "\xFF\xD8") << *path << " holds a JPEG encoding";
  }
  first->stopAsync();
  // The image requests made so far, so the second slider can be shown to add none.
  std::size_t fetched = imageRequests();

  auto second = loadedSlider();
  ASSERT_TRUE(testsupport::spinUntil([&] { return allPagesShown(second); }));
  // Posters read from their files show no spinner at all.
  for (const auto& page : second->pageViews()) EXPECT_FALSE(page->viewWithTag(MainSliderBase::kSpinnerTag));
  EXPECT_EQ(imageRequests(), fetched);
  second->stopAsync();
}

// Addresses that end in the same name are two posters, each in its own file.
TEST_F(SliderPosterTest, PostersWhoseAddressesEndAlikeKeepTheirOwnFilesOnAWarmStart) {
  // The two addresses differ only in their folder and end in the same file name, and they serve
  // red and blue images.
  for (auto [path, colour] : {std::pair{"/pics/one/same.jpg", cg::Color::rgba(1, 0, 0)},
                              std::pair{"/pics/two/same.jpg", cg::Color::rgba(0, 0, 1)}}) {
    ns::Data png = pngBytes(colour);
    sampleservice::Override o;
    o.body = std::string(reinterpret_cast<const char*>(png.bytes()), png.length());
    o.contentType = "image/png";
    server_->setOverride(path, o);
  }
  sampleservice::Override noList;
  noList.status = 500;
  // The poster-list request fails with 500, so the test's two-record list stays installed.
  server_->setOverride("/api/mobile", "get_posters", noList);
  ns::Array list{testsupport::posterRecord("one", "#000000", server_->url("/pics/one/same.jpg")),
                 testsupport::posterRecord("two", "#000000", server_->url("/pics/two/same.jpg"))};
  auto redOf = [](const std::shared_ptr<ui::ImageView>& page) {
    // Takes bits 16–23 of the pixel at (4, 4), the channel the test reads as red: high for the red
    // poster and low for the blue one.
    return (page->image()->CGImage()->pixelAt(4, 4) >> 16) & 0xFF;
  };
  std::size_t fetched = 0;
  // The cold pass downloads both posters; the warm pass must find each in its own file.
  for (bool warm : {false, true}) {
    auto slider = std::make_shared<MainSlider>()->initWithFilms({testsupport::posterRecord("", "000000")});
    slider->loadJSONArray(list);
    ASSERT_TRUE(testsupport::spinUntil([&] {
      return slider->pageViews().size() == 4 && allPagesShown(slider);
    })) << warm;
    testsupport::awaitPosterRequestsEnded();
    // Slots 1 and 3 show the first record, 0 and 2 the second.
    EXPECT_GT(redOf(slider->pageViews()[1]), 200u) << warm;
    EXPECT_GT(redOf(slider->pageViews()[3]), 200u) << warm;
    EXPECT_LT(redOf(slider->pageViews()[0]), 50u) << warm;
    EXPECT_LT(redOf(slider->pageViews()[2]), 50u) << warm;
    if (warm) {
      EXPECT_EQ(requestsUnder("/pics/"), fetched) << "a warm start reads its posters from their files";
    }
    // Taken after each pass, so the warm pass is compared with the cold pass's total.
    fetched = requestsUnder("/pics/");
    slider->stopAsync();
  }
}

// A reply of a million posters, where the slider asked for twelve, costs what its first hundred do:
// the rest are left out before any record or page is made. The next slider, against the good
// service, is not the worse for it.
TEST_F(SliderPosterTest, AMillionPostersAreCutBeforeTheirPagesAreMade) {
  sampleservice::Override flood;
  // One million empty objects in a single reply, far beyond the slider's limit.
  flood.body = testsupport::generatedList(1000000, "{}");
  flood.contentType = "application/json";
  for (bool pad : {true, false}) {
    testsupport::HomeDevice device(pad);
    // The override is set again on each pass because clearOverrides below removes it.
    server_->setOverride("/api/mobile", "get_posters", flood);
    testsupport::PeakMemoryGrowth memory;
    auto delegate = std::make_shared<testsupport::RecordingSliderDelegate>();
    std::shared_ptr<MainSliderBase> slider;
    if (pad) {
      auto tablet = std::make_shared<MainSlider>()->initWithFilms({testsupport::posterRecord("", "000000")});
      tablet->setDelegate(delegate);
      slider = tablet;
    } else {
      auto phone = std::make_shared<MainSlider_iphone>()->initWithFilms(
          {testsupport::posterRecord("", "000000")}, {320, 460});
      phone->setDelegate(delegate);
      slider = phone;
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return !delegate->reports.empty(); })) << pad;
    // A single report, and a successful one: a cut list still counts as a good result.
    EXPECT_EQ(delegate->reports, std::vector<bool>{true}) << pad;
    // The list is cut to kMaxPosters, and there are two extra slots for the wrap-around copies.
    EXPECT_EQ(slider->filmList().size(), MainSliderBase::kMaxPosters) << pad;
    EXPECT_EQ(slider->pageViews().size(), MainSliderBase::kMaxPosters + 2) << pad;
    // At most a page and a play button for each slot.
    EXPECT_LE(slider->scrollView()->subviews().size(), 2 * (MainSliderBase::kMaxPosters + 2)) << pad;
    EXPECT_EQ(slider->pageControl()->numberOfPages(), static_cast<int>(MainSliderBase::kMaxPosters)) << pad;
    // The reply itself is decoded whole; the records and pages add little to it.
    if (!testsupport::kSanitized) {
      EXPECT_LT(memory.megabytes(), 600) << pad;
    }
    slider->stopAsync();

    // After the flood, the unmodified sample service gives its usual 12 posters.
    server_->clearOverrides();
    auto next = loadedSlider();
    EXPECT_EQ(next->filmList().size(), 12u) << pad;
    next->stopAsync();
  }
}

// A hundred large posters arriving together: what the pages show is held within the bound on
// decoded pixels like every other picture, the rest to be decoded again when drawn.
TEST_F(SliderPosterTest, FreshPostersAreHeldWithinTheBoundOnDecodedPixels) {
  // Within a page's box, so that each keeps its 1.2 MB of pixels: 122 MB for the whole slider.
  auto ctx = cg::Context::makeBitmap({1000, 300}, true, 1);
  // A 1000 × 300 opaque image at scale 1: 300,000 pixels at 4 bytes each, the 1.2 MB of the
  // comment above.
  ctx->setFillColor(cg::Color::rgba(0.2, 0.4, 0.6));
  ctx->fillRect({0, 0, 1000, 300});
  ns::Data png = ctx->makeImage()->pngData();
  sampleservice::Override poster;
  poster.body = std::string(reinterpret_cast<const char*>(png.bytes()), png.length());
  poster.contentType = "image/png";
  sampleservice::Override noList;
  noList.status = 500;
  // The poster-list request fails, so the large-poster list stays installed.
  server_->setOverride("/api/mobile", "get_posters", noList);
  ns::Array list;
  // Each poster has its own path, so each page downloads its own copy rather than sharing one.
  for (std::size_t i = 0; i < MainSliderBase::kMaxPosters; ++i) {
    std::string path = "/pics/large/" + std::to_string(i) + ".png";
    server_->setOverride(path, poster);
    list.push_back(testsupport::posterRecord("r", "#000000", server_->url(path)));
  }
  // The refill that follows the slider's layout runs when the clock is moved: before any poster
  // has come, so that every page shows its download, none a file written meanwhile.
  ns::ManualClock clock;
  auto slider = std::make_shared<MainSlider>()->initWithFilms({testsupport::posterRecord("", "000000")});
  slider->loadJSONArray(list);
  clock.advance(1);
  ASSERT_TRUE(testsupport::spinUntil([&] { return allPagesShown(slider); }));
  testsupport::awaitPosterRequestsEnded();
  // Measured once no decode or file write is left running.
  ASSERT_TRUE(testsupport::spinUntil(testsupport::nothingLoadingOrRunning));
  std::size_t held = 0;
  // Sums the bytes each page's image keeps, whether decoded pixels or the encoded data.
  for (const auto& page : slider->pageViews()) held += page->image()->CGImage()->heldBytes();
  // Beside the pixels, each keeps its small encoding.
  EXPECT_LE(held, cg::Image::kMostHeldBytes + slider->pageViews().size() * png.length());
  slider->stopAsync();
}

TEST_F(SliderPosterTest, SpinnersTurnWhileDownloadingAndBadBodiesLeaveNoFile) {
  sampleservice::Override notAnImage;
  // A JPEG content type over a body that is no image.
  notAnImage.body = "not an image";
  notAnImage.contentType = "image/jpeg";
  server_->setOverride("/pics/bad.jpg", notAnImage);
  sampleservice::Override folderImage;
  ns::Data png = pngBytes();
  folderImage.body = std::string(reinterpret_cast<const char*>(png.bytes()), png.length());
  folderImage.contentType = "image/png";
  // An image served at a folder address ending in "/".
  server_->setOverride("/pics/", folderImage);

  // The slider's own poster list does not come, so the test's list stays.
  sampleservice::Override noList;
  noList.status = 500;
  server_->setOverride("/api/mobile", "get_posters", noList);
  auto fresh = std::make_shared<MainSlider>()->initWithFilms({testsupport::posterRecord("", "000000")});
  // Posters that cannot be asked for end as failed downloads at once: no spinner turns for them.
  const char* unfetchable[] = {"http://127.0.0.1/a b.jpg", "/images/poster/1001.jpg",
                               "ftp://127.0.0.1/x.jpg"};
  ns::Array list{testsupport::posterRecord("bad", "#000000", server_->url("/pics/bad.jpg")),
                 testsupport::posterRecord("folder", "#123456", server_->url("/pics/"))};
  // Each unfetchable record uses its address as its name and has a "#204060" background.
  for (const char* poster : unfetchable) list.push_back(testsupport::posterRecord(poster, "#204060", poster));
  fresh->loadJSONArray(list);
  // Five records give 7 slots; waiting for page 5 waits until the pages are built.
  ASSERT_TRUE(
      testsupport::spinUntil([&] { return fresh->pageViews().size() == 7 && fresh->pageViews()[5]; }));
  auto spinnerOf = [&](int slot) {
    return std::dynamic_pointer_cast<ui::ActivityIndicatorView>(
        fresh->pageViews()[static_cast<std::size_t>(slot)]->viewWithTag(MainSliderBase::kSpinnerTag));
  };
  // Slot 1 shows the bad body and is still downloading. Its spinner style is white on this black
  // record, while slot 3's is gray on "#204060".
  ASSERT_TRUE(spinnerOf(1));
  EXPECT_TRUE(spinnerOf(1)->isAnimating());
  EXPECT_EQ(spinnerOf(1)->activityIndicatorViewStyle(), ui::ActivityIndicatorViewStyle::white);
  EXPECT_EQ(spinnerOf(3)->activityIndicatorViewStyle(), ui::ActivityIndicatorViewStyle::gray);
  // Slots 3–5 show the three unfetchable records: a stopped spinner, no image and the record's
  // colour.
  for (int slot = 3; slot <= 5; ++slot) {
    ASSERT_TRUE(spinnerOf(slot)) << unfetchable[slot - 3];
    EXPECT_FALSE(spinnerOf(slot)->isAnimating()) << unfetchable[slot - 3];
    EXPECT_FALSE(fresh->pageViews()[static_cast<std::size_t>(slot)]->image()) << unfetchable[slot - 3];
    EXPECT_EQ(fresh->pageViews()[static_cast<std::size_t>(slot)]->backgroundColor(),
              MainSliderBase::fromHexToRGBColor("#204060"))
        << unfetchable[slot - 3];
  }

  // Waits until the bad body has failed (spinner stopped) and the folder poster has arrived in
  // slot 2.
  ASSERT_TRUE(
      testsupport::spinUntil([&] { return !spinnerOf(1)->isAnimating() && fresh->pageViews()[2]->image(); }));
  EXPECT_FALSE(fresh->pageViews()[1]->image());
  // A body that fails to decode leaves no file at its path.
  EXPECT_FALSE(ns::FileManager::defaultManager()->fileExistsAtPath(
      *MainSliderBase::posterFilePath(server_->url("/pics/bad.jpg"))))
      << "no file for a body that is no image";
  EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(
      *MainSliderBase::posterFilePath(server_->url("/pics/"))))
      << "the folder's own address is a poster of its own";
  fresh->stopAsync();
}

}  // namespace
