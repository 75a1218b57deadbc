/* Guest program run by our kernel: the pads (B0h 12h-14h, 5Bh): the buffers InitPAD names filled at each vertical
   blank once StartPAD ran (pad 1 plugged by the test, port 2 empty), a change of the pad's buttons in the next
   buffer, nothing more after StopPAD. The test changes the buttons when it sees the lines ending "waiting".
   Results: its TTY. */
#include "kprog.h"

static uint8_t s_pad1[34], s_pad2[34];
static uint32_t s_vblank;

static void wait_vblanks(uint32_t n) {
    while (n--)
        while (!TestEvent(s_vblank)) {
        }
}

static void show(const char* when) {
    printf("%s:", when);
    kprog_hex(" pad 1", s_pad1, 4);
    kprog_hex("  port 2", s_pad2, 2);
}

int main(void) {
    s_vblank = OpenEvent(0xF2000003u, K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(s_vblank);
    const uint32_t init = InitPAD(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    show("before StartPAD");
    const uint32_t start = StartPAD();
    printf("init %u start %u, clear flag %u\n", init, start, ChangeClearPAD(1));
    wait_vblanks(2);
    show("idle");
    printf("buttons waiting\n");
    wait_vblanks(2);
    show("cross held");
    const uint32_t stop = StopPAD();
    printf("stop %u, released waiting\n", stop);
    wait_vblanks(3);
    show("after StopPAD");
    return 0;
}
