// VRAM dirty-row tracking: one bit per VRAM row, so a VRAM mirror can copy only the rows that changed.
// Called by every writer of native VRAM and by the savestate writer. Emulation thread only; plain words.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Tracking on; writers read it directly and mark only while it is set.
extern int g_psx_vram_dirty_tracking;

// On: every row dirty with no baseline. Off: bitmap cleared and every query answers "all dirty". Returns the state.
int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
// Marks row (row AND 511); does not test the tracking flag (callers do).
void gpu_vram_dirty_mark_row_impl(unsigned row);
// Marks `count` rows from `first`, wrapping past 511; 512 or more withdraws the baseline. Nothing while off.
void gpu_vram_dirty_mark_rows(unsigned first, unsigned count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
// A clean baseline now exists (only while tracking).
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
unsigned gpu_vram_dirty_row_count(void);   // 512 while off or without a baseline
const uint64_t* gpu_vram_dirty_mask(void); // eight words, bit (r & 63) of word r >> 6
int gpu_vram_dirty_verify_enabled(void);   // PSX_NET_VRAM_DIRTY_VERIFY, read once

#ifdef __cplusplus
}

// Inline marker for the hot paths: marks VRAM row `row` when tracking is on.
static inline void gpu_vram_dirty_note_row(unsigned row) {
  if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
}
#endif
