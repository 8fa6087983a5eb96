/*
 * Shows a category's titles as a horizontally paged grid: 16 tiles per page in portrait and 15 in
 * landscape. Titles arrive from JSON requests in numbered packs and are copied into `allList_`, a
 * slot list indexed by title position. `loading_` flags which packs are in flight, and
 * `pageViews_` holds the built page views. Only the current page and its two neighbours are kept.
 * Placeholder pages with spinners appear while scrolling, and real tiles are built when scrolling
 * stops or a pack arrives. `generation_` and `lastRequest_` drop replies made stale by a grouping
 * change, and rotation remaps the current page by title position.
 */
#include "Classes/CategoryPage/CategoryFilmsScroll.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "Analytics/Library/MAI.h"
#include "Classes/CategoryPage/TLSCategoryVC.h"
#include "Classes/MainPage/TLRubricScrollView.h"
#include "Classes/MainPage/TLVideoItemPriview.h"
#include "Classes/TLSettings.h"
#include "Foundation/Format.h"
#include "Foundation/URLRequest.h"
#include "NTNetworking/NTJSONRequestOperation.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/Application.h"
#include "UIKit/ImageView.h"
#include "UIKit/Label.h"

namespace {

// Height kept free below the scroll view, subtracted from the frame height and the content height:
// an 800-point frame gives a 688-point scroll view.
constexpr double kBelowPages = 112;
constexpr cg::Size kTileSize{180, 135};

// Orientation is read from the status bar at every call, so page size and tile positions always
// follow the interface as it is now.
bool landscape() { return ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation()); }

// Logs and swallows any `std::exception` so an `out_of_range` thrown while building a page ends
// only that step. Other exception types still propagate.
void guarded(const std::function<void()>& block) {
  try {
    block();
  } catch (const std::exception& e) {
    ns::log("Exception: %@", e.what());
  }
}

// The spinner's 30-point square at x 75 puts its centre at x 90, half of the 180-point tile width.
std::shared_ptr<ui::ActivityIndicatorView> tileSpinner() {
  auto spinner = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
      ui::ActivityIndicatorViewStyle::white);
  spinner->setFrame({75, 55, 30, 30});
  spinner->startAnimating();
  return spinner;
}

// Where tile j of a page goes once laid out.
cg::Point tileOrigin(int j, bool wide) {
  // Landscape uses 5 columns 198 apart and rows 147 apart; portrait uses 4 columns 190 apart and
  // rows 170 apart starting at y 20. For example, j = 7 gives (580, 190) in portrait and (421,
  // 147) in landscape.
  if (wide) return {25 + 198.0 * (j % 5), 147.0 * (j / 5)};
  return {10 + 190.0 * (j % 4), 20 + 170.0 * (j / 4)};
}

}  // namespace

// Depends only on the current orientation, so page counts and page contents change on rotation
// without any new request.
int CategoryFilmsScroll::titlesPerPage() { return landscape() ? 15 : 16; }

int CategoryFilmsScroll::pageCount() const {
  int k = titlesPerPage();
  // Ceiling division: 33 titles make 3 pages in either orientation (32 + 1 in portrait, 30 + 3 in
  // landscape), and 0 titles make 0 pages.
  return totalCount_ / k + (totalCount_ % k ? 1 : 0);
}

// The tables are sized and the orientation recorded before anything else, so the first
// `layoutSubviews` is not taken for a rotation. The first pack is requested before the scroll view
// and the page strip are built.
std::shared_ptr<CategoryFilmsScroll> CategoryFilmsScroll::initWithCategoryId(long long categoryId) {
  initWithFrame({0, 0, 768, 800});
  categoryId_ = categoryId;
  loading_.assign(kPageTableSize, 0);
  laidOutLandscape_ = landscape();
  fillPageViewsWithCount(kPageTableSize);
  if (auto d = delegateLoading()) d->startLoading();
  getListPack(0);
  setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  addScrollView();
  addPageControll();
  return self<CategoryFilmsScroll>();
}

void CategoryFilmsScroll::fillPageViewsWithCount(int count) {
  // A negative count gives an empty table. Each null entry means that page is not built.
  pageViews_.assign(static_cast<std::size_t>(std::max(count, 0)), nullptr);
}

