// What the guest machine core calls or reads in other subsystems, declared once with the names those subsystems
// give them; the floors above the machine are called through the machine's hook tables (core/machine_hooks.h),
// which they fill in when they start. Included only by runtime/core sources and the core tests' fakes. Emulation
// thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hook_calls.h"  // diagnostics and the debug server
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- GPU front end ------------------------------------------------------------------------------------------
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
void gpu_set_gp0_source(uint32_t addr);
void gpu_set_gp0_linked_list_node(uint32_t addr, uint32_t word_count);
void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
int gpu_ws_prepass_linked_list(uint32_t addr24);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t addr, uint32_t word_count);

// ---- Controllers and memory cards (SIO) --------------------------------------------------------------------
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
void sio_tick(int cycles);
uint32_t sio_reads_steady(uint32_t addr, uint32_t* value);
void sio_reads_repeat(uint32_t addr, uint32_t n);
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);
uint32_t sio_get_seq(void);
// 1 while an advance over a span that meets no SIO event only runs its countdowns down (no restored countdown
// that counts register accesses instead of cycles).
int sio_defer_safe(void);
int sio_card_protocol_active(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// ---- CD-ROM, MDEC, SPU --------------------------------------------------------------------------------------
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);
uint32_t cdrom_reads_steady(uint32_t addr, uint32_t* value);
int cdrom_index_write_steady(uint32_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
// 1 while an advance over a span that meets no CD-ROM interrupt only runs the drive's countdowns down whatever the
// span's split: nothing waits for the first advance after a cycle or an acknowledge (the shell closing, a held
// response, a queued command) and an accelerated read is not waiting for a slow guest.
int cdrom_defer_safe(void);
int cdrom_load_in_progress(void);
uint32_t cdrom_dma_read(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);
int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
uint32_t mdec_dma_read_word(void);
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words);
uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);
uint32_t spu_ctrl_read(void);
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
void audio_trace_event(uint32_t kind, int32_t value, uint32_t extra);

// ---- CPU execution: lockstep shadow, function trace, dispatch, PGXP ----------------------------------------
extern int g_ls_mode;             // 0 off, 1 recording, 2 replaying
extern int g_ls_replay_active;
extern int g_ls_suppress_record;
uint32_t ls_read_hook(uint32_t addr, int width, uint32_t value);
void ls_write_hook(uint32_t addr, int width, uint32_t value);
void ls_shadow_record_unreplayable(void);
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
int fntrace_is_game_started(void);
void pgxp_invalidate_word(uint32_t phys_addr);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
extern int g_precise_mode;    // a precise interrupt slice is running
extern int g_psx_call_bail;   // call-contract bail flagged
extern int g_exec_phase;
// The safe point of compiled code (the exception part of the core).
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);

// ---- Overlay capture and loader ------------------------------------------------------------------------------
int autocompile_toolchain_available(void);
extern int g_ds_recording;
extern void (*g_overlay_flush_pending_cycles)(void);
extern int g_shadow_mmio_watch;
void ds_note_read(uint32_t addr, int width);
void ds_note_write(uint32_t addr, int width);
void ds_note_dma_write(void);
void overlay_loader_note_code_write(void);
int overlay_loader_active_write_check(uint32_t addr, uint32_t width);
void overlay_loader_resync_validation_after_restore(void);
int overlay_capture_before_dma(uint32_t addr, uint32_t length);
int overlay_capture_before_code_store(uint32_t addr);
int overlay_capture_on_dma(uint32_t addr, uint32_t length, const uint8_t* ram);

// ---- Presentation: render passes -----------------------------------------------------------------------------
extern int g_psx_render_pass_active;  // the core's own (psx_cycles.cpp): set by the freeze of a render pass
// 1 when an I/O read of `width` bytes (4, 2, 1) may go on during a pass; a refused read touches no device. The
// pass's store of `width` bytes: -1 done, else the reason it was dropped. (Through the renderer hooks: without
// presentation no pass runs.)
static inline int render_pass_mmio_read_allowed(uint32_t addr, int width) {
  return g_psx_renderer_hooks.render_pass_mmio_read_allowed
             ? g_psx_renderer_hooks.render_pass_mmio_read_allowed(addr, width)
             : 1;
}
static inline int render_pass_store_to(const struct RenderPassStoreTarget* target, uint32_t addr, uint32_t value,
                                       uint32_t width) {
  return g_psx_renderer_hooks.render_pass_store_to
             ? g_psx_renderer_hooks.render_pass_store_to(target, addr, value, width)
             : 5;
}

// ---- Disc images and media identification -------------------------------------------------------------------
uint32_t crc32_compute(const void* data, size_t len);

// ---- Savestates ----------------------------------------------------------------------------------------------
extern int g_boot_state_cpu_timing_restored;
int psx_netplay_active(void);
int psx_selfcheck_enabled(void);

// ---- Host front end ------------------------------------------------------------------------------------------
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
