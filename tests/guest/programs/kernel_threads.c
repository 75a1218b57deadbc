/* Guest program run by our kernel: threads (B0h 0Eh-10h): a thread opened on a stack of its own, switched to and
   back, resumed where it switched, and ending by returning, which resumes the thread that switched to it with v0
   1; ChangeThread to a closed, a never opened and a past-the-table slot (0, nothing switches) and to itself; the
   table filled. Run under both of the runtime's schedulers. Results: its TTY. */
#include "kprog.h"

static uint8_t s_stack[2048] __attribute__((aligned(8)));
static uint32_t s_thread;
static volatile uint32_t s_resumed;

static void thread_main(void) {
    printf("thread runs, tcb %u\n", (KWORD(KWORD(0x80000108u)) - KWORD(0x80000110u)) / 192);
    const uint32_t r = ChangeThread(K_THREAD_HANDLE(0));
    s_resumed = r;
    printf("thread resumed with %u\n", r);
    /* returning ends the thread: back to the one that switched here */
}

int main(void) {
    s_thread = OpenThread(thread_main, (uint32_t)(s_stack + sizeof s_stack - 16), 0);
    printf("open %08x status %04x\n", s_thread, KWORD(KWORD(0x80000110u) + 192 * (s_thread & 0xFFFF)));
    const uint32_t r1 = ChangeThread(s_thread);
    printf("main back with %u\n", r1);
    const uint32_t r2 = ChangeThread(s_thread);
    printf("main after the thread returned: %u (thread saw %u), tcb %u\n", r2, s_resumed,
           (KWORD(KWORD(0x80000108u)) - KWORD(0x80000110u)) / 192);
    const uint32_t closed = CloseThread(s_thread);
    const uint32_t c1 = ChangeThread(s_thread), c2 = ChangeThread(K_THREAD_HANDLE(3)), c3 = ChangeThread(K_THREAD_HANDLE(9));
    printf("close %u; change to it %u, to a slot never opened %u, past the table %u\n", closed, c1, c2, c3);
    printf("change to itself %u\n", ChangeThread(K_THREAD_HANDLE(0)));
    uint32_t n = 0, h;
    while ((h = OpenThread(thread_main, (uint32_t)(s_stack + sizeof s_stack - 16), 0)) != 0xFFFFFFFFu) ++n;
    printf("opened %u more, then %08x; close %u\n", n, h, CloseThread(K_THREAD_HANDLE(1)));
    return 0;
}
