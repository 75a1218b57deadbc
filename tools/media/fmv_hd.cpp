// The HD movie-frame pack's index and frames (see fmv_hd.h). Host code.
#include "fmv_hd.h"

#include <cstring>
#include <fstream>

#include "movie.h"

namespace tovrik_media {

namespace {

// Reduces pictures to coarse luma grids, finds a movie file and its frame starts on a raw disc
// image, and packs both into one little-endian index. Sector numbers from str_frame_sectors count
// from the start of the stream, so the start that disc_root_file reports has to be added before
// they reach fmv_hd_index as disc addresses. upscale_rgb stands apart and makes enlarged pictures.
// No state is kept between calls.
void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

}  // namespace

std::vector<uint8_t> fmv_hd_signature(const uint8_t* rgb, int w, int h) {
  std::vector<uint8_t> sig;
  for (int j = 0; j < kFmvHdSigH; ++j)
    for (int i = 0; i < kFmvHdSigW; ++i) {
      // Each cell ends where the next begins, so the grid covers the picture without gap or
      // overlap even when the size is no multiple of 16: h = 100 gives rows 0-5, 6-11, 12-17,
      // 18-24.
      const int y0 = h * j / kFmvHdSigH, y1 = h * (j + 1) / kFmvHdSigH;
      const int x0 = w * i / kFmvHdSigW, x1 = w * (i + 1) / kFmvHdSigW;
      uint64_t sum = 0, n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
          const uint8_t* p = rgb + (size_t(y) * w + x) * 3;
          // The weights add up to 256, so white gives exactly 255 and the mean fits a byte.
          sum += (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
        }
      // A picture narrower or lower than 16 leaves some cells without pixels; they become 0
      // instead of dividing by zero.
      sig.push_back(n ? uint8_t(sum / n) : 0);
    }
  return sig;
}

bool disc_root_file(const std::string& bin, const std::string& name, int32_t* lba, int32_t* sectors,
                    std::string* error) {
  constexpr size_t kRaw = 2352, kUser = 24;  // a Mode 2 Form 1 sector's data follows sync, header and subheader
  std::ifstream f(bin, std::ios::binary);
  auto sector = [&](uint32_t n, uint8_t* out) {
    f.seekg(std::streamoff(n * kRaw + kUser));
    return bool(f.read(reinterpret_cast<char*>(out), 2048));
  };
  uint8_t s[2048];
  if (!f || !sector(16, s) || s[0] != 1 || std::memcmp(s + 1, "CD001", 5))
    return *error = bin + ": no volume descriptor at sector 16", false;
  // The root folder's own record sits at byte 156 of the descriptor; as in every ISO 9660 record,
  // the start sector is at +2 and the byte size at +10, little-endian copy first.
  const uint32_t root = get32(s + 156 + 2), root_size = get32(s + 156 + 10);
  const std::string want = name + ";1";
  for (uint32_t at_sector = 0; at_sector * 2048 < root_size; ++at_sector) {
    if (!sector(root + at_sector, s)) break;
    // Records do not cross sectors: a zero length byte means the rest of this one is filler, and
    // the search goes on in the next.
    for (uint32_t at = 0; at + 33 < 2048 && s[at];) {
      const uint32_t len = s[at], name_len = s[at + 32];
      // The match is exact, case included, and `want` already carries the version suffix, so
      // callers pass the name without it.
      if (name_len == want.size() && !std::memcmp(s + at + 33, want.data(), name_len)) {
        *lba = int32_t(get32(s + at + 2));
        *sectors = int32_t((get32(s + at + 10) + 2047) / 2048);
        return true;
      }
      at += len;
    }
  }
  return *error = bin + ": no " + name + " in the root folder", false;
}

std::vector<int32_t> str_frame_sectors(const std::vector<uint8_t>& str) {
  std::vector<int32_t> starts;
  for (size_t u = 0; (u + 1) * kStrUnit <= str.size(); ++u) {
    const uint8_t* d = str.data() + u * kStrUnit + 8;  // past the subheader, written twice
    if (str[u * kStrUnit + 2] & 0x20) continue;       // Form 2: the sound
    // Only chunk 0 of a frame counts; its later chunks carry a higher number at +4.
    if (get16(d) != 0x0160 || get16(d + 4) != 0) continue;
    // The position in `starts` serves as the frame number, so a gap would shift all later frames.
    if (get32(d + 8) != starts.size()) return {};
    starts.push_back(int32_t(u));
  }
  return starts;
}

std::vector<uint8_t> fmv_hd_index(const std::vector<std::vector<uint8_t>>& sigs, int w, int h, int screen_w,
                                  int screen_h, int rate, int32_t first_lba, int32_t last_lba,
                                  const std::vector<int32_t>& frame_lba) {
  // The header takes 64 bytes: 8 of magic and fourteen words. Frame f's signature then starts at
  // 64 + 256 f, and the sector table follows the last signature, which holds only if each
  // signature has 256 bytes.
  std::vector<uint8_t> out(8);
  std::memcpy(out.data(), "FMVHD003", 8);
  for (uint32_t v : {uint32_t(sigs.size()), uint32_t(kFmvHdSigW), uint32_t(kFmvHdSigH), 1u, uint32_t(rate), 1u,
                     uint32_t(w), uint32_t(h), uint32_t(screen_w), uint32_t(screen_h)})
    put32(&out, v);
  put32(&out, uint32_t(-1));  // centred across and down
  put32(&out, uint32_t(-1));
  put32(&out, uint32_t(first_lba));
  put32(&out, uint32_t(last_lba));
  for (const auto& s : sigs) out.insert(out.end(), s.begin(), s.end());
  for (int32_t l : frame_lba) put32(&out, uint32_t(l));
  return out;
}

std::vector<uint8_t> upscale_rgb(const uint8_t* rgb, int w, int h, int scale) {
  const int ow = w * scale, oh = h * scale;
  std::vector<uint8_t> out(size_t(ow) * oh * 3);
  for (int y = 0; y < oh; ++y) {
    // Sample centres of the big picture mapped onto the small one, clamped at the edges.
    const double sy = (y + 0.5) / scale - 0.5;
    // At scale 2, row 0 maps to -0.25 and takes source row 0 unblended, while row 1 maps to 0.25
    // and takes a quarter of source row 1. Past the last centre both rows are the same one.
    const int y0 = sy < 0 ? 0 : int(sy), y1 = y0 + 1 < h ? y0 + 1 : h - 1;
    const double fy = sy < 0 ? 0 : sy - y0;
    for (int x = 0; x < ow; ++x) {
      const double sx = (x + 0.5) / scale - 0.5;
      const int x0 = sx < 0 ? 0 : int(sx), x1 = x0 + 1 < w ? x0 + 1 : w - 1;
      const double fx = sx < 0 ? 0 : sx - x0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int xx, int yy) { return double(rgb[(size_t(yy) * w + xx) * 3 + c]); };
        const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        out[(size_t(y) * ow + x) * 3 + c] = uint8_t(v + 0.5);
      }
    }
  }
  return out;
}

}  // namespace tovrik_media
