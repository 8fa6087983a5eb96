/*
 * Builds the tablet rubric row, a horizontal strip of tiles under a heading, from a category
 * reply, a title list reply (episodes or related titles), a cached list file or a person list.
 * Each init variant sets the row up and clears the delegate. The reply callbacks check the cancel
 * flag, turn the reply into tile records and pass them to dataHasBeenLoadedForCategory, which
 * tells the delegate and then places the tiles. Lists shorter than kBackgroundListLength are
 * placed on the calling thread at priority 2; longer ones are placed on an operation queue at
 * priority 3, with each tile added on the main thread. stopAsync sets the cancel flag so later
 * replies and queued work stop.
 */
#include "Classes/MainPage/TLRubricScrollView.h"

#include "Classes/MainPage/RubricTileInfo.h"
#include "Classes/MainPage/TLVideoItemPriview.h"
#include "Classes/TLSettings.h"
#include "Classes/TitlePage/TLRolesItem.h"
#include "Foundation/String.h"

namespace {

// The heading of a file row of kind "ser".
constexpr const char* kEpisodesHeading = "ВЫБОР ЭПИЗОДА";
// The heading of a file row of kind "als".
constexpr const char* kRelatedHeading = "СМОТРИТЕ ТАКЖЕ";
// The heading of the person row built by the roles init.
constexpr const char* kPersonsHeading = "ПЕРСОНЫ";
constexpr cg::Rect kHeadingRect{18, 0, 200, 37};
// The horizontal step between tiles. Content width is count * 235 + 20, so 10 tiles need 2370
// points.
constexpr double kElementWidth = 235;

// The tablet geometry handed to the base constructor below.
const TLRubricScrollViewBase::Geometry kTablet{
    kElementWidth, kHeadingRect, 1000, 150, true, {20, 45}, 30, 225, false,
};

// Person ids come as text or as numbers; anything else names nobody.
std::string personText(const ns::Value& value) { return TLSettings::idFromObject(value); }

// An unchecked cast of the row a loadJSON callback gets back; it holds for rows built as
// TLRubricScrollView.
TLRubricScrollView& tablet(TLRubricScrollViewBase& row) { return static_cast<TLRubricScrollView&>(row); }

}  // namespace

TLRubricScrollView::TLRubricScrollView() : TLRubricScrollViewBase(kTablet) {}

std::shared_ptr<TLRubricScrollView> TLRubricScrollView::initWithUrl(std::optional<ns::URL> url,
                                                                    const cg::Rect& frame, std::string sort) {
  setUpLoadingRow(std::move(url), frame, std::move(sort));
  // The delegate is cleared; until one is set, scrollViewHasBeenLoaded reports to no one.
  rubricDelegate_.reset();
  return self<TLRubricScrollView>();
}

std::shared_ptr<TLRubricScrollView> TLRubricScrollView::initForMainPageWithUrl(std::optional<ns::URL> url,
                                                                               const cg::Rect& frame,
                                                                               std::string sort) {
  // Read before initWithUrl moves the URL away. It is empty when there is no URL or the URL yields
  // no category id.
  std::string category = url ? getCategoryIdFromUrl(url->absoluteString()).value_or("") : "";
  initWithUrl(std::move(url), frame, std::move(sort));
  createLabel(kHeadingRect, category);
  setUpMainPageRow();
  return self<TLRubricScrollView>();
}

std::shared_ptr<TLRubricScrollView> TLRubricScrollView::initWithFrame(const cg::Rect& frame,
                                                                      ns::Array rolesArray) {
  initWithFrame(frame);
  rubricDelegate_.reset();
  setFilmsArray(std::move(rolesArray));
  addScrollView();
  setIsButtonEnabled(false);
  // A narrower heading frame than kHeadingRect.
  createLabel({18, 0, 150, 37}, kPersonsHeading);
  addRolesToScrollView();
  setIsLabelCenter(false);
  return self<TLRubricScrollView>();
}

