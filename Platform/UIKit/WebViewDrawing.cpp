/*
 * Lays out a simple web page in a WebView, draws it, and turns touches into link follows, button
 * presses and field focus. pageLayout flows the title, words, fields and buttons into boxes,
 * wrapping them onto new lines. drawRect, placeFieldView and touchesEnded each recompute that
 * layout instead of keeping it. While a field is focused and the view is first responder, a
 * FieldView subview over its box draws that field, so caret blinks and edits redraw only that
 * subview. A touch sets focusedField_, fieldCaret_ and fieldScroll_, fieldChanged keeps the scroll
 * following the caret, and resignFirstResponder clears the state.
 */
#include <algorithm>
#include <optional>

#include "Foundation/String.h"
#include "Graphics/Context.h"
#include "Graphics/Text.h"
#include "UIKit/Touch.h"
#include "UIKit/WebView.h"

namespace ui {

namespace {

// Layout distances: kMargin edges the page and starts every line, kLineGap separates lines,
// kFieldWidth caps a field's width, and kBoxPadding insets the text inside fields and buttons.
constexpr double kMargin = 8;
constexpr double kLineGap = 4;
constexpr double kFieldWidth = 200;
constexpr double kBoxPadding = 4;

// The function-local static builds the font once, on first use.
const cg::Font& bodyFont() {
  static const cg::Font font = cg::Font::systemFont(14);
  return font;
}
const cg::Font& titleFont() {
  static const cg::Font font = cg::Font::boldSystemFont(18);
  return font;
}

const cg::Color kLinkBlue = cg::Color::rgba(0, 0, 0.8);
const cg::Color kFieldOutline = cg::Color::rgba(0.55, 0.55, 0.55);
const cg::Color kButtonGrey = cg::Color::rgba(0.85, 0.85, 0.85);

// As many bullets as the value has characters.
std::string bullets(const std::string& value) {
  std::string out;
  // One bullet per unit counted by ns::utf16Length, not per byte of the string.
  for (std::size_t i = 0, n = ns::utf16Length(value); i < n; ++i) out += "\u2022";
  return out;
}

// Places boxes left to right, starting a new line when the next does not fit.
class Flow {
 public:
  Flow(double width, double top) : width_(width), y_(top) {}

  void place(WebView::Box box, cg::Size size) {
    // A wrap happens only when the line already holds something, so a box wider than the whole
    // line still goes on its own line. Example: width 304, x_ 290 and a box 30 wide give 320 >
    // 312, so the box moves down.
    if (x_ > kMargin && x_ + size.width > kMargin + width_) newLine();
    box.rect = {x_, y_, size.width, size.height};
    x_ += size.width;
    // A line is as tall as its tallest box.
    lineHeight_ = std::max(lineHeight_, size.height);
    boxes.push_back(std::move(box));
  }
  void space() { x_ += cg::measureText(" ", bodyFont()).width; }
  void newLine() {
    // A line advances by at least one body-font line, even if its boxes are shorter, plus the gap.
    y_ += std::max(lineHeight_, bodyFont().lineHeight()) + kLineGap;
    x_ = kMargin;
    lineHeight_ = 0;
  }
  // Exact equality holds because newLine assigns kMargin itself, and both space() and place() only
  // move x_ right.
  bool atLineStart() const { return x_ == kMargin; }

  std::vector<WebView::Box> boxes;

