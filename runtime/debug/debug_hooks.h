// How the runtime reaches the debug server between requests: the hooks the guest core, dispatchers and devices
// call (most do nothing), the recorders of the unknown-dispatch, BIOS-call and read-watch records, the pad
// overrides that debug commands set and the host frame reads, and the JSON writers of the freeze files.
// Main (guest) thread unless a line says otherwise; nothing here locks or allocates after start-up.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "core/machine_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Hooks that do nothing ---------------------------------------------------------------------------------------
void debug_server_log_restore_event(int kind, uint32_t pc, int value);
void debug_server_log_thread_event(int kind, CPUState* ctx, uint32_t from, uint32_t to);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint8_t width);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint8_t width);
void debug_server_log_sio_write(uint32_t addr, uint32_t value, int width_bits);
void debug_server_trace_write_check(uint32_t addr, uint32_t value, uint32_t width);
void debug_server_log_call_entry_cpu(CPUState* ctx, uint32_t target);
void debug_server_cyc_observe(uint32_t target);
// Called by the interpreter after its poll; there is no pause in this system, so it returns at once.
void debug_server_wait_if_paused(void);

// ---- Fixed answers -------------------------------------------------------------------------------------------------
// There is no dispatch ring: both report it empty.
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_dispatch_seq_get(void);
int debug_server_check_watchpoints(void);

// ---- Recorders
// ------------------------------------------------------------------------------------------------------- One dispatch
// to an address without compiled code: into the 65536-entry ring and the 1024-slot table of distinct physical addresses
// (a full table stops counting new addresses; the ring always records).
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
typedef struct DebugUnknownDispatch {
  uint64_t seq;
  uint32_t addr, phys, ra, a0, a1, frame;
} DebugUnknownDispatch;
// Entry `index` mod 65536 of the ring; indices come from crash_trace_unknown_seq_get (records ever written).
void crash_trace_unknown_get(DebugUnknownDispatch* out, uint64_t index);
uint64_t crash_trace_unknown_seq_get(void);
// Distinct physical addresses counted so far.
int32_t debug_unknown_unique_count(void);
// One BIOS call; nothing in this system calls it.
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t fn_addr, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
// A RAM word read while the read watch is armed (physical RAM offset and the word).
void debug_server_trace_ram_read_watch(uint32_t phys_offset, uint32_t value);
void debug_server_log_call_entry_fn(uint32_t target);
// 1 when the dirty break fires at `target` (its registers captured from `ctx`, which may be null), else 0; also
// feeds the cycle watch.
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* ctx);
// The call-entry stack profile (always empty here) as JSON into buf; returns its length.
int ce_profile_json(char* buf, int size);

// ---- Pad overrides (read by the host frame and the pad code) ----------------------------------------------------
int debug_server_input_override_active(void);
// The pad-1 / pad-2 button word to deliver this host frame (active-low), or -1 for none. Call once per host frame:
// timed overrides and the input route count down here.
int32_t debug_server_get_input_override(void);
int32_t debug_server_get_input_override_port2(void);
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
int debug_server_get_trigger_override(int32_t* lt, int32_t* rt);
int32_t debug_server_get_pad_type_override(void);
int32_t debug_server_get_pad_connected_override(int port_index);
int debug_server_turbo_enabled(void);
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

// ---- Other entry points ------------------------------------------------------------------------------------------
// (debug_cpu_ptr, the context set here, and g_ram_read_watch_active are the machine's words: core/machine_hooks.h.)
// Hands the guest CPU state to the debug server (registers for commands and the run report). Once, by main.
void debug_server_set_cpu(CPUState* cpu);
int debug_server_set_fmv_quiet(int flag);
int debug_server_fmv_quiet(void);
void debug_server_note_savestate_loaded(void);

// Freeze-file writers (freeze watchdog thread, or the thread reporting a fatal stop); null `f` does nothing.
void debug_server_freeze_dump_frame_history_json(FILE* f, int limit);
void debug_server_freeze_dump_dirty_block_json(FILE* f, int limit);
void debug_server_freeze_dump_wtrace_all_json(FILE* f, int limit);
void debug_server_freeze_dump_wtrace_json(FILE* f, int limit);
void debug_server_freeze_dump_sio_pc_json(FILE* f, int limit);
void debug_server_freeze_dump_thread_trace_json(FILE* f, int limit);
void debug_server_freeze_dump_restore_trace_json(FILE* f, int limit);
void debug_server_freeze_dump_fn_entry_json(FILE* f, int limit);

// Program-counter probe presets and list parser (also used by the pc_probe_arm command).
void pc_probe_arm_qvx_intro_defaults(void);
void pc_probe_arm_qvx_intro_ot_defaults(void);
void pc_probe_arm_qvx_intro_wood_defaults(void);
void pc_probe_arm_qvx_intro_depth_defaults(void);
void pc_probe_arm_qvx_intro_wood_dl_defaults(void);
void pc_probe_parse_list(const char* text);
// Start-up readers of PSX_FN_FILTER and PSX_WTRACE_BOOT_RANGES.
void fn_trace_filter_from_env(void);
void wtrace_apply_env_ranges(const char* text);

#ifdef __cplusplus
}
#endif
