#include "UIKit/StatusBar.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Foundation/Clock.h"
#include "Graphics/Context.h"
#include "Graphics/Text.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/Device.h"
#include "UIKit/Font.h"

namespace ui {

namespace {

// The process clock's time of day, so that the bar and the timers waiting for its next change
// agree (and a test's manual clock moves both).
std::string timeOfDay(double now) {
  std::time_t seconds = static_cast<std::time_t>(std::floor(now));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// The phone's default bar is light with dark text; every other bar is black with white text.
bool isLight(StatusBarStyle style) { return style == StatusBarStyle::defaultStyle && !isPad(); }
cg::Color inkOf(StatusBarStyle style) { return isLight(style) ? cg::Color::white(0.2) : cg::Color::white(1); }

// The spinner's spokes reach this far from its centre, which stands this far from the bar's left.
constexpr double kSpinnerRadius = 6;
constexpr double kSpinnerCentreX = 14;
constexpr double kSpinnerLineWidth = 1.5;

// Twelve spokes fading round the circle, the brightest one moving on with each step the bar's
// refresh reads off the clock. It says it moves by itself while it turns, so that a window draws
// it again at each step, and a step redraws the spinner alone.
class BarSpinner final : public View {
 public:
  void show(int step, const cg::Color& ink, bool turning) {
    step_ = step;
    setMovesByItself(turning);
    if (ink == ink_) return;
    ink_ = ink;
    setNeedsDisplay();
  }
  std::optional<double> nextPresentationChange(double now) const override {
    if (!movesByItself()) return std::nullopt;
    return ActivityIndicatorView::nextSpokeAfter(now);
  }
  std::uint64_t motionKey(std::optional<double>) const override { return std::uint64_t(step_); }
  bool drawsContent() const override { return true; }
  double drawingMargin() const override {
    return ActivityIndicatorView::spokesReach(bounds(), kSpinnerRadius, kSpinnerLineWidth);
  }
  void drawRect(const cg::Rect&) override {
    cg::Context* ctx = cg::currentContext();
    if (!ctx) return;
    ActivityIndicatorView::drawSpokes(*ctx, bounds(), kSpinnerRadius * 0.45, kSpinnerRadius,
                                      kSpinnerLineWidth, ink_, step_);
  }

 private:
  int step_ = 0;
  cg::Color ink_ = cg::Color::white(1);
};

}  // namespace

std::shared_ptr<StatusBar> StatusBar::init() {
  View::initWithFrame({});
  setOpaque(false);
  setUserInteractionEnabled(false);
  spinner_ = std::make_shared<BarSpinner>();
  // The spokes and their round ends, in whole points.
  const double side = 2 * std::ceil(kSpinnerRadius + kSpinnerLineWidth / 2);
  spinner_->initWithFrame({0, 0, side, side});
  spinner_->setOpaque(false);
  spinner_->setUserInteractionEnabled(false);
  refresh();
  return self<StatusBar>();
}

bool StatusBar::followApplication() {
  auto app = Application::sharedApplication();
  const cg::Rect frame = app->statusBarFrame();
  const bool hidden = app->isStatusBarHidden();
  const StatusBarStyle style = app->statusBarStyle();
  const bool activity = app->isNetworkActivityIndicatorVisible();
  if ((hidden || frame == this->frame()) && hidden == isHidden() && style == style_ && activity == activity_)
    return false;
  // A hidden bar keeps its width, so that it comes back where it was.
  if (!hidden) setFrame(frame);
  setHidden(hidden);
  style_ = style;
  activity_ = activity;
  setNeedsDisplay();
  const cg::Rect shown = this->frame();
  spinner_->setCenter({shown.x() + kSpinnerCentreX, shown.midY()});
  spinner_->setHidden(hidden || !activity);
  static_cast<BarSpinner&>(*spinner_).show(spinnerStep_, inkOf(style), !hidden && activity);
  return true;
}

bool StatusBar::refresh() {
  bool changed = followApplication();
  const double now = ns::clockNow();
  const int step = activity_ ? ActivityIndicatorView::spokeAt(now) : 0;
  // The time of day is read again only when the minute has turned (see nextChange).
  const double minute = std::floor(now / 60);
  std::string time = minute == timeMinute_ ? time_ : timeOfDay(now);
  timeMinute_ = minute;
  if (step == spinnerStep_ && time == time_) return changed;
  spinnerStep_ = step;
  static_cast<BarSpinner&>(*spinner_).show(step, inkOf(style_), !isHidden() && activity_);
  if (time != time_) {
    time_ = std::move(time);
    setNeedsDisplay();
  }
  return true;
}

std::optional<double> StatusBar::nextChange(double now) const {
  if (isHidden()) return std::nullopt;
  // Every zone's minutes start on a whole minute of the epoch's.
  double minute = (std::floor(now / 60) + 1) * 60;
  if (!activity_) return minute;
  return std::min(minute, ActivityIndicatorView::nextSpokeAfter(now));
}

void StatusBar::drawRect(const cg::Rect&) {
  cg::Context* ctx = cg::currentContext();
  if (!ctx) return;
  const cg::Rect b = bounds();
  const bool light = isLight(style_);
  if (light) {
    cg::Gradient g{{cg::Color::rgba(0.83, 0.85, 0.88), cg::Color::rgba(0.64, 0.67, 0.72)}, {}};
    ctx->saveGState();
    ctx->clipToRect(b);
    ctx->drawLinearGradient(g, {b.x(), b.y()}, {b.x(), b.maxY()});
    ctx->restoreGState();
  } else {
    ctx->setFillColor(cg::Color::rgba(0, 0, 0, style_ == StatusBarStyle::blackTranslucent ? 0.5 : 1));
    ctx->fillRect(b);
  }
  auto font = Font::boldSystemFontOfSize(13);
  const double lineHeight = std::ceil(font->lineHeight());
  const cg::Rect line{b.x(), b.y() + std::floor((b.height() - lineHeight) / 2), b.width(), lineHeight};
  // Drawn again around the spinner only, the bar leaves its time alone.
  const cg::Size size = cg::measureText(time_, font->cgFont());
  const cg::Rect text = line.insetBy((line.width() - size.width) / 2 - 2, -2);
  if (!ctx->clipBoundingBox().intersects(text)) return;
  ctx->setFillColor(inkOf(style_));
  cg::drawText(*ctx, time_, line, font->cgFont(), cg::LineBreakMode::Clip, cg::TextAlignment::Center);
}

void StatusBar::appendDumpAttributes(std::string& line) const {
  static const char* const kStyles[] = {"default", "blackTranslucent", "blackOpaque"};
  line += std::string(" style=") + kStyles[static_cast<int>(style_)];
  if (activity_) line += " networkActivity";
}

}  // namespace ui
