/*
 * Shows the phone's page of one catalogue category: a list of titles loaded in numbered packs, a
 * strip of four sort groupings, and a panel with a genre and year picker that filters the list.
 * viewDidLoad builds the state and views, asks for the genre list and the first pack. getListPack
 * turns the grouping, genre and year into a request. Its reply goes to packArrived or packFailed
 * only while listNumber_ is unchanged, so changing the sort or filters through restartList drops
 * late replies. Scrolling past the end asks for the next pack until totalCount_ is reached;
 * loadedPreviewList_ feeds the table.
 */
#include "Classes/iphone/CategoryPage/TLSCategoryVC_iphone.h"

#include <algorithm>
#include <cmath>

#include "Analytics/Library/MAI.h"
#include "AppAnalytics/Library/MALTracker.h"
#include "Classes/CategoryPage/CategoryTitlesQuery.h"
#include "Classes/Navigation/TLMenuNavigationController.h"
#include "Classes/Navigation/TLMenuView.h"
#include "Classes/PageShell.h"
#include "Classes/TLSettings.h"
#include "Classes/iphone/CategoryPage/TLVideoItemPriviewCell.h"
#include "Classes/iphone/Navigation/TLMenuNavigationController_iphone.h"
#include "Foundation/Format.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/URLRequest.h"
#include "Graphics/Layer.h"
#include "UIKit/Font.h"
#include "UIKit/NavigationController.h"
#include "UIKit/Screen.h"
#include "UIKit/SystemNotifications.h"

namespace {
constexpr double kToolbarHeight = 44.0;
// The least room between the bar's title and a button beside it.
constexpr double kTitleMargin = 6.0;
constexpr double kPanelHeight = 260.0;
constexpr double kPickerHeight = 216.0;
constexpr double kNothingFoundShift = 46.0;
constexpr const char* kCellIdentifier = "customCell";
constexpr const char* kAllGenres = "Все категории";
// The year rows after the single years, and the codes they stand for.
constexpr std::pair<const char*, int> kDecades[] = {
    {"1980-е", 4}, {"1970-е", 3}, {"1960-е", 2}, {"<1960", 1}};
}  // namespace

// Runs the base nib initialiser and hands back the page's own shared pointer, so callers can chain
// it after make_shared.
std::shared_ptr<TLSCategoryVC_iphone> TLSCategoryVC_iphone::initWithNibName(
    const std::string& nibName, const std::shared_ptr<ns::Bundle>& bundle) {
  ui::ViewController::initWithNibName(nibName, bundle);
  return self<TLSCategoryVC_iphone>();
}

