// Shared by the HD-texture tests: real PNG files written with libpng, pack folders, a pack handle that frees
// itself, and a VRAM image to draw from.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hdtex/hd_texture_pack.h"
#include "support/test_tmp.h"

namespace hdfix {

namespace fs = std::filesystem;

// Writes an 8-bit RGBA PNG of w x h pixels (rows packed, w x 4 bytes each). False when libpng fails.
inline bool write_png(const fs::path& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; y++) png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * w * 4));
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

// A 2 x 2 picture: enough for a catalogue, which never decodes.
inline bool write_small_png(const fs::path& path) {
  return write_png(path, 2, 2, std::vector<uint8_t>(16, 0x80));
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct PackDeleter {
  void operator()(HdTexturePack* p) const { hd_texture_pack_destroy(p); }
};
using PackPtr = std::unique_ptr<HdTexturePack, PackDeleter>;

// Opens the pack at `root`; the error text lands in `err` when given.
inline PackPtr open_pack(const fs::path& root, std::string* err = nullptr) {
  HdTexturePack* p = nullptr;
  char buf[512];
  int r = hd_texture_pack_create(root.c_str(), &p, buf, sizeof(buf));
  if (err) *err = buf;
  if (r != 1) return PackPtr();
  return PackPtr(p);
}

// A flat pack folder of the given key names ("1f2e-00ff" and so on), each a real PNG.
inline fs::path make_flat_pack(const fs::path& dir, const std::vector<std::string>& stems) {
  fs::create_directories(dir);
  for (const std::string& s : stems) write_small_png(dir / (s + ".png"));
  return dir;
}

inline std::string key_name(uint32_t hash, uint32_t clut) {
  char buf[32];
  if (clut == HD_TEXTURE_CLUT_INDEX) std::snprintf(buf, sizeof(buf), "%08x-index", hash);
  else std::snprintf(buf, sizeof(buf), "%08x-%08x", hash, clut);
  return buf;
}

// 1024 x 512 words of VRAM.
struct Vram {
  std::vector<uint16_t> words = std::vector<uint16_t>(524288, 0);
  uint16_t& at(uint32_t x, uint32_t y) { return words[size_t(y % 512) * 1024 + (x % 1024)]; }
  const uint16_t* data() const { return words.data(); }
};

// Words of a w x h upload whose contents differ by `seed`.
inline std::vector<uint16_t> upload_words(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint16_t> v(size_t(w) * h);
  uint32_t s = seed * 2654435761u + 1;
  for (uint16_t& x : v) {
    s = s * 1664525u + 1013904223u;
    x = uint16_t(s >> 16);
  }
  return v;
}

}  // namespace hdfix
