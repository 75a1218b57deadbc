// Shared by the DuckStation-style pack tests: replacement names written out by hand (the grammar's own format
// strings, never the pack's writer), pack folders of real images, and a pack handle that frees itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <xxhash.h>

#include "hdtex/duckstation_texture_pack.h"
#include "hdtex_fixture.h"

namespace duckfix {

namespace fs = std::filesystem;

// "texpage-P4-<hash>-<palette>-64x256-<ox>-<oy>-<tw>x<th>-P0-15": a P4 page part.
inline std::string p4_page_name(uint64_t hash, uint32_t tw = 16, uint32_t th = 16, uint32_t ox = 0, uint32_t oy = 0,
                                uint64_t palette = 0xFEDCBA9876543210ull) {
  char buf[256];
  std::snprintf(buf, sizeof(buf), "texpage-P4-%016llX-%016llX-64x256-%u-%u-%ux%u-P0-15",
                static_cast<unsigned long long>(hash), static_cast<unsigned long long>(palette), ox, oy, tw, th);
  return buf;
}

// A C16 upload of w x h words replaced whole.
inline std::string c16_upload_name(uint64_t hash, uint32_t w, uint32_t h) {
  char buf[256];
  std::snprintf(buf, sizeof(buf), "texupload-C16-%016llX-%ux%u-0-0-%ux%u", static_cast<unsigned long long>(hash), w,
                h, w, h);
  return buf;
}

struct PackCloser {
  void operator()(DuckTexturePack* p) const { duck_texture_pack_destroy(p); }
};
using PackPtr = std::unique_ptr<DuckTexturePack, PackCloser>;

// Opens the pack at `root`; the creation message lands in `err` when given.
inline PackPtr open(const fs::path& root, std::string* err = nullptr) {
  DuckTexturePack* p = nullptr;
  char buf[1024] = "";
  int r = duck_texture_pack_create(root.c_str(), &p, buf, sizeof(buf));
  if (err) *err = buf;
  return PackPtr(r == 1 ? p : nullptr);
}

inline DuckTexturePackInfo info(DuckTexturePack* p) {
  DuckTexturePackInfo i;
  duck_texture_pack_get_info(p, &i);
  return i;
}

// A small real PNG under `dir` with the given file name; folders are made as needed.
inline fs::path put_png(const fs::path& dir, const std::string& name, uint32_t w = 16, uint32_t h = 16) {
  fs::create_directories(dir);
  hdfix::write_png(dir / name, w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x7F));
  return dir / name;
}

// The 16-bit words of a VRAM area, row by row.
inline std::vector<uint16_t> area_words(const hdfix::Vram& v, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  std::vector<uint16_t> out;
  for (uint32_t r = y; r < y + h; r++)
    for (uint32_t c = x; c < x + w; c++) out.push_back(v.words[size_t(r) * 1024 + c]);
  return out;
}

// XXH3 of the words as little-endian bytes, as replacement names hash them.
inline uint64_t xxh_words(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return XXH3_64bits(b.data(), b.size());
}

// A hash as replacement names spell it: sixteen upper-case hexadecimal digits.
inline std::string hex16(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace duckfix
