// The phone list row: its poster cache against the sample service (the request log shows the
// traffic), what a broken or late download leaves, person rows, the stars and the selection
// background of a reused row.
#include <gtest/gtest.h>

#include "Classes/TLImageFetch.h"
#include "Classes/TLSettings.h"
#include "Classes/iphone/CategoryPage/TLVideoItemPriviewCell.h"
#include "Classes/iphone/MainPage/TLVideoItemPriview_iphone.h"
#include "Foundation/DataFile.h"
#include "Foundation/FileManager.h"
#include "HomeTestSupport.h"
#include "RowTestSupport.h"
#include "SampleImages.h"
#include "UIKit/ViewRenderer.h"

namespace {

using Cell = TLVideoItemPriviewCell;

// Fixture helpers for the list row; server_ and requestsUnder come from the cached sample-service
// suite, and each helper is static so the test bodies and their lambdas can call it directly.
class VideoItemCellTest : public testsupport::CachedSampleServiceSuite {
 protected:
  // The id is a string rather than the row's number, so a case can point a row at another id's
  // poster, as the two 3000000000-range cases do with 1001 and 50001.
  static std::string posterURL(const std::string& id) {
    return server_->url("/images/poster/" + id + ".jpg");
  }
  // Counts every request under /images/, so a second fetch of any picture shows up in the expected
  // totals.
  static std::size_t imageRequests() { return requestsUnder("/images/"); }
  // Loads a fresh row from the "customCell" interface file and sets priority, episode type and id
  // before any URL is given, because the poster's file name is taken from the id and the episode
  // flag; priority -1 is the same value a fresh row reports, as the view test below checks.
  static std::shared_ptr<Cell> cell(long long id, bool episode = false, int priority = -1) {
    auto c = Cell::cellFromInterfaceFile("customCell");
    c->setLoadPriority(priority);
    c->setTypeIsEpisode(episode);
    c->setID(id);
    return c;
  }
  // The placeholders are named bundle images such as "TLCinemaEmpty_.png", while a poster decoded
  // from a download or a cached file has an empty name, so a non-null image without a name means a
  // real poster is showing.
  static bool showsPoster(const Cell& c) {
    auto image = c.imageView()->image();
    return image && image->name().empty();
  }
  // A missing posters directory yields an empty list, so the tests can compare against an empty
  // list or a single file name either way.
  static std::vector<std::string> posterFiles() {
    auto files = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(TLSettings::postersPath());
    return files ? *files : std::vector<std::string>{};
  }
};

TEST_F(VideoItemCellTest, PostersAreFetchedOnceAndKeptUnderTheirIdForEveryPriority) {
  struct Case {
    bool episode;
    int priority;
    long long id;
    const char* file;
    const char* served = nullptr;  // the service's poster shown, when not the row's own id
  };
  // Episode rows store their file with an "e" prefix; 3000000000 does not fit in 32 bits, so those
  // cases check that the whole id reaches the file name even though the service is asked for
  // 1001's or 50001's poster.
  const Case cases[] = {
      {false, -1, 1001, "1001.png"},
      {true, -1, 50001, "e50001.png"},
      {false, 1, 1003, "1003.png"},
      {false, 0, 1004, "1004.png"},
      {false, -1, 3000000000, "3000000000.png", "1001"},
      {true, -1, 3000000001, "e3000000001.png", "50001"},
  };
  for (const Case& c : cases) {
    // Runs the fixture's setup again so each case starts with its own empty request count and
    // cache, which the expected count of 1 per case depends on.
    SetUp();
    std::string path = TLSettings::postersPath() + "/" + c.file;
    // Round 0 downloads and stores the poster; round 1 builds a new row for the same id, which
    // must show the poster from the stored file, so the request count is still 1 after both
    // rounds.
    for (int round = 0; round < 2; ++round) {
      auto row = cell(c.id, c.episode, c.priority);
      EXPECT_EQ(row->ID(), c.id) << c.file;
      row->setImageUrl(posterURL(c.served ? c.served : std::to_string(c.id)));
      ASSERT_TRUE(testsupport::spinUntil([&] { return showsPoster(*row); })) << c.file << " round " << round;
      EXPECT_TRUE(
          testsupport::holdsItsViewsPixels(row->imageView()->image(), row->imageView()->bounds().size))
          << c.file;
    }
    // The file is named after the row's id and episode flag, not after the URL, so 3000000000.png
    // appears although the URL asked for 1001.
    EXPECT_TRUE(TLImageFetch::fileExists(path)) << c.file;
    EXPECT_EQ(imageRequests(), 1u) << c.file << ": the second row reads the file";
  }
  // The rows' small posters are the phone's tiles' too: a file a row fetched serves the widest
  // tile at its pixels.
  testsupport::HomeDevice phone(false);
  // Fresh state again, so the single request counted below can only be the row's.
  SetUp();
  auto row = cell(1001);
  row->setImageUrl(posterURL("1001"));
  ASSERT_TRUE(testsupport::spinUntil([&] { return showsPoster(*row); }));
  // A style-2 tile of the same id; the sole request at the end shows it read the file the row
  // stored instead of downloading again.
  auto tile = std::make_shared<TLVideoItemPriview_iphone>()->initWithFrame({0, 0, 1, 1}, 2);
  tile->setID(1001);
  tile->setImageUrl(posterURL("1001"));
  auto shown = [&] { return tile->imageBt()->backgroundImageForState(ui::ControlStateNormal); };
  ASSERT_TRUE(testsupport::spinUntil([&] { return shown() != nullptr; }));
  // The tile passes either with the picture at the service's full width or with one drawn at its
  // button's pixel size.
  const auto served = sampleservice::kPosterSize;
  const bool whole = shown()->CGImage()->pixelWidth() == served.width;
  EXPECT_TRUE(whole || testsupport::holdsItsViewsPixels(shown(), tile->imageBt()->bounds().size));
  EXPECT_EQ(imageRequests(), 1u);
}

TEST_F(VideoItemCellTest, BrokenRepliesLeaveNoFileAndTheNextDisplayAsksAgain) {
  // Three broken replies: a 404 status, an HTML page in place of a picture, and a body cut off
  // after 100 bytes.
  sampleservice::Override missing, html, truncated;
  missing.status = 404;
  html.body = "<!DOCTYPE html><html></html>";
  html.contentType = "text/html";
  truncated.dropAfterBytes = 100;
  server_->setOverride("/images/poster/1001.jpg", missing);
  server_->setOverride("/images/poster/1003.jpg", html);
  server_->setOverride("/images/poster/1004.jpg", truncated);
  // Each row is dropped right after its call; the three requests counted below show that each
  // fetch was still sent.
  for (int id : {1001, 1003, 1004}) cell(id)->setImageUrl(posterURL(std::to_string(id)));
  testsupport::awaitRequestsEnded();
  EXPECT_EQ(imageRequests(), 3u);
  // Nothing, not even a temporary file, is left behind.
  EXPECT_TRUE(posterFiles().empty());

  // With the overrides gone, a new row for 1004 asks again: the count goes from 3 to 4, and only
  // 1004.png is stored.
  server_->clearOverrides();
  auto again = cell(1004);
  again->setImageUrl(posterURL("1004"));
  ASSERT_TRUE(testsupport::spinUntil([&] { return showsPoster(*again); }));
  EXPECT_EQ(imageRequests(), 4u);
  EXPECT_EQ(posterFiles(), std::vector<std::string>{"1004.png"});
}

TEST_F(VideoItemCellTest, TwoRowsOfOneTitleLeaveOneWholeFile) {
  // Two rows of one id fetch at the same time; the test leaves the request count open and checks
  // only that one file remains, holding at least as many pixels as the row's image view needs.
  auto first = cell(1005), second = cell(1005);
  first->setImageUrl(posterURL("1005"));
  second->setImageUrl(posterURL("1005"));
  ASSERT_TRUE(testsupport::spinUntil([&] { return showsPoster(*first) && showsPoster(*second); }));
  testsupport::awaitRequestsEnded();
  EXPECT_EQ(posterFiles(), std::vector<std::string>{"1005.png"});
  auto stored = ui::Image::imageWithContentsOfFile(TLSettings::posterForBaseVideo(1005));
  ASSERT_TRUE(stored);
  // The row's image view size converted to pixels by TLImageFetch, the floor the stored poster's
  // width and height must reach.
  const cg::PixelBox row = TLImageFetch::pixelBox(first->imageView()->bounds().size);
  EXPECT_GE(stored->CGImage()->pixelWidth(), row.width);
  EXPECT_GE(stored->CGImage()->pixelHeight(), row.height);
}

TEST_F(VideoItemCellTest, ADownloadEndingAfterTheRowMovedOnChangesNothing) {
  sampleservice::Override slow;
  // The 0.3 second delay keeps 1001's download running while the row is reused for 1002.
  slow.delaySeconds = 0.3;
  server_->setOverride("/images/poster/1001.jpg", slow);
  auto row = cell(1001);
  row->setImageUrl(posterURL("1001"));
  // Reused for a title whose poster is already cached.
  TLImageFetch::savePNG(TLSettings::posterForBaseVideo(1002), ui::Image::imageNamed("TLCinemaEmpty_BIG.png"));
  row->setID(1002);
  row->setImageUrl(posterURL("1002"));
  // 1002's file holds the big placeholder, so a picture of about 450 by 338 shows that the row
  // shows that file and not the 1001 poster.
  ASSERT_TRUE(testsupport::spinUntil([&] {
    return testsupport::nearlyOfSize(row->imageView()->image(), {450, 338});
  }));
  testsupport::awaitRequestsEnded();
  // The late 1001 download still finishes and is stored under its own id.
  ASSERT_TRUE(
      testsupport::spinUntil([] { return TLImageFetch::fileExists(TLSettings::posterForBaseVideo(1001)); }));
  testsupport::spinFor(0.2);  // lets a late hand-over arrive
  EXPECT_TRUE(testsupport::nearlyOfSize(row->imageView()->image(), {450, 338}))
      << "the late poster stays in its file";
}

TEST_F(VideoItemCellTest, AReusedRowShowsThePlaceholderUntilItsOwnPosterIfAny) {
  // 1003's poster is answered with 404, so the second case's request ends without a picture.
  sampleservice::Override missing;
  missing.status = 404;
  server_->setOverride("/images/poster/1003.jpg", missing);
  // The row placeholder is recognised by its exact name "TLCinemaEmpty_.png".
  auto placeholder = [](const Cell& c) {
    auto image = c.imageView()->image();
    return image && image->name() == "TLCinemaEmpty_.png";
  };
  struct Case {
    long long id;
    std::string url;  // the new title's poster: none, one the service cannot give
  };
  // Two reuses: a title with no poster URL at all, and one whose URL the service answers with 404.
  for (const Case& c : {Case{1002, ""}, Case{1003, posterURL("1003")}}) {
    auto row = cell(1001);
    row->setImageUrl(posterURL("1001"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return showsPoster(*row); }));
    row->setID(c.id);
    row->setImageUrl(c.url);
    // Checked at once after the reuse and again after every request has ended, so neither the
    // earlier 1001 poster nor the failed 1003 reply may replace the placeholder.
    EXPECT_TRUE(placeholder(*row)) << c.id;
    testsupport::awaitRequestsEnded();
    EXPECT_TRUE(placeholder(*row)) << c.id;
    // Reused again for the title it showed first: that poster comes back.
    row->setID(1001);
    row->setImageUrl(posterURL("1001"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return showsPoster(*row); })) << c.id;
  }
}

