// The title page's section switch (segments by the sections present, the mapping of positions,
// events, shortcuts, the phone's bar) and its strips against the sample service and real list
// files.
#include <gtest/gtest.h>

#include "Classes/MainPage/TLTitleListCache.h"
#include "Classes/MainPage/TLVideoItemPriviewBase.h"
#include "Classes/TLSettings.h"
#include "Classes/TitlePage/TLTitleFilmSubview.h"
#include "Classes/TitlePage/TLTitleSections.h"
#include "Classes/TitlePage/TitlePageViewController.h"
#include "Classes/iphone/TitlePage/TLTitleFilmSubview_iphone.h"
#include "Classes/iphone/TitlePage/TitlePageViewController_iphone.h"
#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"
#include "RowTestSupport.h"
#include "ServiceHostOverride.h"
#include "UIKit/Device.h"
#include "support/RecordingTracker.h"

namespace {

using ns::Value;
using Override = sampleservice::Override;

// The seven combinations of the sections present, with what the switch shows for each.
struct Flags {
  // Which of the three sections the page holds; the description is always present, so it has no
  // flag.
  bool series, roles, advanced;
  std::vector<std::string> titles;
  // The switch's expected width; tablet tests place it centred on x = 384, so 486 starts at 384 -
  // 243 = 141.
  double width;
  // Indexed by segment position: with series absent and roles and related present, {0, 2, 3} sends
  // position 1 to section 2.
  std::vector<int> sections;  // the section each position opens
};
// The all-false combination is left out because layoutFor gives no layout for it; the first test
// checks that case on its own.
const Flags kFlags[] = {
    {true, true, true, {"Описание", "Выбор эпизода", "Персоны", "Смотрите также"}, 486, {0, 1, 2, 3}},
    {true, false, true, {"Описание", "Выбор эпизода", "Смотрите также"}, 366, {0, 1, 3}},
    {true, true, false, {"Описание", "Выбор эпизода", "Персоны"}, 360, {0, 1, 2}},
    {false, true, true, {"Описание", "Персоны", "Смотрите также"}, 366, {0, 2, 3}},
    {false, true, false, {"Описание", "Персоны"}, 240, {0, 2}},
    {false, false, true, {"Описание", "Смотрите также"}, 246, {0, 3}},
    {true, false, false, {"Описание", "Выбор эпизода"}, 240, {0, 1}},
};
// Indexed by section number; section 0 sends no tab event, so its entry is never pushed into the
// expected labels.
const char* const kLabels[] = {"", "выбор серии", "персоны", "смотрите также"};

// The sections standing in the page's view, named by their segments' titles.
std::vector<std::string> shownSections(TitlePageViewController& page) {
  // Collected in subview order, so a result of more than one name shows that two sections are
  // visible at once.
  std::vector<std::string> shown;
  for (const auto& view : page.view()->subviews()) {
    // Hidden views are skipped, which is how a section that the page has put away drops out of the
    // result.
    if (view->isHidden()) continue;
    // The description is recognised by identity with the page's title scroll, not by its type.
    if (view == page.titleScroll()) shown.push_back("Описание");
    // Other sections are told apart by their own isSeries and isRole flags; a section view that is
    // neither is counted as the related titles.
    if (auto section = std::dynamic_pointer_cast<TLTitleFilmSubview>(view))
      shown.push_back(section->isSeries() ? "Выбор эпизода"
                      : section->isRole() ? "Персоны"
                                          : "Смотрите также");
  }
  return shown;
}

// A tablet page whose section flags, persons and TitleInfo a test sets.
class FlagPage : public TitlePageViewController {
 public:
  // Writes the page's flags directly, so the switch can be built for any combination without
  // waiting on the service.
  void setFlags(const Flags& f) {
    isSeries_ = f.series;
    isRoles_ = f.roles;
    isAdvanced_ = f.advanced;
  }
  // Supplies the persons the persons section is built from; pages that never call this get a
  // persons section with nothing to show.
  void setActors(Value actors) { pageActors_ = std::move(actors); }
  // Sets the record the page treats as the one it was opened with.
  void setSender(Value info) { senderInfo_ = std::move(info); }
};

// Writes a series list file under the plist directory, one item per id in the given order, each
// with parent "77". Passing ids as numbers or as text lets tests compare the two forms.
void writeSeries(const std::string& fileName, std::vector<Value> ids, std::optional<std::string> rating) {
  ns::Array items;
  for (const Value& id : ids)
    items.push_back(
        ns::Dictionary{{"id", id}, {"title", "Серия"}, {"url", ""}, {"image", ""}, {"parent_id", "77"}});
  ns::Dictionary file{{"items", std::move(items)}};
  // The rating key is written only when one is given, so std::nullopt yields a file with no rating
  // at all.
  if (rating) file.set("rating", *rating);
  // ASSERT_TRUE here only ends this helper; a failed write is still recorded as a test failure.
  ASSERT_TRUE(ns::writePropertyListToFile(Value(std::move(file)),
                                          *TLSettings::getPlistDirectoryWithFileName(fileName)));
}

class TitleSectionsTest : public testsupport::CachedSampleServiceSuite {
 protected:
  // The base suite starts the sample service first, because the host override needs its host and
  // port.
  void SetUp() override {
    CachedSampleServiceSuite::SetUp();
    // Points the app's requests at the sample service for the rest of the test.
    host_ = std::make_unique<testsupport::ServiceHostOverride>(server_->hostAndPort().c_str());
    // Installs the recorder whose calls eventLabels reads.
    tracker_ = testsupport::RecordingTracker::install();
  }
  // The device profile is global and phone tests change it, so it is put back to tablet for
  // whatever test runs next.
  void TearDown() override {
    CachedSampleServiceSuite::TearDown();
    tracker_.reset();
    ui::Device::setProfile(ui::DeviceProfile::tablet());
  }
  // Makes a tablet page for the given record and sets the same record as its sender info.
  std::shared_ptr<FlagPage> flagPage(Value info) {
    auto page = std::make_shared<FlagPage>();
    page->initWithTitleInfo(info);
    page->setSender(std::move(info));
    return page;
  }
  // Returns the label of each recorded event in order. Every event is also expected to carry the
  // tab-switch action text, and a missing label counts as "".
  std::vector<std::string> eventLabels() const {
    std::vector<std::string> labels;
    for (const auto& call : tracker_->calls)
      if (call.kind == "event") {
        EXPECT_EQ(call.texts[1], "Переход на вкладку");
        labels.push_back(call.texts[2].value_or(""));
      }
    return labels;
  }
  // Builds a record in the shape a home row sends: its url asks the sample service for this id's
  // title, and an empty parent marks a root title.
  static Value titleInfo(const std::string& id, const std::string& parent = "") {
    return Value(ns::Dictionary{{"id", id},
                                {"url", api("get_title&title_id=" + id)},
                                {"title", "Название"},
                                {"parent_id", parent},
                                {"image", ""}});
  }

