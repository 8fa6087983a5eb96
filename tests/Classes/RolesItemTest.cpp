// The person tiles: names, the composed photograph and its cache against the sample service, the
// load priorities' threads and the tap.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Classes/TLImageFetch.h"
#include "Classes/TLSettings.h"
#include "Classes/TitlePage/TLRolesItem.h"
#include "Classes/iphone/TitlePage/TLRolesItem_iphone.h"
#include "Dispatch/Dispatch.h"
#include "RowTestSupport.h"
#include "TextFitSupport.h"
#include "UIKit/TouchSimulation.h"
#include "WidgetTestSupport.h"

namespace {

using ns::Value;
using testsupport::colorAtPoint;
using testsupport::near;

// Builds either device's tile behind the shared base type so each check runs on both; the tests
// below show that only the frame's origin carries through, and the size always becomes the tile's
// own fixed size.
std::shared_ptr<TLRolesItemBase> makeTile(bool phone, cg::Rect frame = {5, 6, 100, 50}) {
  if (phone) return std::make_shared<TLRolesItem_iphone>()->initWithFrame(frame);
  return std::make_shared<TLRolesItem>()->initWithFrame(frame);
}

// The shown picture is the image for the button's normal state; tests hold on to it and compare
// pointers to tell when a photograph has replaced the placeholder.
std::shared_ptr<ui::Image> picture(const TLRolesItemBase& tile) {
  return tile.imageBt()->imageForState(ui::ControlStateNormal);
}

// The band's black at 40% over the shadow it casts, black at 90% of its own 40%.
const cg::Color kBand = cg::Color::rgba(0, 0, 0, 1 - (1 - 0.9 * 0.4) * (1 - 0.4));

// Each name is checked on both devices: the line breaks after the first word. On the tablet the
// label keeps all the remaining words and adds a trailing space, while on the phone it keeps only
// the second word. A single word or an empty name passes through unchanged.
TEST(RolesItemTest, NamesBreakAfterTheFirstWord) {
  struct Case {
    const char* name;
    const char* tablet;
    const char* phone;
  };
  for (const Case& c : {Case{"Иван Петров", "Иван\nПетров ", "Иван\nПетров"},
                        Case{"Анна Мария Сизова", "Анна\nМария Сизова ", "Анна\nМария"},
                        Case{"Шер", "Шер", "Шер"}, Case{"", "", ""}}) {
    for (bool phone : {false, true}) {
      auto tile = makeTile(phone);
      tile->setTitle(c.name);
      // nameActor keeps the title as it was set, while only the label holds the broken form.
      EXPECT_EQ(tile->nameActor(), c.name);
      EXPECT_EQ(tile->nameActorLabel()->text(), phone ? c.phone : c.tablet) << c.name;
      EXPECT_EQ(tile->nameActorLabel()->numberOfLines(), 2);
      // Tall enough for both lines in the installed face.
      cg::Rect f = tile->nameActorLabel()->frame();
      // The position is the same on both devices: five points past the photograph's 100 points,
      // and 113 points wide.
      EXPECT_EQ(f.origin, (cg::Point{105, 5}));
      EXPECT_EQ(f.width(), 113);
      EXPECT_TRUE(testsupport::showsWholeText(*tile->nameActorLabel())) << c.name;
    }
  }
}

// Although a 100 by 50 frame is requested, the tablet tile comes out 220 by 170 at the requested
// origin, with load priority 1 and a clear background.
TEST(RolesItemTest, TileHasItsFixedSizeAndTheComposedPlaceholder) {
  auto tile = makeTile(false);
  EXPECT_EQ(tile->frame(), (cg::Rect{5, 6, 220, 170}));
  EXPECT_EQ(tile->loadPriority(), 1);
  EXPECT_EQ(tile->backgroundColor(), ui::Color::clearColor());
  EXPECT_EQ(tile->imageBt()->frame(), (cg::Rect{0, 0, 220, 120}));
  auto composed = picture(*tile);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->size(), (cg::Size{220, 120}));
  // The placeholder is composed at scale 1 to the button's full 220 by 120, so pixel coordinates
  // below are points.
  EXPECT_EQ(composed->scale(), 1);
  // The photograph fills the left 100 points; the dark band runs on under the name.
  EXPECT_TRUE(near(colorAtPoint(*composed->CGImage(), 160, 60), kBand));
  EXPECT_FALSE(near(colorAtPoint(*composed->CGImage(), 50, 60), kBand));
  // The shadow is blurred: lighter at the picture's edge, darker beside the opaque photograph.
  double edge = colorAtPoint(*composed->CGImage(), 219, 60).alpha;
  // The edge's alpha must fall strictly between the band's own 0.4 and the composed band, 1 - (1 -
  // 0.36) * (1 - 0.4) = 0.616, with 0.05 to spare on each side: above 0.45 and below 0.566.
  EXPECT_GT(edge, 0.4 + 0.05);
  EXPECT_LT(edge, kBand.alpha - 0.05);
  EXPECT_GT(colorAtPoint(*composed->CGImage(), 101, 60).alpha, kBand.alpha + 0.05);
  // A missing photograph gives the band alone.
  EXPECT_TRUE(near(colorAtPoint(*TLRolesItemBase::buttonImage(nullptr)->CGImage(), 50, 60), kBand));

