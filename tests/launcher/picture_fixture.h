// Picture files the launcher's image tests decode, written by the test itself: PNG by python3 (zlib and struct, an
// encoder that is not the decoder under test) from raw RGBA bytes or one fill colour, and TGA by hand. Test thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"

namespace picture_test {

// Raw RGBA rows in a file for python to read ("-" when the picture is one colour).
inline bool python_png(const std::filesystem::path& out, int w, int h, const std::string& raw_file,
                       uint32_t fill_rgba) {
  static const char kScript[] =
      "import struct, sys, zlib\n"
      "out, w, h, raw, fill = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])\n"
      "if raw == '-':\n"
      "    row = b'\\0' + fill.to_bytes(4, 'big') * w\n"
      "    data = row * h\n"
      "else:\n"
      "    px = open(raw, 'rb').read()\n"
      "    data = b''.join(b'\\0' + px[y * w * 4:(y + 1) * w * 4] for y in range(h))\n"
      "def chunk(t, d):\n"
      "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))\n"
      "png += chunk(b'IDAT', zlib.compress(data, 6)) + chunk(b'IEND', b'')\n"
      "open(out, 'wb').write(png)\n";
  const std::vector<std::string> argv = {PYTHON3, "-c", kScript, out.string(), std::to_string(w), std::to_string(h),
                                         raw_file, std::to_string(fill_rgba)};
  return plat_run(argv, {}, nullptr, nullptr, 120000).exit_code == 0;
}

// A PNG of `rgba` (w x h x 4 bytes, rows top to bottom).
inline bool write_png(const std::filesystem::path& out, int w, int h, const std::vector<uint8_t>& rgba) {
  const std::filesystem::path raw = out.string() + ".rgba";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
  const bool ok = python_png(out, w, h, raw.string(), 0);
  std::filesystem::remove(raw);
  return ok;
}

// A PNG of one colour (0xRRGGBBAA), cheap at any size.
inline bool write_png_fill(const std::filesystem::path& out, int w, int h, uint32_t rgba) {
  return python_png(out, w, h, "-", rgba);
}

// An uncompressed true-colour TGA with alpha, rows stored top to bottom.
inline void write_tga(const std::filesystem::path& out, int w, int h, const std::vector<uint8_t>& rgba) {
  std::string f(18, '\0');
  f[2] = 2;
  f[12] = char(w & 0xFF), f[13] = char(w >> 8), f[14] = char(h & 0xFF), f[15] = char(h >> 8);
  f[16] = 32;
  f[17] = 0x28;  // 8 alpha bits, origin top-left
  for (size_t i = 0; i < rgba.size(); i += 4)
    f += {char(rgba[i + 2]), char(rgba[i + 1]), char(rgba[i]), char(rgba[i + 3])};  // B, G, R, A
  std::ofstream(out, std::ios::binary) << f;
}

// A w x h picture of one colour per 8 x 8-aligned quadrant: red, green, blue and white, opaque.
inline std::vector<uint8_t> quadrants(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
      static const uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {250, 250, 250}};
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = colours[q][0], p[1] = colours[q][1], p[2] = colours[q][2], p[3] = 255;
    }
  return px;
}

}  // namespace picture_test
