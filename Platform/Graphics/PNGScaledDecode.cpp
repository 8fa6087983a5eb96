#include "Graphics/PNGScaledDecode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "Graphics/ScaledRows.h"

namespace cg::detail {
namespace {

// How a long jump out of libpng ends the reading.
constexpr int kFailed = 1;
constexpr int kRowsRead = 2;

// Past its last row a stream holds only its end and check, a few bytes; it is read that far, and
// whatever it carries beyond is neither read nor inflated (it may run on for gigabytes).
constexpr std::size_t kMostBytesPastTheRows = 4096;

// Everything the reading leaves behind it lives here, in the caller's frame: libpng reports errors
// by a long jump.
struct Reading {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::size_t at = 0;
  png_uint_32 storedWidth = 0, storedHeight = 0;
  bool interlaced = false;
  bool alpha = false;
  bool readingRows = false;
  std::size_t pastTheRows = 0;  // bytes read since the last row
  std::optional<ScaledRows> rows;
  int rowsAdded = 0;
  // An interlaced picture's stored pixels, when they are scaled once every pass is in.
  std::vector<std::uint32_t> whole;
  std::vector<png_bytep> pointers;
};

bool lastRowRead(png_structp png, const Reading& r) {
  return r.readingRows && (r.interlaced ? png_get_current_pass_number(png) >= PNG_INTERLACE_ADAM7_PASSES
                                        : png_get_current_row_number(png) >= r.storedHeight);
}

void readFromSource(png_structp png, png_bytep out, png_size_t count) {
  auto& r = *static_cast<Reading*>(png_get_io_ptr(png));
  if (lastRowRead(png, r) && (r.pastTheRows += count) > kMostBytesPastTheRows) png_longjmp(png, kRowsRead);
  if (count > r.length - r.at) png_error(png, "the data ends early");
  std::memcpy(out, r.bytes + r.at, count);
  r.at += count;
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, kFailed); }

// libpng only warns of damage it calls benign, among it image data that fails its check: from the
// first row on, any such word is a failure, but of data past the last row.
void onWarning(png_structp png, png_const_charp message) {
  const auto& r = *static_cast<const Reading*>(png_get_error_ptr(png));
  if (!r.readingRows || std::strstr(message, "Too much image data") ||
      std::strstr(message, "Extra compressed data"))
    return;
  png_longjmp(png, kFailed);
}

void readRows(png_structp png, png_infop info, Reading& r, int width, int height, const PixelMemory& memory) {
  png_set_read_fn(png, &r, readFromSource);
  // Nothing the client draws is in the text, time, profile or other ancillary chunks (but for
  // tRNS): they are skipped, never inflated.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  r.storedWidth = png_get_image_width(png, info);
  r.storedHeight = png_get_image_height(png, info);
  if (r.storedWidth == 0 || r.storedHeight == 0 || r.storedWidth < png_uint_32(width) ||
      r.storedHeight < png_uint_32(height))
    png_error(png, "not read here");
  r.alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (kPixelBytesAreBGRA) {
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_swap_alpha(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
  }
  r.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (r.interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(r.storedWidth) * 4) png_error(png, "unexpected layout");

  r.rows.emplace(int(r.storedWidth), int(r.storedHeight), width, height, memory);
  r.readingRows = true;
  if (!r.interlaced) {
    for (png_uint_32 y = 0; y < r.storedHeight; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(r.rows->row()), nullptr);
      r.rows->add(r.alpha);
      ++r.rowsAdded;
    }
    return;
  }
  // Every pass goes into the picture itself when nothing is scaled.
  std::uint32_t* pixels = r.rows->row();
  if (r.rows->scales()) {
    r.whole.resize(std::size_t(r.storedWidth) * r.storedHeight);
    pixels = r.whole.data();
  }
  r.pointers.resize(r.storedHeight);
  for (png_uint_32 y = 0; y < r.storedHeight; ++y)
    r.pointers[y] = reinterpret_cast<png_bytep>(pixels + std::size_t(r.storedWidth) * y);
  png_read_image(png, r.pointers.data());
}

// The rows not yet added once all are read.
void addTheRest(Reading& r) {
  if (!r.interlaced) {
    // Reading stopped past the last row, before its add.
    if (r.rowsAdded < int(r.storedHeight)) r.rows->add(r.alpha);
    return;
  }
  for (png_uint_32 y = 0; y < r.storedHeight; ++y) {
    if (r.rows->scales())
      r.rows->add(r.whole.data() + std::size_t(r.storedWidth) * y, r.alpha);
    else
      r.rows->add(r.alpha);
  }
}

bool readScaled(Reading& r, int width, int height, const PixelMemory& memory) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  switch (setjmp(png_jmpbuf(png))) {
    case 0:
      // Memory refused for the rows goes up to the caller, libpng's own given back.
      try {
        readRows(png, info, r, width, height, memory);
      } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
      }
      break;
    case kRowsRead:
      break;
    default:
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  addTheRest(r);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> decodePNGScaled(const std::uint8_t* bytes, std::size_t length,
                                                          int width, int height, const PixelMemory& memory) {
  if (width <= 0 || height <= 0 || !bytes) return std::nullopt;
  Reading reading;
  reading.bytes = bytes;
  reading.length = length;
  if (!readScaled(reading, width, height, memory)) return std::nullopt;
  return reading.rows->finish();
}

}  // namespace cg::detail
