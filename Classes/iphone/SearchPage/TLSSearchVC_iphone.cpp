/*
 * Runs the phone search page: a toolbar holding a search bar and a menu button, a status label,
 * and a table of result rows. `searchBegin` empties the table, shows a waiting text and sends
 * `query_`; its reply comes back to `searchReplyReceived`. That method fills `resultList_` with
 * the found titles, or with recommendations when nothing was found. It then moves the label and
 * table to match. The table's data source methods read `resultList_` by row and fill the shared
 * `TLVideoItemPriviewCell` rows. A tap hands the row's entry to
 * `TLVideoItemPriviewCell::openTitleEntry`.
 */
#include "Classes/iphone/SearchPage/TLSSearchVC_iphone.h"

#include "Analytics/Library/MAI.h"
#include "Classes/SearchPage/TLSSearchVC.h"
#include "Classes/TLExceptionLog.h"
#include "Classes/TLSettings.h"
#include "Classes/iphone/CategoryPage/TLVideoItemPriviewCell.h"
#include "Foundation/Format.h"
#include "Foundation/NotificationCenter.h"
#include "UIKit/Button.h"
#include "UIKit/Font.h"
#include "UIKit/ImageView.h"
#include "UIKit/NavigationController.h"

namespace {
constexpr double kToolbarHeight = 44.0;
constexpr const char* kCellIdentifier = "customCell";
}  // namespace

void TLSSearchVC_iphone::loadView() {
  ui::ViewController::loadView();
  auto v = view();
  v->setBackgroundColor(ui::Color::colorWithWhite(0.1, 1));
  cg::Rect b = v->bounds();
  // The label sits 4 points under where the 44-point toolbar will go, 10 points in from each side.
  // On a 320-wide view it is {10, 48, 300, 21}.
  labelTop_ = std::make_shared<ui::Label>()->initWithFrame({10, kToolbarHeight + 4, b.width() - 20, 21});
  labelTop_->setBackgroundColor(ui::Color::clearColor());
  labelTop_->setTextColor(ui::Color::whiteColor());
  labelTop_->setFont(ui::Font::fontWithName("PF Square Sans Pro", 15));
  labelTop_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  v->addSubview(labelTop_);
  // The table starts 50 points below the toolbar and fills the rest of the view. On a 320 x 480
  // view its frame is {0, 94, 320, 386}.
  double top = kToolbarHeight + 50;
  mainTableView_ = std::make_shared<ui::TableView>()->initWithFrame({0, top, b.width(), b.height() - top},
                                                                    ui::TableViewStyle::plain);
  mainTableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  mainTableView_->setBackgroundColor(ui::Color::clearColor());
  mainTableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::none);
  mainTableView_->setRowHeight(TLVideoItemPriviewCell::kRowHeight);
  v->addSubview(mainTableView_);
}

