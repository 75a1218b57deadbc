/* The block view's rare switches folded into one word, so opening a view (at every generated function's entry and
 * after every call out) reads one global where it would read eight. Each switch stays the truth its own readers use;
 * the word is a copy of "is it on", one bit per switch, and every writer of a switch marks its bit at once. All of
 * them are written on the emulation thread only, so a plain word is exact. Owned by the core (psx_cycles.cpp). */
#ifndef TOVRIK_PSX_VIEW_SLOW_H
#define TOVRIK_PSX_VIEW_SLOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_view_slow;

#define PSX_VIEW_SLOW_LOCKSTEP 0x01u   /* g_ls_mode: lockstep recording or replay */
#define PSX_VIEW_SLOW_REPLAY 0x02u     /* g_ls_replay_active: a lockstep replay */
#define PSX_VIEW_SLOW_DATASHARD 0x04u  /* g_ds_recording: datashard capture */
#define PSX_VIEW_SLOW_READ_WATCH 0x08u /* g_ram_read_watch_active: a diagnostics read watch */
#define PSX_VIEW_SLOW_DMA 0x10u        /* g_dma_exec_depth: a DMA transfer in progress */
#define PSX_VIEW_SLOW_SCALE 0x20u      /* g_psx_gcs_recip_q16 off unity: a cycle scale */
#define PSX_VIEW_SLOW_STEP 0x40u       /* g_event_step_conservative: conservative stepping */
#define PSX_VIEW_SLOW_SLICE 0x80u      /* g_psx_precise_slice: the precise slice */

/* The switches that shut the view's loads (every load takes ctx's call), those of the charge's rare path, and those
 * that send a block's start to its rare path. */
#define PSX_VIEW_SLOW_LOADS_SHUT 0x1Fu
#define PSX_VIEW_SLOW_CHARGE (PSX_VIEW_SLOW_REPLAY | PSX_VIEW_SLOW_SCALE | PSX_VIEW_SLOW_STEP)
#define PSX_VIEW_SLOW_BLOCK (PSX_VIEW_SLOW_CHARGE | PSX_VIEW_SLOW_SLICE)

static inline void psx_view_slow_mark(uint32_t bit, int on) {
    g_psx_view_slow = on ? g_psx_view_slow | bit : g_psx_view_slow & ~bit;
}

/* The word as the switches say it should be, and the word set so after code (a test, a restore) that wrote
 * switches directly. */
uint32_t psx_view_slow_fold(void);
void psx_view_slow_refold(void);

#ifdef __cplusplus
}
#endif

#endif
