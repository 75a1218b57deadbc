// Movie encoding (movie.h): colour conversion, the forward DCT, quantisation and the run-length codes, and the
// sector layout.
#include "movie.h"

#include "adpcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovrik_media {

// Flat: the DC and every AC coefficient in steps of 2 of the orthonormal DCT; an AC step of 16 keeps the
// decoder's (value * step) & ~7 exact.
const uint8_t kMovieQuant[64] = {
    2,  16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

namespace {

// Transmission order k -> row * 8 + column of the coefficient (the JPEG zig-zag).
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Orthonormal 2D DCT of the 8 x 8 samples `s` (row by row) into `f` (row u = vertical frequency).
void dct8x8(const double s[64], double f[64]) {
  static double basis[8][8];
  static bool ready = false;
  if (!ready) {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        basis[u][x] = (u ? 0.5 : std::sqrt(0.125)) * std::cos((2 * x + 1) * u * M_PI / 16);
    ready = true;
  }
  double t[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double a = 0;
      for (int x = 0; x < 8; ++x) a += basis[u][x] * s[8 * y + x];
      t[8 * y + u] = a;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double a = 0;
      for (int y = 0; y < 8; ++y) a += basis[v][y] * t[8 * y + u];
      f[8 * v + u] = a;
    }
}

int clamp10(double v) { return int(std::max(-512.0, std::min(511.0, std::round(v)))); }

// One block: in the orthonormal DCT's terms the decoder rebuilds the DC coefficient as value * q and each AC
// one as value * q * scale / 8 (its dequantiser's and its transform's gains together).
void encode_block(const double s[64], std::vector<uint16_t>* out) {
  double f[64];
  dct8x8(s, f);
  out->push_back(uint16_t(kMovieScale << 10 | (clamp10(f[0] / kMovieQuant[0]) & 0x3FF)));
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = clamp10(f[kZigzag[k]] * 8.0 / (kMovieQuant[k] * kMovieScale));
    if (!v) {
      ++run;
      continue;
    }
    out->push_back(uint16_t(run << 10 | (v & 0x3FF)));
    run = 0;
  }
  out->push_back(0xFE00u);
}

}  // namespace

std::vector<uint16_t> mdec_encode_picture(const uint8_t* rgb, int w, int h) {
  std::vector<uint16_t> out;
  for (int mx = 0; mx < w; mx += 16)
    for (int my = 0; my < h; my += 16) {
      double y[16][16], cb[8][8] = {}, cr[8][8] = {};
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
          const uint8_t* p = rgb + 3 * (size_t(my + j) * size_t(w) + size_t(mx + i));
          const double r = p[0], g = p[1], b = p[2];
          const double l = 0.299 * r + 0.587 * g + 0.114 * b;
          y[j][i] = l - 128.0;
          cb[j / 2][i / 2] += (b - l) / 1.772 / 4.0;
          cr[j / 2][i / 2] += (r - l) / 1.402 / 4.0;
        }
      double s[64];
      for (int k = 0; k < 64; ++k) s[k] = cr[k / 8][k % 8];
      encode_block(s, &out);
      for (int k = 0; k < 64; ++k) s[k] = cb[k / 8][k % 8];
      encode_block(s, &out);
      for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 64; ++k) s[k] = y[(b / 2) * 8 + k / 8][(b % 2) * 8 + k % 8];
        encode_block(s, &out);
      }
    }
  // The decode command's word and the stream fill whole 32-word DMA blocks; the decoder takes 0xFE00 between
  // blocks as padding.
  while ((out.size() / 2 + 1) % 32 || out.size() % 2) out.push_back(0xFE00u);
  return out;
}

std::vector<uint8_t> str_layout(const std::vector<std::vector<uint16_t>>& frames, int w, int h) {
  size_t per = 1;
  for (const auto& f : frames) per = std::max(per, (f.size() * 2 + kStrPayload - 1) / kStrPayload);
  std::vector<uint8_t> out(frames.size() * per * kStrSector, 0);
  auto put16 = [](uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); };
  auto put32 = [&](uint8_t* p, uint32_t v) { put16(p, v), put16(p + 2, v >> 16); };
  for (size_t n = 0; n < frames.size(); ++n) {
    const std::vector<uint16_t>& f = frames[n];
    for (size_t s = 0; s < per; ++s) {
      uint8_t* sec = &out[(n * per + s) * kStrSector];
      put16(sec, 0x0160), put16(sec + 2, 0x8001), put16(sec + 4, uint32_t(s)), put16(sec + 6, uint32_t(per));
      put32(sec + 8, uint32_t(n)), put32(sec + 12, uint32_t(f.size() / 2));
      put16(sec + 16, uint32_t(w)), put16(sec + 18, uint32_t(h)), put16(sec + 20, uint32_t(frames.size()));
      put16(sec + 22, uint32_t(per));
      const size_t from = s * kStrPayload, bytes = f.size() * 2;
      if (from < bytes)
        std::memcpy(sec + kStrHeader, reinterpret_cast<const uint8_t*>(f.data()) + from,
                    std::min(kStrPayload, bytes - from));
    }
  }
  return out;
}

std::vector<uint8_t> str_layout_xa(const std::vector<std::vector<uint16_t>>& frames, int w, int h,
                                   const std::vector<int16_t>& sound) {
  const std::vector<uint8_t> plain = str_layout(frames, w, h);
  const size_t per = frames.empty() ? 0 : plain.size() / kStrSector / frames.size();
  if (per + (kStrSlot + kStrXaEvery - 1) / kStrXaEvery > size_t(kStrSlot)) return {};
  std::vector<uint8_t> out(frames.size() * kStrSlot * kStrUnit, 0);
  auto unit = [&](size_t n, uint8_t channel, uint8_t submode, uint8_t coding) {
    uint8_t* u = &out[n * kStrUnit];
    for (int k = 0; k < 2; ++k) u[4 * k] = kStrAudioFile, u[4 * k + 1] = channel, u[4 * k + 2] = submode, u[4 * k + 3] = coding;
    return u + 8;
  };
  AdpcmHistory history;
  size_t sound_at = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    size_t placed = 0;
    for (size_t n = k * kStrSlot; n < (k + 1) * kStrSlot; ++n) {
      if (n % kStrXaEvery == size_t(kStrXaPhase)) {
        uint8_t* data = unit(n, kStrAudioChannel, 0x64, 0x00);  // audio, Form 2, real-time
        int16_t samples[kXaSamplesPerSector(false)] = {};
        for (size_t i = 0; i < kXaSamplesPerSector(false) && sound_at + i < sound.size(); ++i)
          samples[i] = sound[sound_at + i];
        sound_at += kXaSamplesPerSector(false);
        for (int g = 0; g < 18; ++g) xa_encode_group(samples + g * 224, false, &history, data + g * 128);
      } else if (placed < per) {
        uint8_t* data = unit(n, 1, 0x48, 0);  // data, real-time
        std::memcpy(data, &plain[(k * per + placed++) * kStrSector], kStrSector);
        data[22] = uint8_t(kStrSlot);  // the header's slot: the interleaved layout's, not the plain one's
        data[23] = 0;
      } else {
        unit(n, 1, 0x48, 0);
      }
    }
  }
  if (!out.empty()) {
    uint8_t* last = &out[out.size() - kStrUnit];
    last[2] = last[6] = uint8_t(last[2] | 0x81);  // end of record and of file
  }
  return out;
}

}  // namespace tovrik_media
