// Decoding ordinary posters at their stored size with cg::Image::decode, against libjpeg and libpng
// called directly on the same bytes into a buffer of 32-bit pixels. Pictures decoded into a tile's
// box are timed too (no baseline: printed for comparison between builds).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Image.h"

namespace {

// A photograph-like picture: smooth shading with a little grain, and an alpha ramp when asked.
std::vector<std::uint8_t> photo(int width, int height, int channels) {
  // One interleaved buffer in row-major order, `channels` bytes per pixel, with no padding between
  // rows.
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * std::size_t(channels));
  // A fixed seed makes every call produce the same grain, so each encoder and decoder is fed
  // identical pixels from run to run.
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A linear congruential step; it wraps modulo 2^32 because the arithmetic is unsigned.
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0..15, so the grain ranges from -8 to 7.
      const int grain = int(seed >> 28) - 8;
      const double v = 128 + 70 * std::sin(x * 0.013 + y * 0.007) + 40 * std::cos(x * 0.002 * y * 0.01);
      std::uint8_t* p =
          rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels);
      p[0] = std::uint8_t(std::clamp(v + grain, 0.0, 255.0));
      p[1] = std::uint8_t(std::clamp(255 - v + grain, 0.0, 255.0));
      p[2] = std::uint8_t(std::clamp(96 + 0.2 * x - 0.1 * y + grain, 0.0, 255.0));
      // The alpha rises from 0 at the left edge to 255 at the right, for example x = 511 of 512
      // gives 511 * 255 / 511 = 255. The max(1, ...) keeps a one-pixel-wide picture from dividing
      // by zero.
      if (channels == 4) p[3] = std::uint8_t(x * 255 / std::max(1, width - 1));
    }
  return rgb;
}

