// Projection capture and replay: records every RTPS/RTPT of a guest frame with the matrix it used, pairs it with
// the previous frame, and during a render pass substitutes a blended matrix for recognised projections through
// the GTE projection hook. Any number of sets; one active at a time. Guest thread only.
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

struct PsxProjectionStats { uint32_t captured, blendable, moving, unmatched, rejected, overflow, replayed; };
struct PsxProjectionSet;

// Null for capacity 0 or above 0x40000 records per frame.
PsxProjectionSet* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PsxProjectionSet* set);
void psx_projection_invalidate(PsxProjectionSet* set);
// After a savestate load or plugin activation: invalidates every set and removes the hook.
void psx_projection_reset_session(void);
// Refused during a render pass.
void psx_projection_capture_begin(PsxProjectionSet* set);
void psx_projection_capture_end(PsxProjectionSet* set, uint32_t max_steps, double max_distance);
// Only during a render pass; factor is 16.16 (0x10000 = the current frame).
void psx_projection_replay_begin(PsxProjectionSet* set, uint32_t factor);
void psx_projection_replay_end(PsxProjectionSet* set);
void psx_projection_stats(const PsxProjectionSet* set, PsxProjectionStats* out);
// The hook body run by the GTE dispatcher before RTPS/RTPT; 1 when it wrote a replacement matrix.
int psx_projection_command(CPUState* ctx, uint32_t command, bool charge);

}  // extern "C"