// Undoes the orientation observer added in viewDidLoad, which was registered under this page.
TLSCategoryVC_iphone::~TLSCategoryVC_iphone() {
  ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

// Grouping 1 sorts ascending on the phone; every other grouping takes the shared query's
// direction.
const char* TLSCategoryVC_iphone::orderdir(int grouping) {
  // Newness goes oldest first on the phone.
  return grouping == 1 ? "asc" : CategoryTitlesQuery::orderdir(grouping);
}

// Codes 1 to 4 are the decade rows of the picker; any value above 1000 is one single year, so 2005
// gives "&year_min=2005&year_max=2005". The -1 of "no year" and any other small value add nothing
// to the URL.
std::string TLSCategoryVC_iphone::yearFilter(int year) {
  switch (year) {
    case 1:
      return "&year_min=1900&year_max=1960";
    case 2:
      return "&year_min=1960&year_max=1970";
    case 3:
      return "&year_min=1970&year_max=1980";
    case 4:
      return "&year_min=1980&year_max=1990";
    default:
      return year > 1000 ? ns::format("&year_min=%d&year_max=%d", year, year) : "";
  }
}

// Every view here sits below the 44-point tool bar plus the 53-point sort strip, so the table, the
// nothing-found note and the filter panel all start at y = 97.
void TLSCategoryVC_iphone::loadView() {
  ui::ViewController::loadView();
  auto v = view();
  v->setBackgroundColor(ui::Color::colorWithWhite(0.1, 1));
  cg::Rect b = v->bounds();
  double top = kToolbarHeight + 53.0;
  mainTableView_ = std::make_shared<ui::TableView>()->initWithFrame({0, top, b.width(), b.height() - top},
                                                                    ui::TableViewStyle::plain);
  mainTableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  mainTableView_->setRowHeight(TLVideoItemPriviewCell::kRowHeight);
  v->addSubview(mainTableView_);

  nothingFoundLabel_ = std::make_shared<ui::Label>()->initWithFrame({10, top, b.width() - 20, 44});
  nothingFoundLabel_->setBackgroundColor(ui::Color::clearColor());
  nothingFoundLabel_->setTextColor(ui::Color::whiteColor());
  nothingFoundLabel_->setFont(ui::Font::fontWithName("PF Square Sans Pro", 15));
  v->addSubview(nothingFoundLabel_);

  popoverView_ = std::make_shared<ui::ScrollView>()->initWithFrame({0, top, b.width(), kPanelHeight});
  popoverView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  v->addSubview(popoverView_);
  showButton_ = ui::Button::buttonWithType(ui::ButtonType::custom);
  // The show button, 34 high at y 220, ends at 254, inside the 260-point panel and under the
  // picker's 216-point rows.
  showButton_->setFrame({b.width() / 2 - 60, 220, 120, 34});
  showButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                   ui::ViewAutoresizingFlexibleRightMargin);
  showButton_->setTitle("Показать", ui::ControlStateNormal);
  showButton_->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
  showButton_->addTarget(self<TLSCategoryVC_iphone>(), &TLSCategoryVC_iphone::showWithParams,
                         ui::ControlEventTouchUpInside);
  popoverView_->addSubview(showButton_);

  // The small image sits just under the filter button's place on the bar and is shown and hidden
  // together with the panel.
  pimpImage_ = std::make_shared<ui::ImageView>()->initWithFrame({b.width() - 96, kToolbarHeight - 4, 39, 8});
  pimpImage_->setImage(ui::Image::imageNamed("pimp.png"));
  v->addSubview(pimpImage_);
}

