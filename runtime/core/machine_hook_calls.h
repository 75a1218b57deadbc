// The machine's calls to the floors above it, by the names their owners give the functions, each through the hook
// table the machine owns (core/machine_hooks.h) and, while its member is null, answered as without that owner.
// Included only by the machine's own sources: the owners above define these names for real, so their sources never
// see these forwarders. Main (guest) thread.
#pragma once
#include "core/machine_hooks.h"
#include "core/psx_memory.h"  // the bus, for the plugins' guest memory without the mod runtime

#ifdef __cplusplus
extern "C" {
#endif

// ---- Diagnostics and the debug server ----------------------------------------------------------------------------
#define PSX_REPORT(name, ...) \
  do {                        \
    if (g_psx_reports.name) g_psx_reports.name(__VA_ARGS__); \
  } while (0)

// Each forwarder looks up its member of a hook table at the moment of the call, so an owner can be
// attached or removed without its callers knowing. With a null member, reports vanish,
// transforming calls give their input back, and queries return a fixed 0, 1 or null that lets the
// machine carry on. The snapshot answers belong together and describe a machine without mod state.
// Fatal stops and guest memory access cannot simply be dropped, so these fall back to a real
// function.
static inline void event_ring_record_aux(int kind, int detail, int value) {
  PSX_REPORT(event_ring_record_aux, kind, detail, value);
}
static inline void gpu_timeline_note(int kind, int a, int b) { PSX_REPORT(gpu_timeline_note, kind, a, b); }
static inline void device_trace_note(int source, int detail) { PSX_REPORT(device_trace_note, source, detail); }
// Without a recorder this reads as not armed, so a caller can skip gathering a record.
static inline int parity_trace_is_armed(void) {
  return g_psx_reports.parity_trace_is_armed ? g_psx_reports.parity_trace_is_armed() : 0;
}
static inline void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t pc) {
  PSX_REPORT(parity_trace_note_write, addr, size, pc);
}
// The reader and its context are handed over so that the recorder can fetch guest words itself;
// without a recorder, read_word is never called.
static inline void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                       uint32_t (*read_word)(CPUState* ctx, uint32_t addr), CPUState* ctx) {
  PSX_REPORT(parity_trace_record, kind, pc, ra, sp, target, read_word, ctx);
}
// Without the hook no write is examined and the answer is 0.
static inline int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width) {
  return g_psx_reports.card_data_writes_check ? g_psx_reports.card_data_writes_check(addr, value, width) : 0;
}
static inline void card_data_writes_arm(uint8_t byte, int card_state, int frame_byte_index, int port) {
  PSX_REPORT(card_data_writes_arm, byte, card_state, frame_byte_index, port);
}
static inline void card_read_summary_record(int port, uint8_t command, uint16_t frame, uint8_t checksum,
                                            int32_t data_idx, const uint8_t* data) {
  PSX_REPORT(card_read_summary_record, port, command, frame, checksum, data_idx, data);
}
// Only records. Nothing comes back, so the caller still has to deal with the unknown target
// itself.
static inline void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0,
                                               uint32_t a1) {
  PSX_REPORT(psx_unknown_dispatch_record, target, phys, ra, a0, a1);
}
static inline void debug_server_poll(void) { PSX_REPORT(debug_server_poll); }
// Without a debug server this returns at once, so nothing can hold the guest paused here.
static inline void debug_server_wait_if_paused(void) { PSX_REPORT(debug_server_wait_if_paused); }
// 0 leaves the input to its normal source.
static inline int debug_server_input_override_active(void) {
  return g_psx_reports.debug_server_input_override_active ? g_psx_reports.debug_server_input_override_active() : 0;
}
static inline void debug_server_log_thread_event(int kind, CPUState* ctx, uint32_t from, uint32_t to) {
  PSX_REPORT(debug_server_log_thread_event, kind, ctx, from, to);
}
static inline void debug_server_log_restore_event(int kind, uint32_t pc, int value) {
  PSX_REPORT(debug_server_log_restore_event, kind, pc, value);
}
static inline void debug_server_log_sio_write(uint32_t addr, uint32_t value, int width_bits) {
  PSX_REPORT(debug_server_log_sio_write, addr, value, width_bits);
}
// Takes the value already read. Nothing is read again here, which matters for device registers
// whose reads have side effects.
static inline void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint8_t width) {
  PSX_REPORT(debug_server_trace_mmio_read, addr, value, width);
}
static inline void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint8_t width) {
  PSX_REPORT(debug_server_trace_mmio_write, addr, value, width);
}
static inline void debug_server_trace_ram_read_watch(uint32_t phys_offset, uint32_t value) {
  PSX_REPORT(debug_server_trace_ram_read_watch, phys_offset, value);
}
// Returns after the dump, or at once without a hook, so it does not replace psx_fatal_halt.
static inline void psx_crash_trace_dump(const char* reason, const struct PlatFaultRecord* fault) {
  PSX_REPORT(psx_crash_trace_dump, reason, fault);
}
// The run report's fatal stop (it returns only where a test's double stands in for it).
static inline void psx_fatal_halt(const char* reason) {
  // A null member is not ignored here as it is for the reports: execution must not run on after a
  // fatal error, so the unreported stop takes over.
  if (g_psx_reports.psx_fatal_halt)
    g_psx_reports.psx_fatal_halt(reason);
  else
    psx_fatal_halt_unreported(reason);
}
// (The dispatch trace and the probe hook, which generated code calls too, are the contract's own functions:
// cpu/contract_globals.c.)