void TLSSearchVC_iphone::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto me = self<TLSSearchVC_iphone>();
  mainTableView_->setDataSource(me);
  mainTableView_->setDelegate(me);

  double width = view()->bounds().width();
  toolbar_ = std::make_shared<ui::Toolbar>()->initWithFrame({0, 0, width, kToolbarHeight});
  toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  // Kept so `searchBegin` and `searchReplyReceived` can put the table back after a "nothing found"
  // reply has moved it. It must be read before the call to `searchBegin` below, which sets the
  // table to this rect.
  defaultTableRect_ = mainTableView_->frame();
  toolbar_->setBarStyle(ui::BarStyle::blackTranslucent);
  toolbar_->setBackgroundColor(ui::Color::clearColor());
  toolbar_->setBackgroundImage(ui::Image::imageNamed("toolbar.png")->stretchableImageWithLeftCapWidth(3, 0),
                               ui::ToolbarPosition::any, ui::BarMetrics::defaultMetrics);
  view()->addSubview(toolbar_);

  auto menu = ui::Button::buttonWithType(ui::ButtonType::custom);
  menu->setBackgroundColor(ui::Color::clearColor());
  menu->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
  menu->setBackgroundImage(ui::Image::imageNamed("menuBtIphone.png"), ui::ControlStateNormal);
  menu->addTarget(me, &TLSSearchVC_iphone::showNavMenu, ui::ControlEventTouchDown);
  cg::Rect bar = toolbar_->bounds();
  // Pins the 39 x 30 menu button 45 points from the bar's right edge, centred vertically. On a 320
  // x 44 bar it lands at {275, 7}.
  menu->setFrame({bar.width() - 45, bar.height() / 2 - 15, 39, 30});
  toolbar_->addSubview(menu);

  mySearchBar_ = std::make_shared<ui::SearchBar>()->initWithFrame({10, 7, 250, 30});
  mySearchBar_->setSearchFieldBackgroundImage(ui::Image::imageNamed("search_bar_background"),
                                              ui::ControlStateNormal);
  toolbar_->addSubview(mySearchBar_);
  mySearchBar_->setShowsBarBackground(false);
  mySearchBar_->setSearchFieldTextColor(ui::Color::grayColor());
  mySearchBar_->setDelegate(me);
  mySearchBar_->setText(query_);
  mySearchBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);

  // Starts the search for the `query_` the page was opened with, before the first rows are asked
  // for.
  searchBegin();

  activity_ = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
      ui::ActivityIndicatorViewStyle::white);
  cg::Rect b = view()->bounds();
  activity_->setFrame({b.width() / 2 - 15, b.height() / 2 - 15, 30, 30});
  activity_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                 ui::ViewAutoresizingFlexibleRightMargin);
  toolbar_->addSubview(activity_);
  activity_->startAnimating();

  // The screen view is sent only when a default tracker exists.
  if (auto tracker = MAI::sharedInstance()->defaultTracker()) tracker->sendView("Search Screen");
}

void TLSSearchVC_iphone::searchBarSearchButtonClicked(ui::SearchBar& searchBar) {
  // A query that is too short returns before `query_` changes, so the rows and label of the last
  // search stay.
  if (!TLSearchQueryIsLongEnough(searchBar.text())) {
    searchBar.resignFirstResponder();
    TLShowSearchQueryTooShortAlert();
    return;
  }
  if (activity_) activity_->startAnimating();
  searchBar.resignFirstResponder();
  query_ = searchBar.text();
  searchBegin();
}

void TLSSearchVC_iphone::setStatusLines(int lines, double height) {
  labelTop_->setNumberOfLines(lines);
  cg::Rect f = labelTop_->frame();
  labelTop_->setFrame({f.x(), f.y(), f.width(), height});
}

void TLSSearchVC_iphone::searchBegin() {
  // The old rows are dropped and the table reloaded right away, so stale results are not shown
  // beside the waiting text.
  resultList_.clear();
  mainTableView_->reloadData();
  setStatusLines(2, 42.0);
  mainTableView_->setFrame(defaultTableRect_);
  labelTop_->setText("Идет поиск. Пожалуйста, подождите\n");
  // The callbacks hold the page weakly: a page closed before the reply arrives is not kept alive,
  // and its reply or error is dropped.
  std::weak_ptr<TLSSearchVC_iphone> weak = self<TLSSearchVC_iphone>();
  search_.send(
      query_,
      [weak](const ns::Value& reply) {
        if (auto page = weak.lock()) page->searchReplyReceived(reply);
      },
      [weak](const ns::ErrorPtr& error) {
        if (auto page = weak.lock()) TLSettings::showConnectionError(error, page);
      });
}

void TLSSearchVC_iphone::searchReplyReceived(const ns::Value& reply) {
  if (activity_) activity_->stopAnimating();
  TLSearchReply::Flat list;
  // A reply that cannot be read leaves the waiting text and the empty list.
  if (!TLLogExceptions([&] { list = TLSearchReply::listForPhone(reply); })) return;
  resultList_ = std::move(list.found);
  // Found titles get a two-line, 42-point label over the table at its default rect.
  if (!resultList_.empty()) {
    setStatusLines(2, 42.0);
    mainTableView_->setFrame(defaultTableRect_);
    labelTop_->setText(ns::format("По запросу \"%@\" найдено:\n", query_));
  } else {
    // With nothing found, the label grows to three lines and 60 points. The table moves 22 points
    // down and loses 22 points of height to make room for the extra line. For a default rect of
    // {0, 94, 320, 386} the table becomes {0, 116, 320, 364}. The recommended titles then fill the
    // list.
    setStatusLines(3, 60.0);
    cg::Rect r = defaultTableRect_;
    mainTableView_->setFrame({r.x(), r.y() + 22.0, r.width(), r.height() - 22.0});
    labelTop_->setText(ns::format("По запросу \"%@\" ничего не найдено.\nРекомендуем посмотреть:", query_));
    resultList_ = std::move(list.recommended);
  }
  // Reloads in both branches, so the table always matches whichever list was taken.
  mainTableView_->reloadData();
}