void CategoryFilmsScroll::addScrollView() {
  cg::Rect f = frame();
  auto scroll =
      std::make_shared<ui::ScrollView>()->initWithFrame({f.x(), 0, f.width(), f.height() - kBelowPages});
  scroll->setBackgroundColor(ui::Color::clearColor());
  scroll->setPagingEnabled(true);
  scroll->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  // The width of 100 is a placeholder until a reply gives the page count. The delegate set next
  // sends scroll events back to this object, and those events drive page loading.
  scroll->setContentSize({100, scroll->bounds().height() - kBelowPages});
  scroll->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self<CategoryFilmsScroll>()));
  scroll->setBounces(true);
  addSubview(scroll);
  scrollView_ = scroll;
}

// The page strip is kept up to date but shown nowhere.
void CategoryFilmsScroll::addPageControll() {
  double h = bounds().height(), w = scrollView_->bounds().width();
  pageView_ = std::make_shared<ui::View>()->initWithFrame({0, h - 126, w, 126});
  auto panel = std::make_shared<ui::ImageView>()->initWithFrame(pageView_->bounds());
  panel->setImage(ui::Image::imageNamed("panelBG.png"));
  panel->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  pageView_->addSubview(panel);
  pageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin |
                                 ui::ViewAutoresizingFlexibleBottomMargin);
  pageScrollView_ = std::make_shared<ui::ScrollView>()->initWithFrame({5, 5, bounds().width() - 10, 22});
  pageScrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  pageScrollView_->setShowsHorizontalScrollIndicator(true);
  // Placed at x 450 for now; `showPage` re-centres it and resizes it to the pack count.
  pageControl_ = std::make_shared<CustomPageControl>()->initWithFrame({450, 0, 200, 12});
  pageControl_->setNumberOfPages(1);
  pageControl_->setCurrentPage(0);
  pageScrollView_->addSubview(pageControl_);
  pageView_->addSubview(pageScrollView_);
}

// MARK: Requests and replies

void CategoryFilmsScroll::getListPack(int pack) {
  auto controller = currentViewController();
  // Missing genres are requested on every call, even when the pack turns out to be out of range
  // below.
  if (controller && controller->genres().isNil()) controller->getCategoryGenresFromServer();
  std::string url = CategoryTitlesQuery::url(categoryId_, grouping_, genreId_, year_, pack,
                                             CategoryTitlesQuery::currentYear());
  // A pack outside the known pack count sends nothing, and its loading flag is left as it was.
  if (pack < 0 || pack >= totalPages_) return;
  // The flag goes up only with a request: a flag nothing will lower would keep the pack away for good.
  if (pack < static_cast<int>(loading_.size())) loading_[static_cast<std::size_t>(pack)] = 1;
  // Each request gets a new number, and the generation is captured so a reply from before a
  // grouping change is dropped by the handlers.
  long long request = ++requests_, generation = generation_;
  // The handlers hold only a weak reference. If the grid is gone, the reply is ignored.
  std::weak_ptr<CategoryFilmsScroll> weak = self<CategoryFilmsScroll>();
  auto operation = NTJSONRequestOperation::JSONRequestOperationWithRequest(
      ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)), CategoryTitlesQuery::cutReply,
      [weak, pack, request, generation](const ns::URLRequestPtr&, const ns::HTTPURLResponsePtr&,
                                        const ns::Value& JSON) {
        if (auto grid = weak.lock()) grid->packSucceeded(pack, request, generation, JSON);
      },
      [weak, pack, request, generation](const ns::URLRequestPtr&, const ns::HTTPURLResponsePtr&,
                                        const ns::ErrorPtr& error, const ns::Value&) {
        if (auto grid = weak.lock()) grid->packFailed(pack, request, generation, error);
      });
  if (operation) operation->start();
  // The first request after a grouping change is the one awaited: until it answers,
  // `packSucceeded` discards every other reply.
  if (newGrouping_) {
    lastRequest_ = request;
    newGrouping_ = false;
  }
}

