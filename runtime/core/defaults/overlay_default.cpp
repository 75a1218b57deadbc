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
// The run report's view of the loader: inactive, nothing registered, loaded or counted; autocompile not degraded.
TOVRIK_DEFAULT uint32_t overlay_loader_get_inprogress(void) { return 0; }
TOVRIK_DEFAULT void overlay_loader_get_status(int* active, int* registered, int* checked_count, char* cache_dir,
                                              int cache_dir_size, char* game_id, int game_id_size, uint32_t*,
                                              int, int* checked_out, uint32_t* last_crc, int* file_found) {
    if (active) *active = 0;
    if (registered) *registered = 0;
    if (checked_count) *checked_count = 0;
    if (cache_dir && cache_dir_size > 0) cache_dir[0] = 0;
    if (game_id && game_id_size > 0) game_id[0] = 0;
    if (checked_out) *checked_out = 0;
    if (last_crc) *last_crc = 0;
    if (file_found) *file_found = 0;
}
TOVRIK_DEFAULT void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest,
                                                uint64_t* disp_native, uint64_t* disp_interp, uint64_t* stale,
                                                uint32_t* lw_pc, uint32_t* lw_addr, uint32_t* lw_size,
                                                uint32_t* regions, uint32_t* revalidations) {
    uint32_t* u32s[] = {loads, invalidations, no_manifest, lw_pc, lw_addr, lw_size, regions, revalidations};
    for (uint32_t* p : u32s)
        if (p) *p = 0;
    uint64_t* u64s[] = {disp_native, disp_interp, stale};
    for (uint64_t* p : u64s)
        if (p) *p = 0;
}
TOVRIK_DEFAULT const char* autocompile_degraded_reason(void) { return nullptr; }
// No datashard is recorded or replayed, so their folder is never made.
TOVRIK_DEFAULT void ds_init(const char*, const char*) {}
}
