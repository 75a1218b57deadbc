// Stand-in for the BIOS piece's operation that initialisation and media loading call before that piece exists:
// weak, so its real definition replaces it. It leaves the BIOS not judged usable. UI thread.
#include "core/defaults/tovrik_default.h"
#include "launcher_model.h"

extern "C" {
// Replaced by the BIOS status and setup gating.
TOVRIK_DEFAULT void launcher_model_refresh_bios_status(LauncherModel*) {}
}
