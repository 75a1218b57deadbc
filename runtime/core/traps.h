// Guest traps and the call-contract diagnostics: BREAK, overflow and address-error reports, the unresolved-dispatch
// path with its jump-stub follower, the bail ledger and the return-address tripwire. Called by generated code, the
// dispatchers, the interpreter and diagnostics. Emulation thread only. The trap entry points themselves are
// declared in psx_contract.h.
#pragma once
#include <stdint.h>

#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Bail ledger: 1024 slots keyed by (site ra, wild PC), 16 probes from the home slot --------------------------
enum { PSX_BAIL_LEDGER_SLOTS = 1024, PSX_BAIL_LEDGER_PROBES = 16 };
typedef struct PsxBailSlot {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
} PsxBailSlot;
extern PsxBailSlot g_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
extern uint32_t s_bail_unique;
extern uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame, g_bail_first_in_exc;
// Bails the ledger could not place (0 until something counts them).
extern uint64_t g_psx_bail_anomaly;
extern int g_bail_first_latched;
// The slot with the highest count (the first one on ties; zeros when empty), that count and the distinct pairs.
// Every out pointer may be null.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
void psx_bail_ledger_reset(void);

// ---- Return-address tripwire: latched once, the first time ra becomes 1 --------------------------------------------
extern int g_ra_tw_latched;
extern uint32_t g_ra_tw_site, g_ra_tw_pc, g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;
void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);
void psx_ra_tripwire_reset(void);

// ---- Unresolved dispatch ----------------------------------------------------------------------------------------
extern uint64_t g_sentinel_reach_traps, g_sentinel_reach_async;
// Forgets the cached PSX_FAIL_FAST_UNKNOWN_DISPATCH decision (read again on next use).
void psx_unknown_dispatch_env_reset(void);

// Reads a guest word through the context (the reader handed to the parity trace).
uint32_t traps_parity_rw(CPUState* ctx, uint32_t address);

#ifdef __cplusplus
}
#endif