std::shared_ptr<TLRubricScrollView> TLRubricScrollView::initWithFile(const std::string& fileName,
                                                                     const cg::Rect& frame,
                                                                     const std::string& selectedItem) {
  initWithFrame(frame);
  rubricDelegate_.reset();
  // A selection text below zero, such as "-1", means no tile is marked; "3" marks tile 3.
  setIsItemSelected(ns::Value(selectedItem).intValue() >= 0);
  setSelectedIndex(selectedItem);
  setIsButtonEnabled(false);
  setIsLabelCenter(false);
  std::string kind = TLTitleListCache::kindOfFileName(fileName);
  setSortString(kind);
  bool keep = true;
  // A throw while reading the file leaves keep true, so the row is still returned, only empty.
  // Kinds other than "ser" and "als" get no tiles.
  guarded([&] {
    ns::Value file = TLTitleListCache::read(fileName);
    if (kind == "ser") {
      setIsLabelCenter(true);
      parseJSONForSerial(file, kEpisodesHeading);
    } else if (kind == "als") {
      // Without related titles there is no row at all.
      if (file["items"].count() == 0 || !file["items"].isArray()) {
        keep = false;
        return;
      }
      parseJSONForSerial(file, kRelatedHeading);
    }
  });
  return keep ? self<TLRubricScrollView>() : nullptr;
}

void TLRubricScrollView::loadCategory() {
  // Read once, when the request is made, and captured by value for the reply.
  bool newGroup = sortString() == "new";
  loadJSON(
      ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
      [newGroup](TLRubricScrollViewBase& base, const std::string& url, const ns::Value& JSON) {
        TLRubricScrollView& row = tablet(base);
        // Set by stopAsync, so a reply arriving after it changes nothing.
        if (row.isCancelRequest()) return;
        // A reply of the wrong shape is a failed load: the page waits for every row's report.
        if (!JSON.isDictionary()) return row.reportNotLoaded();
        row.setRubricName(ns::uppercaseString(TLSettings::stringFromObject(JSON["title"])));
        // Category rows use the big tiles; title list rows use the others.
        row.setIsBIG(true);
        auto tiles = RubricTileInfo::tilesFromCategoryReply(JSON, newGroup);
        if (!tiles) return row.reportNotLoaded();
        // The spinner stops before the empty check, so an empty row shows no spinner.
        row.stopActivityIndicator();
        // Nothing in the tab's group is news, not a failure: the row stays empty under its heading.
        if (tiles->empty()) return row.scrollViewHasBeenLoaded(true);
        row.dataHasBeenLoadedForCategory(getCategoryIdFromUrl(url).value_or(""), *tiles);
      },
      [](TLRubricScrollViewBase& row) { tablet(row).reportNotLoaded(); });
}

void TLRubricScrollView::loadTitleList(const TitleListKind& kind) {
  loadJSON(
      ns::URLRequestCachePolicy::UseProtocolCachePolicy,
      [&kind](TLRubricScrollViewBase& base, const std::string& url, const ns::Value& JSON) {
        TLRubricScrollView& row = tablet(base);
        if (row.isCancelRequest()) return;
        row.setIsBIG(false);
        row.stopActivityIndicator();
        // A title id that cannot name a file only costs the cache; the list is still shown.
        if (auto fileName = row.takeTitleList(kind, url)) row.saveJSONWithFileName(*fileName, JSON);
        // How a person list would be read from the reply is not defined: the row stays empty.
        if (std::string(kind.sort) == "role") return row.dataHasBeenLoadedForCategory(kind.heading, {});
        row.parseJSONForSerial(JSON, row.rubricName());
      },
      [](TLRubricScrollViewBase& row) { tablet(row).reportNotLoaded(); });
}

void TLRubricScrollView::parseJSONForSerial(const ns::Value& JSON, const std::string& rubrickName) {
  // A reply of the wrong shape reports like an empty one, except in a file row (no delegate yet).
  const ns::Value& items = JSON["items"];
  if (!items.isArray() || items.count() == 0) return reportNotLoaded();
  bool episodes = sortString() == "ser";
  // The row shows what the list file keeps, last first.
  ns::Array kept = TLTitleListCache::listItems(
      JSON, episodes ? TLTitleListCache::kMaxEpisodes : TLTitleListCache::kMaxRelatedTitles);
  ns::Array tiles;
  tiles.reserve(kept.size());
  // The list is reversed here, so kept items [a, b, c] become tiles [c, b, a].
  for (auto item = kept.rbegin(); item != kept.rend(); ++item)
    tiles.emplace_back(RubricTileInfo::fromTitleListItem(*item, parent_id(), episodes));
  dataHasBeenLoadedForCategory(rubrickName, tiles);
}

void TLRubricScrollView::saveJSONWithFileName(const std::string& fileName, const ns::Value& JSON) {
  // A failed write is only logged; the shown list does not depend on it.
  guarded([&] { writeList(fileName, JSON, false); });
}

