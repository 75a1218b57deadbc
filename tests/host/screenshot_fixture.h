// Reading back the host's PNG screenshots in the tests: the IHDR size and the rows of the IDAT's zlib stream
// (8-bit RGB, filter 0 on every row, as the host writes them); writing a PNG of that kind; and the picture the
// session ROM shows.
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

// A PNG of w x h 8-bit RGB pixels (rows top first), for images the tests hand the program.
inline std::vector<uint8_t> encode_rgb_png(int w, int h, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + ptrdiff_t(size_t(y) * size_t(w) * 3),
               rgb.begin() + ptrdiff_t(size_t(y + 1) * size_t(w) * 3));
  }
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  uLongf zn = z.size();
  compress(z.data(), &zn, raw.data(), uLong(raw.size()));
  z.resize(zn);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = uint32_t(data.size());
    for (int k = 3; k >= 0; --k) png.push_back(uint8_t(n >> (8 * k)));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
    for (int k = 3; k >= 0; --k) png.push_back(uint8_t(crc >> (8 * k)));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {uint32_t(w), uint32_t(h)})
    for (int k = 3; k >= 0; --k) ihdr.push_back(uint8_t(v >> (8 * k)));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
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
