// Fixtures for the CHD tests: tiny synthetic cue/bin discs turned into CHDs by chdman, and hand-built CHDs
// (uncompressed map form) for metadata and header cases chdman never writes.
#pragma once
#include "disc/chd_codec.h"
#include "platform/plat_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace chdfix {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

inline void write_file(const fs::path& p, const void* data, size_t n) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(n));
}
inline void write_file(const fs::path& p, const Bytes& b) { write_file(p, b.data(), b.size()); }
inline void write_file(const fs::path& p, const std::string& s) { write_file(p, s.data(), s.size()); }
inline Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void put_msf(uint8_t* p, uint32_t lba) {
  uint32_t a = lba + 150;
  auto bcd = [](uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); };
  p[0] = bcd(a / 4500);
  p[1] = bcd((a / 75) % 60);
  p[2] = bcd(a % 75);
}

// A raw data sector: sync, header (mode 1 or 2), then a payload that alternates between a compressible
// pattern and noise, so the codecs see both kinds of hunk. Mode 1 sectors get valid P/Q parity.
inline void make_data_sector(uint8_t* s, uint32_t lba, int mode, std::mt19937& rng) {
  std::memcpy(s, kSync, 12);
  put_msf(s + 12, lba);
  s[15] = uint8_t(mode);
  for (int i = 16; i < 2352; i++) s[i] = (lba % 3 == 1) ? uint8_t(rng()) : uint8_t(lba * 7 + i / 64);
  if (mode == 1) {
    std::memset(s + 2068, 0, 8);  // the reserved bytes before the parity
    PS1::chd_ecc_generate(s);
  }
}

// Stereo 16-bit little-endian samples of two slow tones (FLAC and LZMA both find structure in it).
inline void make_audio_sector(uint8_t* s, uint32_t index) {
  for (int i = 0; i < 588; i++) {
    uint32_t t = index * 588 + uint32_t(i);
    int16_t l = int16_t(((t * 37) % 2000) * 8 - 8000), r = int16_t(((t * 53) % 1500) * 10 - 7500);
    s[i * 4 + 0] = uint8_t(l);
    s[i * 4 + 1] = uint8_t(uint16_t(l) >> 8);
    s[i * 4 + 2] = uint8_t(r);
    s[i * 4 + 3] = uint8_t(uint16_t(r) >> 8);
  }
}

inline PlatRunResult run_tool(const std::vector<std::string>& argv, std::string* log) {
  return plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) { (*log += l) += '\n'; }, nullptr, 60000);
}

// Runs chdman createcd on `cue`, then has chdman open the result itself: this chdman writes a damaged hunk map
// for images of only a few hunks, so fixtures stay above that size and a fault of chdman is named as one.
inline bool chdman_createcd(const fs::path& cue, const fs::path& out, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"chdman", "createcd", "-f", "-i", cue.string(), "-o", out.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string log;
  PlatRunResult r = run_tool(argv, &log);
  EXPECT_EQ(r.exit_code, 0u) << "chdman createcd failed: " << r.error << "\n" << log;
  if (r.exit_code != 0) return false;
  r = run_tool({"chdman", "info", "-i", out.string()}, &log);
  EXPECT_EQ(r.exit_code, 0u) << "chdman cannot read the CHD it wrote (fixture too small?)\n" << log;
  return r.exit_code == 0;
}

// ---- hand-built CHDs ----------------------------------------------------------------------------------------
struct HandChd {
  uint32_t version = 5;
  uint32_t hunk_bytes = 19584;
  uint32_t compressor0 = 0;
  uint64_t logical_bytes = 0;  // 0: the frames' size rounded up to whole hunks
  std::vector<std::pair<std::string, std::string>> meta;  // tag, text (stored with a terminating zero)
  Bytes frames;  // 2448 bytes each
  int64_t map_entry_past_end = -1;  // when >= 0, that hunk's map entry points past the end of the file
  int64_t meta_next_past_end = -1;  // when >= 0, that metadata item's next offset points past the end of the file
};

inline void put_be(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; i--, v >>= 8) b[at + size_t(i)] = uint8_t(v);
}

// Header, metadata chain, raw map, then the hunks at multiples of the hunk size.
inline Bytes build_chd(const HandChd& c) {
  uint32_t hb = c.hunk_bytes ? c.hunk_bytes : 2448;
  uint64_t hunks = (c.frames.size() + hb - 1) / hb;
  uint64_t logical = c.logical_bytes ? c.logical_bytes : hunks * hb;
  Bytes f(124, 0);
  std::memcpy(f.data(), "MComprHD", 8);
  put_be(f, 8, c.version == 5 ? 124 : 108, 4);
  put_be(f, 12, c.version, 4);
  put_be(f, 16, c.compressor0, 4);
  put_be(f, 32, logical, 8);
  put_be(f, 56, c.hunk_bytes, 4);
  put_be(f, 60, 2448, 4);
  // Metadata items, chained in order.
  uint64_t meta_at = c.meta.empty() ? 0 : f.size();
  for (size_t i = 0; i < c.meta.size(); i++) {
    size_t at = f.size();
    const std::string& text = c.meta[i].second;
    f.resize(at + 16 + text.size() + 1, 0);
    for (int k = 0; k < 4; k++) f[at + size_t(k)] = uint8_t(c.meta[i].first[size_t(k)]);
    f[at + 4] = 1;
    put_be(f, at + 5, text.size() + 1, 3);
    put_be(f, at + 8, int64_t(i) == c.meta_next_past_end ? (uint64_t(1) << 40) : i + 1 < c.meta.size() ? f.size() : 0,
           8);
    std::memcpy(&f[at + 16], text.data(), text.size());
  }
  put_be(f, 48, meta_at, 8);
  // A header may claim more hunks than there are: the map then covers only the stored ones.
  uint64_t map_hunks = std::min<uint64_t>(logical / hb + (logical % hb ? 1 : 0), hunks);
  size_t map_at = f.size();
  put_be(f, 40, map_at, 8);
  f.resize(map_at + map_hunks * 4, 0);
  uint64_t first_unit = (f.size() + hb - 1) / hb;
  for (uint64_t h = 0; h < map_hunks && h < hunks; h++) {
    uint64_t unit = first_unit + h;
    if (int64_t(h) == c.map_entry_past_end) unit = first_unit + hunks + 5;
    put_be(f, map_at + h * 4, unit, 4);
  }
  f.resize(first_unit * hb, 0);
  Bytes data = c.frames;
  data.resize(hunks * hb, 0);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// `count` frames whose first 8 bytes hold their own CHD frame index (big-endian), so a read shows which frame
// served it; the rest of the sector is a fill derived from the index.
inline Bytes stamped_frames(uint32_t count) {
  Bytes b(size_t(count) * 2448, 0);
  for (uint32_t i = 0; i < count; i++) {
    uint8_t* f = &b[size_t(i) * 2448];
    for (int k = 0; k < 2352; k++) f[k] = uint8_t(i + k);
    put_be(b, size_t(i) * 2448, i, 8);
  }
  return b;
}

inline std::string cht2(int track, const std::string& type, int frames, int pregap = 0,
                        const std::string& pgtype = "MODE1") {
  return "TRACK:" + std::to_string(track) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
         " PREGAP:" + std::to_string(pregap) + " PGTYPE:" + pgtype + " PGSUB:NONE POSTGAP:0";
}

}  // namespace chdfix
