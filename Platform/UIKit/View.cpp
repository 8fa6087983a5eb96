/*
 * Keeps a tree of views: each holds centre, bounds and transform (the frame is derived from them),
 * an ordered list of subviews, appearance flags and a layer that is never null after construction.
 * The setters of centre, bounds origin, bounds size, transform and alpha pass the values about to
 * be shown to animatedPropertyWillChange before they store, then report the change through
 * cg::noteDisplayChange. A change of bounds size runs in turn into the layer's bounds, the
 * subviews' autoresizing, a layout request and the boundsSizeDidChange hook. Layout requests raise
 * a flag shared by the whole file, which takeLayoutRequest reads and clears for the window's pass.
 * Points move between views through the root of their tree, and hitTest walks the same tree front
 * to back.
 */
#include "UIKit/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <typeinfo>

#include "Foundation/Exception.h"
#include "UIKit/GestureRecognizer.h"
#include "UIKit/ViewAnimationState.h"
#include "UIKit/ViewController.h"
#include "UIKit/Window.h"

namespace ui {

namespace {
// Set by any view that asks for layout; atomic because trees built off the main thread (and
// handed over later) may ask too.
std::atomic<bool> layoutRequested{false};
}  // namespace

// The view's own flag is cleared only by layoutIfNeeded; the shared flag only tells the window's
// pass that some view somewhere asked. Relaxed order is enough because nothing else is published
// through the flag.
void View::setNeedsLayout() {
  needsLayout_ = true;
  layoutRequested.store(true, std::memory_order_relaxed);
}

// Reads and clears in one step, so a request made while the pass runs is kept for the next call
// instead of being lost.
bool View::takeLayoutRequest() { return layoutRequested.exchange(false, std::memory_order_relaxed); }

// Worked case: content 200x100 in bounds (0,0,100,100). Aspect fit takes s = min(0.5, 1) = 0.5,
// giving (0,25,100,50). Aspect fill takes s = max(0.5, 1) = 1, giving (-50,0,200,100). The scaling
// modes fall back to the bounds when the content has no positive size; the other modes keep the
// content's size and only place it.
cg::Rect contentModeRect(ViewContentMode mode, cg::Size content, const cg::Rect& b) {
  double w = content.width, h = content.height;
  switch (mode) {
    case ViewContentMode::scaleToFill:
    case ViewContentMode::redraw:
      return b;
    case ViewContentMode::scaleAspectFit:
    case ViewContentMode::scaleAspectFill: {
      if (w <= 0 || h <= 0) return b;
      double sx = b.width() / w, sy = b.height() / h;
      double s = mode == ViewContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      return {b.midX() - w * s / 2, b.midY() - h * s / 2, w * s, h * s};
    }
    case ViewContentMode::center:
      return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    case ViewContentMode::top:
      return {b.midX() - w / 2, b.minY(), w, h};
    case ViewContentMode::bottom:
      return {b.midX() - w / 2, b.maxY() - h, w, h};
    case ViewContentMode::left:
      return {b.minX(), b.midY() - h / 2, w, h};
    case ViewContentMode::right:
      return {b.maxX() - w, b.midY() - h / 2, w, h};
    case ViewContentMode::topLeft:
      return {b.minX(), b.minY(), w, h};
    case ViewContentMode::topRight:
      return {b.maxX() - w, b.minY(), w, h};
    case ViewContentMode::bottomLeft:
      return {b.minX(), b.maxY() - h, w, h};
    case ViewContentMode::bottomRight:
      return {b.maxX() - w, b.maxY() - h, w, h};
  }
  // Reached only for a value outside the listed enumerators.
  return b;
}

View::View() : layer_(std::make_shared<cg::Layer>()) {}

// A missing factory, or one that yields null, falls back to a plain layer, so the rest of the
// class can dereference layer_ without checks.
View::View(const LayerClass& layerClass) : layer_(layerClass ? layerClass() : nullptr) {
  if (!layer_) layer_ = std::make_shared<cg::Layer>();
}

// needsDisplay_ stays set until the renderer calls didDisplay; the version bump lets trackers see
// the change even before then.
void View::setNeedsDisplay() {
  needsDisplay_ = true;
  displayDidChange();
}

void View::displayDidChange() {
  displayVersion_ = cg::nextDisplayVersion();
  cg::noteDisplayChange();
}

View::~View() {
  // Subviews outlive their parent only if someone else holds them; leave them parentless.
  for (auto& sub : subviews_) sub->superview_.reset();
}

// The explicit request matters: for a fresh view with an empty frame, applyBoundsSize sees no size
// change and would not ask for layout. self requires the view to be owned by a shared_ptr, since
// shared_from_this throws otherwise.
std::shared_ptr<View> View::initWithFrame(const cg::Rect& frame) {
  setFrame(frame);
  setNeedsLayout();
  return self<View>();
}

// --- Geometry -------------------------------------------------------------------------------

cg::Rect View::frame() const {
  // The bounds origin plays no part in the frame. Example: centre (50,40) and size 20x10 give
  // (40,35,20,10).
  cg::Size s = bounds_.size;
  if (transform_.isIdentity()) return {center_.x - s.width / 2, center_.y - s.height / 2, s.width, s.height};
  // Under a transform, the bounds-sized rectangle centred on the origin is transformed, then moved
  // to the centre.
  cg::Rect r = transform_.apply(cg::Rect(-s.width / 2, -s.height / 2, s.width, s.height));
  return r.offsetBy(center_.x, center_.y);
}

void View::setFrame(const cg::Rect& frameIn) {
  // Standardizing turns negative sizes into positive ones with the origin moved, so the centre is
  // the true middle. Under a non-identity transform only the centre moves and the bounds size is
  // kept.
  cg::Rect f = frameIn.standardized();
  setCenter({f.x() + f.width() / 2, f.y() + f.height() / 2});
  if (transform_.isIdentity()) applyBoundsSize(f.size);
}

void View::setBounds(const cg::Rect& b) {
  cg::Point oldOrigin = bounds_.origin;
  if (oldOrigin != b.origin) {
    // The values that will be shown once the origin changes, with the current size, since the size
    // is applied in a separate step.
    ViewPresentation next{center_, {b.origin, bounds_.size}, transform_, alpha_};
    animatedPropertyWillChange(AnimatedProperty::boundsOrigin, next);
    bounds_.origin = b.origin;
    cg::noteDisplayChange();
  }
  applyBoundsSize(b.size);
  // Runs after the size is applied, so the hook sees both new origin and new size.
  if (oldOrigin != b.origin) boundsOriginDidChange(oldOrigin);
}

void View::boundsOriginDidChange(cg::Point) {}

void View::setCenter(cg::Point center) {
  // An equal value returns before any notification or animation bookkeeping.
  if (center == center_) return;
  animatedPropertyWillChange(AnimatedProperty::center, {center, bounds_, transform_, alpha_});
  center_ = center;
  cg::noteDisplayChange();
}

void View::setTransform(const cg::AffineTransform& transform) {
  if (transform == transform_) return;
  animatedPropertyWillChange(AnimatedProperty::transform, {center_, bounds_, transform, alpha_});
  transform_ = transform;
  cg::noteDisplayChange();
}

void View::applyBoundsSize(cg::Size size) {
  // The size is stored before the layer and the subviews are updated, so autoresizing reads the
  // new superview size from bounds_ and gets the old one as an argument.
  cg::Size old = bounds_.size;
  if (old == size) return;
  animatedPropertyWillChange(AnimatedProperty::boundsSize,
                             {center_, {bounds_.origin, size}, transform_, alpha_});
  bounds_.size = size;
  cg::noteDisplayChange();
  layer_->setBounds(bounds_);
  resizeSubviewsWithOldSize(old);
  setNeedsLayout();
  // Sets the flag directly without bumping the display version; the geometry change is already
  // reported above.
  if (contentMode_ == ViewContentMode::redraw || layer_->needsDisplayOnBoundsChange()) needsDisplay_ = true;
  boundsSizeDidChange(old);
}

void View::boundsSizeDidChange(cg::Size) {}

void View::resizeSubviewsWithOldSize(cg::Size oldSize) {
  if (!autoresizesSubviews_) return;
  // A copy, because each subview's setFrame may run overridden hooks that change this list.
  auto subs = subviews_;
  for (auto& sub : subs) sub->autoresizeWithOldSuperviewSize(oldSize);
}

namespace {

// Springs and struts along one axis: the flexible parts share the change of the superview's
// length in proportion to their current lengths (evenly when those give no proportion).
void resizeAxis(double& pos, double& len, double oldSuper, double newSuper, bool flexLead, bool flexLen,
                bool flexTrail) {
  // Example: superview 100 to 160 (delta 60), view at x 10 with width 50, flexible width and right
  // margin. Lead 10, mid 50, trail 40; the sum of the flexible parts is 90, so the width grows by
  // 60*50/90 = 33.3 and x stays. The trailing margin is never stored: it is whatever remains.
  double delta = newSuper - oldSuper;
  int n = int(flexLead) + int(flexLen) + int(flexTrail);
  if (delta == 0 || n == 0) return;
  double lead = pos, mid = len, trail = oldSuper - pos - len;
  // A negative flexible part, or a zero sum, would give odd shares, so the change is then split
  // evenly (delta / n).
  bool proportional = (!flexLead || lead >= 0) && (!flexLen || mid >= 0) && (!flexTrail || trail >= 0);
  double sum = (flexLead ? lead : 0) + (flexLen ? mid : 0) + (flexTrail ? trail : 0);
  auto share = [&](double part) { return proportional && sum > 0 ? delta * part / sum : delta / n; };
  if (flexLead) pos += share(lead);
  if (flexLen) len += share(mid);
}

}  // namespace

void View::autoresizeWithOldSuperviewSize(cg::Size oldSize) {
  auto parent = superview();
  // Without a superview, or with no flexible part, the frame is left alone.
  if (!parent || autoresizingMask_ == ViewAutoresizingNone) return;
  cg::Size newSize = parent->bounds_.size;
  cg::Rect f = frame();
  double x = f.x(), y = f.y(), w = f.width(), h = f.height();
  unsigned m = autoresizingMask_;
  resizeAxis(x, w, oldSize.width, newSize.width, m & ViewAutoresizingFlexibleLeftMargin,
             m & ViewAutoresizingFlexibleWidth, m & ViewAutoresizingFlexibleRightMargin);
  resizeAxis(y, h, oldSize.height, newSize.height, m & ViewAutoresizingFlexibleTopMargin,
             m & ViewAutoresizingFlexibleHeight, m & ViewAutoresizingFlexibleBottomMargin);
  // Shrinking can drive a length below zero; it is clamped so the frame never gets a negative
  // size.
  setFrame({x, y, std::max(0.0, w), std::max(0.0, h)});
}

// --- Appearance -----------------------------------------------------------------------------

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  cg::noteDisplayChange();
}

