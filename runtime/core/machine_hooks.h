// The hook tables of the machine (the core, CPU, GPU, input, CD-ROM/SPU and host-value libraries): what it reports
// to the floors above it and asks of them, which those floors fill in when they start. The machine calls through
// them by the owners' own function names (core/machine_hook_calls.h and the other core/machine_*_calls.h, one per
// table whose owner's headers the machine's other forwarders meet); while a member is null nobody listens, and the
// call gives what is true without its owner. Main (guest) thread; a table is written before the guest runs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_mod_sites.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PlatFaultRecord;

// ---- Diagnostics and the debug server (filled by debug_attach) --------------------------------------------------
// Each member does what the debug library's function of the same name does. Without them a report is dropped, the
// server is never asked (no request, no pause, no input override), and a fatal stop prints "FATAL: <reason>" on
// standard error and exits with code 1.
typedef struct PsxReports {
  // Rings and traces.
  void (*event_ring_record_aux)(int kind, int detail, int value);
  void (*gpu_timeline_note)(int kind, int a, int b);
  void (*device_trace_note)(int source, int detail);
  int (*parity_trace_is_armed)(void);
  void (*parity_trace_note_write)(uint32_t addr, uint32_t size, uint32_t pc);
  void (*parity_trace_record)(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                              uint32_t (*read_word)(CPUState* ctx, uint32_t addr), CPUState* ctx);
  int (*card_data_writes_check)(uint32_t addr, uint32_t value, uint8_t width);
  void (*card_data_writes_arm)(uint8_t byte, int card_state, int frame_byte_index, int port);
  void (*card_read_summary_record)(int port, uint8_t command, uint16_t frame, uint8_t checksum, int32_t data_idx,
                                   const uint8_t* data);
  void (*psx_unknown_dispatch_record)(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
  // The debug server.
  void (*debug_server_poll)(void);
  void (*debug_server_wait_if_paused)(void);
  int (*debug_server_input_override_active)(void);
  void (*debug_server_log_thread_event)(int kind, CPUState* ctx, uint32_t from, uint32_t to);
  void (*debug_server_log_restore_event)(int kind, uint32_t pc, int value);
  void (*debug_server_log_sio_write)(uint32_t addr, uint32_t value, int width_bits);
  // The per-dispatch trace and probe hooks of the generated-code contract (cpu/contract_globals.c): nothing listens
  // to them in this build.
  void (*debug_server_log_probe)(void);
  void (*debug_server_trace_dispatch)(uint32_t key);
  void (*debug_server_trace_mmio_read)(uint32_t addr, uint32_t value, uint8_t width);
  void (*debug_server_trace_mmio_write)(uint32_t addr, uint32_t value, uint8_t width);
  void (*debug_server_trace_ram_read_watch)(uint32_t phys_offset, uint32_t value);
  // The run report.
  void (*psx_crash_trace_dump)(const char* reason, const struct PlatFaultRecord* fault);
  void (*psx_fatal_halt)(const char* reason);
} PsxReports;
extern PsxReports g_psx_reports;

// What the debug server sets and the machine reads on its hot paths, without a call: the CPU context it watches,
// and whether its RAM read watch (g_ram_read_watch_active, the inline helpers': psx_helpers.h) or its parity trace
// is armed.
extern CPUState* debug_cpu_ptr;
extern int32_t g_parity_trace_armed;

// A fatal stop with nobody to report it to: "FATAL: <reason>" on standard error, then exit code 1.
void psx_fatal_halt_unreported(const char* reason);

// ---- The mod runtime and its plugins (filled by the mod runtime, mods_at_start.cpp) --------------------------------
// The plugin call context kept around an exception delivery and a render pass.
typedef struct ModEntryContext {
  int32_t entry_depth, replacement_depth;
  void* plugin;
  void* cpu;
  int32_t finish_requested, reserved;
} ModEntryContext;

// Each member does what the mod runtime's function of the same name does. Without them no plugin runs: nothing is
// hooked, replaced or patched (an immediate keeps its word, an address its value), the plugins' guest reads and
// writes are the bus's, no plan waits for the boot entry, and a savestate has no plugin snapshot to take or check
// (an empty registry and no netplay profile).
typedef struct PsxModHooks {
  // Around an exception delivery and a render pass.
  int (*mod_runtime_function_entry_context_save)(ModEntryContext* out);
  void (*mod_runtime_function_entry_context_restore)(const ModEntryContext* in);
  int (*psx_mod_function_entry_active)(void);
  int (*psx_mod_host_output_scope)(void);
  // The dispatchers, the interpreter and overlay shards, each behind its gate word below.
  void (*mod_runtime_on_dispatch)(uint32_t target);
  int (*psx_mod_function_entry)(CPUState* ctx, uint32_t target);
  int (*psx_mod_try_function_replacement)(CPUState* ctx, uint32_t address);
  int (*psx_mod_dispatch_guest_function)(CPUState* ctx, uint32_t target);
  void (*psx_mod_instruction)(CPUState* ctx, uint32_t pc, uint32_t instruction);
  uint32_t (*psx_mod_immediate_patch)(uint32_t address, uint32_t word);
  uint32_t (*psx_mod_immediate_select)(uint32_t slot);
  uint32_t (*psx_mod_memory_address)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
  const PSXDrawDistanceClampSite* (*psx_draw_distance_clamp_find)(uint32_t address, uint32_t word);
  // Guest memory as plugins see it (motion tracking writes through it).
  uint32_t (*psx_mod_read_word)(uint32_t address);
  uint16_t (*psx_mod_read_half)(uint32_t address);
  void (*psx_mod_write_word)(uint32_t address, uint32_t value);
  void (*psx_mod_write_half)(uint32_t address, uint16_t value);
  // The GPU: the vblank, the texture bank and precision trailer of a packet, the plugins' counters.
  void (*mod_runtime_on_vblank)(void);
  int (*mod_texture_packet_bank)(uint32_t address, const uint32_t* words, int word_count);
  int (*mod_texture_packet_precision)(uint32_t address, float weights[3], float positions[6]);
  void (*psx_mod_counter_add)(const char* name, uint32_t increment);
  // Savestates: the plugin snapshot blob, the netplay profile and the function replacements.
  int (*psx_mod_snapshot_ready)(void);
  uint32_t (*psx_mod_snapshot_layout_cookie)(void);
  int (*psx_mod_snapshot_layout_cookie_matches)(uint32_t cookie);
  int (*psx_mod_snapshot_capture)(uint32_t** blob, uint32_t* size);
  int (*psx_mod_snapshot_validate)(const void* blob, uint32_t size);
  int (*psx_mod_snapshot_read)(const void* blob, uint32_t size);
  void (*psx_mod_snapshot_notify_loaded)(const void* image, uint32_t length);
  int (*psx_mod_netplay_has_state_digest)(void);
  uint32_t (*psx_mod_netplay_state_digest)(void);
  int (*psx_mod_netplay_rollback_supported)(void);
  int (*psx_mod_netplay_savestates_supported)(void);
  int (*func_override_active)(void);
} PsxModHooks;
extern PsxModHooks g_psx_mod_hooks;

// The gate words the dispatchers and the interpreter test before they look for a hook, so that a program without
// plugins pays one test: the sizes of the active hook tables, the live immediate and clamp sites, and whether the
// plan still waits for the boot entry. The mod runtime writes them on the main (guest) thread.
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
extern int g_mod_boot_plan_pending;
// (The guest functions' gate, g_psx_mod_guest_functions, is the contract's: psx_contract.h. The live sites' words
// are psx_mod_sites.h's.)

// ---- The OpenGL renderer, presentation and HD textures (filled by renderer_attach) ---------------------------------
// The GPU's second back ends, the OpenGL renderer's projected triangles and texture banks, frame generation's vertex
// sources, the HD texture packs' view of VRAM and draws and the render passes' guards. Without them the GPU draws in
// software alone: no back end but its own, nothing projected or banked, no pack session, no residency to save, and
// no render pass runs (every I/O read allowed, every pass store dropped).
struct GpuRenderBackend;
// A textured triangle's vertex in homogeneous screen coordinates: the screen position in VRAM pixels is (x / w,
// y / w), u and v are texels, r, g, b colour 0..1.
struct GlProjectedVertex {
  double x, y, w, u, v, r, g, b;
};
struct RenderPassStoreTarget;
typedef struct PsxRendererHooks {
  const struct GpuRenderBackend* (*gl_backend_get)(void);
  const struct GpuRenderBackend* (*vk_backend_get)(void);
  // `v`: the triangle's three vertices.
  void (*gl_renderer_draw_projected_triangle)(const struct GlProjectedVertex* v, uint16_t texpage, uint16_t clut_x,
                                              uint16_t clut_y, int32_t raw, int32_t semi, int32_t perspective);
  void (*gl_renderer_note_wide_triangle_recovery)(int recovered);
  int (*gl_renderer_pgxp_render_wanted)(void);
  int (*gl_renderer_projective_supported)(void);
  int (*gl_renderer_select_texture_bank)(uint32_t bank);
  int (*gl_renderer_select_texture_bank_live_clut)(uint32_t bank);
  int (*gl_renderer_texture_banks_supported)(void);
  int (*gl_renderer_frame_generation)(void);
  void (*gl_renderer_fg_source)(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                                const int32_t sx[3], const int32_t sy[3]);
  int (*gpu_hd_textures_active)(void);
  int (*gpu_hd_textures_dump_enabled)(void);
  void (*gpu_hd_textures_set_vram)(uint16_t* vram);
  void (*gpu_hd_textures_invalidate)(int x, int y, int w, int h);
  void (*gpu_hd_textures_begin_upload)(int x, int y, int w, int h);
  void (*gpu_hd_textures_note_resident_upload)(int x, int y, int w, int h);
  void (*gpu_hd_textures_track_upload)(int x, int y, int w, int h, const uint16_t* pixels);
  void (*gpu_hd_textures_begin_copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
  void (*gpu_hd_textures_end_copy)(void);
  void (*gpu_hd_textures_observe_draw)(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv_rect,
                                       uint32_t tex_window, int semi);
  int (*gpu_hd_textures_residency_save)(uint8_t** block, size_t* length);
  int (*gpu_hd_textures_residency_load)(const uint8_t* block, size_t length);
  int (*render_pass_mmio_read_allowed)(uint32_t addr, int width);
  int (*render_pass_store_to)(const struct RenderPassStoreTarget* target, uint32_t addr, uint32_t value,
                              uint32_t width);
} PsxRendererHooks;
extern PsxRendererHooks g_psx_renderer_hooks;

// ---- The title's features (filled by title_attach) ----------------------------------------------------------------
// In-game text translation's dispatch watch (called while g_text_xlate_dispatch_watch is set, which the title
// keeps) and its glyph patches after a VRAM upload; without them nothing is translated.
typedef struct PsxTitleHooks {
  void (*text_xlate_on_dispatch)(CPUState* ctx, uint32_t target);
  void (*text_xlate_vram_upload)(int x, int y, int w, int h);
} PsxTitleHooks;
extern PsxTitleHooks g_psx_title_hooks;
extern int g_text_xlate_dispatch_watch;

// ---- The host front end (filled by host_attach) -------------------------------------------------------------------
// The front end's reactions to a restored savestate and a restored self-check snapshot (projection, mouse, mod plan,
// present state, VRAM restage); without a front end nothing reacts.
typedef struct PsxFrontendHooks {
  void (*psx_frontend_on_savestate_loaded)(void);
  void (*psx_frontend_on_rb_snap_loaded)(void);
} PsxFrontendHooks;
extern PsxFrontendHooks g_psx_frontend_hooks;

// ---- The overlay pipeline (filled by overlay_attach) --------------------------------------------------------------
// The general registers and HI/LO a call of code loaded at run time starts or ends with, as the loader's call log
// keeps them.
typedef struct OverlayRegsSnapshot {
  uint32_t gpr[32], hi, lo;
} OverlayRegsSnapshot;
// Each member does what the overlay pipeline's function of the same name does. Without them nothing is captured,
// recorded or compiled: no shard runs (every call into code loaded at run time stays with the interpreter), no store
// or transfer is checked against a shard, and no shadow comparison is under way.
typedef struct PsxOverlayHooks {
  // The bus and the DMA controller: datashard recording (while g_ds_recording is set), code writes and capture.
  void (*ds_note_read)(uint32_t addr, int width);
  void (*ds_note_write)(uint32_t addr, int width);
  void (*ds_note_dma_write)(void);
  void (*overlay_loader_note_code_write)(void);
  int (*overlay_loader_active_write_check)(uint32_t addr, uint32_t width);
  void (*overlay_loader_resync_validation_after_restore)(void);
  int (*overlay_capture_before_dma)(uint32_t addr, uint32_t length);
  int (*overlay_capture_before_code_store)(uint32_t addr);
  int (*overlay_capture_on_dma)(uint32_t addr, uint32_t length, const uint8_t* ram);
  // Exception delivery and the scheduler: a guest thread switch, and the shadow comparison's escape fix-ups.
  void (*ds_note_thread_switch)(void);
  void (*overlay_loader_shadow_escape_fixup)(uint64_t epoch);
  void (*overlay_loader_shadow_scheduler_escape_fixup)(void);
  int (*overlay_loader_shadow_native_thread_switch_bail)(void);
  // The dirty-RAM dispatcher, the interpreter and the GTE.
  int (*overlay_loader_is_candidate)(uint32_t phys_addr);
  int (*overlay_loader_dispatch)(CPUState* ctx, uint32_t target);
  int (*overlay_loader_call_native)(CPUState* ctx, uint32_t target);
  int (*overlay_fp_enabled)(void);
  void (*overlay_regs_snap)(OverlayRegsSnapshot* out, CPUState* ctx);
  uint32_t (*overlay_fp_log)(uint32_t target, const OverlayRegsSnapshot* before, CPUState* ctx, int ran);
  int (*psx_overlay_resident_crc_at)(uint32_t address, uint32_t* crc);
  int (*psx_overlay_shadow_diff_active)(void);
} PsxOverlayHooks;
extern PsxOverlayHooks g_psx_overlay_hooks;
// What the overlay pipeline sets and the machine reads or resets on its paths, without a call: the shadow
// comparison's I/O watch, the depth of native call units (every escape resets it), and the return address of the
// dispatcher frame the next overlay_loader_dispatch runs in (0 when none; set just before it and taken by it). The
// datashard recording switch and a shard's pending-cycle flush are the contract's (psx_helpers.h).
extern int g_shadow_mmio_watch;
extern int g_call_unit_depth;
extern uint32_t g_overlay_dispatch_frame_ret;

// ---- Savestates, rewind, the rollback self-check and the netplay session (filled by state_attach) ----------------
// Each member does what the state library's function of the same name does. Without them nothing is saved,
// restored, rewound or checked and netplay does not run: the polls do nothing, every question answers 0 (the netplay
// session's local port -1), and no menu or panel of theirs needs a present.
typedef struct PsxStateHooks {
  // The safe points' polls, and the scheduler's recovery of a null resume PC.
  void (*savestate_poll)(CPUState* ctx, uint32_t hint_pc);
  void (*psx_netplay_poll_snap)(CPUState* ctx, uint32_t hint_pc);
  void (*psx_selfcheck_poll)(CPUState* ctx, uint32_t hint_pc);
  void (*psx_rewind_poll)(CPUState* ctx, uint32_t hint_pc);
  int (*psx_netplay_rb_recover_null_pc)(CPUState* ctx, uint32_t* out_pc);
  // The title's start (the boot-state capture) and the disc roster (the save slots' disc scope).
  void (*boot_state_trigger_capture)(CPUState* ctx);
  void (*savestate_set_disc_scope)(int disc);
  // The netplay session's questions.
  int (*psx_netplay_active)(void);
  int (*psx_netplay_is_resimulating)(void);
  int (*psx_netplay_local_port)(void);
  int (*psx_netplay_input_player)(void);
  uint32_t (*psx_netplay_sim_tick)(void);
  int (*psx_netplay_cd_bisect_active)(void);
  uint32_t (*psx_netplay_rb_sticky_bb_pc)(void);
  // The rollback self-check, and the start diagnostics of the pad path.
  int (*psx_selfcheck_enabled)(void);
  int (*psx_selfcheck_resim_active)(void);
  int (*psx_selfcheck_input_locked)(void);
  int (*psx_selfcheck_mash_override)(uint16_t* buttons);
  void (*psx_selfcheck_note_pad)(int slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                                 uint8_t type);
  int (*psx_start_bisect_enabled)(void);
  void (*psx_start_bisect_log)(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                               int tip_hold, int resim);
  int (*psx_start_consumer_enabled)(void);
  void (*psx_start_consumer_note)(int slot, uint32_t tick, uint16_t buttons);
  uint32_t (*psx_start_consumer_offline_frame)(void);
  // Rewind and the save-state menu as the pads and the on-screen display see them.
  int (*psx_rewind_is_open)(void);
  int (*psx_rewind_title_blocked)(void);
  int (*psx_rewind_needs_present)(void);
  int (*psx_savestate_menu_needs_present)(void);
  void (*psx_savestate_menu_note_slots_changed)(void);
} PsxStateHooks;
extern PsxStateHooks g_psx_state_hooks;
// What savestates set and the machine reads, without a call: a save or load is queued (the safe points then poll
// it), and a loaded boot state restored the CPU's timing (the clock's start leaves it alone, once).
extern int g_psx_savestate_pending;
extern int g_boot_state_cpu_timing_restored;

#ifdef __cplusplus
}
// The function replacements in place (psx_mod_function_replacements_any reads it inline). Hidden: the libraries of
// this program then read it without the GOT.
__attribute__((visibility("hidden"))) extern uint32_t g_psx_mod_replacement_count;
#endif
