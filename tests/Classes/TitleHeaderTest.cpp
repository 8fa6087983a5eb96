/*
 * Tests the title page's header view and its sharing actions against the sample server and poster
 * store set up by TitlePageSuite. TitleHeaderTest builds tablet headers through makeHeader and
 * checks several things: how the big poster comes from a cached file or one download, where the
 * stars, name and labels go in each orientation, how the phone detail line is cut, and whether the
 * texts contrast with the page's ground picture. TitleShareTest runs once per idiom and checks
 * share messages, which poster file is shared, and what each share button presents. Background
 * work is awaited with awaitRequestsEnded or spinUntil before anything is asserted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/SocialNetwork/FaceBookSender.h"
#include "Classes/SocialNetwork/VkontakteWebView.h"
#include "Classes/TLImageFetch.h"
#include "Classes/TitlePage/TLFilmDetailView.h"
#include "Classes/iphone/TitlePage/TLTitleFilmView_iphone.h"
#include "Foundation/DataFile.h"
#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/String.h"
#include "Graphics/Context.h"
#include "Graphics/Text.h"
#include "Graphics/TextDetail.h"
#include "Platform/UIKit/ScreenTestSupport.h"
#include "TextFitSupport.h"
#include "TitlePageTestSupport.h"
#include "UIKit/ComposeViewController.h"
#include "UIKit/ImageView.h"
#include "UIKit/ViewRenderer.h"

namespace {

using testsupport::TitlePageSuite;

// A one-colour PNG of that many pixels, written where the path says.
void writeLargePicture(const std::string& path, int width, int height) {
  // The parent directory is created first so the write can succeed on an empty store. ASSERT_TRUE
  // in this void helper returns only from the helper, so a caller carries on after a failed write.
  ns::FileManager::defaultManager()->createDirectoryAtPath(ns::stringByDeletingLastPathComponent(path), true);
  auto ctx = cg::Context::makeBitmap({double(width), double(height)}, true, 1);
  ctx->setFillColor(cg::Color::rgba(0.3, 0.5, 0.7));
  ctx->fillRect({0, 0, double(width), double(height)});
  // The file holds the bitmap's PNG encoding, so its pixel size is exactly width by height, for
  // example 2400 by 1000.
  ASSERT_TRUE(ns::writeDataToFile(ctx->makeImage()->pngData(), path));
}

// Fixture for the tablet header; device_ is built with true for every test, the same value that
// TitleShareTest's instantiation names "Pad".
class TitleHeaderTest : public TitlePageSuite {
 protected:
  // The header's play list is reset before header_ is released, and both happen before the suite's
  // own TearDown, so the suite tears down with no header alive.
  void TearDown() override {
    if (header_) header_->playerViewController()->resetPlayList();
    header_.reset();
    TitlePageSuite::TearDown();
  }
  // Each call replaces header_, so TearDown resets only the latest header; headers made by other
  // means reset their own play lists. The type is set before the id, on a 768-point-wide tablet
  // portrait frame.
  std::shared_ptr<TLTitleFilmView> makeHeader(int id, bool episode) {
    header_ = std::make_shared<TLTitleFilmView>()->initWithFrame({0, 0, 768, 300});
    header_->setTypeIsEpisode(episode);
    header_->setFilmId(id);
    return header_;
  }
  // Copies the bundled facebook.png as PNG to the path, creating its directory first; the file
  // keeps that picture's own size.
  static void writePicture(const std::string& path) {
    ns::FileManager::defaultManager()->createDirectoryAtPath(ns::stringByDeletingLastPathComponent(path),
                                                             true);
    auto image = ui::Image::imageNamed("facebook.png");
    ASSERT_TRUE(image);
    ASSERT_TRUE(ns::writeDataToFile(ui::ImagePNGRepresentation(image), path));
  }
  static bool exists(const std::string& path) {
    return ns::FileManager::defaultManager()->fileExistsAtPath(path);
  }
  // Counts the server requests under /images/poster_big, which is where every poster URL in these
  // tests points.
  static std::size_t posterRequests() { return requestsUnder("/images/poster_big"); }

  testsupport::HomeDevice device_{true};
  std::shared_ptr<TLTitleFilmView> header_;
};

// The file is read off the main thread at the header's pixels, whatever size it was written at.
TEST_F(TitleHeaderTest, ACachedBigPosterShowsWithNoRequestAtTheHeadersPixels) {
  // The film 1002 gets a 2400 by 1000 file so its downscaling can be checked; the episode 50003
  // gets the bundled picture, stored under an e-prefixed name.
  for (bool episode : {false, true}) {
    int id = episode ? 50003 : 1002;
    std::string path = episode ? TLSettings::posterBigForEpisode(id) : TLSettings::posterBigForBaseVideo(id);
    EXPECT_NE(path.find(episode ? "/e50003.png" : "/1002.png"), std::string::npos);
    if (episode)
      writePicture(path);
    else
      writeLargePicture(path, 2400, 1000);
    auto header = makeHeader(id, episode);
    ASSERT_TRUE(
        testsupport::spinUntil([&] { return header->playerViewController()->previewImage() != nullptr; }));
    if (!episode) {
      auto preview = header->playerViewController()->previewImage();
      // The preview is decoded at fewer than 2400 pixels but no fewer than titleHeaderBox's width,
      // while its size in points stays 2400 by 1000.
      EXPECT_LT(preview->CGImage()->pixelWidth(), 2400);
      EXPECT_GE(preview->CGImage()->pixelWidth(), TLImageFetch::titleHeaderBox().width);
      EXPECT_NEAR(preview->size().width, 2400, 1) << "its size in points stays";
      EXPECT_NEAR(preview->size().height, 1000, 1);
    }
    // A URL given after the cached file has shown must start no request: posterRequests stays 0
    // once requests have ended. The same 1002.jpg URL serves both kinds.
    header->setImageBigUrl(server_->url("/images/poster_big/1002.jpg"));
    testsupport::awaitRequestsEnded();
    EXPECT_EQ(posterRequests(), 0u);
  }
}

TEST_F(TitleHeaderTest, DownloadsTheBigPosterOnceOrShowsTheSmallOne) {
  auto header = makeHeader(1002, false);
  // Nothing is cached for 1002 yet, so no preview exists before a URL is given.
  EXPECT_FALSE(header->playerViewController()->previewImage());
  ASSERT_FALSE(server_->catalogue().title("1002") == nullptr);
  header->setImageBigUrl(server_->url("/images/poster_big/1002.jpg"));
  testsupport::awaitRequestsEnded();
  ASSERT_TRUE(
      testsupport::spinUntil([&] { return header->playerViewController()->previewImage() != nullptr; }));
  // Exactly one request is made, and the download is kept at posterBigForBaseVideo(1002), where a
  // later header finds it.
  EXPECT_EQ(posterRequests(), 1u);
  EXPECT_TRUE(exists(TLSettings::posterBigForBaseVideo(1002)));

  // No big poster: the small one, or nothing.
  writePicture(TLSettings::posterForBaseVideo(1004));
  auto small = makeHeader(1004, false);
  // With an empty big URL the header falls back to the small poster file at
  // posterForBaseVideo(1004), which appears after spinning.
  small->setImageBigUrl("");
  EXPECT_TRUE(
      testsupport::spinUntil([&] { return small->playerViewController()->previewImage() != nullptr; }));
  auto none = makeHeader(1005, false);
  // 1005 has neither file, so with an empty URL no preview appears; the check is made at once
  // rather than after spinning.
  none->setImageBigUrl("");
  EXPECT_FALSE(none->playerViewController()->previewImage());
  // The count is still 1, so neither empty URL started a request.
  EXPECT_EQ(posterRequests(), 1u);
}

// Three bad responses are tried: status 404, an HTML body typed text/html, and a connection
// dropped after 40 bytes.
TEST_F(TitleHeaderTest, AFailedOrBrokenDownloadLeavesNoFile) {
  sampleservice::Override notFound;
  notFound.status = 404;
  sampleservice::Override html;
  html.body = "<html>not a picture</html>";
  html.contentType = "text/html";
  sampleservice::Override cut;
  cut.dropAfterBytes = 40;
  const std::pair<const char*, sampleservice::Override> cases[] = {
      {"404", notFound}, {"html", html}, {"cut", cut}};
  // Each case uses a fresh id (1010, 1011, 1012), so a file left by one case cannot pass for
  // another's, while all three fetch the same overridden path.
  int id = 1010;
  for (const auto& [name, o] : cases) {
    SCOPED_TRACE(name);
    server_->setOverride("/images/poster_big/1002.jpg", o);
    auto header = makeHeader(id, false);
    header->setImageBigUrl(server_->url("/images/poster_big/1002.jpg"));
    testsupport::awaitRequestsEnded();
    // Once the request has ended there must be neither a stored file nor a preview.
    EXPECT_FALSE(exists(TLSettings::posterBigForBaseVideo(id)));
    EXPECT_FALSE(header->playerViewController()->previewImage());
    ++id;
  }
}

// With id 0 the downloaded poster still shows, but no file is stored at posterBigForBaseVideo(0).
TEST_F(TitleHeaderTest, AnIdOfZeroShowsThePosterButWritesNoFile) {
  auto header = makeHeader(0, false);
  header->setImageBigUrl(server_->url("/images/poster_big/1002.jpg"));
  testsupport::awaitRequestsEnded();
  ASSERT_TRUE(
      testsupport::spinUntil([&] { return header->playerViewController()->previewImage() != nullptr; }));
  EXPECT_FALSE(exists(TLSettings::posterBigForBaseVideo(0)));
}

TEST_F(TitleHeaderTest, StarsPerIdiomAndOrientation) {
  auto header = makeHeader(1, false);
  header->setRating(0);
  // Rating 0 gives no rating view; rating 3 gives a view 60 points wide.
  EXPECT_FALSE(header->ratingView());
  header->setRating(3);
  ASSERT_TRUE(header->ratingView());
  EXPECT_EQ(header->ratingView()->frame().width(), 60);
  for (bool landscape : {true, false}) {
    ui::Application::sharedApplication()->setStatusBarOrientation(
        landscape ? ui::InterfaceOrientation::landscapeLeft : ui::InterfaceOrientation::portrait);
    header->layoutSubviews();
    // The first loop keeps the initial 768 by 300 frame and checks fixed positions: x 914 in
    // landscape, x 658 in portrait, y 5 in both.
    EXPECT_EQ(header->ratingView()->frame().origin.x, landscape ? 914 : 658);
    EXPECT_EQ(header->ratingView()->frame().origin.y, 5);
  }
  // As many stars as the rating (five to ten), the row ending on the screen in each orientation;
  // rows of five stay where the page puts them, and the name ends before the stars.
  struct Case {
    int rating;
    int stars;
  };
  // A rating below five still draws five stars, as {3, 5} shows; ratings 5, 8 and 10 draw that
  // many.
  for (Case c : {Case{3, 5}, Case{5, 5}, Case{8, 8}, Case{10, 10}})
    for (bool landscape : {true, false}) {
      ui::Application::sharedApplication()->setStatusBarOrientation(
          landscape ? ui::InterfaceOrientation::landscapeLeft : ui::InterfaceOrientation::portrait);
      header->setFrame(landscape ? cg::Rect{0, 0, 1024, 342} : cg::Rect{0, 0, 768, 300});
      header->setRating(c.rating);
      header->layoutSubviews();
      auto stars = header->ratingView();
      ASSERT_TRUE(stars);
      EXPECT_EQ(stars->starCount(), c.stars) << c.rating;
      // The row's right edge is taken at 20 points a star. With ten stars in landscape, x may be
      // at most 1014 - 200 = 814 and at least 512; in portrait, at most 758 - 200 = 558 and at
      // least 412.
      double right = stars->frame().x() + 20 * c.stars;
      EXPECT_LE(right, landscape ? 1014 : 758) << c.rating << (landscape ? " landscape" : " portrait");
      EXPECT_GE(stars->frame().x(), landscape ? 512 : 412) << c.rating;
      if (c.stars == 5) {
        // Rows of five keep the same fixed x as in the first loop, whatever the rating.
        EXPECT_EQ(stars->frame().x(), landscape ? 914 : 658) << c.rating;
      }
      EXPECT_LE(header->filmNameLabel()->frame().maxX(), stars->frame().x()) << c.rating;
      EXPECT_EQ(stars->frame().y(), 5);
    }
  // Orientation is application-wide state, so it goes back to portrait before the phone part and
  // before later tests.
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::portrait);

  // A local phone device covers the rest of this test. The phone header's rating view exists even
  // at rating 0, and its right edge, 242 + 60, equals the header's width of 302.
  testsupport::HomeDevice phone(false);
  auto phoneHeader = std::make_shared<TLTitleFilmView_iphone>()->initWithFrame({9, 109, 302, 350});
  phoneHeader->setRating(0);
  ASSERT_TRUE(phoneHeader->ratingView());
  EXPECT_EQ(cg::describe(phoneHeader->ratingView()->frame()), "{{242, 232}, {60, 12}}");
  // Reset by hand, because TearDown resets only header_.
  phoneHeader->playerViewController()->resetPlayList();
}

// Beside as many as ten stars the name shows whole: on one line before the stars where it fits
// there, else in its own width, wrapped to two lines where it needs them, with the stars under
// it; the director, detail and description move down clear of the stars, and the description
// still ends where it did.
TEST_F(TitleHeaderTest, TheNameShowsWholeBesideOrAboveUpToTenStars) {
  // The producer and detail texts stay fixed; only the name, star count and orientation change
  // between cases.
  auto header = makeHeader(1, false);
  header->filmProducerLabel()->setText("Режиссёр: Фёдор Журавлёв");
  header->filmDetailLabel()->setText("2013, Россия, Сериалы, Драма, 12+");
  struct Case {
    const char* name;
    int stars;
    bool landscape;
    bool besideStars;
  };
  // besideStars is true where the stars' top lies above the bottom of the name's drawn text, and
  // false where the stars sit wholly below it.
  const Case cases[] = {
      {"Брат", 10, false, true},
      {"Хроники янтарного берега", 5, false, false},
      {"Хроники янтарного берега", 8, false, false},
      {"Хроники янтарного берега", 10, false, false},
      {"Хроники янтарного берега", 10, true, true},
      {"Хроники янтарного берега. Возвращение", 10, false, false},
      {"Хроники янтарного берега. Возвращение домой", 10, true, false},
      {"Хроники янтарного берега. Возвращение", 5, true, true},
      // The sample catalogue's longest names: in portrait under any stars they take the header's
      // width, which two lines of the name need.
      {"Возвращение тихой улицы. Клип группы «Тихая гавань»", 5, false, false},
      {"Возвращение тихой улицы. Клип группы «Тихая гавань»", 10, false, false},
      {"Возвращение тихой улицы. Клип группы «Тихая гавань»", 5, true, false},
      {"Возвращение тихой улицы. Клип группы «Тихая гавань»", 10, true, false},
      {"Буревестник — Енисейские волки. Хоккей", 5, false, false},
      {"Буревестник — Енисейские волки. Хоккей", 10, false, false},
      {"Буревестник — Енисейские волки. Хоккей", 5, true, true},
      {"Буревестник — Енисейские волки. Хоккей", 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.stars) +
                 (c.landscape ? " stars, landscape" : " stars, portrait"));
    ui::Application::sharedApplication()->setStatusBarOrientation(
        c.landscape ? ui::InterfaceOrientation::landscapeLeft : ui::InterfaceOrientation::portrait);
    double width = c.landscape ? 1024 : 768;
    header->setFrame({0, 0, width, c.landscape ? 342.0 : 300.0});
    header->filmNameLabel()->setText(c.name);
    header->setRating(c.stars);
    // Laying out through layoutIfNeeded relies on the setters above having marked the header for
    // layout.
    header->layoutIfNeeded();
    auto name = header->filmNameLabel();
    auto stars = header->ratingView();
    ASSERT_TRUE(stars);
    EXPECT_EQ(stars->starCount(), c.stars);
    // The stars' rectangle is rebuilt at 20 points a star and 20 tall, so ten stars span 200
    // points whatever width the view reports.
    cg::Rect starsFrame{stars->frame().origin, {20.0 * c.stars, 20}};
    EXPECT_LE(starsFrame.maxX(), width - 10);
    EXPECT_GE(starsFrame.x(), c.landscape ? 512 : 412);
    EXPECT_TRUE(testsupport::showsWholeText(*name)) << cg::describe(name->frame());
    EXPECT_LE(name->frame().maxX(), width - 10) << cg::describe(name->frame());
    cg::Rect shownName = testsupport::shownTextRect(*name, header.get());
    // The stars lie below the name's drawn text exactly when the case is not besideStars.
    EXPECT_EQ(starsFrame.y() >= shownName.maxY(), !c.besideStars) << cg::describe(starsFrame);
    EXPECT_TRUE(shownName.intersection(starsFrame).isNull()) << cg::describe(shownName);
    // overlappingTexts must return an empty list: no two of the header's texts may overlap.
    EXPECT_EQ(testsupport::overlappingTexts(header), std::vector<std::string>{});
    cg::Rect shownDetail = testsupport::shownTextRect(*header->filmDetailLabel(), header.get());
    for (const auto& label : {header->filmProducerLabel(), header->filmDetailLabel()})
      EXPECT_TRUE(testsupport::shownTextRect(*label, header.get()).intersection(starsFrame).isNull())
          << label->text();
    // bgView's frame stands for the description. Its top is at or below the detail's drawn text,
    // and its bottom is fixed at 65 + 256 = 321 in landscape and 65 + 212 = 277 in portrait,
    // however the name was laid out.
    cg::Rect description = header->bgView()->frame();
    EXPECT_GE(description.y(), shownDetail.maxY());
    EXPECT_EQ(description.maxY(), c.landscape ? 65 + 256 : 65 + 212);
  }
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::portrait);
}

// The phone's detail line stands beside the stars: where it is too long for its room it ends in
// an ellipsis that shows, and a short one shows whole.
TEST_F(TitleHeaderTest, ThePhoneDetailLineEndsInAnEllipsisWhereItIsCut) {
  testsupport::HomeDevice phone(false);
  auto header = std::make_shared<TLTitleFilmView_iphone>()->initWithFrame({9, 109, 302, 350});
  header->setRating(4);
  auto detail = header->filmDetailLabel();
  for (const char* text : {"2013, Россия, Сериалы, Драма, Мелодрама, 12+", "2013, Россия"}) {
    SCOPED_TRACE(text);
    // Whether the text is cut is predicted by comparing its full measured width with the label's
    // bounds width.
    bool cut = cg::measureText(text, detail->font()->cgFont()).width > detail->bounds().width();
    detail->setText(text);
    cg::Rect box = detail->textRectForBounds(detail->bounds());
    // shownLines yields the lines the label would draw in that box with its line break mode; both
    // texts must fit on one line.
    auto lines = cg::detail::shownLines(text, detail->font()->cgFont(), box.size, detail->lineBreakMode());
    ASSERT_EQ(lines.size(), 1u);
    if (cut) {
      // U+2026 is the horizontal ellipsis character.
      EXPECT_TRUE(lines[0].ends_with("\u2026")) << lines[0];
    } else {
      EXPECT_EQ(lines[0], text);
    }
    // The label's bounds, converted to header coordinates, must not touch the rating view.
    EXPECT_TRUE(detail->convertRectToView(detail->bounds(), header.get())
                    .intersection(header->ratingView()->frame())
                    .isNull());
    // The end of what is drawn is as bright as its start: nothing fades it out.
    auto picture = ui::renderView(detail, 2);
    ASSERT_TRUE(picture);
    double shown = cg::measureText(lines[0], detail->font()->cgFont()).width;
    auto brightest = [&](double from, double to) {
      double most = 0;
      for (int y = 0; y < picture->pixelHeight(); ++y)
        for (int x = int(2 * from); x < int(2 * to); ++x) most = std::max(most, picture->colorAt(x, y).alpha);
      return most;
    };
    // Some pixel in the last 6 points of the drawn line must have alpha above 0.8, for the cut
    // text and the whole one alike.
    EXPECT_GT(brightest(shown - 6, shown), 0.8);
  }
  header->playerViewController()->resetPlayList();
}

// The tablet header's texts lie straight on the page's ground picture (the header is clear, 114
// points below the page's top): each keeps 4.5:1 against the lightest pixel under it.
TEST_F(TitleHeaderTest, TheHeadersTextsReadOnThePagesGround) {
  // linear turns an sRGB channel into linear light, and luminance weights the channels into
  // relative luminance; the ratio below is the usual contrast formula (L1 + 0.05) / (L2 + 0.05).
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto luminance = [&](const cg::Color& c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
  };
  // The ground is rendered 1024 points square at scale 1, so pixels and points coincide.
  auto ground = std::make_shared<ui::ImageView>()->initWithFrame({0, 0, 1024, 1024});
  ground->setImage(ui::Image::imageNamed("background.png"));
  auto picture = ui::renderView(ground, 1);
  ASSERT_TRUE(picture);
  auto header = makeHeader(1002, false);
  header->layoutSubviews();
  for (const auto& label :
       {header->filmNameLabel(), header->filmProducerLabel(), header->filmDetailLabel()}) {
    // Each label frame is shifted down 114 points into page coordinates, and x is clamped to 768,
    // the header's width.
    cg::Rect r = label->frame().offsetBy(0, 114);
    double lightest = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x = int(r.minX()); x < int(std::min(r.maxX(), 768.0)); ++x)
        lightest = std::max(lightest, luminance(picture->colorAt(x, y)));
    double text = luminance(label->textColor().cgColor());
    // The lightest ground pixel is the worst case, and the text must be lighter than it. For
    // example, with the lightest at 0.1, the text needs a luminance of at least 0.575.
    EXPECT_GE((text + 0.05) / (lightest + 0.05), 4.5) << cg::describe(label->frame());
  }
}

TEST_F(TitleHeaderTest, DetailViewMenuButtonOpensTheMenu) {
  // Counts TLNavigationShowMenu notifications; the observer is removed at the end of the test.
  int shown = 0;
  auto token = ns::NotificationCenter::defaultCenter()->addObserverForName(
      "TLNavigationShowMenu", {}, [&](const ns::Notification&) { ++shown; });
  auto view = std::make_shared<TLFilmDetailView>()->initWithFrame({0, 0, 768, 1024}, "http://x");
  // The toolbar's first subview is taken as the menu button; a single touch-down must post exactly
  // one notification.
  auto button = std::dynamic_pointer_cast<ui::Button>(view->toolbar()->subviews().at(0));
  ASSERT_TRUE(button);
  button->sendActionsForControlEvents(ui::ControlEventTouchDown);
  EXPECT_EQ(shown, 1);
  ns::NotificationCenter::defaultCenter()->removeObserver(token);
}

// --- Sharing

class TitleShareTest : public TitlePageSuite, public ::testing::WithParamInterface<bool> {
 protected:
  // The composer's availability is class-level state that one test turns on, so it is turned off
  // before the suite's TearDown.
  void TearDown() override {
    ui::ComposeViewController::setClassAvailable(false);
    TitlePageSuite::TearDown();
  }
  // GetParam true gives the tablet idiom and false the phone; the instantiation below names them
  // Pad and Phone.
  testsupport::HomeDevice device_{GetParam()};
};

TEST_P(TitleShareTest, MessagesUrlAndPosterOfEachKind) {
  const std::string site = "http://" + TLSettings::serviceHost() + "/about/mobile";
  for (bool episode : {false, true}) {
    SCOPED_TRACE(episode ? "episode" : "film");
    setTitle("990", R"({"title":"Фильм","share_url":"http://s/990"})");
    auto page = open(titleInfo("990", episode ? "77" : ""));
    std::string fb = page->shareMessage(false);
    EXPECT_EQ(fb, "Смотрю  'Фильм' на мобильном " + site);
    // The true variant is one UTF-16 unit longer than the false one and ends in a space.
    EXPECT_EQ(ns::utf16Length(page->shareMessage(true)), ns::utf16Length(fb) + 1);
    EXPECT_EQ(page->shareMessage(true).back(), ' ');
    EXPECT_EQ(page->share_url_thisPage(), "http://s/990");
    // The title's own poster, whichever of its files is kept (one opened from the slider or a big
    // tile keeps only the big one); another title's never.
    const std::string small =
        episode ? TLSettings::posterForEpisode(990) : TLSettings::posterForBaseVideo(990);
    const std::string big =
        episode ? TLSettings::posterBigForEpisode(990) : TLSettings::posterBigForBaseVideo(990);
    const std::string other = TLSettings::posterForBaseVideo(991);
    struct Kept {
      std::vector<std::string> files;
      std::string shared;
    };
    // In the three cases, another title's poster alone yields the small path; it plus the big file
    // yields big; small and big together yield small. Files are 8 by 8 and are all removed after
    // each case.
    for (const Kept& k : {Kept{{other}, small}, Kept{{other, big}, big}, Kept{{small, big}, small}}) {
      for (const auto& file : k.files) writeLargePicture(file, 8, 8);
      EXPECT_EQ(page->sharePosterPath(), k.shared);
      for (const auto& file : {small, big, other}) std::filesystem::remove(file);
    }
    EXPECT_NE(small.find(episode ? "/e990.png" : "/990.png"), std::string::npos);
  }
}

TEST_P(TitleShareTest, ComposerGetsTheTextLinkAndPosterAndIsPresentedAnimated) {
  // The screen profile follows the parameter, and the page is shown in a window so it can present
  // a composer.
  testsupport::ScreenScope scope(GetParam() ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
  setTitle("991", R"({"title":"Фильм","share_url":"http://s/991"})");
  ui::ComposeViewController::setClassAvailable(true);
  auto page = open(titleInfo("991"));
  scope.showWindow(page);
  ns::FileManager::defaultManager()->createDirectoryAtPath(TLSettings::postersPath(), true);
  // Larger than the form's picture: it is read at the picture's pixels.
  writeLargePicture(page->sharePosterPath(), 1200, 800);
  // Each service in turn is clicked, awaited and checked. It is then dismissed without animation,
  // so the next click can present again.
  for (const char* service : {ui::kServiceTypeFacebook, ui::kServiceTypeTwitter}) {
    SCOPED_TRACE(service);
    if (std::string(service) == ui::kServiceTypeFacebook)
      page->fbBtnClick();
    else
      page->twBtnClick();
    ASSERT_TRUE(testsupport::spinUntil([&] { return page->presentedViewController() != nullptr; }));
    auto composer = std::dynamic_pointer_cast<ui::ComposeViewController>(page->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->serviceType(), service);
    EXPECT_EQ(composer->initialText(), page->shareMessage(false));
    ASSERT_EQ(composer->urls().size(), 1u);
    EXPECT_EQ(composer->urls()[0].absoluteString(), "http://s/991");
    ASSERT_EQ(composer->images().size(), 1u);
    // The image is decoded at fewer than 1200 pixels wide but at least as tall as
    // ComposeForm::imageBox.
    EXPECT_LT(composer->images()[0]->CGImage()->pixelWidth(), 1200);
    EXPECT_GE(composer->images()[0]->CGImage()->pixelHeight(), ui::ComposeForm::imageBox().height);
    EXPECT_TRUE(page->presentedAnimated());
    page->dismissViewControllerAnimated(false);
  }
}

TEST_P(TitleShareTest, WithoutTheComposerTheInAppSheetsJoinThePage) {
  testsupport::ScreenScope scope(GetParam() ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
  setTitle("992", R"({"title":"Фильм","share_url":"http://s/992"})");
  auto page = open(titleInfo("992"));
  scope.showWindow(page);
  // sheetOf returns the first subview of the page's view that casts to T, or null; it is called
  // through template operator() because T cannot be deduced.
  auto sheetOf = [&]<class T>() -> std::shared_ptr<T> {
    for (const auto& v : page->view()->subviews())
      if (auto sheet = std::dynamic_pointer_cast<T>(v)) return sheet;
    return nullptr;
  };
  // The composer class is left unavailable here, so these buttons add in-app sheets. The first
  // sheet gets the message with a trailing space, the second the plain one; the third button still
  // presents a tweet composer.
  page->vkBtnClick();
  auto vk = sheetOf.template operator()<VkontakteWebView>();
  ASSERT_TRUE(vk);
  EXPECT_EQ(vk->message(), page->shareMessage(true));
  EXPECT_EQ(vk->filmURL(), "http://s/992");
  EXPECT_EQ(vk->imageFilePath(), page->sharePosterPath());
  EXPECT_FALSE(vk->inPlayer());
  page->fbBtnClick();
  auto fb = sheetOf.template operator()<FaceBookSender>();
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->message(), page->shareMessage(false));
  EXPECT_EQ(fb->filmURL(), "http://s/992");
  EXPECT_FALSE(fb->inPlayer());
  page->twBtnClick();
  ASSERT_TRUE(testsupport::spinUntil([&] { return page->presentedViewController() != nullptr; }));
  auto tweet = std::dynamic_pointer_cast<ui::TweetComposeViewController>(page->presentedViewController());
  ASSERT_TRUE(tweet);
  EXPECT_EQ(tweet->initialText(), page->shareMessage(false));
  page->dismissViewControllerAnimated(false);
  // Both sheets are removed from the page before the test ends.
  vk->removeFromSuperview();
  fb->removeFromSuperview();
}

// Each test of TitleShareTest runs twice, first as Pad (true) and then as Phone (false).
INSTANTIATE_TEST_SUITE_P(Idioms, TitleShareTest, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Pad" : "Phone"; });

}  // namespace
