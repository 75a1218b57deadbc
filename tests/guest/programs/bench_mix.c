/* Guest program of the code-generation benchmark: bench_mix_kernel over 20000 rounds, its value and a done marker
   stored at fixed RAM addresses. */
#include "bench_mix_kernel.h"
#include "guest_results.h"

volatile uint32_t g_seed = 0x0BADC0DEu;

void guest_main(void) {
  *(volatile uint32_t*)GUEST_BENCH_VALUE = bench_mix_kernel(&g_seed, 20000u);
  *(volatile uint32_t*)GUEST_BENCH_DONE = GUEST_DONE_MAGIC;
}
