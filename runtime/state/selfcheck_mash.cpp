// The rollback self-check's button mash: a xorshift32 generator that presses random buttons during the waiting and
// recording phases, so the recorded input exercises the pad paths. A file of its own so that programs that answer
// the mash themselves (input tests) do not also link the real one. Called by the pad pipeline and the host frame's
// headless input. Guest thread only.
#include "state/selfcheck.h"
#include "state/selfcheck_internal.h"

namespace {

// Up, down, left, right, triangle, circle, cross, square, L1, R1, L2, R2.
constexpr uint16_t sc_mash_bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                       0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

uint32_t xorshift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

void mash_step(void) {
    if (g_selfcheck.mash_hold_left) {
        --g_selfcheck.mash_hold_left;
        return;
    }
    const uint32_t g = xorshift(g_selfcheck.mash_rng);
    const uint32_t l = xorshift(g);
    const uint32_t n = l % 3;
    int32_t word = -1;
    if (g % 100 < g_selfcheck.mash_rate) {
        uint16_t bits = 0;
        uint32_t x = l;
        for (uint32_t k = 0; k <= n; ++k) {
            x = xorshift(x);
            bits |= sc_mash_bits[x % 12];
        }
        const uint32_t v = xorshift(x);
        if (v % 100 <= 7) bits |= 0x0008;
        const uint32_t last = xorshift(v);
        g_selfcheck.mash_rng = last;
        g_selfcheck.mash_hold_left = last % 3 + 1;
        word = int32_t(uint16_t(~bits));
    } else {
        g_selfcheck.mash_rng = l;
        g_selfcheck.mash_hold_left = l % 3;
    }
    if (word != g_selfcheck.mash_word) ++g_selfcheck.mash_edges;
    g_selfcheck.mash_word = word;
}

}  // namespace

extern "C" {

int psx_selfcheck_mash_override(uint16_t* buttons) {
    if (!g_selfcheck.mash || g_selfcheck.phase < 1 || g_selfcheck.phase > 3) return 0;
    if (g_selfcheck.mash_latched_boundary != int64_t(g_selfcheck.boundary)) {
        g_selfcheck.mash_latched_boundary = g_selfcheck.boundary;
        mash_step();
    }
    if (buttons) *buttons = uint16_t(g_selfcheck.mash_word);
    return 1;
}

}  // extern "C"
