// What savestates and the state digests call in subsystems that have no header of their own yet, declared once
// with the names those subsystems give them: the mod runtime's snapshot blob, netplay profile and function
// replacement, the HD texture residency block and the host front end's save-state callbacks. Included by
// runtime/state sources and by the defaults of those subsystems. Guest thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Mod runtime: plugin snapshots and the snapshot blob -------------------------------------------------------
// 1 when every active snapshot registration is ready to be captured now.
int psx_mod_snapshot_ready(void);
// Layout cookie of the active providers (0 when none).
uint32_t psx_mod_snapshot_layout_cookie(void);
// 1 when a stored snapshot layout cookie fits the registry (with an empty registry only 0 fits).
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
// Captures the blob: 1 on success with *blob malloc'ed (caller frees) or null when there is nothing to store.
int psx_mod_snapshot_capture(uint32_t** blob, uint32_t* size);
// 1 when the blob parses and every record validates; applies nothing.
int psx_mod_snapshot_validate(const void* blob, uint32_t size);
// Restores the records of a valid blob; 0 when the blob is refused.
int psx_mod_snapshot_read(const void* blob, uint32_t size);
// Tells the loaded observers that a boot-state image of `length` bytes was restored.
void psx_mod_snapshot_notify_loaded(const void* image, uint32_t length);

// ---- Mod runtime: the netplay profile --------------------------------------------------------------------------
// 1 when the active netplay profile supplies a state digest; psx_mod_netplay_state_digest is then its value.
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
// 1 when the active netplay profile can re-simulate frames (rollback mode); 0 without a profile.
int psx_mod_netplay_rollback_supported(void);
// 1 when the active netplay mode allows save states (1 without a profile).
int psx_mod_netplay_savestates_supported(void);
// ---- Mod runtime: function replacement table ----------------------------------------------------------------------
// Non-zero while a replaced guest function's host implementation runs; save states wait for it.
int func_override_active(void);

// ---- HD textures: the residency block a save slot carries ---------------------------------------------------------
// A heap block (caller frees) describing texture-pack upload tracking; 0 when there is nothing to save.
int gpu_hd_textures_residency_save(uint8_t** block, size_t* length);
// Non-zero when the block fits the active pack and VRAM and tracking was restored.
int gpu_hd_textures_residency_load(const uint8_t* block, size_t length);

// ---- Host front end: save-state results -------------------------------------------------------------------------
// A refusal text shown for 3000 ms (operation 0 save, 1 load; slot -1 for a blob).
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
// The result of a save or load as the player sees it.
void psx_frontend_on_savestate_notify(int op, int slot, int success);
// The host's reaction after a successful load (projection, mouse, mod plan, present state, VRAM restage).
void psx_frontend_on_savestate_loaded(void);

// The host's reaction after a self-check snapshot was restored (present state, VRAM restage).
void psx_frontend_on_rb_snap_loaded(void);

// ---- Overlay shard loader: what the rollback self-check holds still while it compares ----------------------------
// While frozen no rescan, lazy load or commit binds anything, so code does not change under a comparison.
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_clear_lazy_miss(void);   // after a restore
int overlay_loader_registered_count(void);   // registered native candidates (diagnostics)

#ifdef __cplusplus
}
#endif
