/* The safe point's rare switches folded into one word, so the check at every edge of generated code tests one
 * global where it would test five. Each switch stays the truth its own readers use; the word is a copy of "is it
 * on", one bit per switch, and every writer of a switch marks its bit at once. All of them are written on the
 * emulation thread only, so a plain word is exact. Owned by the core (exc_safe_point.cpp). */
#ifndef TOVRIK_PSX_SAFE_POINT_SLOW_H
#define TOVRIK_PSX_SAFE_POINT_SLOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_safe_point_slow;

#define PSX_SAFE_POINT_SLOW_FROZEN 0x01u    /* g_psx_guest_time_frozen: guest time stands still */
#define PSX_SAFE_POINT_SLOW_EXCEPTION 0x02u /* g_psx_in_exception: a handler is running */
#define PSX_SAFE_POINT_SLOW_DEFER 0x04u     /* s_defer_switch_pending: a thread switch waits for a safe point */
#define PSX_SAFE_POINT_SLOW_SAVESTATE 0x08u /* g_psx_savestate_pending: a save or load is queued */
#define PSX_SAFE_POINT_SLOW_IDLE_SKIP 0x10u /* g_idle_skip_enabled: idle skip on, or still undecided (-1) */

static inline void psx_safe_point_slow_mark(uint32_t bit, int on) {
    g_psx_safe_point_slow = on ? g_psx_safe_point_slow | bit : g_psx_safe_point_slow & ~bit;
}

/* The word as the switches say it should be, and the word set so after code (a test, a restore) that wrote
 * switches directly. */
uint32_t psx_safe_point_slow_fold(void);
void psx_safe_point_slow_refold(void);

#ifdef __cplusplus
}
#endif

#endif
