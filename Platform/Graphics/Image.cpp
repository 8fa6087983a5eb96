#include "Graphics/Image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "Foundation/Format.h"
#include "Foundation/RunLoop.h"
#include "Foundation/Thread.h"
#include "Foundation/WorkerPool.h"
#include "Graphics/ImageHeader.h"
#include "Graphics/PixelDecode.h"
#include "Graphics/ScaledRows.h"

namespace cg {
namespace {

[[maybe_unused]] const int* const linkSanitizerHooks = &detail::kSanitizerHooks;

}  // namespace

using PixelBuffer = std::shared_ptr<const std::vector<std::uint32_t>>;

namespace {
// Orders the uses of images decoded on demand, for dropping those drawn longest ago.
std::atomic<std::uint64_t> useClock{0};
std::atomic<std::uint64_t> mainDecodes{0};
std::atomic<std::size_t> pendingRequests{0};
void holdWithinBound(const Image::OnDemandPixels* current);

void tellOnMain(std::function<void(bool)> done, bool decoded) {
  ns::RunLoop::mainRunLoop()->performBlock([done = std::move(done), decoded] { done(decoded); });
}
}  // namespace

struct Image::OnDemandPixels : std::enable_shared_from_this<OnDemandPixels> {
  ns::Data encoded;
  std::size_t count = 0;
  PixelBox box;
  // The file the bytes are read from again at each decoding, when they are not kept: bytes far
  // larger than their pixels (a picture padded with metadata) are not worth holding.
  std::string file;
  std::mutex lock;
  // Guarded by the lock: the pixels while held, whether the bytes failed to decode, whether a
  // background decoding was asked for, and who waits to hear how the next decoding went.
  PixelBuffer decoded;
  // Whether the main thread has been told of the pixels held: it draws them only from then on, so
  // that a picture decoded off the main thread appears in one frame, with its views marked for it.
  bool published = false;
  bool undecodable = false;
  bool requested = false;
  std::vector<std::function<void(bool)>> waiting;
  std::atomic<std::uint64_t> lastUse{0};
  // Whether the pixels were ever drawn or read for keeps, rather than only decoded to check the
  // bytes (and perhaps encoded once).
  std::atomic<bool> drawn{false};

  void use(bool keep) {
    lastUse = ++useClock;
    if (keep) drawn = true;
  }

  // What undecodable bytes read as, made once (a reader may keep a span of it).
  PixelBuffer blank;

  PixelBuffer clear() {
    if (!blank) blank = std::make_shared<const std::vector<std::uint32_t>>(count, 0u);
    return blank;
  }

  PixelBuffer held() {
    const bool main = ns::Thread::isMainThread();
    std::lock_guard<std::mutex> hold(lock);
    if (!decoded || (main && !published)) return nullptr;
    use(true);
    return decoded;
  }

  bool failed() {
    std::lock_guard<std::mutex> hold(lock);
    return undecodable;
  }