  std::unique_ptr<testsupport::ServiceHostOverride> host_;
  std::shared_ptr<testsupport::RecordingTracker> tracker_;
};

TEST_F(TitleSectionsTest, EachCombinationOfSectionsHasItsSwitchMappingEventsAndShortcuts) {
  // With no section flag set there is no layout, so nothing can be shown.
  EXPECT_FALSE(TLTitleSections::layoutFor(false, false, false));
  // A single person, enough for the persons section to have something to build from.
  ns::Array actors{ns::Dictionary{{"fullname", "Имя Фамилия"}, {"id", "3001"}, {"photo_76x101", ""}}};
  for (const Flags& f : kFlags) {
    // The widths are not unique (366 and 240 each occur twice); the segment title traced below
    // tells such cases apart.
    SCOPED_TRACE(f.width);
    auto layout = TLTitleSections::layoutFor(f.series, f.roles, f.advanced);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->titles, f.titles);
    EXPECT_EQ(layout->width, f.width);

    // A fresh page for each combination, so flags, events and views from an earlier one cannot
    // carry over.
    auto page = flagPage(titleInfo("5"));
    page->setFlags(f);
    page->setActors(Value(actors));
    page->loadSegmentedButton();
    auto control = page->segmentedControl();
    ASSERT_EQ(control->buttons().size(), f.titles.size());
    // The frame is centred on the tablet's 768-wide page, 60 from the top and 38 high.
    EXPECT_TRUE(control->frame() == (cg::Rect{384 - f.width / 2, 60, f.width, 38}));
    EXPECT_EQ(control->superview(), page->view());
    EXPECT_FALSE(control->isHidden());
    EXPECT_EQ(control->selectedButtonIndex(), 0);

    // Events recorded while the page was built are dropped, so only the taps below are compared.
    tracker_->calls.clear();
    std::vector<std::string> expected;
    // Each segment tapped shows its section alone, and the description again takes its place.
    auto tap = [&](unsigned p) {
      control->buttons()[p]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    };
    // Each position is checked three ways: the static mapping, the single visible section, and the
    // event it sends.
    for (unsigned p = 0; p < f.sections.size(); ++p) {
      SCOPED_TRACE(f.titles[p]);
      int s = f.sections[p];
      // The static mapping has to match the table; for series absent and roles present, position 1
      // gives 2.
      EXPECT_EQ(TLTitleSections::sectionForPosition(p, f.series, f.roles), s);
      tap(p);
      EXPECT_EQ(shownSections(*page), std::vector<std::string>{f.titles[p]});
      // The description has no section view to check and sends no event, so its tap ends here.
      if (s == 0) continue;
      expected.push_back(kLabels[s]);
      // The page's current section view has to be a film subview laid out below the switch and
      // filling the rest of the page.
      auto section = std::dynamic_pointer_cast<TLTitleFilmSubview>(page->titleSubview());
      ASSERT_TRUE(section);
      EXPECT_TRUE(section->frame() == (cg::Rect{0, 114, 768, 880}));
      // Going back to the description after each section keeps each tap starting from the same
      // state.
      tap(0);
      EXPECT_EQ(shownSections(*page), std::vector<std::string>{"Описание"});
    }
    // One label per non-description tap, in tap order.
    EXPECT_EQ(eventLabels(), expected);

    // The strips' shortcuts select their segment and open their section.
    for (int s = 1; s <= 3; ++s) {
      // A shortcut exists only for a section the page has; the rest are skipped.
      if ((s == 1 && !f.series) || (s == 2 && !f.roles) || (s == 3 && !f.advanced)) continue;
      // Every shortcut starts from the description, so the checks below show the shortcut itself
      // moved the selection.
      page->touchUpInsideSegmentIndex(0);
      if (s == 1) page->showSeriesSubview();
      if (s == 2) page->showRolesSubView();
      if (s == 3) page->showAlsoSubView();
      // positionOfSection is the inverse of the table: with series and related present but no
      // roles, section 3 is at position 2.
      unsigned position = TLTitleSections::positionOfSection(s, f.series, f.roles);
      EXPECT_EQ(f.sections[position], s);
      EXPECT_TRUE(control->buttons()[position]->isSelected());
      EXPECT_FALSE(control->buttons()[0]->isSelected());
      EXPECT_TRUE(page->titleScroll()->isHidden());
    }
  }
}

