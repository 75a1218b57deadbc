/* Guest program run by our kernel: a routine of the program's text rewritten in RAM and FlushCache'd (A0h 44h)
   returns its new value; the status register is as it was. Results: its TTY. */
#include "kprog.h"

__attribute__((noinline, aligned(16))) int routine(void) { return 1; }
static int (*volatile s_call)(void) = routine;

static uint32_t sr(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}

int main(void) {
    const int before = s_call();
    volatile uint32_t* code = (volatile uint32_t*)routine;
    int patched = 0;
    for (int i = 0; i < 4 && !patched; ++i)
        if (code[i] == 0x24020001u) { /* addiu v0, zero, 1 */
            code[i] = 0x24020002u;
            patched = 1;
        }
    const uint32_t sr0 = sr();
    FlushCache();
    const uint32_t sr1 = sr();
    printf("before %d, patched %d, after %d; SR kept %s\n", before, patched, s_call(), sr0 == sr1 ? "yes" : "no");
    return 0;
}
