/*
 * Loads one person's record from the service by the item's id, fills the page's labels from it,
 * and shows the person's photo. The photo comes from a cached file when one exists, or else is
 * downloaded, framed and written as a PNG. initWithItem starts the request, recordReceived stores
 * the JSON in actorDetailInfo_ and calls relodActorLabels, which in turn calls setImageActor. Each
 * photo download carries a generation number, so only the latest one's result reaches the view. A
 * failure shows an alert and, on the tablet, a reload button that rebuilds the view and asks
 * again.
 */
#include "Classes/TitlePage/TitleActorViewController.h"

#include "Classes/PageShell.h"
#include "Classes/TLImageFetch.h"
#include "Classes/TLSettings.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Format.h"
#include "Foundation/String.h"
#include "UIKit/ViewRenderer.h"

namespace {

// A value of the record when it is a non-empty string, else "".
std::string recordText(const ns::Value& record, const char* key) {
  return TLSettings::stringOrNilFromObject(record[key]).value_or("");
}

void logException(const std::exception& e) { ns::log("Exception: %@", e.what()); }

}  // namespace

// The flag is cleared before any request, so the first failure of this page can show its alert.
std::shared_ptr<TitleActorViewController> TitleActorViewController::initWithItem(const ns::Value& item) {
  initWithNibName("", nullptr);
  actorItem_ = item;
  isAlertShow_ = false;
  // On the tablet an item that is not a dictionary sends no request, and the page stays without
  // data. The phone always asks, with whatever id the item has.
  if (isPhone() || TLSettings::dictionaryOrNilFromObject(item))
    getActorInfoFromURL(TLSettings::getActorAPIwithID(item["id"]));
  return self<TitleActorViewController>();
}

std::string TitleActorViewController::itemTitle() const {
  return TLSettings::stringFromObject(actorItem_["title"]);
}

// The cache policy comes from requestCachePolicy(), not a fixed one, so this and reloadButtonClick
// load the same way.
void TitleActorViewController::getActorInfoFromURL(const std::string& url) {
  auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(url));
  request->setCachePolicy(requestCachePolicy());
  // The callbacks keep the page until they have run.
  auto page = self<TitleActorViewController>();
  startJSONRequest(
      request, [page](const ns::Value& json) { page->recordReceived(json); },
      [page](const ns::ErrorPtr& error) {
        // Loading the view first makes sure the spinner and the view that the tablet's reload
        // button is added to exist before showAlertWithError touches them.
        page->view();
        page->showAlertWithError(error);
      });
}

void TitleActorViewController::recordReceived(const ns::Value& json) {
  // The views the reply fills are made first, should it come before the page is shown.
  view();
  actorDetailInfo_ = json;
  // A reply without a record is a load without data, however it came.
  if (!json.isDictionary()) showAlertWithError(nullptr);
  // This runs after the alert too. For a reply that is not a record, relodActorLabels only stops
  // the spinner and returns.
  try {
    relodActorLabels();
    // The tablet reveals the info view only once its labels hold this record's text.
    if (!isPhone() && actorInfoView_) actorInfoView_->setHidden(false);
  } catch (const std::exception& e) {
    logException(e);
  }
}

// Each field that is missing or not a non-empty string becomes "", so every label is overwritten,
// which also clears text left by an earlier record.
void TitleActorViewController::relodActorLabels() {
  if (activity_) activity_->stopAnimating();
  const ns::Value& record = actorDetailInfo_;
  if (!record.isDictionary()) return;
  std::string birthday = recordText(record, "birthday");
  std::string place = recordText(record, "birth_place");
  std::string genres = recordText(record, "genres");
  std::string text = recordText(record, "description");
  std::string latin = recordText(record, "fullname_latin");
  // The biography follows the description after a blank line. With description "A" and biography
  // "B" the text is "A\n \n B". With no description it is just "B".
  if (auto biography = TLSettings::stringOrNilFromObject(record["biography"]))
    text = text.empty() ? ns::format("%@", *biography) : text + ns::format("\n \n %@", *biography);
  if (nameEngLabel_) nameEngLabel_->setText(latin);
  if (birthdayLabel_) birthdayLabel_->setText(birthday);
  if (countryLabel_) countryLabel_->setText(place);
  if (genresLabel_) genresLabel_->setText(genres);
  if (description_) description_->setText(text);
  // The photo is set up only after the labels are filled. The tablet then also builds the row of
  // the person's films.
  setImageActor();
  if (!isPhone()) createFilmsScrollView();
}