void CategoryFilmsScroll::packSucceeded(int pack, long long request, long long generation,
                                        const ns::Value& JSON) {
  // Replies from an older grouping, or other replies while the awaited one is pending, return here
  // without lowering their loading flag.
  if (generation != generation_) return;
  if (lastRequest_) {
    if (*lastRequest_ != request) return;
    lastRequest_.reset();
  }
  if (pack < static_cast<int>(loading_.size())) loading_[static_cast<std::size_t>(pack)] = 0;
  bool placed = false;
  guarded([&] {
    CategoryTitlesQuery::Reply reply = CategoryTitlesQuery::readReply(JSON);
    // A reply is placed only when it has a total, an item list and an "also" list. A reply with
    // items but no "also" list clears the recommendations and is then treated as failed.
    if (!reply.totalCount) return;
    totalCount_ = *reply.totalCount;
    // The pack count bounds later requests and sets the number of dots in the page strip.
    totalPages_ = CategoryTitlesQuery::packCount(totalCount_);
    hasReply_ = true;
    if (!allList_) {
      // However many titles the service counts, the list keeps only what the page table can show.
      allList_.emplace(static_cast<std::size_t>(std::min(totalCount_ + 1, CategoryTitlesQuery::kMaxSlots)));
      // The flag table is cut to the reply's pack count, capped at the page table size.
      loading_.assign(static_cast<std::size_t>(std::min(totalPages_, kPageTableSize)), 0);
    }
    if (!reply.items) return;
    reccomendedToSee_.clear();
    if (!reply.also) return;
    reccomendedToSee_ = std::move(*reply.also);
    placed = true;
    loadJSONArray(*reply.items, pack);
  });
  // A reply the pack cannot be read from fails like a lost one, so the spinner stops and the
  // refresh button comes.
  if (!placed) packFailed(pack, request, generation, ns::Error::make("NSURLErrorDomain", -1017));
}

void CategoryFilmsScroll::packFailed(int pack, long long request, long long generation,
                                     const ns::ErrorPtr& error) {
  // The loading flag is lowered and a matching `lastRequest_` released, so later replies are not
  // blocked by a request that will never succeed.
  if (generation != generation_) return;
  if (pack < static_cast<int>(loading_.size())) loading_[static_cast<std::size_t>(pack)] = 0;
  if (auto d = delegateLoading()) d->stopLoading();
  if (lastRequest_ == request) lastRequest_.reset();
  // Only one alert at a time. While it is up, later failures are only logged; its first failure
  // also drops the current page and offers the refresh button.
  if (!alertShowed_) {
    TLSettings::showConnectionError(
        error, std::static_pointer_cast<ui::AlertViewDelegate>(self<CategoryFilmsScroll>()));
    alertShowed_ = true;
    purgePage(currentPage_);
    if (auto controller = currentViewController()) controller->showRefreshBtn(true);
  }
  ns::log("%@", error ? ns::Value(error->userInfo()).describe() : std::string("(null)"));
  ns::log("Error parse");
}

// Any button closes the alert and re-arms the next connection alert.
void CategoryFilmsScroll::alertViewClickedButtonAtIndex(ui::AlertView&, int) { alertShowed_ = false; }

void CategoryFilmsScroll::loadJSONArray(const ns::Array& items, int pack) {
  guarded([&] {
    // `filmList_` holds only the latest pack's items, while `allList_` accumulates every pack.
    filmList_ = items;
    int k = titlesPerPage();
    scrollView_->setContentSize(
        {pageCount() * scrollView_->bounds().width(), bounds().height() - kBelowPages});
    std::size_t first = static_cast<std::size_t>(pack) * CategoryTitlesQuery::kPackSize;
    // A pack starting past the last slot stores nothing but may still build pages. If the pack
    // overruns the slots, titles before the overflow stay stored, the throw is caught, and no page
    // is built.
    if (allList_ && first < allList_->size()) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (first + i >= allList_->size())
          throw std::out_of_range("pack has more titles than the list has slots");
        (*allList_)[first + i] = items[i];
      }
    }
    // Only pages next to the current one are built: earlier packs asked for by a far page visit
    // would otherwise leave views outside the live window.
    if (k == 16) {
      // A portrait page holds 16 titles, so the pack's own page number is shown when it is the
      // current page or next to it.
      if (pack >= currentPage_ - 1 && pack <= currentPage_ + 1) showPage(pack);
      return;
    }
    // In landscape, pack 2 holds titles 32–47, which fall on page 32 / 15 = 2 (titles 30–44) and
    // page 3 (45–59). Both pages are candidates.
    int start = 16 * pack;
    for (int page : {start / 15, start / 15 + 1})
      if (page >= currentPage_ - 1 && page <= currentPage_ + 1 && page < pageCount()) showPage(page);
  });
}

