/* The interrupt safe point's hot path, inline: generated code makes the check before every taken branch and the
 * interpreter at every block boundary, and nearly always nothing is pending or SR masks what is. Those two cases
 * are decided here with a handful of loads and one counter store; everything else (a batch to flush, frozen time,
 * a handler running, a deferred switch, a savestate waiting, idle skip, an interrupt SR lets through, the periodic
 * host polls) goes to the core's out-of-line forms, which behave exactly as if they had been called directly. The
 * rare switches among those are read through their fold, g_psx_safe_point_slow.
 *
 * psx_inl_check_interrupts and psx_inl_check_interrupts_at have the effect of psx_check_interrupts and
 * psx_check_interrupts_at. A BIOS module (a shared library binding the runtime through pointers) gets plain calls.
 * Compiles as C. Emulation thread only. */
#ifndef TOVRIK_PSX_SAFE_POINT_H
#define TOVRIK_PSX_SAFE_POINT_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_helpers.h"
#include "psx_safe_point_slow.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The safe point; may leave by a non-local jump to deliver an exception. */
void psx_check_interrupts(CPUState* ctx);
/* The same with resume_pc armed as the resume PC for the duration of the check. */
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
/* Last check cycle = the current cycle and the last check PC equals pc in its low 29 bits. */
int psx_interrupts_checked_at_current_cycle(uint32_t pc);

#if defined(TOVRIK_PSX_BIOS_MODULE_BIND_H)

static inline void psx_inl_check_interrupts(CPUState* ctx) { psx_check_interrupts(ctx); }
static inline void psx_inl_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
    psx_check_interrupts_at(ctx, resume_pc);
}
static inline int psx_inl_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_interrupts_checked_at_current_cycle(pc);
}

#else

/* Owned by the core. Every fast check counts once in the fast checks' total, a masked one in s_irq_path_fast_sr as
 * well; the nothing-pending count is their difference. The host polls run on every 16384th fast check since the
 * last reset: s_fast_polls_left counts the checks still to go (16384 down to 1), so the commonest check updates
 * one counter and tests it. The total is derived from it: s_fast_checks_base holds the checks of the periods
 * completed (and those before a reset that kept the statistics), the countdown the ones of the current period. */
extern int g_psx_guest_time_frozen;
extern uint32_t i_stat, i_mask;
extern uint64_t s_fast_checks_base, s_irq_path_fast_sr;
extern uint32_t s_fast_polls_left;

#define PSX_SAFE_POINT_POLL_MASK 16383u

/* Every fast check counted since the statistics' last reset. */
static inline uint64_t psx_inl_safe_point_fast_checks_total(void) {
    return s_fast_checks_base + (PSX_SAFE_POINT_POLL_MASK + 1u - s_fast_polls_left);
}

/* The host polls of a fast check with resume_pc armed as the resume PC, restored afterwards; and the same with
 * the resume PC armed now. */
void psx_safe_point_fast_polls_at(CPUState* ctx, uint32_t resume_pc);
void psx_safe_point_fast_polls(CPUState* ctx);

#if defined(__GNUC__)
#define PSX_SAFE_POINT_RARE(x) __builtin_expect(!!(x), 0)
#else
#define PSX_SAFE_POINT_RARE(x) (x)
#endif

/* Counts one fast check: 1, or 2 when its host polls are due (the countdown starts again). */
PSX_INL_HOT int psx_inl_safe_point_count(void) {
    /* A load and a store rather than a decrement in memory: measured faster in the tightest guest loops. */
    uint32_t left = s_fast_polls_left - 1u;
    if (PSX_SAFE_POINT_RARE(left == 0)) {
        s_fast_checks_base += PSX_SAFE_POINT_POLL_MASK + 1u;
        s_fast_polls_left = PSX_SAFE_POINT_POLL_MASK + 1u;
        return 2;
    }
    s_fast_polls_left = left;
    return 1;
}

/* psx_inl_safe_point_fast past its switch test. Idle skip (undecided or on) is among the switches even when an
 * interrupt is pending and masked: the full check counts that one as a fast check as well, exactly as here. */
/* Any interrupt pending, SR letting it through or not: a hardware one I_MASK enables, or a software one SR's mask
 * bits enable. */
PSX_INL_HOT uint32_t psx_inl_safe_point_pending(const CPUState* ctx) {
    return (i_stat & i_mask & 0x7FFu) | (ctx->cop0[13] & ctx->cop0[12] & 0x300u);
}

