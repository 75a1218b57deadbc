/* Guest program run by our kernel: polling loops with interrupts off, of the shapes generated code runs ahead of:
   I_STAT read until a vertical blank or a root counter's flag shows, counting the reads, and the same with a
   budget of reads that the flag may outlast, a RAM word read while a budget in RAM counts down, and the CD-ROM's
   interrupt flag, its bank selected at each read, while no response comes. Results: its TTY, the counts of each
   wait. */
#include "kprog.h"

#define I_STAT KWORD(0x1F801070u)
#define RCNT2 0xF2000002u

/* polls.S: the reads until I_STAT & mask; the budget left when I_STAT & mask showed, 0 when it ran out first. */
uint32_t poll_count(uint32_t mask);
uint32_t poll_budget(uint32_t mask, uint32_t budget);
/* The word's last value, read until it is not value or the budget counted down in *budget_word ran out. */
uint32_t poll_ram(const volatile uint32_t* word, uint32_t value, volatile uint32_t* budget_word, uint32_t budget);
/* The budget left when the CD-ROM's interrupt flag showed a response, 0 when none came. */
uint32_t poll_cd_flag(uint32_t budget);

static volatile uint32_t s_word = 7, s_budget;

int main(void) {
    EnterCriticalSection();
    for (int i = 0; i < 3; ++i) {
        I_STAT = ~1u;
        printf("vblank after %u reads\n", poll_count(1u));
    }
    I_STAT = ~1u;
    printf("vblank with %u of 200000 reads left\n", poll_budget(1u, 200000u));
    printf("bit 10 with %u of 5000 reads left\n", poll_budget(0x400u, 5000u));
    SetRCnt(RCNT2, 0x3000, K_RCNT_INTR);
    StartRCnt(RCNT2);
    for (int i = 0; i < 2; ++i) {
        I_STAT = ~0x40u;
        printf("counter 2 after %u reads\n", poll_count(0x40u));
    }
    StopRCnt(RCNT2);
    const uint32_t last = poll_ram(&s_word, 7u, &s_budget, 30000u);
    printf("RAM word %u, budget left %u\n", last, s_budget);
    printf("CD-ROM flag with %u of 40000 reads left\n", poll_cd_flag(40000u));
    I_STAT = ~0x41u;
    ExitCriticalSection();
    return 0;
}
