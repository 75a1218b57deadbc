// What savestates and the state digests call in subsystems that have no header of their own yet, declared once
// with the names those subsystems give them: the mod runtime's snapshot blob and netplay profile. Included by
// runtime/state sources and by the mod runtime's defaults. Guest thread.
#pragma once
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

#ifdef __cplusplus
}
#endif
