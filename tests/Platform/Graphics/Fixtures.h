#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encoded test images made on the spot: gdk-pixbuf's savers for PNG, JPEG, TIFF, BMP and ICO, and
// small hand-built files for what no saver writes (GIF, CUR, EXIF orientation, lying headers).
namespace fixtures {

// A width × height picture: the left half opaque red, the right half opaque blue; with noise over
// it when asked.
std::string saved(const char* type, int width, int height, bool noisy = false);
std::string gif(int width, int height);  // same picture, one frame (a second, green one when asked)
std::string gifWithTwoFrames(int width, int height);
// The same picture with a table of 256 colours, 9 bits a pixel as an encoder that does not
// compress writes it (7 MB at 2000 × 3000).
std::string gif256(int width, int height);
// The same picture in a frame of frameHeight rows from row `top`, on a width × height canvas.
std::string gifWithSmallFrame(int width, int height, int top, int frameHeight);
// The same picture with its alpha falling from opaque at the top to clear at the bottom, as a PNG.
std::string translucentPNG(int width, int height);
// The same picture, its last row green, as an interlaced (Adam7) RGB PNG.
std::string interlacedPNG(int width, int height);
// The same picture, its last row green, as an 8-bit RGB or a 16-bit RGBA PNG, plain or
// interlaced; its stream goes on for `pastTheRows` bytes of zeros after the rows.
std::string builtPNG(int width, int height, bool interlaced, bool sixteenBits, std::size_t pastTheRows = 0);
// The same picture as an 8-bit grey (colour type 0), RGB (2) or palette (3) PNG whose transparency
// is in a tRNS chunk: the red (or light grey) half clear, or half transparent in the palette.
std::string pngWithTransparencyChunk(int width, int height, int colourType);
// The PNG carrying a text chunk of about `length` bytes.
std::string withTextChunk(const std::string& png, std::size_t length);
// The PNG carrying `count` compressed text chunks of `length` bytes of text each.
std::string withCompressedText(const std::string& png, int count, std::size_t length);
// The PNG with its stream's check in a chunk of its own, spoilt.
std::string withSpoiltCheckApart(const std::string& png);
std::string cursor(int width, int height);  // an ICO turned into a CUR

// The same picture written by libjpeg as asked.
struct JPEGOptions {
  bool progressive = false;       // libjpeg's own progression
  bool scanPerComponent = false;  // sequential, a scan for each component
  bool optimized = false;
  int restartRows = 0;  // MCU rows between restart markers
  bool cmyk = false;    // Adobe CMYK, with its profile
  std::size_t profileBytes = 0;
  // Metadata before the frame header: an Exif block (a thumbnail's worth) and XMP.
  std::size_t exifBytes = 0, xmpBytes = 0;
  bool fullChroma = false;  // luma at full resolution (4:4:4), else libjpeg's 4:2:0
  // Progressive, its scans never sending any coefficient's last bit (no refinement to Al 0).
  bool unrefined = false;
};
std::string encodedJPEG(int width, int height, const JPEGOptions& options);
std::string progressiveJPEG(int width, int height, bool fullChroma = false);
// A grey progressive JPEG whose last scan (all its AC coefficients) comes `times` times over.
std::string jpegRepeatingItsLastScan(int width, int height, int times);
// The JPEG with an EXIF block saying orientation `orientation` inserted after its start marker, as
// a value of that TIFF type (3 SHORT, 4 LONG, 1 BYTE).
std::string withExifOrientation(std::string jpeg, int orientation, int type = 3);
// A grey 8 x 512 JPEG built by hand, with a one-code Huffman table for each kind; with `badCode`
// its first block starts with a code the table does not hold. Bytes after its end make it long
// enough for a decoder to read it by its fastest path.
std::string handBuiltJPEG(bool badCode);

// Headers that claim width × height and carry next to no pixel data.
std::string pngHeader(std::uint32_t width, std::uint32_t height);
std::string jpegHeader(std::uint16_t width, std::uint16_t height);
std::string gifHeader(std::uint16_t width, std::uint16_t height);
std::string bmpHeader(std::int32_t width, std::int32_t height);
std::string icoWithPNGHeader(std::uint32_t width, std::uint32_t height);
std::string tiffHeader(std::uint32_t width, std::uint32_t height);

}  // namespace fixtures