  tile->setTitle("Аркадий Чернотал");
  tile->setDescr("главная роль в трёх фильмах");
  cg::Rect role = tile->descrLabel()->frame();
  // The role sits 50 points under the name's origin, in the same column, and must end within the
  // 120-point picture.
  EXPECT_EQ(role.origin, (cg::Point{105, 55}));
  EXPECT_EQ(role.width(), 113);
  EXPECT_LE(role.maxY(), 120) << "on the picture's band";
  EXPECT_TRUE(testsupport::showsWholeText(*tile->descrLabel())) << "three lines show";
  EXPECT_TRUE(testsupport::showsWholeText(*tile->nameActorLabel()));
  EXPECT_EQ(testsupport::overlappingTexts(tile), std::vector<std::string>{});
  // With a shorter role the label still allows three lines and keeps its 14-point font, so the
  // font is not fitted to the text.
  tile->setDescr("главная роль");
  EXPECT_EQ(tile->descrLabel()->numberOfLines(), 3);
  EXPECT_EQ(tile->descrLabel()->text(), "главная роль");
  EXPECT_EQ(tile->descrLabel()->font()->pointSize(), 14);
}

TEST(RolesItemTest, ATapPostsThePersonItemEvenBeforeThePhotograph) {
  testsupport::NotificationRecorder shown("TLShowActorPage");
  auto root = std::make_shared<ui::View>()->initWithFrame({0, 0, 1024, 768});
  for (bool phone : {false, true}) {
    // The phone tile starts at x 300, past the tablet tile's 220 points, so the two tiles tapped
    // inside root do not overlap; neither tile is given an image URL.
    auto tile = makeTile(phone, {phone ? 300.0 : 0.0, 0, 0, 0});
    root->addSubview(tile);
    tile->setTitle("Иван Петров");
    tile->setId_actor("3001");
    ui::tap(tile->imageBt());
  }
  // One posting per tap, each carrying a dictionary of just the id and title that were set on the
  // tile.
  ASSERT_EQ(shown.objects.size(), 2u);
  for (const Value& person : shown.objects)
    EXPECT_EQ(person, Value(ns::Dictionary{{"id", "3001"}, {"title", "Иван Петров"}}));
}

// photoURL gives the sample server's address of a person's photo, and photoRequests counts
// requests under that path, which lets tests prove that a stored file spared a fetch.
class RolesItemPhotoTest : public testsupport::CachedSampleServiceSuite {
 protected:
  static std::string photoURL(const std::string& id) {
    return server_->url("/images/person/" + id + "_76x101.png");
  }
  static std::size_t photoRequests() { return requestsUnder("/images/person/"); }
};

TEST_F(RolesItemPhotoTest, PhotographsAreFetchedOnceAndKeptComposed) {
  struct Case {
    bool phone;
    int firstPriority, secondPriority;
  };
  for (const Case& c :
       {Case{false, 1, 1}, Case{false, -1, -1}, Case{false, -2, -1}, Case{true, 1, 1}, Case{true, -1, 5}}) {
    // SetUp runs again for each case, and every case expects its request counts to start from
    // zero.
    SetUp();
    std::string where = std::string(c.phone ? "phone " : "tablet ") + std::to_string(c.firstPriority);
    // The cached file is named after the person id, so tiles of the same person share it.
    const std::string path = TLSettings::rolesPath() + "/3001.png";
    auto first = makeTile(c.phone);
    first->setLoadPriority(c.firstPriority);
    first->setId_actor("3001");
    auto placeholder = picture(*first);
    first->setImage(photoURL("3001"));
    // The test waits for both conditions: the file can be written before the picture changes, or
    // the other way round.
    ASSERT_TRUE(testsupport::spinUntil([&] {
      return TLImageFetch::fileExists(path) && picture(*first) != placeholder;
    })) << where;
    // The stored file holds the composed 220 by 120 picture with its band, not the raw photograph
    // the URL names.
    auto stored = ui::Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(stored) << where;
    EXPECT_EQ(stored->size(), (cg::Size{220, 120})) << where;
    EXPECT_TRUE(near(colorAtPoint(*stored->CGImage(), 160, 60), kBand)) << where;
    EXPECT_EQ(picture(*first)->size(), (cg::Size{220, 120})) << where;

    // The next tile of that person shows the file as it is, without a request.
    auto second = makeTile(c.phone);
    second->setLoadPriority(c.secondPriority);
    second->setId_actor("3001");
    auto secondPlaceholder = picture(*second);
    second->setImage(photoURL("3001"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return picture(*second) != secondPlaceholder; })) << where;
    EXPECT_EQ(picture(*second)->size(), (cg::Size{220, 120})) << where;
    // Still one request after the second tile, which was served from the file.
    EXPECT_EQ(photoRequests(), 1u) << where;

    // A file that turns out to hold no photo is removed, and the photo fetched and kept again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "\x89PNG not really";
    // The stored file was just overwritten with bytes that decode to no image. The third tile must
    // discard it and fetch again, so the count reaches 2 and the file decodes once more.
    auto third = makeTile(c.phone);
    third->setLoadPriority(c.secondPriority);
    third->setId_actor("3001");
    third->setImage(photoURL("3001"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return photoRequests() == 2 && cg::Image::fromFile(path); }))
        << where;
    // Composed from the photo as the first tile's was.
    const auto composed = picture(*first)->CGImage()->heldPixels();
    EXPECT_TRUE(testsupport::spinUntil([&] {
      auto shown = picture(*third)->CGImage()->heldPixels();
      return shown && *shown == *composed;
    })) << where;
  }
}

