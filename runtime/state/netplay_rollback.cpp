// The rollback layer and the delay scheduler of the netplay session, inert in this build: nothing rolls back,
// re-simulates or delays input. The one real operation prepares a CPU context for present-time digests. Called by
// the guest machine core, the GPU, rewind and the self-check. Guest thread.
#include "state/netplay_answer_defs.h"

extern "C" {

PSX_NETPLAY_RB_ZERO(PSX_NETPLAY_DEFINE_ZERO)
PSX_NETPLAY_RB_NOTHING(PSX_NETPLAY_DEFINE_NOTHING)
PSX_NETPLAY_SCHED_ZERO(PSX_NETPLAY_DEFINE_ZERO)
PSX_NETPLAY_SCHED_ONE(PSX_NETPLAY_DEFINE_ONE)
PSX_NETPLAY_SCHED_EMPTY_TEXT(PSX_NETPLAY_DEFINE_EMPTY_TEXT)
PSX_NETPLAY_SCHED_NOTHING(PSX_NETPLAY_DEFINE_NOTHING)

int psx_netplay_rb_cpu_for_present_digest(CPUState* out, const CPUState* ctx) {
    if (!out) return 1;
    if (!ctx) return 0;
    // The resume PC depends on where the safe point happened to stop, which differs between peers that are in
    // the same machine state; present-time digests must not see it.
    *out = *ctx;
    out->pc = 0;
    return 1;
}

uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }

int np_sched_on_remote_miss(uint32_t, int, int, int, int, const char** out_tag) {
    if (out_tag) *out_tag = "stub";
    return 1;
}

}  // extern "C"