std::optional<std::string> TitleActorViewController::photoPath() const {
  const ns::Value& id = actorDetailInfo_["id"];
  std::string text = TLSettings::idFromObject(id);
  // "../5" would write outside the folder and persons without an id would share one file.
  if (!TLImageFetch::isDecimalId(text)) return std::nullopt;
  // With id 42 this gives rolesPath()/42big.png.
  return ns::stringByAppendingPathComponent(TLSettings::rolesPath(), ns::format("%@big.png", text));
}

// A cached file wins over the address in the record, so a photo that has been written once is
// never downloaded again while its file reads.
void TitleActorViewController::setImageActor() {
  try {
    auto path = photoPath();
    if (path && TLImageFetch::fileExists(*path)) return updateActorImage(*path);
    auto url = TLSettings::stringOrNilFromObject(actorDetailInfo_["photo_240x320"]);
    // Without a usable address the placeholder stays and nothing is written.
    if (!url || !TLImageFetch::fetchableURL(*url)) return;
    // With no path (an id that is not decimal), the downloaded photo is shown but not written.
    loadImageWithUrl(*url, path);
  } catch (const std::exception& e) {
    logException(e);
  }
}

void TitleActorViewController::updateActorImage(const std::string& path) {
  // The page is held weakly, so a page that has closed gets no photo and is not kept alive by the
  // read.
  std::weak_ptr<TitleActorViewController> weak = self<TitleActorViewController>();
  auto apply = [weak](const std::shared_ptr<ui::Image>& photo) {
    auto page = weak.lock();
    if (!page) return;
    try {
      page->showPhoto(page->buttonImage(photo));
    } catch (const std::exception& e) {
      logException(e);
    }
  };
  // Read off the main thread, whatever the load priority, at the photo's own pixels, whatever
  // size the file was written at. A file that does not decode is fetched again as a missing one.
  TLImageFetch::readImageForMain(path, photoBox(), apply, [weak] {
    if (auto page = weak.lock()) page->setImageActor();
  });
}

void TitleActorViewController::showPhoto(const std::shared_ptr<ui::Image>& framed) {
  if (!actorPhoto_) return;
  actorPhoto_->setImage(framed);
  if (!isPhone()) actorPhoto_->layer()->setCornerRadius(6.0);
}

// The spinner is centred in the photo: for 240 by 320 bounds its 30-point square starts at (105,
// 145). An earlier spinner is removed first, so repeated loads never stack two of them.
void TitleActorViewController::loadImageWithUrl(const std::string& url,
                                                const std::optional<std::string>& path) {
  if (actorPhoto_) {
    if (photoSpinner_) photoSpinner_->removeFromSuperview();
    cg::Size size = actorPhoto_->bounds().size;
    photoSpinner_ = std::make_shared<ui::ActivityIndicatorView>()->initWithFrame(
        {(size.width - 30) / 2, (size.height - 30) / 2, 30, 30});
    actorPhoto_->addSubview(photoSpinner_);
    photoSpinner_->startAnimating();
  }
  // Each call takes a new generation. finish drops any result whose generation is no longer the
  // latest, so a slow earlier download cannot replace a newer photo.
  unsigned generation = ++photoGeneration_;
  std::weak_ptr<TitleActorViewController> weak = self<TitleActorViewController>();
  auto finish = [weak, generation](const std::shared_ptr<ui::Image>& photo,
                                   const std::optional<std::string>& file) {
    auto page = weak.lock();
    if (!page || generation != page->photoGeneration_) return;
    if (page->photoSpinner_) page->photoSpinner_->removeFromSuperview();
    page->photoSpinner_ = nullptr;
    // A failed, cut-short or undecodable download keeps the placeholder and writes nothing.
    if (!photo) return;
    auto framed = page->buttonImage(photo);
    page->showPhoto(framed);
    // The file holds the framed picture (black ground and shadow), not the downloaded bytes.
    if (file) TLImageFetch::savePNG(*file, framed);
  };
  bool sent = TLImageFetch::get(
      url,
      [finish, path, box = photoBox()](const ns::Data& body) {
        auto photo = ui::Image::imageWithData(body, 1, box);
        dispatch::async(dispatch::mainQueue(), [finish, photo, path] { finish(photo, path); });
      },
      dispatch::getGlobalQueue(dispatch::QUEUE_PRIORITY_DEFAULT),
      [finish] { dispatch::async(dispatch::mainQueue(), [finish] { finish(nullptr, std::nullopt); }); });
  // When get refuses to send (for example a URL it will not fetch), finish runs at once on this
  // thread and takes the spinner away.
  if (!sent) finish(nullptr, std::nullopt);
}

