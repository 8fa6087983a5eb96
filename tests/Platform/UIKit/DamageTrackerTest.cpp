// A window's picture drawn again only where the damage tracker finds a change is the picture a
// whole render draws, for changes that reach past a view's bounds or hide in its presentation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Foundation/Clock.h"
#include "Foundation/RunLoop.h"
#include "Graphics/Context.h"
#include "Graphics/Layer.h"
#include "ScreenTestSupport.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/DamageTracker.h"
#include "UIKit/Image.h"
#include "UIKit/ImageView.h"
#include "UIKit/Label.h"
#include "UIKit/StatusBar.h"
#include "UIKit/ViewRenderer.h"

namespace {

// A layer that fills the size it is shown at, as a video picture fits its frame.
class FittingLayer final : public cg::Layer {
 public:
  // Fills the shown size inset by 4 on every side, so the drawing follows the size the layer is
  // shown at. For example, shown at 160 x 90 it fills {4, 4, 152, 82}; the max keeps sizes under 8
  // from going negative.
  void drawInContextAtSize(cg::Context& context, cg::Size shown) override {
    context.setFillColor(cg::Color::rgba(0.9, 0.2, 0.1));
    context.fillRect({4, 4, std::max(0.0, shown.width - 8), std::max(0.0, shown.height - 8)});
  }
};
class FittingView final : public ui::View {
 public:
  // Gives the view a FittingLayer, so its content follows the frame while an animation runs.
  FittingView() : View(ui::layerClassOf<FittingLayer>()) {}
};

// A plain view with a frame and a background colour, used as boxes, covers and containers.
std::shared_ptr<ui::View> box(const cg::Rect& frame, const cg::Color& color) {
  auto view = std::make_shared<ui::View>()->initWithFrame(frame);
  view->setBackgroundColor(ui::Color(color));
  return view;
}

// A scale-1 bitmap, blue with a yellow ellipse, so any shift or clip of the picture changes
// visible pixels.
std::shared_ptr<ui::Image> picture(cg::Size size) {
  constexpr double kScale = 1;
  auto ctx = cg::Context::makeBitmap(size, false, kScale);
  ctx->setFillColor(cg::Color::rgba(0.1, 0.3, 0.9));
  ctx->fillRect({0, 0, size.width, size.height});
  ctx->setFillColor(cg::Color::rgba(1, 0.8, 0));
  ctx->fillEllipseInRect({0, 0, size.width, size.height});
  return ui::Image::imageWithCGImage(ctx->takeImage(), kScale);
}

// A label with a clear background and a bold system font of the given size. The font may be taller
// than the frame, as ALineTallerThanItsLabelChanges needs.
std::shared_ptr<ui::Label> label(const cg::Rect& frame, double size, const std::string& text) {
  auto view = std::make_shared<ui::Label>()->initWithFrame(frame);
  view->setBackgroundColor(ui::Color::clearColor());
  view->setFont(ui::Font::boldSystemFontOfSize(size));
  view->setText(text);
  return view;
}

// Members are built in declaration order, so the screen and the root controller exist before the
// constructor body shows the window. The canvas is the picture kept between looks and only ever
// redrawn where the tracker finds damage.
struct Stage {
  double scale;
  testsupport::ScreenScope screen;
  ns::ManualClock clock;
  std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<cg::Context> canvas;
  ui::DamageTracker tracker;

  // The canvas starts blank, so the first look matches the whole render only if its damage covers
  // every pixel that differs.
  explicit Stage(double pictureScale) : scale(pictureScale) {
    root->view()->setBackgroundColor(ui::Color(cg::Color::white(1)));
    window = screen.showWindow(root);
    canvas = cg::Context::makeBitmap(window->bounds().size, false, scale);
  }
  std::shared_ptr<ui::View> page() const { return root->view(); }