#undef PSX_REPORT

// ---- The mod runtime -----------------------------------------------------------------------------------------------
#define PSX_MOD_CALL(name, otherwise, ...) \
  (g_psx_mod_hooks.name ? g_psx_mod_hooks.name(__VA_ARGS__) : (otherwise))

// Without the mod runtime the context is still zeroed, so that the caller never holds or restores
// undefined values; the 0 result says that nothing was saved.
static inline int mod_runtime_function_entry_context_save(ModEntryContext* out) {
  if (g_psx_mod_hooks.mod_runtime_function_entry_context_save)
    return g_psx_mod_hooks.mod_runtime_function_entry_context_save(out);
  if (out) *out = (ModEntryContext){0, 0, 0, 0, 0, 0};
  return 0;
}
static inline void mod_runtime_function_entry_context_restore(const ModEntryContext* in) {
  if (g_psx_mod_hooks.mod_runtime_function_entry_context_restore)
    g_psx_mod_hooks.mod_runtime_function_entry_context_restore(in);
}
static inline int psx_mod_function_entry_active(void) { return PSX_MOD_CALL(psx_mod_function_entry_active, 0); }
static inline int psx_mod_host_output_scope(void) { return PSX_MOD_CALL(psx_mod_host_output_scope, 0); }
static inline void mod_runtime_on_dispatch(uint32_t target) {
  if (g_psx_mod_hooks.mod_runtime_on_dispatch) g_psx_mod_hooks.mod_runtime_on_dispatch(target);
}
// 0 without the mod runtime, so the guest's own function runs as usual.
static inline int psx_mod_function_entry(CPUState* ctx, uint32_t target) {
  return PSX_MOD_CALL(psx_mod_function_entry, 0, ctx, target);
}
static inline int psx_mod_try_function_replacement(CPUState* ctx, uint32_t address) {
  return PSX_MOD_CALL(psx_mod_try_function_replacement, 0, ctx, address);
}
// (psx_mod_instruction and psx_mod_dispatch_guest_function, which generated code calls too, are the contract's own
// functions: cpu/contract_globals.c.)
static inline uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word) {
  // The word appears twice because the macro takes the fallback before the hook's arguments.
  // Without mods the instruction word comes back unchanged.
  return PSX_MOD_CALL(psx_mod_immediate_patch, word, address, word);
}
// Only a slot number comes in, so there is no original word to hand back; the fallback is 0 for
// every slot.
static inline uint32_t psx_mod_immediate_select(uint32_t slot) {
  return PSX_MOD_CALL(psx_mod_immediate_select, 0, slot);
}
// Without mods the address comes back as given; pc and word serve the hook alone.
static inline uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address) {
  return PSX_MOD_CALL(psx_mod_memory_address, address, ctx, pc, word, address);
}
// Null without the mod runtime, so the result has to be tested before it is used.
static inline const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t address, uint32_t word) {
  return g_psx_mod_hooks.psx_draw_distance_clamp_find ? g_psx_mod_hooks.psx_draw_distance_clamp_find(address, word)
                                                      : (const PSXDrawDistanceClampSite*)0;
}
static inline void mod_runtime_on_vblank(void) {
  if (g_psx_mod_hooks.mod_runtime_on_vblank) g_psx_mod_hooks.mod_runtime_on_vblank();
}
static inline int mod_texture_packet_bank(uint32_t address, const uint32_t* words, int word_count) {
  return PSX_MOD_CALL(mod_texture_packet_bank, 0, address, words, word_count);
}
// On the fallback neither array is written, so weights and positions may be used only after a
// nonzero result. The sizes 3 and 6 are not checked by the compiler, since the parameters are
// plain pointers.
static inline int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]) {
  return PSX_MOD_CALL(mod_texture_packet_precision, 0, address, weights, positions);
}
static inline void psx_mod_counter_add(const char* name, uint32_t increment) {
  if (g_psx_mod_hooks.psx_mod_counter_add) g_psx_mod_hooks.psx_mod_counter_add(name, increment);
}
// 1, because without mods there is no mod state that a snapshot would have to wait for.
static inline int psx_mod_snapshot_ready(void) { return PSX_MOD_CALL(psx_mod_snapshot_ready, 1); }
static inline uint32_t psx_mod_snapshot_layout_cookie(void) { return PSX_MOD_CALL(psx_mod_snapshot_layout_cookie, 0u); }
static inline int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
  // The counterpart of the cookie 0 given out above: without mods a state with cookie 0 is
  // accepted, and one with cookie 0x1234 is refused.
  return PSX_MOD_CALL(psx_mod_snapshot_layout_cookie_matches, cookie == 0, cookie);
}
// Having no mod state counts as a successful capture of an empty blob, not as a failure. Only a
// null output pointer gives 0 on this path.
static inline int psx_mod_snapshot_capture(uint32_t** blob, uint32_t* size) {
  if (g_psx_mod_hooks.psx_mod_snapshot_capture) return g_psx_mod_hooks.psx_mod_snapshot_capture(blob, size);
  if (!blob || !size) return 0;
  *blob = 0;
  *size = 0;
  return 1;
}
// Without the mod runtime no blob can be checked, so every one gets 0, even the empty one from
// psx_mod_snapshot_capture. A 0 alone therefore does not prove a damaged blob.
static inline int psx_mod_snapshot_validate(const void* blob, uint32_t size) {
  return PSX_MOD_CALL(psx_mod_snapshot_validate, 0, blob, size);
}
static inline int psx_mod_snapshot_read(const void* blob, uint32_t size) {
  return PSX_MOD_CALL(psx_mod_snapshot_read, 0, blob, size);
}
static inline void psx_mod_snapshot_notify_loaded(const void* image, uint32_t length) {
  if (g_psx_mod_hooks.psx_mod_snapshot_notify_loaded) g_psx_mod_hooks.psx_mod_snapshot_notify_loaded(image, length);
}
static inline int psx_mod_netplay_has_state_digest(void) { return PSX_MOD_CALL(psx_mod_netplay_has_state_digest, 0); }
// The fallback 0 looks like any other digest, so ask psx_mod_netplay_has_state_digest whether one
// exists before comparing it.
static inline uint32_t psx_mod_netplay_state_digest(void) { return PSX_MOD_CALL(psx_mod_netplay_state_digest, 0u); }
// 1 without mods: no mod state exists that a rollback could fail to restore. The savestate query
// below answers the same way.
static inline int psx_mod_netplay_rollback_supported(void) {
  return PSX_MOD_CALL(psx_mod_netplay_rollback_supported, 1);
}
static inline int psx_mod_netplay_savestates_supported(void) {
  return PSX_MOD_CALL(psx_mod_netplay_savestates_supported, 1);
}
static inline int func_override_active(void) { return PSX_MOD_CALL(func_override_active, 0); }
// Guest memory as plugins see it (motion tracking writes through it); the bus's without the mod runtime.
static inline uint32_t psx_mod_read_word(uint32_t address) {
  return g_psx_mod_hooks.psx_mod_read_word ? g_psx_mod_hooks.psx_mod_read_word(address) : psx_read_word(address);
}
static inline uint16_t psx_mod_read_half(uint32_t address) {
  // The cast keeps the low 16 bits of the bus result, so both paths return the same type.
  return g_psx_mod_hooks.psx_mod_read_half ? g_psx_mod_hooks.psx_mod_read_half(address)
                                           : (uint16_t)psx_read_half(address);
}
// The fallback is the host's write function, while the reads above fall back to the ordinary bus
// reads.
static inline void psx_mod_write_word(uint32_t address, uint32_t value) {
  if (g_psx_mod_hooks.psx_mod_write_word)
    g_psx_mod_hooks.psx_mod_write_word(address, value);
  else
    psx_host_write_word(address, value);
}
static inline void psx_mod_write_half(uint32_t address, uint16_t value) {
  if (g_psx_mod_hooks.psx_mod_write_half)
    g_psx_mod_hooks.psx_mod_write_half(address, value);
  else
    psx_host_write_half(address, value);
}

#undef PSX_MOD_CALL

// ---- The title's features --------------------------------------------------------------------------------------
// In-game text translation's dispatch watch (called while g_text_xlate_dispatch_watch is set) and its glyph patches
// after a VRAM upload; without them nothing is translated.
static inline void text_xlate_on_dispatch(CPUState* ctx, uint32_t target) {
  // The watch flag is not tested here, so the caller's own check is what keeps ordinary dispatches
  // from reaching the hook.
  if (g_psx_title_hooks.text_xlate_on_dispatch) g_psx_title_hooks.text_xlate_on_dispatch(ctx, target);
}
// The rectangle is passed on as given; it is neither clipped nor tested for being empty here.
static inline void text_xlate_vram_upload(int x, int y, int w, int h) {
  if (g_psx_title_hooks.text_xlate_vram_upload) g_psx_title_hooks.text_xlate_vram_upload(x, y, w, h);
}

#ifdef __cplusplus
}
#endif