// All three flags are set but no persons are given, so the persons segment has nothing to show.
TEST_F(TitleSectionsTest, RepeatedPressesSendAgainAndEmptyPersonsBuildNothing) {
  auto page = flagPage(titleInfo("5"));
  page->setFlags(kFlags[0]);
  page->loadSegmentedButton();
  page->touchUpInsideSegmentIndex(1);
  auto first = page->titleSubview();
  page->touchUpInsideSegmentIndex(1);
  // Pressing the selected segment again builds a new section view rather than keeping the old one.
  EXPECT_NE(page->titleSubview(), first) << "a fresh section view";
  page->touchUpInsideSegmentIndex(2);  // no persons
  // Repeated presses each send an event, and the empty persons press still sends its own.
  EXPECT_EQ(eventLabels(), (std::vector<std::string>{"выбор серии", "выбор серии", "персоны"}));
  // Even with no persons to show, the description stays hidden after that press.
  EXPECT_TRUE(page->titleScroll()->isHidden());
  page->touchUpInsideSegmentIndex(0);
  // Returning to the description adds no event.
  EXPECT_EQ(eventLabels().size(), 3u);
  // The position-to-section answer follows the flags at the moment of the call: with all sections,
  // position 1 is 1.
  EXPECT_EQ(page->getCurrentIndexForSegment(1), 1);
  page->setFlags(kFlags[5]);
  // With only related titles present, position 1 is section 3.
  EXPECT_EQ(page->getCurrentIndexForSegment(1), 3);
  page->loadSegmentedButton();
  // With no sections the switch is taken out of the view hierarchy.
  page->setFlags({false, false, false, {}, 0, {}});
  page->loadSegmentedButton();
  EXPECT_FALSE(page->segmentedControl()->superview()) << "no section, no switch";
}

TEST_F(TitleSectionsTest, SectionViewsReadTheirListFileAndCurrentEntry) {
  // A record to open, the segment position asked for, and the list file and selected-entry text
  // expected for it.
  struct Case {
    Value info;
    int position;
    std::string file, selected;
  };
  // An episode record carrying the position it was opened at, which the episodes list has to
  // report as the selected entry.
  ns::Dictionary withIndex = *titleInfo("50004", "1081").asDictionary();
  withIndex.set("item_index", 3);
  // A root title reports "-2", an episode with a known position reports that position, and the
  // related list marks nothing ("-1"). Episodes name their files by their parent's id.
  const Case cases[] = {
      {titleInfo("1081"), 1, "1081ser.plist", "-2"},
      {Value(withIndex), 1, "1081ser.plist", "3"},
      // An episode whose position is unknown marks nothing.
      {titleInfo("50009", "1081"), 1, "1081ser.plist", "-1"},
      {titleInfo("1081"), 3, "1081als.plist", "-1"},
      {titleInfo("50004", "1081"), 3, "1081als.plist", "-1"},
  };
  for (const Case& c : cases) {
    // Position 1 asks for the episodes file; any other position asks for the related file.
    auto list =
        c.position == 1 ? TLTitleSections::episodesFile(c.info) : TLTitleSections::relatedFile(c.info);
    EXPECT_EQ(list.fileName, c.file);
    EXPECT_EQ(list.selected, c.selected);
    auto page = flagPage(c.info);
    // Series and related but no persons, so position 2 opens the related titles.
    page->setFlags(kFlags[1]);
    page->touchUpInsideSegmentIndex(c.position == 1 ? 1 : 2);
    auto section = std::dynamic_pointer_cast<TLTitleFilmSubview>(page->titleSubview());
    ASSERT_TRUE(section);
    // The section view has to carry the same selected text as the static answer.
    EXPECT_EQ(section->indexItemSelected(), c.selected);
  }
}