void TLSCategoryVC_iphone::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto me = self<TLSCategoryVC_iphone>();
  // 1. The loading state.
  grouping_ = 0;
  // -1 means no filter; getListPack adds a genre only when it is not -1, and yearFilter adds
  // nothing for it.
  genreId_ = year_ = -1;
  totalCount_ = 0;
  loadedPreviewList_.clear();
  reccomendedToSee_.clear();
  isLoading_ = alertShowed_ = false;
  lastChoosedGenreId_ = lastChoosedYearId_ = 0;
  // The application frame's size: the navigation's page area lies below the status bar already.
  view()->setFrame({{}, ui::Screen::mainScreen()->applicationFrame().size});
  mainTableView_->setDataSource(me);
  mainTableView_->setDelegate(me);

  // 2. The list and the note.
  mainTableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::none);
  mainTableView_->setBackgroundColor(ui::Color::clearColor());
  // Kept so packArrived can put the table back after shifting it down for the nothing-found note.
  defaultTableRect_ = mainTableView_->frame();
  nothingFoundLabel_->setHidden(true);
  nothingFoundLabel_->setLineBreakMode(cg::LineBreakMode::WordWrap);
  nothingFoundLabel_->setNumberOfLines(0);
  nothingFoundLabel_->setText(kNothingFoundText);

  // 3. The filter panel.
  popoverView_->setHidden(true);
  pimpImage_->setHidden(true);
  popoverView_->setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 0.6));
  popoverView_->setContentSize({popoverView_->contentSize().width, kPanelHeight});
  popoverView_->setBounces(false);
  showButton_->setBackgroundImage(
      ui::Image::imageNamed("showBtn.png")->stretchableImageWithLeftCapWidth(6, 0), ui::ControlStateNormal);

  // 4. The picker and its dressing. The picker keeps the device's standard picker height, so its
  // rows end above the show button at the panel's foot.
  paramPicker_ = std::make_shared<ui::PickerView>()->initWithFrame({20, 0, 280, kPickerHeight});
  paramPicker_->setDelegate(me);
  paramPicker_->setShowsSelectionIndicator(true);
  paramPicker_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                    ui::ViewAutoresizingFlexibleRightMargin);
  popoverView_->addSubview(paramPicker_);
  // The overlay covers the picker exactly and takes no touches, so the wheels under it still turn.
  pickerOverlay_ = std::make_shared<IXPickerOverlayView>()->initWithFrame(paramPicker_->frame());
  pickerOverlay_->setHostPickerView(paramPicker_);
  pickerOverlay_->setUserInteractionEnabled(false);
  pickerOverlay_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                      ui::ViewAutoresizingFlexibleRightMargin);
  popoverView_->addSubview(pickerOverlay_);
  // The picker and overlay were added after the button; without this they would cover it.
  popoverView_->bringSubviewToFront(showButton_);

  // 5. The spinner.
  cg::Rect b = view()->bounds();
  activityView_ = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
      ui::ActivityIndicatorViewStyle::white);
  activityView_->setFrame({b.width() / 2 - 20, b.height() - 25, 40, 20});
  activityView_->setAutoresizingMask(
      ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
      ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
  view()->addSubview(activityView_);

  // 6. The picker's columns.
  yearsList_ = {"Все"};
  for (int y = CategoryTitlesQuery::currentYear(); y >= 1990; --y) yearsList_.push_back(std::to_string(y));
  for (const auto& [text, code] : kDecades) yearsList_.push_back(text);
  // The all-genres row exists before the server's genres arrive, so picker row 0 always means "no
  // genre filter".
  genresList_ = {ns::Value(ns::Dictionary{{"title", kAllGenres}})};
  // Set only after both lists are filled, so the picker's first read sees both columns.
  paramPicker_->setDataSource(me);

  // 7-9. The tool bar and its buttons.
  toolbar_ = std::make_shared<ui::Toolbar>()->initWithFrame({0, 0, b.width(), kToolbarHeight});
  toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  toolbar_->setBarStyle(ui::BarStyle::blackTranslucent);
  toolbar_->setBackgroundColor(ui::Color::clearColor());
  toolbar_->setBackgroundImage(ui::Image::imageNamed("toolbar.png")->stretchableImageWithLeftCapWidth(3, 0),
                               ui::ToolbarPosition::any, ui::BarMetrics::defaultMetrics);
  view()->addSubview(toolbar_);
  cg::Rect bar = toolbar_->bounds();
  // Makes a clear image button on the tool bar wired to one of the page's methods and returns it
  // for placing.
  auto barButton = [&](const char* image, const cg::Rect& frame, void (TLSCategoryVC_iphone::*action)(),
                       unsigned event) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::custom);
    button->setImage(ui::Image::imageNamed(image), ui::ControlStateNormal);
    button->setBackgroundColor(ui::Color::clearColor());
    button->setFrame(frame);
    button->addTarget(me, action, event);
    toolbar_->addSubview(button);
    return button;
  };
  // Menu and filter buttons are anchored to the right edge, 47 points apart, and keep that place
  // when the bar widens.
  menuButton_ = barButton("menuBtIphone.png", {bar.width() - 51, bar.height() / 2 - 15, 39, 30},
                          &TLSCategoryVC_iphone::showNavMenu, ui::ControlEventTouchDown);
  menuButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
  paramsButton_ = barButton("paramsBtn.png", {bar.width() - 98, bar.height() / 2 - 15, 39, 30},
                            &TLSCategoryVC_iphone::showParams, ui::ControlEventTouchDown);
  paramsButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
  // The back button is not kept; its frame is only needed to bound the title.
  auto back = barButton("tmBackIphone.png", {5.0, bar.height() / 2 - 15, 61.0, 30},
                        &TLSCategoryVC_iphone::toolbarBackClick, ui::ControlEventTouchUpInside);
  titleLabel_ = std::make_shared<ui::Label>()->initWithFrame({0, 0, 300, 30});
  titleLabel_->setTextColor(ui::Color::whiteColor());
  titleLabel_->setBackgroundColor(ui::Color::clearColor());
  titleLabel_->setTextAlignment(ui::TextAlignment::Center);
  titleLabel_->setText(categoryTitle_);
  // The title stands between the back button and the filter button, as a bar's title does: centred
  // on the bar where it fits there, else as near the centre as the buttons let it, and cut at its
  // end where it is longer than the gap. (The page stays upright, so the bar keeps its width.)
  const double left = back->frame().maxX() + kTitleMargin, right = paramsButton_->frame().x() - kTitleMargin;
  // Example on a 320-point bar: left = 66 + 6 = 72, right = 222 − 6 = 216, a 144-point gap. A
  // 100-point title gives x = clamp(110, 72, 116) = 110, centred. A 200-point title shrinks to 144
  // and gets x = clamp(88, 72, 72) = 72.
  const double width =
      std::min(std::ceil(ui::sizeWithFont(categoryTitle_, titleLabel_->font()).width), right - left);
  const double x = std::clamp(bar.width() / 2 - width / 2, left, right - width);
  titleLabel_->setFrame({x, bar.height() / 2 - 15, width, 30});
  toolbar_->addSubview(titleLabel_);

  // 10-11. The sort strip and the reload button in its place after a failure.
  createRubricSwitchButtons();
  refreshBtn_ = ui::Button::buttonWithType(ui::ButtonType::custom);
  refreshBtn_->setBackgroundImage(ui::Image::imageNamed("reloadBt.png"), ui::ControlStateNormal);
  // The reload button lies on the sort strip's band; showRefreshBtn shows one of the two and hides
  // the other.
  refreshBtn_->setFrame({10, 50, 43, 36});
  refreshBtn_->addTarget(me, &TLSCategoryVC_iphone::refreshPressed, ui::ControlEventTouchUpInside);
  view()->addSubview(refreshBtn_);
  showRefreshBtn(false);

  // 12. The panel over everything else.
  view()->bringSubviewToFront(popoverView_);
  // The genre request is only started here; its reply comes later through parseJSONData.
  getCategoryGenresFromServer();
  // Final stacking: the small image over the panel, the panel over the table, the table over the
  // rest.
  view()->bringSubviewToFront(mainTableView_);
  view()->bringSubviewToFront(popoverView_);
  view()->bringSubviewToFront(pimpImage_);

  // 13.
  genreNameSelected_.reset();
  yearSelected_ = 0;
  // The block holds the page weakly, so the registration does not keep a closed page alive; the
  // direct call below lays it out for the present orientation at once.
  ns::NotificationCenter::defaultCenter()->addObserver(
      me,
      [weak = std::weak_ptr<TLSCategoryVC_iphone>(me)](const ns::Notification&) {
        if (auto page = weak.lock()) page->didRotate();
      },
      ui::kDeviceOrientationDidChangeNotification);
  didRotate();

  // 14. The version 1 tracker is never started, so this records nothing.
  MALTracker::sharedTracker()->trackPageview(
      ns::format("/categoryId=%d_title=%@", categoryId_, categoryTitle_));

  // Pack 0 with grouping 0 and no filters is the page's first list.
  getListPack(0);
}