cg::PixelBox TitleActorViewController::photoBox() const {
  // These sizes apply before the photo view exists: 160 by 214 on the phone, 240 by 320 on the
  // tablet.
  cg::Size fallback = isPhone() ? cg::Size{160, 214} : cg::Size{240, 320};
  return TLImageFetch::pixelBox(actorPhoto_ ? actorPhoto_->bounds().size : fallback);
}

std::shared_ptr<ui::Image> TitleActorViewController::buttonImage(
    const std::shared_ptr<ui::Image>& image) const {
  // The picture is 2 points smaller than its frame and sits at its origin. The shadow of radius 3
  // surrounds it, and the frame does not clip it.
  cg::Size size =
      actorPhoto_ ? actorPhoto_->bounds().size : (isPhone() ? cg::Size{160, 214} : cg::Size{240, 320});
  auto picture = std::make_shared<ui::ImageView>()->initWithFrame({0, 0, size.width - 2, size.height - 2});
  picture->setBackgroundColor(ui::Color::blackColor());
  picture->setClipsToBounds(true);
  picture->setContentMode(isPhone() ? ui::ViewContentMode::scaleAspectFit : ui::ViewContentMode::center);
  picture->setImage(image);
  if (!isPhone()) picture->layer()->setCornerRadius(6.0);
  auto frame = std::make_shared<ui::View>()->initWithFrame({{0, 0}, size});
  frame->setBackgroundColor(std::nullopt);
  frame->layer()->setShadowColor(cg::Color::black());
  frame->layer()->setShadowOpacity(0.9);
  frame->layer()->setShadowOffset({0, 0});
  frame->layer()->setShadowRadius(3.0);
  frame->setClipsToBounds(false);
  frame->addSubview(picture);
  // The frame is rendered at scale 1. When the render fails, nullptr is returned, and showPhoto
  // and savePNG receive that.
  auto rendered = ui::renderView(frame, 1.0);
  return rendered ? ui::Image::imageWithCGImage(rendered, 1.0) : nullptr;
}

void TitleActorViewController::showAlertWithError(const ns::ErrorPtr& error) {
  // The phone alerts on every failure and gets no reload button. A null error means a reply
  // without data.
  if (isPhone()) {
    if (error)
      TLSettings::showConnectionError(error);
    else
      TLSettings::noServerItemDataAlert();
    return;
  }
  // The tablet alerts only while isAlertShow_ is false. Nothing in this file clears the flag
  // again, so after the first alert later failures only stop the spinner and keep the button.
  if (activity_) activity_->stopAnimating();
  showReloadPageButton();
  if (isAlertShow_) return;
  isAlertShow_ = true;
  if (error)
    TLSettings::showConnectionError(error);
  else
    TLSettings::noServerItemDataAlert();
}

void TitleActorViewController::showReloadPageButton() {
  // Only one reload button exists at a time. It sits 70 points from the right edge, and its side
  // margins flex.
  if (reloadPageButton_) return;
  reloadPageButton_ = AKActivityButton::buttonWithType(ui::ButtonType::custom);
  reloadPageButton_->setFrame({view()->bounds().width() - 70, 0, 50, 44});
  reloadPageButton_->setActivitiImage(ui::Image::imageNamed("reloadBtBg"));
  reloadPageButton_->setImage(ui::Image::imageNamed("reloadBt"));
  reloadPageButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                         ui::ViewAutoresizingFlexibleRightMargin);
  reloadPageButton_->addTarget(self<TitleActorViewController>(), &TitleActorViewController::reloadButtonClick,
                               ui::ControlEventTouchUpInside);
  view()->addSubview(reloadPageButton_);
}

// Every subview is removed and viewDidLoad rebuilds the page before the same id is asked for
// again. The old button is dropped, so a new failure can add a fresh one.
void TitleActorViewController::reloadButtonClick() {
  auto subviews = view()->subviews();
  for (const auto& subview : subviews) subview->removeFromSuperview();
  if (filmList_) filmList_->removeFromSuperview();
  filmList_ = nullptr;
  viewDidLoad();
  if (reloadPageButton_) reloadPageButton_->removeFromSuperview();
  reloadPageButton_ = nullptr;
  getActorInfoFromURL(TLSettings::getActorAPIwithID(actorItem_["id"]));
}
