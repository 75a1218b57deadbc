// The settings exchange between the live configuration, the launcher's settings block and settings.toml: the
// snapshot the launcher starts from, the block filled from it, the launcher's answers read back into it, and the
// snapshot put in force for play. host_launcher_run (host_frontend2.h) runs them around the launcher. Main thread,
// before the guest exists.
#pragma once
#include <string>

#include "config/user_settings.h"
#include "recomp_launcher.h"

struct HostStartup;

// ---- Record values --------------------------------------------------------------------------------------------------
// 1 below 640 pixels, width / 320 below 1280, else 4.
int host_launcher_window_scale(int width);
// Vsync mode (-1 adaptive, 0 off, 1 on, 2 variable refresh) to the launcher's choice (3, 2, 1, 4; anything else 1).
int host_launcher_vsync_choice(int vsync);
// The launcher's choice back to a mode into `*vsync`; false, leaving it alone, for a value outside 1..4.
bool host_vsync_from_launcher_choice(int choice, int* vsync);
// 2 for 21:9, 1 for 16:9, else 0.
int host_launcher_aspect_choice(int num, int den);
// Stick units 0..32767 to a rounded percentage, and back.
int host_launcher_deadzone_pct(int deadzone);
int host_deadzone_from_launcher_pct(int pct);
// A player's device name after the launcher: source 0 "none", 1 "keyboard", 2 `name` when not empty, else
// "gamepad" when `current` means none or the keyboard, else `current`.
std::string host_device_from_launcher(int source, const char* name, const std::string& current);

// ---- The exchange ---------------------------------------------------------------------------------------------------
// settings.toml as start-up loaded it, with the live values the launcher shows (and may change) set over it.
TovrikV4::UserSettings host_launcher_snapshot(const HostStartup& ctx, bool bios_selectable);
// The zeroed block `out` filled from the snapshot and the live values.
void host_launcher_fill_settings(const HostStartup& ctx, const TovrikV4::UserSettings& snap, bool bios_selectable,
                                 RecompLauncherCSettings* out);
// The launcher's answers in `in` taken into the snapshot (and the volume and multitap analog put in force).
void host_launcher_read_back(HostStartup& ctx, const RecompLauncherCSettings& in, bool bios_selectable,
                             TovrikV4::UserSettings& snap);
// Play: the snapshot's choices in force in the live configuration and `ctx`, bios.cfg and disc.cfg written
// (`disc` the chosen disc, UTF-8, may be empty), the snapshot saved to settings.toml.
void host_launcher_apply_play(HostStartup& ctx, const TovrikV4::UserSettings& snap, const std::string& disc);
// Saves the snapshot to settings.toml beside the executable; a failure is reported and leaves the old file.
void host_launcher_save(const HostStartup& ctx, const TovrikV4::UserSettings& snap);