TEST_F(VideoItemCellTest, PersonRowsAndRowsWithoutAnIdFetchButStoreNothing) {
  // An old "0.png" is never taken for a row without an id.
  TLImageFetch::savePNG(TLSettings::posterForBaseVideo(0), ui::Image::imageNamed("TLCinemaEmpty_BIG.png"));
  // A row without an id, one with a negative id, and a row of 1001 that is turned into a person
  // row below.
  std::vector<std::shared_ptr<Cell>> rows{cell(0), cell(-4), cell(1001)};
  // The person style moves the image view to a 57 by 76 frame at (20, 1).
  rows[2]->setRolesImageStyle();
  EXPECT_EQ(rows[2]->imageView()->frame(), (cg::Rect{20, 1, 57, 76}));
  // All three rows ask for 1003's poster: three requests are made, yet only the pre-saved 0.png is
  // in the directory afterwards.
  for (auto& r : rows) r->setImageUrl(posterURL("1003"));
  ASSERT_TRUE(testsupport::spinUntil(
      [&] { return std::all_of(rows.begin(), rows.end(), [](auto& r) { return showsPoster(*r); }); }));
  testsupport::awaitRequestsEnded();
  EXPECT_EQ(imageRequests(), 3u);
  EXPECT_EQ(posterFiles(), std::vector<std::string>{"0.png"});

  // A new id makes a reused person row a title row again.
  rows[2]->setID(1003);
  rows[2]->setImageUrl(posterURL("1003"));
  ASSERT_TRUE(
      testsupport::spinUntil([] { return TLImageFetch::fileExists(TLSettings::posterForBaseVideo(1003)); }));
}

