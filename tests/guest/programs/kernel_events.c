/* Guest program run by our kernel: the event functions (B0h 07h-0Dh), on the kernel's table: opening until it is
   full, the status a block goes through, delivery by class and spec to marked and to called blocks, WaitEvent, and
   handles past the table, which return 0 and write nothing. Run with the runtime's event emulation on and off.
   Results: its TTY. */
#include "kprog.h"

#define CLS 0xF0000099u
#define CLS_CALL 0xF000009Au
#define SPEC 0x0020u

static volatile uint32_t s_calls;
static void handler(void) { ++s_calls; }

static uint32_t table_count(void) { return KWORD(0x80000124u) / 28; }
static volatile uint32_t* block(uint32_t handle) { return (volatile uint32_t*)KWORD(0x80000120u) + 7 * (handle & 0xFFFF); }

static uint32_t table_sum(void) {
    const uint8_t* t = (const uint8_t*)KWORD(0x80000120u);
    uint32_t s = 0;
    for (uint32_t i = 0; i < KWORD(0x80000124u) + 64; ++i) s = s * 31 + t[i]; /* 64 bytes past it too */
    return s;
}

int main(void) {
    uint32_t handles[64], n = 0, h;
    while (n < 64 && (h = OpenEvent(CLS, SPEC, K_EV_MODE_NOINTR, 0)) != 0xFFFFFFFFu) handles[n++] = h;
    printf("opened %u of %u, then %08x\n", n, table_count(), h);
    uint32_t closed = 0;
    for (uint32_t i = 0; i < n; ++i) closed += CloseEvent(handles[i]);
    printf("closed %u, first status %04x\n", closed, block(handles[0])[1]);

    h = OpenEvent(CLS, SPEC, K_EV_MODE_NOINTR, 0);
    printf("open %08x status %04x\n", h, block(h)[1]);
    const uint32_t t0 = TestEvent(h);
    printf("test while disabled %u\n", t0);
    const uint32_t en = EnableEvent(h);
    const uint32_t st = block(h)[1];
    const uint32_t t1 = TestEvent(h);
    printf("enable %u status %04x, test while only enabled %u status %04x\n", en, st, t1, block(h)[1]);
    DeliverEvent(CLS, SPEC);
    printf("delivered status %04x\n", block(h)[1]);
    const uint32_t t2 = TestEvent(h), t3 = TestEvent(h);
    printf("test %u then %u, status %04x\n", t2, t3, block(h)[1]);
    DeliverEvent(CLS, SPEC + 1);
    DeliverEvent(CLS + 1, SPEC);
    printf("another spec or class: test %u\n", TestEvent(h));
    const uint32_t dis = DisableEvent(h);
    const uint32_t sd = block(h)[1];
    DeliverEvent(CLS, SPEC);
    printf("disable %u status %04x, delivered while disabled, status %04x\n", dis, sd, block(h)[1]);
    EnableEvent(h);
    printf("enabled again: test %u\n", TestEvent(h));
    DeliverEvent(CLS, SPEC);
    const uint32_t w1 = WaitEvent(h);
    printf("wait on a delivered block %u status %04x\n", w1, block(h)[1]);
    DisableEvent(h);
    printf("wait on a disabled block %u\n", WaitEvent(h));

    const uint32_t hc = OpenEvent(CLS_CALL, SPEC, K_EV_MODE_INTR, handler);
    EnableEvent(hc);
    DeliverEvent(CLS_CALL, SPEC);
    DeliverEvent(CLS_CALL, SPEC);
    DeliverEvent(CLS_CALL, SPEC);
    printf("handler %08x called %u times, status %04x, test %u\n", hc, s_calls, block(hc)[1], TestEvent(hc));

    const uint32_t past = K_EVENT_HANDLE(table_count()), far = K_EVENT_HANDLE(0xFFFF);
    const uint32_t before = table_sum();
    const uint32_t p1 = TestEvent(past), p2 = EnableEvent(past), p3 = DisableEvent(past), p4 = CloseEvent(past);
    const uint32_t p5 = WaitEvent(far), p6 = EnableEvent(far);
    printf("past the table %u %u %u %u %u %u, table %s\n", p1, p2, p3, p4, p5, p6,
           table_sum() == before ? "unchanged" : "changed");

    const uint32_t ch = CloseEvent(h), chc = CloseEvent(hc);
    printf("close %u %u, status %04x\n", ch, chc, block(h)[1]);
    return 0;
}