TEST_F(TitleSectionsTest, ThePhoneBarScrollsToTheChosenSegment) {
  // From here on the phone classes and layout are used; TearDown restores the tablet profile.
  ui::Device::setProfile(ui::DeviceProfile::phone());
  auto page = std::static_pointer_cast<TitlePageViewController_iphone>(
      std::make_shared<TitlePageViewController_iphone>()->initWithTitleInfo(titleInfo("1081")));
  // Loads the view so the phone page builds its bar.
  page->view();
  // A series root with persons and related titles: all four segments.
  ASSERT_TRUE(testsupport::spinUntil([&] {
    return page->segmentedControl() && page->segmentedControl()->buttons().size() == 4 &&
           page->isAdvanced() && page->isSeries() && !page->segmentedControl()->isHidden();
  }));
  auto control = page->segmentedControl();
  EXPECT_TRUE(control->frame() == (cg::Rect{20, 9, 486, 38}));
  // The scroll's content is the 486-wide switch plus 20 on each side: 486 + 40 = 526.
  EXPECT_EQ(page->switchScroll()->contentSize().width, 526);
  // The bar offset expected after choosing each of the four segments; the first keeps the bar at
  // its start.
  const double offsets[] = {0, 60.75, 182.25, 203};
  for (int i = 0; i < 4; ++i) {
    page->changeButtonOffsetWithIndex(i);
    EXPECT_EQ(page->switchScroll()->contentOffset().x, offsets[i]) << i;
  }
  // With all four sections present, position 2 is the persons section.
  page->touchUpInsideSegmentIndex(2);
  auto persons = std::dynamic_pointer_cast<TLTitleFilmSubview_iphone>(page->titleSubview());
  ASSERT_TRUE(persons);
  EXPECT_TRUE(persons->isRole());
  // The film header is hidden while a section is shown.
  EXPECT_TRUE(page->filmView()->isHidden());
  // On the phone the section starts 109 down and fills the rest of the view's height.
  EXPECT_TRUE(persons->frame() == (cg::Rect{0, 109, 320, page->view()->bounds().height() - 109}));
  page->touchUpInsideSegmentIndex(0);
  EXPECT_FALSE(page->filmView()->isHidden());
  // Going back to the description also scrolls the bar back to its start.
  EXPECT_EQ(page->switchScroll()->contentOffset().x, 0);
}

TEST_F(TitleSectionsTest, TwoSegmentsStayCentredAndLeaveTheBarStill) {
  ui::Device::setProfile(ui::DeviceProfile::phone());
  // A 500 reply for the related titles, so the page ends with only the description and persons.
  Override broken;
  broken.status = 500;
  server_->setOverride("/api/mobile", "get_related", broken);
  auto page = std::static_pointer_cast<TitlePageViewController_iphone>(
      std::make_shared<TitlePageViewController_iphone>()->initWithTitleInfo(titleInfo("1001")));
  page->view();
  // A film whose related titles fail: the description and its persons.
  ASSERT_TRUE(
      testsupport::spinUntil([&] { return !page->isSeries() && !page->isAdvanced() && page->isRoles(); }));
  // The switch is rebuilt after the flags have settled, so it reflects the final two segments.
  page->loadSegmentedButton();
  auto control = page->segmentedControl();
  ASSERT_EQ(control->buttons().size(), 2u);
  // A 240-wide switch centred on the 320-wide phone: (320 - 240) / 2 = 40.
  EXPECT_TRUE(control->frame() == (cg::Rect{40, 9, 240, 38}));
  page->changeButtonOffsetWithIndex(1);
  // With two segments the bar does not scroll.
  EXPECT_EQ(page->switchScroll()->contentOffset().x, 0);
  // With no series, position 1 is the persons section.
  page->touchUpInsideSegmentIndex(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<TLTitleFilmSubview_iphone>(page->titleSubview())->isRole());
}

// --- Strips ------------------------------------------------------------------------------------

