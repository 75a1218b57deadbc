/* Features of the cartridge console profiles, each behind the game record's offer for it: transfer-pak cartridges
 * per controller port, save-RAM import and clearing, MSU-1 audio and its patched ROM, the solar sensor, integer
 * scaling and HD packs, the light gun, the virtual stylus, and an IPS or BPS patch applied to the ROM before play.
 * The PSX record offers none of them and gives no pak ports, so for this system they are inert. An action whose
 * offer is off, or whose port is outside 0..launcher_model_pak_ports - 1, does nothing; a null model is ignored.
 * UI thread only. */
#ifndef TOVRIK_LAUNCHER_FEATURES_H
#define TOVRIK_LAUNCHER_FEATURES_H

#include <stddef.h>
#include <stdint.h>

#include "launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Transfer paks ------------------------------------------------------------------------------------------------ */

/* The cartridge path (null as "", at most 511 bytes); a non-empty one switches the port on. Re-inspects the port. */
void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path);
/* Both paths emptied, tpak_enabled 0, the summary cleared. */
void launcher_model_clear_tpak(LauncherModel* m, int32_t port);
/* On: tpak_enabled above 0, or 0 with a cartridge set. */
int launcher_model_tpak_enabled(const LauncherModel* m, int32_t port);
/* -1 when the port is on, else 1. */
void launcher_model_toggle_tpak(LauncherModel* m, int32_t port);

/* ---- Save RAM (the record names the file) ------------------------------------------------------------------------
 * The save is never left half written: every copy goes to a temporary file renamed over its target. */

/* Backs the save up to "<save>.bak", then copies `source` over the save; a save whose backup cannot be completed is
 * left as it was and nothing is imported. */
void launcher_model_import_sram(LauncherModel* m, const char* source);
/* Backs the save up to "<save>.bak" and deletes it, but only once the backup is complete. */
void launcher_model_clear_sram(LauncherModel* m);
/* Copies `source` to `target` in 8192-byte chunks through a temporary file renamed over the target; 1 when the whole
 * source arrived, else 0 with the target untouched. */
int lm_copy_file(const char* source, const char* target);

/* ---- MSU-1 -------------------------------------------------------------------------------------------------------- */

void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder);
/* While the offer is shown: writes the IPS-patched ROM beside the medium ("game.msu1.sfc") and loads it. */
void launcher_model_apply_msu1_patch(LauncherModel* m);
/* Hides the offer for this start. */
void launcher_model_skip_msu1_patch(LauncherModel* m);
/* The MSU-1 name of a ROM path into `out` (600 bytes): ".msu1" between the file name and its last extension. */
void lm_msu1_target_path(const char* rom_path, char* out);

/* ---- Solar sensor, display, light gun, stylus -------------------------------------------------------------------- */

void launcher_model_set_solar_zip(LauncherModel* m, const char* text);     /* trimmed, at most 15 characters */
void launcher_model_set_solar_country(LauncherModel* m, const char* text); /* trimmed, at most 7 characters */
void launcher_model_set_solar_source(LauncherModel* m, int32_t value);     /* 0 or 1 */
void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t value); /* 0..8 */
void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t value);   /* 300..1200 */
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder);
/* Flip the light gun's mouse or crosshair switch: into the settings in assist mode, else into the NES binding file. */
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);

/* ---- ROM patch ------------------------------------------------------------------------------------------------------ */

/* The patch path (null as ""); on with a path. Forgets the prepared copy and the message. */
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
/* With a patch path flips it on or off; without one, off with "Select a patch file first.". */
void launcher_model_toggle_rom_patch(LauncherModel* m);
/* When play is pressed: with the patch on, applies it to the verified ROM, checks the result and publishes it in
 * the cache folder as "<rom sha1>-<patch sha1><ext>", which becomes the medium the runtime is given. 1 when play
 * may go on, 0 with rom_patch_message saying why not (the earlier prepared copy then stays). A null model gives 1. */
int launcher_model_prepare_rom_patch(LauncherModel* m);
/* A whole file into a new heap buffer (at least one byte for an empty file) the caller frees; 0 when it cannot be
 * opened, sized or read completely. */
int lm_read_whole_file(const char* path, uint8_t** out, size_t* out_len);
/* The last extension of the path's file name with its dot when shorter than 13 characters, else ".rom". */
const char* lm_path_extension(const char* path);

#ifdef __cplusplus
}
#endif

#endif
