/*
 * A table row that shows a video title or a person: a poster with a spinner, a title label, a
 * description label, a disclosure arrow and, once a positive rate arrives, a star rating.
 * Selecting it posts a "TLOpenVideoItem" notification carrying the row's fields. Each poster
 * request through showPoster bumps posterGeneration_. A cached file is then read on the main
 * thread or a background queue, or the poster is downloaded through loadImageWithUrl. Every result
 * passes through showIfCurrent, which drops answers to older requests, so a reused row never shows
 * a stale poster. Once setTitleLinesForEpisodes has run, every title or description change re-runs
 * layOutEpisodeTexts.
 */
#include "Classes/iphone/CategoryPage/TLVideoItemPriviewCell.h"

#include <algorithm>
#include <cmath>

#include "Classes/TLImageFetch.h"
#include "Classes/TLSettings.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/DataFile.h"
#include "Foundation/Format.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/String.h"
#include "UIKit/Font.h"

namespace {
constexpr const char* kFontName = "PF Square Sans Pro";
}

std::shared_ptr<TLVideoItemPriviewCell> TLVideoItemPriviewCell::initWithStyle(ui::TableViewCellStyle style,
                                                                              std::string reuseIdentifier) {
  ui::TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  // -1 makes showPoster read cached posters on a background queue; any other value reads them
  // synchronously on the calling thread.
  loadPriority_ = -1;
  parent_id_.clear();
  return std::static_pointer_cast<TLVideoItemPriviewCell>(shared_from_this());
}

std::shared_ptr<TLVideoItemPriviewCell> TLVideoItemPriviewCell::cellFromInterfaceFile(
    const std::string& reuseIdentifier) {
  auto cell = std::make_shared<TLVideoItemPriviewCell>()->initWithStyle(ui::TableViewCellStyle::defaultStyle,
                                                                        reuseIdentifier);
  // All subviews are made here; without this call every view pointer stays null and the setters
  // that check them only store their values.
  cell->buildViews();
  return cell;
}

void TLVideoItemPriviewCell::buildViews() {
  setFrame({0, 0, 320, kRowHeight});
  setSelectionStyle(ui::TableViewCellSelectionStyle::none);
  auto content = contentView();
  separatorView_ = std::make_shared<ui::ImageView>()->initWithFrame({0, 0, 320, kRowHeight});
  separatorView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  setBackgroundView(separatorView_);

  posterView_ = std::make_shared<ui::ImageView>()->initWithFrame({{5, 5}, kPosterSize});
  posterView_->setClipsToBounds(true);
  posterView_->setImage(ui::Image::imageNamed("TLCinemaEmpty_.png"));
  content->addSubview(posterView_);

  placeHolder_ = std::make_shared<ui::ActivityIndicatorView>()->initWithActivityIndicatorStyle(
      ui::ActivityIndicatorViewStyle::white);
  placeHolder_->setCenter({61, 40});
  content->addSubview(placeHolder_);

  // The lambda captures content by reference, which is only valid because it is called inside this
  // method.
  auto label = [&](const cg::Rect& frame, double size, const ui::Color& colour) {
    auto l = std::make_shared<ui::Label>()->initWithFrame(frame);
    l->setBackgroundColor(std::nullopt);
    l->setFont(ui::Font::fontWithName(kFontName, size));
    l->setTextColor(colour);
    l->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    content->addSubview(l);
    return l;
  };
  titleLabel_ = label(kTitleFrame, 15, ui::Color::whiteColor());
  descriptionLabel_ = label({125, 29, 170, 22}, 12, ui::Color::colorWithWhite(0.6, 1));
  descriptionLabel_->setNumberOfLines(1);

  disclosureView_ = std::make_shared<ui::ImageView>()->initWithFrame({300, 32, 10, 16});
  disclosureView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
  disclosureView_->setImage(ui::Image::imageNamed("disclosure.png"));
  content->addSubview(disclosureView_);
}

void TLVideoItemPriviewCell::setID(long long value) {
  ID_ = value;
  // A reused person row goes back to title posters here, so setRolesImageStyle must come after
  // setID.
  personRow_ = false;
}

