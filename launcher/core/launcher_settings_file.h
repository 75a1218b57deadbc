/* The launcher settings keys of config.ini, for the one console profile that keeps them there ("SUPER NINTENDO"):
 * read into the settings record before the model is built, and after the run written back only where a value
 * changed. For every other profile, this runtime's PlayStation included, both do nothing. One table describes every
 * key, its section, its field, its spelling and the offer that gates it. UI thread. */
#ifndef TOVRIK_LAUNCHER_SETTINGS_FILE_H
#define TOVRIK_LAUNCHER_SETTINGS_FILE_H

#include "recomp_launcher.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the record names the platform "SUPER NINTENDO" (ASCII case ignored, the whole text); 0 otherwise. */
int launcher_settings_supported(const RecompLauncherCGameInfo* info);
/* Fills the fields whose keys the file (the record's config_path, or "config.ini" in the working folder) holds with
 * a valid value; every other field stays. Nothing without a settings record, for another profile or without a
 * readable file. */
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* info);
/* Writes to the same file every key whose value in `current` differs from `baseline` and is valid, keeping every
 * other line; then GamepadMap's EnableGamepad1/2 for a player whose input source changed. */
void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* baseline,
                            const RecompLauncherCGameInfo* info);

#ifdef __cplusplus
}
#endif

#endif
