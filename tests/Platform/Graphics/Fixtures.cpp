#include "Fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace fixtures {
namespace {

void put16le(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32le(std::string& s, std::uint32_t v) {
  put16le(s, v & 0xFFFF);
  put16le(s, v >> 16);
}
void put16be(std::string& s, unsigned v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
void put32be(std::string& s, std::uint32_t v) {
  put16be(s, v >> 16);
  put16be(s, v & 0xFFFF);
}

// Indices into {red, blue, green, black}: left half 0, right half 1 (or all `fill`).
std::vector<std::uint8_t> halves(int width, int height, int fill = -1) {
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) indices.push_back(std::uint8_t(fill >= 0 ? fill : x < width / 2 ? 0 : 1));
  return indices;
}

// LZW data that never compresses, as an encoder without compression writes it: a clear code
// whenever the table would need wider codes keeps them one bit wider than the minimum (3 bits,
// a clear every two literals, for 4 colours; 9 bits, a clear every 254, for 256).
std::string lzwFrame(const std::vector<std::uint8_t>& indices, int minCodeSize) {
  const unsigned clear = 1u << minCodeSize, width = unsigned(minCodeSize) + 1;
  const std::size_t run = (std::size_t{1} << width) - clear - 2;
  std::string out;
  std::uint32_t bits = 0;
  unsigned count = 0;
  auto emit = [&](unsigned code) {
    bits |= code << count;
    count += width;
    while (count >= 8) {
      out += char(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % run == 0) emit(clear);
    emit(indices[i]);
  }
  emit(clear + 1);
  if (count > 0) out += char(bits & 0xFF);
  std::string blocks;
  blocks += char(minCodeSize);
  for (std::size_t at = 0; at < out.size(); at += 255) {
    std::string chunk = out.substr(at, 255);
    blocks += char(chunk.size());
    blocks += chunk;
  }
  blocks += char(0);
  return blocks;
}

// A frame of frameHeight rows from row `top` (the whole canvas when 0) on a width x height canvas.
// Its global table holds 4 colours, or 256 when asked (the first four the same).
std::string gifFile(int width, int height, bool secondFrame, int top = 0, int frameHeight = 0,
                    bool wideTable = false) {
  std::string s = "GIF89a";
  put16le(s, unsigned(width));
  put16le(s, unsigned(height));
  if (frameHeight > 0) height = frameHeight;
  s += char(wideTable ? 0x97 : 0x91);
  s += char(0);
  s += char(0);
  s += std::string("\xFF\x00\x00\x00\x00\xFF\x00\xFF\x00\x00\x00\x00", 12);
  if (wideTable) s += std::string(3 * 252, '\0');
  auto frame = [&](int fill) {
    s += char(0x2C);
    put16le(s, 0);
    put16le(s, unsigned(top));
    put16le(s, unsigned(width));
    put16le(s, unsigned(height));
    s += char(0);
    s += lzwFrame(halves(width, height, fill), wideTable ? 8 : 2);
  };
  frame(-1);
  if (secondFrame) {
    s += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // a delay before the green frame
    frame(2);
  }
  s += char(0x3B);
  return s;
}

std::string deflated(const std::string& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(size);
  return packed;
}

std::string pngChunk(const char* type, const std::string& data) {
  std::string chunk;
  put32be(chunk, std::uint32_t(data.size()));
  chunk += type;
  chunk += data;
  auto crc =
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(data.size() + 4));
  put32be(chunk, std::uint32_t(crc));
  return chunk;
}

}  // namespace

std::string saved(const char* type, int width, int height, bool noisy) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guint8* p = pixels + y * stride + x * 4;
      bool left = x < width / 2;
      // Noise spreads the coded data over the whole file, as in a photograph.
      guint8 noise = noisy ? guint8((x * 7919u + y * 104729u) * 2654435761u >> 27) : 0;
      p[0] = guint8(left ? 255 - noise : noise);
      p[1] = noise;
      p[2] = guint8(left ? noise : 255 - noise);
      p[3] = 255;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, static_cast<char*>(nullptr))) {
    std::string message = error ? error->message : "unknown";
    if (error) g_error_free(error);
    g_object_unref(pixbuf);
    throw std::runtime_error("saving " + std::string(type) + ": " + message);
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

std::string translucentPNG(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guint8* p = pixels + y * stride + x * 4;
      const bool left = x < width / 2;
      p[0] = left ? 255 : 0;
      p[1] = guint8(x * 255 / width);
      p[2] = left ? 0 : 255;
      p[3] = guint8(255 - y * 255 / std::max(1, height - 1));
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, static_cast<char*>(nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

std::string gif(int width, int height) { return gifFile(width, height, false); }
std::string gif256(int width, int height) { return gifFile(width, height, false, 0, 0, true); }
std::string gifWithSmallFrame(int width, int height, int top, int frameHeight) {
  return gifFile(width, height, false, top, frameHeight);
}

std::string builtPNG(int width, int height, bool interlaced, bool sixteenBits, std::size_t pastTheRows) {
  std::string header;
  put32be(header, std::uint32_t(width));
  put32be(header, std::uint32_t(height));
  header += sixteenBits ? std::string("\x10\x06\x00\x00", 4) : std::string("\x08\x02\x00\x00", 4);
  header += char(interlaced ? 1 : 0);
  // The seven passes (or the one of a plain PNG), each its rows of its columns, every row with
  // filter 0.
  const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
  const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  std::string raw;
  for (int pass = interlaced ? 0 : 6; pass < 7; ++pass) {
    const int left = interlaced ? x0[pass] : 0, across = interlaced ? dx[pass] : 1;
    const int top = interlaced ? y0[pass] : 0, down = interlaced ? dy[pass] : 1;
    if (left >= width || top >= height) continue;
    for (int y = top; y < height; y += down) {
      raw += char(0);
      for (int x = left; x < width; x += across) {
        const bool red = x < width / 2, last = y == height - 1;
        if (sixteenBits)
          raw += last  ? std::string("\0\0\xFF\xFF\0\0\xFF\xFF", 8)
                 : red ? std::string("\xFF\xFF\0\0\0\0\xFF\xFF", 8)
                       : std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8);
        else
          raw += last  ? std::string("\0\xFF\0", 3)
                 : red ? std::string("\xFF\0\0", 3)
                       : std::string("\0\0\xFF", 3);
      }
    }
  }
  raw.append(pastTheRows, '\0');
  const std::string packed = deflated(raw);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed) +
         pngChunk("IEND", "");
}

std::string interlacedPNG(int width, int height) { return builtPNG(width, height, true, false); }

std::string pngWithTransparencyChunk(int width, int height, int colourType) {
  std::string header;
  put32be(header, std::uint32_t(width));
  put32be(header, std::uint32_t(height));
  header += std::string("\x08", 1) + char(colourType) + std::string(3, '\0');
  // The left half's colour: red, grey 200 or palette entry 0; the right half's: blue, grey 40 or
  // entry 1.
  const std::string left = colourType == 2   ? std::string("\xFF\0\0", 3)
                           : colourType == 0 ? "\xC8"
                                             : std::string(1, '\0');
  const std::string right = colourType == 2 ? std::string("\0\0\xFF", 3) : colourType == 0 ? "\x28" : "\x01";
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += char(0);
    for (int x = 0; x < width; ++x) raw += x < width / 2 ? left : right;
  }
  std::string chunks = pngChunk("IHDR", header);
  if (colourType == 3) chunks += pngChunk("PLTE", std::string("\xFF\0\0\0\0\xFF", 6));
  // The palette's red half transparent; the grey or red colour clear.
  chunks += pngChunk("tRNS", colourType == 3   ? std::string("\x80", 1)
                             : colourType == 0 ? std::string("\0\xC8", 2)
                                               : std::string("\0\xFF\0\0\0\0", 6));
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunks + pngChunk("IDAT", deflated(raw)) +
         pngChunk("IEND", "");
}