void TLSSearchVC_iphone::searchCompleted() {
  if (activity_) activity_->stopAnimating();
}

void TLSSearchVC_iphone::showNavMenu() {
  ns::NotificationCenter::defaultCenter()->postNotificationName("TLNavigationShowMenu");
}

void TLSSearchVC_iphone::dismissKeyboard() {
  if (mySearchBar_) mySearchBar_->resignFirstResponder();
}

void TLSSearchVC_iphone::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  // Only the first touch is checked. Its view and every superview are compared with the search
  // bar, so taps on the bar or inside it keep the keyboard up.
  if (mySearchBar_ && mySearchBar_->isFirstResponder() && !touches.empty()) {
    bool onBar = false;
    for (auto v = touches.front()->view(); v && !onBar; v = v->superview()) onBar = v == mySearchBar_;
    if (!onBar) mySearchBar_->resignFirstResponder();
  }
  ui::ViewController::touchesBegan(touches, event);
}

void TLSSearchVC_iphone::toolbarBackClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Every section gets the same count; the page's table is a single plain list.
int TLSSearchVC_iphone::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(resultList_.size());
}

double TLSSearchVC_iphone::tableViewHeightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) {
  return TLVideoItemPriviewCell::kRowHeight;
}

std::shared_ptr<ui::TableViewCell> TLSSearchVC_iphone::tableViewCellForRowAtIndexPath(
    ui::TableView& tableView, const ns::IndexPath& indexPath) {
  // A reused cell that is not a `TLVideoItemPriviewCell` casts to null, so a fresh one is loaded
  // from the interface file. Only fresh cells get the selected background.
  auto cell = std::dynamic_pointer_cast<TLVideoItemPriviewCell>(
      tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell = TLVideoItemPriviewCell::cellFromInterfaceFile(kCellIdentifier);
    auto selected = std::make_shared<ui::ImageView>()->initWithImage(
        ui::Image::imageNamed("cellBackground.png")->stretchableImageWithLeftCapWidth(0, 5));
    cell->setSelectedBackgroundView(selected);
  }
  int row = indexPath.row();
  // A row outside the list returns the cell as dequeued, still showing whatever it last held.
  if (row < 0 || std::size_t(row) >= resultList_.size()) return cell;
  const ns::Value& entry = resultList_[std::size_t(row)];
  cell->setTitle(TLSettings::stringFromObject(entry["name"]));
  cell->setDescription(TLSettings::stringFromObject(entry["description"]));
  // The ID goes in before the image URL, because the cell builds the poster file name from its ID
  // when the URL is set. `typeIsEpisode` is never set here and keeps the cell's value.
  cell->setID(TLSettings::longFromObject(entry["id"]));
  cell->setUrl(TLSettings::stringFromObject(entry["url"]));
  cell->setImageUrl(TLSettings::stringFromObject(entry["image"]));
  cell->setRate(entry["rating"].intValue());
  // The first row gets its own separator image. Every row sets it again, because a reused cell may
  // have been row 0.
  cell->separatorView()->setImage(
      ui::Image::imageNamed(row == 0 ? "cellBackgroundFirst.png" : "cellBackground.png")
          ->stretchableImageWithLeftCapWidth(0, 5));
  return cell;
}

void TLSSearchVC_iphone::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& indexPath) {
  selectVideoWithNumber(indexPath.row());
}

void TLSSearchVC_iphone::selectVideoWithNumber(int n) {
  // Out-of-range numbers are ignored, so a tap during a reload that shrank the list opens nothing.
  if (n < 0 || std::size_t(n) >= resultList_.size()) return;
  TLVideoItemPriviewCell::openTitleEntry(resultList_[std::size_t(n)]);
}