  // Draws the moment again into the kept picture; the count of its pixels unlike a whole render's,
  // and the share of the window drawn.
  std::pair<int, double> look(double later = 0) {
    // Layout runs first so that frames set by the change are in place before damage is measured.
    ui::Window::layoutKeyWindow();
    // later moves the sampled time forward without touching the clock, so an animation is seen at
    // that moment. For example, 0.1 looks 0.1 s past now.
    const double time = ns::clockNow() + later;
    // The damage rects are in pixels at the picture scale, since their area is divided by the
    // canvas's pixel width times its pixel height.
    auto damage = tracker.damage(*window, time, scale);
    ui::renderViewAgain(window, time, *canvas, damage, tracker);
    // The reference is drawn from scratch at the same scale and time.
    auto whole = ui::renderView(window, ui::RenderOptions{scale, time});
    const auto& expected = whole->pixels();
    const std::uint32_t* kept = canvas->pixelData();
    // pixelStride is in bytes, so dividing by 4 gives 32-bit pixels per canvas row, which may be
    // more than the width. The reference is read at exactly width pixels per row.
    const int stride = canvas->pixelStride() / 4, width = canvas->pixelWidth();
    int differ = 0;
    for (int y = 0; y < canvas->pixelHeight(); ++y)
      for (int x = 0; x < width; ++x)
        differ += kept[std::size_t(y) * stride + x] != expected[std::size_t(y) * width + x];
    // Overlapping rects are counted twice, so the share can be larger than the part of the window
    // really drawn.
    double area = 0;
    for (const auto& r : damage) area += double(r.width) * r.height;
    return {differ, area / (double(width) * canvas->pixelHeight())};
  }
};

// One scene: build adds views to the stage's page and returns the change, which the test runs only
// after the unchanged scene has been looked at.
struct Case {
  const char* name;
  // Builds the scene; returns what changes it.
  std::function<std::function<void()>(Stage&)> build;
  // Moments after the change looked at, as shares of kDuration.
  std::vector<double> moments{0};
};

// gtest calls PrintTo to show a parameter in failure messages; only the case's name is printed.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The length in seconds of animated changes. Moments are fractions of it, so 0.25 looks 0.1 s
// after the change.
constexpr double kDuration = 0.4;

// Runs the change inside a kDuration animation, so the views pass through intermediate
// presentation values between looks.
void animated(const std::function<void()>& change) { ui::View::animateWithDuration(kDuration, change); }

const Case kCases[] = {
    {"AnImageLargerThanItsViewCentredMoves",
     [](Stage& s) {
       // A 160 x 120 picture centred in a 40 x 40 view reaches 60 points past the frame on the
       // left and right and 40 points past it on the top and bottom. Moving the view must damage
       // both the old and the new overhang.
       auto view = std::make_shared<ui::ImageView>()->initWithImage(picture({160, 120}));
       view->setFrame({200, 200, 40, 40});
       view->setContentMode(ui::ViewContentMode::center);
       s.page()->addSubview(view);
       return std::function<void()>([view] { view->setCenter({420, 260}); });
     }},
    {"APictureFarPastItsViewUnderAChange",
     [](Stage& s) {
       // The 300-wide picture centred in a view at x 300-320 spans x 160-460. The cover at x
       // 420-440 therefore lies over the picture but outside the image view, and recolouring the
       // cover must redraw the picture under it.
       auto view = std::make_shared<ui::ImageView>()->initWithImage(picture({300, 100}));
       view->setFrame({300, 300, 20, 20});
       view->setContentMode(ui::ViewContentMode::center);
       s.page()->addSubview(view);
       auto cover = box({420, 300, 20, 20}, cg::Color::rgba(0, 0, 0, 0.3));
       s.page()->addSubview(cover);
       return std::function<void()>(
           [cover] { cover->setBackgroundColor(ui::Color(cg::Color::rgba(1, 0, 0, 0.3))); });
     }},
    {"ALineTallerThanItsLabelChanges",
     [](Stage& s) {
       // 40-point bold text in a label only 8 high, so the glyphs reach past the bounds, and the
       // new text must be damaged beyond the label's frame.
       auto view = label({100, 400, 200, 8}, 40, "Абв");
       s.page()->addSubview(view);
       return std::function<void()>([view] { view->setText("Эюя"); });
     }},
    {"AViewIsMirrored",
     [](Stage& s) {
       auto view = label({100, 400, 200, 50}, 30, "Мир");
       s.page()->addSubview(view);
       // A scale of -1 in x flips the label about its centre: the frame stays the same while every
       // pixel of the text moves.
       return std::function<void()>([view] { view->setTransform(cg::AffineTransform::makeScale(-1, 1)); });
     }},
    {"AnAncestorIsMirrored",
     [](Stage& s) {
       // The flip is two levels above the label, so the label's own transform is unchanged and the
       // change can only be found through its ancestor.
       auto outer = box({100, 400, 300, 60}, cg::Color::clear());
       auto inner = box({0, 0, 300, 60}, cg::Color::clear());
       inner->addSubview(label({0, 0, 300, 60}, 30, "Мир"));
       outer->addSubview(inner);
       s.page()->addSubview(outer);
       return std::function<void()>([outer] { outer->setTransform(cg::AffineTransform::makeScale(-1, 1)); });
     }},
    {"AShadowedViewMoves",
     [](Stage& s) {
       auto view = box({100, 300, 120, 80}, cg::Color::rgba(0.2, 0.7, 0.3));
       // A radius of 8 and an offset of 10 downwards carry the shadow outside the frame, so the
       // move must also damage the shadow's old and new extent.
       view->layer()->setShadowOpacity(1);
       view->layer()->setShadowRadius(8);
       view->layer()->setShadowOffset({0, 10});
       s.page()->addSubview(view);
       return std::function<void()>([view] { view->setCenter({400, 420}); });
     }},
    {"ATurnedViewTurnsOnHalfWay",
     [](Stage& s) {
       auto view = box({300, 300, 200, 40}, cg::Color::rgba(0.5, 0.1, 0.6));
       // The view is already turned by 0.3 radians. Animating it to 1.4 is looked at from the
       // start to the end of the animation, so each moment's corners differ from the last.
       view->setTransform(cg::AffineTransform::makeRotation(0.3));
       s.page()->addSubview(view);
       return std::function<void()>(
           [view] { animated([view] { view->setTransform(cg::AffineTransform::makeRotation(1.4)); }); });
     },
     {0, 0.3, 0.6, 1}},
    {"AClippingViewScrollsItsContent",
     [](Stage& s) {
       // The child at {250, 150, 200, 200} reaches past the 300 x 200 clip. Setting the bounds
       // origin to (-60, -40) moves the content 60 right and 40 down inside the clip, and the clip
       // cuts off whatever moves past its edges.
       auto clip = box({100, 100, 300, 200}, cg::Color::white(0.9));
       clip->setClipsToBounds(true);
       clip->addSubview(box({250, 150, 200, 200}, cg::Color::rgba(0.9, 0.5, 0.1)));
       s.page()->addSubview(clip);
       return std::function<void()>([clip] { clip->setBounds({{-60, -40}, clip->bounds().size}); });
     }},
    {"AParentFadesWithAChildPastItsBounds",
     [](Stage& s) {
       // The child at (150, 150) lies wholly outside its 100 x 100 parent, which does not clip.
       // Fading the parent must therefore also damage the child's area.
       auto parent = box({100, 500, 100, 100}, cg::Color::rgba(0.1, 0.5, 0.9));
       parent->addSubview(box({150, 150, 120, 60}, cg::Color::rgba(0.9, 0.1, 0.4)));
       s.page()->addSubview(parent);
       return std::function<void()>([parent] { animated([parent] { parent->setAlpha(0.2); }); });
     },
     {0, 0.5, 1}},
    {"ASubviewFadesOutAsItIsRemoved",
     [](Stage& s) {
       // A half-opaque cover over the whole page is removed with a fade. The 1.1 moment looks
       // after the animation has ended.
       auto cover = box({0, 0, 600, 700}, cg::Color::rgba(0, 0, 0, 0.5));
       s.page()->addSubview(cover);
       auto page = s.page();
       return std::function<void()>(
           [page, cover] { animated([page, cover] { page->removeSubviewFadingOut(cover); }); });
     },
     {0, 0.25, 0.75, 1.1}},
    {"ASubviewRemovedWhileItMovesAway",
     [](Stage& s) {
       // The sheet is removed while it moves 500 points to the right. The 1.1 moment again looks
       // after the animation has ended.
       auto sheet = box({50, 200, 400, 300}, cg::Color::rgba(0.3, 0.3, 0.8));
       s.page()->addSubview(sheet);
       auto page = s.page();
       return std::function<void()>([page, sheet] {
         animated([page, sheet] { page->removeSubviewMovingBy(sheet, {500, 0}); });
       });
     },
     {0, 0.25, 0.5, 0.75, 1.1}},
    {"AViewGrowsWithItsLayerFittedToTheShownSize",
     [](Stage& s) {
       // FittingView's drawing depends on the shown size, so each moment of growing from 160 x 90
       // to 640 x 360 draws a different fitted rectangle.
       auto view = std::make_shared<FittingView>();
       view->initWithFrame({100, 100, 160, 90});
       s.page()->addSubview(view);
       return std::function<void()>([view] { animated([view] { view->setFrame({0, 0, 640, 360}); }); });
     },
     {0, 0.3, 0.6, 1}},
    {"ABorderWidens",
     [](Stage& s) {
       auto view = box({300, 600, 100, 100}, cg::Color::white(0.8));
       // Widening the border from 1 to 12 changes a layer property while the frame stays the same.
       view->layer()->setBorderWidth(1);
       s.page()->addSubview(view);
       return std::function<void()>([view] { view->layer()->setBorderWidth(12); });
     }},
    {"AViewComesToTheFrontOfAnOverlappingSibling",
     [](Stage& s) {
       // Blue covers red at x and y 260-350. Bringing red to the front changes only that 90 x 90
       // overlap.
       auto under = box({200, 200, 150, 150}, cg::Color::rgba(1, 0, 0));
       s.page()->addSubview(under);
       s.page()->addSubview(box({260, 260, 150, 150}, cg::Color::rgba(0, 0, 1)));
       auto page = s.page();
       return std::function<void()>([page, under] { page->bringSubviewToFront(under); });
     }},
    {"AHiddenViewShows",
     [](Stage& s) {
       auto view = box({500, 100, 80, 80}, cg::Color::rgba(0, 0.6, 0));
       // Hidden at first, so the looks before the change see none of it; showing it must damage
       // its frame.
       view->setHidden(true);
       s.page()->addSubview(view);
       return std::function<void()>([view] { view->setHidden(false); });
     }},
    {"ASpinnerTurnsOverALabel",
     [](Stage& s) {
       s.page()->addSubview(label({100, 300, 200, 40}, 30, "Ждите"));
       auto spinner = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
           ui::ActivityIndicatorViewStyle::gray);
       // The centre is fractional, so the spinner's edges fall between pixels at every scale
       // tested.
       spinner->setCenter({151.3, 320.6});
       s.page()->addSubview(spinner);
       // Once started, the spinner changes over time with no property set between looks, so only
       // the later moments show its turning.
       return std::function<void()>([spinner] { spinner->startAnimating(); });
     },
     {0, 0.25, 0.5}},
    {"TheStatusBarSpinnerTurns",
     [](Stage& s) {
       // The stage is captured by reference; the closure runs inside the test while the stage is
       // alive. The change is in the status bar, not in the page.
       return std::function<void()>([&s] {
         ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(true);
         s.window->statusBar()->refresh();
       });
     },
     {0, 0.25, 0.5}},
    {"AMasksGradientTurns",
     [](Stage& s) {
       auto view = box({100, 700, 300, 100}, cg::Color::rgba(0.6, 0.2, 0.2));
       // The mask is a separate layer, and changing its start and end points alters what shows of
       // the view without touching the view itself.
       auto mask = std::make_shared<cg::GradientLayer>();
       mask->setFrame({0, 0, 300, 100});
       mask->setColors({cg::Color::white(1, 1), cg::Color::white(1, 0)});
       view->layer()->setMask(mask);
       s.page()->addSubview(view);
       return std::function<void()>([mask] {
         mask->setStartPoint({0, 0.5});
         mask->setEndPoint({1, 0.5});
       });
     }},
};

