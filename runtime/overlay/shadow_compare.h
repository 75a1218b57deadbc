// The shadow comparison's divergence log and counters as the loader's own files and the overlay tests see them.
// The public surface (the switch, the summary, the dumps, the escape fix-ups) is in overlay_controls.h. Main (guest)
// thread only.
#pragma once
#include <stdint.h>

namespace ovl {

constexpr int kShadowLogCap = 512;       // divergence records kept
constexpr int kShadowPerAddrCap = 16;    // of them for one entry address
constexpr uint32_t kShadowPassesToTrust = 32;

// One divergence; the field names are the keys of the shadow dump.
struct ShadowDivergence {
    uint64_t seq;          // s_shadow_calls when recorded
    uint32_t addr;         // the candidate's entry
    uint32_t kind;         // 1 pc .. 15 cycles, 16 native half not performed or its memory replay diverged, 18 thread switch
    int32_t index;         // register, byte or slot within the kind; -1 none
    int64_t cycle_native, cycle_interp;  // guest cycles each half took
    uint32_t trace_ops;    // accesses the interpreted half recorded
    uint32_t replay_ops;
    int32_t trace_kind;    // 1 read, 2 write address, 3 write value
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;           // general register for kind 2, else -1
    uint32_t reg_native, reg_interp;  // the differing values (kind 15: the two cycle counts, truncated)
    int32_t hi, lo;
    int64_t ram_off;       // always -1
    uint32_t ram_native, ram_interp;  // always 0
};

extern uint64_t s_shadow_calls, s_shadow_divs, s_shadow_skipped_dev;
extern uint32_t s_shadow_escapes, s_shadow_escapes_native;
extern ShadowDivergence s_sdiv[kShadowLogCap];
extern int s_sdiv_n;

// Forgets the counters, the log and the captured detail (tests, benchmarks).
void shadow_test_reset();

}  // namespace ovl
