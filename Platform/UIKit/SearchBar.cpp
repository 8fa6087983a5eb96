/*
 * Draws a search field inside the bar: an optional gradient behind it, the field's background
 * image or a white rounded outline, a magnifier, and one line of text or the placeholder. Edits go
 * through edited_ and are taken only while the bar is first responder. Each edit keeps the caret
 * in view, redraws and tells the weakly held delegate. While editing, the line scrolls sideways.
 * textScroll works out the offset from the caret and the stored scroll_, and drawing and touch
 * placement both use it, so the caret, the text and a touch all agree.
 */
#include "UIKit/SearchBar.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Format.h"
#include "Graphics/Context.h"
#include "Graphics/Layer.h"
#include "Graphics/Text.h"
#include "UIKit/Control.h"
#include "UIKit/Font.h"
#include "UIKit/ViewDump.h"

namespace ui {

namespace {
constexpr double kFieldInset = 4;
constexpr double kFieldHeight = 30;
// Room at the field's left for the magnifier glyph.
constexpr double kGlyphWidth = 26;
constexpr double kFontSize = 14;
}  // namespace

SearchBar::SearchBar() { setOpaque(false); }

std::shared_ptr<SearchBar> SearchBar::initWithFrame(const cg::Rect& frame) {
  View::initWithFrame(frame);
  return self<SearchBar>();
}

void SearchBar::setText(std::string text) {
  edited_.setText(std::move(text));
  keepCaretInView();
  setNeedsDisplay();
}

void SearchBar::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}

void SearchBar::setSearchFieldBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
  fieldBackgrounds_[state] = std::move(image);
  setNeedsDisplay();
}

std::shared_ptr<Image> SearchBar::searchFieldBackgroundImageForState(unsigned state) const {
  // A state with no image, or a null one, falls back to the normal state's image, which may itself
  // be absent.
  if (auto it = fieldBackgrounds_.find(state); it != fieldBackgrounds_.end() && it->second) return it->second;
  auto it = fieldBackgrounds_.find(ControlStateNormal);
  return it == fieldBackgrounds_.end() ? nullptr : it->second;
}

void SearchBar::setShowsBarBackground(bool shows) {
  showsBarBackground_ = shows;
  setNeedsDisplay();
}

void SearchBar::setSearchFieldTextColor(Color color) {
  fieldTextColor_ = std::move(color);
  setNeedsDisplay();
}

cg::Rect SearchBar::searchFieldRect() const {
  cg::Rect b = bounds();
  double h = std::min(b.height(), kFieldHeight);
  // The field is at most 30 high and centred with a floored offset: bounds 320x44 give (4, 7, 312,
  // 30).
  return {b.x() + kFieldInset, b.y() + std::floor((b.height() - h) / 2),
          std::max(0.0, b.width() - 2 * kFieldInset), h};
}

bool SearchBar::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!View::becomeFirstResponder()) return false;
  setNeedsDisplay();
  // The strong reference keeps the bar alive in case the delegate releases it during the callback.
  auto keep = self<SearchBar>();
  if (auto d = delegate_.lock()) d->searchBarTextDidBeginEditing(*this);
  return true;
}

bool SearchBar::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  View::resignFirstResponder();
  // The next editing session starts its scroll from the line's start again.
  scroll_ = 0;
  setNeedsDisplay();
  auto keep = self<SearchBar>();
  if (auto d = delegate_.lock()) d->searchBarTextDidEndEditing(*this);
  return true;
}

bool SearchBar::simulateTyping(const std::string& typed) {
  if (isHidden() || !isUserInteractionEnabled()) return false;
  // Taking first responder first also sends the begin-editing callback before the text changes.
  if (!becomeFirstResponder()) return false;
  return insertText(typed);
}

bool SearchBar::insertText(const std::string& text) {
  if (!isFirstResponder()) return false;
  auto keep = self<SearchBar>();
  // Inserting replaces the empty range at the caret, and the caret ends just after the inserted
  // piece.
  edited_.replace(edited_.caret(), edited_.caret(), text);
  keepCaretInView();
  setNeedsDisplay();
  if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, edited_.text());
  return true;
}

bool SearchBar::cut(std::size_t from, std::size_t to) {
  // An empty range is refused, so deleting backward at the start or forward at the end changes
  // nothing and notifies no one.
  if (!isFirstResponder() || from == to) return false;
  auto keep = self<SearchBar>();
  edited_.replace(from, to, "");
  keepCaretInView();
  setNeedsDisplay();
  if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, edited_.text());
  return true;
}

bool SearchBar::deleteBackward() { return cut(edited_.previousPosition(), edited_.caret()); }

bool SearchBar::deleteForward() { return cut(edited_.caret(), edited_.nextPosition()); }

bool SearchBar::moveCaret(CaretMove move) {
  if (!isFirstResponder()) return false;
  const std::size_t before = edited_.caret();
  edited_.move(move);
  // A move that goes nowhere, such as left at the start, still succeeds but skips the redraw.
  if (edited_.caret() == before) return true;
  keepCaretInView();
  setNeedsDisplay();
  return true;
}

bool SearchBar::simulateSearchKey() {
  if (!isFirstResponder()) return false;
  auto keep = self<SearchBar>();
  if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
  return true;
}

// The bar keeps the touch for itself; lifting it inside gives the bar the keyboard.
void SearchBar::touchesBegan(const TouchSet&, const Event*) {}

