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
#include <optional>
#include <string>
#include <vector>

#include "Graphics/DecodeWorkers.h"
#include "Graphics/Image.h"
#include "Graphics/PixelDecode.h"
#include "PosterPictures.h"

namespace {

struct Poster {
  std::string name;
  std::string bytes;
  bool png;
  int width, height;
};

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
    const auto rgb = posters::photograph(width, height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    posters.push_back(
        {"jpeg " + size, posters::encodeJPEG(rgb, width, height, false, 85), false, width, height});
    posters.push_back({"progressive jpeg " + size, posters::encodeJPEG(rgb, width, height, true, 85), false,
                       width, height});
    posters.push_back({"png " + size, encodePNG(rgb, width, height), true, width, height});
  }
  const cg::PixelBox boxes[] = {{0, 0}, {220, 120}, {1000, 424}};
  constexpr int kRounds = 5;

  // The client's way, the workers started when first needed as in the client. So many large
  // posters decoded at once, most of them far larger than their box, pass what the workers may take
  // together for such pictures in a while: that bound is lifted, so that every decoding is timed.
  auto bounds = cg::detail::defaultDecodeWorkerBounds();
  bounds.pageCPUSeconds = 3600;
  cg::detail::setDecodeWorkerBounds(bounds);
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
  // Each decoding gives a picture of its own, as the client's do.
  int direct = 0;
  for (int round = 0; round < kRounds; ++round)
    for (const Poster& poster : posters)
      for (cg::PixelBox box : boxes) {
        std::vector<std::uint32_t> out;
        if (poster.png ? posters::decodePNGDirectly(poster.bytes, out)
                       : posters::decodeJPEGDirectly(poster.bytes, box, out))
          ++direct;
      }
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
