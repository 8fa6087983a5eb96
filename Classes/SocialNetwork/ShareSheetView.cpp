/*
 * Builds and runs the common share sheet: setUpSheet sizes the sheet and stores the message, URL
 * and poster path; makePanel adds contentView and bgView; loadMessageEditor fills bgView with the
 * editor. That order is needed, since makePanel reads phoneVariant_ and loadMessageEditor reads
 * the stored texts and adds to bgView_. Taps end in beginSend, endSend or closeSheet, which share
 * the sending_ and closed_ flags. The text view delegate methods move the host page or the panel
 * for the keyboard, and keyboardUp_ tells the later animation steps and the orientation handler
 * whether editing is still under way.
 */
#include "Classes/SocialNetwork/ShareSheetView.h"

#include "Classes/TLImageFetch.h"
#include "Classes/TLSettings.h"
#include "Foundation/FileManager.h"
#include "Foundation/Format.h"
#include "Foundation/RunLoop.h"
#include "UIKit/Application.h"
#include "UIKit/Device.h"
#include "UIKit/Image.h"
#include "UIKit/Screen.h"

namespace {
// Duration of every frame animation below: the keyboard moves and the orientation change.
constexpr double kAnimation = 0.3;
// Points the host page moves up when editing begins and down when it ends; a lowering undoes a
// raising only when the two come in pairs.
constexpr double kKeyboardShift = 220.0;
// Two lines of the message and the field's margins.
constexpr double kMinFieldHeight = 44.0;
// Name the delayed post is scheduled under, so endSend cancels only that request, while closeSheet
// cancels every request of the sheet.
constexpr const char* kSendSelector = "postAfterDelay";
}  // namespace

// The observer is added in setUpSheet for the phone sheets; its block holds only a weak pointer,
// so it never keeps the sheet alive.
ShareSheetView::~ShareSheetView() { ns::NotificationCenter::defaultCenter()->removeObserver(this); }

// The title goes between single quotes, which loadMessageEditor later cuts out with
// stringBetweenString for the label beside the poster.
std::string ShareSheetView::messageForTitle(const std::string& title) {
  return ns::format("Смотрю  '%@' на мобильном ", title) + "http://" + TLSettings::serviceHost() +
         "/about/mobile";
}

// Given as 0 to 255 components over 255; the same colour is used for the panel, the field label,
// the field's border and the poster title.
ui::Color ShareSheetView::panelColor() {
  return ui::Color::colorWithRed(100 / 255.0, 130 / 255.0, 170 / 255.0, 1);
}

// Only a main screen exactly 568 points tall counts; every other height takes the shorter layouts.
bool ShareSheetView::isTallPhone() { return ui::Screen::mainScreen()->bounds().height() == 568; }

bool ShareSheetView::isLandscapeNow() {
  return ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation());
}

// Fixed sizes rather than the screen's bounds, swapped when the status bar is sideways: a tall
// phone in landscape gives {0, 0, 568, 320}.
cg::Rect ShareSheetView::sheetFrameForDevice() {
  bool landscape = isLandscapeNow();
  cg::Size size = ui::isPad() ? cg::Size{768, 1024} : isTallPhone() ? cg::Size{320, 568} : cg::Size{320, 480};
  return landscape ? cg::Rect{0, 0, size.height, size.width} : cg::Rect{0, 0, size.width, size.height};
}

// The pad's panel does not change with orientation; any phone in landscape gets a square 320
// panel.
cg::Size ShareSheetView::panelSizeForDevice() {
  if (ui::isPad()) return {400, 500};
  if (isLandscapeNow()) return {320, 320};
  return isTallPhone() ? cg::Size{320, 560} : cg::Size{320, 470};
}

void ShareSheetView::setUpSheet(const std::optional<cg::Rect>& variantFrame, std::string message,
                                std::string filmURL, std::string imageFilePath) {
  // A variant is known only by the frame it brings; makePanel, panelWithinSheet, loadMessageEditor
  // and the keyboard code all branch on this flag.
  phoneVariant_ = variantFrame.has_value();
  initWithFrame(variantFrame ? *variantFrame : sheetFrameForDevice());
  setBackgroundColor(ui::Color::clearColor());
  if (!phoneVariant_) {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    if (!ui::isPad()) {
      // Only the full-screen phone sheet listens for turns; changeOrientation then acts only in
      // the player.
      std::weak_ptr<ShareSheetView> weak = self<ShareSheetView>();
      ns::NotificationCenter::defaultCenter()->addObserver(
          self<ShareSheetView>(),
          [weak](const ns::Notification& n) {
            if (auto me = weak.lock()) me->changeOrientation(n);
          },
          ui::kApplicationWillChangeStatusBarOrientationNotification);
    }
  }
  message_ = std::move(message);
  filmURL_ = std::move(filmURL);
  imageFilePath_ = std::move(imageFilePath);
}

