/*
 * Draws one image into the view's bounds as the content mode places it, or cut into caps around a
 * stretching middle when a content stretch is set. setImage and setContentStretch only store their
 * value and mark the view for display. drawRect then chooses what to draw and records in shown_
 * the last image that drew with its pixels, so a new image still waiting for its pixels is drawn
 * over the old picture.
 */
#include "UIKit/ImageView.h"

#include "Foundation/Format.h"

namespace ui {

ImageView::ImageView() {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

std::shared_ptr<ImageView> ImageView::initWithFrame(const cg::Rect& frame) {
  View::initWithFrame(frame);
  return self<ImageView>();
}

std::shared_ptr<ImageView> ImageView::initWithImage(std::shared_ptr<Image> image) {
  cg::Size s = image ? image->size() : cg::Size{};
  View::initWithFrame({0, 0, s.width, s.height});
  setImage(std::move(image));
  return self<ImageView>();
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  // Without an image there is nothing to fall back from, so the earlier picture is dropped as
  // well.
  if (!image_) shown_.reset();
  setNeedsDisplay();
}

cg::Size ImageView::sizeThatFits(cg::Size) const { return image_ ? image_->size() : cg::Size{}; }

void ImageView::setContentStretch(const cg::Rect& stretch) {
  contentStretch_ = stretch;
  setNeedsDisplay();
}

void ImageView::drawRect(const cg::Rect&) {
  if (!image_) return;
  // Drawing never decodes: until the image's pixels are there (the renderer asks for them), the
  // view goes on showing the image it drew before, when that one's pixels are still held.
  const bool drawable = image_->CGImage()->heldPixels() != nullptr;
  // The old image goes underneath only when the new one has no pixels yet and the old one still
  // holds its own.
  if (shown_ && shown_ != image_ && !drawable && shown_->CGImage()->heldPixels()) drawImage(*shown_);
  drawImage(*image_);
  // shown_ moves on only once the current image has drawn from real pixels.
  if (drawable) shown_ = image_;
}

void ImageView::drawImage(const Image& image) const {
  cg::Rect whole(0, 0, 1, 1);
  // The content stretch applies only when scaling to fill and when the image has no caps of its
  // own.
  if (contentStretch_ == whole || contentMode() != ViewContentMode::scaleToFill || image.isStretchable()) {
    image.drawInRect(contentModeRect(contentMode(), image.size(), bounds()));
    return;
  }
  // The parts outside the stretched rectangle are caps that keep their size.
  cg::Size s = image.size();
  cg::Rect r = contentStretch_.standardized().intersection(whole);
  // Caps are the unit margins outside the stretch, scaled to points in top, left, bottom, right
  // order: stretch (0.25, 0.25, 0.5, 0.5) on a 40x20 image gives caps 5, 10, 5, 10.
  cg::EdgeInsets caps{r.y() * s.height, r.x() * s.width, (1 - r.maxY()) * s.height, (1 - r.maxX()) * s.width};
  image.resizableImageWithCapInsets(caps)->drawInRect(bounds());
}

std::optional<cg::Rect> ImageView::contentExtent() const {
  // When the image is scaled to fill, no rect is given; otherwise it is the rect the content mode
  // places the image in.
  if (!image_ || contentMode() == ViewContentMode::scaleToFill) return std::nullopt;
  return contentModeRect(contentMode(), image_->size(), bounds());
}

void ImageView::appendDumpAttributes(std::string& line) const {
  line += " image=" + (image_ ? image_->describeSource() : std::string("nil"));
  if (contentStretch_ != cg::Rect(0, 0, 1, 1))
    line += ns::format(" contentStretch=(%g,%g,%g,%g)", contentStretch_.x(), contentStretch_.y(),
                       contentStretch_.width(), contentStretch_.height());
  if (contentMode() != ViewContentMode::scaleToFill)
    line += " contentMode=" + std::to_string(int(contentMode()));
}

}  // namespace ui
