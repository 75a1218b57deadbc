// DEFAULTS THAT THE GPU WIDESCREEN ENGINE REPLACES: the GPU/widescreen queries and notifications the GTE calls,
// each answering "off" or 0 and doing nothing, so the GTE links and behaves faithfully until the GPU subsystem
// defines them. Delete this file when the widescreen engine lands. Guest thread.
#include "cpu/gte_neighbours.h"

extern "C" {

// No screen-position tracking table yet.
void gpu_ws_note_gte_sxy(uint32_t, uint32_t) {}
// No widescreen scene detection yet.
void psx_ws_note_gte_project(uint32_t) {}
// Off: not presented as native 4:3 (the GTE compresses only when an aspect other than 4:3 is set).
bool gpu_ws_present_native_43(void) { return false; }
// Off: precise NCLIP decisions are not configured.
bool gpu_ws_precise_nclip_enabled(void) { return false; }
// Off: no render-pass scope requests projective rendering.
bool gpu_render_projective_enabled(void) { return false; }
// Nothing to recompute: no GPU feature asks for PGXP yet.
void gpu_pgxp_rederive_enable(void) {}
// No perspective texture correction without the GPU.
void gpu_texture_correction_set(bool) {}

}  // extern "C"