void ShareSheetView::makePanel(const cg::Rect& frame) {
  // The panel keeps its width and floats horizontally as the sheet resizes.
  contentView_ = std::make_shared<ui::View>()->initWithFrame(frame);
  contentView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                    ui::ViewAutoresizingFlexibleRightMargin);
  contentView_->setBackgroundColor(ui::Color::clearColor());
  addSubview(contentView_);
  // The rounded background covers the whole panel from the panel's own origin.
  bgView_ = std::make_shared<ui::View>()->initWithFrame({0, 0, frame.width(), frame.height()});
  if (!phoneVariant_)
    bgView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  bgView_->setBackgroundColor(panelColor());
  bgView_->layer()->setCornerRadius(10.0);
  contentView_->addSubview(bgView_);
}

// Example: sheet 480 tall, panel at y 20 and 500 tall: the height becomes 480, then the bottom at
// 500 is past 480, so y becomes 0. A panel at y 100, 470 tall moves to y 10.
cg::Rect ShareSheetView::panelWithinSheet(cg::Rect panel) const {
  if (phoneVariant_) return panel;
  double height = bounds().height();
  if (panel.height() > height) panel.size.height = height;
  if (panel.y() + panel.height() > height) panel.origin.y = height - panel.height();
  return panel;
}

void ShareSheetView::layoutSubviews() {
  // Before makePanel there is nothing to lay out.
  if (!contentView_) return;
  cg::Rect panel = panelWithinSheet(contentView_->frame());
  // The frame is set only when clamping changed it.
  if (panel != contentView_->frame()) contentView_->setFrame(panel);
}

// With start and end both "'", "see 'X' now" gives "X"; "see 'X" gives "X" too, because a missing
// end mark takes the rest of the text; "''" gives none.
std::optional<std::string> ShareSheetView::stringBetweenString(std::string_view start, std::string_view end,
                                                               std::string_view inner) {
  std::size_t at = inner.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  at += start.size();
  std::size_t stop = end.empty() ? std::string_view::npos : inner.find(end, at);
  std::string_view found =
      inner.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
  if (found.empty()) return std::nullopt;
  return std::string(found);
}

std::shared_ptr<ui::Button> ShareSheetView::imageButton(const cg::Rect& frame, const std::string& title,
                                                        unsigned mask) {
  // The title lies on a label of fixed size {0, 5, 100, 20}, which matches the 100 point wide
  // buttons the editor makes, rather than in the button's own title.
  auto button = ui::Button::buttonWithType(ui::ButtonType::custom);
  button->setFrame(frame);
  button->setBackgroundImage(ui::Image::imageNamed("socBtnBg.png"), ui::ControlStateNormal);
  button->setAutoresizingMask(mask);
  auto label = std::make_shared<ui::Label>()->initWithFrame({0, 5, 100, 20});
  label->setText(title);
  label->setTextColor(ui::Color::whiteColor());
  label->setFont(ui::Font::boldSystemFontOfSize(17));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clearColor());
  button->addSubview(label);
  return button;
}

std::shared_ptr<ui::Button> ShareSheetView::makeCloseButton(double panelWidth) {
  auto close = ui::Button::buttonWithType(ui::ButtonType::custom);
  // 33 points square, 5 points from the panel's top and right edges; it fires on touch down.
  close->setFrame({panelWidth - 38, 5, 33, 33});
  close->setImage(ui::Image::imageNamed("closeFB_.png"), ui::ControlStateNormal);
  close->addTarget(self<ShareSheetView>(), &ShareSheetView::closeSheet, ui::ControlEventTouchDown);
  return close;
}

