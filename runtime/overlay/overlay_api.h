// The overlay service table as the runtime fills it, and the loader's wrappers that stand in four of its slots and
// take the bad-entry report of a fifth. Called by BIOS module loading (any thread that loads one, before it hands
// the table on) and by shard code on the guest thread.
#pragma once
#include <stdint.h>

#include "psx_overlay_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the runtime's one table on first use (one-time initialisation, safe from any thread) and returns it; the
// table never changes afterwards. Slot 7 is null, every other slot is set.
const PsxOverlayCallbacks* overlay_loader_callbacks(void);

// ---- Slots 0-3 and 16 (guest thread, called from shard code) -------------------------------------------------
// Slot 0: a guest call made by shard code, through the active BIOS backend; the result is for diagnostics only.
int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
// Slots 1 and 2: the interrupt safe points shard code reaches.
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc);
// Slot 3: the cycles a shard accumulated locally, charged as generated code's inline charge does.
void overlay_cpu_charge(uint32_t cycles);
// Slot 16: shard code was entered at a resume PC it has no block for (it put that PC back into the context).
void psx_native_bad_entry(CPUState* ctx, uint32_t owner_entry, uint32_t pc);
// The last report and the number of reports; null pointers are skipped.
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);

// The interrupt-check gate's suppression: on, and with a rate N > 0 one check in N passes; clears the gate's call
// count and suppressed count. Returns on != 0. get copies on, rate and the suppressed count (null pointers skipped).
int overlay_loader_set_irq_suppress(int on, uint32_t rate);
void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* rate, uint64_t* suppressed);

// Set by a bad-entry report; whoever ran the shard function clears it and lets the interpreter continue at the
// context's pc.
extern uint32_t g_native_bad_entry;

#ifdef __cplusplus
}
#endif
