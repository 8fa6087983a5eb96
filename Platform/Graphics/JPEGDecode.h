#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Graphics/Image.h"

// Internal to Graphics.
namespace cg::detail {

struct DecodedPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // the Image layout (premultiplied 0xAARRGGBB)
  // The decoded width over the width the picture is shown at when whole.
  double factor = 1;
};

// A whole JPEG turned as its Exif orientation says and decoded at the size that covers the box
// (sizeWithin, on the turned picture's axes; no box: its stored size). libjpeg scales by 1/2, 1/4
// or 1/8 while it decodes, and the rest is a mean of the pixels each covers, so a plain (one-scan)
// JPEG holds only a few rows besides the result; one of several scans holds its coefficients.
// nullopt for damaged data: libjpeg's warnings of damage (data cut short, a marker or stray bytes
// in or after a scan, a code no table holds), and a frame its scans do not wholly carry (a
// component of a sequential frame, or a coefficient's bits of a progressive one, that no scan
// brought), which the decoder would fill in with grey.
std::optional<DecodedPixels> decodeJPEGScaled(const std::uint8_t* bytes, std::size_t length, PixelBox box);

}  // namespace cg::detail