// Needs bgView_ from makePanel, and message_, imageFilePath_ and phoneVariant_ from setUpSheet.
// The editor is inset 8 points on every side of the panel.
void ShareSheetView::loadMessageEditor(const EditorStyle& style, double panelWidth, double panelHeight) {
  auto me = self<ShareSheetView>();
  messageInputView_ = std::make_shared<ui::View>()->initWithFrame({8, 8, panelWidth - 16, panelHeight - 16});
  messageInputView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                         ui::ViewAutoresizingFlexibleHeight);
  messageInputView_->setBackgroundColor(ui::Color::whiteColor());
  double editorWidth = messageInputView_->frame().width();
  double editorHeight = messageInputView_->frame().height();

  auto logo = std::make_shared<ui::ImageView>()->initWithFrame({0, 0, editorWidth, 40});
  // Without the named image the logo view stays empty.
  if (auto image = ui::Image::imageNamed(style.logo))
    logo->setImage(image->stretchableImageWithLeftCapWidth(style.logoCap, 0));

  // The field and its label. The field ends 5 points above the buttons; where that leaves too little
  // of it (a phone turned sideways), the label and field move up to just below the poster.
  cg::Rect fieldFrame = style.fieldFrame;
  double labelY = 150;
  const double fieldFoot = editorHeight - 40;
  // Example, a 320 tall phone panel: the editor is 304 tall, so fieldFoot is 264; a field at y 180
  // and 150 tall is cut to 84, which is enough. One at y 230 would keep 34, under kMinFieldHeight,
  // so it moves to y 150 with 114 points and the label to y 128.
  if (fieldFrame.maxY() > fieldFoot) fieldFrame.size.height = std::max(0.0, fieldFoot - fieldFrame.y());
  if (fieldFrame.height() < kMinFieldHeight) {
    labelY = 128;
    fieldFrame.origin.y = 150;
    fieldFrame.size.height = std::max(0.0, fieldFoot - fieldFrame.y());
  }
  // A variant's label spans the sheet's width; the others span the panel's.
  auto label = messageLabel_ = std::make_shared<ui::Label>()->initWithFrame(
      {15, labelY, phoneVariant_ ? bounds().width() : panelWidth, 20});
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextAlignment(ui::TextAlignment::Left);
  label->setText("Сообщение:");
  label->setTextColor(panelColor());
  label->setFont(ui::Font::boldSystemFontOfSize(style.labelFontSize));
  messageField_ = std::make_shared<ui::TextView>()->initWithFrame(fieldFrame);
  // The field follows the editor's height except in a variant.
  if (!phoneVariant_) messageField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
  messageField_->setText(message_);
  messageField_->setFont(ui::Font::systemFontOfSize(16));
  messageField_->layer()->setBorderWidth(1.0);
  messageField_->layer()->setBorderColor(panelColor().cgColor());
  messageField_->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(me));
  // The Done key works with textViewShouldChangeTextInRangeReplacementText, which turns a typed
  // newline into the end of editing.
  messageField_->setReturnKeyType(ui::ReturnKeyType::done);
  messageInputView_->addSubview(label);
  messageInputView_->addSubview(messageField_);

  // Send at the editor's right and Cancel at its left, both 5 points above its bottom; their
  // resizing mask comes from the style.
  sendButton_ = imageButton({editorWidth - 105, editorHeight - 35, 100, 30}, "Отправить", style.buttonMask);
  sendButton_->addTarget(me, &ShareSheetView::sendMessageBtnClick, ui::ControlEventTouchUpInside);
  cancelButton_ = imageButton({5, editorHeight - 35, 100, 30}, "Отмена", style.buttonMask);
  cancelButton_->addTarget(me, &ShareSheetView::cancelMessageBtnClick, ui::ControlEventTouchUpInside);
  messageInputView_->addSubview(sendButton_);
  messageInputView_->addSubview(cancelButton_);

  // The title between the message's first two single quotes, beside the poster and as tall, so that
  // three lines of it show and none runs under the poster.
  const cg::Rect posterFrame{5, 50, 121, 76};
  // The poster ends at x 126, so the title starts at 134; in a 304 wide editor it is 166 points
  // wide.
  const double titleX = posterFrame.maxX() + 8;
  posterTitleLabel_ = std::make_shared<ui::Label>()->initWithFrame(
      {titleX, posterFrame.y(), std::max(0.0, editorWidth - 4 - titleX), posterFrame.height()});
  // A message with no quoted text leaves the label empty; a found title is shown in double quotes.
  if (auto title = stringBetweenString("'", "'", message_))
    posterTitleLabel_->setText(ns::format("\"%@\"", *title));
  posterTitleLabel_->setBackgroundColor(ui::Color::clearColor());
  posterTitleLabel_->setTextColor(panelColor());
  posterTitleLabel_->setTextAlignment(ui::TextAlignment::Center);
  posterTitleLabel_->setFont(ui::Font::boldSystemFontOfSize(14));
  posterTitleLabel_->setNumberOfLines(3);
  messageInputView_->addSubview(posterTitleLabel_);

  filmImage_ = std::make_shared<ui::ImageView>()->initWithFrame(posterFrame);
  filmImage_->setContentMode(ui::ViewContentMode::scaleAspectFit);
  filmImage_->layer()->setCornerRadius(6.0);
  filmImage_->setBackgroundColor(ui::Color::blackColor());
  filmImage_->setImage(ui::Image::imageNamed("TLCinemaEmpty_.png"));
  // The poster replaces the placeholder once read, off the main thread and at the view's pixels.
  if (!imageFilePath_.empty() && ns::FileManager::defaultManager()->fileExistsAtPath(imageFilePath_)) {
    std::weak_ptr<ui::ImageView> weakImage = filmImage_;
    TLImageFetch::readImageForMain(imageFilePath_, TLImageFetch::pixelBox(filmImage_->bounds().size),
                                   [weakImage](const std::shared_ptr<ui::Image>& poster) {
                                     auto view = weakImage.lock();
                                     if (view && poster) view->setImage(poster);
                                   });
  }

  messageInputView_->addSubview(logo);
  messageInputView_->addSubview(filmImage_);
  bgView_->addSubview(messageInputView_);

  logoutButton_ = ui::Button::buttonWithType(ui::ButtonType::custom);
  // The close button overlaps the editor's top right corner (30 points of it): the logout button
  // ends 6 points before it, so its title stands clear of the close button.
  logoutButton_->setFrame({editorWidth - 96, 12, 60, 20});
  logoutButton_->setTitle("выйти", ui::ControlStateNormal);
  logoutButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(14));
  logoutButton_->setTitleColor(ui::Color::grayColor(), ui::ControlStateHighlighted);
  logoutButton_->addTarget(me, &ShareSheetView::logoutButtonClick, ui::ControlEventTouchUpInside);
  messageInputView_->addSubview(logoutButton_);
}