  PixelBuffer get(bool keep) {
    use(keep);
    ns::Data bytes;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (decoded) return decoded;
      // Bytes that failed once are not decoded again; they read as a clear picture of their size.
      if (undecodable) return clear();
      bytes = encoded;
    }
    if (bytes.empty() && !file.empty())
      if (auto read = detail::readEncodedFile(file)) bytes = ns::Data(std::move(*read));
    // Decoded outside the lock, so that a draw looking for held pixels never waits for a decoder;
    // two threads may both decode, and the first result is kept.
    auto image = Image::decode(bytes, 1, box);
    const bool ok = image && image->pixels_->size() == count;
    PixelBuffer pixels = ok ? image->pixels_ : nullptr;
    bool kept = false;
    std::vector<std::function<void(bool)>> told;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!ok) {
        undecodable = true;
        pixels = clear();
      } else if (decoded) {
        pixels = decoded;
      } else if (keep) {
        decoded = pixels;
        kept = true;
      }
      told.swap(waiting);
    }
    publish(std::move(told), ok, kept ? pixels : nullptr);
    if (kept) holdWithinBound(this);
    return pixels;
  }

  // The main thread learns of pixels kept (at once when it decoded them itself), then those
  // waiting hear how the decoding went.
  void publish(std::vector<std::function<void(bool)>> told, bool ok, PixelBuffer kept) {
    auto show = [this, kept] {
      std::lock_guard<std::mutex> hold(lock);
      if (kept && decoded == kept) published = true;
    };
    if (ns::Thread::isMainThread()) {
      show();
      for (auto& done : told) tellOnMain(std::move(done), ok);
      return;
    }
    if (!kept && told.empty()) return;
    ns::RunLoop::mainRunLoop()->performBlock(
        [self = shared_from_this(), show, told = std::move(told), ok]() mutable {
          show();
          for (auto& done : told) done(ok);
        });
  }

  // Tells `done` at once when the outcome is known; otherwise it waits for the next decoding.
  bool tellIfKnown(std::function<void(bool)>& done) {
    bool known, ok;
    {
      std::lock_guard<std::mutex> hold(lock);
      known = decoded || undecodable;
      ok = !undecodable;
      if (!known && done) waiting.push_back(std::move(done));
    }
    if (known && done) tellOnMain(std::move(done), ok);
    return known;
  }

  void request(std::function<void(bool)> done) {
    if (tellIfKnown(done)) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (requested) return;
      requested = true;
    }
    ++pendingRequests;
    ns::WorkerPool::shared().submit(ns::WorkerPool::Priority::Default, [self = shared_from_this()] {
      self->get(true);
      self->requestEnded();
      --pendingRequests;
    });
  }

  // Those still waiting when a background decoding ends (its pixels dropped again meanwhile) are
  // told now, or get another one.
  void requestEnded() {
    std::vector<std::function<void(bool)>> told;
    bool ok;
    {
      std::lock_guard<std::mutex> hold(lock);
      requested = false;
      if (waiting.empty()) return;
      ok = !undecodable;
      if (decoded || undecodable) told.swap(waiting);
    }
    if (told.empty()) return request(nullptr);
    for (auto& done : told) tellOnMain(std::move(done), ok);
  }

  std::size_t heldBytes() {
    std::lock_guard<std::mutex> hold(lock);
    return decoded ? decoded->size() * sizeof(std::uint32_t) : 0;
  }

  ns::Data bytes() {
    std::lock_guard<std::mutex> hold(lock);
    return encoded;
  }

  PixelBuffer heldBuffer() {
    std::lock_guard<std::mutex> hold(lock);
    return decoded;
  }

  std::size_t purge() {
    PixelBuffer dropped;
    std::lock_guard<std::mutex> hold(lock);
    std::size_t bytes = decoded ? decoded->size() * sizeof(std::uint32_t) : 0;
    dropped = std::move(decoded);
    published = false;
    return bytes;
  }
};

namespace {

// Every image decoded on demand that may still be alive, for purges.
struct OnDemandRegistry {
  std::mutex lock;
  std::vector<std::weak_ptr<Image::OnDemandPixels>> stores;
  std::size_t pruneAt = 64;

  void add(const std::shared_ptr<Image::OnDemandPixels>& store) {
    std::lock_guard<std::mutex> hold(lock);
    if (stores.size() >= pruneAt) {
      std::erase_if(stores, [](const auto& weak) { return weak.expired(); });
      pruneAt = std::max<std::size_t>(64, stores.size() * 2);
    }
    stores.push_back(store);
  }

  std::vector<std::shared_ptr<Image::OnDemandPixels>> alive() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::shared_ptr<Image::OnDemandPixels>> result;
    for (const auto& weak : stores)
      if (auto store = weak.lock()) result.push_back(std::move(store));
    return result;
  }
};

// Never destroyed: images may outlive static destruction.
OnDemandRegistry& onDemandRegistry() {
  static auto* registry = new OnDemandRegistry;
  return *registry;
}

// The pixels the images decoded on demand hold, each buffer once: images of the same bytes for the
// same box share the pixels of one decoding.
struct HeldBuffer {
  PixelBuffer pixels;
  std::uint64_t use = 0;  // the latest of its images'
  bool drawn = false;     // by any of its images
  bool current = false;
  std::vector<std::shared_ptr<Image::OnDemandPixels>> stores;
};

