// The phone category page against the sample service: packs as the list is dragged past its end,
// replies the list cannot use, nothing found, the picker's filters, the sort strip, late replies
// of an abandoned list, alerts and analytics.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "AppAnalytics/Library/MALPersistentHitStore.h"
#include "CategoryTestSupport.h"
#include "Classes/CategoryPage/CategoryTitlesQuery.h"
#include "Classes/iphone/CategoryPage/TLSCategoryVC_iphone.h"
#include "Foundation/Clock.h"
#include "Foundation/FileManager.h"
#include "Graphics/Text.h"
#include "TextFitSupport.h"
#include "UIKit/TouchSimulation.h"
#include "support/RecordingTracker.h"

namespace {

using testsupport::body;
using testsupport::titlesReply;

class PhoneCategoryPageTest : public testsupport::CategorySuite {
 protected:
  // A phone device profile for the whole fixture, so every page here is laid out as on the phone.
  testsupport::HomeDevice phoneDevice_{false};

  std::shared_ptr<TLSCategoryVC_iphone> open(long long categoryId = 1, const std::string& title = "Фильмы") {
    // Loading the view sends the page's first requests; waiting for them to end means the first
    // pack has arrived before the test looks.
    auto page = std::make_shared<TLSCategoryVC_iphone>()->initWithNibName("TLSCategoryVC_iphone", nullptr);
    page->setCategoryTitle(title);
    page->setCategoryId(categoryId);
    page->view();
    testsupport::awaitRequestsEnded();
    return page;
  }
  // Drags the list the given number of points past its end.
  static void dragPastEnd(const TLSCategoryVC_iphone& page, double points) {
    auto table = page.mainTableView();
    // Clamped at 0 so that a list shorter than the table counts its end from the top.
    double end = std::max(0.0, table->contentSize().height - table->bounds().height());
    table->setContentOffset({0, end + points});
    testsupport::awaitRequestsEnded();
  }
  static std::string lastTitlesQuery() {
    // The query string of the latest titles request, or an empty string if none was sent.
    auto all = server_->requestsFor("get_category_titles");
    return all.empty() ? "" : all.back().query;
  }
};

// A pack whose reply holds a million entries is decoded and cut where it arrives: the main run loop
// serves its timers until the list has its pack.
TEST_F(PhoneCategoryPageTest, AMillionEntryPackIsReadWhileTheMainRunLoopGoesOn) {
  const std::string two = R"({"title":"t0","id":"1"},{"title":"t1","id":"2"})";
  // A reply of a million entries whose first two are real titles, with an "also" block after the
  // list.
  setTitles(body(testsupport::millionEntryReply(R"({"quantity":"40","items":)", two,
                                                R"(,"also":{"items":[{"title":"rec","id":"9"}]}})")));
  auto page = std::make_shared<TLSCategoryVC_iphone>()->initWithNibName("TLSCategoryVC_iphone", nullptr);
  page->setCategoryTitle("Фильмы");
  page->setCategoryId(1);
  page->view();
  // The main run loop must fire at least 3 times while the reply is read, showing that reading
  // does not block it.
  EXPECT_GE(testsupport::mainLoopFiresWhileRead([&] { return !page->loadedPreviewList().empty(); }), 3);
  // Only a pack's worth of the million is kept, and the total comes from the quantity "40".
  EXPECT_EQ(page->loadedPreviewList().size(), std::size_t(CategoryTitlesQuery::kPackSize));
  EXPECT_EQ(page->totalCount(), 40);
  testsupport::awaitRequestsEnded();
}

TEST_F(PhoneCategoryPageTest, TheCategoryIdReachesItsRequestsWhole) {
  struct Case {
    long long id;
    const char* text;
  };
  // 3000000000 exceeds the 32-bit int range, so the id must keep its full width on its way to the
  // request parameter.
  const Case cases[] = {{1, "1"}, {3000000000, "3000000000"}};
  for (const Case& c : cases) {
    // Cleared for each case so the last request is this case's.
    server_->clearLog();
    auto page = open(c.id);
    EXPECT_EQ(page->categoryId(), c.id);
    auto sent = server_->requestsFor("get_category_titles");
    ASSERT_FALSE(sent.empty()) << c.text;
    EXPECT_EQ(sent.back().params.at("category_id"), c.text);
  }
}

TEST_F(PhoneCategoryPageTest, PacksFollowAsTheListIsDraggedPastItsEnd) {
  // Page 0 holds 16 of 20 titles; page 1 holds the other 4, numbered from 16.
  setTitles(body(titlesReply("\"20\"", 16)), {{"page", "0"}});
  setTitles(body(titlesReply("\"20\"", 4, 16)), {{"page", "1"}});
  auto page = open();
  EXPECT_EQ(page->loadedPreviewList().size(), 16u);
  EXPECT_EQ(page->mainTableView()->numberOfRowsInSection(0), 16);
  // A drag 10 points past the end asks for nothing, and an 11-point drag asks for page 1.
  dragPastEnd(*page, 10);
  EXPECT_EQ(requestedPages(), std::vector<std::string>{"0"}) << "10 points is not past the threshold";
  dragPastEnd(*page, 11);
  EXPECT_EQ(requestedPages(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(page->loadedPreviewList().size(), 20u);
  EXPECT_EQ(page->totalCount(), 20);
  // With all 20 of 20 loaded, even a 30-point drag asks for no more.
  dragPastEnd(*page, 30);
  EXPECT_EQ(requestedPages(), (std::vector<std::string>{"0", "1"})) << "the list is complete";
}

// Packs of 11 MB add their sixteen titles to the list, or when nothing is found a row's worth of
// recommendations; the next page is as usual.
TEST_F(PhoneCategoryPageTest, ALargePackAddsSixteenTitlesOrARowOfRecommendations) {
  struct Case {
    const char* quantity;
    std::size_t found;
    std::size_t rows;
    const char* last;
  };
  for (const Case& c :
       {Case{"5000", 60'000, 16, "t15"}, Case{"0", 0, CategoryTitlesQuery::kMaxRecommended, "r99"}}) {
    SCOPED_TRACE(c.quantity);
    setTitles(body(testsupport::largeTitlesReply(c.quantity, c.found, 20'000)));
    auto page = open();
    ASSERT_EQ(page->loadedPreviewList().size(), c.rows);
    EXPECT_EQ(*page->loadedPreviewList().back()["name"].asString(), c.last);
    EXPECT_EQ(page->mainTableView()->numberOfRowsInSection(0), int(c.rows));
  }
  // A normal reply after the large ones still gives its 16 rows.
  setTitles(body(titlesReply("\"20\"", 16)));
  EXPECT_EQ(open()->loadedPreviewList().size(), 16u);
}

TEST_F(PhoneCategoryPageTest, APackOfFifteenAsksForTheNextPackNotTheSameAgain) {
  // Page 0 holds 15 titles, and page 1 starts at title 15.
  setTitles(body(titlesReply("\"40\"", 15)), {{"page", "0"}});
  setTitles(body(titlesReply("\"40\"", 16, 15)), {{"page", "1"}});
  auto page = open();
  EXPECT_EQ(page->loadedPreviewList().size(), 15u);
  // The 15 rows already loaded do not make the page ask for page 0 again. Page 1 follows and
  // brings the list to 31, with title 15 at index 15.
  dragPastEnd(*page, 20);
  EXPECT_EQ(requestedPages(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(page->loadedPreviewList().size(), 31u);
  EXPECT_EQ(*page->loadedPreviewList()[15]["name"].asString(), "t15") << "no row shows twice";
}

TEST_F(PhoneCategoryPageTest, UnusableRepliesFailThePackWithAnAlert) {
  struct Case {
    const char* name;
    std::string reply;
  };
  // A quantity that is a number or an empty string, a root that is not an object, and items that
  // are not an array must each fail the pack.
  const Case cases[] = {
      {"number quantity", titlesReply("20", 16)},
      {"empty quantity", titlesReply("\"\"", 16)},
      {"not an object", "[1,2,3]"},
      {"items not an array", "{\"quantity\":\"5\",\"items\":{}}"},
  };
  for (const Case& c : cases) {
    // Each case ends loading, stops the spinner, shows the refresh button and raises one alert
    // whose delegate is the page.
    setTitles(body(c.reply));
    auto page = open();
    EXPECT_FALSE(page->isLoading()) << c.name;
    EXPECT_FALSE(page->activityView()->isAnimating()) << c.name;
    EXPECT_FALSE(page->refreshBtn()->isHidden()) << c.name;
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << c.name;
    EXPECT_EQ(alerts[0]->message(), "Данные временно недоступны. Повторите попытку позже.") << c.name;
    EXPECT_EQ(alerts[0]->delegate(), page) << c.name;
    // Dismissing the alert here keeps the next case's count at one.
    ui::AlertView::dismissAll();
  }
  // Without "also" the pack's rows still show.
  setTitles(body(titlesReply("\"3\"", 3, 0, false)));
  auto page = open();
  EXPECT_EQ(page->mainTableView()->numberOfRowsInSection(0), 3);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(PhoneCategoryPageTest, NothingFoundShowsTheNoteOverTheRecommendations) {
  setTitles(body(titlesReply("\"0\"", 0)));
  auto page = open();
  // A note about nothing found is shown, and the table moves down 46 points and loses 46 points of
  // height to make room for it.
  EXPECT_FALSE(page->nothingFoundLabel()->isHidden());
  EXPECT_EQ(page->nothingFoundLabel()->text(), "Ничего не найдено.\nРекомендуем посмотреть:");
  EXPECT_EQ(page->mainTableView()->frame().y(), page->defaultTableRect().y() + 46.0);
  EXPECT_EQ(page->mainTableView()->frame().height(), page->defaultTableRect().height() - 46.0);
  // The one recommendation from "also" fills the list, and dragging past it asks for no further
  // page.
  ASSERT_EQ(page->loadedPreviewList().size(), 1u);
  EXPECT_EQ(*page->loadedPreviewList()[0]["name"].asString(), "rec");
  dragPastEnd(*page, 30);
  EXPECT_EQ(requestedPages(), std::vector<std::string>{"0"});
}

// The panel's picker rows, the show button and the panel's own foot: the button is not drawn over
// rows and both stay inside the panel, which clips them.
TEST_F(PhoneCategoryPageTest, ThePanelsShowButtonLiesBelowThePickerInsideThePanel) {
  auto page = open();
  const cg::Rect panel = page->popoverView()->bounds();
  const cg::Rect picker = page->paramPicker()->frame();
  const cg::Rect button = page->showButton()->frame();
  // The message prints both edges in case the picker's bottom runs below the button's top.
  EXPECT_FALSE(picker.intersects(button)) << picker.maxY() << " > " << button.y();
  EXPECT_LE(picker.maxY(), panel.maxY());
  EXPECT_LE(button.maxY(), panel.maxY());
  EXPECT_GE(button.y(), 0.0);
}

TEST_F(PhoneCategoryPageTest, PickerRowsBecomeRequestFilters) {
  // A category reply with one genre, Драма with id 12, that the picker lists under an "all" row.
  server_->setOverride("/api/mobile", "get_category",
                       body("{\"items\":[{\"items\":[{\"id\":\"12\",\"title\":\"Драма\"}]}]}"));
  auto page = open();
  ASSERT_EQ(page->genresList().size(), 2u);
  EXPECT_EQ(page->paramPicker()->titleForRow(0, 0), "Все категории");
  EXPECT_EQ(page->paramPicker()->titleForRow(1, 0), "Драма");
  const auto& years = page->yearsList();
  // The row index of a year text in the page's years list.
  auto yearRow = [&](const std::string& text) {
    return int(std::find(years.begin(), years.end(), text) - years.begin());
  };
  struct Case {
    int genreRow;
    std::string yearText;
    std::string expected;  // the tail of the request
  };
  // The "all" genre adds no genre_id. A single year sets min and max to that year; a decade spans
  // ten years, 1980 to 1990; "<1960" maps to 1900–1960.
  const Case cases[] = {
      {0, "Все", "&page=0"},
      {1, "1995", "&page=0&genre_id=12&year_min=1995&year_max=1995"},
      {0, "1980-е", "&page=0&year_min=1980&year_max=1990"},
      {0, "<1960", "&page=0&year_min=1900&year_max=1960"},
  };
  for (const Case& c : cases) {
    // showParams opens the panel; showWithParams applies the wheels, closes the panel and sends a
    // new page-0 request.
    page->showParams();
    page->paramPicker()->spinComponentToRow(0, c.genreRow);
    page->paramPicker()->spinComponentToRow(1, yearRow(c.yearText));
    page->showWithParams();
    testsupport::awaitRequestsEnded();
    std::string query = lastTitlesQuery();
    EXPECT_TRUE(query.ends_with(c.expected)) << c.yearText << ": " << query;
    EXPECT_TRUE(page->popoverView()->isHidden());
  }
  EXPECT_EQ(years.front(), "Все");
  EXPECT_EQ(years.back(), "<1960");
}

// The panel opened, its wheels turned and the choice applied by touches, as a person does: the
// service is asked for the genre and the year the wheels came to rest on.
TEST_F(PhoneCategoryPageTest, WheelsTurnedByTouchFilterTheList) {
  // Category 31 has genre rows that the asserts below check by title.
  auto page = open(31);
  ns::ManualClock clock;
  auto picker = page->paramPicker();
  ASSERT_EQ(picker->titleForRow(1, 0), "Полнометражные");
  ASSERT_EQ(picker->titleForRow(2, 0), "Короткометражные");
  const auto& years = page->yearsList();
  // The middle of a wheel's middle band, `rows` rows below it, in the page's coordinates.
  auto over = [&](int component, double rows = 0) {
    // The two wheels are centred together in the picker: x starts at half the space left after
    // both widths, moves past wheel 0 for wheel 1, then to the middle of the wheel itself.
    double x = (picker->bounds().width() - picker->rowSizeForComponent(0).width -
                picker->rowSizeForComponent(1).width) /
               2;
    if (component == 1) x += picker->rowSizeForComponent(0).width;
    x += picker->rowSizeForComponent(component).width / 2;
    // Rows are counted from the middle band, so −1 is one row above the selection.
    double y = picker->bounds().height() / 2 + rows * ui::PickerView::kRowHeight;
    return picker->convertPointToView(cg::Point{x, y}, page->view().get());
  };
  auto drag = [&](int component, double dy, double seconds, double hold) {
    cg::Point start = over(component);
    ui::SimulatedTouch finger(page->view(), start);
    // Eight moves spread over the given time. The speed of the last moves decides how far the
    // wheel slides on after release.
    for (int i = 1; i <= 8; ++i) {
      if (seconds > 0) clock.advance(seconds / 8);
      finger.moveTo({start.x, start.y + dy * i / 8});
    }
    // Holding the finger still before lifting stops the wheel from sliding on.
    if (hold > 0) clock.advance(hold);
    finger.end();
  };
  struct Case {
    std::function<void()> turn;
    std::string genre;
    std::string year;
  };
  const Case cases[] = {
      // Two rows up at once, then a two-row flick of a tenth of a second that carries ten rows on.
      {[&] {
         // The genre wheel is dragged instantly, with no slide; the year wheel is flicked in 0.1 s
         // and slides on to years[12].
         drag(0, -88, 0, 0);
         drag(1, -88, 0.1, 0);
       },
       "312", years[12]},
      // A tap on the genre above the selection; five years back, the finger held before lifting.
      {[&] {
         // A tap on the row above moves the genre back one. The 0.5 s drag, held 0.2 s, takes the
         // year wheel back to years[7].
         ui::tapAtPoint(page->view(), over(0, -1));
         drag(1, 220, 0.5, 0.2);
       },
       "311", years[7]},
  };
  for (const Case& c : cases) {
    ui::tap(page->paramsButton());
    ASSERT_FALSE(page->popoverView()->isHidden());
    c.turn();
    // Lets any slide finish before the show button applies the wheels.
    clock.advance(ui::PickerView::kLongestSlideSeconds + 0.1);
    ui::tap(page->showButton());
    ASSERT_TRUE(page->popoverView()->isHidden());
    testsupport::awaitRequestsEnded();
    std::string query = lastTitlesQuery();
    // The request must carry the genre id and the single year the wheels stopped on.
    EXPECT_TRUE(query.ends_with("&genre_id=" + c.genre + "&year_min=" + c.year + "&year_max=" + c.year))
        << query;
  }
}

// The long cartoon genres shrink to fit their wheel, no smaller than the picker's minimum.
TEST_F(PhoneCategoryPageTest, LongGenresFitTheirWheel) {
  auto page = open(31);
  auto picker = page->paramPicker();
  // Category 31's four genres. Each title's font stays at or above the minimum size and its
  // measured width fits the wheel.
  ASSERT_EQ(picker->numberOfRowsInComponent(0), 4);
  for (int row = 0; row < 4; ++row) {
    std::string title = picker->titleForRow(row, 0);
    cg::Font font = picker->titleFontForRow(row, 0);
    EXPECT_GE(font.pointSize(), ui::PickerView::kMinimumTitleFontSize) << title;
    EXPECT_LE(cg::measureText(title, font).width, picker->titleWidthForComponent(0)) << title;
  }
  // The last row's title keeps the full font size.
  EXPECT_EQ(picker->titleFontForRow(3, 0).pointSize(), ui::PickerView::kTitleFontSize)
      << "Сказки fits as it is";
}

// The bar's title stands between the back and the filter buttons: centred on the bar where it fits
// there, else shifted and cut at its end.
TEST_F(PhoneCategoryPageTest, TheTitleStandsBetweenTheBarsButtons) {
  struct Case {
    const char* title;
    bool centred;
  };
  for (const Case& c : {Case{"Фильмы", true}, Case{"Документальное кино", false},
                        Case{"Документальное и научно-популярное кино", false}}) {
    SCOPED_TRACE(c.title);
    auto page = open(1, c.title);
    auto bar = page->toolbar();
    std::shared_ptr<ui::View> back;
    // The back button is the toolbar button whose normal image is "tmBackIphone.png".
    for (const auto& v : bar->subviews())
      if (auto b = std::dynamic_pointer_cast<ui::Button>(v);
          b && b->imageForState(ui::ControlStateNormal)->name() == "tmBackIphone.png")
        back = b;
    ASSERT_TRUE(back);
    // The rect of the text actually drawn, in the bar's coordinates, which must lie between the
    // two buttons.
    const cg::Rect shown = testsupport::shownTextRect(*page->titleLabel(), bar.get());
    EXPECT_GE(shown.x(), back->frame().maxX());
    EXPECT_LE(shown.maxX(), page->paramsButton()->frame().x());
    EXPECT_EQ(page->titleLabel()->text(), c.title);
    // A short title is drawn whole and centred on the bar to within one point; longer ones are
    // only checked to fit between the buttons.
    if (c.centred) {
      EXPECT_TRUE(testsupport::showsWholeText(*page->titleLabel()));
      EXPECT_NEAR(shown.midX(), bar->bounds().width() / 2, 1);
    }
  }
}

TEST_F(PhoneCategoryPageTest, ClosingThePanelUnappliedRestoresThePickerAndOutsideTouchesCloseIt) {
  auto page = open();
  // showParams toggles the panel: the first call opens it and the second closes it.
  page->showParams();
  EXPECT_FALSE(page->popoverView()->isHidden());
  EXPECT_FALSE(page->pimpImage()->isHidden());
  // A change made on the wheels and not applied is undone when the panel closes: the year wheel
  // returns to row 0.
  page->paramPicker()->spinComponentToRow(1, 3);
  page->showParams();
  EXPECT_TRUE(page->popoverView()->isHidden());
  EXPECT_EQ(page->paramPicker()->selectedRowInComponent(1), 0);

  page->showParams();
  double top = page->popoverView()->frame().y();
  // Feeds a touch began at the given height straight to the page's touch handler.
  auto touchAt = [&](double y) {
    auto touch = std::make_shared<ui::Touch>(page->view(), cg::Point{100, y}, ui::TouchPhase::began);
    ui::Event event({touch});
    page->touchesBegan({touch}, &event);
  };
  // 100 points below the panel's top is inside it and keeps it open; 300 points below is outside
  // and closes it.
  touchAt(top + 100);
  EXPECT_FALSE(page->popoverView()->isHidden()) << "a touch inside the panel keeps it";
  touchAt(top + 300);
  EXPECT_TRUE(page->popoverView()->isHidden());
}

TEST_F(PhoneCategoryPageTest, ALateReplyOfTheFormerOrderChangesNothing) {
  // The popularity reply comes 0.5 s late with titles from 100; the alphabet reply comes at once
  // with titles from 200.
  setTitles(body(titlesReply("\"16\"", 16, 100), 0.5), {{"orderby", "popularity"}});
  setTitles(body(titlesReply("\"16\"", 16, 200)), {{"orderby", "alphabet"}});
  auto page = std::make_shared<TLSCategoryVC_iphone>()->init();
  page->setCategoryId(1);
  page->view();
  // Segment 2 switches to alphabetical order while the popularity request is still waiting for its
  // reply.
  page->touchUpInsideSegmentIndex(2);
  testsupport::awaitRequestsEnded();
  // Spinning 0.2 s more lets the late reply arrive; the list must still show the alphabet titles
  // starting at t200.
  testsupport::spinFor(0.2);
  ASSERT_EQ(page->loadedPreviewList().size(), 16u);
  EXPECT_EQ(*page->loadedPreviewList()[0]["name"].asString(), "t200");
  // The two orders' requests leave together, so the service may log them in either order.
  auto all = server_->requestsFor("get_category_titles");
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& r) {
    return r.query.find("orderby=alphabet&orderdir=asc") != std::string::npos;
  }));
}

TEST_F(PhoneCategoryPageTest, TheSortStripBringsTheChosenSegmentIntoView) {
  auto tracker = testsupport::RecordingTracker::install();
  // A category list with id 1, so the tracker's screen name becomes "РУБРИКА 1".
  testsupport::writeCategoryList({"1"});
  auto page = open();
  auto strip = page->sortStrip();
  double width = strip->bounds().width();
  struct Case {
    unsigned segment;
    double x;
    const char* label;
  };
  // Segment 1 is scrolled to its button's x less the strip width minus the button width, divided
  // by 2.5. Segment 3 brings the strip to its far end, 560 − width. Segment 0 returns it to 0.
  const Case cases[] = {
      {1,
       page->blackControl()->buttons()[1]->frame().x() -
           (width - page->blackControl()->buttons()[1]->frame().width()) / 2.5,
       "по новизне"},
      {3, 560 - width, "по рейтенгу"},
      {0, 0, "по популярности"},
  };
  for (const Case& c : cases) {
    page->touchUpInsideSegmentIndex(c.segment);
    // One order's request at a time: requests sent together may reach the service in any order.
    testsupport::awaitRequestsEnded();
    EXPECT_DOUBLE_EQ(strip->contentOffset().x, c.x) << c.label;
    ASSERT_FALSE(tracker->calls.empty());
    // Each new choice sends one event naming the screen, the action and the segment's label.
    EXPECT_EQ(tracker->calls.back(),
              (testsupport::RecordingTracker::Call{
                  "event", {"Category Screen - РУБРИКА 1", "Переход на вкладку", c.label}, true}));
  }
  std::size_t events = tracker->calls.size();
  // Choosing the segment already in force sends no tracker event, yet the last titles query still
  // asks for popularity in descending order.
  page->touchUpInsideSegmentIndex(0);
  EXPECT_EQ(tracker->calls.size(), events) << "the order in force changes nothing";
  testsupport::awaitRequestsEnded();
  EXPECT_TRUE(lastTitlesQuery().find("orderby=popularity&orderdir=desc") != std::string::npos);
}

TEST_F(PhoneCategoryPageTest, AfterAGenresFailureIsDismissedAPackFailureAlerts) {
  // The genres request fails while the titles request succeeds, so opening the page raises exactly
  // one alert.
  server_->setOverride("/api/mobile", "get_category", testsupport::failing());
  setTitles(body(titlesReply("\"40\"", 16)));
  auto page = open();
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->delegate(), page);
  // Tapping the alert's first button clears the page's alertShowed flag, so a later failure can
  // alert again.
  alerts[0]->tapButtonAtIndex(0);
  EXPECT_FALSE(page->alertShowed());
  setTitles(testsupport::failing());
  // The next pack fails, raising one new alert and showing the refresh button.
  dragPastEnd(*page, 20);
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_FALSE(page->refreshBtn()->isHidden());
}

TEST_F(PhoneCategoryPageTest, TheVersionOnePageViewOfAnUnstartedTrackerWritesNothing) {
  // The tracker's hit store would be a file named kMALDatabaseFileName in the library directory.
  const std::string store = ns::stringByAppendingPathComponent(ns::libraryDirectory(), kMALDatabaseFileName);
  server_->clearLog();
  auto page = open();
  ASSERT_FALSE(page->mainTableView()->numberOfRowsInSection(0) == 0) << "the page opened";
  EXPECT_FALSE(ns::FileManager::defaultManager()->fileExistsAtPath(store));
  // No request path carries "utm", so opening the page sends no tracking hit to the service.
  for (const auto& r : server_->requests()) EXPECT_EQ(r.path.find("utm"), std::string::npos) << r.path;
}

}  // namespace