bool ShareSheetView::beginSend(double delay, std::function<void()> post) {
  // Refused while a send is under way, after closing, or before the editor exists.
  if (sending_ || closed_ || !messageInputView_) return false;
  sending_ = true;
  double w = messageInputView_->frame().width(), h = messageInputView_->frame().height();
  sendSpinner_ = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
      ui::ActivityIndicatorViewStyle::gray);
  // 40 points square, centred across and with its centre 10 points above the editor's middle.
  sendSpinner_->setFrame({w / 2 - 20, h / 2 - 30, 40, 40});
  messageInputView_->addSubview(sendSpinner_);
  sendSpinner_->startAnimating();
  std::weak_ptr<ShareSheetView> weak = self<ShareSheetView>();
  ns::performAfterDelay(
      self<ShareSheetView>(), kSendSelector,
      [weak, post = std::move(post)] {
        // The post runs only if the sheet still exists and is not closed; sending_ stays set until
        // endSend, so every path of a send must end in endSend before Send works again.
        if (auto me = weak.lock(); me && !me->closed_) post();
      },
      delay);
  return true;
}

void ShareSheetView::endSend() {
  // A send still waiting for its delay is dropped with the editor it came from.
  ns::cancelPreviousPerformRequestsWithTarget(this, kSendSelector);
  // Callable with nothing pending: only the flag is cleared, and the spinner is removed if there
  // is one.
  sending_ = false;
  if (sendSpinner_) {
    sendSpinner_->stopAnimating();
    sendSpinner_->removeFromSuperview();
    sendSpinner_.reset();
  }
}