// Builds the 53-point sort strip under the tool bar: a scroll view 560 points wide holds the
// four-segment control, and a mask fades both ends.
void TLSCategoryVC_iphone::createRubricSwitchButtons() {
  double width = view()->bounds().width();
  switchStrip_ = std::make_shared<ui::ImageView>()->initWithFrame({0, kToolbarHeight, width, 53.0});
  std::static_pointer_cast<ui::ImageView>(switchStrip_)
      ->setImage(ui::Image::imageNamed("switchBG")->stretchableImageWithLeftCapWidth(5, 0));
  switchStrip_->setUserInteractionEnabled(true);
  switchStrip_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  view()->addSubview(switchStrip_);

  sortScroll_ = std::make_shared<ui::ScrollView>()->initWithFrame({0, 0, width, 53.0});
  sortScroll_->setContentSize({560.0, 53.0});
  sortScroll_->setShowsHorizontalScrollIndicator(false);
  sortScroll_->setBounces(true);
  sortScroll_->setBackgroundColor(ui::Color::clearColor());
  sortScroll_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  switchStrip_->addSubview(sortScroll_);

  // The segment widths add up to 520, which fits the control's 523-point frame at x 18 inside the
  // 560-point content; the segments carry titles only, no images.
  ns::Array titles, images, widths{140, 120, 120, 140};
  for (int g = 0; g < 4; ++g) {
    titles.push_back(CategoryTitlesQuery::segmentTitle(g));
    images.push_back(ns::Value(nullptr));
  }
  auto me = self<TLSCategoryVC_iphone>();
  blackControl_ = std::make_shared<CustomSegmentedControl>()->initWithSegmentCount(
      4, titles, images, 38, widths, ui::Image::imageNamed("black_divider"), 6.0f,
      ui::Image::imageNamed("customBTN_normal"), ui::Image::imageNamed("customBTN_clicked"), 9000, me);
  blackControl_->setFrame({18.0, 9.0, 523.0, 38.0});
  blackControl_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                     ui::ViewAutoresizingFlexibleRightMargin);
  blackControl_->setFont(ui::Font::fontWithName("PF Square Sans Pro", 16.0));
  sortScroll_->addSubview(blackControl_);

  // Both ends fade out over 5 % of the strip's width.
  auto fade = std::make_shared<cg::GradientLayer>();
  fade->setFrame({0, 0, width, 53.0});
  fade->setColors({cg::Color::white(1, 0), cg::Color::white(1), cg::Color::white(1), cg::Color::white(1, 0)});
  fade->setLocations({0, 0.05, 0.95, 1});
  fade->setStartPoint({0, 0.5});
  fade->setEndPoint({1, 0.5});
  // The gradient masks the strip's layer, so its background, scroll view and buttons all fade by
  // the mask's alpha.
  switchStrip_->layer()->setMask(fade);
}

