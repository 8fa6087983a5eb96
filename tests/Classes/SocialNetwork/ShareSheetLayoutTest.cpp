// Where the sheets put their panels and editors on every device and orientation, and how they
// move for the keyboard and on rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/SocialNetwork/FaceBookSender.h"
#include "Classes/SocialNetwork/VkontakteWebView.h"
#include "Classes/TextFitSupport.h"
#include "Classes/WidgetTestSupport.h"
#include "Classes/iphone/SocialNetwork/FaceBookSender_iphone.h"
#include "Classes/iphone/SocialNetwork/VkontakteWebView_iphone.h"
#include "Foundation/Clock.h"
#include "ShareSheetSuite.h"
#include "UIKit/TouchSimulation.h"
#include "support/CaseName.h"

namespace {

using cg::Rect;
using ui::InterfaceOrientation;

// Expected frames for one device, orientation and player mode. The sheet rects are in the host's
// coordinates, and each panel rect is the contentView frame inside its sheet.
struct Layout {
  std::string name;
  ui::DeviceProfile device;
  // Selects landscapeLeft over portrait as the status bar orientation before either sheet is
  // built.
  bool landscape;
  // Passed to setInPlayer on both sheets. In the table this changes the phone sheets and every
  // Facebook panel's y, but not the tablet Vkontakte frames.
  bool inPlayer;
  Rect vkSheet, vkPanel;  // after setInPlayer
  Rect fbSheet, fbPanel;  // after the editor was built
};

// Short names for the device profiles the tables use: pad for tablet rows, phone for the 480-point
// rows and tall for the 568-point rows.
ui::DeviceProfile pad() { return ui::DeviceProfile::tablet(); }
ui::DeviceProfile phone() { return ui::DeviceProfile::phone(); }
ui::DeviceProfile tall() { return ui::DeviceProfile::phoneTall(); }

class ShareSheetLayoutTest : public testsupport::ShareSheetSuite,
                             public ::testing::WithParamInterface<Layout> {};

// Whatever the panel, the message field keeps room for two lines and ends above Send and Cancel.
void expectUsableField(const ShareSheetView& sheet) {
  Rect field = sheet.messageField()->frame();
  // A field below 44 points fails here, even when the exact frame checked in expectEditor matches.
  EXPECT_GE(field.height(), 44) << cg::describe(field);
  for (const auto& button : {sheet.sendButton(), sheet.cancelButton()})
    EXPECT_FALSE(field.intersects(button->frame()))
        << cg::describe(field) << " by " << cg::describe(button->frame());
  EXPECT_TRUE(sheet.messageInputView()->bounds().contains(field)) << cg::describe(field);
}

// The editor fills the panel less 8 pt all round; its field starts at 175 and leaves 80 below,
// or, where that is too short, starts at 150 below the poster and ends 5 above the buttons.
void expectEditor(const ShareSheetView& sheet, const Rect& panel) {
  // For the 400x500 tablet panel this is (8, 8, 384, 484); the editor's own height, panel height
  // less 16, is what the buttons below are placed from.
  EXPECT_EQ(sheet.messageInputView()->frame(), Rect(8, 8, panel.width() - 16, panel.height() - 16));
  // Tablet panel 500 tall: 500 - 255 = 245 >= 44, so (10, 175, 370, 245). Phone landscape panel
  // 261 tall: 261 - 255 = 6 < 44, so the fallback (10, 150, 290, 261 - 206 = 55) applies. It ends
  // at 205, 5 above the buttons at 210.
  Rect field = panel.height() - 255 >= 44 ? Rect(10, 175, panel.width() - 30, panel.height() - 255)
                                          : Rect(10, 150, panel.width() - 30, panel.height() - 56 - 150);
  EXPECT_EQ(sheet.messageField()->frame(), field);
  expectUsableField(sheet);
  double editorHeight = panel.height() - 16;
  // Send sits 5 points in from the editor's right edge and 5 above its bottom. For the 400x500
  // panel it is (279, 449, 100, 30).
  EXPECT_EQ(sheet.sendButton()->frame(), Rect(panel.width() - 16 - 105, editorHeight - 35, 100, 30));
  EXPECT_EQ(sheet.cancelButton()->frame(), Rect(5, editorHeight - 35, 100, 30));
  // For a 400-wide panel the close button is (362, 5, 33, 33), tucked into the top-right corner.
  EXPECT_EQ(sheet.closeButton()->frame(), Rect(panel.width() - 38, 5, 33, 33));
  // The title stands beside the poster, within the editor, not under it.
  Rect title = sheet.posterTitleLabel()->frame();
  EXPECT_FALSE(title.intersects(sheet.filmImage()->frame())) << cg::describe(title);
  EXPECT_TRUE(sheet.messageInputView()->bounds().contains(title)) << cg::describe(title);
  // The logout title keeps clear of the close button: neither touches the other.
  auto logout = sheet.logoutButton();
  // Lays out the logout button first so its title label has its final frame before the shown text
  // is measured.
  logout->layoutIfNeeded();
  // Measures only the drawn text of the title, in contentView coordinates, which is where
  // closeButton's frame is compared.
  Rect logoutTitle = testsupport::shownTextRect(*logout->titleLabel(), sheet.contentView().get());
  // Growing the text rect by 4 points on every side makes any gap under 4 points to the close
  // button a failure.
  EXPECT_FALSE(logoutTitle.insetBy(-4, -4).intersects(sheet.closeButton()->frame()))
      << cg::describe(logoutTitle) << " by " << cg::describe(sheet.closeButton()->frame());
  // Besides the text, the button's whole rect, converted into contentView coordinates, must not
  // reach the close button either.
  EXPECT_FALSE(logout->convertRectToView(logout->bounds(), sheet.contentView().get())
                   .intersects(sheet.closeButton()->frame()));
}

// Each row builds a Vkontakte sheet, checks and closes it, then builds and checks a Facebook sheet
// under the same device and orientation.
TEST_P(ShareSheetLayoutTest, SheetPanelEditorAndFieldFrames) {
  const Layout& l = GetParam();
  testsupport::ScopedDevice device(l.device);
  // Set before the sheets exist, so their first layout reads the row's orientation.
  ui::Application::sharedApplication()->setStatusBarOrientation(
      l.landscape ? InterfaceOrientation::landscapeLeft : InterfaceOrientation::portrait);
  auto vk = std::make_shared<VkontakteWebView>()->initWithMessage("m", "u", "");
  // Called before loadMessageInputView, the order in which the table's expected frames were taken.
  vk->setInPlayer(l.inPlayer);
  vk->loadMessageInputView();
  EXPECT_EQ(vk->frame(), l.vkSheet);
  EXPECT_EQ(vk->contentView()->frame(), l.vkPanel);
  expectEditor(*vk, l.vkPanel);
  // The first sheet is closed before the second is built, so the two are never up together.
  vk->closeVK();

  auto fb = std::make_shared<FaceBookSender>()->initWithMessage("m", "u", "");
  fb->setInPlayer(l.inPlayer);
  fb->loadMessageInputView();
  EXPECT_EQ(fb->frame(), l.fbSheet);
  EXPECT_EQ(fb->contentView()->frame(), l.fbPanel);
  expectEditor(*fb, l.fbPanel);
  // The overlay covers the largest screen from the host's top, above a sheet moved down too.
  Rect dim = fb->progressOverlay()->frame().offsetBy(0, fb->frame().y());
  EXPECT_EQ(dim.origin, (cg::Point{0, 0}));
  // 1024 is the tablet's long side, so the overlay covers the screen in either orientation.
  EXPECT_GE(dim.width(), 1024);
  EXPECT_GE(dim.height(), 1024);
}

// Panels are centred across the sheet: tablet (768 - 400) / 2 = 184 and (1024 - 400) / 2 = 312,
// phone landscape (480 - 320) / 2 = 80 and (568 - 320) / 2 = 124. Phone sheets out of the player
// start at 44 with a panel 25 or 15 shorter. In the player the Vkontakte sheet takes the whole
// screen, while the Facebook sheet keeps its frame and its panel drops by that same 25, 23, 15 or
// 70.
INSTANTIATE_TEST_SUITE_P(Devices, ShareSheetLayoutTest,
                         ::testing::Values(Layout{"pad_portrait",
                                                  pad(),
                                                  false,
                                                  false,
                                                  {0, 0, 768, 1024},
                                                  {184, 0, 400, 500},
                                                  {0, 0, 768, 1024},
                                                  {184, 0, 400, 500}},
                                           Layout{"pad_portrait_player",
                                                  pad(),
                                                  false,
                                                  true,
                                                  {0, 0, 768, 1024},
                                                  {184, 0, 400, 500},
                                                  {0, 0, 768, 1024},
                                                  {184, 70, 400, 500}},
                                           Layout{"pad_landscape",
                                                  pad(),
                                                  true,
                                                  false,
                                                  {0, 0, 1024, 768},
                                                  {312, 0, 400, 500},
                                                  {0, 0, 1024, 768},
                                                  {312, 0, 400, 500}},
                                           Layout{"pad_landscape_player",
                                                  pad(),
                                                  true,
                                                  true,
                                                  {0, 0, 1024, 768},
                                                  {312, 0, 400, 500},
                                                  {0, 0, 1024, 768},
                                                  {312, 70, 400, 500}},
                                           Layout{"phone480_portrait",
                                                  phone(),
                                                  false,
                                                  false,
                                                  {0, 44, 320, 436},
                                                  {0, 0, 320, 411},
                                                  {0, 44, 320, 436},
                                                  {0, 0, 320, 411}},
                                           Layout{"phone480_portrait_player",
                                                  phone(),
                                                  false,
                                                  true,
                                                  {0, 0, 320, 480},
                                                  {0, 0, 320, 470},
                                                  {0, 44, 320, 436},
                                                  {0, 25, 320, 411}},
                                           Layout{"phone480_landscape",
                                                  phone(),
                                                  true,
                                                  false,
                                                  {0, 44, 480, 276},
                                                  {80, 0, 320, 261},
                                                  {0, 44, 480, 276},
                                                  {80, 0, 320, 261}},
                                           Layout{"phone480_landscape_player",
                                                  phone(),
                                                  true,
                                                  true,
                                                  {0, 0, 480, 320},
                                                  {80, 0, 320, 320},
                                                  {0, 44, 480, 276},
                                                  {80, 15, 320, 261}},
                                           Layout{"phone568_portrait",
                                                  tall(),
                                                  false,
                                                  false,
                                                  {0, 44, 320, 524},
                                                  {0, 0, 320, 501},
                                                  {0, 44, 320, 524},
                                                  {0, 0, 320, 501}},
                                           Layout{"phone568_portrait_player",
                                                  tall(),
                                                  false,
                                                  true,
                                                  {0, 0, 320, 568},
                                                  {0, 0, 320, 560},
                                                  {0, 44, 320, 524},
                                                  {0, 23, 320, 501}},
                                           Layout{"phone568_landscape",
                                                  tall(),
                                                  true,
                                                  false,
                                                  {0, 44, 568, 276},
                                                  {124, 0, 320, 261},
                                                  {0, 44, 568, 276},
                                                  {124, 0, 320, 261}},
                                           Layout{"phone568_landscape_player",
                                                  tall(),
                                                  true,
                                                  true,
                                                  {0, 0, 568, 320},
                                                  {124, 0, 320, 320},
                                                  {0, 44, 568, 276},
                                                  {124, 15, 320, 261}}),
                         testsupport::CaseName());

// One frame handed to initWithFrame of both _iphone variants, with the Vkontakte panel frame it
// should produce.
struct VariantLayout {
  std::string name;
  Rect frame;
  Rect vkPanel;
};

class ShareSheetVariantLayoutTest : public testsupport::ShareSheetSuite,
                                    public ::testing::WithParamInterface<VariantLayout> {};

TEST_P(ShareSheetVariantLayoutTest, VariantsTakeTheirFrameWithAFixedHeightField) {
  const VariantLayout& l = GetParam();
  testsupport::ScopedDevice device(pad());  // the variants ignore the device
  // w and h are the frame's size, from which the inner views are derived below.
  double w = l.frame.width(), h = l.frame.height();
  auto vk = std::make_shared<VkontakteWebView_iphone>()->initWithFrame(l.frame, "m", "u", "");
  vk->loadMessageInputView();
  EXPECT_EQ(vk->frame(), l.frame);
  EXPECT_EQ(vk->contentView()->frame(), l.vkPanel);
  EXPECT_EQ(vk->webView()->frame(), Rect(8, 8, w - 16, h - 16));
  // The 20x20 activity view is centred on the web view. For 320x480 that is (142, 222, 20, 20).
  EXPECT_EQ(vk->activityInput()->frame(), Rect((w - 16) / 2 - 10, (h - 16) / 2 - 10, 20, 20));
  EXPECT_EQ(vk->messageInputView()->frame(), Rect(8, 8, w - 16, h - 16));
  // The field is 150 tall where the frame has room, else it ends 5 points above the buttons.
  double field = std::min(150.0, h - 16 - 40 - 175);
  EXPECT_EQ(vk->messageField()->frame(), Rect(10, 175, w - 30, field));
  expectUsableField(*vk);
  // Neither the sheet nor its Send button resizes with its superview.
  EXPECT_EQ(vk->autoresizingMask(), unsigned(ui::ViewAutoresizingNone));
  EXPECT_EQ(vk->sendButton()->autoresizingMask(), unsigned(ui::ViewAutoresizingNone));
  vk->closeVK();

  auto fb = std::make_shared<FaceBookSender_iphone>()->initWithFrame(l.frame, "m", "u", "");
  // Checked before the editor is built: the overlay already spans the whole frame in the sheet's
  // own coordinates.
  EXPECT_EQ(fb->progressOverlay()->frame(), Rect(0, 0, w, h));
  fb->loadMessageInputView();
  EXPECT_EQ(fb->frame(), l.frame);
  EXPECT_EQ(fb->contentView()->frame(), Rect(0, 0, w, h));
  // The Facebook variant's field is w - 31 wide, one point narrower than Vkontakte's w - 30: 289
  // against 290 for a 320 frame.
  EXPECT_EQ(fb->messageField()->frame(), Rect(10, 175, w - 16 - 15, field));
  expectUsableField(*fb);
}

INSTANTIATE_TEST_SUITE_P(Frames, ShareSheetVariantLayoutTest,
                         ::testing::Values(VariantLayout{"phone_frame", {0, 0, 320, 480}, {0, 0, 320, 480}},
                                           VariantLayout{"wider_frame", {0, 0, 480, 320}, {80, 0, 480, 320}}),
                         testsupport::CaseName());

// The keyboard on the manual clock: the host page or the player's panel moves and comes back.
class ShareSheetKeyboardTest : public testsupport::ShareSheetSuite {
 protected:
  // Puts the sheet into a fresh host before its editor is built, so keyboard moves have a host to
  // act on. The sheet is returned for use in one expression.
  template <class Sheet>
  std::shared_ptr<Sheet> editorIn(std::shared_ptr<Sheet> sheet) {
    makeHost();
    host_->addSubview(sheet);
    sheet->loadMessageInputView();
    return sheet;
  }
  // The tests advance it by 0.3 s after each keyboard or rotation change, before checking frames
  // that animate.
  ns::ManualClock clock_;
};

TEST_F(ShareSheetKeyboardTest, OnAPhoneTheHostMoves220PointsAndBackAndReturnEndsEditingWithoutALineBreak) {
  testsupport::ScopedDevice device(phone());
  // The same steps run for both sheet types, each under its own trace label.
  for (bool facebook : {false, true}) {
    SCOPED_TRACE(facebook ? "facebook" : "vkontakte");
    std::shared_ptr<ShareSheetView> sheet;
    if (facebook)
      sheet = editorIn(std::make_shared<FaceBookSender>()->initWithMessage("m", "u", ""));
    else
      sheet = editorIn(std::make_shared<VkontakteWebView>()->initWithMessage("m", "u", ""));
    // A real tap on the field, not a direct becomeFirstResponder, must start editing.
    ASSERT_TRUE(ui::tap(sheet->messageField()));
    EXPECT_TRUE(sheet->messageField()->isFirstResponder());
    clock_.advance(0.3);
    // After 0.3 s the whole host page has risen 220 points on the phone.
    EXPECT_EQ(host_->frame().y(), -220);
    ASSERT_TRUE(sheet->messageField()->simulateTyping(" ok"));
    ASSERT_TRUE(sheet->messageField()->simulateReturnKey());
    clock_.advance(0.3);
    // The initial "m" plus " ok" gives "m ok": Return left no newline in the text and ended
    // editing, which lowered the host.
    EXPECT_EQ(sheet->messageField()->text(), "m ok");
    EXPECT_FALSE(sheet->messageField()->isFirstResponder());
    EXPECT_EQ(host_->frame().y(), 0);
    // Closing while editing puts the host back too.
    ASSERT_TRUE(sheet->messageField()->becomeFirstResponder());
    // Checked with no clock advance: the host is raised as soon as editing starts.
    EXPECT_EQ(host_->frame().y(), -220);
    sheet->cancelMessageBtnClick();
    // Cancelling mid-edit lowers the host at once and leaves no first responder anywhere.
    EXPECT_EQ(host_->frame().y(), 0);
    EXPECT_FALSE(ui::Responder::currentFirstResponder());
  }
}

// A title page lies below the status bar; raised for the keyboard it takes the editor's label up
// to the bar's edge, where no sliver of the label shows.
TEST_F(ShareSheetKeyboardTest, OnAPhoneTheRaisedEditorShowsNothingOfItsLabelBelowTheStatusBar) {
  testsupport::ScopedDevice device(phone());
  constexpr double kStatusBar = 20;
  for (bool facebook : {false, true}) {
    SCOPED_TRACE(facebook ? "facebook" : "vkontakte");
    makeHost();
    // The host starts under a 20-point status bar and is 460 tall, as a title page is placed.
    host_->setFrame({0, kStatusBar, 320, 480 - kStatusBar});
    // As the title page opens it.
    auto onPage = [&]<class Sheet>(std::shared_ptr<Sheet> opened) -> std::shared_ptr<ShareSheetView> {
      opened->setInPlayer(false);
      host_->addSubview(opened);
      opened->loadMessageInputView();
      return opened;
    };
    auto sheet = facebook ? onPage(std::make_shared<FaceBookSender>()->initWithMessage("m", "u", ""))
                          : onPage(std::make_shared<VkontakteWebView>()->initWithMessage("m", "u", ""));
    std::shared_ptr<ui::Label> label;
    // The label is found among the editor's direct subviews by its shown text. If more than one
    // matches, the last is kept.
    for (const auto& v : sheet->messageInputView()->subviews())
      if (auto l = std::dynamic_pointer_cast<ui::Label>(v); l && l->text() == "Сообщение:") label = l;
    ASSERT_TRUE(label);
    auto belowTheBar = [&] {
      // Converting to nullptr gives window coordinates, where the status bar spans 0 to 20.
      const cg::Rect shown = label->convertRectToView(label->bounds(), nullptr);
      // Visible height below the bar is maxY minus the larger of y and 20, floored at 0. A label
      // at y 10 and 21 tall shows 31 - 20 = 11 points. A hidden label counts as 0.
      return label->isHidden() ? 0.0 : std::max(0.0, shown.maxY() - std::max(shown.y(), kStatusBar));
    };
    ASSERT_TRUE(sheet->messageField()->becomeFirstResponder());
    clock_.advance(0.3);
    // Polled, since the label may reach the bar edge only after the raise finishes.
    ASSERT_TRUE(testsupport::spinUntil([&] { return belowTheBar() == 0; }));
    // Raised, the field starts within 30 points of the window's top.
    EXPECT_LT(sheet->messageField()->convertRectToView(sheet->messageField()->bounds(), nullptr).y(), 30);
    ASSERT_TRUE(sheet->messageField()->resignFirstResponder());
    clock_.advance(0.3);
    // Lowered again, the visible part equals the label's full height, so none of it is under the
    // bar.
    EXPECT_EQ(belowTheBar(), label->bounds().height()) << "back down, the label shows whole";
    sheet->cancelMessageBtnClick();
  }
}

// The plain sheet on a tablet neither moves the host nor changes its panel. The _iphone variant in
// the same host raises it 220, with no clock advance needed for either check.
TEST_F(ShareSheetKeyboardTest, OnATabletNothingMovesButTheVariantsMoveTheHostEverywhere) {
  testsupport::ScopedDevice device(pad());
  auto sheet = editorIn(std::make_shared<VkontakteWebView>()->initWithMessage("m", "u", ""));
  cg::Rect panel = sheet->contentView()->frame();
  ASSERT_TRUE(sheet->messageField()->becomeFirstResponder());
  EXPECT_EQ(host_->frame().y(), 0);
  EXPECT_EQ(sheet->contentView()->frame(), panel);
  sheet->closeVK();

  auto variant =
      editorIn(std::make_shared<FaceBookSender_iphone>()->initWithFrame({0, 0, 320, 480}, "m", "u", ""));
  ASSERT_TRUE(variant->messageField()->becomeFirstResponder());
  EXPECT_EQ(host_->frame().y(), -220);
  variant->messageField()->resignFirstResponder();
  EXPECT_EQ(host_->frame().y(), 0);
}

// One phone case for a Vkontakte sheet in the player.
struct PlayerKeyboard {
  std::string name;
  ui::DeviceProfile device;
  bool landscape;
  double panelHeight;  // at rest
  // How far the panel's y rises while editing. raisedHeight is its height while raised.
  double offset;
  double raisedHeight;
};

class ShareSheetPlayerKeyboardTest : public ShareSheetKeyboardTest,
                                     public ::testing::WithParamInterface<PlayerKeyboard> {};

TEST_P(ShareSheetPlayerKeyboardTest, InThePlayerThePanelMovesInstead) {
  const PlayerKeyboard& p = GetParam();
  testsupport::ScopedDevice device(p.device);
  // landscapeRight here, unlike landscapeLeft in the frame table. The expected heights are the
  // same for both.
  ui::Application::sharedApplication()->setStatusBarOrientation(
      p.landscape ? InterfaceOrientation::landscapeRight : InterfaceOrientation::portrait);
  makeHost();
  auto sheet = std::make_shared<VkontakteWebView>()->initWithMessage("m", "u", "");
  sheet->setInPlayer(true);
  host_->addSubview(sheet);
  sheet->loadMessageInputView();
  cg::Rect rest = sheet->contentView()->frame();
  // phone480 portrait: panel 470 tall at rest, as in the frame table.
  ASSERT_EQ(rest.height(), p.panelHeight);
  ASSERT_TRUE(sheet->messageField()->becomeFirstResponder());
  clock_.advance(0.3);
  // phone480 portrait: the panel rises 150 to 400 tall; phone568 rises only 50 to the same 400. In
  // landscape it rises 160 and stays 320 tall.
  EXPECT_EQ(sheet->contentView()->frame().y(), rest.y() - p.offset);
  EXPECT_EQ(sheet->contentView()->frame().height(), p.raisedHeight);
  // In the player the host stays put; only the panel moves.
  EXPECT_EQ(host_->frame().y(), 0);
  sheet->messageField()->resignFirstResponder();
  clock_.advance(0.3);
  EXPECT_EQ(sheet->contentView()->frame().y(), rest.y());
  // After lowering, a portrait panel takes 560 on the 568 screen and 470 otherwise, the rest
  // heights of those rows. A landscape panel returns to its rest height.
  EXPECT_EQ(sheet->contentView()->frame().height(),
            p.landscape ? rest.height() : (p.device.screenSize.height == 568 ? 560 : 470));
}

INSTANTIATE_TEST_SUITE_P(Phones, ShareSheetPlayerKeyboardTest,
                         ::testing::Values(PlayerKeyboard{"phone480_portrait", phone(), false, 470, 150, 400},
                                           PlayerKeyboard{"phone568_portrait", tall(), false, 560, 50, 400},
                                           PlayerKeyboard{"phone480_landscape", phone(), true, 320, 160, 320},
                                           PlayerKeyboard{"phone568_landscape", tall(), true, 320, 160, 320}),
                         testsupport::CaseName());

TEST_F(ShareSheetKeyboardTest, RotationInThePlayerEndsEditingAndResizesThePanel) {
  for (bool tallScreen : {false, true}) {
    SCOPED_TRACE(tallScreen ? "568" : "480");
    testsupport::ScopedDevice device(tallScreen ? tall() : phone());
    makeHost();
    auto sheet = std::make_shared<FaceBookSender>()->initWithMessage("m", "u", "");
    sheet->setInPlayer(true);
    host_->addSubview(sheet);
    sheet->loadMessageInputView();
    cg::Rect before = sheet->contentView()->frame();
    ASSERT_TRUE(sheet->messageField()->becomeFirstResponder());
    // Posts only the will-change notification with the new orientation in its user info; the
    // status bar orientation itself is left unchanged.
    auto post = [](InterfaceOrientation o) {
      ns::NotificationCenter::defaultCenter()->postNotificationName(
          ui::kApplicationWillChangeStatusBarOrientationNotification, ns::Value(),
          ns::Dictionary{{ui::kApplicationStatusBarOrientationUserInfoKey, std::int64_t(o)}});
    };
    post(InterfaceOrientation::landscapeLeft);
    clock_.advance(0.3);
    // A rotation in the player ends editing.
    EXPECT_FALSE(sheet->messageField()->isFirstResponder());
    cg::Rect turned = sheet->contentView()->frame();
    // In landscape the player panel is 320 tall on both phones.
    EXPECT_EQ(turned.height(), 320);
    post(InterfaceOrientation::portrait);
    clock_.advance(0.3);
    // Back in portrait this Facebook panel is 568 tall on the tall phone and 470 on the short one.
    EXPECT_EQ(sheet->contentView()->frame().height(), tallScreen ? 568 : 470);
    // Position and width stay.
    EXPECT_EQ(sheet->contentView()->frame().x(), before.x());
    EXPECT_EQ(sheet->contentView()->frame().width(), before.width());
    // Out of the player, a further rotation leaves the panel's height as it was, checked with no
    // clock advance.
    sheet->setInPlayer(false);
    post(InterfaceOrientation::landscapeLeft);
    EXPECT_EQ(sheet->contentView()->frame().height(), tallScreen ? 568 : 470);
    sheet->closeFB();
  }
}

// The Facebook sheet in the full-screen player: below the upper bar where there is room, and
// always with its buttons on the screen, as opened, turned, turned back and after editing.
struct PlayerScreen {
  std::string name;
  ui::DeviceProfile device;
  bool landscape;
  // Expected contentView y right after opening: 25, 23 or 15 on phones, 70 on the tablet in either
  // orientation.
  double panelY;  // as opened
};

class FacebookInThePlayerTest : public ShareSheetKeyboardTest,
                                public ::testing::WithParamInterface<PlayerScreen> {
 protected:
  // The player's full-screen view over the whole screen, turned as the status bar says.
  void showScreen() {
    // The screen size is read unturned, and its sides are swapped for landscape: a 320x480 phone
    // gives 480x320.
    cg::Size screen = ui::Screen::mainScreen()->bounds().size;
    bool landscape = ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation());
    cg::Rect frame{0, 0, landscape ? screen.height : screen.width, landscape ? screen.width : screen.height};
    // The window and host are made once. Later calls only resize the window, and the flexible
    // width and height let the host follow it.
    if (!window_) {
      window_ = std::make_shared<ui::Window>()->initWithFrame(frame);
      window_->makeKeyAndVisible();
      host_ = std::make_shared<ui::View>()->initWithFrame(frame);
      host_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
      window_->addSubview(host_);
    }
    // Runs on every call, so a turn reshapes the existing window.
    window_->setFrame(frame);
    window_->layoutIfNeeded();
  }
  // Posts the will-change notification while the old orientation is still set, then sets the new
  // one, reshapes the screen, and gives animations 0.3 s.
  void turnTo(InterfaceOrientation orientation) {
    ns::NotificationCenter::defaultCenter()->postNotificationName(
        ui::kApplicationWillChangeStatusBarOrientationNotification, ns::Value(),
        ns::Dictionary{{ui::kApplicationStatusBarOrientationUserInfoKey, std::int64_t(orientation)}});
    ui::Application::sharedApplication()->setStatusBarOrientation(orientation);
    showScreen();
    clock_.advance(0.3);
  }
  // Each of Send, Cancel and Close, converted to window coordinates, must lie wholly inside the
  // window. The when text names the step in failures.
  void expectOnScreen(const ShareSheetView& sheet, const char* when) {
    for (const auto& button : {sheet.sendButton(), sheet.cancelButton(), sheet.closeButton()}) {
      cg::Rect r = button->convertRectToView(button->bounds(), window_);
      EXPECT_TRUE(window_->bounds().contains(r))
          << when << ": " << cg::describe(r) << " on " << cg::describe(window_->bounds());
    }
  }
};

