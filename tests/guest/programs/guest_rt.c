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

/* Shift-subtract division; only 32-bit compares, shifts and subtractions on the two halves. */
static uint64_t udivmod(uint64_t n, uint64_t d, uint64_t* rem) {
  uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; i--) {
    r = __ashldi3(r, 1) | (__lshrdi3(n, i) & 1u);
    if (r >= d) {
      r -= d;
      q |= __ashldi3(1, i);
    }
  }
  if (rem) *rem = r;
  return q;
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
