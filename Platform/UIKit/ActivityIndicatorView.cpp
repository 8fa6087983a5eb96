#include "UIKit/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "Graphics/Context.h"

namespace ui {

namespace {
constexpr int kSpokes = 12;
// One turn a second, a spoke a step.
constexpr double kStepsPerSecond = 12;
}  // namespace

ActivityIndicatorView::ActivityIndicatorView() { setOpaque(false); }

cg::Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
  return style == ActivityIndicatorViewStyle::whiteLarge ? cg::Size{37, 37} : cg::Size{20, 20};
}

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::initWithActivityIndicatorStyle(
    ActivityIndicatorViewStyle style) {
  cg::Size s = sizeForStyle(style);
  View::initWithFrame({0, 0, s.width, s.height});
  style_ = style;
  setHidden(hidesWhenStopped_);
  return self<ActivityIndicatorView>();
}

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::initWithFrame(const cg::Rect& frame) {
  View::initWithFrame(frame);
  setHidden(hidesWhenStopped_);
  return self<ActivityIndicatorView>();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setMovesByItself(true);
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  setMovesByItself(false);
  if (hidesWhenStopped_) setHidden(true);
}

int ActivityIndicatorView::spokeAt(double now) {
  return static_cast<int>(std::fmod(std::floor(now * kStepsPerSecond), kSpokes));
}

double ActivityIndicatorView::nextSpokeAfter(double now) {
  return (std::floor(now * kStepsPerSecond) + 1) / kStepsPerSecond;
}

std::optional<double> ActivityIndicatorView::nextPresentationChange(double now) const {
  if (!animating_) return std::nullopt;
  return nextSpokeAfter(now);
}

std::uint64_t ActivityIndicatorView::motionKey(std::optional<double> time) const {
  return time && animating_ ? std::uint64_t(spokeAt(*time)) : 0;
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  if (!animating_) setHidden(hides);
}

namespace {

void strokeSpokes(cg::Context& ctx, cg::Point centre, double inner, double outer, double lineWidth,
                  const cg::Color& color, int step) {
  ctx.saveGState();
  ctx.setLineWidth(lineWidth);
  ctx.setLineCap(cg::LineCap::Round);
  for (int i = 0; i < kSpokes; ++i) {
    double a = (step - i) * cg::kPi / 6 - cg::kPi / 2;
    ctx.setStrokeColor(color.withAlpha(color.alpha * (0.25 + 0.75 * (kSpokes - i) / double(kSpokes))));
    ctx.beginPath();
    ctx.moveTo({centre.x + std::cos(a) * inner, centre.y + std::sin(a) * inner});
    ctx.addLineTo({centre.x + std::cos(a) * outer, centre.y + std::sin(a) * outer});
    ctx.strokePath();
  }
  ctx.restoreGState();
}

// The pictures of the steps drawn lately, by everything that shapes them, the place of their
// centre on the pixel grid included: a copy gives the very pixels the strokes would.
class SpokePictures {
 public:
  static SpokePictures& shared() {
    static auto* pictures = new SpokePictures;  // drawn into until the process ends
    return *pictures;
  }

  // A picture `pixels` wide and high at the scale, the spokes' centre `centre` pixels from its
  // top left.
  cg::ImagePtr get(int pixels, double scale, cg::Point centre, double inner, double outer, double lineWidth,
                   const cg::Color& color, int step) {
    const Key key{pixels,    scale,     centre.x,    centre.y,   inner,       outer,
                  lineWidth, color.red, color.green, color.blue, color.alpha, step};
    std::lock_guard hold(lock_);
    if (auto found = pictures_.find(key); found != pictures_.end()) return found->second;
    auto ctx = cg::Context::makeBitmap({pixels / scale, pixels / scale}, false, scale);
    if (!ctx || ctx->pixelWidth() != pixels || ctx->pixelHeight() != pixels) return nullptr;
    strokeSpokes(*ctx, {centre.x / scale, centre.y / scale}, inner, outer, lineWidth, color, step);
    // A few spinners' twelve steps at a time: a screen shows no more.
    if (pictures_.size() >= kMostPictures) pictures_.clear();
    return pictures_[key] = ctx->takeImage();
  }

 private:
  using Key =
      std::tuple<int, double, double, double, double, double, double, double, double, double, double, int>;
  static constexpr std::size_t kMostPictures = 8 * kSpokes;
  std::mutex lock_;
  std::map<Key, cg::ImagePtr> pictures_;
};

}  // namespace

void ActivityIndicatorView::drawSpokes(cg::Context& ctx, const cg::Rect& around, double inner, double outer,
                                       double lineWidth, const cg::Color& color, int step) {
  const cg::Point centre = around.center();
  const cg::AffineTransform m = ctx.ctm();
  const double s = ctx.scale();
  // The centre on the canvas's pixels, and the square of whole pixels round it that holds the round
  // ends and their smoothing. Its place on the grid is kept to a 64th of a pixel, far less than
  // smoothing shows.
  const double x = (m.tx + centre.x) * s, y = (m.ty + centre.y) * s;
  const double reach = (outer + lineWidth / 2 + 1) * s;
  const double left = std::floor(x - reach), top = std::floor(y - reach);
  const cg::Point inPicture{std::round((x - left) * 64) / 64, std::round((y - top) * 64) / 64};
  const double side = std::ceil(2 * reach + 1);
  const bool unturned = m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1;
  if (unturned && std::isfinite(x) && std::isfinite(y) && side <= 4096)
    if (auto picture =
            SpokePictures::shared().get(int(side), s, inPicture, inner, outer, lineWidth, color, step)) {
      ctx.drawImage(*picture, {left / s - m.tx, top / s - m.ty, side / s, side / s});
      return;
    }
  strokeSpokes(ctx, centre, inner, outer, lineWidth, color, step);
}

double ActivityIndicatorView::spokesReach(const cg::Rect& around, double outer, double lineWidth) {
  return std::max(0.0, outer + lineWidth / 2 - std::min(around.width(), around.height()) / 2) + 1;
}

namespace {
// The spokes' radii and width in a view's bounds.
struct Spokes {
  double inner, outer, lineWidth;
};
Spokes spokesIn(const cg::Rect& b) {
  const double r = std::min(b.width(), b.height()) / 2;
  return {r * 0.45, r * 0.9, std::max(1.5, r / 4.5)};
}
}  // namespace

double ActivityIndicatorView::drawingMargin() const {
  const Spokes spokes = spokesIn(bounds());
  return spokesReach(bounds(), spokes.outer, spokes.lineWidth);
}

void ActivityIndicatorView::drawRect(const cg::Rect&) {
  cg::Context* ctx = cg::currentContext();
  if (!ctx) return;
  const cg::Rect b = bounds();
  const Spokes spokes = spokesIn(b);
  cg::Color c = style_ == ActivityIndicatorViewStyle::gray ? cg::Color::white(0.5) : cg::Color::white(1);
  // Turning, the brightest spoke moves on clockwise each step.
  int step = 0;
  if (auto time = renderPresentationTime(); time && animating_) step = spokeAt(*time);
  drawSpokes(*ctx, b, spokes.inner, spokes.outer, spokes.lineWidth, c, step);
}

void ActivityIndicatorView::appendDumpAttributes(std::string& line) const {
  static const char* names[] = {"whiteLarge", "white", "gray"};
  line += std::string(" style=") + names[int(style_)];
  line += animating_ ? " animating" : " stopped";
}

}  // namespace ui
