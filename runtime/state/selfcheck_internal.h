// What the self-check's state machine (selfcheck.cpp) and its button mash (selfcheck_mash.cpp) share. The state
// machine owns and resets it; the mash only reads the phase and frame and keeps its generator here. Included only by
// those two files. Guest thread only.
#pragma once
#include <stdint.h>

struct SelfcheckShared {
    int phase = 0;               // 0 off, 1 waiting, 2 snapshot wanted, 3 recording, 4 load wanted, 5 replaying
    uint32_t boundary = 0;       // frames finished
    int mash = 0;                // PSX_RB_SELFCHECK_MASH
    uint32_t mash_rate = 75;     // percent of decisions that press
    uint32_t mash_rng = 1;
    int32_t mash_word = -1;      // -1: nothing pressed
    uint32_t mash_hold_left = 0;
    int64_t mash_latched_boundary = -1;
    uint32_t mash_edges = 0;
};
extern SelfcheckShared g_selfcheck;