void TLSCategoryVC_iphone::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Runs on each appearance, not only the first, so the layout follows any turn made while the
  // page was hidden.
  rotateInterface();
}

// Example: grouping 1, genre 7, year code 3 give the category URL with "asc" and the pack number,
// then "&genre_id=7&year_min=1970&year_max=1980". isLoading_ goes up first so scrolling cannot
// start a second request; the captured listNumber_ lets the reply handlers ignore replies for a
// list that has been restarted.
void TLSCategoryVC_iphone::getListPack(int pack) {
  isLoading_ = true;
  if (nothingFoundLabel_) nothingFoundLabel_->setHidden(true);
  std::string url = TLSettings::categoryTitles(categoryId_, CategoryTitlesQuery::orderby(grouping_),
                                               orderdir(grouping_), pack);
  if (genreId_ != -1) url += ns::format("&genre_id=%d", genreId_);
  url += yearFilter(year_);
  ns::log("%@", url);
  if (activityView_) activityView_->startAnimating();
  std::weak_ptr<TLSCategoryVC_iphone> weak = self<TLSCategoryVC_iphone>();
  unsigned list = listNumber_;
  startJSONRequest(
      ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)), CategoryTitlesQuery::cutReply,
      [weak, list, pack](const ns::Value& reply) {
        auto page = weak.lock();
        if (page && page->listNumber_ == list) page->packArrived(pack, reply);
      },
      [weak, list](const ns::ErrorPtr& error) {
        auto page = weak.lock();
        if (page && page->listNumber_ == list) page->packFailed(error);
      });
}

void TLSCategoryVC_iphone::packArrived(int pack, const ns::Value& reply) {
  if (activityView_) activityView_->stopAnimating();
  // A reply missing its total or its items counts as failed, so the refresh button and alert
  // appear.
  CategoryTitlesQuery::Reply read = CategoryTitlesQuery::readReply(reply);
  // A reply the list cannot use is a failure of the pack, not a silent stop.
  if (!read.totalCount || !read.items) return packFailed(nullptr);
  totalCount_ = *read.totalCount;
  // Each pack is appended, so the table grows by the pack's entries.
  for (ns::Value& entry : *read.items) loadedPreviewList_.push_back(std::move(entry));
  isLoading_ = false;
  lastPlacedPack_ = pack;
  // The recommendations of the latest pack replace earlier ones, or become empty when the reply
  // has none.
  reccomendedToSee_ = read.also.value_or(ns::Array());
  cg::Rect r = defaultTableRect_;
  // With nothing found, the note is shown, the recommendations take the list's place and the table
  // moves 46 points down to uncover the 44-point note.
  if (loadedPreviewList_.empty()) {
    nothingFoundLabel_->setHidden(false);
    loadedPreviewList_ = reccomendedToSee_;
    mainTableView_->setFrame({r.x(), r.y() + kNothingFoundShift, r.width(), r.height() - kNothingFoundShift});
  } else {
    mainTableView_->setFrame(r);
  }
  // A raw reply with fewer than 15 items is the last pack: totalCount_ drops to what is loaded, so
  // scrollViewDidScroll asks no more. With 40 titles, packs of 15, 15 and 10 end at the third.
  if (reply["items"].count() < 15) totalCount_ = int(loadedPreviewList_.size());
  mainTableView_->reloadData();
}

