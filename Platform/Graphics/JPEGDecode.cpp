#include "Graphics/JPEGDecode.h"

#include <stdio.h>  // jpeglib.h needs FILE
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "Graphics/ImageHeader.h"
#include "Graphics/ScaledRows.h"

namespace cg::detail {
namespace {

// libjpeg-turbo decodes a sequential Huffman-coded scan by a faster path while its buffer holds a
// few hundred bytes (512 for each block of an MCU), and that path takes a code no table holds for a
// zero without a word. Handed such scans in smaller pieces, it decodes every code by the path that
// warns; others come whole.
constexpr std::size_t kPieceBytes = 256;

struct Source {
  jpeg_source_mgr manager;
  const std::uint8_t* start;  // all the bytes
  const std::uint8_t* next;   // not handed to libjpeg yet
  std::size_t left;
};

// Stray bytes after a complete scan are taken for padding when they are few, or one value over and
// over (an encoder's zeros); many varied ones are the rest of a scan whose codes were misread (bit
// rot ends a scan early about as often as it runs it into the next marker).
constexpr int kMostStrayBytes = 32;

// The state of one decoding; libjpeg's callbacks reach it through its error manager, which comes
// first.
struct Decoding {
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  Source source;
  std::jmp_buf jump;
  // The last scan whose components were noted, and the components some scan carried.
  int scan = 0;
  std::uint32_t components = 0;
};

Decoding& decodingOf(j_common_ptr info) { return *reinterpret_cast<Decoding*>(info->err); }

void failNow(j_common_ptr info) { std::longjmp(decodingOf(info).jump, 1); }

// Whether the `count` bytes libjpeg skipped before the marker it has just read are padding.
bool strayBytesArePadding(j_decompress_ptr info, int count) {
  const Source& source = decodingOf(reinterpret_cast<j_common_ptr>(info)).source;
  // Before the first scan they are between metadata segments, and harm no pixel.
  if (info->input_scan_number == 0 || count <= kMostStrayBytes) return true;
  const std::uint8_t* end = info->src->next_input_byte - 2;
  if (end < source.start + count || end > source.next) return false;
  const std::uint8_t* first = end - count;
  return std::all_of(first, end, [first](std::uint8_t byte) { return byte == *first; });
}

// libjpeg carries on past data that ends early, a marker inside a scan or a damaged code, filling
// what it lacks with grey, and only warns: those warnings are failures here. Stray bytes between
// segments (before the first scan, between two scans, before the end marker) that are padding are
// skipped, as every decoder skips them.
void onMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
      if (info->is_decompressor &&
          !strayBytesArePadding(reinterpret_cast<j_decompress_ptr>(info), info->err->msg_parm.i[0]))
        failNow(info);
      return;
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
      failNow(info);
  }
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
  Source& source = decodingOf(reinterpret_cast<j_common_ptr>(info)).source;
  if (source.left == 0) {
    // As libjpeg's own memory source: the data ended early.
    static const JOCTET end[] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    source.manager.next_input_byte = end;
    source.manager.bytes_in_buffer = sizeof end;
    return TRUE;
  }
  const bool checkedAnyway = info->progressive_mode || info->arith_code;
  const std::size_t count = checkedAnyway ? source.left : std::min(source.left, kPieceBytes);
  source.manager.next_input_byte = source.next;
  source.manager.bytes_in_buffer = count;
  source.next += count;
  source.left -= count;
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  Source& source = decodingOf(reinterpret_cast<j_common_ptr>(info)).source;
  if (count <= 0) return;
  std::size_t skip = std::size_t(count);
  if (skip <= source.manager.bytes_in_buffer) {
    source.manager.next_input_byte += skip;
    source.manager.bytes_in_buffer -= skip;
    return;
  }
  skip -= source.manager.bytes_in_buffer;
  source.manager.bytes_in_buffer = 0;
  if (skip > source.left) {
    fillInput(info);  // past the end: fails
    return;
  }
  source.next += skip;
  source.left -= skip;
}

void noteScan(j_decompress_ptr info) {
  Decoding& decoding = decodingOf(reinterpret_cast<j_common_ptr>(info));
  if (info->input_scan_number == decoding.scan) return;
  decoding.scan = info->input_scan_number;
  for (int i = 0; i < info->comps_in_scan; ++i)
    decoding.components |= 1u << info->cur_comp_info[i]->component_index;
}

// Called before each step of reading the scans of a frame of several, so with each scan's header
// read: its components are noted.
void onProgress(j_common_ptr info) {
  if (info->is_decompressor) noteScan(reinterpret_cast<j_decompress_ptr>(info));
}

// Whether the scans read carry the whole frame: every component of a sequential one, every
// coefficient of a progressive one. A frame that no scan brought some of is otherwise drawn with
// what it lacks filled in (grey, wrong colours or blurred). A coefficient whose last bits no scan
// refines is legal: the encoder chose to stop there, and the picture is drawn as sent.
bool wholeFrame(const jpeg_decompress_struct& info, const Decoding& decoding) {
  if (!info.progressive_mode) return decoding.components == (1u << info.num_components) - 1;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] < 0) return false;
  return true;
}

