// The MDEC's arithmetic: run-length block decoding with dequantisation, the 8x8 transform, colour conversion to
// 24- and 15-bit pixels, and the self-test that compares the fast forms with the plain ones. Called by the decoder,
// its tests and benchmarks. Any thread; stateless, allocates nothing (the decoder's hot path).
//
// Sections: helpers | block decoder | transform | colour conversion | macroblock | self-test
//
// The arithmetic is binding bit for bit. The fast forms use SSE2 (always there on x86-64): pmaddwd gives the
// 16x16-bit products summed in pairs into 32-bit lanes, which wraps exactly as the formulas' 32-bit sums do, so
// the fast transform equals the plain one for every matrix a savestate can hold, not only for command 3's.
#include "cdrom_spu/mdec_kernels.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MDEC_SSE2 1
#else
#define MDEC_SSE2 0
#endif

const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// ---- Helpers ------------------------------------------------------------------------------------------------------
namespace {

inline int32_t sx10(uint32_t h) { return int32_t((h & 0x3FFu) ^ 0x200u) - 0x200; }
inline int32_t sx9(int32_t v) { return int32_t((uint32_t(v) & 0x1FFu) ^ 0x100u) - 0x100; }
inline int32_t clamp8(int32_t v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
inline int16_t clamp_coef(int32_t c) { return int16_t(c < -16384 ? -16384 : c > 16383 ? 16383 : c); }
// The dequantiser rounds its products toward zero by this much.
inline int32_t round_adj(int32_t v) { return v == 0 ? 0 : v < 0 ? 8 : -8; }
// A 32-bit sum plus the rounding constant, shifted arithmetically: the sums wrap as 32-bit integers.
inline int32_t round15(uint32_t sum) { return int32_t(sum + 0x4000u) >> 15; }
inline int16_t low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

inline int32_t red_delta(int32_t cr) { return (359 * cr + 128) >> 8; }
inline int32_t green_delta(int32_t cb, int32_t cr) { return (((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8; }
inline int32_t blue_delta(int32_t cb) { return (454 * cb + 128) >> 8; }
inline uint32_t c5(int32_t v) {
  uint32_t c = ((uint32_t(v + 128) & ~3u) + 4u) >> 3;
  return c > 31 ? 31 : c;
}

}  // namespace

// ---- Block decoder -------------------------------------------------------------------------------------------------
bool mdec_block_coefficients(int16_t x[64], const uint8_t q[64], const uint16_t* in, uint32_t end, uint32_t* pos_io,
                             bool* any_ac) {
  std::memset(x, 0, 64 * sizeof x[0]);
  *any_ac = false;
  uint32_t pos = *pos_io;
  if (pos >= end) return false;
  // 0xFE00 between blocks is padding, unless it is the last halfword: then it is the DC word itself.
  while (in[pos] == 0xFE00u && pos + 1 < end) pos++;
  const uint32_t dc = in[pos++];
  const int32_t scale = int32_t(dc >> 10);
  int32_t v = sx10(dc);
  x[0] = clamp_coef(q[0] ? v * q[0] * 16 + round_adj(v) : v * 32);  // the scale never applies to DC
  bool ac = false;
  for (uint32_t k = 0; pos < end;) {
    const uint32_t h = in[pos++];
    if (h == 0xFE00u) break;
    k += (h >> 10) + 1;
    if (k > 63) break;  // a run past the block ends it; what follows is the next block
    v = sx10(h);
    const int32_t qs = q[k] * scale;
    const int16_t c = clamp_coef(qs ? ((v * qs) & ~7) * 2 + round_adj(v) : v * 32);
    x[zigzag_to_linear[k]] = c;
    ac |= c != 0;
    if (k == 63) break;
  }
  *pos_io = pos;
  *any_ac = ac;
  return true;
}

bool decode_rle_block(int16_t x[64], const uint8_t q[64], const int16_t m[64], const uint16_t* in, uint32_t end,
                      uint32_t* pos) {
  bool any_ac;
  if (!mdec_block_coefficients(x, q, in, end, pos, &any_ac)) return false;
  if (any_ac) idct_block_sse2(x, m);
  else idct_block_dc_only(x, m);
  return true;
}

// ---- Transform ----------------------------------------------------------------------------------------------------
void mdec_idct_block_plain(int16_t x[64], const int16_t m[64]) {
  int16_t u[64];
  for (int r = 0; r < 8; r++)
    for (int j = 0; j < 8; j++) {
      uint32_t sum = 0;
      for (int k = 0; k < 8; k++) sum += uint32_t(int32_t(m[8 * j + k]) * int32_t(x[8 * r + k]));
      u[8 * j + r] = low16(round15(sum));
    }
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) {
      uint32_t sum = 0;
      for (int k = 0; k < 8; k++) sum += uint32_t(int32_t(m[8 * j + k]) * int32_t(u[8 * i + k]));
      x[8 * i + j] = int16_t(clamp8(sx9(round15(sum))));
    }
}

#if MDEC_SSE2
namespace {

inline __m128i load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline bool all_zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF; }

// Four pmaddwd results (four pair sums each) reduced to the four full sums.
inline __m128i reduce4(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(p0, p1), _mm_unpackhi_epi32(p0, p1));
  const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(p2, p3), _mm_unpackhi_epi32(p2, p3));
  return _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
}

// The eight dot products of row `v` with the matrix rows, rounded and shifted by 15: j = 0-3 in lo, 4-7 in hi.
inline void row_dots(__m128i v, const __m128i mr[8], __m128i* lo, __m128i* hi) {
  const __m128i round = _mm_set1_epi32(0x4000);
  *lo = _mm_srai_epi32(_mm_add_epi32(reduce4(_mm_madd_epi16(mr[0], v), _mm_madd_epi16(mr[1], v),
                                             _mm_madd_epi16(mr[2], v), _mm_madd_epi16(mr[3], v)),
                                     round),
                       15);
  *hi = _mm_srai_epi32(_mm_add_epi32(reduce4(_mm_madd_epi16(mr[4], v), _mm_madd_epi16(mr[5], v),
                                             _mm_madd_epi16(mr[6], v), _mm_madd_epi16(mr[7], v)),
                                     round),
                       15);
}

// 32-bit lanes to 16-bit lanes keeping the low 16 bits (packs alone would saturate).
inline __m128i pack_low16(__m128i lo, __m128i hi) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// 32-bit lanes to samples: the low nine bits as a signed number, limited to -128..127.
inline __m128i pack_samples(__m128i lo, __m128i hi) {
  const __m128i s = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 23), 23), _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23));
  return _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
}