std::string withTextChunk(const std::string& png, std::size_t length) {
  std::string text = "Comment";
  text += char(0);
  text += std::string(length, 'x');
  std::string padded = png;
  return padded.insert(33, pngChunk("tEXt", text));  // after the signature and IHDR
}

std::string withCompressedText(const std::string& png, int count, std::size_t length) {
  std::string text = "Comment";
  text += std::string("\0\0", 2);  // the keyword's end, then the compression method
  text += deflated(std::string(length, 'x'));
  std::string chunks;
  for (int i = 0; i < count; ++i) chunks += pngChunk("zTXt", text);
  std::string padded = png;
  return padded.insert(33, chunks);
}

std::string withSpoiltCheckApart(const std::string& png) {
  const std::size_t type = png.rfind("IDAT");
  std::size_t length = 0;
  for (int i = 4; i > 0; --i) length = length << 8 | std::uint8_t(png[type - std::size_t(i)]);
  std::string data = png.substr(type + 4, length);
  std::string check = data.substr(data.size() - 4);
  check[0] = char(check[0] ^ 0x55);
  data.resize(data.size() - 4);
  return png.substr(0, type - 4) + pngChunk("IDAT", data) + pngChunk("IDAT", check) +
         png.substr(type + 8 + length);
}

std::string gifWithTwoFrames(int width, int height) { return gifFile(width, height, true); }

