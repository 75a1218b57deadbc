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