inline void transpose8(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

void idct_block_sse2(int16_t x[64], const int16_t m[64]) {
  __m128i mr[8], v[8], lo, hi;
  for (int j = 0; j < 8; j++) mr[j] = load8(m + 8 * j);
  // Pass 1 row r gives column r of U: rows are computed, then transposed. A zero row gives zeros exactly
  // ((0 + 0x4000) >> 15 = 0), so it is not multiplied.
  for (int r = 0; r < 8; r++) {
    const __m128i xr = load8(x + 8 * r);
    if (all_zero(xr)) {
      v[r] = _mm_setzero_si128();
      continue;
    }
    row_dots(xr, mr, &lo, &hi);
    v[r] = pack_low16(lo, hi);
  }
  transpose8(v);
  for (int i = 0; i < 8; i++) {
    if (all_zero(v[i])) {
      store8(x + 8 * i, _mm_setzero_si128());
      continue;
    }
    row_dots(v[i], mr, &lo, &hi);
    store8(x + 8 * i, pack_samples(lo, hi));
  }
}

void idct_block_dc_only(int16_t x[64], const int16_t m[64]) {
  const int32_t x0 = x[0];
  // (M[8j], 1) pairs against (U0[i], 0x4000): pmaddwd gives M[8j]·U0[i] + 0x4000 in one step.
  const __m128i one = _mm_set1_epi16(1);
  const __m128i col = _mm_setr_epi16(m[0], m[8], m[16], m[24], m[32], m[40], m[48], m[56]);
  const __m128i a_lo = _mm_unpacklo_epi16(col, one), a_hi = _mm_unpackhi_epi16(col, one);
  for (int i = 0; i < 8; i++) {
    const int16_t u0 = low16(round15(uint32_t(x0 * m[8 * i])));
    const __m128i b = _mm_set1_epi32(int32_t((0x4000u << 16) | uint16_t(u0)));
    store8(x + 8 * i, pack_samples(_mm_srai_epi32(_mm_madd_epi16(a_lo, b), 15),
                                   _mm_srai_epi32(_mm_madd_epi16(a_hi, b), 15)));
  }
}
#else
void idct_block_sse2(int16_t x[64], const int16_t m[64]) { mdec_idct_block_plain(x, m); }

void idct_block_dc_only(int16_t x[64], const int16_t m[64]) {
  const int32_t x0 = x[0];
  int16_t u0[8];
  for (int i = 0; i < 8; i++) u0[i] = low16(round15(uint32_t(x0 * m[8 * i])));
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) x[8 * i + j] = int16_t(clamp8(sx9(round15(uint32_t(m[8 * j] * u0[i])))));
}
#endif

