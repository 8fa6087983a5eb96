/*
 * Reads the size and layout an encoded PNG, JPEG, GIF, BMP, ICO, CUR or TIFF claims, without
 * decoding it. readImageHeader picks a reader by signature. Each reader reads through Reader's
 * bounds checks and ends in claim, which refuses sizes that are not positive. wholeImageSize and
 * reachesItsEnd share the structure walks wholePNGSize and wholeJPEGSize: strict when trusted,
 * otherwise checking only that the data reaches its end marker. exifOrientation serves both
 * readJPEG and the JPEG decoder.
 */
#include "Graphics/ImageHeader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "Graphics/Image.h"

namespace cg::detail {
namespace {

// Cairo draws nothing wider or taller than this.
constexpr int kMaxSide = 32767;

// No bounds check: each caller has already made sure four bytes follow p.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Bounds-checked reads of little- and big-endian integers; every caller checks the length first.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t length, bool bigEndian = false)
      : bytes_(bytes), length_(length), bigEndian_(bigEndian) {}
  // Written as a subtraction so that offset + count cannot overflow; with length 10, offset 8 and
  // count 4, 4 <= 2 fails.
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= length_ && count <= length_ - offset;
  }
  // The readers below do no checking of their own; callers call has() first.
  std::uint8_t u8(std::size_t at) const { return bytes_[at]; }
  std::uint16_t u16(std::size_t at) const {
    return bigEndian_ ? std::uint16_t(bytes_[at] << 8 | bytes_[at + 1])
                      : std::uint16_t(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t a = bytes_[at], b = bytes_[at + 1], c = bytes_[at + 2], d = bytes_[at + 3];
    return bigEndian_ ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
  }
  // Big-endian whatever the reader's order (PNG's fields in an icon).
  std::uint32_t u32be(std::size_t at) const { return bigEndian32(bytes_ + at); }
  bool matches(std::size_t at, const char* magic, std::size_t count) const {
    return has(at, count) && std::memcmp(bytes_ + at, magic, count) == 0;
  }
  std::size_t length() const { return length_; }
  const std::uint8_t* bytes() const { return bytes_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
  bool bigEndian_;
};

constexpr char kPNGSignature[] = "\x89PNG\r\n\x1a\n";

// Sizes are 64-bit so that any unsigned 32-bit field fits; zero or negative in either side refuses
// the image.
std::optional<ImageHeader> claim(ImageFormat format, std::int64_t width, std::int64_t height,
                                 std::size_t decodeLength) {
  if (width <= 0 || height <= 0) return std::nullopt;
  return ImageHeader{format, width, height, decodeLength};
}

// The PNG signature sits at `at`, the first chunk's type 12 bytes in (after its 4-byte length),
// and the big-endian width and height at at+16 and at+20. Used for whole files and for PNGs inside
// icons.
bool readPNGSize(const Reader& r, std::size_t at, std::int64_t& width, std::int64_t& height) {
  if (!r.matches(at, kPNGSignature, 8) || !r.matches(at + 12, "IHDR", 4) || !r.has(at + 16, 8)) return false;
  width = r.u32be(at + 16);
  height = r.u32be(at + 20);
  return true;
}

std::optional<ImageHeader> readPNG(const Reader& r) {
  std::int64_t w = 0, h = 0;
  if (!readPNGSize(r, 0, w, h)) return std::nullopt;
  return claim(ImageFormat::PNG, w, h, r.length());
}

// Frame markers are 0xC0 to 0xCF, except 0xC4 (Huffman tables), 0xC8 and 0xCC (arithmetic
// conditioning).
bool isStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageHeader> readJPEG(const Reader& r) {
  std::int64_t w = 0, h = 0;
  bool sawFrame = false, sawExif = false;
  int exif = 1;
  // Reading starts after the two-byte start marker; frame keeps the offset of the first frame
  // marker.
  std::size_t pos = 2, frame = 0;
  while (r.has(pos, 2)) {
    if (r.u8(pos) != 0xFF) {  // stray bytes between segments: the decoder skips them too
      ++pos;
      continue;
    }
    std::uint8_t marker = r.u8(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // Start, TEM and restart markers carry no length field.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // the frame header comes before the scan data
    if (!r.has(pos + 2, 2)) return std::nullopt;
    // The length counts its own two bytes, so anything under 2 is malformed, and the next marker
    // lies 2 + segment past pos.
    std::size_t segment = std::size_t(r.u8(pos + 2)) << 8 | r.u8(pos + 3);
    if (segment < 2) return std::nullopt;
    // The first Exif block turns the picture, as decoding reads it.
    if (marker == 0xE1 && !sawExif && r.has(pos + 4, segment - 2))
      if (int orientation = exifOrientation(r.bytes() + pos + 4, segment - 2)) {
        exif = orientation;
        sawExif = true;
      }
    if (isStartOfFrame(marker)) {
      // Frame data is the length (2 bytes), precision (1), then height and width (2 each) at pos+5
      // and pos+7.
      if (!r.has(pos + 5, 4)) return std::nullopt;
      std::int64_t fh = std::int64_t(r.u8(pos + 5)) << 8 | r.u8(pos + 6);
      std::int64_t fw = std::int64_t(r.u8(pos + 7)) << 8 | r.u8(pos + 8);
      if (fw == 0 || fh == 0) return std::nullopt;
      // Keeps the largest of all frames, so the header bounds every one.
      w = std::max(w, fw);
      h = std::max(h, fh);
      if (!sawFrame) frame = pos;
      sawFrame = true;
    }
    // pos may pass the end; has() then fails and the loop stops.
    pos += 2 + segment;
  }
  if (!sawFrame) return std::nullopt;
  auto header = claim(ImageFormat::JPEG, w, h, r.length());
  if (!header) return header;
  header->frameOffset = frame;
  header->orientation = exif;
  return header;
}

// Skips a chain of GIF data sub-blocks starting at pos; false when it runs past the end.
bool skipSubBlocks(const Reader& r, std::size_t& pos) {
  while (true) {
    if (!r.has(pos, 1)) return false;
    std::size_t n = r.u8(pos);
    pos += 1;
    if (n == 0) return true;
    pos += n;
  }
}

std::optional<ImageHeader> readGIF(const Reader& r) {
  if (!r.has(0, 13)) return std::nullopt;
  // Logical screen width and height, little-endian.
  std::int64_t w = r.u16(6), h = r.u16(8);
  std::size_t pos = 13;
  // Bit 7 of the flags means a colour table follows, of 3 × 2^(N+1) bytes; N = 7 gives 768.
  if (r.u8(10) & 0x80) pos += 3u << ((r.u8(10) & 7) + 1);
  while (r.has(pos, 1)) {
    std::uint8_t block = r.u8(pos);
    if (block == 0x21) {  // extension: label, then sub-blocks
      // Skips the introducer and the label byte.
      pos += 2;
      if (!skipSubBlocks(r, pos)) return std::nullopt;
    } else if (block == 0x2C) {  // the first frame
      // Image descriptor: separator, left, top, width, height, flags.
      if (!r.has(pos, 10)) return std::nullopt;
      std::int64_t left = r.u16(pos + 1), top = r.u16(pos + 3);
      std::int64_t fw = r.u16(pos + 5), fh = r.u16(pos + 7);
      std::uint8_t flags = r.u8(pos + 9);
      pos += 10;
      if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
      pos += 1;  // minimum code size
      // pos now ends the first frame's data and becomes decodeLength, so later frames are never
      // handed to the decoder.
      if (!skipSubBlocks(r, pos) || pos > r.length()) return std::nullopt;
      if (fw == 0 || fh == 0) return std::nullopt;
      // A frame may reach past the canvas: canvas 100 wide, frame left 90 and width 20 gives a
      // width of 110.
      auto header = claim(ImageFormat::GIF, std::max(w, left + fw), std::max(h, top + fh), pos);
      if (header) header->rowCount = fh;
      return header;
    } else {
      return std::nullopt;  // the trailer or garbage before any frame
    }
  }
  return std::nullopt;
}

std::optional<ImageHeader> readBMP(const Reader& r) {
  if (!r.has(14, 4)) return std::nullopt;
  std::uint32_t infoSize = r.u32(14);
  // A 12-byte info header stores 16-bit sizes.
  if (infoSize == 12) {
    if (!r.has(18, 4)) return std::nullopt;
    return claim(ImageFormat::BMP, r.u16(18), r.u16(20), r.length());
  }
  if (infoSize < 16 || !r.has(18, 8)) return std::nullopt;
  // Signed fields: a negative height (top-down rows) is made positive, while a negative width
  // reaches claim as is and is refused.
  std::int64_t w = std::int32_t(r.u32(18)), h = std::int32_t(r.u32(22));
  return claim(ImageFormat::BMP, w, h < 0 ? -h : h, r.length());
}

// Every directory entry and the image each points at, PNG or bitmap (whose height counts the
// mask too; taken as is, which only errs towards refusing).
std::optional<ImageHeader> readIcon(const Reader& r, ImageFormat format) {
  // readImageHeader has already checked that these two bytes exist.
  std::size_t count = r.u16(4);
  if (count == 0) return std::nullopt;
  std::int64_t w = 0, h = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Directory entries are 16 bytes each, starting after the 6-byte header.
    std::size_t entry = 6 + 16 * i;
    if (!r.has(entry, 16)) return std::nullopt;
    // A stored 0 stands for 256.
    w = std::max<std::int64_t>(w, r.u8(entry) ? r.u8(entry) : 256);
    h = std::max<std::int64_t>(h, r.u8(entry + 1) ? r.u8(entry + 1) : 256);
    std::size_t offset = r.u32(entry + 12);
    std::int64_t ew = 0, eh = 0;
    // The empty branch is intended: readPNGSize has already filled ew and eh. Otherwise the bitmap
    // info header gives width at +4 and height at +8. If neither is readable, both stay 0 and
    // change nothing.
    if (readPNGSize(r, offset, ew, eh)) {
    } else if (r.has(offset, 12)) {
      ew = std::int32_t(r.u32(offset + 4));
      eh = std::int32_t(r.u32(offset + 8));
      if (ew < 0) ew = -ew;
      if (eh < 0) eh = -eh;
    }
    w = std::max(w, ew);
    h = std::max(h, eh);
  }
  return claim(format, w, h, r.length());
}

std::optional<ImageHeader> readTIFF(const Reader& r) {
  // Only the first directory is read; has() guards an offset past the end.
  std::size_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return std::nullopt;
  std::size_t count = r.u16(ifd);
  std::int64_t w = 0, h = 0, tileW = 0, tileH = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = ifd + 2 + 12 * i;
    if (!r.has(entry, 12)) return std::nullopt;
    std::uint16_t tag = r.u16(entry), type = r.u16(entry + 2);
    std::int64_t value;
    // Only SHORT (3) and LONG (4) values, read from the start of the entry's value field; other
    // types are skipped.
    if (type == 3)
      value = r.u16(entry + 8);
    else if (type == 4)
      value = r.u32(entry + 8);
    else
      continue;
    // Tags 256 and 257 are ImageWidth and ImageLength; 322 and 323 are TileWidth and TileLength.
    if (tag == 256) w = value;
    if (tag == 257) h = value;
    if (tag == 322) tileW = value;
    if (tag == 323) tileH = value;
  }
  if (w == 0 || h == 0) return std::nullopt;
  return claim(ImageFormat::TIFF, std::max(w, tileW), std::max(h, tileH), r.length());
}

// After acceptablePixelSize both sides are at most 32767, so the int conversion keeps them.
std::optional<PixelSize> pixelSize(std::int64_t width, std::int64_t height) {
  if (!acceptablePixelSize(width, height)) return std::nullopt;
  return PixelSize{int(width), int(height)};
}

bool validPNGHeader(const std::uint8_t* data) {
  // data is the IHDR data: bit depth at 8 and colour type at 9. Each colour type allows only the
  // depths listed.
  const std::uint8_t depth = data[8], colour = data[9];
  bool depthFits = false;
  switch (colour) {
    case 0:
      depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:
      depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      depthFits = depth == 8 || depth == 16;
      break;
  }
  // Compression and filter methods must be 0, and interlace 0 or 1.
  return depthFits && data[10] == 0 && data[11] == 0 && data[12] <= 1;
}

// The structure walks below serve two ends: `trusted` asks whether a file may be taken at its
// header's word (CRCs, no orientation, only chunks and frames every decoder here knows), otherwise
// only whether the data reaches its end, as a decoder that stopped early would not.
std::optional<PixelSize> wholePNGSize(const std::uint8_t* bytes, std::size_t length, bool trusted) {
  std::size_t pos = 8;
  std::int64_t width = 0, height = 0;
  bool palette = false, imageData = false, imageDataEnded = false;
  std::uint8_t colour = 0;
  // Each chunk takes at least 12 bytes (length, type, CRC). The length check below keeps pos
  // within length.
  while (length - pos >= 12) {
    const std::uint32_t count = bigEndian32(bytes + pos);
    if (count > length - pos - 12) return std::nullopt;
    const std::uint8_t* type = bytes + pos + 4;
    const std::uint8_t* data = type + 4;
    // The CRC covers type and data (count + 4 bytes) and is stored right after the data.
    if (trusted && crc32(crc32(0, nullptr, 0), type, uInt(count) + 4) != bigEndian32(data + count))
      return std::nullopt;
    auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    // Taken before pos advances: IHDR must be the first chunk and only the first.
    const bool first = pos == 8;
    pos += 12 + std::size_t(count);
    if (first != is("IHDR")) return std::nullopt;
    if (first) {
      if (count != 13 || (trusted && !validPNGHeader(data))) return std::nullopt;
      width = bigEndian32(data);
      height = bigEndian32(data + 4);
      colour = data[9];
    } else if (is("IDAT")) {
      if (imageDataEnded) return std::nullopt;
      imageData = true;
    } else if (is("IEND")) {
      // IEND needs image data, and colour type 3 needs a palette.
      if (!imageData || (colour == 3 && !palette)) return std::nullopt;
      return pixelSize(width, height);
    } else if (is("PLTE")) {
      if (imageData) return std::nullopt;
      palette = true;
    } else if (trusted && (is("eXIf") || !(type[0] & 0x20))) {
      // An orientation, or a critical chunk no decoder here knows.
      return std::nullopt;
    }
    // Once any other chunk follows IDAT, a later IDAT is refused above.
    if (imageData && !is("IDAT")) imageDataEnded = true;
  }
  return std::nullopt;
}

std::optional<PixelSize> wholeJPEGSize(const std::uint8_t* bytes, std::size_t length, bool trusted) {
  std::size_t pos = 2;
  std::int64_t width = 0, height = 0;
  bool frame = false, scan = false;
  // pos never passes length, since each segment is checked to fit.
  while (length - pos >= 2) {
    if (bytes[pos] != 0xFF) {
      if (trusted) return std::nullopt;
      ++pos;  // stray bytes between segments, which the decoder skips
      continue;
    }
    const std::uint8_t marker = bytes[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // The end marker counts only after a frame and at least one scan.
    if (marker == 0xD9) return frame && scan ? pixelSize(width, height) : std::nullopt;
    if (marker == 0xD8 && trusted) return std::nullopt;  // a second start
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (length - pos < 4) return std::nullopt;
    const std::size_t segment = std::size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
    if (segment < 2 || segment > length - pos - 2) return std::nullopt;
    const std::uint8_t* data = bytes + pos + 4;
    if (isStartOfFrame(marker)) {
      // Huffman-coded baseline, extended and progressive frames only; one frame.
      if ((trusted && (marker > 0xC2 || frame)) || segment < 8) return std::nullopt;
      height = std::int64_t(data[1]) << 8 | data[2];
      width = std::int64_t(data[3]) << 8 | data[4];
      frame = true;
    } else if (trusted && marker == 0xE1 && segment >= 8 && std::memcmp(data, "Exif\0", 5) == 0) {
      return std::nullopt;
    }
    pos += 2 + segment;
    // Only a start-of-scan segment is followed by coded data.
    if (marker != 0xDA) continue;
    if (!frame) return std::nullopt;
    scan = true;
    // The coded data runs to the next marker: 0xFF is followed by a stuffed zero, a restart
    // marker or fill bytes inside it.
    while (length - pos >= 2 && (bytes[pos] != 0xFF || bytes[pos + 1] == 0x00 || bytes[pos + 1] == 0xFF ||
                                 (bytes[pos + 1] >= 0xD0 && bytes[pos + 1] <= 0xD7)))
      ++pos;
  }
  return std::nullopt;
}

}  // namespace

// Each side is at most 32767, so their product cannot overflow 64 bits.
bool acceptablePixelSize(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= Image::kMaxPixels;
}

std::optional<PixelSize> wholeImageSize(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes) return std::nullopt;
  // The PNG and JPEG walks rely on the signature check here for their starting offsets.
  if (length >= 8 && std::memcmp(bytes, kPNGSignature, 8) == 0) return wholePNGSize(bytes, length, true);
  if (length >= 3 && std::memcmp(bytes, "\xFF\xD8\xFF", 3) == 0) return wholeJPEGSize(bytes, length, true);
  return std::nullopt;
}

