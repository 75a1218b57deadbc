// Stand-ins for the parts of the overlay pipeline runtime/overlay does not provide yet: capture and autocompile.
// Nothing records. Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int overlay_capture_before_dma(uint32_t, uint32_t) { return 0; }
TOVRIK_DEFAULT int overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) { return 0; }
// No overlay compiler is set up, so it offers none to a BIOS module build.
TOVRIK_DEFAULT int autocompile_toolchain_available(void) { return 0; }
// The run report's view of autocompile: not degraded.
TOVRIK_DEFAULT const char* autocompile_degraded_reason(void) { return nullptr; }
}
