// Idle skip and VSync-query acceleration: busy-wait loops recognised at interrupt safe points are fast-forwarded to
// the next event the guest could observe, and a title's VSync(-1) query routine can run natively. Called by the
// safe points, the title dispatcher, the front end (set-up) and the debug server. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Idle skip ------------------------------------------------------------------------------------------------------
extern int g_idle_skip_enabled;   // -1 undecided, 0 off, 1 on
extern int g_idle_skip_ext;       // loops that count a RAM word down are allowed (at audited PCs only)
extern int g_idle_note_suppress;  // nesting count; detection does nothing while it is non-zero
extern uint64_t g_idle_skip_count, g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc, g_idle_skip_last_quantum;

// The store-counter site list holds at most this many PCs.
#define PSX_IDLE_SKIP_MAX_SITES 16
// No single skip charges more than this, so a mistaken loop costs at most a fraction of a frame.
#define PSX_IDLE_SKIP_MAX_CYCLES 1200000u

int psx_idle_skip_is_enabled(void);
// 1 while netplay or the rollback self-check runs (peers and replays must see one timeline, so nothing skips).
// Kept by psx_idle_skip_timeline_refresh, which both call whenever they start or stop, so that the safe points read
// a plain word.
extern int g_idle_skip_timeline_locked;
void psx_idle_skip_timeline_refresh(void);
// psx_idle_skip_is_enabled for the safe points: plain loads once decided.
static inline int psx_inl_idle_skip_is_enabled(void) {
    if (g_idle_skip_timeline_locked) return 0;
    return g_idle_skip_enabled >= 0 ? g_idle_skip_enabled : psx_idle_skip_is_enabled();
}
void psx_idle_skip_set_host_writer(void (*writer)(uint32_t addr, uint32_t value));
// The bus's tracking flag and its last store address and value; null pointers select private dummies.
void psx_idle_skip_set_store_tracker(int* flag, uint32_t* addr, uint32_t* value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* list, int count);
// 1 when a store-counter site lies in [lo, hi].
int psx_idle_skip_site_within(uint32_t lo, uint32_t hi);
void psx_idle_skip_set_audited_only(int on);
// One safe point with nothing pending, at check PC `pc`; may fast-forward the clock and the loop counter.
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
// Forgets the candidate loop (a state restore changed the guest under it); the last check cycle becomes now.
void psx_idle_skip_reset_detector(void);

// ---- VSync-query acceleration ------------------------------------------------------------------------------------
// Event-horizon sites of each kind; more are ignored.
#define PSX_VSYNC_HORIZON_MAX_SITES 48

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// The function psx_vsync_query_hle_try takes (0 = none configured); the hottest callers read it inline.
uint32_t psx_vsync_query_hle_function(void);
extern uint32_t g_psx_vsync_query_hle_func;
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
void psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc);
// JSON members (no braces) for the debug server; the text is cut to `size` - 1 bytes.
void psx_vsync_query_hle_stats_json(char* buffer, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
// Back to the start-up state: switches on (any-caller off), no sites, counters zero, nothing configured.
void psx_vsync_query_hle_reset(void);

#ifdef __cplusplus
}
#endif