// The alert shows only while alertShowed_ is down, so one failed load alerts once; the refresh
// button takes the strip's place either way.
void TLSCategoryVC_iphone::packFailed(const ns::ErrorPtr& error) {
  isLoading_ = false;
  if (activityView_) activityView_->stopAnimating();
  showRefreshBtn(true);
  if (!alertShowed_) {
    if (error)
      TLSettings::showConnectionError(error, self<TLSCategoryVC_iphone>());
    else
      TLSettings::noServerDataAlertWithDelegate(self<TLSCategoryVC_iphone>());
    alertShowed_ = true;
  }
  ns::log("%@", error ? ns::Value(error->userInfo()).describe() : std::string("(null)"));
  ns::log("Error parse");
}

// Example: content 1000 high, view 400, no inset; the next pack is asked once the offset passes
// 600 + kDragPastEnd. A running load, a complete list or an empty one asks nothing.
void TLSCategoryVC_iphone::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != mainTableView_.get()) return;
  double y = scrollView.contentOffset().y, h = scrollView.bounds().height();
  double H = scrollView.contentSize().height, bottom = scrollView.contentInset().bottom;
  int entries = int(loadedPreviewList_.size());
  if (H + kDragPastEnd < y + h - bottom && !isLoading_ && entries < totalCount_ && entries > 0)
    getListPack(lastPlacedPack_ + 1);
}

// Raising listNumber_ makes replies for the old list fall through their handlers; lastPlacedPack_
// stays -1 until pack 0 lands.
void TLSCategoryVC_iphone::restartList() {
  ++listNumber_;
  lastPlacedPack_ = -1;
  loadedPreviewList_.clear();
  getListPack(0);
}

// A tap on the current grouping or an index beyond the four does nothing. The list is emptied and
// the table reloaded before the new request, so old rows vanish at once.
void TLSCategoryVC_iphone::touchUpInsideSegmentIndex(unsigned segmentIndex) {
  int i = int(segmentIndex);
  if (i == grouping_ || i < 0 || i > 3) return;
  if (auto tracker = MAI::sharedInstance()->defaultTracker())
    tracker->sendEventWithCategory(
        ns::format("Category Screen - %@", TLSettings::getCategoryNameById(std::to_string(categoryId_))),
        std::string("Переход на вкладку"), std::string(CategoryTitlesQuery::analyticsLabel(i)), ns::Value());
  loadedPreviewList_.clear();
  mainTableView_->setContentOffset({0, 0}, false);
  mainTableView_->setBackgroundColor(ui::Color::clearColor());
  mainTableView_->reloadData();
  grouping_ = i;
  restartList();

  // Bring the chosen segment into view.
  double stripWidth = sortScroll_->bounds().width();
  double x = 0;
  // The last segment scrolls the strip to its end (560 − 320 = 240 on a 320-point strip). A middle
  // one is placed by its frame within the control: x 140, width 120 give 140 − 200/2.5 = 60.
  if (i == 3) {
    x = sortScroll_->contentSize().width - stripWidth;
  } else if (i > 0) {
    cg::Rect segment = blackControl_->buttons()[std::size_t(i)]->frame();
    x = segment.x() - (stripWidth - segment.width()) / 2.5;
  }
  ui::View::animateWithDuration(0.5, [&] {
    sortScroll_->setContentOffset({x, sortScroll_->contentOffset().y});
  });
}

// Opening shows the panel and its marker. Closing without the show button puts the wheels back on
// the last applied rows, so an unapplied choice is dropped.
void TLSCategoryVC_iphone::showParams() {
  if (popoverView_->isHidden()) {
    popoverView_->setHidden(false);
    pimpImage_->setHidden(false);
    return;
  }
  popoverView_->setHidden(true);
  pimpImage_->setHidden(true);
  paramPicker_->selectRowInComponent(lastChoosedGenreId_, 0, false);
  paramPicker_->selectRowInComponent(lastChoosedYearId_, 1, false);
}