void View::setAlpha(double alphaIn) {
  // Out-of-range values are clamped first, so the equality check compares against the clamped
  // value.
  double alpha = std::clamp(alphaIn, 0.0, 1.0);
  if (alpha == alpha_) return;
  animatedPropertyWillChange(AnimatedProperty::alpha, {center_, bounds_, transform_, alpha});
  alpha_ = alpha;
  cg::noteDisplayChange();
}

void View::setBackgroundColor(std::optional<Color> color) {
  // There is no equality check: setting the same colour still asks for a redraw.
  backgroundColor_ = std::move(color);
  setNeedsDisplay();
}

void View::setContentMode(ViewContentMode mode) {
  if (mode == contentMode_) return;
  contentMode_ = mode;
  // Only the version changes; needsDisplay_ is not set, since drawRect's output does not depend on
  // the mode.
  displayDidChange();
}

std::shared_ptr<View> View::viewWithTag(long long tag) {
  // Preorder depth first, the first match wins. Tags default to 0, so asking for 0 usually returns
  // the view itself.
  if (tag_ == tag) return self<View>();
  for (auto& sub : subviews_)
    if (auto found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

// --- Hierarchy ------------------------------------------------------------------------------

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index) {
  insertSubview(view, index);
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // A sibling that is not found puts the view on top.
  insertSubview(view, it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // A sibling that is not found puts the view at the bottom.
  insertSubview(view, it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin()));
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
  NS_PARAMETER_ASSERT(view != nullptr);
  NS_PARAMETER_ASSERT(view.get() != this && !isDescendantOfView(view.get()));
  auto keep = view;  // the old superview may hold the last reference
  auto me = self<View>();
  if (view->superview().get() == this) {
    // Reordering among siblings: no move notifications.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    // The index counts positions in the list with the view still in it. Example: [A,B,C], moving A
    // to 2: old 0, erase gives [B,C], index becomes 1, giving [B,A,C]. addSubview(A) (index 3)
    // ends at the top.
    std::size_t old = std::size_t(it - subviews_.begin());
    subviews_.erase(it);
    if (index > old) --index;
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
    view->displayDidChange();
    return;
  }
  // willMoveToSuperview runs before the detach, so the hook still sees the old superview. The old
  // parent's willRemoveSubview runs inside detachFromSuperview.
  view->willMoveToSuperview(me);
  view->detachFromSuperview();
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
  view->superview_ = me;
  // Back in the tree, it is drawn as a subview, no longer as leaving.
  if (animations_) std::erase_if(animations_->departing, [&](const auto& d) { return d.view == view; });
  // Now over or under other views than before, wherever it lies.
  view->displayVersion_ = cg::nextDisplayVersion();
  cg::noteDisplayChange();
  // The view and its subviews may have asked for layout before they came into this tree.
  layoutRequested.store(true, std::memory_order_relaxed);
  view->didMoveToSuperview();
  didAddSubview(view);
}

void View::detachFromSuperview() {
  // Runs no move hooks of its own; removeFromSuperview and insertSubview run them around it.
  auto parent = superview();
  if (!parent) return;
  auto me = self<View>();
  parent->willRemoveSubview(me);
  // Looked for from the end, where views removed newest first are: taking many of them away then
  // costs one step each, not a pass over all the others.
  auto& siblings = parent->subviews_;
  if (auto it = std::find(siblings.rbegin(), siblings.rend(), me); it != siblings.rend())
    siblings.erase(std::next(it).base());
  superview_.reset();
  cg::noteDisplayChange();
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  auto me = self<View>();  // keeps this alive until the hooks have run
  // A first responder inside gives the role up while it is still in the tree, so its owner can
  // still reach the views around it (a page moved for the keyboard moves back).
  if (auto responder = std::dynamic_pointer_cast<View>(currentFirstResponder());
      responder && responder->isDescendantOfView(this))
    responder->resignFirstResponder();
  // Order: the hook sees the old superview, then the view leaves the list, then the hook runs with
  // superview() already null.
  willMoveToSuperview(nullptr);
  detachFromSuperview();
  didMoveToSuperview();
}

// A view not among the subviews is ignored, and no move hooks run, since the superview is
// unchanged.
void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
  keep->displayDidChange();
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
  keep->displayDidChange();
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  // The walk starts at this view, so a view counts as its own descendant. A null argument gives
  // false.
  for (const View* v = this; v; v = v->superview_.lock().get())
    if (v == view) return true;
  return false;
}

