/*
 * Title page controller. init keeps the caller's item as cacheSenderDictionary_ for reloads,
 * builds the first rows and asks for the title's JSON record. titleRecordReceived parses the
 * record into titleParsedData_ and dopInfo_, builds the detail and director lines, sets up the
 * persons and series rows, and hands the last item's URL to the player. Failures stop the spinners
 * and show a reload button and an alert. reloadTitlePage tears the views down, and loadTitleAgain
 * repeats init's steps from the cached item. When the player switches video, senderInfo_ takes the
 * new id and parent id and the record is asked for again, with isReloadFromPlayer_ set.
 */
#include "Classes/TitlePage/TitlePageViewController.h"

#include <exception>
#include <functional>

#include "Classes/MainPage/TLTitleListCache.h"
#include "Classes/TLExceptionLog.h"
#include "Classes/TLSettings.h"
#include "Classes/TitlePage/TLTitleFilmSubview.h"
#include "Foundation/Exception.h"
#include "Foundation/Format.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/URLRequest.h"
#include "NTNetworking/NTJSONRequestOperation.h"
#include "UIKit/Application.h"
#include "UIKit/Color.h"

namespace {

// The director line starts with this prefix, and appendNames adds the names after it.
constexpr const char* kProducerPrefix = "Режиссёр: ";

// The platform's checked element access: past the end, or of the wrong kind where the reader
// relies on a dictionary, it throws instead of reading garbage.
const ns::Value& entryAt(const ns::Value& array, std::size_t index) {
  if (index >= array.count())
    throw ns::Exception(ns::kRangeException, ns::format("index %@ beyond bounds [0 .. %@]", index,
                                                        std::int64_t(array.count()) - 1));
  return array.at(index);
}

// A throw here ends the whole guarded parse in titleRecordReceived, and the page falls back to the
// no-data alert.
const ns::Value& dictionaryAt(const ns::Value& array, std::size_t index) {
  const ns::Value& entry = entryAt(array, index);
  if (!entry.isDictionary())
    throw ns::Exception(ns::kInvalidArgumentException, "unrecognized selector sent to instance");
  return entry;
}

// The directors' names of an info entry's items, each followed by a blank. The line is one label:
// names past the first few would not show. A longer list is cut, and told in one line.
void appendNames(std::string& line, const ns::Value& names, const std::string& titleId) {
  constexpr std::size_t kMaxNames = 20;
  // A missing list leaves the line as the bare prefix.
  if (names.isNil()) return;
  if (!names.isArray()) throw ns::Exception(ns::kInvalidArgumentException, "directors are not a list");
  const ns::Array& list = *names.asArray();
  // Names are parted by commas, as the detail line's parts are: with blanks alone, two directors
  // of two names each read as one of four.
  for (std::size_t i = 0; i < list.size() && i < kMaxNames; ++i)
    line += ns::format(i ? ", %@" : "%@", list[i]);
  if (list.size() > kMaxNames)
    ns::log("The directors of title %@: the line keeps the first %d of the %d names sent", titleId,
            static_cast<long long>(kMaxNames), static_cast<long long>(list.size()));
}

std::string str(const ns::Value& v) { return TLSettings::stringFromObject(v); }

}  // namespace

TitlePageViewController::TitlePageViewController() = default;

// The observer was added by observeNewItem on the phone. Only rows that really are rubric scroll
// views, and a subview that is a film subview, have their async work stopped. Anything else, or a
// row never made, is skipped.
TitlePageViewController::~TitlePageViewController() {
  ns::NotificationCenter::defaultCenter()->removeObserver(this);
  if (auto* series = dynamic_cast<TLRubricScrollView*>(seriesView_.get())) series->stopAsync();
  if (auto* advanced = dynamic_cast<TLRubricScrollView*>(advancedView_.get())) advanced->stopAsync();
  if (auto* roles = dynamic_cast<TLRubricScrollView*>(roleView_.get())) roles->stopAsync();
  if (auto* section = dynamic_cast<TLTitleFilmSubview*>(titleSubview_.get())) section->stopAsync();
}