// Needs no sample service: checks a row's initial values, its stars, its selection background and
// its description text.
TEST(VideoItemCellViewTest, StarsSelectionAndTextsOfAReusedRow) {
  auto row = TLVideoItemPriviewCell::cellFromInterfaceFile("customCell");
  EXPECT_EQ(row->loadPriority(), -1);
  EXPECT_EQ(row->parent_id(), "");
  // Rate 0 on a row that has no stars yet creates no rating view; rate 4 creates one at (133, 53).
  row->setRate(0);
  EXPECT_EQ(row->rateView(), nullptr) << "a fresh row makes no stars for 0";
  row->setRate(4);
  ASSERT_TRUE(row->rateView());
  EXPECT_EQ(row->rateView()->frame().origin, (cg::Point{133, 53}));
  // Counts the star image views whose image name contains "blue", the lit stars.
  auto lit = [&] {
    int n = 0;
    for (const auto& star : row->rateView()->subviews()) {
      auto view = std::dynamic_pointer_cast<ui::ImageView>(star);
      n += view && view->image() && view->image()->name().find("blue") != std::string::npos;
    }
    return n;
  };
  EXPECT_EQ(lit(), 4);
  // Rate 0 after 4 keeps the existing rating view but lights none of its stars.
  row->setRate(0);
  EXPECT_EQ(lit(), 0) << "the next title's null rating lights no star";

  // Counts how often the selection background appears among the row's subviews, to detect stacked
  // backgrounds.
  auto greys = [&] {
    int n = 0;
    for (const auto& v : row->subviews()) n += v == row->bg();
    return n;
  };
  // Repeated selection must leave exactly one background, placed first in the subviews (behind the
  // others) and one point shorter than kRowHeight; deselecting removes it and clears bg().
  row->setIsSelected(false);
  row->setIsSelected(true);
  row->setIsSelected(true);
  EXPECT_EQ(greys(), 1);
  EXPECT_EQ(row->subviews().front(), row->bg());
  EXPECT_EQ(row->bg()->frame(), (cg::Rect{0, 0, 400, TLVideoItemPriviewCell::kRowHeight - 1}));
  row->setIsSelected(false);
  EXPECT_EQ(row->bg(), nullptr);

  // With the two-character description "ab" the category name does not replace the text; after
  // "Драма" the same category name does.
  row->setDescription("ab");
  row->setCategoryName("Фильм");
  EXPECT_EQ(row->descriptionLabel()->text(), "ab");
  row->setDescription("Драма");
  row->setCategoryName("Фильм");
  EXPECT_EQ(row->descriptionLabel()->text(), "Фильм");
}

