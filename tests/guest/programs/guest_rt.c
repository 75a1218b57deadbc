/* What GCC may call on the guest that we do not take from Debian's libgcc (it is MIPS32r2): the block memory
   functions and the 64-bit shift, multiply and divide helpers, written for MIPS I. */
#include <stddef.h>
#include <stdint.h>

void* memcpy(void* dst, const void* src, size_t n) {
  uint8_t* d = (uint8_t*)dst;
  const uint8_t* s = (const uint8_t*)src;
  while (n--) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  uint8_t* d = (uint8_t*)dst;
  const uint8_t* s = (const uint8_t*)src;
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dst;
}

void* memset(void* dst, int c, size_t n) {
  uint8_t* d = (uint8_t*)dst;
  while (n--) *d++ = (uint8_t)c;
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t *x = (const uint8_t*)a, *y = (const uint8_t*)b;
  for (; n; n--, x++, y++)
    if (*x != *y) return *x - *y;
  return 0;
}

typedef union {
  uint64_t u;
  struct {
    uint32_t lo, hi; /* little-endian guest */
  } w;
} Dw;

uint64_t __ashldi3(uint64_t a, int b) {
  Dw x = {a}, r;
  b &= 63;
  if (b == 0) return a;
  if (b >= 32) {
    r.w.lo = 0;
    r.w.hi = x.w.lo << (b - 32);
  } else {
    r.w.lo = x.w.lo << b;
    r.w.hi = (x.w.hi << b) | (x.w.lo >> (32 - b));
  }
  return r.u;
}

uint64_t __lshrdi3(uint64_t a, int b) {
  Dw x = {a}, r;
  b &= 63;
  if (b == 0) return a;
  if (b >= 32) {
    r.w.hi = 0;
    r.w.lo = x.w.hi >> (b - 32);
  } else {
    r.w.hi = x.w.hi >> b;
    r.w.lo = (x.w.lo >> b) | (x.w.hi << (32 - b));
  }
  return r.u;
}

int64_t __ashrdi3(int64_t a, int b) {
  Dw x = {(uint64_t)a}, r;
  b &= 63;
  if (b == 0) return a;
  if (b >= 32) {
    r.w.hi = (uint32_t)((int32_t)x.w.hi >> 31);
    r.w.lo = (uint32_t)((int32_t)x.w.hi >> (b - 32));
  } else {
    r.w.hi = (uint32_t)((int32_t)x.w.hi >> b);
    r.w.lo = (x.w.lo >> b) | (x.w.hi << (32 - b));
  }
  return (int64_t)r.u;
}

uint64_t __muldi3(uint64_t a, uint64_t b) {
  Dw x = {a}, y = {b}, r;
  r.u = (uint64_t)x.w.lo * y.w.lo; /* one MULTU */
  r.w.hi += x.w.lo * y.w.hi + x.w.hi * y.w.lo;
  return r.u;
}

/* Leading zero bits of a 32-bit word (32 for 0), without the libgcc helper a builtin would call. */
static int nlz(uint32_t x) {
  int n = 0;
  if (x == 0) return 32;
  if (!(x & 0xFFFF0000u)) n += 16, x <<= 16;
  if (!(x & 0xFF000000u)) n += 8, x <<= 8;
  if (!(x & 0xF0000000u)) n += 4, x <<= 4;
  if (!(x & 0xC0000000u)) n += 2, x <<= 2;
  if (!(x & 0x80000000u)) n += 1;
  return n;
}

/* (u1:u0) / v for u1 < v, with the CPU's 32-bit DIVU on 16-bit digits of the normalised divisor (long division
   with a two-digit estimate, corrected at most twice per digit); the remainder to *r when asked. */
static uint32_t divlu(uint32_t u1, uint32_t u0, uint32_t v, uint32_t* r) {
  const uint32_t b = 65536u;
  const int s = nlz(v);
  v <<= s;
  const uint32_t vn1 = v >> 16, vn0 = v & 0xFFFFu;
  const uint32_t un32 = (u1 << s) | (s ? u0 >> (32 - s) : 0u), un10 = u0 << s;
  const uint32_t un1 = un10 >> 16, un0 = un10 & 0xFFFFu;
  uint32_t q1 = un32 / vn1, rhat = un32 - q1 * vn1;
  while (q1 >= b || q1 * vn0 > b * rhat + un1) {
    q1--;
    rhat += vn1;
    if (rhat >= b) break;
  }
  const uint32_t un21 = un32 * b + un1 - q1 * v;
  uint32_t q0 = un21 / vn1;
  rhat = un21 - q0 * vn1;
  while (q0 >= b || q0 * vn0 > b * rhat + un0) {
    q0--;
    rhat += vn1;
    if (rhat >= b) break;
  }
  if (r) *r = (un21 * b + un0 - q0 * v) >> s;
  return q1 * b + q0;
}

/* Unsigned 64-bit division as a title's runtime does it: DIVU on 32-bit pieces, never bit by bit. */
static uint64_t udivmod(uint64_t n, uint64_t d, uint64_t* rem) {
  Dw N = {n}, D = {d}, q;
  if (D.w.hi == 0) {
    uint32_t k = N.w.hi, r32;
    q.w.hi = 0;
    if (k >= D.w.lo) {
      q.w.hi = k / D.w.lo;
      k -= q.w.hi * D.w.lo;
    }
    q.w.lo = divlu(k, N.w.lo, D.w.lo, &r32);
    if (rem) *rem = r32;
    return q.u;
  }
  /* The quotient fits in 32 bits: estimate it from the top 32 bits of the normalised divisor and half the
     dividend (so the estimate cannot overflow), then correct it by one. */
  const int s = nlz(D.w.hi);
  const uint32_t v1 = (D.w.hi << s) | (s ? D.w.lo >> (32 - s) : 0u);
  const uint32_t q1 = divlu(N.w.hi >> 1, (N.w.lo >> 1) | (N.w.hi << 31), v1, 0);
  uint32_t q0 = q1 >> (31 - s);
  if (q0 != 0) q0--;
  uint64_t r = n - (uint64_t)q0 * d;
  if (r >= d) {
    q0++;
    r -= d;
  }
  if (rem) *rem = r;
  return q0;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod(n, d, 0); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  udivmod(n, d, &r);
  return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
  int neg = (n < 0) != (d < 0);
  uint64_t q = udivmod(n < 0 ? 0 - (uint64_t)n : (uint64_t)n, d < 0 ? 0 - (uint64_t)d : (uint64_t)d, 0);
  return neg ? (int64_t)(0 - q) : (int64_t)q;
}

int64_t __moddi3(int64_t n, int64_t d) {
  uint64_t r;
  udivmod(n < 0 ? 0 - (uint64_t)n : (uint64_t)n, d < 0 ? 0 - (uint64_t)d : (uint64_t)d, &r);
  return n < 0 ? (int64_t)(0 - r) : (int64_t)r;
}