// ---- Colour conversion ----------------------------------------------------------------------------------------
void mdec_encode_row24_plain(uint8_t out[24], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                             bool is_signed) {
  const int32_t bias = is_signed ? 0 : 128;
  for (int p = 0; p < 8; p++) {
    const int32_t b = cb[p >> 1], r = cr[p >> 1];
    out[3 * p + 0] = uint8_t(clamp8(sx9(y[p] + red_delta(r))) + bias);
    out[3 * p + 1] = uint8_t(clamp8(sx9(y[p] + green_delta(b, r))) + bias);
    out[3 * p + 2] = uint8_t(clamp8(sx9(y[p] + blue_delta(b))) + bias);
  }
}

void mdec_encode_row15_plain(uint8_t out[16], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                             uint16_t xor_mask) {
  for (int p = 0; p < 8; p++) {
    const int32_t b = cb[p >> 1], r = cr[p >> 1];
    const uint32_t px = c5(clamp8(sx9(y[p] + red_delta(r)))) | c5(clamp8(sx9(y[p] + green_delta(b, r)))) << 5 |
                        c5(clamp8(sx9(y[p] + blue_delta(b)))) << 10;
    const uint32_t w = px ^ xor_mask;
    out[2 * p] = uint8_t(w);
    out[2 * p + 1] = uint8_t(w >> 8);
  }
}

#if MDEC_SSE2
namespace {

// The three colour deltas of four chroma pairs, each repeated for the two pixels that share the pair.
inline void color_deltas(const int16_t cb[4], const int16_t cr[4], __m128i* dr, __m128i* dg, __m128i* db) {
  const __m128i vcb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
  const __m128i vcr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
  const __m128i one = _mm_set1_epi16(1);
  // (c, 1) pairs against (factor, 128) give factor·c + 128 in 32 bits (359·128 does not fit 16).
  const __m128i r32 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(vcr, one), _mm_set1_epi32((128 << 16) | 359)), 8);
  const __m128i b32 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(vcb, one), _mm_set1_epi32((128 << 16) | 454)), 8);
  // −88·Cb and −183·Cr fit 16 bits; their sum does not.
  const __m128i g1 = _mm_and_si128(_mm_mullo_epi16(vcb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
  const __m128i g2 = _mm_and_si128(_mm_mullo_epi16(vcr, _mm_set1_epi16(-183)), _mm_set1_epi16(~7));
  const __m128i g32 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(g1, g2), one), _mm_set1_epi32(128)), 8);
  const __m128i r16 = _mm_packs_epi32(r32, r32), g16 = _mm_packs_epi32(g32, g32), b16 = _mm_packs_epi32(b32, b32);
  *dr = _mm_unpacklo_epi16(r16, r16);
  *dg = _mm_unpacklo_epi16(g16, g16);
  *db = _mm_unpacklo_epi16(b16, b16);
}

