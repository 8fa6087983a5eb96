// Decoding ordinary posters at their stored size with cg::Image::decode, against libjpeg and libpng
// called directly on the same bytes into a buffer of 32-bit pixels. Pictures decoded into a tile's
// box are timed too (no baseline: printed for comparison between builds).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/Image.h"
#include "PosterPictures.h"

namespace {

std::string jpeg(int width, int height, bool progressive) {
  return posters::encodeJPEG(posters::photograph(width, height), width, height, progressive, 90);
}

// As the client writes its poster files: gdk-pixbuf's PNG saver.
std::string png(int width, int height, bool alpha) {
  std::vector<std::uint8_t> pixels = posters::photograph(width, height, alpha ? 4 : 3);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, alpha, 8, width, height,
                                               width * (alpha ? 4 : 3), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, static_cast<char*>(nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

std::size_t libjpegDirect(const std::string& bytes) {
  std::vector<std::uint32_t> pixels;
  posters::decodeJPEGDirectly(bytes, {}, pixels);
  return pixels.size();
}

std::size_t libpngDirect(const std::string& bytes) {
  std::vector<std::uint32_t> pixels;
  posters::decodePNGDirectly(bytes, pixels);
  return pixels.size();
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double ours = 1e9;
  double baseline = 1e9;
};

// Best of `rounds`, the two taking turns so that both meet the same load.
template <class Ours, class Baseline>
Figures compare(int rounds, Ours&& ours, Baseline&& baseline) {
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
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
  std::size_t sink = 0;
  for (const Picture& p : pictures) {
    const Figures whole = compare(
        rounds, [&] { sink += cg::Image::decode(p.bytes.data(), p.bytes.size())->pixels().size(); },
        [&] { sink += p.isJPEG ? libjpegDirect(p.bytes) : libpngDirect(p.bytes); });
    double boxed = 1e9;
    for (int i = 0; i < rounds; ++i) {
      auto start = std::chrono::steady_clock::now();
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
  std::printf("ratio jpeg_stored_size_decode_time = %.2f (target <= 1.2)\n", jpegOurs / jpegBaseline);
  std::printf("ratio png_stored_size_decode_time = %.2f (target <= 1.2)\n", pngOurs / pngBaseline);
  return 0;
}