std::shared_ptr<View> View::rootView() {
  auto v = self<View>();
  while (auto parent = v->superview()) v = parent;
  return v;
}

std::shared_ptr<Window> View::window() const {
  // The const self yields a const pointer; the cast only allows the walk through the non-const
  // superview().
  auto v = std::const_pointer_cast<View>(self<View>());
  while (auto parent = v->superview()) v = parent;
  return std::dynamic_pointer_cast<Window>(v);
}

// --- Layout ---------------------------------------------------------------------------------

void View::layoutIfNeeded() {
  // Holds the view alive in case layoutSubviews drops the last outside reference to it.
  auto keep = self<View>();
  if (needsLayout_) {
    // Cleared before layoutSubviews, so a request made from inside it stays for the next pass
    // instead of being wiped.
    needsLayout_ = false;
    layoutSubviews();
  }
  auto subs = subviews_;
  // Every subview is visited whatever its own flag; the copy guards against layoutSubviews
  // changing the list.
  for (auto& sub : subs) sub->layoutIfNeeded();
}

// The default keeps the current size, so sizeToFit on a plain view changes nothing.
cg::Size View::sizeThatFits(cg::Size) const { return bounds_.size; }

void View::sizeToFit() {
  cg::Size s = sizeThatFits(bounds_.size);
  // The frame's origin is kept and only its size replaced. Under a transform, setFrame leaves the
  // size unchanged.
  cg::Rect f = frame();
  setFrame({f.x(), f.y(), s.width, s.height});
}