// Opens the sheet, turns the screen both ways and edits once, requiring the buttons on screen
// after each step.
TEST_P(FacebookInThePlayerTest, SendAndCancelStayOnTheScreen) {
  const PlayerScreen& p = GetParam();
  testsupport::ScopedDevice device(p.device);
  auto opened = p.landscape ? InterfaceOrientation::landscapeLeft : InterfaceOrientation::portrait;
  auto other = p.landscape ? InterfaceOrientation::portrait : InterfaceOrientation::landscapeLeft;
  ui::Application::sharedApplication()->setStatusBarOrientation(opened);
  showScreen();
  auto sheet = std::make_shared<FaceBookSender>()->initWithMessage("m", "u", "");
  host_->addSubview(sheet);
  // Unlike the other player tests, the sheet joins the host before setInPlayer is called.
  sheet->setInPlayer(true);
  sheet->loadMessageInputView();
  EXPECT_EQ(sheet->contentView()->frame().y(), p.panelY);
  expectOnScreen(*sheet, "opened");
  turnTo(other);
  expectOnScreen(*sheet, "turned");
  turnTo(opened);
  expectOnScreen(*sheet, "turned back");
  // One editing round trip, raising and lowering, before the last check.
  ASSERT_TRUE(sheet->messageField()->becomeFirstResponder());
  clock_.advance(0.3);
  sheet->messageField()->resignFirstResponder();
  clock_.advance(0.3);
  expectOnScreen(*sheet, "after editing");
  sheet->closeFB();
}

// The phone panel y values match the Facebook player rows of the frame table: 25, 15, 23 and 15.
INSTANTIATE_TEST_SUITE_P(Screens, FacebookInThePlayerTest,
                         ::testing::Values(PlayerScreen{"phone480_portrait", phone(), false, 25},
                                           PlayerScreen{"phone480_landscape", phone(), true, 15},
                                           PlayerScreen{"phone568_portrait", tall(), false, 23},
                                           PlayerScreen{"phone568_landscape", tall(), true, 15},
                                           PlayerScreen{"pad_portrait", pad(), false, 70},
                                           PlayerScreen{"pad_landscape", pad(), true, 70}),
                         testsupport::CaseName());

}  // namespace