std::string cursor(int width, int height) {
  std::string ico = saved("ico", width, height);
  ico[2] = 2;
  return ico;
}

namespace {

// The picture (its red half on the left, its blue half on the right; grey: light and dark) written
// by libjpeg as asked; `script` replaces libjpeg's own order of scans when given.
std::string encoded(int width, int height, const JPEGOptions& options, bool grey,
                    const std::vector<jpeg_scan_info>& script = {}) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  const int channels = options.cmyk ? 4 : 3;
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = grey ? 1 : channels;
  info.in_color_space = grey ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_scan_info scans[4];
  if (options.unrefined) {
    scans[0] = {3, {0, 1, 2}, 0, 0, 0, 1};
    for (int c = 0; c < 3; ++c) scans[c + 1] = {1, {c}, 1, 63, 0, 1};
    info.scan_info = scans;
    info.num_scans = 4;
  }
  if (options.scanPerComponent) {
    for (int c = 0; c < channels; ++c) scans[c] = {1, {c}, 0, 63, 0, 0};
    info.scan_info = scans;
    info.num_scans = channels;
  }
  if (!script.empty()) {
    info.scan_info = script.data();
    info.num_scans = int(script.size());
  }
  if (options.fullChroma) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  info.optimize_coding = options.optimized;
  info.restart_in_rows = options.restartRows;
  jpeg_start_compress(&info, TRUE);
  if (options.profileBytes) {
    std::string profile(options.profileBytes, 'p');
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.data()), unsigned(profile.size()));
  }
  if (options.exifBytes) {
    std::string exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 20);  // no entries, then the thumbnail
    exif.resize(options.exifBytes, 't');
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      unsigned(exif.size()));
  }
  if (options.xmpBytes) {
    std::string xmp =
        std::string("http://ns.adobe.com/xap/1.0/", 29) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    xmp.resize(options.xmpBytes, ' ');
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(xmp.data()),
                      unsigned(xmp.size()));
  }
  // Adobe's CMYK is stored inverted: full ink is 0.
  const std::vector<unsigned char> red = grey           ? std::vector<unsigned char>{200}
                                         : options.cmyk ? std::vector<unsigned char>{255, 0, 0, 255}
                                                        : std::vector<unsigned char>{255, 0, 0};
  const std::vector<unsigned char> blue = grey           ? std::vector<unsigned char>{40}
                                          : options.cmyk ? std::vector<unsigned char>{0, 0, 255, 255}
                                                         : std::vector<unsigned char>{0, 0, 255};
  std::vector<unsigned char> row;
  for (int x = 0; x < width; ++x) {
    const auto& colour = x < width / 2 ? red : blue;
    row.insert(row.end(), colour.begin(), colour.end());
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

}  // namespace

std::string encodedJPEG(int width, int height, const JPEGOptions& options) {
  return encoded(width, height, options, false);
}

std::string progressiveJPEG(int width, int height, bool fullChroma) {
  JPEGOptions options;
  options.progressive = true;
  options.fullChroma = fullChroma;
  return encodedJPEG(width, height, options);
}

std::string jpegRepeatingItsLastScan(int width, int height, int times) {
  // A DC scan, then one AC scan with no successive approximation, which may come again as often
  // as it likes without the decoder taking it for a bad progression.
  const std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
  JPEGOptions options;
  options.progressive = true;
  std::string jpeg = encoded(width, height, options, true, script);
  // libjpeg writes each scan's Huffman table just before it.
  const std::size_t scan = jpeg.rfind("\xFF\xDA");
  const std::size_t table = jpeg.rfind("\xFF\xC4", scan);
  const std::string last = jpeg.substr(table, jpeg.size() - 2 - table);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 1; i < times; ++i) out += last;
  return out + "\xFF\xD9";
}

