/* The store fast path's rare switches folded into one word, so a generated store tests one global where it would
 * test eight. Each switch stays the truth its own readers use; the word is a copy of "is it on", one bit per
 * switch, and every writer of a switch marks its bit at once. All of them are written on the emulation thread
 * only, so a plain word is exact. Owned by the core (psx_memory.cpp). */
#ifndef TOVRIK_PSX_STORE_SLOW_H
#define TOVRIK_PSX_STORE_SLOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_store_slow;

#define PSX_STORE_SLOW_LOCKSTEP 0x01u    /* g_ls_mode: lockstep recording or replay */
#define PSX_STORE_SLOW_DATASHARD 0x02u   /* g_ds_recording: datashard capture */
#define PSX_STORE_SLOW_RENDER_PASS 0x04u /* g_psx_render_pass_active: a render pass's frozen guest time */
#define PSX_STORE_SLOW_LAST_STORE 0x08u  /* g_psx_track_last_store: idle skip's store tracker */
#define PSX_STORE_SLOW_DMA 0x10u         /* g_dma_exec_depth: a DMA transfer in progress */
#define PSX_STORE_SLOW_HOST_STORE 0x20u  /* g_host_store_depth: a host store in progress */
#define PSX_STORE_SLOW_WATCH 0x40u       /* g_store_watch_armed: a diagnostics store watch */
#define PSX_STORE_SLOW_SHARD_CLOCK 0x80u /* g_overlay_flush_pending_cycles: a shard's pending cycles */
#define PSX_STORE_SLOW_ISOLATED 0x100u   /* bit 16 of *g_psx_sr_ptr: the cache isolated */

static inline void psx_store_slow_mark(uint32_t bit, int on) {
    g_psx_store_slow = on ? g_psx_store_slow | bit : g_psx_store_slow & ~bit;
}

/* The status register the bus tests for cache isolation (never null). Whatever writes it, or points this at
 * another, calls psx_store_slow_sr_written next: an MTC0, a context restored whole or from the kernel's save
 * area, a reset. */
extern uint32_t* g_psx_sr_ptr;
static inline void psx_store_slow_sr_written(void) {
    psx_store_slow_mark(PSX_STORE_SLOW_ISOLATED, (*g_psx_sr_ptr & 0x10000u) != 0);
}

/* The word as the switches say it should be, and the word set so after a restore that wrote several switches. */
uint32_t psx_store_slow_fold(void);
void psx_store_slow_refold(void);

#ifdef __cplusplus
}
#endif

#endif
