/* Guest test program: jumptable_kernel (a switch compiled into a jump table), its value and a done marker stored
   at fixed RAM addresses. */
#include "guest_results.h"
#include "jumptable_kernel.h"

volatile uint32_t g_seed = 0x1234ABCDu;

void guest_main(void) {
  *(volatile uint32_t*)GUEST_JT_VALUE = jumptable_kernel(&g_seed);
  *(volatile uint32_t*)GUEST_JT_DONE = GUEST_DONE_MAGIC;
}
