// Stand-in for the launcher entry's boot timing that the host and the window mark: weak, so its real definition
// replaces it. No timing line is printed. UI thread.
#include "core/defaults/tovrik_default.h"
#include "launcher_platform.h"

extern "C" {
// Replaced by the launcher entry (its boot timing, on with PSX_LAUNCHER_BOOT_TIMING or VTQ_BOOT_TIMING).
TOVRIK_DEFAULT void launcher_boot_timing_mark(const char*) {}
}
