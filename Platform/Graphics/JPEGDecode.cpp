#include "Graphics/JPEGDecode.h"

#include <stdio.h>  // jpeglib.h needs FILE
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>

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
  const std::uint8_t* next;  // not handed to libjpeg yet
  std::size_t left;
};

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

// libjpeg carries on past data that ends early, a marker or stray bytes inside its scans or a
// damaged code, filling what it lacks with grey, and only warns: those warnings are failures here.
void onMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
      // Bytes left over after a scan's data mean its codes were misread; stray bytes between the
      // segments before the first scan harm no pixel.
      if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > 0)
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

// Whether the scans read carry the whole frame: every component of a sequential one, every bit of
// every coefficient of a progressive one. A frame cut between two scans is otherwise drawn with
// what it lacks filled in (grey, wrong colours or blurred).
bool wholeFrame(const jpeg_decompress_struct& info, const Decoding& decoding) {
  if (!info.progressive_mode) return decoding.components == (1u << info.num_components) - 1;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] != 0) return false;
  return true;
}

// The orientation an Exif block records (1 when none or unreadable), of whatever integer type it
// is written as.
int exifOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    const std::uint8_t* t = m->data + 6;
    const std::size_t n = m->data_length - 6;
    const bool big = t[0] == 'M';
    auto u16 = [&](std::size_t at) {
      return big ? std::uint32_t(t[at] << 8 | t[at + 1]) : std::uint32_t(t[at + 1] << 8 | t[at]);
    };
    auto u32 = [&](std::size_t at) {
      return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    const std::size_t ifd = u32(4);
    if (ifd > n - 2) return 1;
    const std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count && ifd + 2 + 12 * i + 12 <= n; ++i) {
      const std::size_t entry = ifd + 2 + 12 * i;
      if (u16(entry) != 0x0112) continue;
      // BYTE, SHORT, LONG and their signed forms; the first of several values, which lie elsewhere
      // when they take more than the entry's four bytes.
      std::size_t size = 0;
      switch (u16(entry + 2)) {
        case 1:
        case 6:
          size = 1;
          break;
        case 3:
        case 8:
          size = 2;
          break;
        case 4:
        case 9:
          size = 4;
          break;
      }
      const std::uint32_t values = u32(entry + 4);
      if (size == 0 || values == 0) return 1;
      const std::size_t at = std::uint64_t(values) * size <= 4 ? entry + 8 : u32(entry + 8);
      if (at > n || size > n - at) return 1;
      const std::uint32_t value = size == 1 ? t[at] : size == 2 ? u16(at) : u32(at);
      return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
  }
  return 1;
}

// The pixels turned as an Exif orientation says.
void orient(DecodedPixels& image, int orientation) {
  if (orientation <= 1) return;
  const int w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  const int ow = swap ? h : w;
  std::vector<std::uint32_t> out(image.pixels.size());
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
  image.pixels = std::move(out);
  if (swap) std::swap(image.width, image.height);
}

// Everything with a destructor lives in the caller's frame: libjpeg reports errors by a long jump
// out of this one.
bool readScaled(jpeg_decompress_struct& info, Decoding& decoding, const PixelBox& box,
                std::optional<ScaledRows>& rows, DecodedPixels& image, int& orientation) {
  if (setjmp(decoding.jump)) return false;
  jpeg_create_decompress(&info);
  info.src = &decoding.source.manager;
  info.progress = &decoding.progress;
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  noteScan(&info);
  const int storedWidth = int(info.image_width), storedHeight = int(info.image_height);
  orientation = exifOrientation(info);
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
  rows.emplace(outWidth, outHeight, width, height);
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

std::optional<DecodedPixels> decodeJPEGScaled(const std::uint8_t* bytes, std::size_t length, PixelBox box) {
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
  decoding.source.next = bytes;
  decoding.source.left = length;
  std::optional<ScaledRows> rows;
  DecodedPixels image;
  int orientation = 1;
  const bool ok = readScaled(info, decoding, box, rows, image, orientation);
  jpeg_destroy_decompress(&info);
  if (!ok || !rows) return std::nullopt;
  image.pixels = rows->finish();
  orient(image, orientation);
  return image;
}

}  // namespace cg::detail
