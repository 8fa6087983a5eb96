/*
 * Implements animation blocks and the moving picture of views. animateWithDuration pushes a
 * thread-local context holding the begin time, duration and curve. Inside a block,
 * animatedPropertyWillChange records the value shown at that moment as an animation's start, and
 * removeSubviewDeparting turns a removal into a departure that keeps the removed subview sliding
 * or fading. presentation(time) replays the running animations over the model values. A locked
 * global list holds views with animations and views that move by themselves;
 * nextPresentationChange walks it to prune ended animations, drop still views and find the
 * earliest time the root's picture changes.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Foundation/Clock.h"
#include "Foundation/RunLoop.h"
#include "UIKit/StatusBar.h"
#include "UIKit/View.h"
#include "UIKit/ViewAnimationState.h"
#include "UIKit/Window.h"

namespace ui {

namespace {

// The animation block running on this thread, if any; nested blocks stack.
struct AnimationContext {
  // Clock time the block's animations start: the call's time plus its delay.
  double begin = 0;
  double duration = 0;
  // Only the curve bits of the block's options, as kept by kCurveMask.
  unsigned curve = 0;
};
// The back entry is the innermost block; the changes made inside it animate by its values.
thread_local std::vector<AnimationContext> contexts;

// Set only through PresentationRenderScope and read by renderPresentationTime; empty means
// renderers draw model values.
thread_local std::optional<double> presentationTime;

// The curve is a two-bit field at bits 16 and 17 of the options, so four values.
constexpr unsigned kCurveMask = 3u << 16;

// A cubic Bézier timing curve through (0, 0) and (1, 1) with control points (x1, y1), (x2, y2):
// the y of the point whose x is `x`.
double bezier(double x, double x1, double y1, double x2, double y2) {
  // One coordinate of the curve at parameter t, with the end points fixed at 0 and 1.
  auto at = [](double t, double p1, double p2) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // Bisection on t for the x asked: the first guess is t = x itself, and each step halves [lo,
  // hi], stopping when x is within 1e-7 or after 40 steps.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    double v = at(t, x1, x2);
    if (std::abs(v - x) < 1e-7) break;
    if (v < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
  }
  return at(t, y1, y2);
}

// The default case covers ease-in-out and any other value of the field.
double curveValue(unsigned curve, double x) {
  switch (curve & kCurveMask) {
    case ViewAnimationOptionCurveEaseIn:
      return bezier(x, 0.42, 0, 1, 1);
    case ViewAnimationOptionCurveEaseOut:
      return bezier(x, 0, 0, 0.58, 1);
    case ViewAnimationOptionCurveLinear:
      return x;
    default:
      return bezier(x, 0.42, 0, 0.58, 1);
  }
}

// Views whose picture may move without a model change: those with animations and those that
// move by themselves. Views built on other threads may start spinners, hence the lock.
std::mutex motionLock;
std::vector<std::weak_ptr<View>>& viewsInMotion() {
  // Allocated once and never freed, so the list is never destroyed at exit.
  static auto* views = new std::vector<std::weak_ptr<View>>;
  return *views;
}

// `listed` is the view's own flag, keeping each view in the list at most once until
// nextPresentationChange takes it out and clears the flag; a view no shared_ptr owns is not
// listed.
void listInMotion(View& view, bool& listed) {
  if (listed) return;
  auto weak = view.weak_from_this();
  if (weak.expired()) return;
  std::lock_guard lock(motionLock);
  viewsInMotion().push_back(std::static_pointer_cast<View>(weak.lock()));
  listed = true;
}

// p = 0 gives from, p = 1 gives to; from x 0 to 100 at p 0.25 gives 25.
cg::Point mix(cg::Point from, cg::Point to, double p) {
  return {from.x + (to.x - from.x) * p, from.y + (to.y - from.y) * p};
}

cg::Size mix(cg::Size from, cg::Size to, double p) {
  return {from.width + (to.width - from.width) * p, from.height + (to.height - from.height) * p};
}

// Whether a view of root's tree is shown at `now`: it and its ancestors are not hidden nor
// transparent, and some of it lies inside root and inside every ancestor that clips.
bool isShownIn(const View& view, const View& root, double now) {
  // The view's rect in root's coordinates, cut down by each clipping ancestor on the way up.
  cg::Rect rect = view.convertRectToView(view.bounds(), &root);
  const View* v = &view;
  for (;;) {
    // Alpha is taken from the presentation at `now`, so a view part of the way through a fade
    // still counts.
    if (v->isHidden() || v->presentation(now).alpha <= 0) return false;
    if (v == &root || v->clipsToBounds()) {
      rect = rect.intersection(v == &root ? root.bounds() : v->convertRectToView(v->bounds(), &root));
      if (rect.isEmpty()) return false;
    }
    if (v == &root) return true;
    auto parent = v->superview();
    if (!parent) return false;
    v = parent.get();
  }
}

// Whether a view is drawn over the picture of root, outside its tree: the status bar's spinner
// over the key window.
bool isDrawnOver(const View& view, const View& root) {
  // The const_cast is only to reach statusBar() through a const window.
  auto* window = dynamic_cast<const Window*>(&root);
  if (!window || !window->isKeyWindow()) return false;
  const auto& bar = const_cast<Window*>(window)->statusBar();
  return &view == bar->spinnerView().get() && !view.isHidden();
}

}  // namespace

namespace detail {

// Before begin (a delay still running) gives 0; at or past the end, or with no duration, 1. Begin
// 10, duration 2, linear, time 10.5: (10.5 − 10) / 2 = 0.25.
double ViewAnimations::progress(double begin, double duration, unsigned curve, double time) {
  if (time <= begin) return 0;
  if (duration <= 0 || time >= begin + duration) return 1;
  return curveValue(curve, (time - begin) / duration);
}

// `shown` holds the model value, the animation's end; `from` holds what was shown when it started.
// A finished animation leaves the model value as it is.
void ViewAnimations::apply(const Animation& animation, double time, ViewPresentation& shown) {
  double p = progress(animation, time);
  if (p >= 1) return;
  const ViewPresentation& from = animation.from;
  switch (animation.property) {
    case View::AnimatedProperty::center:
      shown.center = mix(from.center, shown.center, p);
      break;
    case View::AnimatedProperty::boundsOrigin:
      shown.bounds.origin = mix(from.bounds.origin, shown.bounds.origin, p);
      break;
    case View::AnimatedProperty::boundsSize:
      shown.bounds.size = mix(from.bounds.size, shown.bounds.size, p);
      break;
    case View::AnimatedProperty::transform: {
      const cg::AffineTransform& f = from.transform;
      cg::AffineTransform& t = shown.transform;
      auto m = [p](double a, double b) { return a + (b - a) * p; };
      t = {m(f.a, t.a), m(f.b, t.b), m(f.c, t.c), m(f.d, t.d), m(f.tx, t.tx), m(f.ty, t.ty)};
      break;
    }
    case View::AnimatedProperty::alpha:
      shown.alpha = from.alpha + (shown.alpha - from.alpha) * p;
      break;
  }
}

// Drops animations at or past their end, and departures that ended or whose view has a superview
// again; true when anything went, so callers know the picture changed.
bool ViewAnimations::prune(double time) {
  std::size_t before = running.size() + departing.size();
  std::erase_if(running, [time](const Animation& a) { return time >= a.begin + a.duration; });
  std::erase_if(departing, [time](const Departure& d) {
    return time >= d.begin + d.duration || d.view->superview() != nullptr;
  });
  return running.size() + departing.size() != before;
}

// A static empty list, so a view without animation state still gets a valid reference.
const std::vector<ViewAnimations::Departure>& ViewAnimations::departures(const View& view) {
  static const std::vector<Departure> none;
  return view.animations_ ? view.animations_->departing : none;
}

ViewPresentation ViewAnimations::departurePresentation(const Departure& departure, double time) {
  // Starts from the departing view's own presentation, then moves its centre by `by` × p and, when
  // fading, scales alpha by 1 − p: by (0, 300) at p 0.5 moves it 150 down, and alpha 0.8 becomes
  // 0.4.
  ViewPresentation shown = departure.view->presentation(time);
  double p = progress(departure.begin, departure.duration, departure.curve, time);
  shown.center = {shown.center.x + departure.by.x * p, shown.center.y + departure.by.y * p};
  if (departure.fades) shown.alpha *= 1 - p;
  return shown;
}

std::optional<ViewPresentation> ViewAnimations::departingPresentation(const View& parent, const View& view,
                                                                      double time) {
  for (const auto& d : departures(parent))
    if (d.view.get() == &view && time < d.begin + d.duration) return departurePresentation(d, time);
  return std::nullopt;
}

}  // namespace detail

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool finished)> completion) {
  animateWithDuration(duration, 0, ViewAnimationOptionNone, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options,
                               const std::function<void()>& animations,
                               std::function<void(bool finished)> completion) {
  // Negative durations and delays count as zero.
  duration = std::max(0.0, duration);
  delay = std::max(0.0, delay);
  if (animations) {
    contexts.push_back({ns::clockNow() + delay, duration, options & kCurveMask});
    // Pops the context even when the animations block throws.
    struct Pop {
      ~Pop() { contexts.pop_back(); }
    } pop;
    animations();
  }
  // The completion always gets true, once duration plus delay has passed on the main run loop;
  // later changes do not cancel it.
  if (!completion) return;
  double wait = duration + delay;
  auto loop = ns::RunLoop::mainRunLoop();
  auto finish = [completion = std::move(completion)] { completion(true); };
  // With no wait it is still posted, so it never runs inside this call.
  if (wait <= 0)
    loop->performBlock(std::move(finish));
  else
    loop->performAfterDelay(std::make_shared<ns::Object>(), "animationDidStop", std::move(finish), wait);
}

void View::animatedPropertyWillChange(AnimatedProperty property, const ViewPresentation&) {
  // Removing every animation of the property keeps at most one per property; outside a block this
  // shows the new value at once.
  auto drop = [&] {
    if (animations_)
      std::erase_if(animations_->running, [property](const detail::ViewAnimations::Animation& a) {
        return a.property == property;
      });
  };
  const AnimationContext* context = contexts.empty() ? nullptr : &contexts.back();
  // Outside a block, in a zero-length one, or off the screen the new value shows at once.
  if (!context || context->duration <= 0 || !window()) {
    drop();
    return;
  }
  // Taken before the old animation of this property is dropped, so a new animation starts from
  // where the old one was shown part of the way.
  ViewPresentation shown = presentation(ns::clockNow());
  drop();
  if (!animations_) animations_ = std::make_unique<detail::ViewAnimations>();
  animations_->running.push_back({property, shown, context->begin, context->duration, context->curve});
  listInMotion(*this, listedInMotion_);
}

void View::removeSubviewMovingBy(const std::shared_ptr<View>& subview, cg::Point by,
                                 const std::shared_ptr<View>& under) {
  removeSubviewDeparting(subview, by, under, false);
}

void View::removeSubviewFadingOut(const std::shared_ptr<View>& subview) {
  removeSubviewDeparting(subview, {0, 0}, nullptr, true);
}

void View::removeSubviewDeparting(const std::shared_ptr<View>& subview, cg::Point by,
                                  const std::shared_ptr<View>& under, bool fades) {
  // Only this view's own subviews are taken away.
  if (!subview || subview->superview().get() != this) return;
  const AnimationContext* context = contexts.empty() ? nullptr : &contexts.back();
  if (!context || context->duration <= 0 || !window()) {
    subview->removeFromSuperview();
    return;
  }
  auto me = self<View>();
  // The sibling above the subview is found before removal; the departure is drawn just under it
  // unless `under` is given.
  auto it = std::find(subviews_.begin(), subviews_.end(), subview);
  std::weak_ptr<View> below = under;
  if (!under && it + 1 < subviews_.end()) below = *(it + 1);
  subview->removeFromSuperview();
  // Its hooks may have put it somewhere again.
  if (subview->superview()) return;
  if (!animations_) animations_ = std::make_unique<detail::ViewAnimations>();
  auto& departing = animations_->departing;
  // Departing again replaces any earlier departure of the same view.
  std::erase_if(departing, [&](const auto& d) { return d.view == subview; });
  departing.push_back({subview, below, by, fades, context->begin, context->duration, context->curve});
  listInMotion(*this, listedInMotion_);
  // Let go on the run loop's clock, so that a window that draws no more still frees it.
  std::weak_ptr<View> weak = me;
  double end = context->begin + context->duration;
  ns::RunLoop::mainRunLoop()->performAfterDelay(
      std::make_shared<ns::Object>(), "departureDidEnd",
      [weak] {
        auto view = weak.lock();
        if (view && view->animations_ && view->animations_->prune(ns::clockNow())) cg::noteDisplayChange();
      },
      std::max(0.0, end - ns::clockNow()));
}

ViewPresentation View::presentation(double time) const {
  // Starts from the model values; each running animation then pulls its property back toward its
  // start.
  ViewPresentation shown{center_, bounds_, transform_, alpha_};
  if (animations_)
    for (const auto& animation : animations_->running) detail::ViewAnimations::apply(animation, time, shown);
  return shown;
}

bool View::isAnimating(double time) const {
  if (!animations_) return false;
  return std::any_of(animations_->running.begin(), animations_->running.end(),
                     [time](const auto& a) { return time < a.begin + a.duration; });
}

std::optional<double> View::nextPresentationChange(double) const { return std::nullopt; }

std::uint64_t View::motionKey(std::optional<double>) const { return cg::nextDisplayVersion(); }

void View::setMovesByItself(bool moves) {
  // The same value does nothing; turning it off leaves the view listed until
  // nextPresentationChange finds it still.
  if (moves == movesByItself_) return;
  movesByItself_ = moves;
  if (moves) listInMotion(*this, listedInMotion_);
  cg::noteDisplayChange();
}

std::optional<double> nextPresentationChange(const View& root, double now) {
  std::vector<std::shared_ptr<View>> views;
  {
    std::lock_guard lock(motionLock);
    auto& list = viewsInMotion();
    views.reserve(list.size());
    std::erase_if(list, [&](const std::weak_ptr<View>& weak) {
      auto view = weak.lock();
      if (!view) return true;
      views.push_back(std::move(view));
      return false;
    });
  }
  std::optional<double> next;
  auto take = [&next](double t) { next = next ? std::min(*next, t) : t; };
  std::vector<View*> still;
  for (auto& view : views) {
    bool animating = false;
    if (auto& animations = view->animations_) {
      // The last picture drawn was part of the way: the end wants one more.
      if (animations->prune(now)) cg::noteDisplayChange();
      animating = !animations->running.empty() || !animations->departing.empty();
      // Frees the animation state once nothing runs or departs.
      if (!animating) animations.reset();
    }
    if (!animating && !view->movesByItself_) {
      still.push_back(view.get());
      continue;
    }
    // Views not seen in root set no time, but stay listed.
    if (!isShownIn(*view, root, now) && !isDrawnOver(*view, root)) continue;
    if (animating) {
      // A running animation changes every frame: the time is now once begun, or its delayed begin.
      for (const auto& a : view->animations_->running) take(std::max(now, a.begin));
      for (const auto& d : view->animations_->departing) take(std::max(now, d.begin));
    } else if (auto t = view->nextPresentationChange(now)) {
      take(std::max(now, *t));
    }
  }
  // The list is locked again and may have changed since; removing a still view clears its flag so
  // a later change lists it again.
  if (!still.empty()) {
    std::lock_guard lock(motionLock);
    std::erase_if(viewsInMotion(), [&](const std::weak_ptr<View>& weak) {
      auto view = weak.lock();
      // Expired entries go too; live views not found still are kept.
      if (!view || std::find(still.begin(), still.end(), view.get()) == still.end()) return !view;
      view->listedInMotion_ = false;
      return true;
    });
  }
  return next;
}

std::optional<double> renderPresentationTime() { return presentationTime; }

// True when any listed view still has running or departing animations.
bool detail::ViewAnimations::anyRunning() {
  std::lock_guard lock(motionLock);
  return std::any_of(viewsInMotion().begin(), viewsInMotion().end(), [](const std::weak_ptr<View>& weak) {
    auto view = weak.lock();
    return view && view->animations_ &&
           (!view->animations_->running.empty() || !view->animations_->departing.empty());
  });
}

namespace detail {

// The previous time is kept so scopes nest; the destructor puts it back.
PresentationRenderScope::PresentationRenderScope(std::optional<double> time) : previous_(presentationTime) {
  presentationTime = time;
}

PresentationRenderScope::~PresentationRenderScope() { presentationTime = previous_; }

}  // namespace detail

}  // namespace ui
