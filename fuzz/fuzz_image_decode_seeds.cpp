// Writes the seeds of fuzz_image_decode into a folder: small pictures of every accepted type,
// made here, each on every path of the target.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Graphics/DecodeMessage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_image_decode_seeds FOLDER\n");
    return 2;
  }
  // A bitmap whose info header claims nearly 4 GB, which its loader asks for: that fails in a
  // worker, and must fail here too rather than end the run.
  std::string hugeInfo = fixtures::saved("bmp", 16, 8);
  hugeInfo.replace(14, 4, "\x88\xFF\xFF\xFF", 4);
  const std::vector<std::pair<const char*, std::string>> pictures = {
      {"png", fixtures::saved("png", 16, 8)},
      {"interlaced-png", fixtures::builtPNG(16, 8, true, true)},
      {"jpeg", fixtures::saved("jpeg", 16, 8, true)},
      {"progressive-jpeg", fixtures::progressiveJPEG(16, 8, true)},
      {"exif-jpeg", fixtures::withExifOrientation(fixtures::saved("jpeg", 16, 8), 6)},
      {"gif", fixtures::gifWithTwoFrames(16, 8)},
      {"tiff", fixtures::saved("tiff", 16, 8)},
      {"bmp", fixtures::saved("bmp", 16, 8)},
      {"ico", fixtures::saved("ico", 16, 8)},
      {"cur", fixtures::cursor(16, 8)},
      {"bmp-huge-info", hugeInfo},
  };
  for (const auto& [name, picture] : pictures)
    for (char path = 0; path < 4; ++path) {
      std::string seed{path, 8, 0, 4, 0};
      if (path == 3) {
        auto request = cg::detail::encodeRequest({8, 4, picture.size(), 1});
        seed.append(request.begin(), request.end());
      }
      seed += picture;
      std::ofstream(std::string(argv[1]) + "/" + name + "-" + char('0' + path), std::ios::binary) << seed;
    }
  return 0;
}