void TLVideoItemPriviewCell::setTitle(std::string title) {
  title_ = std::move(title);
  if (titleLabel_) titleLabel_->setText(title_);
  layOutEpisodeTexts();
}

void TLVideoItemPriviewCell::setDescription(std::string description) {
  description_ = std::move(description);
  if (descriptionLabel_) descriptionLabel_->setText(description_);
  layOutEpisodeTexts();
}

void TLVideoItemPriviewCell::setCategoryName(std::string name) {
  // The category name replaces the description only when the description is over two UTF-16 units
  // long. With "ab" the call is ignored and categoryName_ keeps its old value. An empty name is
  // stored but leaves the description shown.
  if (ns::utf16Length(description_) <= 2) return;
  categoryName_ = std::move(name);
  if (!categoryName_.empty() && descriptionLabel_) descriptionLabel_->setText(categoryName_);
  layOutEpisodeTexts();
}

void TLVideoItemPriviewCell::setRate(int rate) {
  rate_ = rate;
  // The star view is made on the first positive rate and kept for every later reuse of the row.
  if (rate > 0 && !rateView_) {
    rateView_ = std::make_shared<StarRatingView>()->initSmallStyleWithFrame({kStarsOrigin, {100, 20}});
    contentView()->addSubview(rateView_);
  }
  // A reused row must not keep the stars of the title it showed before.
  if (rateView_) rateView_->setRating(rate > 0 ? rate : 0);
}

void TLVideoItemPriviewCell::setIsSelected(bool selected) {
  isSelected_ = selected;
  if (!selected) {
    if (bg_) bg_->removeFromSuperview();
    bg_ = nullptr;
    return;
  }
  // Repeated selection keeps the existing layer instead of stacking another.
  if (bg_) return;
  // The grey layer goes at index 0, under the content. It is 400 wide whatever the row width, and
  // one point shorter than the row, leaving its bottom line uncovered.
  bg_ = std::make_shared<ui::View>()->initWithFrame({0, 0, 400, bounds().height() - 1});
  bg_->setBackgroundColor(ui::Color::grayColor());
  bg_->setAlpha(0.8);
  insertSubviewAtIndex(bg_, 0);
}

void TLVideoItemPriviewCell::setTitleLinesForEpisodes() {
  // The flag is never cleared, so every later setTitle or setDescription re-runs the episode
  // layout.
  episodeTitles_ = true;
  if (titleLabel_) titleLabel_->setNumberOfLines(2);
  layOutEpisodeTexts();
}

void TLVideoItemPriviewCell::layOutEpisodeTexts() {
  if (!episodeTitles_ || !titleLabel_ || !descriptionLabel_) return;
  // The episode lists' title frame: 8 lower than a plain row's, and 15 taller for a second line,
  // or as much taller as two lines of the face need.
  cg::Rect title = titleLabel_->frame();
  // The epsilon stops float noise from adding a point. A line height of 17.9 gives ceil(35.8) =
  // 36, and 36.0000001 also stays 36.
  double twoLines = std::ceil(2 * titleLabel_->font()->lineHeight() - 1e-6);
  title = {title.x(), kTitleFrame.y() + 8, title.width(), std::max(kTitleFrame.height() + 15, twoLines)};
  titleLabel_->setFrame(title);
  // The label's y plus the bottom of its text inside its own bounds gives the text's last line in
  // content coordinates.
  double titleBottom = title.y() + titleLabel_->textRectForBounds(titleLabel_->bounds()).maxY();
  // The description's first line starts under the title's last, and both end above the stars,
  // moving up together as far as that takes.
  cg::Rect description = descriptionLabel_->frame();
  cg::Rect text = descriptionLabel_->textRectForBounds(descriptionLabel_->bounds());
  // This y makes the description's text top, not its frame top, sit exactly at titleBottom.
  double y = titleBottom - text.y();
  // Suppose the description text would end at 73.4 with the stars at y 70: the lift is ceil(3.4) =
  // 4 and both labels move up 4. Text ending above the stars gives a lift of 0.
  double lift = std::max(0.0, std::ceil(y + text.maxY() - kStarsOrigin.y - 1e-6));
  titleLabel_->setFrame(title.offsetBy(0, -lift));
  descriptionLabel_->setFrame({description.x(), y - lift, description.width(), description.height()});
}