// MARK: Pages

cg::Rect CategoryFilmsScroll::pageRect(int page) const {
  // Page i fills the i-th scroll-view-wide column of the content.
  cg::Size size = scrollView_->bounds().size;
  return {page * size.width, 0, size.width, size.height};
}

bool CategoryFilmsScroll::isNull(int position) const {
  // Missing list, out-of-range positions and unfilled slots all count as a missing title.
  return !allList_ || position < 0 || position >= static_cast<int>(allList_->size()) ||
         (*allList_)[static_cast<std::size_t>(position)].isNil() ||
         (*allList_)[static_cast<std::size_t>(position)].isNull();
}

std::shared_ptr<ui::View> CategoryFilmsScroll::makeTile(int position, cg::Point origin) {
  // Tiles start 145 tall; `setupGrid` later sets them to `kTileSize`. A missing title gets a
  // placeholder with its button hidden and a spinner.
  auto tile = std::make_shared<TLVideoItemPriview>()->initWithFrame({origin, {180, 145}}, 2);
  if (isNull(position)) {
    tile->hideButton(true);
    tile->addSubview(tileSpinner());
    return tile;
  }
  const ns::Value& record = (*allList_)[static_cast<std::size_t>(position)];
  tile->setLoadPriority(2);
  // The tile fetches when near sight only while this grid is in a window.
  tile->setFetchesWhenNearSight(window() != nullptr);
  tile->setTitle(TLSettings::stringFromObject(record["name"]));
  tile->setDescription(TLSettings::stringFromObject(record["description"]));
  tile->setID(record["id"]);
  tile->setUrl(TLSettings::stringFromObject(record["url"]));
  tile->setImageUrl(TLSettings::stringFromObject(record["image"]));
  return tile;
}

void CategoryFilmsScroll::showPage(int page) {
  guarded([&] {
    bool wide = landscape();
    int k = wide ? 15 : 16;
    // In landscape the page number is scaled by 15/16 before comparing with `currentPage_`: page 3
    // gives 45 / 16 = 2.
    if ((wide ? 15 * page / 16 : page) == currentPage_ && hasReply_)
      if (auto d = delegateLoading()) d->stopLoading();
    // The strip is 17 points per pack and centred, but never placed left of 0. With 10 packs and a
    // 768-wide view it is 170 wide at x 299.
    double width = 17.0 * totalPages_;
    pageControl_->setNumberOfPages(totalPages_);
    pageScrollView_->setContentSize({width, 12});
    pageControl_->removeFromSuperview();
    pageControl_->setFrame({std::max(0.0, bounds().width() / 2 - width / 2), 0, width, 12});
    pageScrollView_->addSubview(pageControl_);
    // The throw is caught by `guarded`, so nothing is built for that page.
    if (page < 0 || page >= static_cast<int>(pageViews_.size()))
      throw std::out_of_range(ns::format("page %d is outside the page table", page));
    // Rebuilding a page first removes its old view, which may be a preview.
    if (pageViews_[static_cast<std::size_t>(page)]) purgePage(page);
    auto pageView = std::make_shared<ui::View>()->initWithFrame(pageRect(page));
    // When the list does not yet reach this page, the strip is updated but the new view is
    // discarded and the table entry stays empty.
    if (!allList_ || static_cast<int>(allList_->size()) < k * page) return;
    // A single empty page means the search found nothing.
    if (totalPages_ == 1 && totalCount_ == 0) return showNothingFoundPage(page, pageView);
    if (totalCount_ > 0 && hasReply_) {
      // Tiles stop at the last title: 33 titles in portrait give page 2 one tile (33 − 32).
      for (int j = 0; j < k && j < totalCount_ - k * page; ++j) {
        cg::Point origin{10 + 190.0 * (j % (wide ? 5 : 4)),
                         20 + (wide ? 147.0 : 170.0) * (j / (wide ? 5 : 4))};
        auto tile = makeTile(k * page + j, origin);
        // The tags let `setupGrid` and `loadPage` find tiles by their index within the page.
        tile->setTag(kTileTag + j);
        pageView->addSubview(tile);
      }
    }
    scrollView_->addSubview(pageView);
    pageViews_[static_cast<std::size_t>(page)] = pageView;
    // Moves the tiles from the positions used here to `tileOrigin`'s positions for the current
    // orientation.
    setupGrid(page);
  });
}