// The orientation the first Exif block records (1 when none or unreadable).
int orientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1)
      if (int orientation = exifOrientation(m->data, m->data_length)) return orientation;
  return 1;
}

// The pixels turned as an Exif orientation says.
void orient(DecodedPixels& image, int orientation, const PixelMemory& memory) {
  if (orientation <= 1) return;
  const int w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  const int ow = swap ? h : w;
  std::vector<std::uint32_t> own;
  std::uint32_t* out = pixelRoom(memory, image.pixels.size(), own);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int ox = x, oy = y;
      switch (orientation) {
        case 2:
          ox = w - 1 - x;
          break;
        case 3:
          ox = w - 1 - x;
          oy = h - 1 - y;
          break;
        case 4:
          oy = h - 1 - y;
          break;
        case 5:
          ox = y;
          oy = x;
          break;
        case 6:
          ox = h - 1 - y;
          oy = x;
          break;
        case 7:
          ox = h - 1 - y;
          oy = w - 1 - x;
          break;
        case 8:
          ox = y;
          oy = w - 1 - x;
          break;
      }
      out[std::size_t(oy) * std::size_t(ow) + std::size_t(ox)] =
          image.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
  image.pixels = std::move(own);
  if (swap) std::swap(image.width, image.height);
}

// Everything with a destructor lives in the caller's frame: libjpeg reports errors by a long jump
// out of this one.
bool readScaled(jpeg_decompress_struct& info, Decoding& decoding, const PixelBox& box,
                std::optional<ScaledRows>& rows, DecodedPixels& image, int& orientation,
                const PixelMemory& memory) {
  if (setjmp(decoding.jump)) return false;
  jpeg_create_decompress(&info);
  info.src = &decoding.source.manager;
  info.progress = &decoding.progress;
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  noteScan(&info);
  const int storedWidth = int(info.image_width), storedHeight = int(info.image_height);
  orientation = orientationOf(info);
  // The box holds the picture as it is shown, turned.
  const bool turned = orientation >= 5;
  const auto [shownWidth, shownHeight] =
      sizeWithin(turned ? storedHeight : storedWidth, turned ? storedWidth : storedHeight, box);
  const int width = turned ? shownHeight : shownWidth, height = turned ? shownWidth : shownHeight;
  image = {width, height, {}, double(shownWidth) / double(turned ? storedHeight : storedWidth)};
  unsigned denominator = 8;
  while (denominator > 1 && ((storedWidth + int(denominator) - 1) / int(denominator) < width ||
                             (storedHeight + int(denominator) - 1) / int(denominator) < height))
    denominator /= 2;
  info.scale_num = 1;
  info.scale_denom = denominator;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : kPixelBytesAreBGRA ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  jpeg_start_decompress(&info);
  if (!wholeFrame(info, decoding)) return false;
  const int outWidth = int(info.output_width), outHeight = int(info.output_height);
  if (outWidth < width || outHeight < height || info.output_components != 4) return false;
  // A picture to turn is turned into the memory given.
  rows.emplace(outWidth, outHeight, width, height, orientation <= 1 ? memory : PixelMemory{});
  // Adobe's CMYK is stored inverted.
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    std::uint32_t* out = rows->row();
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
    if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    if (cmyk)
      for (int x = 0; x < outWidth; ++x) {
        const std::uint8_t* p = row + 4 * x;
        std::uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[x] = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
      }
    rows->add(false);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

std::optional<DecodedPixels> decodeJPEGScaled(const std::uint8_t* bytes, std::size_t length, PixelBox box,
                                              const PixelMemory& memory) {
  if (!bytes) return std::nullopt;
  jpeg_decompress_struct info{};
  Decoding decoding{};
  info.err = jpeg_std_error(&decoding.errors);
  decoding.errors.error_exit = failNow;
  decoding.errors.emit_message = onMessage;
  decoding.progress.progress_monitor = onProgress;
  decoding.source.manager.init_source = initSource;
  decoding.source.manager.fill_input_buffer = fillInput;
  decoding.source.manager.skip_input_data = skipInput;
  decoding.source.manager.resync_to_restart = jpeg_resync_to_restart;
  decoding.source.manager.term_source = termSource;
  decoding.source.start = bytes;
  decoding.source.next = bytes;
  decoding.source.left = length;
  std::optional<ScaledRows> rows;
  DecodedPixels image;
  int orientation = 1;
  bool ok = false;
  // Memory refused for the rows goes up to the caller, libjpeg's own given back.
  try {
    ok = readScaled(info, decoding, box, rows, image, orientation, memory);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  jpeg_destroy_decompress(&info);
  if (!ok || !rows) return std::nullopt;
  image.pixels = rows->finish();
  orient(image, orientation, memory);
  return image;
}

}  // namespace cg::detail