TEST_F(TitleSectionsTest, ASeriesRootCachesItsEpisodesAndShowsItsStrips) {
  // Title 1081 is a root series in the sample service, so every strip is expected.
  auto page = std::make_shared<TitlePageViewController>()->initWithTitleInfo(titleInfo("1081"));
  ASSERT_TRUE(
      testsupport::spinUntil([&] { return page->isSeries() && page->isAdvanced() && page->isRoles(); }));
  // The page caches the series' episodes in a list file named by its id; the sample service has
  // seven.
  auto file = TLTitleListCache::read("1081ser.plist");
  EXPECT_EQ(file["items"].count(), 7u);
  auto roles = page->roleView();
  ASSERT_TRUE(roles);
  // The page lays every strip out 228 high; the persons' tiles keep to the upper 190.
  EXPECT_EQ(roles->scrollView()->frame().height(), 190);
  // The episodes strip sits inside the description's scroll, not on the page's view.
  EXPECT_EQ(page->seriesView()->superview(), page->titleScroll());
  EXPECT_FALSE(page->advancedView()->isHidden());
  EXPECT_EQ(page->segmentedControl()->buttons().size(), 4u);
  // The headings open their sections.
  page->roleView()->rubrikLabel()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_TRUE(std::dynamic_pointer_cast<TLTitleFilmSubview>(page->titleSubview())->isRole());
  // One event for the single tap.
  EXPECT_EQ(eventLabels(), std::vector<std::string>{"персоны"}) << "one action per heading";
}

TEST_F(TitleSectionsTest, AFilmLosesItsSeriesRowAndAFailingRelatedRowClearsItsFlag) {
  // Related titles fail with a 500 for film 1001.
  Override broken;
  broken.status = 500;
  server_->setOverride("/api/mobile", "get_related", broken);
  auto page = std::make_shared<TitlePageViewController>()->initWithTitleInfo(titleInfo("1001"));
  // Waits for at least three API requests to start, then for all of them to finish, so the flags
  // read below are final.
  ASSERT_TRUE(testsupport::spinUntil([&] { return requestsUnder("/api/mobile") >= 3; }));
  testsupport::awaitRequestsEnded();
  EXPECT_FALSE(page->isSeries());
  // Either there is no series row or it has been taken out of its superview.
  EXPECT_FALSE(page->seriesView() && page->seriesView()->superview()) << "the series row is taken off";
  EXPECT_FALSE(page->isAdvanced());
  EXPECT_TRUE(page->isRoles());
  // Only the description and persons segments remain.
  EXPECT_EQ(page->segmentedControl()->buttons().size(), 2u);
}

// A related row whose load fails shows nothing, whether it fails before or after the title record
// arrives; its spinner has stopped.
TEST_F(TitleSectionsTest, AFailedRelatedRowStaysHiddenWhicheverReplyComesFirst) {
  // Runs the same failure in both orders of reply.
  for (bool relatedFirst : {true, false}) {
    SCOPED_TRACE(relatedFirst ? "the related titles fail first" : "the title record comes first");
    // Cleared each round so list files from the first round cannot satisfy the second.
    testsupport::clearAppCaches();
    Override broken;
    broken.status = 500;
    // When the title record is to come first, the failing related reply is held until the record
    // has arrived.
    broken.held = !relatedFirst;
    server_->setOverride("/api/mobile", "get_related", broken);
    Override later;
    later.held = true;
    // When the related titles are to fail first, the title record is held instead.
    if (relatedFirst) server_->setOverride("/api/mobile", "get_title", later);
    auto page = std::make_shared<TitlePageViewController>()->initWithTitleInfo(titleInfo("1001"));
    auto related = page->advancedView();
    ASSERT_TRUE(related);
    // True once the reply meant to arrive first has arrived.
    auto first = [&] {
      return relatedFirst ? related->isLoadFailed() : page->titleParsedData().isDictionary();
    };
    // Waits for that reply and for the other request to be held, so the order is fixed before
    // anything is released.
    ASSERT_TRUE(testsupport::spinUntil([&] { return first() && server_->heldCount() > 0; }));
    // The overrides are cleared before the held request is let go.
    if (relatedFirst) server_->clearOverrides();
    server_->releaseHeld();
    // Both replies must be in before the page's state is read.
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return related->isLoadFailed() && page->titleParsedData().isDictionary(); }));
    testsupport::awaitRequestsEnded();
    // Cleared so the broken related reply does not carry into the next round.
    server_->clearOverrides();
    EXPECT_FALSE(page->isAdvanced());
    EXPECT_TRUE(related->isHidden());
    // The related strip's spinner has stopped after the failure.
    EXPECT_FALSE(related->activityView()->isAnimating());
    EXPECT_TRUE(page->isRoles()) << "the rest of the page is there";
    EXPECT_EQ(page->segmentedControl()->buttons().size(), 2u);
  }
}