void CategoryFilmsScroll::showNothingFoundPage(int page, const std::shared_ptr<ui::View>& pageView) {
  // The neighbour page is dropped so only the notice page remains next to it.
  purgePage(page + 1);
  auto label = [&](double y, const char* text) {
    auto l = std::make_shared<ui::Label>()->initWithFrame({15, y, 500, 50});
    l->setText(text);
    l->setBackgroundColor(ui::Color::clearColor());
    l->setTextColor(ui::Color::whiteColor());
    l->setFont(ui::Font::systemFontOfSize(18));
    l->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    pageView->addSubview(l);
  };
  label(10, "Ничего не найдено по заданным критериям");
  label(55, "Возможно Вы хотите посмотреть:");
  auto row = std::make_shared<TLRubricScrollView>()->initWithUrl(
      std::nullopt, {0, 80, pageView->bounds().width(), 230}, "popular");
  row->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  // The row is filled from the recommendations of the last placed reply.
  row->dataHasBeenLoadedForCategory("РЕКОМЕНДУЕМ ПОСМОТРЕТЬ", reccomendedToSee_);
  row->rubrikLabel()->setHidden(true);
  pageView->addSubview(row);
  scrollView_->addSubview(pageView);
  pageViews_[static_cast<std::size_t>(page)] = pageView;
}

void CategoryFilmsScroll::showPreviewPage(int page) {
  guarded([&] {
    if (page < 0 || page >= pageCount() || page >= static_cast<int>(pageViews_.size())) return;
    if (pageViews_[static_cast<std::size_t>(page)]) return;
    bool wide = landscape();
    int k = wide ? 15 : 16;
    auto pageView = std::make_shared<ui::View>()->initWithFrame(pageRect(page));
    for (int j = 0; j < k && j < totalCount_ - k * page; ++j) {
      auto tile = std::make_shared<ui::View>()->initWithFrame({tileOrigin(j, wide), kTileSize});
      tile->setBackgroundColor(ui::Color::blackColor());
      tile->addSubview(tileSpinner());
      tile->setTag(kTileTag + j);
      pageView->addSubview(tile);
    }
    scrollView_->addSubview(pageView);
    pageViews_[static_cast<std::size_t>(page)] = pageView;
  });
}

void CategoryFilmsScroll::setupGrid(int page) {
  // Moves each tagged tile to its slot for the current orientation without rebuilding the page, as
  // after a rotation.
  if (page < 0 || page >= static_cast<int>(pageViews_.size())) return;
  auto pageView = pageViews_[static_cast<std::size_t>(page)];
  if (!pageView) return;
  bool wide = landscape();
  for (int j = 0; j < (wide ? 15 : 16); ++j)
    if (auto tile = pageView->viewWithTag(kTileTag + j)) tile->setFrame({tileOrigin(j, wide), kTileSize});
}

void CategoryFilmsScroll::purgePage(int page) {
  int count = pageCount();
  // With a known page count, only pages below it are purged: with 3 pages, `purgePage(5)` removes
  // nothing even if page 5 is built. With a count of 0, any page in the table may be purged.
  if (!((page >= 0 && page < count) || count == 0)) return;
  if (page < 0 || page >= static_cast<int>(pageViews_.size())) return;
  auto& entry = pageViews_[static_cast<std::size_t>(page)];
  if (!entry) return;
  entry->removeFromSuperview();
  entry = nullptr;
}

bool CategoryFilmsScroll::hasTitlesOfPage(int page) const {
  int k = titlesPerPage();
  // Pages past the last title have no slots to check and count as complete.
  for (int i = k * page; i < k * (page + 1) && i < totalCount_; ++i)
    if (isNull(i)) return false;
  return true;
}

