/* A small shard for the loader's refusals and capacity tests: the four exports (each can be left out or given
 * another value at build time) and 32 empty bodies func_80084000 + 0x100 k, k = 0..31. Never run as guest code;
 * the tests write the manifests that describe it. Built by tests/overlay/CMakeLists.txt with these switches:
 * FIX_ABI (default PSX_OVERLAY_ABI), FIX_PAIR (the pair id), FIX_NO_PAIR, FIX_NO_INIT, FIX_NO_FLUSH. */
#include "psx_overlay_abi.h"

#ifndef FIX_ABI
#define FIX_ABI PSX_OVERLAY_ABI
#endif
#ifndef FIX_PAIR
#define FIX_PAIR 0x00000000F1C5A1D0ull
#endif

static const PsxOverlayCallbacks* s_cbs;
static unsigned s_inits;

uint32_t overlay_abi(void) { return FIX_ABI; }
#ifndef FIX_NO_INIT
void overlay_init(const PsxOverlayCallbacks* callbacks) {
    s_cbs = callbacks;
    s_inits++;
}
#endif
#ifndef FIX_NO_FLUSH
void overlay_flush_cycles(void) {}
#endif
#ifndef FIX_NO_PAIR
uint64_t overlay_pair_id(void) { return FIX_PAIR; }
#endif

/* How often overlay_init ran and with which table (the tests ask through dlsym). */
unsigned fixture_inits(void) { return s_inits; }
const PsxOverlayCallbacks* fixture_table(void) { return s_cbs; }

#define BODY(p, k) \
    void func_8008##p##k##00(CPUState* ctx) { (void)ctx; }
#define ROW(p) BODY(p, 0) BODY(p, 1) BODY(p, 2) BODY(p, 3) BODY(p, 4) BODY(p, 5) BODY(p, 6) BODY(p, 7) \
    BODY(p, 8) BODY(p, 9) BODY(p, A) BODY(p, B) BODY(p, C) BODY(p, D) BODY(p, E) BODY(p, F)
ROW(4)
ROW(5)

/* func_80086000 stores a0 into its own code at 0x80086010 and 0x80086014 through the context's bus
 * (self-modifying code).
 * func_80087000 calls itself a0 times through slot 0 (dispatch from shard code), a0 one less each level, and after
 * each nested call returns reports (a0 of that level) to the probe the test set. */
static void (*s_probe)(uint32_t level);
void fixture_set_probe(void (*probe)(uint32_t level)) { s_probe = probe; }

void func_80086000(CPUState* ctx) {
    ctx->write_word(0x80086010u, ctx->gpr[4]);
    ctx->write_word(0x80086014u, ctx->gpr[4]);
    ctx->pc = ctx->gpr[31];
}

void func_80087000(CPUState* ctx) {
    const uint32_t level = ctx->gpr[4];
    if (level > 0) {
        const uint32_t ra = ctx->gpr[31];
        ctx->gpr[4] = level - 1;
        ctx->gpr[31] = 0x80087FF0u; /* where the nested call returns to; never executed */
        s_cbs->psx_dispatch_call(ctx, 0x80087000u, 0x80087FF0u);
        ctx->gpr[4] = level;
        ctx->gpr[31] = ra;
        if (s_probe) s_probe(level);
    }
    ctx->pc = ctx->gpr[31];
}
