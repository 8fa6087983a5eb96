#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

#include "Graphics/Context.h"
#include "UIKit/Image.h"

namespace ui {

namespace {

struct Slice {
  double src0, src1;  // in the image, points
  double dst0, dst1;  // in the target rect, from its origin
};

// Near cap, middle, far cap: the middle stretches. No caps, or caps that leave no middle, stretch
// the whole length.
std::vector<Slice> slices(double length, double nearCap, double farCap, double target) {
  if ((nearCap <= 0 && farCap <= 0) || nearCap + farCap >= length) return {{0, length, 0, target}};
  double left = nearCap, right = farCap;
  double middle = target - left - right;
  if (middle < 0) {
    // Too small for both caps: shrink them in proportion, drop the middle.
    double f = target / (left + right);
    return {{0, left, 0, left * f}, {length - right, length, left * f, target}};
  }
  return {{0, left, 0, left},
          {left, length - right, left, left + middle},
          {length - right, length, left + middle, target}};
}

// A part of a bitmap's pixels as a bitmap of its own, so that stretching it pads with its own edge
// pixels rather than blending in its neighbours.
cg::ImagePtr crop(const cg::Image& image, const std::uint32_t* all, double x0, double y0, double x1,
                  double y1) {
  double s = image.scale();
  int px0 = int(std::lround(x0 * s)), py0 = int(std::lround(y0 * s));
  int px1 = std::min(image.pixelWidth(), int(std::lround(x1 * s)));
  int py1 = std::min(image.pixelHeight(), int(std::lround(y1 * s)));
  if (px1 <= px0 || py1 <= py0) return nullptr;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(px1 - px0) * std::size_t(py1 - py0));
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x)
      pixels.push_back(all[std::size_t(y) * std::size_t(image.pixelWidth()) + std::size_t(x)]);
  return cg::Image::fromPixels(px1 - px0, py1 - py0, std::move(pixels), s);
}

// The parts cut from stretchable images, kept while their image lives: a bar draws its background
// in the same parts frame after frame, and a part cut anew each time reads the whole picture and
// misses the scaled copies kept of the last one.
class Parts {
 public:
  static Parts& shared() {
    static auto* parts = new Parts;  // images may outlive static destruction
    return *parts;
  }

  // The part of the image's pixels `all` (see crop).
  cg::ImagePtr get(const cg::Image& image, const std::uint32_t* all, double x0, double y0, double x1,
                   double y1) {
    {
      std::lock_guard hold(lock_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->owner.expired()) drop(it);
        it = next;
      }
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->image == &image && it->rect == cg::Rect(x0, y0, x1 - x0, y1 - y0)) {
          entries_.splice(entries_.begin(), entries_, it);
          return it->part;
        }
    }
    auto part = crop(image, all, x0, y0, x1, y1);
    if (!part || image.weak_from_this().expired()) return part;
    const std::size_t bytes = std::size_t(part->pixelWidth()) * std::size_t(part->pixelHeight()) * 4;
    std::lock_guard hold(lock_);
    entries_.push_front({&image, image.weak_from_this(), cg::Rect(x0, y0, x1 - x0, y1 - y0), part, bytes});
    bytes_ += bytes;
    while (entries_.size() > 1 && (entries_.size() > kMostParts || bytes_ > kMostBytes))
      drop(--entries_.end());
    return part;
  }

 private:
  // Nine parts an image: a few bars' and buttons' backgrounds.
  static constexpr std::size_t kMostParts = 72;
  static constexpr std::size_t kMostBytes = 4 << 20;
  struct Entry {
    const cg::Image* image;
    std::weak_ptr<const ns::Object> owner;
    cg::Rect rect;
    cg::ImagePtr part;
    std::size_t bytes;
  };
  void drop(std::list<Entry>::iterator it) {
    bytes_ -= it->bytes;
    entries_.erase(it);
  }
  std::mutex lock_;
  std::list<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace

void Image::drawInRect(const cg::Rect& rect) const { drawInRect(rect, 1); }

void Image::drawInRect(const cg::Rect& rectIn, double alpha) const {
  cg::Context* ctx = cg::currentContext();
  if (!ctx) return;
  cg::Rect rect = rectIn.standardized();
  if (rect.isEmpty()) return;
  ctx->saveGState();
  if (alpha < 1) ctx->setAlpha(alpha);
  if (!isStretchable()) {
    ctx->drawImage(*bitmap_, rect);
    ctx->restoreGState();
    return;
  }
  // The caps are cut from the pixels drawing may read (on the main thread those held now).
  auto held = bitmap_->pixelsForDrawing();
  if (!held) {
    cg::PicturesLeftOut::add(*bitmap_);
    ctx->restoreGState();
    return;
  }
  cg::Size s = size();
  const cg::EdgeInsets& caps = capInsets_;
  for (const Slice& h : slices(s.width, caps.left, caps.right, rect.width())) {
    for (const Slice& v : slices(s.height, caps.top, caps.bottom, rect.height())) {
      double srcW = h.src1 - h.src0, srcH = v.src1 - v.src0;
      double dstW = h.dst1 - h.dst0, dstH = v.dst1 - v.dst0;
      if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) continue;
      if (auto part = Parts::shared().get(*bitmap_, held.get(), h.src0, v.src0, h.src1, v.src1))
        ctx->drawImage(*part, cg::Rect(rect.x() + h.dst0, rect.y() + v.dst0, dstW, dstH));
    }
  }
  ctx->restoreGState();
}

}  // namespace ui