// A touch at or above the panel's top, or 300 points or more below it, closes the panel as
// showParams does. The panel is 260 high, so the 40 points below its foot do not close it.
void TLSCategoryVC_iphone::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  if (popoverView_ && !popoverView_->isHidden() && !touches.empty()) {
    double y = touches.front()->locationInView(view()).y, top = popoverView_->frame().y();
    if (y <= top || y >= top + 300.0) showParams();
  }
  ui::ViewController::touchesBegan(touches, event);
}

// A picker with no selection reports -1, clamped to row 0, which means no filter. A single-year
// row becomes that year through intValue; a decade row's text is replaced by its code from
// kDecades, so "<1960" gives 1.
void TLSCategoryVC_iphone::showWithParams() {
  popoverView_->setHidden(true);
  pimpImage_->setHidden(true);
  lastChoosedGenreId_ = std::max(0, paramPicker_->selectedRowInComponent(0));
  lastChoosedYearId_ = std::max(0, paramPicker_->selectedRowInComponent(1));
  genreId_ = lastChoosedGenreId_ == 0 || std::size_t(lastChoosedGenreId_) >= genresList_.size()
                 ? -1
                 : TLSettings::longFromObject(genresList_[std::size_t(lastChoosedGenreId_)]["id"]);
  year_ = -1;
  if (lastChoosedYearId_ > 0 && std::size_t(lastChoosedYearId_) < yearsList_.size()) {
    const std::string& text = yearsList_[std::size_t(lastChoosedYearId_)];
    year_ = ns::Value(text).intValue();
    for (const auto& [decade, code] : kDecades)
      if (text == decade) year_ = code;
  }
  loadedPreviewList_.clear();
  mainTableView_->reloadData();
  restartList();
}

// A retry applies the picker's present rows and starts the list again from pack 0.
void TLSCategoryVC_iphone::refreshPressed() {
  showWithParams();
  showRefreshBtn(false);
}

// The reload button and the sort strip share one place; exactly one of them shows.
void TLSCategoryVC_iphone::showRefreshBtn(bool show) {
  if (refreshBtn_) refreshBtn_->setHidden(!show);
  if (switchStrip_) switchStrip_->setHidden(show);
}

// The genre failure shares alertShowed_ with the pack failures, so a bad connection raises one
// alert, not two. A reply that is not a dictionary is ignored and the picker keeps only the
// all-genres row.
void TLSCategoryVC_iphone::getCategoryGenresFromServer() {
  std::weak_ptr<TLSCategoryVC_iphone> weak = self<TLSCategoryVC_iphone>();
  startJSONRequest(
      ns::URLRequest::requestWithURL(ns::URL::URLWithString(TLSettings::genresUrl(categoryId_))),
      [weak](const ns::Value& reply) {
        auto page = weak.lock();
        if (page && reply.isDictionary()) page->parseJSONData(reply);
      },
      [weak](const ns::ErrorPtr& error) {
        auto page = weak.lock();
        if (!page || page->alertShowed_) return;
        page->alertShowed_ = true;
        // With the page as delegate, dismissing this alert lets later failures alert again.
        TLSettings::showConnectionError(error, page);
      });
}

// The genres are read from the first entry of the reply's "items", under its own "items";
// non-dictionary entries are skipped. The all-genres row stays first, so picker row n is
// genresList_[n].
void TLSCategoryVC_iphone::parseJSONData(const ns::Value& reply) {
  ns::Array list{ns::Value(ns::Dictionary{{"title", kAllGenres}})};
  if (const ns::Array* genres = reply["items"].at(0)["items"].asArray())
    for (const ns::Value& genre : *genres)
      if (genre.isDictionary()) list.push_back(genre);
  genresList_ = std::move(list);
  if (paramPicker_) paramPicker_->reloadComponent(0);
}

// Posts the TLNavigationShowMenu notification with nothing attached.
void TLSCategoryVC_iphone::showNavMenu() {
  ns::NotificationCenter::defaultCenter()->postNotificationName("TLNavigationShowMenu");
}

// Under the phone's menu navigation, the menu table's first row is selected without animation,
// scrolled to the top, before the page is popped.
void TLSCategoryVC_iphone::toolbarBackClick() {
  auto navigation = navigationController();
  if (auto menu = std::dynamic_pointer_cast<TLMenuNavigationController_iphone>(navigation)) {
    if (auto table = menu->navigationMenu() ? menu->navigationMenu()->menuTable() : nullptr)
      table->selectRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0), false,
                                  ui::TableViewScrollPosition::top);
  }
  if (navigation) navigation->popViewControllerAnimated(true);
}

