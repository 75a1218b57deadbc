// Stand-ins for the part of the overlay pipeline runtime/overlay does not provide yet: autocompile. Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// No overlay compiler runs are offered yet: automatic capture writes captures but has no one to ask.
struct PsxCodeProvider;
TOVRIK_DEFAULT const PsxCodeProvider* code_provider_active(void) { return nullptr; }
// No overlay compiler is set up, so it offers none to a BIOS module build.
TOVRIK_DEFAULT int autocompile_toolchain_available(void) { return 0; }
// The run report's view of autocompile: not degraded.
TOVRIK_DEFAULT const char* autocompile_degraded_reason(void) { return nullptr; }
}
