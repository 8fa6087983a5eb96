#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Graphics/Image.h"
#include "Graphics/ScaledRows.h"

// Internal to Graphics.
namespace cg::detail {

struct DecodedPixels {
  int width = 0;
  int height = 0;
  // The Image layout (premultiplied 0xAARRGGBB); empty when they went into the memory given.
  std::vector<std::uint32_t> pixels;
  // The decoded width over the width the picture is shown at when whole.
  double factor = 1;
};

// A whole JPEG turned as its Exif orientation says and decoded at the size that covers the box
// (sizeWithin, on the turned picture's axes; no box: its stored size). libjpeg scales by 1/2, 1/4
// or 1/8 while it decodes, and the rest is a mean of the pixels each covers, so a plain (one-scan)
// JPEG holds only a few rows besides the result; one of several scans holds its coefficients.
// nullopt for damaged data: libjpeg's warnings of damage (data cut short, a marker inside a scan,
// a code no table holds), and a frame its scans do not wholly carry (a component of a sequential
// frame, or a coefficient of a progressive one, that no scan brought), which the decoder would
// fill in with grey. Stray bytes between segments are skipped when they are padding (few, or one
// value over and over). The pixels go into the memory given when it
// gives room for them.
std::optional<DecodedPixels> decodeJPEGScaled(const std::uint8_t* bytes, std::size_t length, PixelBox box,
                                              const PixelMemory& memory = {});

}  // namespace cg::detail