// The tile is built and given its URL on a global queue. spinUntil keeps the main thread turning,
// so the work the tile hands to the main thread can still run.
TEST_F(RolesItemPhotoTest, TilesBuiltOnABackgroundOperationWaitForTheMainThread) {
  std::shared_ptr<TLRolesItemBase> built;
  std::atomic<bool> done{false};
  dispatch::async(dispatch::getGlobalQueue(dispatch::QUEUE_PRIORITY_DEFAULT), [&] {
    auto tile = makeTile(false);
    tile->setLoadPriority(-2);
    tile->setTitle("Анна Сизова");
    tile->setId_actor("3002");
    tile->setImage(photoURL("3002"));
    built = tile;
    done = true;
  });
  ASSERT_TRUE(testsupport::spinUntil([&] { return done.load(); }));
  EXPECT_EQ(built->nameActorLabel()->text(), "Анна\nСизова ");
  ASSERT_TRUE(testsupport::spinUntil(
      [&] { return TLImageFetch::fileExists(TLSettings::rolesPath() + "/3002.png"); }));
  // A second tile for 3002, built on the main thread, must use the stored file: the request count
  // stays at 1.
  auto again = makeTile(false);
  again->setLoadPriority(-2);
  again->setId_actor("3002");
  auto againPlaceholder = picture(*again);
  again->setImage(photoURL("3002"));
  ASSERT_TRUE(testsupport::spinUntil([&] { return picture(*again) != againPlaceholder; }));
  EXPECT_EQ(picture(*again)->size(), (cg::Size{220, 120}));
  EXPECT_EQ(photoRequests(), 1u);
}

// Ids that are not plain decimal digits, and a tile with no id at all, still get and show their
// photograph, but they name no file to cache it in.
TEST_F(RolesItemPhotoTest, OnlyDecimalPersonIdsNameAFile) {
  std::vector<std::shared_ptr<TLRolesItemBase>> tiles;
  std::vector<std::shared_ptr<ui::Image>> placeholders;
  auto add = [&](std::shared_ptr<TLRolesItemBase> tile) {
    tiles.push_back(tile);
    placeholders.push_back(picture(*tile));
    tile->setImage(photoURL("3003"));
  };
  for (const char* id : {"../5", "", "5/6", "3001.png", "-"}) {
    auto tile = makeTile(false);
    tile->setId_actor(id);
    add(tile);
  }
  add(makeTile(true));  // no id at all
  ASSERT_TRUE(testsupport::spinUntil([&] {
    for (std::size_t i = 0; i < tiles.size(); ++i)
      if (picture(*tiles[i]) == placeholders[i]) return false;
    return true;
  }));
  // Six tiles share one URL, yet none found a stored file, so each one made its own request.
  EXPECT_EQ(photoRequests(), tiles.size());
  // An empty URL keeps the placeholder and requests nothing.
  auto empty = makeTile(false);
  empty->setId_actor("3004");
  empty->setImage("");
  EXPECT_FALSE(empty->imageURL());
  // The fence tile's file appearing shows that the fetches before it have finished. After that,
  // 3005.png must be the only file, and the empty-URL tile must have added neither a request nor a
  // file.
  auto fence = makeTile(false);
  fence->setId_actor("3005");
  fence->setImage(photoURL("3005"));
  ASSERT_TRUE(testsupport::spinUntil(
      [&] { return TLImageFetch::fileExists(TLSettings::rolesPath() + "/3005.png"); }));
  EXPECT_EQ(photoRequests(), tiles.size() + 1);
  auto files = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(TLSettings::rolesPath());
  EXPECT_EQ(*files, std::vector<std::string>{"3005.png"});
  // The posters folder holds only the roles folder, so ids such as "../5" wrote nothing beside it
  // either.
  EXPECT_EQ(*ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(TLSettings::postersPath()),
            std::vector<std::string>{"roles"});
}

}  // namespace
