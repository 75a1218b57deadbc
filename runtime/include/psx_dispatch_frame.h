/* The return and bail rules every dispatcher frame applies after a guest body returns, shared by the BIOS
 * dispatcher (compiled into the module that owns the dispatch table) and the interpreter's calls into compiled
 * code. Header-only so that a BIOS module library carries its own copy; compiles as C. Emulation thread only.
 *
 * Calls out through PSX_DISPATCH_CALL(name), which names the function to call for each neighbour; it defaults to
 * the runtime's own symbol. A module library (or a test) defines it before including this header to reach the
 * runtime through its callback table instead. A module (PSX_BIOS_DISPATCH_MODULE) keeps no bail ledger: its two
 * tables carry none, and the counters and the flag tell the runtime what happened. */
#ifndef TOVRIK_PSX_DISPATCH_FRAME_H
#define TOVRIK_PSX_DISPATCH_FRAME_H

#include <stdint.h>

#include "psx_contract.h"
#include "psx_relaxed.h"

#ifndef PSX_DISPATCH_CALL
#define PSX_DISPATCH_CALL(name) name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One dispatcher activation: its expected continuation (return address and stack pointer) and the dispatch
 * depth before it entered. Lives on the host stack for as long as guest control has not come back. */
typedef struct PsxDispatchFrame {
    uint32_t ret;   /* expected return address R; 0 = none */
    uint32_t sp;    /* stack pointer at entry S */
    int depth;      /* g_psx_dispatch_depth before this frame */
    int sp_scratch; /* S lies in the scratchpad page */
} PsxDispatchFrame;

/* What a frame does after a body returned. */
enum {
    PSX_FRAME_DISPATCH = 0, /* dispatch again at *next */
    PSX_FRAME_END = 1,      /* the frame ends normally: psx_dispatch_frame_end */
    PSX_FRAME_LEAVE = 2     /* a bail unwinds through this frame: psx_dispatch_frame_leave, return at once */
};

/* Stacks the dispatcher may run on: a title that moves its stack into the scratchpad returns there with RAM's
 * return address, and that still counts as the expected continuation. */
static inline int psx_in_scratchpad_page(uint32_t addr) { return (addr & 0xFFFFFC00u) == 0x1F800000u; }

static inline void psx_dispatch_frame_enter(PsxDispatchFrame* f, const CPUState* ctx, uint32_t ret) {
    f->ret = ret;
    f->depth = g_psx_dispatch_depth++;
    f->sp = ctx->gpr[29];
    f->sp_scratch = psx_in_scratchpad_page(f->sp);
}

/* The rules, in order: a bail already unwinding; no continuation (pc 0); a different next address; the expected
 * return address reached, possibly by another activation. */
static inline int psx_dispatch_frame_after(const PsxDispatchFrame* f, CPUState* ctx, uint32_t* next) {
    const uint32_t R = f->ret, S = f->sp, sp = ctx->gpr[29], ra = ctx->gpr[31];
    if (g_psx_call_bail) {
        if (R != 0 && ctx->pc == R && sp == S) {
            g_psx_call_bail = 0;
            PSX_RELAXED_ADD(g_psx_bail_resolved, 1);
            ctx->pc = 0;
            return PSX_FRAME_END;
        }
        if (f->depth > 0) return PSX_FRAME_LEAVE;
        g_psx_call_bail = 0;
        PSX_RELAXED_ADD(g_psx_bail_flattened, 1);
        *next = ctx->pc;
        return PSX_FRAME_DISPATCH;
    }
    if (ctx->pc == 0) {
        if (R == 0 || (sp == S && ra == R)) return PSX_FRAME_END;
        /* Guest control returned to the sentinel while this caller expects R: unwind to the frame that does. */
        PSX_RELAXED_ADD(g_psx_bail_first, 1);
#if !defined(PSX_BIOS_DISPATCH_MODULE)
        PSX_DISPATCH_CALL(psx_bail_record)(R, S, ra, sp);
#endif
        g_psx_call_bail = 1;
        ctx->pc = ra;
        if (f->depth > 0) return PSX_FRAME_LEAVE;
        g_psx_call_bail = 0;
        PSX_RELAXED_ADD(g_psx_bail_flattened, 1);
        *next = ra;
        return PSX_FRAME_DISPATCH;
    }
    if (ctx->pc != R) {
        *next = ctx->pc;
        return PSX_FRAME_DISPATCH;
    }
    if (sp == S || (ra == R && f->sp_scratch != psx_in_scratchpad_page(sp))) {
        ctx->pc = 0;
        return PSX_FRAME_END;
    }
    *next = R; /* the same return address, another activation */
    return PSX_FRAME_DISPATCH;
}

/* A bail passes through: the frame only gives back its depth. */
static inline void psx_dispatch_frame_leave(const PsxDispatchFrame* f) {
    (void)f;
    g_psx_dispatch_depth--;
}

/* Normal end; the outermost frame is an interrupt safe point at its continuation. */
static inline void psx_dispatch_frame_end(const PsxDispatchFrame* f, CPUState* ctx) {
    g_psx_dispatch_depth--;
    if (f->depth != 0) return;
    if (f->ret == 0) {
        PSX_DISPATCH_CALL(psx_check_interrupts)(ctx);
        return;
    }
    PSX_DISPATCH_CALL(psx_check_interrupts_at)(ctx, f->ret);
    if (ctx->pc == f->ret) ctx->pc = 0;
}

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_DISPATCH_FRAME_H */
