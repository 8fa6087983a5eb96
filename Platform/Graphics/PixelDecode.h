#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Graphics/Image.h"
#include "Graphics/ImageHeader.h"

// Internal to Graphics: decoding in this process, with no bound but the header rules. The picture
// workers run this on bytes from outside; the client runs it itself only on pictures it ships.
namespace cg::detail {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  // The pixels' width over the picture's own upright width: 1 unless it was scaled into a box.
  double factor = 1;
  std::vector<std::uint32_t> pixels;  // the Image layout (premultiplied 0xAARRGGBB)
};

// Whether a picture with this header may be decoded for this box at all: its size is one a bitmap
// may have, and in a box it stores no more than kMostStoredPerDrawn times the pixels drawn.
bool passesHeaderRules(const ImageHeader& header, PixelBox box);

// The picture, upright, scaled down to cover the box (with at most four times its pixels);
// nullopt when the bytes fail the header rules, are not whole or do not decode.
std::optional<DecodedPicture> decodePixels(const std::uint8_t* bytes, std::size_t length, PixelBox box);

// gdk-pixbuf loads a format's module the first time it is asked for one, which is not safe on two
// threads at once: this loads every module used here, once.
void loadPixbufModules();

}  // namespace cg::detail