void TLVideoItemPriviewCell::setTitleLinesForRoles() {
  if (!titleLabel_) return;
  titleLabel_->setNumberOfLines(2);
  // Role rows only widen the title to two lines. episodeTitles_ stays as it was, so this frame
  // survives unless episode layout was already turned on.
  titleLabel_->setFrame({90, 29, bounds().width() - 95, 20});
}

void TLVideoItemPriviewCell::setRolesImageStyle() {
  personRow_ = true;
  if (!posterView_) return;
  posterView_->setFrame({20, 1, 57, 76});
  // setImageForButton clears shownPoster_, so the next showPoster keeps this photo instead of
  // swapping in the placeholder.
  setImageForButton(ui::Image::imageNamed("actorEmpty"));
}

std::string TLVideoItemPriviewCell::posterPath(bool big) const {
  // Person photos and entries without an id would all share one file with some title's poster.
  if (personRow_ || ID_ <= 0) return "";
  if (big)
    return typeIsEpisode_ ? TLSettings::posterBigForEpisode(ID_) : TLSettings::posterBigForBaseVideo(ID_);
  return typeIsEpisode_ ? TLSettings::posterForEpisode(ID_) : TLSettings::posterForBaseVideo(ID_);
}

void TLVideoItemPriviewCell::setImageUrl(std::string url) {
  imageUrl_ = std::move(url);
  showPoster(imageUrl_, posterPath(false), false);
}

void TLVideoItemPriviewCell::setBigImageUrl(std::string url) {
  bigImageUrl_ = std::move(url);
  showPoster(bigImageUrl_, posterPath(true), true);
}

void TLVideoItemPriviewCell::showPoster(const std::string& url, const std::string& path, bool big) {
  // The generation ties every asynchronous result to this call; any later showPoster call makes it
  // stale.
  unsigned generation = ++posterGeneration_;
  // A reused row would show another title's poster until its own arrives, and for good when its
  // own never does (no URL, a failed download): the placeholder stands in meanwhile. A picture
  // the list gave the row stays.
  requestedPoster_ = (big ? "big " : "small ") + path + " " + url;
  // An empty shownPoster_ means the current picture came from the list or the placeholder, not
  // from the fetcher, so it stays.
  if (!shownPoster_.empty() && shownPoster_ != requestedPoster_) setImageForButton(placeholderImage());
  const cg::PixelBox box = posterBox();
  if (!path.empty() && TLImageFetch::fileExists(path)) {
    std::weak_ptr<TLVideoItemPriviewCell> weak =
        std::static_pointer_cast<TLVideoItemPriviewCell>(shared_from_this());
    // A file that holds no poster, or one that does not decode, is fetched again as a missing one.
    auto broken = [weak, generation, url, path, big] {
      auto cell = weak.lock();
      if (cell && generation == cell->posterGeneration_) cell->showPoster(url, path, big);
    };
    if (loadPriority_ != -1)
      return showIfCurrent(generation, TLImageFetch::readCachedImage(path, box, broken));
    // The file is read off the main thread and shown on the main queue. The weak pointer lets a
    // freed row drop the result.
    dispatch::async(dispatch::getGlobalQueue(dispatch::QUEUE_PRIORITY_DEFAULT),
                    [weak, generation, path, box, broken] {
                      auto image = TLImageFetch::readCachedImage(path, box, broken);
                      dispatch::async(dispatch::mainQueue(), [weak, generation, image] {
                        if (auto cell = weak.lock()) cell->showIfCurrent(generation, image);
                      });
                    });
    return;
  }
  // A big poster with no URL stops here; a small one still goes to loadImageWithUrl, even with an
  // empty URL.
  if (big && url.empty()) return;
  loadImageWithUrl(url, path, big);
}

void TLVideoItemPriviewCell::showIfCurrent(unsigned generation, const std::shared_ptr<ui::Image>& image) {
  // A null image from a failed read or decode leaves whatever the row shows now.
  if (generation != posterGeneration_ || !image) return;
  setImageForButton(image);
  // This is set after setImageForButton, which clears it, to mark the poster as fetched for the
  // current request.
  shownPoster_ = requestedPoster_;
}