// The table shows exactly the loaded entries, recommendations included when nothing was found.
int TLSCategoryVC_iphone::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(loadedPreviewList_.size());
}

// The same fixed height as the table's row height set in loadView.
double TLSCategoryVC_iphone::tableViewHeightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) {
  return TLVideoItemPriviewCell::kRowHeight;
}

// A reused cell gets the placeholder poster so the previous row's image does not show. The 10- and
// 3-point shifts are applied only to a new cell; doing them on reuse would push the views further
// each time.
std::shared_ptr<ui::TableViewCell> TLSCategoryVC_iphone::tableViewCellForRowAtIndexPath(
    ui::TableView& tableView, const ns::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<TLVideoItemPriviewCell>(
      tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (cell) {
    cell->imageView()->setImage(ui::Image::imageNamed("TLCinemaEmpty_.png"));
  } else {
    cell = TLVideoItemPriviewCell::cellFromInterfaceFile(kCellIdentifier);
    auto shift = [](const std::shared_ptr<ui::View>& v, double dx) {
      cg::Rect f = v->frame();
      v->setFrame({f.x() + dx, f.y(), f.width(), f.height()});
    };
    shift(cell->imageView(), 10.0);
    shift(cell->titleLabel(), 3.0);
    shift(cell->descriptionLabel(), 3.0);
    cell->separatorView()->setImage(
        ui::Image::imageNamed("cellCheckedBackground.png")->stretchableImageWithLeftCapWidth(0, 5));
  }
  int row = indexPath.row();
  // A row beyond the list returns the cell unfilled.
  if (row < 0 || std::size_t(row) >= loadedPreviewList_.size()) return cell;
  const ns::Value& entry = loadedPreviewList_[std::size_t(row)];
  // The first row gets its own background; the rest share one.
  cell->separatorView()->setImage(
      ui::Image::imageNamed(row == 0 ? "cellBackgroundFirst.png" : "cellBackground.png")
          ->stretchableImageWithLeftCapWidth(1, 5));
  cell->setIsSelected(false);
  cell->setLoadPriority(-1);
  cell->setID(TLSettings::longFromObject(entry["id"]));
  cell->setTitle(TLSettings::stringFromObject(entry["name"]));
  cell->setDescription(TLSettings::stringFromObject(entry["description"]));
  cell->setUrl(TLSettings::stringFromObject(entry["url"]));
  cell->setImageUrl(TLSettings::stringFromObject(entry["image"]));
  cell->setRate(TLSettings::intFromObject(entry["rating"]));
  return cell;
}

// The row is deselected with animation and its title opened.
void TLSCategoryVC_iphone::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                            const ns::IndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  selectVideoWithNumber(indexPath.row());
}

void TLSCategoryVC_iphone::selectVideoWithNumber(int n) {
  // A number outside the loaded list opens nothing.
  if (n < 0 || std::size_t(n) >= loadedPreviewList_.size()) return;
  TLVideoItemPriviewCell::openTitleEntry(loadedPreviewList_[std::size_t(n)]);
}

// Component 1 is the years; any other component counts the genres.
int TLSCategoryVC_iphone::pickerViewNumberOfRowsInComponent(ui::PickerView&, int component) {
  return component == 1 ? int(yearsList_.size()) : int(genresList_.size());
}

std::optional<std::string> TLSCategoryVC_iphone::pickerViewTitleForRowForComponent(ui::PickerView&, int row,
                                                                                   int component) {
  if (row < 0) return std::nullopt;
  // A year row out of range shows an empty title, while a genre row out of range or a negative row
  // gives none.
  if (component == 1) return std::size_t(row) < yearsList_.size() ? yearsList_[std::size_t(row)] : "";
  if (std::size_t(row) >= genresList_.size()) return std::nullopt;
  return TLSettings::stringFromObject(genresList_[std::size_t(row)]["title"]);
}

double TLSCategoryVC_iphone::pickerViewWidthForComponent(ui::PickerView&, int component) {
  // The two columns take 250 of the picker's 280 points; any third column gets no width.
  return component == 0 ? 160.0 : component == 1 ? 90.0 : 0;
}
