/* CRC-32 (IEEE, reflected) of a generated buffer, bit by bit and through a table built at run time. */
#include "diff_program.h"

static uint8_t s_buf[1500];
static uint32_t s_table[256];

uint32_t diff_crc32(void) {
  uint32_t seed = 12345u;
  for (uint32_t i = 0; i < sizeof s_buf; i++) s_buf[i] = (uint8_t)(diff_lcg(&seed) >> 24);
  uint32_t bitwise = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < sizeof s_buf; i++) {
    bitwise ^= s_buf[i];
    for (int k = 0; k < 8; k++) bitwise = (bitwise >> 1) ^ (0xEDB88320u & (0u - (bitwise & 1u)));
  }
  bitwise = ~bitwise;
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    s_table[n] = c;
  }
  uint32_t tabled = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < sizeof s_buf; i++) tabled = s_table[(tabled ^ s_buf[i]) & 0xFFu] ^ (tabled >> 8);
  tabled = ~tabled;
  /* The standard check value of "123456789". */
  const char* check = "123456789";
  uint32_t c9 = 0xFFFFFFFFu;
  for (const char* p = check; *p; p++) c9 = s_table[(c9 ^ (uint8_t)*p) & 0xFFu] ^ (c9 >> 8);
  c9 = ~c9;
  return diff_mix(diff_mix(bitwise, tabled), c9 ^ 0xCBF43926u);
}
