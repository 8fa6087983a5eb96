#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Graphics/Image.h"

// Internal to Graphics: the rows a reader decodes, made into a picture of the Image layout.
namespace cg::detail {

// Where the readers write their rows in memory: 32-bit 0xAARRGGBB pixels, which libjpeg and libpng
// write as these bytes.
inline constexpr bool kPixelBytesAreBGRA = std::endian::native == std::endian::little;

// Memory for a decoded picture's pixels, given by whoever takes them (a picture worker has them
// written straight into the memory it shares with the client): room for `count` pixels, or null.
using PixelMemory = std::function<std::uint32_t*(std::size_t count)>;

// Room for `count` pixels: from `memory` when it gives it, else in `own`.
inline std::uint32_t* pixelRoom(const PixelMemory& memory, std::size_t count,
                                std::vector<std::uint32_t>& own) {
  if (std::uint32_t* given = memory ? memory(count) : nullptr) return given;
  own.assign(count, 0);
  return own.data();
}

// The size a picture of width x height is decoded at within the box: scaled down, its aspect kept,
// to cover the box, though to no more than four times the box's pixels (a picture far wider or
// taller than its view gives up some sharpness along its short side).
inline std::pair<int, int> sizeWithin(int width, int height, const PixelBox& box) {
  if (box.width <= 0 || box.height <= 0) return {width, height};
  double factor = std::max(double(box.width) / width, double(box.height) / height);
  double most = 4.0 * box.width * box.height;
  factor = std::min({factor, std::sqrt(most / (double(width) * height)), 1.0});
  if (factor >= 1) return {width, height};
  return {std::max(1, int(std::lround(width * factor))), std::max(1, int(std::lround(height * factor)))};
}

inline std::uint32_t premultiplied(std::uint32_t pixel) {
  const std::uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  auto times = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | times(pixel >> 16 & 0xFF) << 16 | times(pixel >> 8 & 0xFF) << 8 | times(pixel & 0xFF);
}

// The rows that readers in this process wrote elsewhere than the picture, and that were copied or
// scaled into it: none for a PNG or JPEG at its stored size, which its decoder writes in place.
inline std::atomic<std::uint64_t> rowsTakenFromElsewhere{0};

// Takes the stored rows of a picture one at a time, as 0xAARRGGBB pixels not yet premultiplied,
// and makes a width x height picture of them in the Image layout (premultiplied), each pixel the
// mean of the stored pixels it covers. With nothing to scale a reader writes each row straight
// into the picture; otherwise only one row of sums is held besides it.
class ScaledRows {
 public:
  ScaledRows(int storedWidth, int storedHeight, int width, int height, const PixelMemory& memory = {})
      : storedWidth_(storedWidth), storedHeight_(storedHeight), width_(width), height_(height) {
    out_ = pixelRoom(memory, std::size_t(width) * std::size_t(height), pixels_);
    if (!scales()) return;
    line_.resize(std::size_t(storedWidth));
    sums_.assign(std::size_t(width) * 4, 0);
    // Stored column x falls in pixel x * width / storedWidth.
    ends_.resize(std::size_t(width));
    for (int column = 0; column < width; ++column)
      ends_[std::size_t(column)] = std::uint32_t(
          ((std::uint64_t(column) + 1) * std::uint64_t(storedWidth) + std::uint64_t(width) - 1) /
          std::uint64_t(width));
  }

  ScaledRows(const ScaledRows&) = delete;
  ScaledRows& operator=(const ScaledRows&) = delete;

  bool scales() const { return width_ != storedWidth_ || height_ != storedHeight_; }

  // Where the next stored row is written: the picture's own row when nothing is scaled.
  std::uint32_t* row() { return scales() ? line_.data() : out_ + std::size_t(row_) * std::size_t(width_); }
  // Takes the row written at row(); `alpha` when any of its pixels may be less than opaque.
  void add(bool alpha) {
    if (scales()) return add(line_.data(), alpha);
    if (alpha)
      for (std::uint32_t *p = row(), *end = p + width_; p != end; ++p) *p = premultiplied(*p);
    ++row_;
  }
  // Takes a row written elsewhere.
  void add(const std::uint32_t* pixels, bool alpha) {
    rowsTakenFromElsewhere.fetch_add(1, std::memory_order_relaxed);
    if (!scales()) {
      std::copy(pixels, pixels + storedWidth_, row());
      return add(alpha);
    }
    const int target = int(std::uint64_t(row_) * std::uint64_t(height_) / std::uint64_t(storedHeight_));
    if (target != current_) {
      flush();
      current_ = target;
    }
    // Each pixel's run of stored pixels is summed apart (a run's sums fit 32 bits), so that the sums
    // in memory are not read back at every stored pixel.
    std::uint64_t* s = sums_.data();
    for (std::uint32_t x = 0, column = 0; column < std::uint32_t(width_); ++column, s += 4) {
      std::uint32_t a = 0, r = 0, g = 0, b = 0;
      for (const std::uint32_t end = ends_[column]; x < end; ++x) {
        const std::uint32_t p = alpha ? premultiplied(pixels[x]) : pixels[x];
        a += p >> 24;
        r += p >> 16 & 0xFF;
        g += p >> 8 & 0xFF;
        b += p & 0xFF;
      }
      s[0] += a;
      s[1] += r;
      s[2] += g;
      s[3] += b;
    }
    ++rowsInSums_;
    ++row_;
  }
  // The picture, once every stored row was added (nothing when it was written into the memory
  // given).
  std::vector<std::uint32_t> finish() {
    if (scales()) flush();
    return std::move(pixels_);
  }

 private:
  void flush() {
    std::uint32_t* out = out_ + std::size_t(current_) * std::size_t(width_);
    // A mean is (sum + n / 2) / n, for the few counts n the pixels have: each is divided once, and
    // the sums multiplied by its reciprocal, which is exact while n < 2^16 (the sums are below 2^24).
    std::uint64_t n = 0, reciprocal = 0;
    for (std::size_t x = 0; x < ends_.size(); ++x) {
      const std::uint64_t count = std::uint64_t(ends_[x] - (x ? ends_[x - 1] : 0)) * rowsInSums_;
      if (count != n) {
        n = count;
        reciprocal = n ? ((std::uint64_t{1} << 40) + n - 1) / n : 0;
      }
      auto mean = [n, reciprocal](std::uint64_t sum) {
        if (!n) return 0u;
        return std::uint32_t(n < (1u << 16) ? (sum + n / 2) * reciprocal >> 40 : (sum + n / 2) / n);
      };
      const std::uint64_t* s = sums_.data() + 4 * x;
      out[x] = mean(s[0]) << 24 | mean(s[1]) << 16 | mean(s[2]) << 8 | mean(s[3]);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsInSums_ = 0;
  }

  int storedWidth_, storedHeight_, width_, height_;
  int row_ = 0;
  int current_ = 0;
  std::uint32_t rowsInSums_ = 0;
  std::uint32_t* out_ = nullptr;  // the picture's pixels: in pixels_, or the memory given
  std::vector<std::uint32_t> pixels_;
  std::vector<std::uint32_t> line_;
  std::vector<std::uint64_t> sums_;  // a, r, g, b (premultiplied) of each pixel of the current row
  std::vector<std::uint32_t> ends_;  // of each pixel, the stored column past its last
};

}  // namespace cg::detail