void TLRubricScrollView::dataHasBeenLoadedForCategory(const std::string& category, const ns::Array& items) {
  // Every empty result ends here as a failed load, whatever its source.
  if (items.empty()) return reportNotLoaded();
  stopActivityIndicator();
  // The list must be stored before addScrollView and addImagesToScrollView, which read it.
  setFilmsArray(items);
  addScrollView();
  createLabel(kHeadingRect, category);
  // The delegate hears before the tiles exist.
  scrollViewHasBeenLoaded(true);
  addImagesToScrollView();
}

void TLRubricScrollView::stopAsync() {
  // Queued tile building stops at its next isCancelFromOperationQueue check.
  if (operationQueue_) operationQueue_->cancelAllOperations();
  rubricDelegate_.reset();
  setIsCancelRequest(true);
}

void TLRubricScrollView::reportNotLoaded() {
  // The failure is recorded before the delegate hears, so the delegate already sees the failed
  // state.
  markLoadFailed();
  scrollViewHasBeenLoaded(false);
}

void TLRubricScrollView::scrollViewHasBeenLoaded(bool loaded) {
  // The delegate is held weakly; once it is gone, reports are dropped.
  if (auto delegate = rubricDelegate_.lock())
    delegate->rubricViewDidLoadWithScrollView(loaded, self<TLRubricScrollView>());
}

// --- Tiles ----------------------------------------------------------------------------------

TLRubricScrollViewBase::Heading TLRubricScrollView::headingFor(const std::string& category) const {
  // A numeric category such as "12" becomes its looked-up name, uppercased, with id 12 and an
  // enabled heading. Any other text, including "0", stays as it is, with id -1000.
  long long id = TLSettings::longFromObject(ns::Value(category));
  if (id >= 1) return {ns::uppercaseString(TLSettings::getCategoryNameById(category)), id, true};
  // Headings of the lists a page shows; these two lead nowhere.
  bool enabled = category != "РЕКОМЕНДУЕМ ПОСМОТРЕТЬ" && category != "ДРУГОЕ";
  return {category, -1000, enabled};
}

std::shared_ptr<TLVideoItemPriviewBase> TLRubricScrollView::makeTile(cg::Point origin, int style) const {
  return std::make_shared<TLVideoItemPriview>()->initWithFrame({origin, {0, 0}}, style);
}

void TLRubricScrollView::centreTileLabel(TLVideoItemPriviewBase& tile) const {
  // This assumes the tile came from makeTile.
  static_cast<TLVideoItemPriview&>(tile).setLabelCenter();
}

// Scrolls the chosen tile to the left edge unless that would show past the end. With view 1000,
// content 2370 and width 235: tile 2 gives 470; tile 8 gives 1880, and only 490 would remain, so
// it becomes 1370. Content narrower than the view gives 0.
double TLRubricScrollView::calculateContentOffsetWithViewWidth(double viewWidth, double contentWidth,
                                                               double elementWidth, int elementNumber) {
  double offset = elementNumber * elementWidth;
  if (contentWidth - offset < viewWidth) offset = contentWidth - viewWidth;
  if (offset > contentWidth) offset = contentWidth;
  if (offset < 0) offset = 0;
  return offset;
}

bool TLRubricScrollView::isCancelFromOperationQueue() const {
  if (!operationQueue_) return false;
  auto operations = operationQueue_->operations();
  // Only the first queued operation's flag is read; an empty queue or no queue reads as not
  // cancelled.
  return !operations.empty() && operations.front()->isCancelled();
}

void TLRubricScrollView::addImagesToScrollView() {
  auto scroll = scrollView();
  if (!scroll) return;
  std::size_t count = filmsArray().size();
  double contentWidth = static_cast<double>(count) * kElementWidth + 20;
  scroll->setContentSize({contentWidth, scroll->frame().height()});
  // With no selection the strip starts at offset 0.
  int selected = selectedIndex() ? ns::Value(*selectedIndex()).intValue() : 0;
  double x = calculateContentOffsetWithViewWidth(bounds().width(), contentWidth, kElementWidth, selected);
  scroll->setContentOffset({x, 0}, false);
  stopActivityIndicator();
  // Priority 2 means synchronous placement. Priority 3, set below, is what addOthersImages treats
  // as background work.
  if (count < kBackgroundListLength) return isBIG() ? addBigImage(2) : addOthersImages(2);

  startActivityIndicator();
  if (!operationQueue_) operationQueue_ = std::make_shared<ns::OperationQueue>();
  // The operation keeps the row until it has run; the row is let go on the main thread.
  auto operation = std::make_shared<ns::InvocationOperation>()->initWithInvocation(
      [row = self<TLRubricScrollView>(), build = tileBuild(3)]() mutable {
        guarded([&] { row->addImagesAsync(build); });
        // The last reference may be dropped here, so it is released on the main thread rather than
        // on the queue's.
        releaseOnMainThread(std::move(row));
      });
  operationQueue_->addOperation(operation);
}