bool CategoryFilmsScroll::checkPacksForPage(int page) {
  int k = titlesPerPage();
  // `false` means the list does not reach this page's first title; `reloadInfo` then asks for pack
  // 0.
  if (!allList_ || static_cast<int>(allList_->size()) <= k * page) return false;
  int size = static_cast<int>(allList_->size());
  // Example: landscape page 2 spans titles 30–44, so the loop below covers packs 0 to 44 / 16 = 2.
  int first = k * page, last = std::max(first, std::min(k * (page + 1) - 1, totalCount_ - 1));
  // A page ending past the slot list is reported as handled without any request.
  if (last >= size) return true;
  // The page is built as soon as its first and last titles are present, even if titles between
  // them are still missing.
  if (!isNull(first) && !isNull(last)) showPage(page);
  // Every pack up to the one holding the page's last title: in landscape a page's titles may
  // end in a pack numbered below the page.
  for (int i = 0; i <= last / 16; ++i) {
    int packFirst = 16 * i, packLast = std::max(packFirst, std::min(16 * (i + 1) - 1, totalCount_ - 1));
    if (packLast >= size || i >= static_cast<int>(loading_.size())) break;
    // A pack is requested when its first or last slot is empty and it is not already in flight.
    if ((isNull(packFirst) || isNull(packLast)) && loading_[static_cast<std::size_t>(i)] == 0) getListPack(i);
  }
  return true;
}

void CategoryFilmsScroll::loadPage(int page) {
  guarded([&] {
    if (page < 0 || page >= pageCount() || page >= static_cast<int>(pageViews_.size())) return;
    auto pageView = pageViews_[static_cast<std::size_t>(page)];
    // A page built while some of its titles were missing (its first came in an earlier pack) still
    // needs the packs of the others.
    bool built = pageView && std::dynamic_pointer_cast<TLVideoItemPriview>(pageView->viewWithTag(kTileTag)) &&
                 hasTitlesOfPage(page);
    if (!built) checkPacksForPage(page);
    // Runs even for complete pages so their tiles match the current orientation.
    setupGrid(page);
  });
}

// Keeps pages page−1 to page+1 and drops the rest: for page 5, pages 0–3 and 7 onward are purged.
void CategoryFilmsScroll::loadVisiblePagesWithPage(int page) {
  pageControl_->setCurrentPage(page);
  for (int i = 0; i <= page - 2; ++i) purgePage(i);
  for (int i = page - 1; i <= page + 1; ++i) loadPage(i);
  for (int i = page + 2; i < static_cast<int>(pageViews_.size()); ++i) purgePage(i);
}

// Same window as `loadVisiblePagesWithPage`, but fills it with placeholder pages during scrolling.
void CategoryFilmsScroll::loadPreviewPageWithPage(int page) {
  pageControl_->setCurrentPage(page);
  for (int i = 0; i <= page - 2; ++i) purgePage(i);
  for (int i = page - 1; i <= page + 1; ++i) showPreviewPage(i);
  for (int i = page + 2; i < static_cast<int>(pageViews_.size()); ++i) purgePage(i);
}

int CategoryFilmsScroll::nearestPage() const {
  double w = bounds().width();
  if (w < 1) return 0;
  // Rounds offset/width to the nearest page: at width 768 and offset 1000, 1.30 + 0.5 floors to 1.
  // A bounce far past the left edge can give −1.
  return static_cast<int>(std::floor((2 * scrollView_->contentOffset().x + w) / (2 * w)));
}

void CategoryFilmsScroll::scrollViewDidScroll(ui::ScrollView&) {
  // Ignored while a grouping change is pending, and once after a programmatic `scrollToPage`.
  // Previews are built only when the nearest page changes.
  if (newGrouping_) return;
  if (afterRotate_) {
    afterRotate_ = false;
    return;
  }
  int page = nearestPage();
  if (page == lastPage_) return;
  lastPage_ = page;
  loadPreviewPageWithPage(page == -1 ? currentPage_ : page);
}

void CategoryFilmsScroll::scrollViewDidEndDecelerating(ui::ScrollView&) {
  // A user scroll ends the rotation memory, so the next turn maps pages afresh.
  lastRotatedPage_ = -1;
  currentPage_ = nearestPage();
  if (auto controller = currentViewController()) controller->showRefreshBtn(false);
  loadVisiblePagesWithPage(currentPage_);
}

void CategoryFilmsScroll::scrollToPage(int page) {
  cg::Point offset{page * scrollView_->bounds().width(), 0};
  // The move a rotation makes is not the user's: its scroll event is skipped.
  if (offset != scrollView_->contentOffset()) afterRotate_ = true;
  scrollView_->setContentOffset(offset, false);
}