// On the phone's dark page, rows filled as the episode list fills them: the current episode's row
// shows its grey through the row picture, which is a separator over a clear row.
TEST(VideoItemCellViewTest, TheCurrentEpisodesRowIsDrawnGrey) {
  // A dark page (white 0.1) three rows high, with the middle row selected as the current episode.
  auto page = std::make_shared<ui::View>()->initWithFrame({0, 0, 320, 3 * Cell::kRowHeight});
  page->setBackgroundColor(ui::Color::colorWithWhite(0.1, 1));
  const char* pictures[] = {"cellBackgroundFirst.png", "cellBackground.png", "cellBackground.png"};
  for (int r = 0; r < 3; ++r) {
    auto row = Cell::cellFromInterfaceFile("customCell");
    row->setTitleLinesForEpisodes();
    // The first row's picture is stretched with a top cap of 0, the others with 5.
    row->separatorView()->setImage(
        ui::Image::imageNamed(pictures[r])->stretchableImageWithLeftCapWidth(1, r == 0 ? 0 : 5));
    row->setIsSelected(r == 1);
    row->setTitle("Серия");
    row->setFrame({0, r * Cell::kRowHeight, 320, Cell::kRowHeight});
    page->addSubview(row);
  }
  auto picture = ui::renderView(page, 1);
  ASSERT_TRUE(picture);
  // Right of the texts, clear of the stars and the disclosure sign.
  auto lightness = [&](int row) {
    cg::Color c = picture->colorAt(260, int(row * Cell::kRowHeight + 70));
    return (c.red + c.green + c.blue) / 3;
  };
  // The selected row must be at least 0.2 lighter than either neighbour, and the two unselected
  // rows must be within 0.02 of each other.
  EXPECT_GT(lightness(1), lightness(0) + 0.2);
  EXPECT_GT(lightness(1), lightness(2) + 0.2);
  EXPECT_NEAR(lightness(0), lightness(2), 0.02);
}

TEST(VideoItemCellViewTest, SelectVideoPostsTheRowsTitleInfo) {
  // Records the objects of every "TLOpenVideoItem" notification posted during the test.
  testsupport::NotificationRecorder opened("TLOpenVideoItem");
  auto row = TLVideoItemPriviewCell::cellFromInterfaceFile("customCell");
  row->setID(7);
  row->setTitle("Т");
  row->setDescription("Д");
  row->setUrl("http://h/t/7");
  // An empty image URL is set so the record carries "image" as an empty string.
  row->setImageUrl("");
  // One call posts exactly one record, holding the id, URL, title, an empty parent_id and the
  // empty image.
  row->selectVideo();
  ASSERT_EQ(opened.objects.size(), 1u);
  const ns::Value& info = opened.objects[0];
  EXPECT_EQ(info["id"].intValue(), 7);
  EXPECT_EQ(*info["url"].asString(), "http://h/t/7");
  EXPECT_EQ(*info["title"].asString(), "Т");
  EXPECT_EQ(*info["parent_id"].asString(), "");
  EXPECT_EQ(*info["image"].asString(), "");
}

}  // namespace
