// Stand-ins for the parts of the overlay pipeline runtime/overlay does not provide yet: capture, datashards,
// autocompile and the shadow comparison of native against interpreted calls. Nothing records, nothing is compared.
// Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int g_ds_recording = 0;
TOVRIK_DEFAULT int g_shadow_mmio_watch = 0;
TOVRIK_DEFAULT void ds_note_read(uint32_t, int) {}
TOVRIK_DEFAULT void ds_note_write(uint32_t, int) {}
TOVRIK_DEFAULT void ds_note_dma_write(void) {}
TOVRIK_DEFAULT int overlay_capture_before_dma(uint32_t, uint32_t) { return 0; }
TOVRIK_DEFAULT int overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) { return 0; }
// No overlay compiler is set up, so it offers none to a BIOS module build.
TOVRIK_DEFAULT int autocompile_toolchain_available(void) { return 0; }
// No comparison ever runs: a call the comparison gate selects is interpreted (nothing claims it was compared).
TOVRIK_DEFAULT int psx_overlay_shadow_diff_active(void) { return 0; }
TOVRIK_DEFAULT int overlay_loader_shadow_compare(CPUState*, int, uint32_t) { return 0; }
// No comparison runs and no datashard records, so nothing needs fixing up around escapes and thread switches.
TOVRIK_DEFAULT void overlay_loader_shadow_escape_fixup(uint64_t) {}
TOVRIK_DEFAULT void overlay_loader_shadow_scheduler_escape_fixup(void) {}
TOVRIK_DEFAULT int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
TOVRIK_DEFAULT void ds_note_thread_switch(void) {}
// The run report's view of autocompile: not degraded.
TOVRIK_DEFAULT const char* autocompile_degraded_reason(void) { return nullptr; }
// No datashard is recorded or replayed, so their folder is never made.
TOVRIK_DEFAULT void ds_init(const char*, const char*) {}
}
