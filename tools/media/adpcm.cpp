// ADPCM encoding (adpcm.h): the per-unit search over filters and ranges, the SPU block layout and the XA sound group
// layout (parameters for units 0-3, 0-7 and 4-7 in its 16-byte header, then 28 words holding one nibble of every unit).
#include "adpcm.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace tovrik_media {
namespace {

const int32_t kK0[5] = {0, 60, 115, 98, 122};
const int32_t kK1[5] = {0, 0, -52, -55, -60};

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

int32_t decode_one(int32_t nibble, int range, int filter, const AdpcmHistory& h) {
  const int32_t s = int32_t(int16_t(uint16_t(uint32_t(nibble) << 12))) >> range;
  return clamp16(s + ((kK0[filter] * h.h1 + kK1[filter] * h.h2 + 32) >> 6));
}

// 28 samples at `in` (stride `step`) as nibbles with the best of `filters` filters and ranges 0-12; the history
// moves on by the samples the decoder will make. Returns the parameter byte (range | filter << 4).
uint8_t encode_unit(const int16_t* in, size_t step, int filters, AdpcmHistory* h, uint8_t nibbles[28]) {
  std::memset(nibbles, 0, 28);
  int64_t best = INT64_MAX;
  uint8_t best_param = 0;
  AdpcmHistory best_h = *h;
  uint8_t trial[28];
  for (int f = 0; f < filters; ++f)
    for (int r = 0; r <= 12; ++r) {
      AdpcmHistory t = *h;
      int64_t err = 0;
      for (int k = 0; k < 28 && err < best; ++k) {
        const int32_t x = in[k * step];
        const int32_t predicted = (kK0[f] * t.h1 + kK1[f] * t.h2 + 32) >> 6;
        // The nibble whose decoded sample is nearest x: (x - predicted) in steps of 2^(12 - range), rounded.
        const int32_t unit = 1 << (12 - r);
        int32_t q = (x - predicted) >= 0 ? ((x - predicted) + unit / 2) / unit : -((predicted - x + unit / 2) / unit);
        q = q < -8 ? -8 : q > 7 ? 7 : q;
        int32_t s = decode_one(q, r, f, t);
        // Clamping can make the neighbour nibble nearer.
        for (int32_t alt : {q - 1, q + 1}) {
          if (alt < -8 || alt > 7) continue;
          const int32_t sa = decode_one(alt, r, f, t);
          if (std::abs(sa - x) < std::abs(s - x)) q = alt, s = sa;
        }
        trial[k] = uint8_t(q & 15);
        err += int64_t(s - x) * (s - x);
        t.h2 = t.h1;
        t.h1 = s;
      }
      if (err < best) {
        best = err;
        best_param = uint8_t(r | f << 4);
        best_h = t;
        std::memcpy(nibbles, trial, 28);
      }
    }
  *h = best_h;
  return best_param;
}

}  // namespace

std::vector<uint8_t> spu_adpcm_encode(const int16_t* samples, size_t count, bool loop) {
  const size_t blocks = count ? (count + 27) / 28 : 1;
  std::vector<int16_t> padded(blocks * 28, 0);
  std::memcpy(padded.data(), samples, count * sizeof(int16_t));
  std::vector<uint8_t> out(blocks * 16, 0);
  AdpcmHistory h;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t nib[28];
    uint8_t* o = &out[b * 16];
    o[0] = encode_unit(&padded[b * 28], 1, 5, &h, nib);
    o[1] = uint8_t((b == 0 && loop ? 4 : 0) | (b + 1 == blocks ? (loop ? 3 : 1) : 0));
    for (int k = 0; k < 28; k += 2) o[2 + k / 2] = uint8_t(nib[k] | nib[k + 1] << 4);
  }
  return out;
}

std::vector<int16_t> spu_adpcm_decode(const uint8_t* blocks, size_t bytes) {
  std::vector<int16_t> out;
  AdpcmHistory h;
  for (size_t at = 0; at + 16 <= bytes; at += 16) {
    const int range = (blocks[at] & 15) > 12 ? 12 : blocks[at] & 15;
    const int filter = (blocks[at] >> 4) < 5 ? blocks[at] >> 4 : 0;
    for (int k = 0; k < 28; ++k) {
      const int32_t nibble = (blocks[at + 2 + k / 2] >> (4 * (k & 1))) & 15;
      const int32_t s = decode_one(nibble, range, filter, h);
      h.h2 = h.h1;
      h.h1 = s;
      out.push_back(int16_t(s));
    }
  }
  return out;
}

void xa_encode_group(const int16_t* in, bool stereo, AdpcmHistory* history, uint8_t out[128]) {
  std::memset(out, 0, 128);
  for (int u = 0; u < 8; ++u) {
    uint8_t nib[28];
    // Mono: unit u holds samples 28u..28u+27. Stereo: units 2p (left) and 2p+1 (right) hold frames 28p..28p+27.
    const int16_t* src = stereo ? in + (u / 2) * 56 + (u & 1) : in + u * 28;
    const uint8_t param = encode_unit(src, stereo ? 2 : 1, 4, &history[stereo ? (u & 1) : 0], nib);
    out[4 + u] = param;
    if (u < 4) out[u] = param;
    else out[8 + u] = param;
    for (int k = 0; k < 28; ++k) out[16 + 4 * k + u / 2] |= uint8_t(nib[k] << (4 * (u & 1)));
  }
}

}  // namespace tovrik_media