// Encodes the synthetic photo as an RGB JPEG at quality 90 into memory, optionally with a
// progressive scan script.
std::string jpeg(int width, int height, bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and fills in `buffer` and `size` by the time compression
  // finishes, so both are read only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so the colour space is set before this call.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // jpeg_set_defaults would replace the scan script, so the progression is chosen after it.
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const std::vector<std::uint8_t> pixels = photo(width, height, 3);
  while (info.next_scanline < info.image_height) {
    // JSAMPROW is a non-const pointer, but compression only reads the row.
    JSAMPROW row =
        const_cast<JSAMPROW>(pixels.data() + std::size_t(info.next_scanline) * std::size_t(width) * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied out so that the malloc'd buffer from jpeg_mem_dest can be released with
  // free.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// As the client writes its poster files: gdk-pixbuf's PNG saver.
std::string png(int width, int height, bool alpha) {
  std::vector<std::uint8_t> pixels = photo(width, height, alpha ? 4 : 3);
  // The pixbuf wraps `pixels` without a destroy function, so the vector must outlive it, which
  // holds because both end with this function. The rowstride equals width times channels, matching
  // photo's packed rows.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, alpha, 8, width, height,
                                               width * (alpha ? 4 : 3), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The option list is variadic and ends with a null pointer, cast so it is passed as a pointer.
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, static_cast<char*>(nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Returns the pixel count so that the caller can add it to its sink.
std::size_t libjpegDirect(const std::string& bytes) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  // The extended BGRA output writes four bytes per pixel, so each scanline fills exactly one row
  // of 32-bit values. It must be set between reading the header and starting decompression.
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  // output_width and output_height are only valid after jpeg_start_decompress.
  std::vector<std::uint32_t> pixels(std::size_t(info.output_width) * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(pixels.data() + std::size_t(info.output_scanline) * info.output_width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels.size();
}

// The read cursor that readSource advances through the in-memory PNG.
struct Source {
  const std::string* bytes;
  std::size_t at = 0;
};

void readSource(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // `at` only moves after this check, so it never exceeds the size and the subtraction cannot
  // wrap. A short read raises a libpng error instead of copying past the end.
  if (count > source->bytes->size() - source->at) png_error(png, "short");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

std::size_t libpngDirect(const std::string& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Source source{&bytes};
  png_set_read_fn(png, &source, readSource);
  png_read_info(png, info);
  // These transforms bring every input to 8-bit BGR plus a 0xFF filler byte. An RGB picture 440
  // wide is then read as 1760-byte rows of 32-bit pixels.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Applies the transforms to the info so that the row layout reflects them before any rows are
  // read.
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  std::vector<std::uint32_t> pixels(std::size_t(width) * height);
  for (png_uint_32 y = 0; y < height; ++y)
    png_read_row(png, reinterpret_cast<png_bytep>(pixels.data() + std::size_t(y) * width), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels.size();
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  // Both fields start far above any real time, so the first round's timings always replace them.
  double ours = 1e9;
  double baseline = 1e9;
};

// Best of `rounds`, the two taking turns so that both meet the same load.
template <class Ours, class Baseline>
Figures compare(int rounds, Ours&& ours, Baseline&& baseline) {
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    // The two decoders alternate within each round instead of running in separate blocks, so load
    // changes affect both alike.
    ours();
    f.ours = std::min(f.ours, seconds(start));
    start = std::chrono::steady_clock::now();
    baseline();
    f.baseline = std::min(f.baseline, seconds(start));
  }
  return f;
}

}  // namespace

int main() {
  struct Picture {
    const char* name;
    std::string bytes;
    bool isJPEG;
    cg::PixelBox tile;
  };
  const Picture pictures[] = {
      {"slider poster, 1000 x 424 baseline JPEG", jpeg(1000, 424, false), true, {450, 191}},
      {"poster, 1400 x 2100 progressive JPEG", jpeg(1400, 2100, true), true, {450, 338}},
      {"cached poster, 440 x 240 PNG", png(440, 240, false), false, {220, 120}},
      {"cached poster, 900 x 676 PNG", png(900, 676, false), false, {450, 338}},
      {"picture with alpha, 512 x 512 PNG", png(512, 512, true), false, {256, 256}},
  };
  const int rounds = 40;
  double jpegOurs = 0, jpegBaseline = 0, pngOurs = 0, pngBaseline = 0;
  // Every pixel count is added here and printed at the end, so no decode's result goes unused.
  std::size_t sink = 0;
  for (const Picture& p : pictures) {
    const Figures whole = compare(
        rounds, [&] { sink += cg::Image::decode(p.bytes.data(), p.bytes.size())->pixels().size(); },
        [&] { sink += p.isJPEG ? libjpegDirect(p.bytes) : libpngDirect(p.bytes); });
    double boxed = 1e9;
    for (int i = 0; i < rounds; ++i) {
      auto start = std::chrono::steady_clock::now();
      // The same bytes are decoded into the picture's tile box. There is no baseline for this
      // case, so only the best time is kept.
      sink += cg::Image::decode(p.bytes.data(), p.bytes.size(), 1, p.tile)->pixels().size();
      boxed = std::min(boxed, seconds(start));
    }
    std::printf("%s (%zu bytes): stored size %.3f ms, %s directly %.3f ms; into %d x %d %.3f ms\n", p.name,
                p.bytes.size(), whole.ours * 1e3, p.isJPEG ? "libjpeg" : "libpng", whole.baseline * 1e3,
                p.tile.width, p.tile.height, boxed * 1e3);
    (p.isJPEG ? jpegOurs : pngOurs) += whole.ours;
    (p.isJPEG ? jpegBaseline : pngBaseline) += whole.baseline;
  }
  std::printf("(best of %d each; %zu pixels in all)\n", rounds, sink);
  // Each ratio divides sums of per-picture best times, so the larger pictures of a kind weigh
  // most. For example, the JPEG ratio sums the 1000 x 424 and 1400 x 2100 posters.
  std::printf("ratio jpeg_stored_size_decode_time = %.2f (target <= 1.2)\n", jpegOurs / jpegBaseline);
  std::printf("ratio png_stored_size_decode_time = %.2f (target <= 1.2)\n", pngOurs / pngBaseline);
  return 0;
}
