#include "Graphics/PixelDecode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Graphics/JPEGDecode.h"
#include "Graphics/PNGScaledDecode.h"
#include "Graphics/ScaledRows.h"

namespace cg::detail {
namespace {

const char* loaderName(ImageFormat format) {
  switch (format) {
    case ImageFormat::PNG:
      return "png";
    case ImageFormat::JPEG:
      return "jpeg";
    case ImageFormat::GIF:
      return "gif";
    case ImageFormat::TIFF:
      return "tiff";
    case ImageFormat::BMP:
      return "bmp";
    case ImageFormat::ICO:
    case ImageFormat::CUR:
      return "ico";
  }
  return "";
}

template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* p) : ptr(p) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
};

struct ErrorRef {
  GError* error = nullptr;
  ~ErrorRef() {
    if (error) g_error_free(error);
  }
};

struct Progress {
  bool tooLarge = false;
  // The rows the decoder reports of the first image, of the picture as stored (-1: all).
  std::int64_t rowCount = -1;
  int storedHeight = 0;
  std::vector<bool> rowsDone;
  bool counting = false;
  std::size_t rowsLeft = 0;
};

// A second line of defence: should a decoder report a larger size than the header check read,
// the result is dropped.
void onSizePrepared(GdkPixbufLoader*, gint width, gint height, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  if (!acceptablePixelSize(width, height)) {
    progress->tooLarge = true;
    return;
  }
  progress->storedHeight = height;
}

// Some decoders hand back what they have of a cut-off file as if it were whole; an image counts
// only when every row of its first image was reported decoded.
void onAreaUpdated(GdkPixbufLoader* loader, gint, gint y, gint, gint height, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || y < 0 || height <= 0) return;
  if (!progress->counting) {
    // The decoder's own picture; the first image's rows are mapped onto it.
    const std::int64_t rows = gdk_pixbuf_get_height(pixbuf);
    const std::int64_t stored = progress->storedHeight > 0 ? progress->storedHeight : rows;
    std::int64_t last =
        progress->rowCount < 0 ? stored : std::clamp<std::int64_t>(progress->rowCount, 0, stored);
    last = (last * rows + stored - 1) / stored;
    progress->counting = true;
    progress->rowsDone.assign(std::size_t(rows), true);
    for (std::int64_t row = 0; row < last; ++row) progress->rowsDone[std::size_t(row)] = false;
    progress->rowsLeft = std::size_t(last);
  }
  for (int row = y; row < y + height && row < int(progress->rowsDone.size()); ++row) {
    if (!progress->rowsDone[std::size_t(row)]) {
      progress->rowsDone[std::size_t(row)] = true;
      --progress->rowsLeft;
    }
  }
}

// One row of RGB(A) bytes as premultiplied pixels. The usual layouts (3 and 4 channels) are
// instantiated with their channel count fixed, so that the loop is vectorised.
template <int FixedChannels, bool Alpha>
void convertRow(const guint8* p, std::uint32_t* out, int width, int channels = FixedChannels) {
  const int step = FixedChannels ? FixedChannels : channels;
  for (int x = 0; x < width; ++x, p += step) {
    const std::uint32_t a = Alpha ? p[3] : 255;
    std::uint32_t r = p[0], g = p[1], b = p[2];
    if constexpr (Alpha) {
      r = (r * a + 127) / 255;
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
    }
    out[x] = a << 24 | r << 16 | g << 8 | b;
  }
}

// The decoder's picture, made smaller to cover the box (these decoders cannot scale as they read).
std::optional<DecodedPicture> pictureFromPixbuf(GdkPixbuf* pixbuf, const PixelBox& box,
                                                const PixelMemory& memory) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::nullopt;
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  if (!acceptablePixelSize(width, height)) return std::nullopt;
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (channels < (alpha ? 4 : 3)) return std::nullopt;
  const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
  if (auto [w, h] = sizeWithin(width, height, box); w != width || h != height) {
    ScaledRows scaled(width, height, w, h, memory);
    for (int y = 0; y < height; ++y) {
      const guint8* p = rows + std::size_t(y) * std::size_t(stride);
      std::uint32_t* line = scaled.row();
      std::uint32_t opaque = 0xFF;
      for (int x = 0; x < width; ++x, p += channels) {
        const std::uint32_t a = alpha ? p[3] : 0xFF;
        opaque &= a;
        line[x] = a << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
      }
      scaled.add(opaque != 0xFF);
    }
    return DecodedPicture{w, h, double(w) / width, scaled.finish()};
  }
  std::vector<std::uint32_t> pixels;
  std::uint32_t* picture = pixelRoom(memory, std::size_t(width) * std::size_t(height), pixels);
  for (int y = 0; y < height; ++y) {
    const guint8* row = rows + std::size_t(y) * std::size_t(stride);
    std::uint32_t* out = picture + std::size_t(y) * std::size_t(width);
    if (!alpha && channels == 3)
      convertRow<3, false>(row, out, width);
    else if (alpha && channels == 4)
      convertRow<4, true>(row, out, width);
    else if (alpha)
      convertRow<0, true>(row, out, width, channels);
    else
      convertRow<0, false>(row, out, width, channels);
  }
  return DecodedPicture{width, height, 1, std::move(pixels)};
}