// The catalogue sends the second most popular title of each category with its id as a JSON number.
// Opened from a home row, such a title asks for its own related titles and shows them. Ids past
// 2^63 (one sent as a number, one as text) keep their exact digits to the request and the list file,
// and never share "0".
TEST_F(TitleSectionsTest, TitlesWithNumericIdsOpenedFromAHomeRowShowTheirOwnRelatedTitles) {
  // Where each title is found, what it is expected to show, and the id of its first related title.
  struct Case {
    const char* title;
    const char* categoryId;
    std::string id;
    bool series;
    unsigned sections;
    // Null for titles whose related reply comes from the sample service; only the overridden
    // titles set it.
    const char* relatedId;  // of the first related title
  };
  // The first two come from the sample catalogue. The last two sit in category 9001, with ids of
  // 2^63 and 2^64 - 1.
  const Case cases[] = {{"Дом горного перевала", "1", "1035", false, 3, nullptr},
                        {"Северный город", "2", "1092", true, 4, nullptr},
                        {"Первый крупный", "9001", "9223372036854775808", false, 2, "1001"},
                        {"Второй крупный", "9001", "18446744073709551615", false, 2, "1002"}};
  // Builds an override whose reply is the given body.
  auto reply = [](std::string text) {
    Override o;
    o.body = std::move(text);
    return o;
  };
  // Writes one tile's record; asNumber writes the id as a bare JSON number, otherwise as a quoted
  // string.
  auto tileJSON = [](const Case& c, bool asNumber) {
    std::string id = asNumber ? c.id : '"' + c.id + '"';
    return R"({"id":)" + id + R"(,"title":")" + c.title + R"(","description":"Драма, 2010","url":")" +
           api("get_title&title_id=" + c.id) + R"(","image":")" + server_->url("/images/poster/1035.jpg") +
           R"(","rating":"5"})";
  };
  // Category 9001 has three groups; its second, "Популярное", holds both large-id tiles, the first
  // with a numeric id and the second with a text id.
  server_->setOverride("/api/mobile", "get_category", {{"category_id", "9001"}},
                       reply(R"({"id":"9001","title":"Крупные","items":[{"title":"Жанры","items":[]},)"
                             R"({"title":"Популярное","items":[)" +
                             tileJSON(cases[2], true) + "," + tileJSON(cases[3], false) +
                             R"(]},{"title":"Новинки","items":[]}]})"));
  // Each large id gets its own title record and one related title, each override keyed by that
  // title id.
  for (const Case& c : {cases[2], cases[3]}) {
    server_->setOverride("/api/mobile", "get_title", {{"title_id", c.id}},
                         reply(R"({"id":")" + c.id + R"(","title":")" + c.title +
                               R"(","subtitle":"","description":"Описание","image":"","image_big":"",)"
                               R"("rating":5,"parent_id":"","url":")" +
                               server_->url("/video/1035/index.m3u8") + R"("})"));
    server_->setOverride(
        "/api/mobile", "get_related", {{"title_id", c.id}},
        reply(R"({"rating":"5","items":[{"id":")" + std::string(c.relatedId) +
              R"(","title":"Другой","description":"","image":"","url":")" +
              api(std::string("get_title&title_id=") + c.relatedId) + R"(","parent_id":"","rating":"5"}]})"));
  }
  // Every case runs on the tablet and then on the phone.
  for (bool pad : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.title) + (pad ? " on the tablet" : " on the phone"));
      ui::Device::setProfile(pad ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
      // Cached files and the request log are cleared per case, so files and requests checked below
      // belong to this case.
      testsupport::clearAppCaches();
      server_->clearLog();
      auto delegate = std::make_shared<testsupport::RecordingRowDelegate>();
      auto url = apiURL(std::string("get_category&category_id=") + c.categoryId +
                        "&popular_quantity=15&featured_quantity=15");
      // The tablet and phone rows are held through their shared base, so the search and tap below
      // are the same for both.
      std::shared_ptr<TLRubricScrollViewBase> row;
      if (pad) {
        auto tablet =
            std::make_shared<TLRubricScrollView>()->initForMainPageWithUrl(url, {0, 0, 1024, 410}, "popular");
        tablet->setRubricDelegate(delegate);
        row = tablet;
      } else {
        auto phone = std::make_shared<TLRubricScrollView_iphone>()->initForMainPageWithUrl(
            url, {0, 0, 320, 300}, "popular");
        phone->setRubricDelegate(delegate);
        row = phone;
      }
      row->start();
      // The delegate's first report means the row has loaded its tiles.
      ASSERT_TRUE(testsupport::spinUntil([&] { return !delegate->reports.empty(); }));
      std::shared_ptr<TLVideoItemPriviewBase> tile;
      // Finds this case's tile by its title among the row's tiles.
      for (const auto& v : row->scrollView()->subviews())
        if (auto t = std::dynamic_pointer_cast<TLVideoItemPriviewBase>(v); t && t->title() == c.title)
          tile = t;
      ASSERT_TRUE(tile);
      // The tile keeps the id's exact digits, whether the id came as a number or as text.
      EXPECT_EQ(tile->idText(), c.id);

      testsupport::NotificationRecorder opened("TLOpenVideoItem");
      tile->imageBt()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
      ASSERT_EQ(opened.objects.size(), 1u);
      // The open notification carries the id as an integer in every case, including the title
      // whose tile sent it as text.
      EXPECT_TRUE(opened.objects[0]["id"].isInteger());
      EXPECT_EQ(TLSettings::idFromObject(opened.objects[0]["id"]), c.id);
      std::shared_ptr<TitlePageViewController> page =
          pad ? std::make_shared<TitlePageViewController>()->initWithTitleInfo(opened.objects[0])
              : std::make_shared<TitlePageViewController_iphone>()->initWithTitleInfo(opened.objects[0]);
      page->view();
      // The phone counts on episodes until its series row reports; it has written its file then.
      auto episodes = [&] { return TLTitleListCache::read(c.id + "ser.plist")["items"].count(); };
      // Waits for the title record and the related titles, and for the series flag and the
      // episodes file to agree with the case.
      ASSERT_TRUE(testsupport::spinUntil([&] {
        return page->titleParsedData().isDictionary() && page->isAdvanced() && page->isSeries() == c.series &&
               (episodes() > 0) == c.series;
      }));
      testsupport::awaitRequestsEnded();
      EXPECT_FALSE(server_->requestsFor("get_related").empty());
      // Every related request asks for this title's own id.
      for (const auto& r : server_->requestsFor("get_related")) EXPECT_EQ(r.params.at("title_id"), c.id);
      // The related list file is named by the same exact id.
      ns::Value related = TLTitleListCache::read(c.id + "als.plist")["items"];
      EXPECT_GT(related.count(), 0u);
      if (c.relatedId) {
        EXPECT_EQ(TLSettings::idFromObject(related.at(0)["id"]), c.relatedId);
      }
      // No title may have written a related list under id 0.
      EXPECT_EQ(TLTitleListCache::read("0als.plist")["items"].count(), 0u);
      EXPECT_EQ(page->segmentedControl()->buttons().size(), c.sections);
      // The related strip's view is checked only on the tablet page.
      if (pad) {
        auto shown = page->advancedView();
        EXPECT_FALSE(shown->isHidden());
        EXPECT_FALSE(shown->activityView()->isAnimating());
        EXPECT_FALSE(shown->filmsArray().empty());
      }
    }
  }
  server_->clearOverrides();
}

