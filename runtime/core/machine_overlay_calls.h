// The machine's calls to the overlay pipeline above it, by the names the pipeline gives the functions, each through
// the overlay hooks the machine owns (core/machine_hooks.h) and, while a member is null, answered as without the
// pipeline: nothing is captured or recorded, no shard takes a call and no comparison runs. Included only by the
// machine's sources: the pipeline defines these names for real, so its sources never see these forwarders. Main
// (guest) thread; the dispatch and store paths pay one load and one test for each while nobody listens.
#pragma once
#include <stdint.h>

#include "core/machine_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_OVERLAY_TELL(name, ...)                                      \
  do {                                                                   \
    if (g_psx_overlay_hooks.name) g_psx_overlay_hooks.name(__VA_ARGS__); \
  } while (0)
#define PSX_OVERLAY_ASK(name, otherwise, ...) \
  (g_psx_overlay_hooks.name ? g_psx_overlay_hooks.name(__VA_ARGS__) : (otherwise))

// ---- The bus and the DMA controller ----------------------------------------------------------------------------
// An access of `width` bytes an armed datashard recording keeps (the bus calls these only while g_ds_recording is
// set), and a store by DMA during one.
static inline void ds_note_read(uint32_t addr, int width) { PSX_OVERLAY_TELL(ds_note_read, addr, width); }
static inline void ds_note_write(uint32_t addr, int width) { PSX_OVERLAY_TELL(ds_note_write, addr, width); }
static inline void ds_note_dma_write(void) { PSX_OVERLAY_TELL(ds_note_dma_write); }
// A store into code a shard was compiled from, and its check against the native calls on the stack (the number of
// candidates it refused).
static inline void overlay_loader_note_code_write(void) { PSX_OVERLAY_TELL(overlay_loader_note_code_write); }
static inline int overlay_loader_active_write_check(uint32_t addr, uint32_t width) {
  return PSX_OVERLAY_ASK(overlay_loader_active_write_check, 0, addr, width);
}
// After a restore: every shard's validation is taken again from RAM.
static inline void overlay_loader_resync_validation_after_restore(void) {
  PSX_OVERLAY_TELL(overlay_loader_resync_validation_after_restore);
}
// Capture around a transfer into RAM (`ram` is main RAM's base, `addr` a RAM offset) and before a store overwrites
// an executed word (1 when the executed pages around it were kept).
static inline int overlay_capture_before_dma(uint32_t addr, uint32_t length) {
  return PSX_OVERLAY_ASK(overlay_capture_before_dma, 0, addr, length);
}
static inline int overlay_capture_before_code_store(uint32_t addr) {
  return PSX_OVERLAY_ASK(overlay_capture_before_code_store, 0, addr);
}
static inline int overlay_capture_on_dma(uint32_t addr, uint32_t length, const uint8_t* ram) {
  return PSX_OVERLAY_ASK(overlay_capture_on_dma, 0, addr, length, ram);
}

// ---- Exception delivery and the scheduler ------------------------------------------------------------------------
// A guest thread switch ends an armed datashard recording; the shadow comparison cleans up after an escape (of the
// delivery epoch `epoch`, or to the scheduler) and refuses a thread switch inside a native half (1: the switch waits).
static inline void ds_note_thread_switch(void) { PSX_OVERLAY_TELL(ds_note_thread_switch); }
static inline void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
  PSX_OVERLAY_TELL(overlay_loader_shadow_escape_fixup, epoch);
}
static inline void overlay_loader_shadow_scheduler_escape_fixup(void) {
  PSX_OVERLAY_TELL(overlay_loader_shadow_scheduler_escape_fixup);
}
static inline int overlay_loader_shadow_native_thread_switch_bail(void) {
  return PSX_OVERLAY_ASK(overlay_loader_shadow_native_thread_switch_bail, 0);
}

// ---- The dirty-RAM dispatcher, the interpreter and the GTE ------------------------------------------------------
// Whether a shard has a function at the physical address, and the call of it (1 when a shard ran it); the same for
// a call the interpreter makes (its JAL and JALR).
static inline int overlay_loader_is_candidate(uint32_t phys_addr) {
  return PSX_OVERLAY_ASK(overlay_loader_is_candidate, 0, phys_addr);
}
static inline int overlay_loader_dispatch(CPUState* ctx, uint32_t target) {
  return PSX_OVERLAY_ASK(overlay_loader_dispatch, 0, ctx, target);
}
static inline int overlay_loader_call_native(CPUState* ctx, uint32_t target) {
  return PSX_OVERLAY_ASK(overlay_loader_call_native, 0, ctx, target);
}
// The loader's call log: whether it records, the registers a call starts with, and the record of one call.
static inline int overlay_fp_enabled(void) { return PSX_OVERLAY_ASK(overlay_fp_enabled, 0); }
static inline void overlay_regs_snap(OverlayRegsSnapshot* out, CPUState* ctx) {
  PSX_OVERLAY_TELL(overlay_regs_snap, out, ctx);
}
static inline uint32_t overlay_fp_log(uint32_t target, const OverlayRegsSnapshot* before, CPUState* ctx, int ran) {
  return PSX_OVERLAY_ASK(overlay_fp_log, 0u, target, before, ctx, ran);
}
// What the loader knows of a resident copy of the code at `address`, for the dispatcher's record of a fresh entry
// (0 without the loader; *crc is set).
static inline int psx_overlay_resident_crc_at(uint32_t address, uint32_t* crc) {
  if (g_psx_overlay_hooks.psx_overlay_resident_crc_at)
    return g_psx_overlay_hooks.psx_overlay_resident_crc_at(address, crc);
  if (crc) *crc = 0;
  return 0;
}
// 1 while a shadow comparison runs (the GTE's NCLIP paths keep their side tables untouched meanwhile).
static inline int psx_overlay_shadow_diff_active(void) { return PSX_OVERLAY_ASK(psx_overlay_shadow_diff_active, 0); }

#undef PSX_OVERLAY_ASK
#undef PSX_OVERLAY_TELL

#ifdef __cplusplus
}
#endif
