// Idle skip's commonest note, inline: with idle skip on, every safe point with nothing pending gives the detector a
// note, and nearly every note only starts its candidate again at the check's PC. The detector (idle_skip.cpp) owns
// this state and keeps `refused` for what it alone knows; the safe point (exc_safe_point.cpp) and the detector's
// own note (psx_idle_note_check) take the quick note first. Emulation thread only.
#pragma once
#include <stdint.h>

#include "core/idle_skip.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "psx_contract.h"
#include "psx_helpers.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxIdleQuick {
    // Non-zero while a note needs the detector's whole test: no candidate, a candidate on the site list or past a
    // snapshot (its pattern or edges in play), audited mode.
    uint32_t refused;
    uint32_t pc;  // the candidate's check PC
    // The clock and the bus's store and MMIO counts at the last check.
    uint64_t last_cycle, last_stores, last_mmio;
    uint64_t site_bits;  // bit (pc >> 2) & 63 of every listed PC: a PC whose bit is clear is on no list
    int* track_flag;     // the store tracker's switch (the bus's own, or a dummy)
    int tracker_ready;   // a tracker and a host writer are installed
} PsxIdleQuick;
extern PsxIdleQuick g_idle_quick;

static inline uint64_t psx_idle_site_bit(uint32_t pc) { return 1ull << ((pc >> 2) & 63u); }

// Whether psx_idle_note_check's note may be the quick one: idle skip decided on, no timeline lock, suppression or
// lockstep, no bail or precise slice, the store tracker as the detector wants it, and nothing the detector keeps in
// `refused`. A delivered handler is the caller's to rule out. These change only in calls (never in generated code
// between them), so a block view that found them so at one safe point may take them as so until it reopens.
static inline int psx_idle_note_gates_open(void) {
    const PsxIdleQuick* const q = &g_idle_quick;
    return ((g_idle_skip_timeline_locked | q->refused | (uint32_t)(g_idle_skip_enabled != 1) | g_idle_note_suppress |
             g_ls_replay_active | g_ls_mode | g_psx_call_bail | g_precise_mode) == 0) &&
           *q->track_flag == (q->tracker_ready & (g_idle_skip_ext != 0));
}

// psx_idle_note_check at check PC e and guest cycle `now`, its gates open, when it would only start the candidate
// again at e: 1 done, 0 nothing written (the whole note decides). Never skips.
static inline int psx_idle_note_quick_restart(uint32_t e, uint64_t now) {
    PsxIdleQuick* const q = &g_idle_quick;
    // A candidate off the site list (and without a snapshot): no memory progress, so anything but the candidate's
    // quiet return starts a new candidate at e, without the evaluation's frame.
    const uint64_t stores = g_guest_store_count, mmio = g_mmio_access_count;
    if (e == 0 || ((stores ^ q->last_stores) | (mmio ^ q->last_mmio) | (uint64_t)(e ^ q->pc)) == 0 ||
        ((q->site_bits >> ((e >> 2) & 63u)) & 1u))
        return 0;
    q->pc = e;
    q->last_mmio = mmio;
    q->last_stores = stores;
    q->last_cycle = now;
    return 1;
}

#ifdef __cplusplus
}
#endif