void TLVideoItemPriviewCell::setImageForButton(const std::shared_ptr<ui::Image>& image) {
  shownPoster_.clear();
  if (!posterView_) return;
  posterView_->setImage(image);
}

std::shared_ptr<ui::Image> TLVideoItemPriviewCell::placeholderImage() const {
  return ui::Image::imageNamed(personRow_ ? "actorEmpty.jpg" : "TLCinemaEmpty_.png");
}

void TLVideoItemPriviewCell::loadImageWithUrl(const std::string& url, const std::string& path, bool big) {
  // The current generation is taken without a bump, since showPoster has already made one for this
  // request.
  unsigned generation = posterGeneration_;
  std::weak_ptr<TLVideoItemPriviewCell> weak =
      std::static_pointer_cast<TLVideoItemPriviewCell>(shared_from_this());
  auto show = [weak, generation](std::shared_ptr<ui::Image> image) {
    dispatch::async(dispatch::mainQueue(), [weak, generation, image] {
      if (auto cell = weak.lock()) cell->showIfCurrent(generation, image);
    });
  };
  // The reply arrives off the main thread and is decoded there, once. The cache file appears
  // whole or not at all: a reply that is not an image (an error page, a cut-off body) never
  // reaches it, and other rows of the same title never read a half-written poster. A big
  // poster's file is the title header's too, and a small one the tiles': each is kept at the
  // largest of the views showing it.
  const cg::PixelBox box = posterBox();
  const cg::PixelBox fileBox =
      TLImageFetch::largerBox(box, big ? TLImageFetch::titleHeaderBox() : TLImageFetch::smallPosterBox());
  TLImageFetch::get(
      url,
      [path, show, box, fileBox](const ns::Data& body) {
        // The body is decoded at the row's pixel size on the background queue; a body that does
        // not decode ends here, with nothing shown and no file.
        auto image = ui::Image::imageWithData(body, 1, box);
        if (!image) return;
        if (!path.empty()) {
          ns::Data file =
              TLImageFetch::cacheBytes(body, TLImageFetch::imageForFile(body, image, box, fileBox));
          ns::ErrorPtr error;
          // A write failure, or an empty encoding, is only logged; the decoded image is still
          // shown.
          if (file.empty() || !ns::writeDataToFile(file, path, true, &error))
            ns::log("Cannot write the poster %@: %@", path, error);
        }
        show(image);
      },
      dispatch::getGlobalQueue(dispatch::QUEUE_PRIORITY_DEFAULT), nullptr, box);
}

cg::PixelBox TLVideoItemPriviewCell::posterBox() const { return TLImageFetch::pixelBox(kPosterSize); }

void TLVideoItemPriviewCell::openTitleEntry(const ns::Value& entry) {
  ns::Dictionary info;
  // This builds the same keys as selectVideo from a raw list entry, reading its "name" into
  // "title" and leaving "parent_id" empty.
  info.set("id", TLSettings::titleInfoIdFromObject(entry["id"]));
  info.set("url", TLSettings::stringFromObject(entry["url"]));
  info.set("title", TLSettings::stringFromObject(entry["name"]));
  info.set("description", TLSettings::stringFromObject(entry["description"]));
  info.set("image", TLSettings::stringFromObject(entry["image"]));
  info.set("parent_id", "");
  ns::NotificationCenter::defaultCenter()->postNotificationName("TLOpenVideoItem",
                                                                ns::Value(std::move(info)));
}

void TLVideoItemPriviewCell::selectVideo() {
  ns::Dictionary info;
  info.set("id", ID_);
  info.set("url", url_);
  info.set("title", title_);
  info.set("description", description_);
  // parent_id_ is whatever was set after initWithStyle, which clears it.
  info.set("parent_id", parent_id_);
  info.set("image", imageUrl_);
  ns::NotificationCenter::defaultCenter()->postNotificationName("TLOpenVideoItem",
                                                                ns::Value(std::move(info)));
}
