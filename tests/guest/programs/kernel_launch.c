/* Guest program run by our kernel's Exec: prints how it was launched (the stack it got, SR, a0 and a1, fp, the
   argument string at 0x180, the sizes of the thread and event tables), fills a 16 x 16 square of red at VRAM (0, 0)
   and returns 42, which ends the run with v0 42. Booted from a disc it shows what SYSTEM.CNF asked for. Results:
   its TTY and VRAM. */
#include "kprog.h"

int main(void) {
    const KEntry* e = &kcrt0_entry;
    printf("launch sp %08x fp %s sr %08x a0 %u a1 %u\n", e->sp, e->fp == e->sp ? "= sp" : "differs", e->sr, e->a0,
           e->a1);
    printf("launch args '%s'\n", (const char*)K_ARGS_ADDRESS);
    printf("launch tcb table %u bytes, event table %u bytes\n", KWORD(0x80000114u), KWORD(0x80000124u));
    KWORD(0x1F801810u) = 0x020000FFu; /* GP0 fill, red */
    KWORD(0x1F801810u) = 0;           /* at (0, 0) */
    KWORD(0x1F801810u) = (16u << 16) | 16u;
    return 42;
}