 private:
  double width_;
  double x_ = kMargin;
  double y_;
  double lineHeight_ = 0;
};

// A field's outlined box and what it shows, moved left by the scroll; the caret where one is given.
void drawField(cg::Context& ctx, const cg::Rect& r, const std::string& shown, bool focused,
               std::optional<std::size_t> caret, double scroll = 0) {
  ctx.setStrokeColor(focused ? kLinkBlue : kFieldOutline);
  ctx.setLineWidth(1);
  // The rectangle is inset by half a point so that a 1-wide stroke lands inside r rather than
  // straddling its edge.
  ctx.strokeRect(r.insetBy(0.5, 0.5));
  ctx.setFillColor(cg::Color::black());
  const cg::Rect inside = r.insetBy(kBoxPadding, kBoxPadding);
  // An unfocused field is clipped to its padded inside and never scrolled.
  if (!focused) {
    cg::drawText(ctx, shown, inside, bodyFont(), cg::LineBreakMode::Clip, cg::TextAlignment::Left);
    return;
  }
  // The focused field's line scrolls under the box to keep the caret in view.
  ctx.saveGState();
  // The clip is 1 wider on each side and as tall as the whole box, so a caret at either end of the
  // text is not cut off.
  ctx.clipToRect({inside.x() - 1, r.y(), inside.width() + 2, r.height()});
  drawOneLine(ctx, shown, bodyFont(), {inside.x() - scroll, inside.y()});
  if (caret)
    drawCaret(ctx, {inside.x() + caretOffset(shown, bodyFont(), *caret) - scroll, inside.y(), 0,
                    bodyFont().lineHeight()});
  // Restoring drops the clip for whatever draws next.
  ctx.restoreGState();
}

std::string shownValue(const WebPage::Field& field) {
  // Only password fields show bullets; every other type shows its value as it is.
  return field.type == "password" ? bullets(field.value) : field.value;
}

}  // namespace

// An overlay drawn over the focused field's box. It holds the WebView weakly, so the subview does
// not own its parent.
class WebView::FieldView final : public View {
 public:
  FieldView(std::weak_ptr<WebView> web) : web_(std::move(web)) { setOpaque(false); }
  bool drawsContent() const override { return true; }
  void drawRect(const cg::Rect&) override {
    cg::Context* ctx = cg::currentContext();
    auto web = web_.lock();
    // The method draws nothing if the WebView is gone, no field is focused, or the focused index
    // no longer falls within the page's fields.
    if (!ctx || !web || !web->focusedField_ || *web->focusedField_ >= web->page_.fields.size()) return;
    // The caret is passed only while the view is first responder and the blink is on; otherwise
    // nullopt hides it.
    const bool caret = web->isFirstResponder() && isCaretBlinkOn();
    ctx->setFillColor(cg::Color::white(1));
    ctx->fillRect(bounds());
    // fieldScroll() is recomputed for the current caret and width instead of using the stored
    // fieldScroll_.
    drawField(*ctx, bounds(), shownValue(web->page_.fields[*web->focusedField_]), true,
              caret ? std::optional(web->fieldCaret_) : std::nullopt, web->fieldScroll());
  }

