/* The guest functions of the overlay tests: a window of code the title would load at run time (linked at
 * 0x80100000), compiled into shards and run against the interpreter. CRC-32 two ways (bit by bit, and through a
 * table built in caller-given RAM, with unaligned word reads folded in), and a sort (a recursive quicksort of words,
 * an insertion sort of halfwords) with a digest that multiplies and divides. */
#include <stdint.h>

uint32_t ov_crc32(const uint8_t* p, uint32_t n, uint32_t* table, uint32_t* out);
uint32_t ov_sort(int32_t* a, int32_t n, int16_t* h, int32_t m);

uint32_t ov_crc32(const uint8_t* p, uint32_t n, uint32_t* table, uint32_t* out) {
  uint32_t bitwise = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; i++) {
    bitwise ^= p[i];
    for (int k = 0; k < 8; k++) bitwise = (bitwise >> 1) ^ (0xEDB88320u & (0u - (bitwise & 1u)));
  }
  for (uint32_t c = 0; c < 256; c++) {
    uint32_t v = c;
    for (int k = 0; k < 8; k++) v = (v & 1u) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
    table[c] = v;
  }
  uint32_t tabled = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; i++) tabled = table[(tabled ^ p[i]) & 0xFFu] ^ (tabled >> 8);
  /* Unaligned words (LWL/LWR) and an unaligned store (SWL/SWR) of the result. */
  uint32_t fold = 0;
  for (uint32_t i = 1; i + 4 <= n; i += 7) {
    uint32_t w;
    __builtin_memcpy(&w, p + i, 4);
    fold = (fold << 3 | fold >> 29) ^ w;
  }
  __builtin_memcpy((uint8_t*)out + 1, &fold, 4);
  out[2] = ~bitwise;
  out[3] = ~tabled;
  return ~bitwise ^ ~tabled ^ fold;
}

static __attribute__((noinline)) void quicksort(int32_t* a, int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t pivot = a[(lo + hi) / 2];
    int32_t i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        int32_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

uint32_t ov_sort(int32_t* a, int32_t n, int16_t* h, int32_t m) {
  quicksort(a, 0, n - 1);
  for (int32_t i = 1; i < m; i++) {
    int16_t v = h[i];
    int32_t j = i - 1;
    while (j >= 0 && h[j] > v) {
      h[j + 1] = h[j];
      j--;
    }
    h[j + 1] = v;
  }
  uint32_t d = 0x811C9DC5u;
  for (int32_t i = 0; i < n; i++) d = (d ^ (uint32_t)a[i]) * 0x01000193u;
  for (int32_t i = 0; i < m; i++) d = d * 31u + (uint32_t)(int32_t)h[i];
  int32_t s = (int32_t)d;
  return d ^ (uint32_t)(s / 7) ^ (uint32_t)(s % 13) ^ (d / 1000u);
}