std::vector<HeldBuffer> heldBuffers(const Image::OnDemandPixels* current = nullptr) {
  std::vector<HeldBuffer> held;
  std::map<const void*, std::size_t> index;
  for (auto& store : onDemandRegistry().alive()) {
    PixelBuffer pixels = store->heldBuffer();
    if (!pixels) continue;
    auto [at, added] = index.emplace(pixels.get(), held.size());
    if (added) held.push_back(HeldBuffer{pixels, 0, false, false, {}});
    HeldBuffer& buffer = held[at->second];
    buffer.use = std::max(buffer.use, store->lastUse.load());
    buffer.drawn = buffer.drawn || store->drawn.load();
    buffer.current = buffer.current || store.get() == current;
    buffer.stores.push_back(std::move(store));
  }
  return held;
}

// Drops the pixels drawn longest ago, the current image's last, until what is held fits the bound.
// Pixels never drawn go first, past a bound of their own: a page's pictures are decoded as they
// arrive, most of them off the screen, and would otherwise fill the store at every start. Pixels
// several images share are dropped from all of them at once.
void holdWithinBound(const Image::OnDemandPixels* current) {
  auto held = heldBuffers(current);
  std::size_t bytes = 0, undrawn = 0;
  for (const HeldBuffer& buffer : held) {
    const std::size_t b = buffer.pixels->size() * sizeof(std::uint32_t);
    bytes += b;
    if (!buffer.drawn) undrawn += b;
  }
  if (bytes <= Image::kMostHeldBytes && undrawn <= Image::kMostUndrawnBytes) return;
  std::erase_if(held, [](const HeldBuffer& buffer) { return buffer.current; });
  // Never drawn first, then drawn longest ago.
  std::sort(held.begin(), held.end(), [](const HeldBuffer& a, const HeldBuffer& b) {
    return a.drawn != b.drawn ? b.drawn : a.use < b.use;
  });
  auto drop = [&](HeldBuffer& buffer) {
    const std::size_t b = buffer.pixels->size() * sizeof(std::uint32_t);
    for (const auto& store : buffer.stores) store->purge();
    buffer.stores.clear();
    bytes -= std::min(bytes, b);
    if (!buffer.drawn) undrawn -= std::min(undrawn, b);
  };
  for (HeldBuffer& buffer : held) {
    if (undrawn <= Image::kMostUndrawnBytes) break;
    if (!buffer.drawn) drop(buffer);
  }
  for (HeldBuffer& buffer : held) {
    if (bytes <= Image::kMostHeldBytes) break;
    if (!buffer.stores.empty()) drop(buffer);
  }
}

}  // namespace

Image::Image(int width, int height, std::shared_ptr<const std::vector<std::uint32_t>> pixels, double scale)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1), pixels_(std::move(pixels)) {}

Image::Image(int width, int height, std::shared_ptr<OnDemandPixels> onDemand, double scale)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1), onDemand_(std::move(onDemand)) {}

Image::Image(int width, int height, std::shared_ptr<const std::uint32_t> elsewhere, double scale)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1), elsewhere_(std::move(elsewhere)) {}

ImagePtr Image::onDemand(const ns::Data& data, int width, int height, double scale, PixelBox box,
                         PixelBuffer decoded, const std::string& file) {
  auto store = std::make_shared<OnDemandPixels>();
  store->file = file;
  // A buffer with much room left over (a body grown while it arrived) is kept at its size.
  store->encoded = data.tailRoom() > data.length() / 4 + ns::Data::kTailRoom
                       ? ns::Data(data.bytes(), data.length())
                       : data;
  store->count = std::size_t(width) * std::size_t(height);
  store->box = box;
  store->decoded = std::move(decoded);
  // Pixels decoded with the image come with it to whichever thread it is handed to.
  store->published = store->decoded != nullptr;
  store->lastUse = ++useClock;
  onDemandRegistry().add(store);
  if (store->decoded) holdWithinBound(store.get());
  return std::make_shared<Image>(width, height, std::move(store), scale);
}