std::string handBuiltJPEG(bool badCode) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  s += std::string("\xFF\xC0\x00\x0B\x08\x02\x00\x00\x08\x01\x01\x11\x00", 13);  // 8 x 512
  // Each table holds the one code "0": a DC difference of 0, and the end of the block.
  for (char table : {'\x00', '\x10'})
    s += std::string("\xFF\xC4\x00\x14", 4) + table + '\x01' + std::string(15, '\0') + '\0';
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  // 64 blocks of "0" "0"; or the first begins with 17 ones, which no code begins with (taken for a
  // "0"), with as many bytes after it, so that the decoder reads it by its fastest path.
  s += badCode ? std::string("\xFF\x00\xFF\x00\x80", 5) + std::string(15, '\0') : std::string(16, '\0');
  return s + std::string("\xFF\xD9", 2) + std::string(1024, '\0');
}

std::string withExifOrientation(std::string jpeg, int orientation, int type) {
  std::string tiff = "MM";
  put16be(tiff, 42);
  put32be(tiff, 8);
  put16be(tiff, 1);       // one entry
  put16be(tiff, 0x0112);  // Orientation, count 1, its value at the start of the field
  put16be(tiff, unsigned(type));
  put32be(tiff, 1);
  if (type == 4)
    put32be(tiff, std::uint32_t(orientation));
  else if (type == 1)
    put32be(tiff, std::uint32_t(orientation) << 24);
  else
    put32be(tiff, std::uint32_t(orientation) << 16);
  put32be(tiff, 0);  // no next directory
  std::string app1 = "\xFF\xE1";
  put16be(app1, unsigned(2 + 6 + tiff.size()));
  app1 += std::string("Exif\0\0", 6) + tiff;
  return jpeg.insert(2, app1);
}

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  put32be(s, 13);
  s += "IHDR";
  put32be(s, width);
  put32be(s, height);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  put32be(s, 0);  // CRC, never checked before the size
  return s;
}

std::string jpegHeader(std::uint16_t width, std::uint16_t height) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xC0", 2);
  put16be(s, 17);
  s += char(8);
  put16be(s, height);
  put16be(s, width);
  s += char(3);
  s += std::string("\x01\x11\x00\x02\x11\x00\x03\x11\x00", 9);
  return s;
}

std::string gifHeader(std::uint16_t width, std::uint16_t height) {
  std::string s = "GIF89a";
  put16le(s, width);
  put16le(s, height);
  s += std::string("\x00\x00\x00", 3);
  s += char(0x2C);
  put16le(s, 0);
  put16le(s, 0);
  put16le(s, 1);
  put16le(s, 1);
  s += char(0);
  s += lzwFrame({0}, 2);
  s += char(0x3B);
  return s;
}

std::string bmpHeader(std::int32_t width, std::int32_t height) {
  std::string s = "BM";
  put32le(s, 0);
  put32le(s, 0);
  put32le(s, 54);
  put32le(s, 40);
  put32le(s, std::uint32_t(width));
  put32le(s, std::uint32_t(height));
  put16le(s, 1);
  put16le(s, 24);
  for (int i = 0; i < 6; ++i) put32le(s, 0);
  return s;
}

std::string icoWithPNGHeader(std::uint32_t width, std::uint32_t height) {
  std::string s;
  put16le(s, 0);
  put16le(s, 1);
  put16le(s, 1);
  s += std::string("\x00\x00\x00\x00", 4);
  put16le(s, 1);
  put16le(s, 32);
  std::string png = pngHeader(width, height);
  put32le(s, std::uint32_t(png.size()));
  put32le(s, 22);
  return s + png;
}

std::string tiffHeader(std::uint32_t width, std::uint32_t height) {
  std::string s("II*\0", 4);
  put32le(s, 8);
  put16le(s, 2);
  for (auto [tag, value] : {std::pair{256u, width}, std::pair{257u, height}}) {
    put16le(s, tag);
    put16le(s, 4);
    put32le(s, 1);
    put32le(s, value);
  }
  put32le(s, 0);
  return s;
}

}  // namespace fixtures
