/*
 * Builds deterministic test pictures and encodes them as JPEG in memory. It also provides the
 * baseline decoders that call libjpeg and libpng straight into one uint32_t per pixel, with bytes
 * in B, G, R, A order. photograph gives 3 or 4 channels, but encodeJPEG reads only 3 per pixel.
 * decodeJPEGDirectly may scale down toward a target box; decodePNGDirectly always decodes full
 * size and reports libpng errors by returning false.
 */
#pragma once

// Ordinary posters made for the picture benchmarks, and libjpeg and libpng called directly on them
// (the baselines): each decodes to 32-bit pixels in the order the client keeps them.
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <setjmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Image.h"

namespace posters {

// A photograph-like picture: smooth shading with a little grain, and an alpha ramp when asked.
inline std::vector<std::uint8_t> photograph(int width, int height, int channels = 3) {
  // The size is multiplied in size_t so large dimensions do not overflow int.
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * std::size_t(channels));
  // A fixed seed makes every call produce the same pixels.
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // This linear congruential step wraps modulo 2^32 through unsigned arithmetic.
      seed = seed * 1664525u + 1013904223u;
      // The top 4 bits give 0–15, so the grain runs from −8 to 7.
      const int grain = int(seed >> 28) - 8;
      const double v = 128 + 70 * std::sin(x * 0.013 + y * 0.007) + 40 * std::cos(x * 0.002 * y * 0.01);
      std::uint8_t* p =
          rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels);
      p[0] = std::uint8_t(std::clamp(v + grain, 0.0, 255.0));
      p[1] = std::uint8_t(std::clamp(255 - v + grain, 0.0, 255.0));
      p[2] = std::uint8_t(std::clamp(96 + 0.2 * x - 0.1 * y + grain, 0.0, 255.0));
      // Alpha ramps from 0 at the left column to 255 at the right; the max guards a width of 1
      // against dividing by zero.
      if (channels == 4) p[3] = std::uint8_t(x * 255 / std::max(1, width - 1));
    }
  return rgb;
}

inline std::string encodeJPEG(const std::vector<std::uint8_t>& rgb, int width, int height, bool progressive,
                              int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and sets size; it is copied and freed after compression
  // ends.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE limits the quantization tables to baseline-compatible values.
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<std::uint8_t*>(rgb.data()) + std::size_t(info.next_scanline) * std::size_t(width) * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// libjpeg at the smallest of its scales that still covers the box (an empty box: the stored size).
inline bool decodeJPEGDirectly(const std::string& bytes, cg::PixelBox box, std::vector<std::uint32_t>& out) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The search starts at 1/8 and halves while the rounded-up scaled size falls short of the box.
  // Example: for 1000×800 with a 300×200 box, 1/8 gives 125×100 and 1/4 gives 250×200, both too
  // small, so 1/2 gives 500×400.
  unsigned denominator = 8;
  while (box.width > 0 && denominator > 1 &&
         (int(info.image_width + denominator - 1) / int(denominator) < box.width ||
          int(info.image_height + denominator - 1) / int(denominator) < box.height))
    denominator /= 2;
  info.scale_num = 1;
  // An empty box (width 0) decodes at full size.
  info.scale_denom = box.width > 0 ? denominator : 1;
  // JCS_EXT_BGRA, a libjpeg-turbo extension, writes 4 bytes per pixel, so each scanline lands
  // directly in the uint32_t words.
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  // Output dimensions are known only after jpeg_start_decompress has applied the scale.
  out.resize(std::size_t(info.output_width) * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(out.data() + std::size_t(info.output_scanline) * info.output_width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // The result is always true; decode errors go to libjpeg's standard error handler instead.
  return true;
}

struct PNGSource {
  const std::string* bytes;
  std::size_t at = 0;
};

// Serves libpng's reads from the string, advancing the cursor.
inline void readPNGSource(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
  // at never exceeds the size, so the subtraction cannot wrap; png_error jumps back to the setjmp
  // in decodePNGDirectly.
  if (count > source->bytes->size() - source->at) png_error(png, "short");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// libpng, which cannot scale: the whole picture.
inline bool decodePNGDirectly(const std::string& bytes, std::vector<std::uint32_t>& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PNGSource source{&bytes};
  // Any libpng error returns here, frees both structs and reports false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, readPNGSource);
  png_read_info(png, info);
  // These transforms bring every PNG to 8-bit B, G, R, A: palettes and low bit depths are
  // expanded, 16-bit samples cut to 8, gray turned to RGB, the channels swapped to BGR, and an
  // opaque alpha added after them when none exists.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // The transforms take effect only once the info is updated, before any row is read.
  png_read_update_info(png, info);
  const std::size_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  out.resize(width * height);
  for (std::size_t y = 0; y < height; ++y)
    png_read_row(png, reinterpret_cast<png_bytep>(out.data() + y * width), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace posters