void CategoryFilmsScroll::layoutSubviews() {
  guarded([&] {
    bool wide = landscape();
    // The frame is fixed per orientation: 1024×555 in landscape and 768×800 in portrait, at y 100.
    setFrame({frame().x(), 100, wide ? 1024.0 : 768.0, wide ? 555.0 : 800.0});
    // An empty result shows only the notice page.
    if (hasReply_ && totalCount_ == 0) return showPage(0);
    double height = bounds().height() - kBelowPages;
    scrollView_->setContentSize({hasReply_ ? pageCount() * scrollView_->bounds().width() : 100, height});
    // Only a turn of the interface moves the grid to another page.
    if (laidOutLandscape_ == wide) {
      if (hasReply_) loadVisiblePagesWithPage(currentPage_);
      return;
    }
    laidOutLandscape_ = wide;
    // Landscape's 15 per page gives the most pages, so pages up to `totalCount_ / 15` cover both
    // layouts: 33 titles purge pages 0–2.
    for (int i = 0; i <= totalCount_ / 15 && i < static_cast<int>(pageViews_.size()); ++i) purgePage(i);
    // The first turn maps by title position: portrait page 15 becomes (240 + 1) / 15 = 16 in
    // landscape, and landscape page 16 becomes (240 + 1) / 16 = 15 in portrait. Turning back
    // before any scroll returns to the page saved in `lastRotatedPage_`.
    if (lastRotatedPage_ == -1) {
      lastRotatedPage_ = currentPage_;
      currentPage_ = wide ? (16 * lastRotatedPage_ + 1) / 15 : (15 * lastRotatedPage_ + 1) / 16;
      scrollToPage(currentPage_);
    } else {
      scrollToPage(lastRotatedPage_);
      currentPage_ = lastRotatedPage_;
      lastRotatedPage_ = -1;
    }
    loadVisiblePagesWithPage(currentPage_);
    // Previews fill only the window pages still missing, since built pages are skipped.
    if (hasReply_) loadPreviewPageWithPage(currentPage_);
  });
}

void CategoryFilmsScroll::setGrouping(int grouping) {
  // Sends the analytics event for the new grouping before any state changes.
  if (auto tracker = MAI::sharedInstance()->defaultTracker())
    tracker->sendEventWithCategory(
        ns::format("Category Screen - %@", TLSettings::getCategoryNameById(std::to_string(categoryId_))),
        std::string("Переход на вкладку"), std::string(CategoryTitlesQuery::analyticsLabel(grouping)),
        ns::Value());
  newGrouping_ = true;
  grouping_ = grouping;
  // The new generation makes every reply still in flight be dropped.
  ++generation_;
  lastRequest_.reset();
  for (int i = 0; i < static_cast<int>(pageViews_.size()); ++i)
    if (auto& entry = pageViews_[static_cast<std::size_t>(i)]) {
      entry->removeFromSuperview();
      entry = nullptr;
    }
  currentPage_ = 0;
  // With the list reset, the next placed reply creates it again with the new totals.
  allList_.reset();
  scrollView_->setContentOffset({0, scrollView_->contentOffset().y}, false);
  scrollView_->setContentSize({100, scrollView_->contentSize().height});
  if (auto d = delegateLoading()) d->startLoading();
  // This request becomes the awaited one through `newGrouping_`.
  getListPack(0);
}

void CategoryFilmsScroll::clearMemory() {
  // Before a reply there is nothing to empty: a list made now would have the old totals' size.
  if (allList_) {
    // Keeps the slot count but empties every slot and lowers every loading flag, then requests
    // again what the current page needs.
    allList_->assign(static_cast<std::size_t>(std::min(totalCount_ + 1, CategoryTitlesQuery::kMaxSlots)),
                     ns::Value());
    loading_.assign(static_cast<std::size_t>(std::min(totalPages_, kPageTableSize)), 0);
  }
  reloadInfo();
}

void CategoryFilmsScroll::reloadInfo() {
  bool hadSlot = false;
  // `false`, or an exception caught by `guarded`, means the list cannot serve the current page, so
  // the loading starts over from pack 0.
  guarded([&] { hadSlot = checkPacksForPage(currentPage_); });
  if (!hadSlot) getListPack(0);
}

void CategoryFilmsScroll::willPlayMovie() {
  // The number passed is the page strip's current page.
  if (auto d = playButtonDelegate()) d->playMoviewWithNumber(pageControl_->currentPage());
}