int exifOrientation(const std::uint8_t* data, std::size_t length) {
  // Six bytes of "Exif\0\0", then the TIFF header's byte order and directory offset, make 14 at
  // least.
  if (!data || length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 0;
  const std::uint8_t* t = data + 6;
  const std::size_t n = length - 6;
  // "MM" means big-endian; anything else is read as little-endian.
  const bool big = t[0] == 'M';
  auto u16 = [&](std::size_t at) {
    return big ? std::uint32_t(t[at] << 8 | t[at + 1]) : std::uint32_t(t[at + 1] << 8 | t[at]);
  };
  auto u32 = [&](std::size_t at) { return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at); };
  const std::size_t ifd = u32(4);
  // n is at least 8, so n - 2 cannot wrap.
  if (ifd > n - 2) return 1;
  const std::size_t count = u16(ifd);
  // Each entry is bounds-checked, so an overlong count simply stops the loop.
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
    // Multiplied in 64 bits: a count of 0xFFFFFFFF times 4 cannot wrap into the inline case.
    const std::size_t at = std::uint64_t(values) * size <= 4 ? entry + 8 : u32(entry + 8);
    if (at > n || size > n - at) return 1;
    const std::uint32_t value = size == 1 ? t[at] : size == 2 ? u16(at) : u32(at);
    // A value outside 1 to 8 counts as no orientation.
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}

