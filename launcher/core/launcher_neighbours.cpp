// Stand-ins for the operations of the settings, memory-card and BIOS pieces that initialisation and media loading
// call before those pieces exist, and for the launcher entry's boot timing that the host and the window mark:
// weak, so their real definitions replace them. Each leaves the model as the initialisation left it: nothing
// repaired, nothing inspected, the BIOS not judged usable; no timing line is printed. UI thread.
#include "core/defaults/tovrik_default.h"
#include "launcher_model.h"
#include "launcher_platform.h"

extern "C" {
// Replaced by the settings actions (renderer choice against the game record's renderer lists).
TOVRIK_DEFAULT void launcher_model_apply_renderer_settings(LauncherModel*) {}
// Replaced by the memory-card slots (inspection through the runtime's memcard_inspect).
TOVRIK_DEFAULT void lm_inspect_memcard(LauncherModel*, int) {}
// Replaced by the BIOS status and setup gating.
TOVRIK_DEFAULT void launcher_model_refresh_bios_status(LauncherModel*) {}
// Replaced by the launcher entry (its boot timing, on with PSX_LAUNCHER_BOOT_TIMING or VTQ_BOOT_TIMING).
TOVRIK_DEFAULT void launcher_boot_timing_mark(const char*) {}
}