void ShareSheetView::closeSheet() {
  // A second call does nothing, so Cancel, the close button and a finished send can all end here.
  if (closed_) return;
  closed_ = true;
  // A strong reference to itself keeps the sheet alive through removeFromSuperview, which may drop
  // the host's reference.
  auto keep = self<ShareSheetView>();
  ns::cancelPreviousPerformRequestsWithTarget(this);
  setHidden(true);
  removeFromSuperview();
  // The handler is moved out before it runs, so it runs once even if it calls back into the sheet.
  if (auto handler = std::move(closedHandler_)) handler();
}

// MARK: Keyboard and orientation

void ShareSheetView::textViewDidBeginEditing(ui::TextView&) {
  // Read by moveKeyboard's completion and by changeOrientation.
  keyboardUp_ = true;
  animateTextField(true);
}

void ShareSheetView::textViewDidEndEditing(ui::TextView&) {
  keyboardUp_ = false;
  animateTextField(false);
}

// A variant always moves its host page; the pad moves nothing; a phone in the player moves the
// panel, any other phone moves the host page.
void ShareSheetView::animateTextField(bool up) {
  if (phoneVariant_) return moveKeyboard(up);
  if (ui::isPad()) return;
  if (inPlayer_)
    moveKeyboardInPlayer(up);
  else
    moveKeyboard(up);
}

void ShareSheetView::moveKeyboard(bool up) {
  auto host = superview();
  if (!host) return;
  cg::Rect frame = host->frame();
  frame.origin.y += up ? -kKeyboardShift : kKeyboardShift;
  // Raised, the page takes the field's label up under the status bar, where at most a sliver of it
  // would show below the bar's edge: it is hidden while the page stands raised.
  if (!up && messageLabel_) messageLabel_->setHidden(false);
  std::weak_ptr<ShareSheetView> weak = self<ShareSheetView>();
  ui::View::animateWithDuration(
      kAnimation, 0, ui::ViewAnimationOptionBeginFromCurrentState, [&] { host->setFrame(frame); },
      [weak, up](bool) {
        auto me = weak.lock();
        if (me && up && me->keyboardUp_ && me->messageLabel_) me->messageLabel_->setHidden(true);
      });
}

void ShareSheetView::moveKeyboardInPlayer(bool up) {
  if (!contentView_) return;
  bool landscape = isLandscapeNow();
  // Landscape moves the panel 160 points, a tall phone upright 50 and a short one 150.
  double offset = landscape ? 160 : isTallPhone() ? 50 : 150;
  double restingHeight = isTallPhone() ? 560 : 470;
  cg::Rect frame = contentView_->frame();
  frame.origin.y += up ? -offset : offset;
  // Upright, the raised panel is 400 tall and gets its resting height back on the way down;
  // landscape keeps the height.
  if (!landscape) frame.size.height = up ? 400 : restingHeight;
  // Back at rest the panel's buttons are on the screen again.
  if (!up) frame = panelWithinSheet(frame);
  auto panel = contentView_;
  ui::View::animateWithDuration(
      kAnimation, 0, ui::ViewAnimationOptionBeginFromCurrentState, [&] { panel->setFrame(frame); }, nullptr);
}

bool ShareSheetView::textViewShouldChangeTextInRangeReplacementText(ui::TextView& textView, ns::Range,
                                                                    const std::string& text) {
  // Only text that is exactly a newline ends editing; a pasted text that has newlines among other
  // characters is inserted.
  if (text == "\n") {
    textView.resignFirstResponder();
    return false;
  }
  return true;
}

void ShareSheetView::changeOrientation(const ns::Notification& notification) {
  if (!inPlayer_ || phoneVariant_) return;
  // Editing ends first, and through textViewDidEndEditing the raised panel comes down again before
  // it is resized.
  if (keyboardUp_ && messageField_) messageField_->resignFirstResponder();
  auto orientation = static_cast<ui::InterfaceOrientation>(
      notification.userInfo[ui::kApplicationStatusBarOrientationUserInfoKey].integerValue());
  if (!contentView_) return;
  cg::Rect frame = contentView_->frame();
  // Only the height changes: 320 in landscape, else 568 on a tall phone and 470 on others.
  frame.size.height = ui::isLandscape(orientation) ? 320 : isTallPhone() ? 568 : 470;
  auto panel = contentView_;
  ui::View::animateWithDuration(
      kAnimation, 0, ui::ViewAnimationOptionBeginFromCurrentState, [&] { panel->setFrame(frame); }, nullptr);
}
