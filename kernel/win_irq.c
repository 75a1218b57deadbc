/* The RAM kernel's interrupt side (in the window): the C part of the exception handler for interrupts (the chains
 * of SysEnqIntRP by priority, then the kernel's own handlers: the pads and root counter events at the vertical
 * blank, the root counters' events and their acknowledge), the chain and acknowledge calls (C0h 02h, 03h, 0Ah,
 * B0h 5Bh), the root counter functions (B0h 02h-06h), the exits from exceptions (B0h 18h, 19h) and the table
 * getters (B0h 56h, 57h). Called by kernel_exception and through the call vectors. Guest code. */
#include "kernel.h"

/* ---- State ------------------------------------------------------------------------------------------------------ */
static KIntHandler* s_chains[4];
/* Whether the kernel acknowledges a root counter's interrupt itself (counters 0-2, then 3, the vertical blank). */
static uint32_t s_clear_rcnt[4] = {1, 1, 1, 1};
static uint32_t s_clear_pad = 1;
uint32_t kernel_pads_started;
KJmpBuf* kernel_custom_exit;

/* A chain longer than this is taken for a loop a program made by mistake. */
#define K_CHAIN_MAX 64

#define RCNT_VALUE(t) K_IO32(0x1F801100u + 0x10u * (t))
#define RCNT_MODE(t) K_IO32(0x1F801104u + 0x10u * (t))
#define RCNT_TARGET(t) K_IO32(0x1F801108u + 0x10u * (t))

/* I_STAT and I_MASK bit of root counter t (3: the vertical blank). */
static uint32_t rcnt_irq_bit(uint32_t t) { return t < 3 ? 0x10u << t : 1u; }

/* ---- The interrupt --------------------------------------------------------------------------------------------- */
void kernel_interrupt(void) {
    /* Taken before the chains run: a chain that acknowledges a source itself still gets its event delivered. */
    const uint32_t pending = K_I_STAT & K_I_MASK;
    for (uint32_t p = 0; p < 4; ++p) {
        const KIntHandler* e = s_chains[p];
        for (uint32_t n = 0; e && n < K_CHAIN_MAX; e = e->next, ++n) {
            if (!e->first) continue;
            const uint32_t r = e->first();
            if (r && e->second) e->second(r);
        }
    }
    if (pending & 1u) {
        if (kernel_pads_started) kernel_pad_poll();
        kernel_deliver_event(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT);
        if (s_clear_rcnt[3] || (kernel_pads_started && s_clear_pad)) K_I_STAT = ~1u;
    }
    for (uint32_t t = 0; t < 3; ++t) {
        const uint32_t bit = rcnt_irq_bit(t);
        if (!(pending & bit)) continue;
        kernel_deliver_event(K_EV_CLASS_RCNT(t), K_EV_SPEC_INT);
        if (s_clear_rcnt[t]) K_I_STAT = ~bit;
    }
}

/* ---- C0h: chains and acknowledges -------------------------------------------------------------------------------- */
uint32_t kernel_enq_int(uint32_t priority, KIntHandler* h) {
    if (priority > 3 || !h) return 0;
    h->next = s_chains[priority];
    s_chains[priority] = h;
    return 1;
}

uint32_t kernel_deq_int(uint32_t priority, KIntHandler* h) {
    if (priority > 3 || !h) return 0;
    KIntHandler** at = &s_chains[priority];
    for (uint32_t n = 0; *at && n < K_CHAIN_MAX; at = &(*at)->next, ++n) {
        if (*at != h) continue;
        *at = h->next;
        return 1;
    }
    return 0;
}

/* Flag 0 leaves counter t's interrupt for the program to acknowledge; returns the flag before. */
uint32_t kernel_change_clear_rcnt(uint32_t t, uint32_t flag) {
    if (t > 3) return 0;
    const uint32_t old = s_clear_rcnt[t];
    s_clear_rcnt[t] = flag != 0;
    return old;
}

uint32_t kernel_change_clear_pad(uint32_t flag) {
    const uint32_t old = s_clear_pad;
    s_clear_pad = flag != 0;
    return old;
}

/* ---- B0h 02h-06h: root counters ---------------------------------------------------------------------------------
 * spec 0xF2000000 + t; counter 3 is the vertical blank, which only has its interrupt. A counter counts up to its
 * target and starts again; K_RCNT_INTR interrupts there, K_RCNT_SC takes the other clock source (counter 2: the
 * system clock / 8), K_RCNT_GATE the counter's gate. A spec that names no counter returns 0. */
static int rcnt_of(uint32_t spec, uint32_t* t) {
    if ((spec & 0xFFFFFFF0u) != 0xF2000000u || (spec & 0xFu) > 3) return 0;
    *t = spec & 0xFu;
    return 1;
}

uint32_t kernel_set_rcnt(uint32_t spec, uint32_t target, uint32_t mode) {
    uint32_t t;
    if (!rcnt_of(spec, &t) || t == 3) return 0;
    uint32_t m = 0x48; /* reset at the target, the interrupt repeats */
    if (mode & K_RCNT_GATE) m |= 0x01;
    if (mode & K_RCNT_SC) m |= t == 2 ? 0x200 : 0x100;
    if (mode & K_RCNT_INTR) m |= 0x10;
    K_I_MASK &= ~rcnt_irq_bit(t);
    RCNT_TARGET(t) = target & 0xFFFFu;
    RCNT_MODE(t) = m;
    return 1;
}

uint32_t kernel_get_rcnt(uint32_t spec) {
    uint32_t t;
    if (!rcnt_of(spec, &t) || t == 3) return 0;
    return RCNT_VALUE(t) & 0xFFFFu;
}

uint32_t kernel_start_rcnt(uint32_t spec) {
    uint32_t t;
    if (!rcnt_of(spec, &t)) return 0;
    K_I_MASK |= rcnt_irq_bit(t);
    return 1;
}

uint32_t kernel_stop_rcnt(uint32_t spec) {
    uint32_t t;
    if (!rcnt_of(spec, &t)) return 0;
    K_I_MASK &= ~rcnt_irq_bit(t);
    return 1;
}

uint32_t kernel_reset_rcnt(uint32_t spec) {
    uint32_t t;
    if (!rcnt_of(spec, &t)) return 0;
    if (t < 3) RCNT_VALUE(t) = 0;
    return 1;
}

/* ---- B0h 18h, 19h: exits; 56h, 57h: the tables ----------------------------------------------------------------- */
uint32_t kernel_set_default_exit(void) {
    kernel_custom_exit = 0;
    return 1;
}

uint32_t kernel_set_custom_exit(KJmpBuf* buf) {
    kernel_custom_exit = buf;
    return 1;
}

uint32_t kernel_get_b0_table(void) { return FN(kernel_b0_table); }
uint32_t kernel_get_c0_table(void) { return FN(kernel_c0_table); }