std::shared_ptr<TitlePageViewController> TitlePageViewController::initWithTitleInfo(
    const ns::Value& titleInfo) {
  initWithNibName("", nullptr);
  // cacheSenderDictionary_ never changes after this, while senderInfo_ follows the player.
  // loadTitleAgain therefore always returns to the item the page was opened with.
  cacheSenderDictionary_ = titleInfo;
  titleParsedData_ = ns::Value();
  senderInfo_ = titleInfo;
  isReloadFromPlayer_ = false;
  shareUrlThisPage_.clear();
  isAlertShow_ = false;
  // Setting the background builds the tablet's views at once.
  if (!isPhone()) view()->setBackgroundColor(ui::Color::clearColor());
  auto url = ns::URL::URLWithString(str(titleInfo["url"]));
  if (toolbarLabel_) toolbarLabel_->setText(str(titleInfo["title"]));
  // The phone starts with the advanced and series flags set and no roles. The tablet starts with
  // all three clear.
  isAdvanced_ = isSeries_ = isPhone();
  isRoles_ = false;
  isLoadedFromFile_ = false;
  // The tablet builds the advanced row before asking, and the phone builds it after.
  if (!isPhone()) loadAdvancedView();
  bool posterMarked = str(senderInfo_["poster"]) == "poster";
  // An episode not marked "poster" gets an empty series row before the request. Every path asks
  // for the record.
  if (!isItemIsEpisode() || posterMarked) {
    postRequestToURL(url);
  } else {
    loadSeriesView(std::nullopt, std::nullopt);
    postRequestToURL(url);
  }
  if (isPhone()) {
    loadAdvancedView();
    observeNewItem();
  }
  if (!activityView_) {
    cg::Rect b = view()->bounds();
    // The phone places the spinner's origin at the view's middle. The tablet places it 40 points
    // from the right edge, so at width 1024 it starts at x 984.
    addActivityView(isPhone() ? cg::Rect{b.width() / 2, b.height() / 2, 20, 20}
                              : cg::Rect{b.width() - 40, 2, 20, 40});
  }
  return self<TitlePageViewController>();
}

void TitlePageViewController::addActivityView(const cg::Rect& frame) {
  activityView_ = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
      ui::ActivityIndicatorViewStyle::whiteLarge);
  activityView_->setFrame(frame);
  activityView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                     ui::ViewAutoresizingFlexibleRightMargin);
  activityView_->startAnimating();
  view()->addSubview(activityView_);
}

bool TitlePageViewController::isItemIsEpisode() const {
  const ns::Value& parent = senderInfo_["parent_id"];
  // A parent_id counts only when it is present and formats to a non-empty text.
  return !parent.isNil() && !ns::format("%@", parent).empty();
}

long long TitlePageViewController::parentId() const { return TLSettings::longFromObject(senderInfo_["parent_id"]); }

long long TitlePageViewController::itemId() const { return TLSettings::longFromObject(senderInfo_["id"]); }

std::shared_ptr<AKMoviePlayerController> TitlePageViewController::player() const {
  return filmView_ ? filmView_->playerViewController() : nullptr;
}

ui::InterfaceOrientation TitlePageViewController::statusBarOrientation() const {
  return ui::Application::sharedApplication()->statusBarOrientation();
}

// --- Loading

void TitlePageViewController::postRequestToURL(const std::optional<ns::URL>& url) {
  // isMainInfoLoad_ is cleared for every new request, and while it stays false stopActivity does
  // nothing.
  isMainInfoLoad_ = false;
  sendTitleRequest(url);
}

