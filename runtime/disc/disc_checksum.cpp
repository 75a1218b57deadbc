// CRC-32 (slice-by-8 over compile-time tables) and SHA-256 (FIPS 180-4, through the CPU's SHA instructions where it
// has them). Called from any thread: the tables are constants built by the compiler, so there is no first-use fill
// to race on. Nothing allocates.
#include "disc/disc_checksum.h"

#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kCrcPoly = 0xEDB88320u;  // reflected CRC-32 polynomial

struct CrcTables {
  uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
  CrcTables x{};
  // Each entry is the CRC register left after one byte value passes through an empty register, one
  // bit at a time from the low end. A set low bit falls out and folds the polynomial in.
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCrcPoly : c >> 1;
    x.t[0][n] = c;
  }
  // Table k+1 advances an entry of table k by one more zero byte, which is what lets eight bytes fold at once.
  for (int k = 0; k < 7; ++k)
    for (uint32_t n = 0; n < 256; ++n) x.t[k + 1][n] = (x.t[k][n] >> 8) ^ x.t[0][x.t[k][n] & 0xFF];
  return x;
}

constexpr CrcTables s_crc = make_crc_tables();
static_assert(s_crc.t[0][1] == 0x77073096u, "standard CRC-32 table");

// Built from single bytes, so the result is the same on any host byte order and `p` needs no
// alignment. The reflected CRC takes the first byte from the low end of the word.
inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" uint32_t crc32_update_bytewise(uint32_t crc, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < len; ++i) crc = (crc >> 8) ^ s_crc.t[0][(crc ^ p[i]) & 0xFF];
  return crc;
}

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& T = s_crc.t;
  while (len >= 8) {
    // The running register only overlaps the first four bytes. By the time the next four are
    // folded it has been shifted out completely, so `two` is loaded plain.
    uint32_t one = load_le32(p) ^ crc;
    uint32_t two = load_le32(p + 4);
    // A byte's table number is the count of bytes that follow it in the group: byte 0 has seven
    // behind it and uses T[7], byte 7 has none and uses T[0].
    crc = T[7][one & 0xFF] ^ T[6][(one >> 8) & 0xFF] ^ T[5][(one >> 16) & 0xFF] ^ T[4][one >> 24] ^
          T[3][two & 0xFF] ^ T[2][(two >> 8) & 0xFF] ^ T[1][(two >> 16) & 0xFF] ^ T[0][two >> 24];
    p += 8;
    len -= 8;
  }
  // The last 0 to 7 bytes go one at a time. 20 bytes make two steps of eight and leave four here.
  return crc32_update_bytewise(crc, p, len);
}

extern "C" uint32_t crc32_compute(const void* data, size_t len) { return ~crc32_update(0xFFFFFFFFu, data, len); }

// ---- SHA-256 ----

namespace {

// Kept in round order and contiguous, because blocks_sha_ni loads four neighbouring constants at a
// time from kRound + 4 * g.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `n` must lie in 1..31: 0 would shift left by the full 32 bits, which is undefined. The callers
// here use 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One 64-byte block in portable code. `state` stays in plain a..h order between blocks, the same
// layout blocks_sha_ni reads and writes back, so either routine can continue the other's work.
void block_soft(uint32_t state[8], const uint8_t* b) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
  // Expands the 16 message words to 64. Sums wrap modulo 2^32, as the hash requires, which
  // unsigned arithmetic gives.
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], bb = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
    // The shift runs from h down to a so that each variable is copied before it is overwritten.
    // `t1` and `t2` are taken first because they need the old values.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = bb;
    bb = a;
    a = t1 + t2;
  }
  // The block's input state is added back in, which chains this block to all those before it.
  state[0] += a;
  state[1] += bb;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__x86_64__)
// The CPU's SHA-256 instructions, four rounds a step on the state as the instructions hold it (ABEF and CDGH).
__attribute__((target("sha,sse4.1"))) void blocks_sha_ni(uint32_t state[8], const uint8_t* p, size_t n) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);  // big-endian words
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // CDAB
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);  // ABEF
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);       // CDGH
  for (; n; --n, p += 64) {
    // Kept for the addition after the 64 rounds, since s0 and s1 are overwritten on the way.
    const __m128i abef = s0, cdgh = s1;
    __m128i w[4];
    for (int g = 0; g < 16; ++g) {
      // `w` is a ring of the last 16 schedule words. The slot for step g holds the oldest four,
      // which are the ones the new words replace, so it is updated in place.
      __m128i& m = w[g & 3];
      if (g < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), swap);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four lanes at once: m holds W[t-16..t-13].
        const __m128i prev = w[(g - 1) & 3], prev2 = w[(g - 2) & 3];
        m = _mm_sha256msg1_epu32(m, w[(g - 3) & 3]);
        // Joins the two newest vectors one word in, giving W[t-7..t-4].
        m = _mm_add_epi32(m, _mm_alignr_epi8(prev, prev2, 4));
        // This must come last: lanes 2 and 3 depend on the two words the instruction has just
        // finished in lanes 0 and 1.
        m = _mm_sha256msg2_epu32(m, prev);
      }
      __m128i wk = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
      // Each instruction does two rounds with the low two words of `wk` and returns the new ABEF,
      // while the old ABEF serves as the new CDGH. After the second call s0 and s1 are back in
      // their own roles, so no swap is needed.
      s1 = _mm_sha256rnds2_epu32(s1, s0, wk);
      wk = _mm_shuffle_epi32(wk, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, wk);
    }
    s0 = _mm_add_epi32(s0, abef);
    s1 = _mm_add_epi32(s1, cdgh);
  }
  // Undoes the packing done before the loop, so the caller sees a..h in order again. With `n` == 0
  // the state comes back unchanged.
  tmp = _mm_shuffle_epi32(s0, 0x1B);  // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);   // DCHG
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, s1, 0xF0));   // DCBA
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(s1, tmp, 8));  // HGFE
}

