// Reading back the host's PNG screenshots in the tests: the IHDR size and the rows of the IDAT's zlib stream
// (8-bit RGB, filter 0 on every row, as the host writes them), and the picture the session ROM shows.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace host_test {

// The RGB pixels of a PNG the host wrote; false (with the reason) for anything else.
inline bool decode_host_png(const std::filesystem::path& path, int* w, int* h, std::vector<uint8_t>* rgb,
                            std::string* why) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(f)), {});
  auto be32 = [&](size_t at) { return uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
  if (png.size() < 8 + 25 + 12 || png[1] != 'P' || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") {
    *why = "not a PNG with IHDR first";
    return false;
  }
  *w = int(be32(16));
  *h = int(be32(20));
  if (png[24] != 8 || png[25] != 2) {
    *why = "not 8-bit RGB";
    return false;
  }
  std::vector<uint8_t> z;
  for (size_t at = 33; at + 12 <= png.size();) {
    const uint32_t len = be32(at);
    if (std::string(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8)) == "IDAT")
      z.insert(z.end(), png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + len));
    at += 12 + len;
  }
  const size_t row = 1 + size_t(*w) * 3;
  std::vector<uint8_t> raw(row * size_t(*h));
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, z.data(), z.size()) != Z_OK || n != raw.size()) {
    *why = "the IDAT stream does not inflate to the rows";
    return false;
  }
  rgb->clear();
  for (int y = 0; y < *h; ++y) {
    if (raw[y * row] != 0) {
      *why = "a row with a filter";
      return false;
    }
    rgb->insert(rgb->end(), raw.begin() + ptrdiff_t(y * row + 1), raw.begin() + ptrdiff_t((y + 1) * row));
  }
  return true;
}

// The session ROM fills its 320 x 240 display with 0xBBGGRR 0x204080; VRAM keeps each channel's top 5 bits, and
// the display shows a 5-bit channel c as (c << 3) | (c >> 2).
inline std::vector<uint8_t> session_rom_picture() {
  const uint32_t fill = 0x204080;
  auto shown = [](uint32_t c8) { const uint32_t c = c8 >> 3; return uint8_t(c << 3 | c >> 2); };
  const uint8_t px[3] = {shown(fill & 0xFF), shown(fill >> 8 & 0xFF), shown(fill >> 16 & 0xFF)};
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 320 * 240; ++i) rgb.insert(rgb.end(), px, px + 3);
  return rgb;
}

}  // namespace host_test