void TitlePageViewController::sendTitleRequest(const std::optional<ns::URL>& url) {
  // A title whose URL could not be built is still asked for: the loader refuses the request with
  // a bad-URL error, sends nothing, and the page fails as for any failed reply.
  auto request = ns::URLRequest::requestWithURL(url);
  // The local cache is ignored, so every load and reload asks the server.
  request->setCachePolicy(ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  // The callbacks hold the page: a reply that comes after the page has gone is still read.
  auto page = self<TitlePageViewController>();
  NTJSONRequestOperation::JSONRequestOperationWithRequest(
      request,
      [page](const ns::URLRequestPtr&, const ns::HTTPURLResponsePtr&, const ns::Value& json) {
        page->titleRecordReceived(json);
      },
      [page](const ns::URLRequestPtr&, const ns::HTTPURLResponsePtr&, const ns::ErrorPtr& error,
             const ns::Value&) {
        page->stopActivity();
        page->showAlertWithError(error);
      })
      ->start();
}

void TitlePageViewController::titleRecordReceived(const ns::Value& json) {
  // Everything that reads the reply runs inside this guard. An exception anywhere below leaves the
  // views as far as they got and makes ok false.
  bool ok = TLLogExceptions([&] {
    ui::InterfaceOrientation orientation = statusBarOrientation();
    // A reply that is not a record goes down the same alert path as a failed request, and the
    // guard still succeeds.
    if (!json.isDictionary()) {
      stopActivity();
      showAlertWithError(nullptr);
      return;
    }
    pageActors_ = json["actors"];
    // A longer list is cut to its first kMaxPersons entries, and the cut is logged once.
    if (const ns::Array* actors = pageActors_.asArray(); actors && actors->size() > kMaxPersons) {
      ns::log("The record of title %@ lists %d persons; the page keeps the first %d",
              TLSettings::idFromObject(senderInfo_["id"]), static_cast<long long>(actors->size()),
              static_cast<long long>(kMaxPersons));
      pageActors_ = ns::Array(actors->begin(), actors->begin() + kMaxPersons);
    }
    // The phone has roles only for a non-empty list. On the tablet a value that is not a list
    // relays the rows for the orientation, and an empty list builds no roles row.
    if (isPhone()) {
      isRoles_ = pageActors_.isArray() && pageActors_.count() > 0;
      loadSegmentedButton();
      if (segmentedControl_) segmentedControl_->setHidden(false);
    } else if (!pageActors_.isArray()) {
      isRoles_ = false;
      changeScrollsOrientationTo(orientation);
      changeTitleScrollOrientationTo(orientation);
    } else if (pageActors_.count() > 0) {
      loadRolesView();
    }

    std::string image = str(json["image"]);
    std::string imageBig = str(json["image_big"]);
    int rating = TLSettings::intFromObject(json["rating"]);
    // A rating of 0 or less leaves the stars as they were.
    if (rating > 0 && filmView_) filmView_->setRating(rating);
    // series_number takes the image_big text, or "0" when that is missing or empty.
    std::string seriesNumber = TLSettings::stringOrNilFromObject(json["image_big"]).value_or("0");
    std::string description = str(json["description"]);
    std::string subtitle = str(json["subtitle"]);
    std::string title = str(json["title"]);
    std::string videoURL = str(json["url"]);
    std::string ageFrom = str(json["age_from"]);
    std::string parentId = TLSettings::idFromObject(json["parent_id"]);
    std::string rubricName = str(json["rubric_name"]);
    std::string genreName = str(json["genre_name"]);
    // dopInfo_ keeps the record's own values. The fallbacks taken below from the series list
    // change only the detail line.
    dopInfo_ = ns::Dictionary{{"rubric_name", rubricName}, {"age", ageFrom}, {"genre", genreName}};
    const ns::Value& adv = json["adv"];
    std::string advStream = str(adv["stream"]);
    std::string advWebUrl = str(adv["click_url"]);
    std::string advCounter = str(adv["counter"]);

    std::string producer = kProducerPrefix;
    std::string thirdFact, fourthFact;
    const ns::Value& items = json["items"];
    // With an items list, the first item must exist and its info needs four entries. Entries 0, 2
    // and 3 must be dictionaries, or the parse throws.
    if (items.isArray()) {
      const ns::Value& first = entryAt(items, 0);
      const ns::Value& info = first.isDictionary() ? first["info"] : ns::Value::nilValue();
      if (info.isArray()) {
        // This read only asserts that entry 3 exists: with fewer than four entries it throws.
        if (info.count() < 4) entryAt(info, 3);
        appendNames(producer, dictionaryAt(info, 0)["items"], TLSettings::idFromObject(senderInfo_["id"]));
        thirdFact = str(dictionaryAt(info, 2)["items"]);
        fourthFact = str(dictionaryAt(info, 3)["items"]);
      }
    } else {
      // Without items, the record's own info is read more leniently. It still needs four entries,
      // but entries that are not dictionaries are skipped.
      const ns::Value& info = json["info"];
      if (info.isArray()) {
        if (info.count() < 4) entryAt(info, 3);
        const ns::Value& directors = info.at(0);
        if (directors.isDictionary() && directors["items"].isArray())
          appendNames(producer, directors["items"], TLSettings::idFromObject(senderInfo_["id"]));
        if (info.at(2).isDictionary()) thirdFact = str(info.at(2)["items"]);
        if (info.at(3).isDictionary()) fourthFact = str(info.at(3)["items"]);
      }
    }

    // An episode's missing facts come from the first entry of its series' cached list.
    if (!parentId.empty()) {
      // For parent id 17 the cached list is "17ser.plist".
      ns::Value series = TLTitleListCache::read(ns::format("%@ser.plist", parentId));
      const ns::Value& entries = series["items"];
      if (entries.isArray() && entries.count() > 0) {
        const ns::Value& entry = entries.at(0);
        if (rubricName.empty()) rubricName = str(entry["rubric_name"]);
        if (genreName.empty()) genreName = str(entry["genre"]);
        if (ageFrom.empty()) ageFrom = str(entry["age"]);
      }
    }
    std::string age = ageFrom + "+";
    std::string detail;
    // The parts are joined in this order, skipping empty ones, and the age comes last. For fourth
    // "2010", third "USA", no rubric, genre "Drama" and age "16" the line is "2010, USA, Drama,
    // 16+".
    for (const std::string* part : {&fourthFact, &thirdFact, &rubricName, &genreName}) {
      if (part->empty()) continue;
      detail += detail.empty() ? *part : ns::format(", %@", *part);
    }
    if (!ageFrom.empty()) detail += detail.empty() ? age : ns::format(", %@", age);

    // reloadInfo and shareMessage read these keys.
    titleParsedData_ = ns::Dictionary{{"title", title},
                                      {"subtitle", subtitle},
                                      {"description", description},
                                      {"videoURL", videoURL},
                                      {"producer", producer},
                                      {"detail", detail},
                                      {"adv", advStream},
                                      {"advWebUrl", advWebUrl},
                                      {"advCounterUrl", advCounter},
                                      {"parent_id", parentId},
                                      {"imageUrl", image},
                                      {"imageBigUrl", imageBig},
                                      {"series_number", seriesNumber}};
    // After a switch from the player, the series row is rebuilt empty before the new record is
    // shown.
    if (isReloadFromPlayer_) loadSeriesView(std::nullopt, std::nullopt);
    // The player's share record carries this reply's share address.
    shareUrlThisPage_ = str(json["share_url"]);
    reloadInfo();

    // A poster-marked item loads its series by url and parent id. A plain title loads it by its
    // own id, and the tablet then also shows the advanced row.
    if (str(senderInfo_["poster"]) == "poster") {
      loadSeriesView(str(senderInfo_["url"]), str(senderInfo_["parent_id"]));
    } else if (!isItemIsEpisode()) {
      loadSeriesView(str(senderInfo_["url"]), ns::format("%@", senderInfo_["id"]));
      if (!isPhone()) showAdvancedView();
      if (segmentedControl_) segmentedControl_->setHidden(false);
    }
    if (!isPhone()) {
      for (const auto& row : {seriesView_, advancedView_, roleView_})
        if (row) row->setIsButtonEnabled(true);
    }
    // This check comes after the page has been filled, so such a record shows its data and then
    // the no-data alert.
    if (!items.isNil() && !items.isArray())
      throw ns::Exception(ns::kInvalidArgumentException, "items are not a list");
    // The last item's URL goes to the player. Its share address is used only when the record
    // carried none.
    if (items.count() > 0) {
      const ns::Value& last = items.at(items.count() - 1);
      if (shareUrlThisPage_.empty()) shareUrlThisPage_ = str(last["share_url"]);
      loadSerialItemToPlayer(str(last["url"]));
    }
  });
  if (!ok) {
    // This alert skips isAlertShow_ and the reload button.
    TLSettings::noServerItemDataAlert();
    // The title is not shown, so stopActivity would leave both spinners turning for ever.
    if (activityView_) activityView_->stopAnimating();
    if (activityForList_) activityForList_->stopAnimating();
  }
}

void TitlePageViewController::showAlertWithError(const ns::ErrorPtr& error) {
  // On the tablet a newly made button clears isAlertShow_, so each fresh button brings an alert.
  // While the button stays, a repeat failure shows nothing. On the phone the flag holds until
  // loadTitleAgain clears it.
  showReloadPageButton();
  if (isAlertShow_) return;
  if (activityView_) activityView_->stopAnimating();
  if (activityForList_) activityForList_->stopAnimating();
  isAlertShow_ = true;
  if (error)
    TLSettings::showConnectionError(error);
  else
    TLSettings::noServerItemDataAlert();
}

void TitlePageViewController::showReloadPageButton() {
  if (reloadPageButton_) return;
  cg::Rect frame{view()->bounds().width() - 70, 0, 50, 44};
  // The phone hides the segmented control and puts the button at (10, 50). The tablet puts it 70
  // points from the right edge.
  if (isPhone()) {
    if (segmentedControl_) segmentedControl_->setHidden(true);
    frame = {10, 50, 50, 44};
  } else {
    if (activityView_) activityView_->stopAnimating();
    if (activityForList_) activityForList_->stopAnimating();
    isAlertShow_ = false;
  }
  reloadPageButton_ = AKActivityButton::buttonWithType(ui::ButtonType::custom);
  reloadPageButton_->setFrame(frame);
  reloadPageButton_->setActivitiImage(ui::Image::imageNamed("reloadBtBg"));
  reloadPageButton_->setImage(ui::Image::imageNamed("reloadBt"));
  reloadPageButton_->addTarget(self<TitlePageViewController>(), &TitlePageViewController::reloadTitlePage,
                               ui::ControlEventTouchUpInside);
  reloadPageButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                         ui::ViewAutoresizingFlexibleRightMargin);
  view()->addSubview(reloadPageButton_);
}