PSX_INL_HOT int psx_inl_safe_point_fast_irq(const CPUState* ctx) {
    if (!PSX_SAFE_POINT_RARE(psx_inl_safe_point_pending(ctx))) return psx_inl_safe_point_count();
    const uint32_t hw = i_stat & i_mask & 0x7FFu;
    /* A software interrupt alone, or IEc and IM2 letting the hardware one through: the full check decides. */
    if (hw == 0 || (ctx->cop0[12] & 0x401u) == 0x401u) return 0;
    s_irq_path_fast_sr++;
    return psx_inl_safe_point_count();
}

/* The fold is kept by every writer of its switches; a debug build proves it at each check. */
PSX_INL_HOT uint32_t psx_inl_safe_point_slow(void) {
#ifndef NDEBUG
    assert(g_psx_safe_point_slow == psx_safe_point_slow_fold());
#endif
    return g_psx_safe_point_slow;
}

/* 0: the full safe point must run (nothing counted). 1: a fast check, counted and complete. 2: a fast check,
 * counted, whose host polls are due. Frozen time is its callers' test, made before a flush that may change it. */
PSX_INL_HOT int psx_inl_safe_point_fast(const CPUState* ctx) {
    if (PSX_SAFE_POINT_RARE((psx_inl_safe_point_slow() & ~PSX_SAFE_POINT_SLOW_FROZEN) != 0)) return 0;
    return psx_inl_safe_point_fast_irq(ctx);
}

/* psx_interrupts_checked_at_current_cycle: the last evaluated check ran at this cycle for this PC (low 29 bits). */
extern uint32_t s_last_interrupt_check_pc;
extern uint64_t s_last_interrupt_check_cycle;
static inline int psx_inl_interrupts_checked_at_current_cycle(uint32_t pc) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0);
    return s_last_interrupt_check_cycle == now && ((s_last_interrupt_check_pc ^ pc) & 0x1FFFFFFFu) == 0;
}

PSX_INL_HOT int psx_inl_safe_point_nothing_to_flush(void) {
    return g_psx_cyc_batch == 0 && (g_psx_cyc_local_acc == 0 || *g_psx_cyc_local_acc == 0);
}

static inline void psx_inl_check_interrupts(CPUState* ctx) {
    int r;
    if (PSX_SAFE_POINT_RARE(g_psx_guest_time_frozen)) return;
    psx_inl_cyc_batch_flush();
    r = psx_inl_safe_point_fast(ctx);
    if (!PSX_SAFE_POINT_RARE(r != 1)) return;
    if (r == 2)
        psx_safe_point_fast_polls(ctx);
    else
        psx_check_interrupts(ctx);
}

/* The safe point at resume_pc with nothing to flush and no rare switch on: 0 when it was a complete fast check, 1
 * when it called out. */
PSX_INL_HOT int psx_inl_safe_point_at_quiet(CPUState* ctx, uint32_t resume_pc) {
    const int r = psx_inl_safe_point_fast_irq(ctx);
    if (!PSX_SAFE_POINT_RARE(r != 1)) return 0;
    if (r == 2)
        psx_safe_point_fast_polls_at(ctx, resume_pc);
    else
        psx_check_interrupts_at(ctx, resume_pc);
    return 1;
}

/* Whether a batch or account is open or a rare switch is on (frozen time among them): one test for all. */
PSX_INL_HOT int psx_inl_safe_point_not_quiet(void) {
    return ((uintptr_t)g_psx_cyc_local_acc | g_psx_cyc_batch | psx_inl_safe_point_slow()) != 0;
}

/* Anything but a quiet check goes out of line: device service in a flush may read the resume PC, which must be
 * armed by then, and the out-of-line form decides a switch exactly as the inline one would have. */
PSX_INL_HOT void psx_inl_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
    if (PSX_SAFE_POINT_RARE(psx_inl_safe_point_not_quiet()))
        psx_check_interrupts_at(ctx, resume_pc);
    else
        (void)psx_inl_safe_point_at_quiet(ctx, resume_pc);
}

/* The batch flush then the safe point at resume_pc, out of line (psx_inl_view_edge's rare half). */
void psx_safe_point_flush_check_at(CPUState* ctx, uint32_t resume_pc);

/* Idle skip on and no other rare switch, no batch or account open: a safe point with nothing pending is then the
 * detector's note and a fast check, which nearly always only starts the detector's candidate again and counts. */
PSX_INL_HOT int psx_inl_safe_point_idle_only(void) {
    return ((uintptr_t)g_psx_cyc_local_acc | g_psx_cyc_batch |
            (psx_inl_safe_point_slow() ^ PSX_SAFE_POINT_SLOW_IDLE_SKIP)) == 0;
}
/* The safe point at resume_pc in that state with nothing pending (psx_check_interrupts_at's effect): 0 when it only
 * noted and counted (nothing a block view holds moved, and the note's own switches and the interpreter's resume PC,
 * which only calls change, were found quiet), 1 when it called out further. The _open form is for a view that had
 * a 0 since it opened: it takes them as found. */