TEST_F(TitleSectionsTest, AnEpisodeFindsItselfInItsSeriesFile) {
  // Ids compared by value: the text "50004" and the number 50004 are the same episode; ids past
  // 32 bits stay apart, and an id that is no whole number is nobody's.
  writeSeries("1081ser.plist",
              {Value("12abc"), Value("9223372036854775808"), Value("50001"), Value("50002"), Value("50003"),
               Value("50004"), Value(50005), Value("3000000000"), Value(3000000001ll)},
              "9");
  struct Case {
    Value id;
    Value index;
  };
  // Ids that match no item, either by whole-number value or exactly, are expected to give no index
  // at all.
  const Case cases[] = {{Value(50004), Value(3)},
                        {Value("50001"), Value(6)},
                        {Value(50005), Value(2)},
                        {Value("3000000000"), Value(1)},
                        {Value("3000000001"), Value(0)},
                        {Value(3000000001ll), Value(0)},
                        {Value("50099"), Value()},
                        {Value("12"), Value()},
                        {Value("18446744073709551615"), Value()},
                        {Value(9223372036854775809ull), Value()},
                        {Value("-50001"), Value()},
                        {Value(50001.5), Value()}};
  for (const Case& c : cases) {
    // Each case is an episode of 1081 whose id takes the case's form.
    ns::Dictionary info = *titleInfo("0", "1081").asDictionary();
    info.set("id", c.id);
    auto page = std::make_shared<TitlePageViewController>()->initWithTitleInfo(Value(info));
    // The found position lands in the sender info as item_index and stays nil when there is no
    // match.
    EXPECT_EQ(page->senderInfo()["item_index"], c.index);
    EXPECT_TRUE(page->isSeries());
    // The page takes its series state from the list file written above rather than from the
    // service.
    EXPECT_TRUE(page->isLoadedFromFile());
    EXPECT_TRUE(page->seriesView());
    ASSERT_TRUE(page->filmView());
    ASSERT_TRUE(page->filmView()->ratingView()) << "the file's rating reaches the header";
    // The file's rating of "9" becomes nine stars in the header.
    EXPECT_EQ(page->filmView()->ratingView()->starCount(), 9);
    // The series strip selects the same index as text, or "-1" when none was found.
    EXPECT_EQ(page->seriesView()->selectedIndex(),
              c.index.isNil() ? "-1" : std::to_string(c.index.intValue()));
  }
  // A series id past 63 bits names its own file, not the largest signed id's.
  writeSeries("9223372036854775807ser.plist", {Value("50001")}, "9");
  for (Value parent : {Value(9223372036854775808ull), Value(18446744073709551615ull)}) {
    ns::Dictionary info = *titleInfo("50001").asDictionary();
    info.set("parent_id", parent);
    auto page = std::make_shared<TitlePageViewController>()->initWithTitleInfo(Value(info));
    EXPECT_TRUE(page->senderInfo()["item_index"].isNil()) << parent.unsignedLongLongValue();
  }
  // Lets the pages' requests finish before the next test.
  testsupport::awaitRequestsEnded();
}