bool reachesItsEnd(const ImageHeader& header, const std::uint8_t* bytes, std::size_t length) {
  switch (header.format) {
    case ImageFormat::PNG:
      // The walk is untrusted: CRCs, Exif blocks and unknown chunks are not checked, only that the
      // structure reaches its end.
      return wholePNGSize(bytes, length, false).has_value();
    case ImageFormat::JPEG:
      return wholeJPEGSize(bytes, length, false).has_value();
    default:
      return true;
  }
}

std::optional<ImageHeader> readImageHeader(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes) return std::nullopt;
  Reader le(bytes, length);
  if (le.matches(0, kPNGSignature, 8)) return readPNG(le);
  if (le.matches(0, "\xFF\xD8\xFF", 3)) return readJPEG(le);
  if (le.matches(0, "GIF87a", 6) || le.matches(0, "GIF89a", 6)) return readGIF(le);
  if (le.matches(0, "BM", 2)) return readBMP(le);
  // ICO and CUR need six bytes for the entry count at 4, and TIFF eight for the directory offset.
  if (le.matches(0, "\0\0\1\0", 4) && le.has(0, 6)) return readIcon(le, ImageFormat::ICO);
  if (le.matches(0, "\0\0\2\0", 4) && le.has(0, 6)) return readIcon(le, ImageFormat::CUR);
  if (le.matches(0, "II*\0", 4) && le.has(0, 8)) return readTIFF(le);
  // Big-endian TIFF gets a big-endian reader; every other format reads little-endian fields.
  if (le.matches(0, "MM\0*", 4) && le.has(0, 8)) return readTIFF(Reader(bytes, length, true));
  return std::nullopt;
}

}  // namespace cg::detail
