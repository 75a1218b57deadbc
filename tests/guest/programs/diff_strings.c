/* String handling: length, compare, reverse, number formatting and parsing, and copies at every byte offset
   (the unaligned word loads and stores of the guest). */
#include "diff_program.h"

/* Builds a text of signed numbers from generated values, copies it to eight successive byte
   offsets, parses the numbers back into a sum and reverses the text, mixing the outcome of each
   stage into the digest. */
static char s_text[256];
static char s_copy[300];

static uint32_t str_len(const char* s) {
  const char* p = s;
  while (*p) p++;
  return (uint32_t)(p - s);
}

static int str_cmp(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

static void reverse(char* s, uint32_t n) {
  /* An empty string needs its own case: n - 1 would wrap to 0xFFFFFFFF and the swaps would run out
     of bounds. */
  for (uint32_t i = 0, j = n ? n - 1 : 0; i < j; i++, j--) {
    char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
}

static uint32_t format_int(char* out, int32_t v) {
  /* Negating as unsigned keeps INT32_MIN defined: its magnitude 2147483648 fits in u but not in an
     int32_t. */
  uint32_t n = 0, u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  do {
    out[n++] = (char)('0' + u % 10u);
    u /= 10u;
  } while (u);
  if (v < 0) out[n++] = '-';
  out[n] = 0;
  reverse(out, n);
  return n;
}

static int32_t parse_int(const char* s) {
  int neg = *s == '-';
  uint32_t v = 0;
  for (s += neg; *s >= '0' && *s <= '9'; s++) v = v * 10u + (uint32_t)(*s - '0');
  return neg ? (int32_t)(0u - v) : (int32_t)v;
}

struct __attribute__((packed)) Packed {
  uint8_t tag;
  uint32_t word;
  uint16_t half;
};

uint32_t diff_strings(void) {
  uint32_t seed = 4242u, h = 0u, pos = 0;
  while (pos < 200) {
    int32_t v = (int32_t)diff_lcg(&seed) >> (pos % 23);
    pos += format_int(s_text + pos, v);
    /* This overwrites the terminator format_int left. The separator ranges from ' ' to '/', so it
       can be '-': of "12-34" the parsing loop adds 12 and skips the rest of the run. */
    s_text[pos++] = (char)(' ' + (diff_lcg(&seed) >> 28));
  }
  s_text[pos] = 0;
  h = diff_mix(h, str_len(s_text));
  for (uint32_t off = 0; off < 8; off++) {
    volatile char* dst = s_copy + off;
    for (uint32_t i = 0; i <= pos; i++) dst[i] = s_text[i];
    h = diff_mix(h, (uint32_t)str_cmp((const char*)dst, s_text));
    struct Packed pk;
    const uint8_t* src = (const uint8_t*)s_copy + off;
    __builtin_memcpy(&pk, src, sizeof pk);
    h = diff_mix(h, pk.word ^ pk.half ^ pk.tag);
  }
  int32_t sum = 0;
  for (const char* p = s_text; *p;) {
    sum += parse_int(p);
    while (*p && *p != ' ' && (*p == '-' || (*p >= '0' && *p <= '9'))) p++;
    while (*p && !(*p == '-' || (*p >= '0' && *p <= '9'))) p++;
  }
  reverse(s_text, pos);
  h = diff_mix(h, (uint32_t)sum);
  h = diff_mix(h, (uint32_t)str_cmp(s_text, s_copy));
  return h;
}
