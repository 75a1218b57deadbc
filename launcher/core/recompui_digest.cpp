// The launcher's digests: CRC-32 and SHA-256 are the runtime's own (one implementation for disc identity, states
// and the launcher); SHA-1 lives here, the only user being ROM identification and patch checks. Any thread.
#include "recompui_digest.h"

#include <cstring>

#include "disc/disc_checksum.h"

namespace {

struct Sha1State {
  uint32_t h[5];
};

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

constexpr uint32_t kSha1Init[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
constexpr uint32_t kSha1Round[4] = {0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xca62c1d6u};

// One compression over a 64-byte block. The schedule is kept as a 16-word ring, which is all a round needs.
void sha1_block(Sha1State* s, const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t wt;
    if (t < 16) {
      wt = w[t];
    } else {
      wt = rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
      w[t & 15] = wt;
    }
    uint32_t f;
    if (t < 20)
      f = (b & c) | (~b & d);
    else if (t < 40 || t >= 60)
      f = b ^ c ^ d;
    else
      f = (b & c) | (b & d) | (c & d);
    const uint32_t tmp = rol(a, 5) + f + e + kSha1Round[t / 20] + wt;
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = tmp;
  }
  s->h[0] += a;
  s->h[1] += b;
  s->h[2] += c;
  s->h[3] += d;
  s->h[4] += e;
}

}  // namespace

extern "C" uint32_t recompui_crc32_compute(const void* data, uint64_t length) {
  if (length == 0) return 0;
  return crc32_compute(data, static_cast<size_t>(length));
}

extern "C" void recompui_sha256_compute(const void* data, uint64_t length, uint8_t out[32]) {
  psx_sha256_compute(length ? data : nullptr, static_cast<size_t>(length), out);
}

extern "C" void recompui_sha1_compute(const void* data, uint64_t length, uint8_t out[20]) {
  Sha1State s;
  std::memcpy(s.h, kSha1Init, sizeof s.h);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t left = length;
  for (; left >= 64; left -= 64, p += 64) sha1_block(&s, p);
  // The tail, 0x80, zeros and the bit length fill one block, or two when 56 or more bytes remain.
  uint8_t work[128] = {};
  if (left) std::memcpy(work, p, static_cast<size_t>(left));
  work[left] = 0x80;
  const size_t blocks = left >= 56 ? 2 : 1;
  const uint64_t bits = length << 3;
  for (int i = 0; i < 8; ++i) work[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
  for (size_t i = 0; i < blocks; ++i) sha1_block(&s, work + 64 * i);
  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, s.h[i]);
}

extern "C" void recompui_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[40] = '\0';
}