int psx_safe_point_idle_edge(CPUState* ctx, uint32_t resume_pc);
int psx_safe_point_idle_edge_open(CPUState* ctx, uint32_t resume_pc);

/* An edge inside a linked generated function: the batch flush and the safe point at resume_pc (exactly
 * psx_inl_cyc_batch_flush then psx_inl_check_interrupts_at), with the block view reopened when either called out.
 * With nothing to flush the out-of-line half is psx_check_interrupts_at itself.
 * What an edge reads (the batch and account, the rare switches, I_STAT and I_MASK, SR and CAUSE) is written on
 * this thread only by calls, and every call in a body reopens the view: so once an edge found all of it quiet
 * with nothing pending, the edges after it until the view reopens would find the same, and only count. The
 * countdown is written only by safe points and calls as well: those edges count it down in the view and store
 * it through, as psx_inl_safe_point_count would. */
PSX_INL_HOT void psx_inl_view_edge(CPUState* ctx, PsxBlockView* pv, uint32_t resume_pc) {
    uint32_t left = pv->edge_quiet;
#ifdef PSX_TITLE_SHIPS_IDLE_SKIP
    /* A title that ships with idle skip on (its build defines this) takes the detector's quick note in line: laid
     * out with the other rare halves at the far end of the body, the note puts one more cache line under every
     * edge of a hot loop, which costs the cube scene more than its skipped vblank waits save. Code that ships
     * with idle skip off keeps the edge's single test in front. */
    if (left == PSX_VIEW_EDGE_IDLE) {
        if (psx_safe_point_idle_edge_open(ctx, resume_pc)) psx_inl_view_open(pv);
        return;
    }
#endif
    if (PSX_SAFE_POINT_RARE((int32_t)left <= 1)) {
        /* With idle skip on every edge comes here; its note seldom moves anything the view holds. Once one found
         * idle skip the only switch, nothing pending and the note's own switches quiet, the edges after it until
         * the view reopens find the same (only calls change them). */
        if (left == PSX_VIEW_EDGE_IDLE) {
            if (psx_safe_point_idle_edge_open(ctx, resume_pc)) psx_inl_view_open(pv);
            return;
        }
        if (left == 0) {
            if (PSX_SAFE_POINT_RARE(psx_inl_safe_point_not_quiet())) {
                if (psx_inl_safe_point_idle_only() && !psx_inl_safe_point_pending(ctx)) {
                    if (psx_safe_point_idle_edge(ctx, resume_pc))
                        psx_inl_view_open(pv);
                    else
                        pv->edge_quiet = PSX_VIEW_EDGE_IDLE;
                    return;
                }
                psx_safe_point_flush_check_at(ctx, resume_pc);
                psx_inl_view_open(pv);
                return;
            }
            if (PSX_SAFE_POINT_RARE(psx_inl_safe_point_pending(ctx))) {
                if (psx_inl_safe_point_at_quiet(ctx, resume_pc)) psx_inl_view_open(pv);
                return;
            }
            left = s_fast_polls_left;
        }
        if (left == 1) {
            /* This check's host polls are due (psx_inl_safe_point_count's rare half). */
            (void)psx_inl_safe_point_count();
            psx_safe_point_fast_polls_at(ctx, resume_pc);
            psx_inl_view_open(pv);
            return;
        }
    }
#ifndef NDEBUG
    assert(left == s_fast_polls_left); /* nothing counted a safe point since this view's edges began to */
#endif
    left--;
    pv->edge_quiet = left;
    s_fast_polls_left = left;
}

/* A block's branch to its own start: the edge, then 1 when it only counted (nothing called out, so nothing can
 * have written a guest register) and the block's charge of n went in below the view's deadline: the round may go
 * on with the registers in its locals, past the block's start. 0 leaves the block's start to do its work. */
PSX_INL_HOT int psx_inl_view_edge_round(CPUState* ctx, PsxBlockView* pv, uint32_t resume_pc, uint32_t n) {
    const uint32_t left = pv->edge_quiet;
    if (left == PSX_VIEW_EDGE_IDLE) {
        /* Idle skip's quick edge, every edge while it is on: the note alone moves nothing a round holds. */
        if (psx_safe_point_idle_edge_open(ctx, resume_pc)) {
            psx_inl_view_open(pv);
            return 0;
        }
        return !psx_inl_view_block_due(pv, n);
    }
    /* Else only the countdown's own path: with any other the round starts afresh, which costs little beside it. */
    psx_inl_view_edge(ctx, pv, resume_pc);
    return (int32_t)left > 1 && !psx_inl_view_block_due(pv, n);
}

#endif

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_SAFE_POINT_H */