ImagePtr Image::decodeOnDemand(const ns::Data& data, double scale, PixelBox box) {
  auto image = decode(data, scale, box);
  if (!image) return nullptr;
  // Bytes that would cost more than a little over their pixels are not worth keeping.
  std::size_t pixelBytes = image->pixels_->size() * sizeof(std::uint32_t);
  if (data.length() > pixelBytes + kMostKeptSurplus) return image;
  return onDemand(data, image->width_, image->height_, image->scale_, box, image->pixels_);
}

// The files are the client's caches, written from bytes that came from outside. One whose
// structure is whole is taken at its header's word and decoded when first drawn, off the main
// thread, at the size its box gives; should it not decode then, whoever waits hears so (a cache
// removes the file). A page of posters read from the cache then decodes only those it shows. Any
// other file is decoded now, so that a broken one is refused here; but the main thread never
// decodes: there it is taken at its header's size, the size decoding gives but for a picture that
// its metadata turns, and a decoding that gives another size counts as failed.
ImagePtr Image::fromFileOnDemand(const std::string& path, double scale, PixelBox box) {
  auto bytes = detail::readEncodedFile(path);
  if (!bytes) return nullptr;
  ns::Data data(std::move(*bytes));
  auto size = detail::wholeImageSize(data.bytes(), data.length());
  if (!size && ns::Thread::isMainThread()) {
    auto header = detail::readImageHeader(data.bytes(), data.length());
    if (!header || !detail::passesHeaderRules(*header, box)) return nullptr;
    const bool turned = header->orientation >= 5;
    size = detail::PixelSize{int(turned ? header->height : header->width),
                             int(turned ? header->width : header->height)};
  }
  if (!size) return decodeOnDemand(data, scale, box);
  // Refused as decoding would refuse it, without a decoder: far more pixels than its view draws.
  const std::int64_t stored = std::int64_t(size->width) * size->height;
  if (box.width > 0 && box.height > 0 &&
      stored > detail::kMostStoredPerDrawn *
                   std::max(detail::kLeastDrawnPixels, std::int64_t(box.width) * box.height))
    return nullptr;
  auto [width, height] = detail::sizeWithin(size->width, size->height, box);
  // A file far larger than its pixels (padded with metadata) is read again whenever it is decoded,
  // rather than held.
  const double factor = double(width) / size->width;
  if (data.length() > std::size_t(width) * std::size_t(height) * sizeof(std::uint32_t) + kMostKeptSurplus)
    return onDemand(ns::Data(), width, height, scale * factor, box, nullptr, path);
  return onDemand(data, width, height, scale * factor, box, nullptr);
}

std::size_t Image::purgeDecodedPixels() {
  std::size_t bytes = detail::purgeScaledImages();
  for (const auto& store : onDemandRegistry().alive()) bytes += store->purge();
  return bytes;
}

std::size_t Image::decodedOnDemandBytes() {
  std::size_t bytes = 0;
  for (const HeldBuffer& buffer : heldBuffers()) bytes += buffer.pixels->size() * sizeof(std::uint32_t);
  return bytes;
}

std::size_t Image::heldBytes() const {
  if (elsewhere_) return std::size_t(width_) * std::size_t(height_) * sizeof(std::uint32_t);
  if (!onDemand_) return pixels_->size() * sizeof(std::uint32_t);
  return onDemand_->bytes().length() + onDemand_->heldBytes();
}

PixelBuffer Image::heldPixels() const {
  if (elsewhere_) return pixelBuffer(true);
  return onDemand_ ? onDemand_->held() : pixels_;
}

std::shared_ptr<const std::uint32_t> Image::pixelsForDrawing() const {
  if (elsewhere_) return elsewhere_;
  PixelBuffer buffer = ns::Thread::isMainThread() ? heldPixels() : pixelBuffer(true);
  return buffer ? std::shared_ptr<const std::uint32_t>(buffer, buffer->data()) : nullptr;
}

bool Image::decodeNow() const {
  pixelBuffer(true);
  return !isUndecodable();
}

bool Image::isUndecodable() const { return onDemand_ && onDemand_->failed(); }

void Image::requestPixels(std::function<void(bool decoded)> done) const {
  if (onDemand_)
    onDemand_->request(std::move(done));
  else if (done)
    tellOnMain(std::move(done), true);
}

void Image::notifyWhenDecoded(std::function<void(bool decoded)> done) const {
  if (onDemand_)
    onDemand_->tellIfKnown(done);
  else if (done)
    tellOnMain(std::move(done), true);
}

