/* Guest program run by our kernel: interrupt handler chains (C0h 02h, 03h) on the vertical blank, a first function
   whose result goes to the second, and the exits from exceptions (B0h 17h-19h): a custom exit runs after the
   interrupt's handlers with v0 1, and ReturnFromException resumes the interrupted code. Results: its TTY. */
#include "kprog.h"

#define I_STAT KWORD(0x1F801070u)
#define RCNT_VBLANK 0xF2000003u

static volatile uint32_t s_vblanks;
static uint32_t count_vblank(void) {
    if (I_STAT & 1u) ++s_vblanks;
    return 0;
}
static KIntHandler s_counter = {0, 0, count_vblank, 0};

static volatile uint32_t s_seconds, s_second_arg;
static uint32_t first(void) { return (I_STAT & 1u) ? 0x55u : 0; }
static void second(uint32_t v) {
    s_second_arg = v;
    ++s_seconds;
}
static KIntHandler s_pair = {0, second, first, 0};

static uint32_t s_vblank_event;
static void wait_vblanks(uint32_t n) {
    while (n--)
        while (!TestEvent(s_vblank_event)) {
        }
}

/* The custom exit: entered with v0 1 on a stack of its own, it counts itself, puts the default exit back and
   resumes the interrupted code. */
static KJmpBuf s_exit;
static uint8_t s_exit_stack[1024] __attribute__((aligned(8)));
volatile uint32_t s_exit_runs, s_exit_v0;
void exit_body(void) {
    ++s_exit_runs;
    SetDefaultExitFromException();
    ReturnFromException();
}
__asm__(".set push\n.set noreorder\n.globl exit_entry\nexit_entry:\n"
        "lui $t0, %hi(s_exit_v0)\nsw $v0, %lo(s_exit_v0)($t0)\nj exit_body\nnop\n.set pop\n");
void exit_entry(void);

int main(void) {
    s_vblank_event = OpenEvent(0xF2000000u | 3, K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(s_vblank_event);
    const uint32_t enq = SysEnqIntRP(2, &s_counter);
    StartRCnt(RCNT_VBLANK);
    wait_vblanks(10);
    printf("enqueue %u; the chain counted %u in 10 vertical blanks\n", enq, s_vblanks);
    const uint32_t d1 = SysDeqIntRP(2, &s_counter), d2 = SysDeqIntRP(2, &s_counter);
    wait_vblanks(3);
    printf("dequeue %u then %u; still %u\n", d1, d2, s_vblanks);

    SysEnqIntRP(1, &s_pair);
    wait_vblanks(3);
    SysDeqIntRP(1, &s_pair);
    printf("the second got %x, %u times\n", s_second_arg, s_seconds);
    const uint32_t bad = SysEnqIntRP(4, &s_pair), bad2 = SysDeqIntRP(0, &s_pair);
    printf("priority 4: %u, not queued: %u\n", bad, bad2);

    s_exit[0] = (uint32_t)exit_entry;
    s_exit[1] = (uint32_t)(s_exit_stack + sizeof s_exit_stack - 16);
    SetCustomExitFromException(&s_exit);
    volatile uint32_t spins = 0;
    while (!s_exit_runs) ++spins;
    const uint32_t at = s_vblanks;
    wait_vblanks(2);
    printf("custom exit ran %u time(s) with v0 %u; the interrupted loop went on %s; default again %s\n", s_exit_runs,
           s_exit_v0, spins ? "yes" : "no", s_exit_runs == 1 && s_vblanks == at ? "yes" : "no");
    StopRCnt(RCNT_VBLANK);
    return 0;
}
