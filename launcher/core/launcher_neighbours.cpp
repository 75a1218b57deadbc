// Stand-ins for the operations of the memory-card and BIOS pieces that initialisation and media loading call
// before those pieces exist: weak, so their real definitions replace them. Each leaves the model as the
// initialisation left it: nothing inspected, the BIOS not judged usable. UI thread.
#include "core/defaults/tovrik_default.h"
#include "launcher_model.h"

extern "C" {
// Replaced by the memory-card slots (inspection through the runtime's memcard_inspect).
TOVRIK_DEFAULT void lm_inspect_memcard(LauncherModel*, int) {}
// Replaced by the BIOS status and setup gating.
TOVRIK_DEFAULT void launcher_model_refresh_bios_status(LauncherModel*) {}
}