 private:
  std::weak_ptr<WebView> web_;
};

// The overlay's place is the focused field's box in a fresh layout, and only while this view is
// first responder.
void WebView::placeFieldView() {
  std::optional<cg::Rect> at;
  if (focusedField_ && isFirstResponder())
    for (const Box& box : pageLayout())
      if (box.kind == WebPage::Item::Kind::field && box.index == *focusedField_) at = box.rect;
  // With no box to cover, the overlay is removed and dropped, so drawRect draws that field with
  // the rest of the page again.
  if (!at) {
    if (fieldView_) fieldView_->removeFromSuperview();
    fieldView_.reset();
    return;
  }
  if (!fieldView_) {
    // The overlay is created once and kept across calls.
    fieldView_ = std::make_shared<FieldView>(std::weak_ptr<WebView>(self<WebView>()));
    fieldView_->initWithFrame(*at);
    // Touches on the field are the page's.
    fieldView_->setUserInteractionEnabled(false);
    addSubview(fieldView_);
  }
  // The frame is set on every call because a new layout can move the box.
  fieldView_->setFrame(*at);
  fieldView_->setNeedsDisplay();
}

double WebView::fieldScroll() const {
  if (!fieldView_ || !focusedField_ || *focusedField_ >= page_.fields.size()) return 0;
  // The text width is the view's width less padding on both sides, never negative. Example: 200
  // wide gives 192.
  const double width = std::max(0.0, fieldView_->bounds().width() - 2 * kBoxPadding);
  // The stored fieldScroll_ is passed in, so the result depends on where the line was scrolled
  // before.
  return scrolledToCaret(shownValue(page_.fields[*focusedField_]), bodyFont(), fieldCaret_, width,
                         fieldScroll_);
}

void WebView::fieldChanged() {
  // The result is stored so the next computation starts from it.
  fieldScroll_ = fieldScroll();
  setNeedsCaretDisplay();
}

// Only the overlay is redrawn when it exists; otherwise the whole page is.
void WebView::setNeedsCaretDisplay() {
  if (fieldView_)
    fieldView_->setNeedsDisplay();
  else
    setNeedsDisplay();
}

std::vector<WebView::Box> WebView::pageLayout() const {
  // The content width lies between the two margins.
  double width = std::max(0.0, bounds().width() - 2 * kMargin);
  double top = kMargin;
  std::vector<Box> title;
  if (!page_.title.empty()) {
    // The 1e6 height leaves the title free to wrap to as many lines as it needs.
    cg::Size size = cg::measureText(page_.title, titleFont(), {width, 1e6}, cg::LineBreakMode::WordWrap);
    title.push_back({WebPage::Item::Kind::text, 0, page_.title, {kMargin, top, size.width, size.height}});
    top += size.height + 2 * kLineGap;
  }
  Flow flow(width, top);
  // The title, when present, is the first box, which drawRect relies on to pick the title font.
  flow.boxes = std::move(title);
  // Text runs and links wrap between words; each word is a box of its own.
  auto words = [&](WebPage::Item::Kind kind, std::size_t index, const std::string& text) {
    // Splitting on single spaces yields empty pieces for runs of spaces, and these are skipped.
    for (const std::string& word : ns::componentsSeparatedByString(text, " ")) {
      if (word.empty()) continue;
      if (!flow.atLineStart()) flow.space();
      flow.place({kind, index, word, {}}, cg::measureText(word, bodyFont()));
    }
  };
  for (const WebPage::Item& item : page_.items) {
    switch (item.kind) {
      case WebPage::Item::Kind::lineBreak:
        // A break only ends a line that holds something, so consecutive breaks make no blank
        // lines.
        if (!flow.atLineStart()) flow.newLine();
        break;
      case WebPage::Item::Kind::text:
      case WebPage::Item::Kind::link:
        words(item.kind, item.index, item.text);
        break;
      case WebPage::Item::Kind::field: {
        const WebPage::Field& field = page_.fields[item.index];
        // Hidden fields get no box, so they are neither drawn nor touchable.
        if (field.type == "hidden") break;
        if (!flow.atLineStart()) flow.space();
        // The box carries the shown text (bullets for a password), which both drawing and caret
        // placement use.
        flow.place({item.kind, item.index, shownValue(field), {}},
                   {std::min(kFieldWidth, width), bodyFont().lineHeight() + 2 * kBoxPadding});
        break;
      }
      case WebPage::Item::Kind::button: {
        if (!flow.atLineStart()) flow.space();
        cg::Size text = cg::measureText(item.text, bodyFont());
        flow.place({item.kind, item.index, item.text, {}},
                   {text.width + 4 * kBoxPadding, text.height + 2 * kBoxPadding});
        break;
      }
    }
  }
  return std::move(flow.boxes);
}

void WebView::drawRect(const cg::Rect&) {
  cg::Context* ctx = cg::currentContext();
  if (!ctx) return;
  ctx->saveGState();
  ctx->setFillColor(cg::Color::white(1));
  ctx->fillRect(bounds());
  ctx->clipToRect(bounds());
  // Only the first box can be the title, and only when the page has one.
  bool first = !page_.title.empty();
  for (const Box& box : pageLayout()) {
    const cg::Rect& r = box.rect;
    switch (box.kind) {
      case WebPage::Item::Kind::text:
        ctx->setFillColor(cg::Color::black());
        if (first)
          cg::drawText(*ctx, box.text, r, titleFont(), cg::LineBreakMode::WordWrap, cg::TextAlignment::Left);
        else
          cg::drawText(*ctx, box.text, r.origin, bodyFont());
        break;
      case WebPage::Item::Kind::link:
        ctx->setFillColor(kLinkBlue);
        cg::drawText(*ctx, box.text, r.origin, bodyFont());
        break;
      case WebPage::Item::Kind::field:
        // The focused field's own view draws it over the page.
        if (!(fieldView_ && focusedField_ == box.index)) drawField(*ctx, r, box.text, false, std::nullopt);
        break;
      case WebPage::Item::Kind::button:
        ctx->setFillColor(kButtonGrey);
        ctx->fillRect(r);
        ctx->setFillColor(cg::Color::black());
        cg::drawText(*ctx, box.text, {r.x() + 2 * kBoxPadding, r.y() + kBoxPadding}, bodyFont());
        break;
      case WebPage::Item::Kind::lineBreak:
        break;
    }
    first = false;
  }
  ctx->restoreGState();
}

// Nothing happens until the touch ends.
void WebView::touchesBegan(const TouchSet&, const Event*) {}

void WebView::touchesEnded(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  // Only one touch of the set is used.
  cg::Point at = (*touches.begin())->locationInView(this);
  // This keeps a strong reference to the view for the rest of the method while link and button
  // handlers run.
  auto keep = self<WebView>();
  // The first box containing the point decides; text boxes fall through to default and the search
  // goes on.
  for (const Box& box : pageLayout()) {
    if (!box.rect.contains(at)) continue;
    switch (box.kind) {
      case WebPage::Item::Kind::link:
        resignFirstResponder();
        followLinkAtIndex(box.index);
        return;
      case WebPage::Item::Kind::button:
        resignFirstResponder();
        pressButtonAtIndex(box.index);
        return;
      case WebPage::Item::Kind::field: {
        // The keyboard shows for the field, so the role is taken with the field already set.
        auto previous = focusedField_;
        focusedField_ = box.index;
        // If the role cannot be taken, the previous focus is put back and nothing else changes.
        if (!isFirstResponder() && !becomeFirstResponder()) {
          focusedField_ = previous;
          return;
        }
        // The caret goes between the characters nearest the touch (a password's bullets stand one
        // for each unit of its value), in the line as it is scrolled when the field was focused.
        const double scroll = previous == focusedField_ ? fieldScroll() : 0;
        fieldScroll_ = scroll;
        // The touch is made relative to the text's start and shifted by the scroll. Example: a box
        // at x 8, a touch at 60 and a scroll of 20 give 60 − 8 − 4 + 20 = 68.
        fieldCaret_ =
            placedCaret(box.text, bodyFont(),
                        {at.x - box.rect.x() - kBoxPadding + scroll, at.y - box.rect.y() - kBoxPadding});
        // The page is redrawn, then the overlay is placed, then fieldChanged recomputes the scroll
        // against the overlay's new width and redraws it.
        setNeedsDisplay();
        placeFieldView();
        fieldChanged();
        return;
      }
      default:
        break;
    }
  }
  // A touch on text or on empty space ends editing.
  resignFirstResponder();
}

bool WebView::resignFirstResponder() {
  bool had = isFirstResponder();
  // The role goes before the field: the keyboard hides for the field it showed for.
  bool resigned = Responder::resignFirstResponder();
  // The state is cleared when the view held the role or merely had a focused field.
  if (resigned && (had || focusedField_)) {
    focusedField_.reset();
    fieldScroll_ = 0;
    setNeedsDisplay();
    // With focusedField_ reset, placeFieldView removes the overlay.
    placeFieldView();
  }
  return resigned;
}

}  // namespace ui