// SSSE3 and SSE4.1 are checked as well as SHA because blocks_sha_ni also uses byte shuffles,
// alignr and blends. Leaf 1 reports the first two in ecx, leaf 7 reports SHA in ebx.
bool cpu_has_sha() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}
#else
bool cpu_has_sha() { return false; }
// Lets blocks() compile on other processors. It is not reached there, as the switch cannot be
// turned on when cpu_has_sha() is false.
void blocks_sha_ni(uint32_t*, const uint8_t*, size_t) {}
#endif

// The instructions where the CPU has them (a whole disc hashes at start-up several times faster); the software
// rounds are the same digest. Tests switch between the two.
const bool s_sha_hw_present = cpu_has_sha();
// Relaxed order is enough: the flag guards no other data, and a change in the middle of a hash
// only changes which routine takes the next blocks.
std::atomic<bool> s_sha_hw{s_sha_hw_present};

void blocks(PsxSha256Ctx* ctx, const uint8_t* p, size_t n) {
  if (s_sha_hw.load(std::memory_order_relaxed)) {
    blocks_sha_ni(ctx->state, p, n);
    return;
  }
  for (; n; --n, p += 64) block_soft(ctx->state, p);
}

}  // namespace

extern "C" void psx_sha256_init(PsxSha256Ctx* ctx) {
  std::memcpy(ctx->state, kInitial, sizeof kInitial);
  ctx->total = 0;
  ctx->buffered = 0;
}

extern "C" void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len) {
  // Leaves before any pointer arithmetic or memcpy, which is what makes a null `data` acceptable
  // with a zero length.
  if (len == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->total += len;
  // Tops up a block left by an earlier call. With 50 bytes held and 100 arriving, 14 complete it,
  // one whole block is then hashed straight from the caller's memory, and 22 bytes stay buffered.
  if (ctx->buffered) {
    size_t take = 64 - ctx->buffered < len ? 64 - ctx->buffered : len;
    std::memcpy(ctx->buffer + ctx->buffered, p, take);
    ctx->buffered += take;
    p += take;
    len -= take;
    // The input ran out before the block was full. Going on would reset `buffered` and lose what
    // is held.
    if (ctx->buffered < 64) return;
    blocks(ctx, ctx->buffer, 1);
    ctx->buffered = 0;
  }
  const size_t whole = len / 64;
  blocks(ctx, p, whole);
  p += whole * 64;
  len -= whole * 64;
  if (len) std::memcpy(ctx->buffer, p, len);
  ctx->buffered = len;
}

extern "C" void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
  // The zeros are part of the padding: what lies between the 0x80 and the length must be zero. Two
  // blocks is the most that can be needed.
  uint8_t tail[128] = {};
  size_t n = static_cast<size_t>(ctx->buffered);
  std::memcpy(tail, ctx->buffer, n);
  tail[n] = 0x80;
  // The 8-byte bit count must fit behind the 0x80: 55 buffered bytes still close in one block, 56 need two.
  const size_t count = n <= 55 ? 1 : 2;
  uint64_t bits = ctx->total * 8;
  // Writes the length big-endian into the last 8 bytes. For a 3-byte message `bits` is 24, `count`
  // is 1 and tail[63] becomes 24.
  for (int i = 0; i < 8; ++i) tail[count * 64 - 1 - i] = uint8_t(bits >> (8 * i));
  blocks(ctx, tail, count);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = uint8_t(ctx->state[i] >> 24);
    out[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
    out[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
    out[4 * i + 3] = uint8_t(ctx->state[i]);
  }
}

extern "C" void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, len);
  psx_sha256_final(&ctx, out);
}

extern "C" int psx_sha256_use_hardware(int on) {
  // Asking for the instructions on a CPU without them leaves the software rounds in use, and the
  // return value then is 0.
  s_sha_hw.store(on && s_sha_hw_present, std::memory_order_relaxed);
  return s_sha_hw.load(std::memory_order_relaxed) ? 1 : 0;
}