void View::drawRect(const cg::Rect&) {}

namespace {
// How far past what it says it paints a view's drawing (text, strokes, smoothed edges) may reach.
constexpr double kDrawingMargin = 4;

cg::Rect join(const cg::Rect& a, const cg::Rect& b) {
  // An empty rectangle counts as absent, so joining it does not pull the result out to its origin.
  return a.isEmpty() ? b : b.isEmpty() ? a : a.unionWith(b);
}
}  // namespace

double View::drawingMargin() const { return kDrawingMargin; }

// Example: shown (0,0,100,40), no content extent, default margin 4, giving (-4,-4,108,48).
cg::Rect View::drawnRect(const cg::Rect& shown) const {
  cg::Rect r = shown;
  if (auto content = contentExtent()) r = join(r, *content);
  const double margin = drawingMargin();
  return r.insetBy(-margin, -margin);
}

std::optional<cg::Rect> View::visualRect(const cg::Rect& shown) const {
  const cg::Layer& layer = *layer_;
  const cg::Rect own(shown.origin, shown.size);
  cg::Rect r = own;
  if (!layer.masksToBounds()) {
    // Without clipping, sublayers may lie anywhere, so the extent is unknown.
    if (!layer.sublayers().empty()) return std::nullopt;
    // A layer of its own class draws its content over the bounds, smoothed at the edges.
    if (typeid(layer) != typeid(cg::Layer)) r = own.insetBy(-kDrawingMargin, -kDrawingMargin);
    if (drawsContent()) r = join(r, drawnRect(shown));
  }
  // The shadow lies under the view, outside any clip of its own.
  if (layer.hasShadow()) {
    const double reach = layer.shadowRadius() + 1;
    r = join(r,
             own.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height).insetBy(-reach, -reach));
  }
  return r;
}

