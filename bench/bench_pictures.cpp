// Decoding ordinary posters through the picture workers, as the client does (Image::decode),
// against libjpeg and libpng called directly in this process on the same bytes. The posters are
// made here: photograph-like pictures (gradients and grain) of the slider's, a tile's and a big
// poster's size, each as a baseline JPEG, a progressive JPEG and a PNG, decoded at their stored
// size and into a 220 x 120 tile and the 1000 x 424 slider. The baseline decodes with libjpeg's
// own scaling to the nearest size that covers the box, and libpng (which cannot scale) whole,
// both to RGBA. CPU time counts this process and the workers it started (reaped at the end of the
// run, so that their time is in this process's children's).
#include <png.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "Graphics/DecodeWorkers.h"
#include "Graphics/Image.h"
#include "Graphics/PixelDecode.h"

namespace {

struct Poster {
  std::string name;
  std::string bytes;
  bool png;
  int width, height;
};

// A photograph's worth of detail: smooth colour over the picture and a little grain.
std::vector<std::uint8_t> photograph(int width, int height) {
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
      seed = seed * 1103515245u + 12345u;
      const int grain = int((seed >> 16) % 24) - 12;
      auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(255 * x / width + grain);
      p[1] = clamp(255 * y / height + grain);
      p[2] = clamp(128 + 100 * ((x / 64 + y / 64) % 2) - 50 + grain);
    }
  return rgb;
}

std::string encodeJPEG(const std::vector<std::uint8_t>& rgb, int width, int height, bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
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
  free(buffer);
  return bytes;
}

void appendPNG(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

std::string encodePNG(const std::vector<std::uint8_t>& rgb, int width, int height) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, appendPNG, nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<std::uint8_t*>(rgb.data()) + std::size_t(y) * std::size_t(width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// libjpeg at the smallest of its scales that still covers the box, to RGBA.
bool decodeJPEGDirectly(const std::string& bytes, cg::PixelBox box, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  unsigned denominator = 8;
  while (box.width > 0 && denominator > 1 &&
         (int(info.image_width + denominator - 1) / int(denominator) < box.width ||
          int(info.image_height + denominator - 1) / int(denominator) < box.height))
    denominator /= 2;
  info.scale_num = 1;
  info.scale_denom = box.width > 0 ? denominator : 1;
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out.resize(std::size_t(info.output_width) * info.output_height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + std::size_t(info.output_scanline) * info.output_width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

struct Source {
  const std::string* bytes;
  std::size_t at = 0;
};

void readSource(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->bytes->size() - source->at) png_error(png, "short");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// libpng, the whole picture to RGBA.
bool decodePNGDirectly(const std::string& bytes, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Source source{&bytes};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, readSource);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const std::size_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  out.resize(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) png_read_row(png, out.data() + y * width * 4, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  std::vector<Poster> posters;
  for (auto [width, height] : {std::pair{1000, 424}, std::pair{600, 900}, std::pair{1400, 2100}}) {
    const auto rgb = photograph(width, height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    posters.push_back({"jpeg " + size, encodeJPEG(rgb, width, height, false), false, width, height});
    posters.push_back(
        {"progressive jpeg " + size, encodeJPEG(rgb, width, height, true), false, width, height});
    posters.push_back({"png " + size, encodePNG(rgb, width, height), true, width, height});
  }
  const cg::PixelBox boxes[] = {{0, 0}, {220, 120}, {1000, 424}};
  constexpr int kRounds = 5;

  // The client's way, the workers started when first needed as in the client.
  cg::detail::endDecodeWorkers();
  const double selfBefore = cpuSeconds(RUSAGE_SELF), childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
  int decoded = 0, expected = 0;
  for (int round = 0; round < kRounds; ++round)
    for (const Poster& poster : posters)
      for (cg::PixelBox box : boxes) {
        ++expected;
        if (cg::Image::decode(poster.bytes.data(), poster.bytes.size(), 1, box)) ++decoded;
      }
  cg::detail::endDecodeWorkers();
  const double clientSelf = cpuSeconds(RUSAGE_SELF) - selfBefore;
  const double workers = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
  const auto counts = cg::detail::decodeWorkerCounts();

  const double floorBefore = cpuSeconds(RUSAGE_SELF);
  std::vector<std::uint8_t> out;
  int direct = 0;
  for (int round = 0; round < kRounds; ++round)
    for (const Poster& poster : posters)
      for (cg::PixelBox box : boxes)
        if (poster.png ? decodePNGDirectly(poster.bytes, out) : decodeJPEGDirectly(poster.bytes, box, out))
          ++direct;
  const double floor = cpuSeconds(RUSAGE_SELF) - floorBefore;

  // The workers' own decoders called in this process: what the workers add over them.
  const double hereBefore = cpuSeconds(RUSAGE_SELF);
  for (int round = 0; round < kRounds; ++round)
    for (const Poster& poster : posters)
      for (cg::PixelBox box : boxes)
        cg::detail::decodePixels(reinterpret_cast<const std::uint8_t*>(poster.bytes.data()),
                                 poster.bytes.size(), box);
  const double here = cpuSeconds(RUSAGE_SELF) - hereBefore;

  std::size_t bytes = 0;
  for (const Poster& poster : posters) bytes += poster.bytes.size();
  std::printf("%zu posters (%zu KB), %zu sizes each, %d rounds: %d of %d decoded through %llu workers\n",
              posters.size(), bytes >> 10, std::size(boxes), kRounds, decoded, expected,
              static_cast<unsigned long long>(counts.started));
  std::printf("through the workers: %.3f CPU s (client %.3f s, workers %.3f s)\n", clientSelf + workers,
              clientSelf, workers);
  std::printf("the same decoders in this process: %.3f CPU s\n", here);
  std::printf("libjpeg and libpng directly: %.3f CPU s (%d decoded)\n", floor, direct);
  std::printf("ratio picture_decode_cpu = %.2f (target <= 1.3)\n", (clientSelf + workers) / floor);
  return 0;
}