void TLRubricScrollView::addImagesAsync(const TileBuild& build) {
  if (isBIG())
    addBigImages(build, true);
  else
    addOthersImages(build);
}

void TLRubricScrollView::addOthersImages(int loadPriority) { addOthersImages(tileBuild(loadPriority)); }

void TLRubricScrollView::addBigImage(int loadPriority) { addBigImages(tileBuild(loadPriority), true); }

void TLRubricScrollView::addOthersImages(const TileBuild& build) {
  auto scroll = build.scrollView;
  if (!scroll) return;
  bool background = build.loadPriority == 3;
  std::weak_ptr<TLRubricScrollView> weak = self<TLRubricScrollView>();
  for (std::size_t i = 0; i < build.items.size(); ++i) {
    // A cancelled queue leaves the tiles placed so far, without the final content size or
    // unhiding.
    if (isCancelFromOperationQueue()) return;
    const ns::Value& item = build.items[i];
    int index = static_cast<int>(i);
    // Tile i sits at 20 + 235 * i; tile 2 is at x = 490.
    double x = 20 + kElementWidth * index;
    auto tile = std::make_shared<TLVideoItemPriview>()->initWithFrame({x, 47, 0, 0});
    if (build.itemSelected && build.selectedIndex == index) tile->setIsItemSelected(true);
    if (build.episodes) {
      tile->setTypeIsEpisode(true);
      tile->reduceBGheightBy(15);
    }
    tile->setItemIndex(index);
    tile->setLoadPriority(build.loadPriority);
    tile->setFetchesWhenNearSight(build.fetchNearSight);
    setTileTexts(*tile, item);
    tile->setImageUrl(itemText(item, "image"));
    if (const std::string* category = item["category"].asString()) tile->setCategoryName(*category);
    setTileRatingAndParent(*tile, item);
    onMainThread([scroll, tile] { scroll->addSubview(tile); }, true);
    // The offset is read where it changes: on the main thread.
    if (background)
      onMainThread(
          [weak, scroll, x] {
            auto row = weak.lock();
            // The spinner stops once a tile lands right of the current offset, which means the
            // visible part has begun to fill.
            if (row && x > scroll->contentOffset().x) row->stopActivityIndicator();
          },
          false);
  }
  // Queued after every tile, so the strip is sized and shown only after the last tile has been
  // added.
  onMainThread(
      [scroll, width = static_cast<double>(build.items.size()) * kElementWidth + 20] {
        scroll->setContentSize({width, scroll->frame().height()});
        scroll->setHidden(false);
      },
      false);
}

void TLRubricScrollView::addRolesToScrollView() {
  stopActivityIndicator();
  auto scroll = scrollView();
  if (!scroll) return;
  const ns::Array& people = filmsArray();
  for (std::size_t i = 0; i < people.size(); ++i) {
    const ns::Value& person = people[i];
    auto tile = std::make_shared<TLRolesItem>()->initWithFrame(
        {20 + kElementWidth * static_cast<double>(i), 52, 0, 0});
    // Person tiles load at priority -1, below the film tiles' 2 and 3.
    tile->setLoadPriority(-1);
    tile->setTitle(TLSettings::stringFromObject(person["fullname"]));
    tile->setId_actor(personText(person["id"]));
    tile->setImage(TLSettings::stringFromObject(person["photo_76x101"]));
    if (!person["description"].isNil()) tile->setDescr(TLSettings::stringFromObject(person["description"]));
    scroll->addSubview(tile);
  }
  double height = scroll->frame().height();
  scroll->setContentSize({static_cast<double>(people.size()) * kElementWidth + 20, height});
  // The previous strip image is only hidden, not removed, before a new one is added.
  if (bgImageView()) bgImageView()->setHidden(true);
  setBgImageView(makeStripImage(height - 14, scroll->frame().width()));
  addSubview(bgImageView());
}
