// Decoding (through the picture workers, or in this process for the client's own files) and
// encoding through gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Foundation/BodyBudget.h"
#include "Graphics/DecodeWorkers.h"
#include "Graphics/Image.h"
#include "Graphics/ImageHeader.h"
#include "Graphics/PixelDecode.h"

namespace cg {
namespace {

// Pictures this process decoded itself, and their pixels.
std::atomic<std::uint64_t> decodedHere{0};
std::atomic<std::uint64_t> pixelsHere{0};

// A pixbuf of the image's colours, not premultiplied; without alpha the premultiplied channels
// are kept, which is the image composited over black.
GdkPixbuf* pixbufFromImage(const Image& image, const std::vector<std::uint32_t>& pixels, bool withAlpha) {
  int width = image.pixelWidth(), height = image.pixelHeight();
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, withAlpha, 8, width, height);
  if (!pixbuf) return nullptr;
  guint8* rows = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  for (int y = 0; y < height; ++y) {
    guint8* out = rows + std::size_t(y) * std::size_t(stride);
    for (int x = 0; x < width; ++x, out += channels) {
      std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
      std::uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (withAlpha && a != 0 && a != 255) {
        r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
      }
      out[0] = guint8(r);
      out[1] = guint8(g);
      out[2] = guint8(b);
      if (withAlpha) out[3] = guint8(a);
    }
  }
  return pixbuf;
}

ns::Data save(const Image& image, const std::vector<std::uint32_t>& pixels, bool withAlpha, const char* type,
              const char* option, const char* value) {
  detail::loadPixbufModules();
  GdkPixbuf* pixbuf = pixbufFromImage(image, pixels, withAlpha);
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean ok =
      option ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, option, value,
                                         static_cast<char*>(nullptr))
             : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, static_cast<char*>(nullptr));
  g_object_unref(pixbuf);
  if (error) g_error_free(error);
  ns::Data data;
  if (ok && buffer) data = ns::Data(buffer, size);
  g_free(buffer);
  return data;
}

}  // namespace

namespace detail {
std::uint64_t decodersStarted() { return decodedHere.load() + decodeWorkerCounts().jobs; }
std::uint64_t pixelsDecoded() { return pixelsHere.load() + decodeWorkerCounts().pixels; }
}  // namespace detail

// Bytes from outside are decoded by a worker the kernel holds to its bounds; the header rules
// that spare it a picture no view shows are checked here first.
ImagePtr Image::decode(const void* bytes, std::size_t length, double scale, PixelBox box) {
  detail::countDecodeStarted();
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  auto header = detail::readImageHeader(data, length);
  if (!header || !detail::passesHeaderRules(*header, box)) return nullptr;
  auto picture = detail::decodeInWorker(data, length, box);
  if (!picture) return nullptr;
  return std::make_shared<Image>(picture->width, picture->height, std::move(picture->pixels),
                                 scale * picture->factor);
}

ImagePtr Image::decode(const ns::Data& data, double scale, PixelBox box) {
  auto image = decode(data.bytes(), data.length(), scale, box);
  ns::BodyBudget::settle(data);
  return image;
}

std::optional<std::int64_t> Image::mostEncodedLength(const void* head, std::size_t length, PixelBox box) {
  const auto* bytes = static_cast<const std::uint8_t*>(head);
  if (length < 8) return std::nullopt;
  auto starts = [&](const char* magic, std::size_t n) { return std::memcmp(bytes, magic, n) == 0; };
  const bool gif = starts("GIF87a", 6) || starts("GIF89a", 6);
  const bool known = gif || starts("\x89PNG\r\n\x1a\n", 8) || starts("\xFF\xD8\xFF", 3) || starts("BM", 2) ||
                     starts("\0\0\1\0", 4) || starts("\0\0\2\0", 4) || starts("II*\0", 4) ||
                     starts("MM\0*", 4);
  if (!known) return kMostLengthOfNone;
  const bool jpeg = starts("\xFF\xD8\xFF", 3);
  std::int64_t width = 0, height = 0;
  if (auto header = detail::readImageHeader(bytes, length)) {
    // As decoding, which takes no frame header after more than metadata's room.
    if (jpeg && std::int64_t(header->frameOffset) > detail::kMetadataRoom) return kMostLengthOfNone;
    width = header->width;
    height = header->height;
  } else if (gif && length >= 13) {
    // The canvas, while the first frame is still coming.
    width = bytes[6] | bytes[7] << 8;
    height = bytes[8] | bytes[9] << 8;
  } else {
    // A header that does not come within the head (a JPEG's frame header after more metadata than
    // decoding allows, a TIFF's directory at its end) is refused: its size cannot bound the rest.
    static_assert(kMostJPEGHeadLength >= std::size_t(detail::kMetadataRoom) + 9, "a frame header's size");
    return length < (jpeg ? kMostJPEGHeadLength : kMostHeadLength)
               ? std::nullopt
               : std::optional<std::int64_t>(kMostLengthOfNone);
  }
  // A size no decoder here accepts makes the picture none, whatever follows.
  if (!detail::acceptablePixelSize(width, height)) return kMostLengthOfNone;
  if (box.width > 0 && box.height > 0 && detail::declinedNow(width * height, box)) return kMostLengthOfNone;
  // Its pixels stored uncompressed at 16 bytes each, and room for metadata.
  return width * height * 16 + detail::kMetadataRoom;
}

std::optional<std::string> detail::readEncodedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff size = in.tellg();
  if (size <= 0 || std::uintmax_t(size) > kMaxEncodedFileBytes) return std::nullopt;
  std::string bytes(std::size_t(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

// The client's own resources are decoded here.
ImagePtr Image::fromFile(const std::string& path, double scale) {
  auto bytes = detail::readEncodedFile(path);
  if (!bytes || bytes->size() > kMostResourceBytes) return nullptr;
  auto header = detail::readImageHeader(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  if (!header || header->width * header->height > kMostResourcePixels) return nullptr;
  auto picture =
      detail::decodePixels(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), {});
  if (!picture) return nullptr;
  decodedHere.fetch_add(1);
  pixelsHere.fetch_add(std::uint64_t(picture->width) * std::uint64_t(picture->height));
  return fromPixels(picture->width, picture->height, std::move(picture->pixels), scale);
}

// An image decoded on demand is decoded for the encoding alone: writing it to a file does not
// keep its pixels.
ns::Data Image::pngData() const {
  auto pixels = pixelBuffer(false);
  bool alpha = std::any_of(pixels->begin(), pixels->end(), [](std::uint32_t p) { return (p >> 24) != 0xFF; });
  return save(*this, *pixels, alpha, "png", nullptr, nullptr);
}

ns::Data Image::jpegData(double quality) const {
  if (!std::isfinite(quality)) quality = 1;
  // A picture decoded on demand from a JPEG at its stored size is at its best in the bytes it came
  // in: they decode to exactly its pixels, with no decoding and encoding again.
  if (quality >= 1 && onDemand_) {
    const ns::Data encoded = encodedBytes();
    auto header = detail::readImageHeader(encoded.bytes(), encoded.length());
    if (header && header->format == detail::ImageFormat::JPEG &&
        header->width * header->height == std::int64_t(width_) * height_)
      return encoded;
  }
  auto percent = std::to_string(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  return save(*this, *pixelBuffer(false), false, "jpeg", "quality", percent.c_str());
}

}  // namespace cg