// Y + delta (exact in 16 bits for samples and deltas in range), low nine bits signed, limited to -128..127.
inline __m128i component(__m128i y, __m128i d) {
  const __m128i v = _mm_add_epi16(y, d);
  const __m128i s = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
  return _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
}

// Four pixels held as R, G, B, 0 bytes of four 32-bit lanes, packed into the low 12 bytes.
inline __m128i pack_rgb12(__m128i p) {
  const __m128i lanes = _mm_or_si128(_mm_and_si128(p, _mm_set1_epi64x(0xFFFFFF)),
                                     _mm_and_si128(_mm_srli_epi64(p, 8), _mm_set1_epi64x(0xFFFFFF000000ll)));
  return _mm_or_si128(_mm_move_epi64(lanes), _mm_slli_si128(_mm_unpackhi_epi64(lanes, _mm_setzero_si128()), 6));
}

}  // namespace

void mdec_encode_row24_sse2(uint8_t out[24], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                            bool is_signed) {
  __m128i dr, dg, db;
  color_deltas(cb, cr, &dr, &dg, &db);
  const __m128i vy = load8(y);
  // The output byte is the low byte of the value (signed) or of the value + 128 (unsigned).
  const __m128i bias = _mm_set1_epi16(is_signed ? 0 : 128), low = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
  const __m128i r8 = _mm_packus_epi16(_mm_and_si128(_mm_add_epi16(component(vy, dr), bias), low), zero);
  const __m128i g8 = _mm_packus_epi16(_mm_and_si128(_mm_add_epi16(component(vy, dg), bias), low), zero);
  const __m128i b8 = _mm_packus_epi16(_mm_and_si128(_mm_add_epi16(component(vy, db), bias), low), zero);
  const __m128i rg = _mm_unpacklo_epi8(r8, g8), b0 = _mm_unpacklo_epi8(b8, zero);
  const __m128i first = pack_rgb12(_mm_unpacklo_epi16(rg, b0)), second = pack_rgb12(_mm_unpackhi_epi16(rg, b0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, _mm_slli_si128(second, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(second, 4));
}

void mdec_encode_row15_sse2(uint8_t out[16], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                            uint16_t xor_mask) {
  __m128i dr, dg, db;
  color_deltas(cb, cr, &dr, &dg, &db);
  const __m128i vy = load8(y);
  const __m128i k128 = _mm_set1_epi16(128), not3 = _mm_set1_epi16(~3), four = _mm_set1_epi16(4),
                k31 = _mm_set1_epi16(31);
  auto five = [&](__m128i v) {
    const __m128i u = _mm_add_epi16(v, k128);
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_and_si128(u, not3), four), 3), k31);
  };
  const __m128i px = _mm_or_si128(_mm_or_si128(five(component(vy, dr)), _mm_slli_epi16(five(component(vy, dg)), 5)),
                                  _mm_slli_epi16(five(component(vy, db)), 10));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(px, _mm_set1_epi16(int16_t(xor_mask))));
}
#else
void mdec_encode_row24_sse2(uint8_t out[24], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                            bool is_signed) {
  mdec_encode_row24_plain(out, y, cb, cr, is_signed);
}
void mdec_encode_row15_sse2(uint8_t out[16], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                            uint16_t xor_mask) {
  mdec_encode_row15_plain(out, y, cb, cr, xor_mask);
}
#endif

// ---- Macroblock -----------------------------------------------------------------------------------------------
void mdec_encode_macroblock(uint8_t* out, const int16_t blocks[6][64], int depth, bool is_signed, bool bit15) {
  const int16_t* cr = blocks[0];
  const int16_t* cb = blocks[1];
  const uint16_t mask = uint16_t((bit15 ? 0x8000u : 0u) | (is_signed ? 0x4210u : 0u));
  for (int y = 0; y < 16; y++)
    for (int half = 0; half < 2; half++) {
      // Y1 Y2 above, Y3 Y4 below; chroma covers the macroblock at half resolution.
      const int16_t* luma = blocks[2 + (y >= 8 ? 2 : 0) + half] + 8 * (y & 7);
      const int c = 8 * (y >> 1) + 4 * half;
      if (depth == 2) mdec_encode_row24_sse2(out + 48 * y + 24 * half, luma, cb + c, cr + c, is_signed);
      else mdec_encode_row15_sse2(out + 32 * y + 16 * half, luma, cb + c, cr + c, mask);
    }
}

