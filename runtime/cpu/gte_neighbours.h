// What the GTE and PGXP call in other subsystems, declared once here with the names and forms those subsystems
// give them (clock latencies, netplay, host frame counter, overlay loader, GPU widescreen queries, mod reads).
// Guest thread.
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

// Guest clock: GTE command latency table and charging.
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* ctx, uint32_t latency);

// Netplay session (an interface only in this system).
int psx_netplay_active(void);

// Host frame counter, incremented once per vblank host frame.
extern uint64_t s_frame_count;

// Overlay loader: non-zero while it compares a shard against the interpreter.
int psx_overlay_shadow_diff_active(void);

// Guest PC of the last store executed by compiled code.
extern uint32_t g_debug_last_store_pc;

// GPU and widescreen engine.
void gpu_ws_note_gte_sxy(uint32_t sx, uint32_t sy);
void psx_ws_note_gte_project(uint32_t count);
bool gpu_ws_present_native_43(void);
bool gpu_ws_precise_nclip_enabled(void);
bool gpu_render_projective_enabled(void);
void gpu_pgxp_rederive_enable(void);
void gpu_texture_correction_set(bool on);

}  // extern "C"

extern "C" {

// Guest memory: the RAM address mask (0x1FFFFF, or 0x7FFFFF in 8 MiB mode) and the mod GPU DMA arena.
extern uint32_t g_psx_ram_mask;
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);

// Mod runtime: plugin reads of guest memory.
uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);

// Presentation: non-zero while a render pass re-runs guest code.
extern int g_psx_render_pass_active;

}  // extern "C"
