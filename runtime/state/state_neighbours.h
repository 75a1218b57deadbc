// What savestates and the state digests call in subsystems that have no header of their own yet, declared once
// with the names those subsystems give them: the mod runtime's snapshot blob, netplay profile and function
// replacement, the HD texture residency block and the host front end's save-state callbacks. Included by
// runtime/state sources and by the defaults of those subsystems. Guest thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hook_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Mod runtime: plugin snapshots, the netplay profile and function replacement (core/machine_hook_calls.h) ----

// ---- HD textures: the residency block a save slot carries ---------------------------------------------------------
// A heap block (caller frees) describing texture-pack upload tracking; 0 when there is nothing to save. Non-zero
// when the block fits the active pack and VRAM and tracking was restored. (Through the machine's renderer hooks:
// without the texture packs there is nothing to save or restore.)
static inline int gpu_hd_textures_residency_save(uint8_t** block, size_t* length) {
  return g_psx_renderer_hooks.gpu_hd_textures_residency_save
             ? g_psx_renderer_hooks.gpu_hd_textures_residency_save(block, length)
             : 0;
}
static inline int gpu_hd_textures_residency_load(const uint8_t* block, size_t length) {
  return g_psx_renderer_hooks.gpu_hd_textures_residency_load
             ? g_psx_renderer_hooks.gpu_hd_textures_residency_load(block, length)
             : 0;
}

// ---- Host front end: save-state results -------------------------------------------------------------------------
// A refusal text shown for 3000 ms (operation 0 save, 1 load; slot -1 for a blob).
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
// The result of a save or load as the player sees it.
void psx_frontend_on_savestate_notify(int op, int slot, int success);
// The host's reaction after a successful load (projection, mouse, mod plan, present state, VRAM restage) and after a
// self-check snapshot was restored (present state, VRAM restage), through the machine's front-end hooks.
static inline void psx_frontend_on_savestate_loaded(void) {
  if (g_psx_frontend_hooks.psx_frontend_on_savestate_loaded) g_psx_frontend_hooks.psx_frontend_on_savestate_loaded();
}
static inline void psx_frontend_on_rb_snap_loaded(void) {
  if (g_psx_frontend_hooks.psx_frontend_on_rb_snap_loaded) g_psx_frontend_hooks.psx_frontend_on_rb_snap_loaded();
}

// ---- Overlay shard loader: what the rollback self-check holds still while it compares ----------------------------
// While frozen no rescan, lazy load or commit binds anything, so code does not change under a comparison.
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_clear_lazy_miss(void);   // after a restore
int overlay_loader_registered_count(void);   // registered native candidates (diagnostics)

#ifdef __cplusplus
}
#endif
