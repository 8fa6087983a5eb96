/*
 * Checks images loaded by name, from data and from files, and their decoding on demand after
 * memory warnings. Also checks how the view renderer draws stretched images, alpha, hidden views,
 * clipping, corners, borders, masks and patterns; which title a button shows for each state, and
 * where its parts sit; and the text of a view-tree dump. Lookups by name go through the device
 * profile that ScopedScale sets, and the named cache is cleared at both ends, so each case
 * resolves its image afresh. Renders are read in points through at and compared within near's
 * tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "UIKit/Button.h"
#include "UIKit/Device.h"
#include "UIKit/Image.h"
#include "UIKit/ImageView.h"
#include "UIKit/Label.h"
#include "UIKit/ViewDump.h"
#include "UIKit/ViewRenderer.h"
#include "UIKit/Window.h"
#include "support/CaseName.h"
#include "support/RunLoopSpin.h"
#include "support/TempDir.h"

namespace {

using namespace ui;

// Installs a tablet profile at the given scale and puts the previous profile back on destruction.
// The named cache is cleared both times, so an image found at one scale is never handed back at
// another.
class ScopedScale {
 public:
  explicit ScopedScale(double scale) : previous_(Device::setProfile(DeviceProfile::tablet(scale))) {
    Image::clearNamedCache();
  }
  ~ScopedScale() {
    Device::setProfile(previous_);
    Image::clearNamedCache();
  }

 private:
  DeviceProfile previous_;
};

// When found is false, scale and size go unchecked; size is in points.
struct NamedCase {
  const char* name;
  const char* resource;
  double screenScale;
  bool found;
  double scale;
  cg::Size size;
};

class ImageNamedTest : public ::testing::TestWithParam<NamedCase> {};

TEST_P(ImageNamedTest, FindsResourcesByTheNamingRules) {
  const auto& c = GetParam();
  ScopedScale scale(c.screenScale);
  auto image = Image::imageNamed(c.resource);
  ASSERT_EQ(image != nullptr, c.found);
  if (!image) return;
  // Scale follows the file chosen while the size stays in points. For example, "2x preferred at
  // scale 2" expects scale 2 and still 20 x 20.
  EXPECT_EQ(image->scale(), c.scale);
  EXPECT_EQ(image->size(), c.size);
  EXPECT_EQ(image->name(), c.resource);
  // A second lookup must return the very same pointer from the cache.
  EXPECT_EQ(Image::imageNamed(c.resource), image) << "cached";
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImageNamedTest,
    ::testing::Values(NamedCase{"with extension", "starIphone_blue.png", 1, true, 1, {20, 20}},
                      NamedCase{"extension added", "segment_button", 1, true, 1, {21, 38}},
                      NamedCase{"2x preferred at scale 2", "starIphone_blue.png", 2, true, 2, {20, 20}},
                      NamedCase{"2x without extension", "reloadBt", 2, true, 2, {44, 44}},
                      NamedCase{"jpeg", "actorEmpty.jpg", 1, true, 1, {76, 101}},
                      NamedCase{"missing", "menuItem4", 1, false, 0, {}},
                      NamedCase{"missing at 2x", "menuItemSel5", 2, false, 0, {}},
                      NamedCase{"empty", "", 1, false, 0, {}}),
    testsupport::CaseName());

// A picture drawn only at scale 1 serves a scale-2 screen as it is.
TEST(ImageNamedTest, TakesThe1xFileWhenThereIsNo2x) {
  // Writes a blank 21 x 38 scale-1 PNG into a temporary directory and points resource lookup at
  // it; the override is cleared once the scoped scale has ended.
  testsupport::TempDir dir;
  ns::Data png = cg::Context::makeBitmap({21, 38}, false, 1)->makeImage()->pngData();
  // Binary mode writes the PNG bytes unaltered.
  std::ofstream(dir.file("plain.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png.bytes()), std::streamsize(png.length()));
  setResourceDirectoryOverride(dir.str());
  {
    ScopedScale scale(2);
    auto image = Image::imageNamed("plain");
    ASSERT_TRUE(image);
    // With no 2x file the 1x file is used as it is: scale 1, with its point size equal to its
    // pixel size.
    EXPECT_EQ(image->scale(), 1);
    EXPECT_EQ(image->size(), (cg::Size{21, 38}));
  }
  setResourceDirectoryOverride("");
}

TEST(ImageTest, DataAndFilesDecodeOrGiveNone) {
  // Bytes that are not an image give null, not an empty image.
  EXPECT_EQ(Image::imageWithData(ns::Data::fromString("not an image")), nullptr);
  auto star = Image::imageNamed("starIphone_gray.png");
  auto png = ImagePNGRepresentation(star);
  // Reloaded with scale 2, the image reports a size of 10 x 10.
  auto again = Image::imageWithData(png, 2);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), (cg::Size{10, 10}));
  EXPECT_GT(ImageJPEGRepresentation(star, 0.8).length(), 0u);
  // A null image gives empty data.
  EXPECT_EQ(ImagePNGRepresentation(nullptr).length(), 0u);
  EXPECT_EQ(Image::imageWithContentsOfFile("/no/such/file.png"), nullptr);
}

// Drawing on the main thread never decodes. Pictures from data keep their bytes and a memory
// warning drops their decoded pixels: the next drawing leaves such a picture out (stretched or not)
// and asks for it off the main thread, and its view is marked for display once it is there. A view
// given a picture not decoded yet goes on showing the one it showed.
TEST(ImageTest, DrawingNeverDecodesAndAPictureDroppedByAMemoryWarningComesBack) {
  // Re-encodes named images so that the copies below come from data, and are therefore decoded on
  // demand.
  auto png = [](const char* name) { return ImagePNGRepresentation(Image::imageNamed(name)); };
  auto image = Image::imageWithData(png("starIphone_gray.png"), 2);
  auto other = Image::imageWithData(png("starIphone_blue.png"), 2);
  ASSERT_TRUE(image && other);
  EXPECT_TRUE(image->CGImage()->isDecodedOnDemand());
  auto view = std::make_shared<ImageView>()->initWithImage(image);
  auto stretched = std::make_shared<ImageView>()->initWithFrame({0, 0, 40, 40});
  stretched->setImage(other->stretchableImageWithLeftCapWidth(4, 4));
  auto pixelsOf = [](const cg::ImagePtr& picture) {
    return std::vector<std::uint32_t>(picture->pixels().begin(), picture->pixels().end());
  };
  // Renders the view at scale 2 and copies the pixels out for comparison.
  auto drawn = [&](const std::shared_ptr<View>& v) { return pixelsOf(renderView(v, 2)); };
  const auto before = drawn(view), otherBefore = drawn(stretched);
  // All-zero pixels, what the renders are expected to give while the picture is left out.
  const auto blank = std::vector<std::uint32_t>(before.size(), 0u);
  ASSERT_NE(before, blank);
  // The count of decodes on the main thread before the warnings; it must be unchanged at the end,
  // so every decode after a warning ran off the main thread.
  const std::uint64_t mainDecodes = cg::detail::mainThreadDecodes();
  // Spins the main run loop until the view is marked for display, which happens once its picture's
  // pixels are back.
  auto arrived = [](const std::shared_ptr<View>& v) {
    return testsupport::spinUntil([&] { return v->needsDisplay(); });
  };

  simulateMemoryWarning();
  // The warning drops every pixel decoded on demand.
  EXPECT_EQ(cg::Image::decodedOnDemandBytes(), 0u);
  // The drawing leaves the picture out instead of decoding it on the main thread.
  EXPECT_EQ(drawn(view), blank);
  // The stretched view has not been drawn since the warning, so its picture is asked for directly;
  // one picture is requested.
  EXPECT_EQ(requestShownPictures(stretched), 1u);
  EXPECT_EQ(drawn(stretched), std::vector<std::uint32_t>(otherBefore.size(), 0u));
  ASSERT_TRUE(arrived(view) && arrived(stretched));
  // Once the pixels are back, each view draws exactly what it drew before the warning.
  EXPECT_EQ(drawn(view), before);
  EXPECT_EQ(drawn(stretched), otherBefore);
  // Both pictures are decoded now, so no request is made.
  EXPECT_EQ(requestShownPictures(view), 0u) << "nothing left to ask for";

  simulateMemoryWarning();
  bool held = false;
  // The first image is decoded again before the switch, so the view has a picture to keep showing
  // while the other one is still not decoded.
  image->CGImage()->requestPixels([&](bool decoded) { held = decoded; });
  ASSERT_TRUE(testsupport::spinUntil([&] { return held; }));
  view->setImage(other);
  EXPECT_EQ(drawn(view), before) << "the picture shown before stays until the new one comes";
  ASSERT_TRUE(arrived(view));
  // When the new picture has arrived, the view draws it instead.
  EXPECT_NE(drawn(view), before);
  EXPECT_EQ(cg::detail::mainThreadDecodes(), mainDecodes);
}

// Samples at point coordinates, scaled to pixels and truncated. For example, at scale 2 the point
// (5, 19) reads pixel (10, 38).
cg::Color at(const cg::ImagePtr& image, double x, double y) {
  return image->colorAt(int(x * image->scale()), int(y * image->scale()));
}

// Each channel may differ by up to 3/255, which absorbs rounding in blending and scaling.
bool near(cg::Color a, cg::Color b, double tol = 3.0 / 255) {
  return std::abs(a.red - b.red) <= tol && std::abs(a.green - b.green) <= tol &&
         std::abs(a.blue - b.blue) <= tol && std::abs(a.alpha - b.alpha) <= tol;
}

// std::nullopt leaves the background unset, so the view itself draws nothing.
std::shared_ptr<View> box(cg::Rect frame, std::optional<Color> bg) {
  auto v = std::make_shared<View>()->initWithFrame(frame);
  v->setBackgroundColor(bg);
  return v;
}

// 21 x 38 at scale 1: red 0-9, grey 10, blue 11-20, so that where each column lands shows how
// the picture stretches.
std::shared_ptr<Image> capsPicture() {
  auto ctx = cg::Context::makeBitmap({21, 38}, false, 1);
  ctx->setFillColor(cg::Color::hex(0xC83C3C));
  ctx->fillRect({0, 0, 10, 38});
  ctx->setFillColor(cg::Color::hex(0x464646));
  ctx->fillRect({10, 0, 1, 38});
  ctx->setFillColor(cg::Color::hex(0x3C3CC8));
  ctx->fillRect({11, 0, 10, 38});
  return Image::imageWithCGImage(ctx->makeImage());
}

// A 16 x 16 checker at scale 1: its top left and bottom right quarters lighter, so that a pattern
// shows where its tiles start.
std::shared_ptr<Image> checkerPicture() {
  auto ctx = cg::Context::makeBitmap({16, 16}, false, 1);
  ctx->setFillColor(cg::Color::hex(0x222226));
  ctx->fillRect({0, 0, 16, 16});
  ctx->setFillColor(cg::Color::hex(0x28282E));
  ctx->fillRect({0, 0, 8, 8});
  ctx->fillRect({8, 8, 8, 8});
  return Image::imageWithCGImage(ctx->makeImage());
}

// A left cap of 10 keeps red columns 0-9, stretches the single grey column 10, and keeps the 10
// blue columns on the right. Across 100 points that gives red at 0-9, grey at 10-89 and blue at
// 90-99.
TEST(ViewRendererTest, StretchableCapsKeepTheirColours) {
  auto root = box({0, 0, 100, 38}, std::nullopt);
  auto iv = std::make_shared<ImageView>()->initWithFrame({0, 0, 100, 38});
  iv->setImage(capsPicture()->stretchableImageWithLeftCapWidth(10, 0));
  root->addSubview(iv);
  auto image = renderView(root, 2);
  ASSERT_TRUE(image);
  EXPECT_TRUE(near(at(image, 5, 19), cg::Color::hex(0xC83C3C)));
  EXPECT_TRUE(near(at(image, 50, 19), cg::Color::hex(0x464646)));
  EXPECT_TRUE(near(at(image, 95, 19), cg::Color::hex(0x3C3CC8)));
}

TEST(ViewRendererTest, ResizableCapsOnAllFourSidesKeepTheirSize) {
  // 21 x 38: red 0-9, grey 10, blue 11-20. Caps of 5 on the left and right stretch 5 to 15 whole.
  auto root = box({0, 0, 100, 80}, std::nullopt);
  // Insets are top 10, left 5, bottom 10, right 5. The middle 11 columns (red 5-9, grey 10, blue
  // 11-15) fill 90 points, so x 20 maps to column about 6.8 (red) and x 50 to about 10.5 (grey).
  auto iv = std::make_shared<ImageView>()->initWithFrame({0, 0, 100, 80});
  iv->setImage(capsPicture()->resizableImageWithCapInsets({10, 5, 10, 5}));
  root->addSubview(iv);
  auto image = renderView(root, 2);
  ASSERT_TRUE(image);
  EXPECT_TRUE(near(at(image, 3, 40), cg::Color::hex(0xC83C3C)));
  EXPECT_TRUE(near(at(image, 20, 40), cg::Color::hex(0xC83C3C))) << "red inside the stretched part";
  EXPECT_TRUE(near(at(image, 50, 40), cg::Color::hex(0x464646)));
  EXPECT_TRUE(near(at(image, 97, 40), cg::Color::hex(0x3C3CC8)));
}

TEST(ViewRendererTest, BackgroundsAlphaHiddenClippingAndBoundsOrigin) {
  auto root = box({0, 0, 100, 100}, Color::whiteColor());
  auto red = box({0, 0, 50, 50}, Color::redColor());
  auto faded = box({50, 0, 50, 50}, Color::blueColor());
  // Blue at half alpha over the white root blends to (0.5, 0.5, 1).
  faded->setAlpha(0.5);
  auto hidden = box({0, 50, 50, 50}, Color::blackColor());
  hidden->setHidden(true);
  auto clipper = box({50, 50, 50, 50}, Color::blackColor());
  clipper->setClipsToBounds(true);
  clipper->setBounds({-10, 0, 50, 50});
  // The child is 10 points high, so it covers y 50-60 in the root, which is why y 55 is sampled.
  // Shifted 10 right by the bounds origin, it would reach 10 points past the clipper's right edge.
  clipper->addSubview(box({0, 0, 100, 10}, Color::redColor()));
  for (auto& v : {red, faded, hidden, clipper}) root->addSubview(v);
  // At scale 1 one pixel is one point, so the image is 100 pixels wide.
  auto image = renderView(root, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 100);
  EXPECT_TRUE(near(at(image, 25, 25), cg::Color::rgba(1, 0, 0)));
  EXPECT_TRUE(near(at(image, 75, 25), cg::Color::rgba(0.5, 0.5, 1)));
  EXPECT_TRUE(near(at(image, 25, 75), cg::Color::white(1)));
  // The bounds origin moves the child 10 points right; the clip keeps it inside.
  EXPECT_TRUE(near(at(image, 55, 55), cg::Color::black()));
  EXPECT_TRUE(near(at(image, 65, 55), cg::Color::rgba(1, 0, 0)));
  EXPECT_TRUE(near(at(image, 99, 55), cg::Color::rgba(1, 0, 0)));
}

TEST(ViewRendererTest, LayerCornersBorderMaskAndPattern) {
  auto root = box({0, 0, 200, 50}, std::nullopt);
  auto rounded = box({0, 0, 50, 50}, Color::blueColor());
  // A radius of 20 leaves (1, 1) outside the rounded shape and fully transparent. The 4-point
  // green border covers the top edge at (25, 1).
  rounded->layer()->setCornerRadius(20);
  rounded->layer()->setBorderWidth(4);
  rounded->layer()->setBorderColor(cg::Color::rgba(0, 1, 0));
  auto masked = box({50, 0, 100, 50}, Color::redColor());
  auto gradient = std::make_shared<cg::GradientLayer>();
  gradient->setFrame({0, 0, 100, 50});
  // Runs from clear white to opaque white along x, so the masked red is almost transparent at x 52
  // and almost opaque at x 148.
  gradient->setColors({cg::Color::white(1, 0), cg::Color::white(1, 1)});
  gradient->setStartPoint({0, 1});
  gradient->setEndPoint({1, 1});
  masked->layer()->setMask(gradient);
  // The pattern tiles from the view's origin at x 150. x 151 falls in the lighter top-left quarter
  // of the first tile, and x 159 falls in the darker top-right quarter.
  auto patterned = box({150, 0, 50, 50}, Color::colorWithPatternImage(checkerPicture()));
  for (auto& v : {rounded, masked, patterned}) root->addSubview(v);
  auto image = renderView(root, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(at(image, 1, 1).alpha, 0) << "rounded corner";
  EXPECT_TRUE(near(at(image, 25, 25), cg::Color::rgba(0, 0, 1)));
  EXPECT_TRUE(near(at(image, 25, 1), cg::Color::rgba(0, 1, 0))) << "border";
  EXPECT_LT(at(image, 52, 25).alpha, 0.1);
  EXPECT_GT(at(image, 148, 25).alpha, 0.9);
  EXPECT_TRUE(near(at(image, 151, 1), cg::Color::hex(0x28282E)));
  EXPECT_TRUE(near(at(image, 159, 1), cg::Color::hex(0x222226)));
}

TEST(ViewRendererTest, FadedViewsShowAllTheyHoldAndNoMore) {
  auto root = box({0, 0, 100, 40}, Color::whiteColor());
  // A faded view's subview lying outside its bounds still shows, faded with it...
  auto holder = box({0.5, 0.25, 20, 20}, Color::blueColor());
  // The half-point origin puts the view's top and bottom edges between pixels at scale 2.
  holder->setAlpha(0.5);
  // The child sits at x 30-40 of a 20-wide holder, that is x 30.5-40.5 in the root, wholly outside
  // the holder's bounds.
  holder->addSubview(box({30, 0, 10, 10}, Color::redColor()));
  // ...unless the view clips it away.
  auto clipper = box({50.5, 0.25, 20, 20}, Color::blueColor());
  clipper->setAlpha(0.5);
  clipper->setClipsToBounds(true);
  clipper->addSubview(box({30, 0, 10, 10}, Color::redColor()));
  // A faded view with nothing inside, rounded and bordered.
  auto leaf = box({5.5, 25.25, 40, 10}, Color::blueColor());
  leaf->setAlpha(0.5);
  leaf->layer()->setCornerRadius(3);
  leaf->layer()->setBorderWidth(2);
  leaf->layer()->setBorderColor(cg::Color::rgba(0, 1, 0));
  for (auto& v : {holder, clipper, leaf}) root->addSubview(v);
  auto image = renderView(root, 2);
  ASSERT_TRUE(image);
  // Blue at half alpha over white.
  EXPECT_TRUE(near(at(image, 10, 10), cg::Color::rgba(0.5, 0.5, 1)));
  // The child is faded once with its holder, giving red at half alpha over white.
  EXPECT_TRUE(near(at(image, 35, 5), cg::Color::rgba(1, 0.5, 0.5))) << "outside the faded holder";
  EXPECT_TRUE(near(at(image, 60, 10), cg::Color::rgba(0.5, 0.5, 1)));
  // The clipper's child would sit at x 80.5-90.5, but it is cut away, so white remains.
  EXPECT_TRUE(near(at(image, 85, 5), cg::Color::white(1))) << "clipped away";
  EXPECT_TRUE(near(at(image, 25, 30), cg::Color::rgba(0.5, 0.5, 1))) << "leaf inside";
  EXPECT_TRUE(near(at(image, 25, 26), cg::Color::rgba(0.5, 1, 0.5))) << "leaf border";
  // A corner with radius 3 leaves this point almost white; the wider tolerance allows for
  // antialiasing at the curve.
  EXPECT_TRUE(near(at(image, 5.6, 25.3), cg::Color::white(1), 0.25)) << "leaf corner";
  EXPECT_TRUE(near(at(image, 48, 30), cg::Color::white(1))) << "beside the leaf";
}

// setFor is the state whose title the case sets, using the case's name as that title.
struct StateCase {
  const char* name;
  unsigned setFor;
  bool selected, highlighted, enabled;
  const char* expected;
};

class ButtonStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(ButtonStateTest, ValuesFallBackToNormal) {
  const auto& c = GetParam();
  auto b = Button::buttonWithType(ButtonType::custom);
  b->setTitle("normal", ControlStateNormal);
  // The normal title is always set; a second title is set only when the case names another state.
  if (c.setFor != ControlStateNormal) b->setTitle(std::string(c.name), c.setFor);
  b->setSelected(c.selected);
  b->setHighlighted(c.highlighted);
  b->setEnabled(c.enabled);
  // Both the current title and the label must show the state's title, or the normal one when that
  // state has none. For example, "selected unset" sets only a highlighted title while only
  // selected is on, so it shows "normal". In the last case, the selected title does not apply once
  // highlighted is also on.
  EXPECT_EQ(b->currentTitle().value_or("nil"), c.expected);
  EXPECT_EQ(b->titleLabel()->text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    States, ButtonStateTest,
    ::testing::Values(StateCase{"plain", ControlStateNormal, false, false, true, "normal"},
                      StateCase{"selected", ControlStateSelected, true, false, true, "selected"},
                      StateCase{"selected unset", ControlStateHighlighted, true, false, true, "normal"},
                      StateCase{"highlighted", ControlStateHighlighted, false, true, true, "highlighted"},
                      StateCase{"disabled", ControlStateDisabled, false, false, false, "disabled"},
                      StateCase{"selected and highlighted fall to normal", ControlStateSelected, true, true,
                                true, "normal"}),
    testsupport::CaseName());

// The button's own parts are kept below the views its owner adds: the extra view, added first,
// ends up last. The part at index 0 fills the whole 44 x 44 button after layout.
TEST(ButtonTest, PartsStayBelowWhatTheOwnerAdds) {
  auto b = Button::buttonWithType(ButtonType::custom);
  b->setFrame({0, 0, 44, 44});
  auto extra = std::make_shared<View>()->initWithFrame({0, 0, 5, 5});
  b->addSubview(extra);
  b->setTitle("x", ControlStateNormal);
  b->setImage(Image::imageNamed("reloadBt"), ControlStateNormal);
  b->setBackgroundImage(Image::imageNamed("reloadBtBg"), ControlStateNormal);
  ASSERT_EQ(b->subviews().size(), 4u);
  EXPECT_EQ(b->subviews().back(), extra);
  EXPECT_EQ(b->subviews()[1], b->imageView());
  EXPECT_EQ(b->subviews()[2], b->titleLabel());
  b->layoutIfNeeded();
  EXPECT_EQ(b->subviews()[0]->frame(), cg::Rect(0, 0, 44, 44));
}

// A disabled button dims its image, unless it has an image of its own for that state or the owner
// turned the dimming off; enabling it again restores the image.
TEST(ButtonTest, ADisabledButtonDimsItsImageUnlessItHasADisabledOne) {
  auto b = Button::buttonWithType(ButtonType::custom);
  b->setImage(Image::imageNamed("reloadBt"), ControlStateNormal);
  b->setEnabled(false);
  // Dimming shows as an image-view alpha below 1; enabling the button again restores 1.
  EXPECT_LT(b->imageView()->alpha(), 1.0);
  b->setEnabled(true);
  EXPECT_EQ(b->imageView()->alpha(), 1.0);

  // With an image of its own for the disabled state, the button draws that image without dimming
  // it.
  b->setImage(Image::imageNamed("reloadBtBg"), ControlStateDisabled);
  b->setEnabled(false);
  EXPECT_EQ(b->imageView()->alpha(), 1.0) << "the disabled image is drawn as it is";

  auto plain = Button::buttonWithType(ButtonType::custom);
  plain->setImage(Image::imageNamed("reloadBt"), ControlStateNormal);
  // Turning adjustsImageWhenDisabled off keeps the alpha at 1 while the button is disabled.
  plain->setAdjustsImageWhenDisabled(false);
  plain->setEnabled(false);
  EXPECT_EQ(plain->imageView()->alpha(), 1.0);
}

// Each expected fragment must appear somewhere in the dump. Two more spaces of indentation per
// level show nesting, so the button's ImageView appears at four spaces.
TEST(ViewDumpTest, ShowsClassesFramesTextImagesAndState) {
  auto root = box({0, 0, 320, 100}, Color::blackColor());
  root->setTag(7);
  auto label = std::make_shared<Label>()->initWithFrame({10, 10, 100, 20});
  label->setText("Главная");
  label->setFont(Font::fontWithName("PF Square Sans Pro", 18));
  auto button = Button::buttonWithType(ButtonType::custom);
  button->setImage(Image::imageNamed("reloadBt"), ControlStateNormal);
  button->setSelected(true);
  auto hidden = box({0, 0, 1, 1}, std::nullopt);
  hidden->setHidden(true);
  hidden->setAlpha(0.5);
  root->addSubview(label);
  root->addSubview(button);
  root->addSubview(hidden);
  std::string dump = dumpViewTree(root);
  // Fragments are matched as substrings, so their order and any other fields do not matter; a
  // failure prints the whole dump.
  for (const char* part :
       {"View frame={{0, 0}, {320, 100}} bg=rgba(0, 0, 0, 1) tag=7", "  Label frame={{10, 10}, {100, 20}}",
        "text=\"Главная\" font=PF Square Sans Pro 18", "  Button", "state=selected image=reloadBt",
        "    ImageView", "image=reloadBt", "hidden alpha=0.5"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

}  // namespace
