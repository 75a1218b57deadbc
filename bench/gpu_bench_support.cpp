// What the GPU benchmarks share: the guest core's side reduced to what the GPU and the widescreen engine call
// (each benchmark supplies its own guest memory), no texture-pack session, and a back end that does nothing.
#include "gpu_bench_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cpu/gte_api.h"
#include "gpu/gpu_neighbours.h"

extern "C" {
void psx_irq_raise(int, int) {}
int psx_video_timing_set_pal(int) { return 0; }
void psx_fatal_halt(const char* reason) {
  std::fprintf(stderr, "%s\n", reason);
  std::abort();
}
int psx_get_in_exception(void) { return 0; }
// No mod runtime: no plugin is called at vblank, and no triangle names a texture bank.
void mod_runtime_on_vblank(void) {}
int mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return 0; }
int mod_texture_packet_precision(uint32_t, float*, float*) { return 0; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
uint32_t psx_last_irq_check_pc(void) { return 0; }
uint32_t psx_gpu_packet_key(uint32_t a) { return a & 0x7FFFFC; }
bool gte_geometry_correction_enabled(void) { return false; }
bool gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return false; }
void pgxp_set_enabled(bool) {}
int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
uint32_t pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0; }
void pgxp_note_triangle(int) {}
void pgxp_note_rect_bypass(bool) {}
int psx_netplay_active(void) { return 0; }
// No translation tables: no glyph patch follows an upload.
void text_xlate_vram_upload(int, int, int, int) {}
// No texture-pack session: the dispatch asks whether one is active and notes the uploads a later one would track.
void gpu_hd_textures_set_vram(uint16_t*) {}
int gpu_hd_textures_active(void) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_note_resident_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const int32_t*, uint32_t, int) {}
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
// These programs link no OpenGL renderer: asking for it falls back to software.
const GpuRenderBackend* gl_backend_get(void) { return nullptr; }
const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
int gl_renderer_select_texture_bank(uint32_t) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
int gl_renderer_texture_banks_supported(void) { return 0; }
int gl_renderer_pgxp_render_wanted(void) { return 0; }
int gl_renderer_projective_supported(void) { return 0; }
void gl_renderer_draw_projected_triangle(const GlProjectedVertex*, uint16_t, uint16_t, uint16_t, int32_t, int32_t,
                                         int32_t) {}
void gl_renderer_note_wide_triangle_recovery(int) {}
// No frame generation: no source table, no sources.
int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_fg_source(const uint32_t*, const int32_t*, const uint32_t*, const int32_t*, const int32_t*) {}
void gte_fg_source_set(bool) {}
int gte_fg_source_lookup(uint32_t, GteFgSource*) { return 0; }
bool pgxp_projection_tracking(void) { return false; }
bool pgxp_load_projection(uint32_t, uint32_t, PgxpProjection*) { return false; }
void psx_mod_counter_add(const char*, uint32_t) {}
int sio_hold_present_for_card(void) { return 0; }
int mdec_recently_active(int) { return 0; }  // no movie is playing
void gpu_timeline_note(int, int, int) {}
void event_ring_record_aux(int, int, int) {}
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) { return 0; }
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t a) { return a & 0x1FFFFC; }
int g_psx_render_pass_active = 0;
void pgxp_set_projection_tracking(bool) {}
bool pgxp_projective_scope_begin(PgxpProjectiveScope*) { return false; }
void pgxp_projective_scope_end(PgxpProjectiveScope*) {}
uint32_t g_debug_current_func_addr = 0;
int g_exec_phase = 0;
uint64_t s_frame_count = 0;
}

namespace {
void n_v_p(uint16_t*) {}
void n_i(int) {}
int n_r(void) { return 1; }
void n_ii(int, int) {}
void n_u(uint32_t) {}
void n_iiii(int, int, int, int) {}
void n_prec(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void n_persp(int, float, float, float) {}
void n_fill(int, int, int, int, uint16_t) {}
void n_copy(int, int, int, int, int, int) {}
void n_flat(int, int, int, int, int, int, uint16_t) {}
void n_gour(int, int, uint32_t, int, int, uint32_t, int, int, uint32_t) {}
void n_tex(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_stex(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int, uint32_t, uint16_t,
            uint16_t, uint16_t, int) {}
void n_trect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_trects(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void n_line(int, int, int, int, uint16_t) {}
void n_sline(int, int, uint16_t, int, int, uint16_t) {}
int n_disp(uint32_t*, int, int, int, int, int) { return 0; }
void n_vw(int, int, uint16_t) {}
uint16_t n_vr(int, int) { return 0; }
void n_tin(int, int, int, int, const uint16_t*) {}
void n_tout(int, int, int, int, uint16_t*) {}
void n_get(int* a, int* b, int* c, int* d) { *a = *b = 0, *c = 1023, *d = 511; }

}  // namespace

const GpuRenderBackend NULL_BACKEND = {
    "null", n_v_p, n_i, n_r, n_i, n_r, n_ii, n_ii, n_u, n_iiii, n_prec, n_persp, nullptr, n_fill, n_copy, n_flat,
    n_gour, n_tex, n_stex, n_fill, n_trect, n_trects, n_line, n_sline, n_disp, n_disp, n_vw, n_vr, n_tin, n_tout,
    n_iiii, n_get, n_ii, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
