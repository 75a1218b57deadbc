// CRC-32 (slice-by-8 over compile-time tables) and SHA-256 (FIPS 180-4). Called from any thread: the tables are
// constants built by the compiler, so there is no first-use fill to race on. Nothing allocates.
#include "disc/disc_checksum.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kCrcPoly = 0xEDB88320u;  // reflected CRC-32 polynomial

struct CrcTables {
  uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
  CrcTables x{};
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
    uint32_t one = load_le32(p) ^ crc;
    uint32_t two = load_le32(p + 4);
    crc = T[7][one & 0xFF] ^ T[6][(one >> 8) & 0xFF] ^ T[5][(one >> 16) & 0xFF] ^ T[4][one >> 24] ^
          T[3][two & 0xFF] ^ T[2][(two >> 8) & 0xFF] ^ T[1][(two >> 16) & 0xFF] ^ T[0][two >> 24];
    p += 8;
    len -= 8;
  }
  return crc32_update_bytewise(crc, p, len);
}

extern "C" uint32_t crc32_compute(const void* data, size_t len) { return ~crc32_update(0xFFFFFFFFu, data, len); }

// ---- SHA-256 ----

namespace {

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

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void block(PsxSha256Ctx* ctx, const uint8_t* b) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = ctx->state[0], bb = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = bb;
    bb = a;
    a = t1 + t2;
  }
  ctx->state[0] += a;
  ctx->state[1] += bb;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
  ctx->state[5] += f;
  ctx->state[6] += g;
  ctx->state[7] += h;
}

}  // namespace

extern "C" void psx_sha256_init(PsxSha256Ctx* ctx) {
  std::memcpy(ctx->state, kInitial, sizeof kInitial);
  ctx->total = 0;
  ctx->buffered = 0;
}

extern "C" void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len) {
  if (len == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->total += len;
  if (ctx->buffered) {
    size_t take = 64 - ctx->buffered < len ? 64 - ctx->buffered : len;
    std::memcpy(ctx->buffer + ctx->buffered, p, take);
    ctx->buffered += take;
    p += take;
    len -= take;
    if (ctx->buffered < 64) return;
    block(ctx, ctx->buffer);
    ctx->buffered = 0;
  }
  for (; len >= 64; p += 64, len -= 64) block(ctx, p);
  if (len) std::memcpy(ctx->buffer, p, len);
  ctx->buffered = len;
}

extern "C" void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
  uint8_t tail[128] = {};
  size_t n = static_cast<size_t>(ctx->buffered);
  std::memcpy(tail, ctx->buffer, n);
  tail[n] = 0x80;
  // The 8-byte bit count must fit behind the 0x80: 55 buffered bytes still close in one block, 56 need two.
  size_t blocks = n <= 55 ? 1 : 2;
  uint64_t bits = ctx->total * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
  for (size_t k = 0; k < blocks; ++k) block(ctx, tail + 64 * k);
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
