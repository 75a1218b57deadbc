// The overlay service table as the runtime fills it, the loader's wrappers that stand in four of its slots and take
// the bad-entry report of a fifth, the interpreter's way into native code, the self-modification guard and the
// native call stack's accessors. Called by BIOS module loading (any thread that loads one, before it hands the table
// on), by the interpreter and guest stores, and by shard code, all on the guest thread.
#pragma once
#include <stdint.h>

#include "core/machine_hooks.h"
#include "psx_helpers.h"
#include "psx_overlay_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the machine's overlay hooks (core/machine_hooks.h) with the pipeline's functions (idempotent). Every program
// that links the overlay pipeline runs it before main (overlay_at_start.cpp).
void overlay_attach(void);

// Fills the runtime's one table on first use (one-time initialisation, safe from any thread) and returns it; the
// table never changes afterwards. Slot 7 is null, every other slot is set.
const PsxOverlayCallbacks* overlay_loader_callbacks(void);

// ---- Native dispatch (guest thread) ------------------------------------------------------------------------------
// One guest call without a valid compiled body: 1 when a bound shard function (or a shadow comparison) performed it
// and `ctx` holds its result, with the continuation in ctx->pc; 0 when the caller must interpret it. A shard runs
// only while every byte it was compiled from is unchanged; every refusal is counted by reason.
int overlay_loader_dispatch(CPUState* ctx, uint32_t addr);
// 1 when the loader is active and `addr` (word aligned, below 8 MiB physical) is the entry of a function the cache
// or a bound shard can serve natively.
int overlay_loader_is_candidate(uint32_t addr);
// Guest code in a watched overlay page changed: the dispatcher's remembered misses no longer hold.
void overlay_loader_note_code_write(void);
// Writes 0 through `out` (when given) and returns the last CRC-32 a validation computed; the address is not used.
int psx_overlay_resident_crc_at(uint32_t addr, uint32_t* out);
// 1 when an indexed shard of this region and content hash has a complete manifest whose every function matches
// live RAM.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t content_hash);
// Called by the interpreter for a JAL/JALR to `addr` that no mod hook and no compiled body took (ctx->pc is 0): the
// call as one call unit through overlay_loader_dispatch when `addr` is a known native entry. 1 when it ran natively.
int overlay_loader_call_native(CPUState* ctx, uint32_t addr);

// ---- Slots 0-3 and 16 (guest thread, called from shard code) -------------------------------------------------
// Slot 0: a guest call made by shard code, through the active BIOS backend; the result is for diagnostics only.
int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
// Slots 1 and 2: the interrupt safe points shard code reaches, behind the interrupt-check gate (suppression and its
// rate, the CD-ROM-only rule, the cycle budget, then the interrupt registers); each skip is counted by reason.
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc);
// Slot 3: the cycles a shard accumulated locally, charged as generated code's inline charge does.
void overlay_cpu_charge(uint32_t cycles);
// Slot 16: shard code was entered at a resume PC it has no block for (it put that PC back into the context).
void psx_native_bad_entry(CPUState* ctx, uint32_t owner_entry, uint32_t pc);
// The last report and the number of reports; null pointers are skipped.
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);

// Set by a bad-entry report; whoever ran the shard function clears it and lets the interpreter continue at the
// context's pc.
extern uint32_t g_native_bad_entry;
// (The nesting of native calls the interpreter started as call units, g_call_unit_depth, is the machine's:
// core/machine_hooks.h. The running shard's cycle flush, g_overlay_flush_pending_cycles, is the contract's:
// psx_helpers.h.)

// ---- The interrupt-check gate's knobs and counters ------------------------------------------------------------------
// Suppression: on, and with a rate N > 0 one gated check in N passes; clears the gate's call count and suppressed
// count. Returns on != 0. get copies on, rate and the suppressed count (null pointers skipped).
int overlay_loader_set_irq_suppress(int on, uint32_t rate);
void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* rate, uint64_t* suppressed);
// Skips by reason: inside a call unit, suppressed, nothing pending, status register, no delivery; and checks run.
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr,
                                     uint64_t* delivery, uint64_t* entered);
// Call-unit deferral (PSX_OVERLAY_UNIT_DEFER, read on first use: on unless it begins with 0, n or N).
int overlay_unit_defer_enabled(void);
int overlay_loader_call_unit_depth(void);

// ---- Self-modification guard (guest stores into watched code pages) -------------------------------------------
// A store of `size` bytes at `addr` into the source ranges of a native call on the stack refuses that candidate for
// good (the running call goes on; the next dispatch interprets). Returns the number of candidates refused.
int overlay_loader_active_write_check(uint32_t addr, uint32_t size);

// ---- The native call stack and the call in progress ------------------------------------------------------------
// Depth (at most 64 calls are recorded) and the innermost call's entry; render-pass checkpoints save and restore
// them. set keeps the depth when it is above 64 and always sets the call in progress.
void overlay_loader_native_nesting(uint32_t* depth, int32_t* in_progress);
void overlay_loader_set_native_nesting(uint32_t depth, uint32_t in_progress);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);

#ifdef __cplusplus
}
#endif
