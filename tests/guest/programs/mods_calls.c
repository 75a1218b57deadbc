/* Guest test program of the mod runtime's call tables: bonus() called from a function in its own 4 KiB page and
   from one in another page, a recursive chain() for overrides that run the original, an immediate site in tuned(),
   a draw-distance clamp site in clamped() (a page of its own, so a test can mark just it host-written from a
   replacement of mark_hook()), each result stored at GUEST_MODS_*. The tests read the addresses from the ELF. */
#include <stdint.h>

#include "guest_results.h"

#define NOINLINE __attribute__((noinline, noclone))

volatile uint32_t g_in[4] = {7, 11, 5, 5000};
volatile uint32_t g_chain_calls;

NOINLINE uint32_t bonus(uint32_t x) { return x * 3u + 1u; }

NOINLINE uint32_t near_caller(uint32_t x) { return bonus(x) + 100u; }

NOINLINE uint32_t chain(uint32_t n) {
  g_chain_calls++;
  if (n == 0) return 1;
  uint32_t r = chain(n - 1);
  __asm__ volatile("" : "+r"(r)); /* keeps the recursion a real call */
  return r + 10u;
}

/* The immediate site: addiu rd, rs, 0x10, the only addiu with that immediate here. Two instructions, so that the
   compiler never moves the site into a delay slot. */
NOINLINE uint32_t tuned(uint32_t x) {
  uint32_t r;
  __asm__ volatile("addiu %0, %1, 0x10\n\tnop" : "=r"(r) : "r"(x));
  return r;
}

NOINLINE void mark_hook(void) { __asm__ volatile(""); }

/* The clamp site: addiu rd, rs, 0x77 reads rs (out of any delay slot, as above). */
NOINLINE __attribute__((aligned(4096))) uint32_t clamped(uint32_t x) {
  uint32_t r;
  __asm__ volatile("addiu %0, %1, 0x77\n\tnop" : "=r"(r) : "r"(x));
  return r;
}

NOINLINE __attribute__((aligned(4096))) uint32_t far_caller(uint32_t x) { return bonus(x) + 200u; }

void guest_main(void) {
  mark_hook();
  *(volatile uint32_t*)GUEST_MODS_NEAR = near_caller(g_in[0]);
  *(volatile uint32_t*)GUEST_MODS_FAR = far_caller(g_in[1]);
  *(volatile uint32_t*)GUEST_MODS_TUNED = tuned(g_in[2]);
  *(volatile uint32_t*)GUEST_MODS_CLAMPED = clamped(g_in[3]);
  *(volatile uint32_t*)GUEST_MODS_CHAIN = chain(3);
  *(volatile uint32_t*)GUEST_MODS_CHAIN_CALLS = g_chain_calls;
  *(volatile uint32_t*)GUEST_MODS_DONE = GUEST_DONE_MAGIC;
}