// ---- Self-test ------------------------------------------------------------------------------------------------
namespace {

struct SelfTestRng {
  uint32_t s = 0x2F6B1C3Du;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int16_t sample() { return int16_t(int32_t(next() & 0xFF) - 128); }
};

bool fail(char* msg, size_t cap, const char* what, int index, int at, int got, int want) {
  if (msg && cap) std::snprintf(msg, cap, "%s %d differs at %d: %d, expected %d", what, index, at, got, want);
  return false;
}

}  // namespace

bool mdec_kernels_self_test(char* msg, size_t cap) {
  int16_t m[64];
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) m[8 * r + c] = int16_t(256 * (((c - r) % 9 + 9) % 9) - 1024);
  SelfTestRng rng;
  for (int b = 0; b < 512; b++) {
    int16_t in[64] = {};
    if (b < 8) {
      in[0] = int16_t(100 * b);
    } else {
      // Sparse rows and coefficients over the whole dequantised range, so zero-row skips are taken too.
      for (int r = 0; r < 8; r++) {
        if ((rng.next() & 3) == 0) continue;
        for (int k = 0; k < 8; k++)
          if (rng.next() & 1) in[8 * r + k] = int16_t(int32_t(rng.next() % 32768u) - 16384);
      }
    }
    int16_t want[64], got[64];
    std::memcpy(want, in, sizeof in);
    mdec_idct_block_plain(want, m);
    std::memcpy(got, in, sizeof in);
    idct_block_sse2(got, m);
    for (int i = 0; i < 64; i++)
      if (got[i] != want[i]) return fail(msg, cap, "transform of block", b, i, got[i], want[i]);
    if (b < 8) {
      std::memcpy(got, in, sizeof in);
      idct_block_dc_only(got, m);
      for (int i = 0; i < 64; i++)
        if (got[i] != want[i]) return fail(msg, cap, "DC-only transform of block", b, i, got[i], want[i]);
    }
  }
  for (int row = 0; row < 256 + 64 + 4 * 64; row++) {
    int16_t y[8], cb[4], cr[4];
    for (int i = 0; i < 8; i++) y[i] = rng.sample();
    for (int i = 0; i < 4; i++) cb[i] = rng.sample(), cr[i] = rng.sample();
    if (row < 2) {  // the extremes, where the nine-bit wrap and the limits act
      for (int i = 0; i < 8; i++) y[i] = int16_t(row ? 127 : -128);
      for (int i = 0; i < 4; i++) cb[i] = cr[i] = int16_t(i & 1 ? 127 : -128);
    }
    if (row < 256 + 64) {
      const bool is_signed = row >= 256;
      uint8_t got[24], want[24];
      mdec_encode_row24_sse2(got, y, cb, cr, is_signed);
      mdec_encode_row24_plain(want, y, cb, cr, is_signed);
      for (int i = 0; i < 24; i++)
        if (got[i] != want[i]) return fail(msg, cap, "24-bit colour row", row, i, got[i], want[i]);
    } else {
      static const uint16_t kMasks[4] = {0, 0x8000u, 0x4210u, 0xC210u};
      const uint16_t mask = kMasks[(row - 320) / 64];
      uint8_t got[16], want[16];
      mdec_encode_row15_sse2(got, y, cb, cr, mask);
      mdec_encode_row15_plain(want, y, cb, cr, mask);
      for (int i = 0; i < 16; i++)
        if (got[i] != want[i]) return fail(msg, cap, "15-bit colour row", row, i, got[i], want[i]);
    }
  }
  return true;
}