// Each change at the scale of the device and at fractions of it, where points fall between pixels.
class DamageTrackerTest : public ::testing::TestWithParam<std::tuple<Case, double>> {};

// The first two looks must match the whole render, and the third must find no damage at all when
// nothing has changed. After the change, every moment must match the whole render while damaging
// less than the whole window.
TEST_P(DamageTrackerTest, DrawsAgainWhatTheWholeRenderDraws) {
  const auto& [c, scale] = GetParam();
  Stage stage(scale);
  auto change = c.build(stage);
  EXPECT_EQ(0, stage.look().first);
  EXPECT_EQ(0, stage.look().first);
  EXPECT_EQ(0.0, stage.look().second) << "nothing changed";
  change();
  for (double moment : c.moments) {
    // Each moment is a fraction of kDuration. For example, 0.75 looks 0.3 s after the change.
    auto [differ, share] = stage.look(moment * kDuration);
    EXPECT_EQ(0, differ) << "at " << moment;
    EXPECT_LT(share, 1.0) << "at " << moment;
  }
}

// Every case runs at scales 1, 0.7 and 0.75. Names append the scale times 100, so one case is
// named ABorderWidens_75.
INSTANTIATE_TEST_SUITE_P(Changes, DamageTrackerTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1.0, 0.7, 0.75)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  std::to_string(int(std::get<1>(param.param) * 100));
                         });

}  // namespace