// --- Coordinates ----------------------------------------------------------------------------

cg::Point View::pointToSuperview(cg::Point p) const {
  // Bounds coordinates are taken relative to the bounds centre, the transform acts about that
  // centre, and the centre then places the point. Example: bounds (0,0,20,10), centre (50,40):
  // (0,0) maps to (40,35); with bounds origin (0,30), the point (0,30) maps there instead.
  cg::Point q{p.x - bounds_.x() - bounds_.width() / 2, p.y - bounds_.y() - bounds_.height() / 2};
  if (!transform_.isIdentity()) q = transform_.apply(q);
  return {q.x + center_.x, q.y + center_.y};
}

cg::Point View::pointFromSuperview(cg::Point p) const {
  cg::Point q{p.x - center_.x, p.y - center_.y};
  // The exact inverse of pointToSuperview, step by step in reverse order.
  if (!transform_.isIdentity()) q = transform_.inverted().apply(q);
  return {q.x + bounds_.x() + bounds_.width() / 2, q.y + bounds_.y() + bounds_.height() / 2};
}

cg::Point View::pointToRoot(cg::Point p) const {
  const View* v = this;
  // The topmost view's own geometry is not applied: root coordinates are the root's bounds
  // coordinates.
  while (auto parent = v->superview_.lock()) {
    p = v->pointToSuperview(p);
    v = parent.get();
  }
  return p;
}

cg::Point View::pointFromRoot(cg::Point p) const {
  std::vector<const View*> chain;
  // Collects the views from this one up to the one just below the root, then applies them from the
  // top down.
  for (const View* v = this; v->superview_.lock(); v = v->superview_.lock().get()) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
  return p;
}

cg::Point View::convertPointToView(cg::Point point, const View* view) const {
  // Two views in different trees both pass through their own roots, whose spaces are then treated
  // as one.
  cg::Point root = pointToRoot(point);
  return view ? view->pointFromRoot(root) : root;
}

cg::Point View::convertPointFromView(cg::Point point, const View* view) const {
  cg::Point root = view ? view->pointToRoot(point) : point;
  return pointFromRoot(root);
}

namespace {

template <class Map>
cg::Rect mapRect(const cg::Rect& r, Map map) {
  // Maps the four corners and returns their bounding box, so a rotation yields a larger upright
  // rectangle.
  cg::Rect s = r.standardized();
  cg::Point corners[] = {map(cg::Point{s.minX(), s.minY()}), map(cg::Point{s.maxX(), s.minY()}),
                         map(cg::Point{s.minX(), s.maxY()}), map(cg::Point{s.maxX(), s.maxY()})};
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const auto& p : corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

cg::Rect View::convertRectToView(const cg::Rect& rect, const View* view) const {
  return mapRect(rect, [&](cg::Point p) { return convertPointToView(p, view); });
}

cg::Rect View::convertRectFromView(const cg::Rect& rect, const View* view) const {
  return mapRect(rect, [&](cg::Point p) { return convertPointFromView(p, view); });
}

// --- Touches --------------------------------------------------------------------------------

bool View::pointInside(cg::Point point, const Event*) const { return bounds_.contains(point); }

std::shared_ptr<View> View::hitTest(cg::Point point, const Event* event) {
  // These checks run before the subviews are visited, so a hidden or non-interactive view hides
  // its whole subtree from touches. They use model values, not what an animation shows.
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  // A subview lying outside this view's bounds cannot be hit, even when it is drawn there.
  if (!pointInside(point, event)) return nullptr;
  auto subs = subviews_;
  // Later subviews lie in front, so the walk runs from the back of the list.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto hit = (*it)->hitTest((*it)->pointFromSuperview(point), event)) return hit;
  }
  return self<View>();
}

std::shared_ptr<Responder> View::nextResponder() const {
  // A controller comes before the superview in the responder chain.
  if (auto controller = controller_.lock()) return controller;
  return superview();
}

}  // namespace ui

namespace ui {

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  // Null is ignored. There is no duplicate check, so adding the same recognizer twice lists it
  // twice.
  if (!recognizer) return;
  recognizer->view_ = self<View>();
  recognizers_.push_back(recognizer);
}

}  // namespace ui