namespace detail {
void countDecodeStarted() {
  if (ns::Thread::isMainThread()) ++mainDecodes;
}
std::uint64_t mainThreadDecodes() { return mainDecodes.load(); }
std::size_t pixelRequestsPending() { return pendingRequests.load(); }
}  // namespace detail

PixelBuffer Image::pixelBuffer(bool keep) const {
  if (elsewhere_) {
    auto in = pixels();
    return std::make_shared<const std::vector<std::uint32_t>>(in.begin(), in.end());
  }
  return onDemand_ ? onDemand_->get(keep) : pixels_;
}

PixelBuffer Image::pixelBuffer() const { return pixelBuffer(true); }

ns::Data Image::encodedBytes() const { return onDemand_ ? onDemand_->bytes() : ns::Data(); }

std::span<const std::uint32_t> Image::pixels() const {
  if (elsewhere_) return {elsewhere_.get(), std::size_t(width_) * std::size_t(height_)};
  const PixelBuffer& buffer = onDemand_ ? onDemand_->get(true) : pixels_;
  return {buffer->data(), buffer->size()};
}

ImagePtr Image::fromPixels(int pixelWidth, int pixelHeight, std::vector<std::uint32_t> pixels, double scale) {
  if (!detail::acceptablePixelSize(pixelWidth, pixelHeight) ||
      pixels.size() != std::size_t(pixelWidth) * std::size_t(pixelHeight))
    return nullptr;
  auto shared = std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels));
  return std::make_shared<Image>(pixelWidth, pixelHeight, std::move(shared), scale);
}

ImagePtr Image::withPixelsHeldElsewhere(int pixelWidth, int pixelHeight,
                                        std::shared_ptr<const std::uint32_t> pixels, double scale) {
  if (!pixels || !detail::acceptablePixelSize(pixelWidth, pixelHeight)) return nullptr;
  return std::make_shared<Image>(pixelWidth, pixelHeight, std::move(pixels), scale);
}

ImagePtr Image::withScale(double scale) const {
  if (elsewhere_) return std::make_shared<Image>(width_, height_, elsewhere_, scale);
  if (onDemand_) return std::make_shared<Image>(width_, height_, onDemand_, scale);
  return std::make_shared<Image>(width_, height_, pixels_, scale);
}

ImagePtr Image::cropped(int x, int y, int width, int height) const {
  std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + width, width_);
  std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + height, height_);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t((x1 - x0) * (y1 - y0)));
  PixelBuffer source = pixelBuffer(true);
  for (std::int64_t row = y0; row < y1; ++row) {
    auto begin = source->begin() + row * width_;
    pixels.insert(pixels.end(), begin + x0, begin + x1);
  }
  return fromPixels(int(x1 - x0), int(y1 - y0), std::move(pixels), scale_);
}

std::uint32_t Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return (*pixelBuffer(true))[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
}

Color Image::colorAt(int x, int y) const { return colorFromPremultiplied(pixelAt(x, y)); }

bool Image::hasAlpha() const {
  PixelBuffer pixels = pixelBuffer(true);
  return std::any_of(pixels->begin(), pixels->end(), [](std::uint32_t p) { return (p >> 24) != 0xFF; });
}

std::string Image::describe() const {
  return ns::format("<Image: %p> %dx%d pixels @%gx", static_cast<const void*>(this), width_, height_, scale_);
}

std::uint32_t premultipliedPixel(const Color& color) {
  auto channel = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  std::uint32_t a = channel(color.alpha);
  auto premultiply = [&](double v) { return (channel(v) * a + 127) / 255; };
  return a << 24 | premultiply(color.red) << 16 | premultiply(color.green) << 8 | premultiply(color.blue);
}

Color colorFromPremultiplied(std::uint32_t pixel) {
  std::uint32_t a = pixel >> 24;
  if (a == 0) return Color::clear();
  auto channel = [&](int shift) {
    std::uint32_t c = (pixel >> shift) & 0xFF;
    return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) / 255.0;
  };
  return {channel(16), channel(8), channel(0), a / 255.0};
}

}  // namespace cg
