/* Guest program run by our kernel: root counters (B0h 02h-06h) with their events from the kernel's timer handler,
   and ChangeClearRCnt (C0h 0Ah): with it 0 the kernel leaves I_STAT bit 6 to the program. Results: its TTY. */
#include "kprog.h"

#define I_STAT KWORD(0x1F801070u)
#define RCNT2 0xF2000002u

static uint32_t s_event;
static void wait_events(uint32_t n) {
    while (n--)
        while (!TestEvent(s_event)) {
        }
}

static volatile uint32_t s_acks;
static uint32_t acknowledge(void) {
    if (I_STAT & 0x40u) {
        ++s_acks;
        I_STAT = ~0x40u;
    }
    return 0;
}
static KIntHandler s_handler = {0, 0, acknowledge, 0};

int main(void) {
    const uint32_t set = SetRCnt(RCNT2, 0x2000, K_RCNT_INTR);
    s_event = OpenEvent(RCNT2, K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(s_event);
    const uint32_t start = StartRCnt(RCNT2);
    wait_events(5);
    const uint32_t now = GetRCnt(RCNT2);
    printf("set %u start %u: 5 events, count below the target %s\n", set, start, now < 0x2000 ? "yes" : "no");
    const uint32_t b1 = SetRCnt(0xF2000003u, 10, 0), b2 = SetRCnt(0xF2000004u, 10, 0), b3 = GetRCnt(0xF2000005u);
    const uint32_t b4 = StartRCnt(0x12345678u), b5 = ResetRCnt(0xF1000000u);
    printf("no such counter %u %u %u %u %u\n", b1, b2, b3, b4, b5);
    printf("reset %u\n", ResetRCnt(RCNT2));

    SysEnqIntRP(1, &s_handler);
    const uint32_t old = ChangeClearRCnt(2, 0);
    TestEvent(s_event);
    s_acks = 0;
    wait_events(3);
    SysDeqIntRP(1, &s_handler);
    printf("clear flag was %u; the program acknowledged %s\n", old, s_acks >= 3 ? "each interrupt" : "too few");
    wait_events(1);
    const uint32_t left = I_STAT & 0x40u;
    I_STAT = ~0x40u;
    printf("without it the kernel left bit 6 %s\n", left ? "set" : "clear");
    printf("clear flag back %u, bad counter %u\n", ChangeClearRCnt(2, 1), ChangeClearRCnt(4, 1));
    wait_events(2);
    printf("stop %u\n", StopRCnt(RCNT2));
    return 0;
}
