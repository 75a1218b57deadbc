// Stand-in for the overlay capture and loader until runtime/overlay provides it: nothing records, nothing is bound.
// Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"

#include "core/defaults/tovrik_default.h"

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
// No overlay compiler is set up, so it offers none to a BIOS module build.
TOVRIK_DEFAULT int autocompile_toolchain_available(void) { return 0; }
// No shard is ever compared against the interpreter before the loader exists.
TOVRIK_DEFAULT int psx_overlay_shadow_diff_active(void) { return 0; }
// No shard is ever bound: nothing runs natively through the loader, no fingerprint is logged.
TOVRIK_DEFAULT int overlay_fp_enabled(void) { return 0; }
TOVRIK_DEFAULT int overlay_loader_is_candidate(uint32_t) { return 0; }
TOVRIK_DEFAULT void overlay_regs_snap(OverlayRegsSnapshot* out, CPUState* ctx) {
    for (int i = 0; i < 32; i++) out->gpr[i] = ctx->gpr[i];
    out->hi = ctx->hi;
    out->lo = ctx->lo;
}
TOVRIK_DEFAULT int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
TOVRIK_DEFAULT uint32_t overlay_fp_log(uint32_t, const OverlayRegsSnapshot*, CPUState*, int) { return 0; }
TOVRIK_DEFAULT int psx_overlay_resident_crc_at(uint32_t, uint32_t* crc) {
    if (crc) *crc = 0;
    return 0;
}
TOVRIK_DEFAULT int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
// No shard runs, so no call unit, shadow run or recording needs fixing up around escapes and switches.
TOVRIK_DEFAULT int g_call_unit_depth = 0;
TOVRIK_DEFAULT void overlay_loader_shadow_escape_fixup(uint64_t) {}
TOVRIK_DEFAULT void overlay_loader_shadow_scheduler_escape_fixup(void) {}
TOVRIK_DEFAULT int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
TOVRIK_DEFAULT void ds_note_thread_switch(void) {}
}
