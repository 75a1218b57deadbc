/* Guest program of the phase sampler's live test: a loop that never ends, spending nearly all its time in one
   function the sampler should find hottest. */
#include <stdint.h>

volatile uint32_t g_spin_sink;

__attribute__((noinline)) uint32_t phase_spin_work(uint32_t x) {
  for (int i = 0; i < 4096; ++i) x = (x * 1103515245u + 12345u) ^ (x >> 7);
  return x;
}

void guest_main(void) {
  uint32_t x = 1;
  for (;;) {
    x = phase_spin_work(x);
    g_spin_sink = x;
  }
}
