// What the GTE and PGXP call in other subsystems: the core's clock and memory through its headers, the rest
// declared once here with the names and forms those subsystems give them (netplay, host frame counter, overlay
// loader, last-store PC, GPU widescreen queries, mod reads, render pass).
// Guest thread.
#pragma once
#include <cstdint>

#include "core/machine_hooks.h"
#include "core/psx_devices.h"  // psx_gte_cmd_latency, psx_gte_set
#include "core/psx_memory.h"   // g_psx_ram_mask, psx_mod_gpu_dma_memory_contains
#include "cpu_state.h"

extern "C" {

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

// Mod runtime: guest memory as plugins see it, through the machine's mod hooks; the bus's without the mod runtime.
static inline uint32_t psx_mod_read_word(uint32_t address) {
  return g_psx_mod_hooks.psx_mod_read_word ? g_psx_mod_hooks.psx_mod_read_word(address) : psx_read_word(address);
}
static inline uint16_t psx_mod_read_half(uint32_t address) {
  return g_psx_mod_hooks.psx_mod_read_half ? g_psx_mod_hooks.psx_mod_read_half(address)
                                           : uint16_t(psx_read_half(address));
}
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

// Presentation: non-zero while a render pass re-runs guest code.
extern int g_psx_render_pass_active;

}  // extern "C"
