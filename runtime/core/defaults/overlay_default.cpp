// Stand-in for the overlay capture and loader until runtime/overlay provides it: nothing records, nothing is bound.
// Emulation thread.
#include "core/core_neighbours.h"
#include "core/exc_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int g_ds_recording = 0;
TOVRIK_DEFAULT void (*g_overlay_flush_pending_cycles)(void) = nullptr;
TOVRIK_DEFAULT int g_shadow_mmio_watch = 0;
TOVRIK_DEFAULT void ds_note_read(uint32_t, int) {}
TOVRIK_DEFAULT void ds_note_write(uint32_t, int) {}
TOVRIK_DEFAULT void ds_note_dma_write(void) {}
TOVRIK_DEFAULT void overlay_loader_note_code_write(void) {}
TOVRIK_DEFAULT int overlay_loader_active_write_check(uint32_t, uint32_t) { return 0; }
TOVRIK_DEFAULT void overlay_loader_resync_validation_after_restore(void) {}
TOVRIK_DEFAULT int overlay_capture_before_dma(uint32_t, uint32_t) { return 0; }
TOVRIK_DEFAULT int overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) { return 0; }
// No shard is ever compared against the interpreter before the loader exists.
TOVRIK_DEFAULT int psx_overlay_shadow_diff_active(void) { return 0; }
// No shard runs, so no call unit, shadow run or recording needs fixing up around escapes and switches.
TOVRIK_DEFAULT int g_call_unit_depth = 0;
TOVRIK_DEFAULT void overlay_loader_shadow_escape_fixup(uint64_t) {}
TOVRIK_DEFAULT void overlay_loader_shadow_scheduler_escape_fixup(void) {}
TOVRIK_DEFAULT int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
TOVRIK_DEFAULT void ds_note_thread_switch(void) {}
}