TEST_F(TitleSectionsTest, APhoneEpisodeWhoseFileHasNoRatingShowsItsSegmentOnlyOnOpening) {
  ui::Device::setProfile(ui::DeviceProfile::phone());
  // A two-item series file with no rating key.
  writeSeries("1081ser.plist", {Value("50001"), Value("50002")}, std::nullopt);
  auto page = std::static_pointer_cast<TitlePageViewController_iphone>(
      std::make_shared<TitlePageViewController_iphone>()->initWithTitleInfo(titleInfo("50002", "1081")));
  page->view();
  // 50002 is the second of two items, so its index counts from the end as 2 - 1 - 1 = 0.
  EXPECT_EQ(page->senderInfo()["item_index"], Value(0));
  EXPECT_TRUE(page->isSeries()) << "as it was on opening";
  testsupport::awaitRequestsEnded();
  // A second load of the title turns the series flag off.
  page->loadTitleAgain();
  EXPECT_FALSE(page->isSeries());
  testsupport::awaitRequestsEnded();
}

TEST_F(TitleSectionsTest, AnEpisodeShowsTheRatingItsSeriesSentAsANumber) {
  // The series sends its rating as a JSON number; an episode page reads it back from the list file
  // the root page wrote when the player has stepped to it and its record arrives.
  for (bool pad : {true, false}) {
    SCOPED_TRACE(pad ? "tablet" : "phone");
    ui::Device::setProfile(pad ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
    testsupport::clearAppCaches();
    // Opens a page of the profile's class, loads its view and waits for its requests to end.
    auto open = [&](Value info) -> std::shared_ptr<TitlePageViewController> {
      auto page = pad ? std::make_shared<TitlePageViewController>()->initWithTitleInfo(info)
                      : std::make_shared<TitlePageViewController_iphone>()->initWithTitleInfo(info);
      page->view();
      testsupport::awaitRequestsEnded();
      return page;
    };
    auto root = open(titleInfo("1081"));
    Value file;
    // Waits until the root's series file holds more than one episode, so an episode after the
    // first can be opened.
    ASSERT_TRUE(testsupport::spinUntil([&] {
      file = TLTitleListCache::read("1081ser.plist");
      return root->isSeries() && file["items"].count() > 1;
    }));
    testsupport::awaitRequestsEnded();
    // On failure, the value shows the form the rating was stored in.
    ASSERT_TRUE(file["rating"].isInteger())
        << "kept as the number it came as: " << ns::format("%@", file["rating"]);
    int rating = int(file["rating"].integerValue());
    ASSERT_GT(rating, 0);
    ASSERT_GT(file["items"].count(), 1u);

    // Opens the second episode in the file as a child of 1081.
    auto episode = open(titleInfo(TLSettings::stringFromObject(file["items"].at(1)["id"]), "1081"));
    // Reloads the series view with no arguments given.
    episode->loadSeriesView(std::nullopt, std::nullopt);
    auto stars = episode->filmView()->ratingView();
    ASSERT_TRUE(stars) << "the stars stay";
    if (pad) {
      // The tablet draws the rating as a star count limited to 5 through 10.
      EXPECT_EQ(stars->starCount(), std::clamp(rating, 5, 10));
    } else {
      // The phone always has its stars; only those showing the lit image are counted, and at most
      // five of them can be lit.
      int lit = 0;
      for (int i = 0; i < stars->starCount(); ++i) {
        auto star =
            std::dynamic_pointer_cast<ui::ImageView>(stars->viewWithTag(StarRatingView::kFirstStarTag + i));
        lit += star && star->image() && star->image()->name() == "starIphoneBig_blue.png";
      }
      EXPECT_EQ(lit, std::min(rating, 5));
    }
    testsupport::awaitRequestsEnded();
  }
}

}  // namespace
