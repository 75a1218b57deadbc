// What the GPU benchmarks share: the guest core's side reduced to what the GPU and the widescreen engine call
// (each benchmark supplies its own guest memory) and a back end that does nothing; with no renderer, texture-pack,
// title or mod hook filled in, the GPU draws in software alone.
#include "gpu_bench_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cdrom_spu/mdec_device.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "host/host_values.h"
#include "input/sio.h"
#include "psx_contract.h"
#include "psx_helpers.h"

extern "C" {
// A raised interrupt ends here: nothing is latched, so psx_get_in_exception below can answer 0 at
// every call.
void psx_irq_raise(int, int) {}
int psx_video_timing_set_pal(int) { return 0; }
int psx_get_in_exception(void) { return 0; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
uint32_t psx_last_irq_check_pc(void) { return 0; }
// Drops the segment bits and the two byte bits but keeps 23 address bits: 0x80100004 and
// 0x00100004 both give 0x100004, while 0x80300004 gives 0x300004.
uint32_t psx_gpu_packet_key(uint32_t a) { return a & 0x7FFFFC; }
bool gte_geometry_correction_enabled(void) { return false; }
// False comes back with the output pointers unwritten, so a caller must go by the result before it
// reads them; the other lookups here that take pointers do the same.
bool gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return false; }
void pgxp_set_enabled(bool) {}
int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
uint32_t pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0; }
void pgxp_note_triangle(int) {}
void pgxp_note_rect_bypass(bool) {}
void gte_fg_source_set(bool) {}
int gte_fg_source_lookup(uint32_t, GteFgSource*) { return 0; }
bool pgxp_projection_tracking(void) { return false; }
bool pgxp_load_projection(uint32_t, uint32_t, PgxpProjection*) { return false; }
int sio_hold_present_for_card(void) { return 0; }
int mdec_recently_active(int) { return 0; }  // no movie is playing
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) { return 0; }
// Wraps to a word address within 2 MiB, a narrower mask than the packet key's: 0x80300004 becomes
// 0x100004 here.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t a) { return a & 0x1FFFFC; }
int g_psx_render_pass_active = 0;
void pgxp_set_projection_tracking(bool) {}
bool pgxp_projective_scope_begin(PgxpProjectiveScope*) { return false; }
void pgxp_projective_scope_end(PgxpProjectiveScope*) {}
uint32_t g_debug_current_func_addr = 0;
int g_exec_phase = 0;
// Nothing in these stubs advances the count, so it stays 0 unless other code writes it.
uint64_t s_frame_count = 0;
}

namespace {
// One empty function serves every table slot of its signature, with parameters left unnamed
// because none is read.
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
// Returns 0 and leaves the pixel buffer as the caller had it.
int n_disp(uint32_t*, int, int, int, int, int) { return 0; }
void n_vw(int, int, uint16_t) {}
uint16_t n_vr(int, int) { return 0; }
void n_tin(int, int, int, int, const uint16_t*) {}
void n_tout(int, int, int, int, uint16_t*) {}
// The one stub that writes its outputs, all four, so the pointers must not be null: 0, 0, 1023,
// 511 are the inclusive corners of the 1024 by 512 video memory.
void n_get(int* a, int* b, int* c, int* d) { *a = *b = 0, *c = 1023, *d = 511; }

}  // namespace

// Filled by position, so the order must follow the members of GpuRenderBackend. The compiler
// rejects a function of another signature but not a swap of two alike, such as n_fill and n_line.
// The header's extern declaration gives this const object external linkage; without it the
// benchmarks could not link to it.
const GpuRenderBackend NULL_BACKEND = {
    "null", n_v_p, n_i, n_r, n_i, n_r, n_ii, n_ii, n_u, n_iiii, n_prec, n_persp, nullptr, n_fill, n_copy, n_flat,
    n_gour, n_tex, n_stex, n_fill, n_trect, n_trects, n_line, n_sline, n_disp, n_disp, n_vw, n_vr, n_tin, n_tout,
    n_iiii, n_get, n_ii, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