void SearchBar::touchesEnded(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  const cg::Point at = touches.front()->locationInView(this);
  // The caret goes between the characters nearest the touch, in the text as it showed.
  const double scroll = textScroll();
  if (!bounds().contains(at) || !becomeFirstResponder()) return;
  const cg::Rect r = textRect();
  // The touch's x becomes a layout offset: with the field at x 4, the text starts at 30, so a
  // touch at 100 with scroll 20 lands at 90. The y is held at mid-line, so only x chooses the
  // position.
  edited_.setCaret(placedCaret(edited_.text(), Font::systemFontOfSize(kFontSize)->cgFont(),
                               {at.x - r.x() + scroll, r.height() / 2}));
  keepCaretInView();
  setNeedsDisplay();
}

cg::Rect SearchBar::textRect() const {
  const cg::Rect field = searchFieldRect();
  const double lineHeight = std::ceil(Font::systemFontOfSize(kFontSize)->lineHeight());
  // The text starts past the magnifier's room and stops 6 short of the field's right edge: a field
  // 312 wide gives text 280 wide.
  return {field.x() + kGlyphWidth, field.y() + std::floor((field.height() - lineHeight) / 2),
          std::max(0.0, field.width() - kGlyphWidth - 6), lineHeight};
}

double SearchBar::textScroll() const {
  if (!isFirstResponder()) return 0;
  return scrolledToCaret(edited_.text(), Font::systemFontOfSize(kFontSize)->cgFont(), edited_.caret(),
                         textRect().width(), scroll_);
}

void SearchBar::drawRect(const cg::Rect&) {
  cg::Context* ctx = cg::currentContext();
  if (!ctx) return;
  cg::Rect b = bounds();
  if (showsBarBackground_) {
    // The gradient runs from top to bottom, lighter at the top. The saved state keeps its clip
    // from reaching the field.
    cg::Gradient g{{cg::Color::white(0.78), cg::Color::white(0.62)}, {}};
    ctx->saveGState();
    ctx->clipToRect(b);
    ctx->drawLinearGradient(g, {b.x(), b.y()}, {b.x(), b.maxY()});
    ctx->restoreGState();
  }
  cg::Rect field = searchFieldRect();
  // The normal state's background is drawn whether or not the bar is editing.
  if (auto image = searchFieldBackgroundImageForState(ControlStateNormal)) {
    image->drawInRect(field);
  } else {
    // The outline is inset by half a point so its 1-point stroke stays inside the field, and its
    // radius of half the height rounds the ends fully.
    cg::Path outline = cg::Path::roundedRect(field.insetBy(0.5, 0.5), field.height() / 2);
    ctx->setFillColor(cg::Color::white(1));
    ctx->fillPath(outline);
    ctx->setStrokeColor(cg::Color::white(0.6));
    ctx->setLineWidth(1);
    ctx->strokePath(outline);
  }
  // The magnifier: a ring and its handle.
  double r = 4.5, cx = field.x() + 12, cy = field.midY() - 1;
  ctx->setStrokeColor(cg::Color::white(0.45));
  ctx->setLineWidth(1.5);
  ctx->strokeEllipseInRect({cx - r, cy - r, 2 * r, 2 * r});
  ctx->beginPath();
  ctx->moveTo({cx + r * 0.7, cy + r * 0.7});
  ctx->addLineTo({cx + r * 1.6, cy + r * 1.6});
  ctx->strokePath();

  auto font = Font::systemFontOfSize(kFontSize);
  const std::string& text = edited_.text();
  bool empty = text.empty();
  const std::string& shown = empty ? placeholder_ : text;
  const cg::Rect textRect = this->textRect();
  ctx->saveGState();
  ctx->clipToRect(field);
  if (isFirstResponder() && !empty) {
    // Editing, the line scrolls under the field to keep the caret in view: it is cut at the text's
    // edges (and half a caret beyond), not short of the end.
    const double scroll = textScroll();
    // The clip is intersected with the field, so the scrolled line shows only across the text rect
    // and a point either side.
    ctx->clipToRect({textRect.x() - 1, field.y(), textRect.width() + 2, field.height()});
    ctx->setFillColor(fieldTextColor_.cgColor());
    drawOneLine(*ctx, text, font->cgFont(), {textRect.x() - scroll, textRect.y()});
    if (isCaretBlinkOn()) {
      const double x = caretOffset(text, font->cgFont(), edited_.caret()) - scroll;
      drawCaret(*ctx, {textRect.x() + x, textRect.y(), 0, textRect.height()});
    }
  } else {
    if (!shown.empty()) {
      // The placeholder is drawn in light grey and real text in the field's color. Outside
      // editing, both are cut off at the tail with an ellipsis.
      ctx->setFillColor(empty ? cg::Color::white(0.7) : fieldTextColor_.cgColor());
      cg::drawText(*ctx, shown, textRect, font->cgFont(), cg::LineBreakMode::TruncateTail,
                   cg::TextAlignment::Left);
    }
    // While editing an empty field, the caret blinks at the start of the text rect, over the
    // placeholder.
    if (isFirstResponder() && isCaretBlinkOn())
      drawCaret(*ctx, {textRect.x(), textRect.y(), 0, textRect.height()});
  }
  ctx->restoreGState();
}

void SearchBar::appendDumpAttributes(std::string& line) const {
  View::appendDumpAttributes(line);
  // The text is always dumped, even when empty. The placeholder and the field background are
  // listed only when present.
  line += ns::format(" text=\"%@\"", edited_.text());
  if (!placeholder_.empty()) line += ns::format(" placeholder=\"%@\"", placeholder_);
  if (auto image = searchFieldBackgroundImageForState(ControlStateNormal))
    line += " fieldBackground=" + image->describeSource();
  if (!showsBarBackground_) line += " noBarBackground";
  line += " fieldTextColor=" + fieldTextColor_.describe();
  if (isFirstResponder()) line += " firstResponder";
}

}  // namespace ui