void TitlePageViewController::reloadTitlePage() {
  auto subviews = view()->subviews();
  for (const auto& subview : subviews) {
    // The phone keeps its plain background pictures.
    if (isPhone() && subview->className() == "ImageView") continue;
    subview->removeFromSuperview();
  }
  if (segmentedControl_) segmentedControl_->removeFromSuperview();
  // The rows are released as well as removed, so loadTitleAgain builds new ones.
  for (auto* row : {&seriesView_, &advancedView_, &roleView_}) {
    if (*row) (*row)->removeFromSuperview();
    row->reset();
  }
  if (reloadPageButton_) reloadPageButton_->removeFromSuperview();
  reloadPageButton_.reset();
  loadTitleAgain();
}

void TitlePageViewController::loadTitleAgain() {
  titleParsedData_ = ns::Value();
  // Any id that the player had switched to is dropped here.
  senderInfo_ = cacheSenderDictionary_;
  isReloadFromPlayer_ = false;
  isAlertShow_ = false;
  autoPlayPending_ = false;
  shareUrlThisPage_.clear();
  viewDidLoad();
  view()->setBackgroundColor(ui::Color::clearColor());
  auto url = ns::URL::URLWithString(str(cacheSenderDictionary_["url"]));
  if (toolbarLabel_) toolbarLabel_->setText(str(cacheSenderDictionary_["title"]));
  // Unlike init, the phone's advanced and series flags are cleared too.
  isAdvanced_ = isSeries_ = isRoles_ = isLoadedFromFile_ = false;
  loadAdvancedView();
  bool posterMarked = str(cacheSenderDictionary_["poster"]) == "poster";
  if (ns::format("%@", senderInfo_["parent_id"]).empty() || posterMarked) {
    postRequestToURL(url);
  } else {
    loadSeriesView(std::nullopt, std::nullopt);
    postRequestToURL(url);
  }
  // The spinner is always remade at the top-right frame that init uses for the tablet, on the
  // phone as well.
  if (activityView_) activityView_->removeFromSuperview();
  activityView_.reset();
  addActivityView({view()->bounds().width() - 40, 2, 20, 40});
}

void TitlePageViewController::stopActivity() {
  // Spinners keep turning until isMainInfoLoad_ has been set.
  if (!isMainInfoLoad_) return;
  if (activityView_) activityView_->stopAnimating();
  if (activityForList_) activityForList_->stopAnimating();
}

void TitlePageViewController::AKMoviePlayerControllerDidSetVideo(AKMoviePlayerController&,
                                                                 const ns::Value& info) {
  TLLogExceptions([&] {
    isReloadFromPlayer_ = true;
    // Other keys of the item are kept. An item that is not a dictionary is replaced by one holding
    // only the two new keys.
    ns::Dictionary copy = senderInfo_.isDictionary() ? *senderInfo_.asDictionary() : ns::Dictionary();
    copy.set("id", info["id"]);
    copy.set("parent_id", info["parent_id"]);
    senderInfo_ = std::move(copy);
    // isReloadFromPlayer_ makes the reply rebuild the series row.
    postRequestToURL(ns::URL::URLWithString(str(info["url"])));
  });
}
