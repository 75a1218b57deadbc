/* The guest side of one differential program: run it, store its digest and the done marker. DIFF_ENTRY names the
   program's function (set by the build). */
#include "diff_program.h"
#include "guest_results.h"

void guest_main(void) {
  uint32_t r = DIFF_ENTRY();
  *(volatile uint32_t*)GUEST_DIFF_VALUE = r;
  *(volatile uint32_t*)GUEST_DIFF_DONE = GUEST_DONE_MAGIC;
}