// The loaders take the bytes in pieces of this size. The GIF loader's work on one write grows with
// the square of its length (it moves the rest of the write along as it takes each data block:
// seconds for a 7 MB poster given whole), while each write also costs it a pass over the canvas;
// half a megabyte keeps both small for posters. The other loaders cost the same either way.
constexpr std::size_t kLoaderPiece = std::size_t{512} << 10;

std::optional<DecodedPicture> decodeWithPixbuf(const ImageHeader& header, const std::uint8_t* bytes,
                                               const PixelBox& box, const PixelMemory& memory) {
  loadPixbufModules();
  ErrorRef error;
  GObjectRef<GdkPixbufLoader> loader(
      gdk_pixbuf_loader_new_with_type(loaderName(header.format), &error.error));
  if (!loader.ptr) return std::nullopt;
  Progress progress;
  progress.rowCount = header.rowCount;
  g_signal_connect(loader.ptr, "size-prepared", G_CALLBACK(onSizePrepared), &progress);
  g_signal_connect(loader.ptr, "area-updated", G_CALLBACK(onAreaUpdated), &progress);

  bool ok = true;
  const std::size_t length = std::size_t(header.decodeLength);
  for (std::size_t at = 0; ok && at < length; at += kLoaderPiece)
    ok = gdk_pixbuf_loader_write(loader.ptr, bytes + at, std::min(kLoaderPiece, length - at), nullptr);
  if (ok && header.format == ImageFormat::GIF) {
    static const guchar trailer = 0x3B;
    ok = gdk_pixbuf_loader_write(loader.ptr, &trailer, 1, nullptr);
  }
  // Always closed, also after a failed write; a close that reports an error means the data was
  // incomplete, and a partial image is no image.
  ok = gdk_pixbuf_loader_close(loader.ptr, nullptr) && ok;
  bool complete = progress.counting && progress.rowsLeft == 0;
  GdkPixbuf* pixbuf =
      ok && complete && !progress.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader.ptr) : nullptr;
  if (!pixbuf) return std::nullopt;
  GObjectRef<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(pixbuf));
  if (!upright.ptr) return std::nullopt;
  return pictureFromPixbuf(upright.ptr, box, memory);
}

}  // namespace

void loadPixbufModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (GdkPixbuf* pixel = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1)) {
      gdk_pixbuf_fill(pixel, 0);
      for (const char* type : {"png", "jpeg"}) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (gdk_pixbuf_save_to_buffer(pixel, &buffer, &size, type, nullptr, static_cast<char*>(nullptr)))
          g_free(buffer);
      }
      g_object_unref(pixel);
    }
    for (const char* type : {"png", "jpeg", "gif", "tiff", "bmp", "ico"}) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
      if (!loader) continue;
      GError* error = nullptr;
      gdk_pixbuf_loader_close(loader, &error);
      if (error) g_error_free(error);
      g_object_unref(loader);
    }
  });
}

bool passesHeaderRules(const ImageHeader& header, PixelBox box) {
  if (!acceptablePixelSize(header.width, header.height)) return false;
  // Far more pixels than the view draws is no picture for it.
  const std::int64_t drawn = std::max(kLeastDrawnPixels, std::int64_t(box.width) * box.height);
  return box.width <= 0 || box.height <= 0 || header.width * header.height <= kMostStoredPerDrawn * drawn;
}

std::optional<DecodedPicture> decodePixels(const std::uint8_t* bytes, std::size_t length, PixelBox box,
                                           const PixelMemory& memory) {
  auto header = readImageHeader(bytes, length);
  if (!header || !passesHeaderRules(*header, box)) return std::nullopt;
  // A JPEG whose frame header comes after more than metadata's room is padding.
  if (header->format == ImageFormat::JPEG && std::int64_t(header->frameOffset) > kMetadataRoom)
    return std::nullopt;
  // A decoder fills in what a cut-off picture lacks and reports it done: one whose data stops
  // before its end is refused before any decoder runs.
  if (!reachesItsEnd(*header, bytes, length)) return std::nullopt;

  if (header->format != ImageFormat::PNG && header->format != ImageFormat::JPEG)
    return decodeWithPixbuf(*header, bytes, box, memory);
  // PNG and JPEG are decoded straight into the size their box needs.
  if (header->format == ImageFormat::PNG) {
    auto [w, h] = sizeWithin(int(header->width), int(header->height), box);
    auto pixels = decodePNGScaled(bytes, length, w, h, memory);
    if (!pixels) return std::nullopt;
    return DecodedPicture{w, h, double(w) / double(header->width), std::move(*pixels)};
  }
  // A JPEG fits its box as it is shown, turned as its Exif block says.
  auto image = decodeJPEGScaled(bytes, length, box, memory);
  if (!image) return std::nullopt;
  return DecodedPicture{image->width, image->height, image->factor, std::move(image->pixels)};
}

}  // namespace cg::detail
