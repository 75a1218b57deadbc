/* The ROM side of reset and boot, run in place through KSEG1 from the reset vector: copies the RAM kernel's window
 * and data out of the ROM, zeroes its bss, lets the RAM kernel set itself up, leaves the boot exception vectors,
 * and runs the shell. Called by rom_reset.S only. Guest code. */
#include "kernel.h"

/* Linker-script symbols: the window [start, end) as it runs and its image in the ROM; the same for the data. */
extern uint32_t __kwin_start[], __kwin_end[], __kwin_lma[];
extern uint32_t __kdata_start[], __kdata_end[], __kdata_lma[];
extern uint32_t __kbss_start[], __kbss_end[];

/* The RAM kernel runs at 0x500: another 256 MiB segment than this code, which a JAL cannot reach. */
void kernel_init(void) __attribute__((long_call));

static inline uint32_t cop0_sr(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}

static inline void cop0_set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v)); }

/* Word copies through volatile pointers: the compiler must not turn them into library calls this ROM lacks. */
static void copy_words(volatile uint32_t* dst, const volatile uint32_t* src, const uint32_t* end) {
    while (dst < (volatile uint32_t*)end) *dst++ = *src++;
}

void kernel_reset(void) {
    copy_words(__kwin_start, __kwin_lma, __kwin_end);
    copy_words(__kdata_start, __kdata_lma, __kdata_end);
    for (volatile uint32_t* p = __kbss_start; p < (volatile uint32_t*)__kbss_end; ++p) *p = 0;
    kernel_init();
    /* The RAM handler is in place: exceptions go to its vector from now on. */
    cop0_set_sr(cop0_sr() & ~(uint32_t)K_SR_BEV);
}

uint32_t kernel_boot(void) {
    /* The shell's result picks what to run: 0 the disc, anything else an exec record it left in RAM. */
    return shell_main();
}
