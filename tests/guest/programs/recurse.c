/* Guest test program: recurse_kernel (a deep recursion), its value and a done marker stored at fixed RAM
   addresses. */
#include "guest_results.h"
#include "recurse_kernel.h"

volatile uint32_t g_seed = 0x5EED1234u;

void guest_main(void) {
  *(volatile uint32_t*)GUEST_REC_VALUE = recurse_kernel(&g_seed);
  *(volatile uint32_t*)GUEST_REC_DONE = GUEST_DONE_MAGIC;
}
