/* Guest test program: computes checksum_kernel and stores it, then a done marker, at fixed RAM addresses. */
#include "checksum_kernel.h"
#include "guest_results.h"

volatile uint32_t g_seed = 0x2545F491u;

void guest_main(void) {
  uint32_t sum = checksum_kernel(&g_seed);
  *(volatile uint32_t*)GUEST_CHECKSUM_VALUE = sum;
  *(volatile uint32_t*)GUEST_CHECKSUM_DONE = GUEST_DONE_MAGIC;
}
