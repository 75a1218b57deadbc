// The OpenGL renderer's drawing core: the drawing state the back end's setters hold, the two primitive batches
// (untextured and textured) with their flushes and statistics, the per-pass GL state (target and scissor, blending,
// mask-bit stencil, depth, bloom-source marks), untextured geometry, textured primitives and the HD replacement
// texture cache. Included by runtime/gl (the back-end table, coherence, the render-thread replay) and its tests.
// Everything here runs on the thread that owns the GL context.
//
// Index: drawing state / setters / batch records / statistics and sites / passes / batches / primitives / HD cache.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "gl/gl_state.h"

extern "C" {

// ---- Drawing state (set by the glb_set_* setters; read by the batches) ---------------------------------------------
extern int s_semi_en, s_semi_mode;        // semi-transparency of the next primitives and its mode 0..3
extern bool s_mask_set, s_mask_check;     // GP0(E6h): force bit 15; skip pixels whose bit 15 is set
extern bool s_dither_bit;                 // the draw mode asks for dithering (GP0 E1h bit 9)
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;  // texture window, 8-pixel units
extern int s_mod_r, s_mod_g, s_mod_b;     // colour of the next textured primitive, 0..255
extern bool s_mod_raw;                    // raw texture: no modulation
extern float s_pc_x[3], s_pc_y[3];        // sub-pixel vertices of the next triangle (with s_pc_valid)
extern bool s_pq_valid;                   // perspective weights of the next triangle
extern float s_pq[3];
extern bool s_pz_valid;                   // precise depth of the next triangle
extern float s_pz[3];
extern bool s_projected_uv_valid;         // projected texture coordinates for the next triangle
extern float s_projected_u[3], s_projected_v[3];
extern int s_off_x, s_off_y;              // drawing offset (vertices arrive with it applied)
extern int s_tex_filter;                  // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
extern bool s_prim_rect, s_prim_shaded;   // raised by the draw entries for a rectangle / a shaded primitive
extern bool s_wide_suppress;              // a full-width flat rectangle's VRAM part: no wide draw
extern bool s_pgxp_depth;                 // precise depth testing (off until the precise-depth code sets it)
extern int s_tw_batching;                 // texture-window changes may share a textured batch (default 1)
extern bool s_pgxp_cpersp;                // perspective-correct colour from precise vertex depth
extern int s_pgxp_seam;                   // seam expansion: 0 off, 1 fine, 2 wide
extern float s_pgxp_depth_threshold;      // depth jump between consecutive triangles that forces a depth clear
extern bool s_pgxp_render_wanted;         // depth, colour perspective, seams or bloom sources are on
extern uint64_t s_depth_clear_reason[5];  // depth clears: 0 config, 1 area, 2 fill, 3 threshold, 4 present
extern uint64_t s_depth_tris, s_depth_clears, s_seam_tris;
// (The render pass of presentation, s_pass_active and its rectangle: present/render_pass_gl.h.)

// ---- Setters (the back end's state slots; each forwards to the software rasteriser unless noted) -----------------
void glb_set_texture_filter(int mode);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
// Flushes both batches when the check flag changes; turning the check on uploads pending CPU writes and rebuilds
// the mask stencil from alpha.
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void glb_set_perspective_triangle(int valid, float w0, float w1, float w2);
void glb_set_depth_triangle(int valid, float z0, float z1, float z2);  // GL only
void glb_set_dither(int on);                                           // GL only
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void glb_set_draw_offset(int x, int y);                                // not forwarded
// Clears the one-shot triangle inputs; the draw entries call it after every triangle.
void glb_clear_one_shot(void);

// ---- Batch records ---------------------------------------------------------------------------------------------------
constexpr int kGlFlatVerts = 8190, kGlFlatLines = 1365, kGlTexVerts = 8190;
extern GlFlatVertex s_fb[kGlFlatVerts + 2 * kGlFlatLines];
extern int s_fb_n;
extern uint8_t s_fb_mode;                 // 0 triangles, 1 lines
extern int s_fb_semi, s_fb_mask, s_fb_gate, s_fb_depth;
extern uint32_t s_fb_b3d;
extern GlFlatVertex s_fbl[kGlFlatLines][2];
extern int s_fbl_at[kGlFlatLines];
extern int s_fbl_n;

extern GlTexVertex s_tb[kGlTexVerts];
extern int s_tb_n;
extern int s_tb_semi, s_tb_mask;
extern uint32_t s_tb_filter, s_tb_b3d, s_tb_bank_tex, s_tb_hd_tex;
extern bool s_tb_bank_live_clut;
extern int s_tb_twin[4];
extern int s_tb_depth, s_tb_gate;

// ---- Statistics and flush sites ------------------------------------------------------------------------------------
struct GlBatchSite {
  int32_t site;
  uint64_t count;
};
constexpr int kGlSiteSlots = 128;
enum { kGlSitesTex = 0, kGlSitesFlat = 1 };
extern GlBatchSite s_batch_sites[2][kGlSiteSlots];
extern uint64_t s_batch_total;            // textured batches drawn
extern uint64_t s_batch_reason[8];        // textured batch breaks by reason
extern int s_cw_batches, s_cw_flush_depth;
extern double s_cw_flush_ms;
// Counts one flush at `site` in table 0 (textured) or 1 (flat); a site that finds no free slot is not counted.
void batch_site_count(int table, int site);
// Counts one flush of that table's batch at `site`; nothing while that batch is empty.
void batch_site_note(int table, int site);
// The count of `site` in a table (0 when never counted).
uint64_t batch_site_get(int table, int site);
// Zeroes every statistic above (tests and the diagnostics' reset).
void gl_batch_stats_reset(void);

// ---- Passes ----------------------------------------------------------------------------------------------------------
// Binds s_hr_fbo with the full viewport and the scissor test on; with `scissor` the drawing area (clipped to an
// active render pass) at s_hr_scale.
void hr_begin(int scissor);
// Blending for semi (negative: opaque). Accurate constants 64/255 and 128/255, else 0.25 and 0.5.
void gl_blend_state(int semi);
float gl_blend_constant(int mode);
// The mask-bit stencil (bit 0) for set-mask and check-mask.
void gl_mask_stencil_state(int set, int check);
void tex_draw_passes_ex(int n, int semi, int mask_set, int mask_check, int main_surface, int b3d);
void bcls_end_geo(int semi, int mask_set, int mask_check);
void depth_apply_ex(int mode, int textured);
void depth_restore_ex(int mode, int textured, int n);
// PSX_PGXP_DEPTH_TOL read once (unset or empty 0.02), clamped to 0..0.5.
float gl_pgxp_depth_tol(void);
void gl_pgxp_depth_tol_test_reread(void);  // test seam: read the variable again on next use
int bd_prim_gate(const int32_t xs[], int count, int textured);
// glDrawArrays, counted in s_gl_draw_calls (the drawing core's draw calls since start-up).
void gl_draw_arrays(GLenum mode, int first, int count);
extern uint64_t s_gl_draw_calls;
// The common end state: blending off (add/add), stencil and scissor off, nothing bound.
void gl_draw_end_state(void);

// ---- Batches -------------------------------------------------------------------------------------------------------
void flush_flat_batch_impl(void);
void flush_tex_batch_impl(void);
void flush_line_batch(void);
void flat_batch_draw_hr_lines(int n, int lines);

// ---- Primitives ----------------------------------------------------------------------------------------------------
// Untextured triangles and lines; colours are 15-bit (gpu_geometry) or 24-bit 0xBBGGRR (gpu_geometry24, the
// Gouraud triangles' own colours).
void gpu_geometry(GLenum primitive, const int32_t xs[], const int32_t ys[], const uint16_t colours[], int count,
                  int32_t semi);
void gpu_geometry24(GLenum primitive, const int32_t xs[], const int32_t ys[], const uint32_t colours[], int count,
                    int32_t semi);
// The 24-bit colour a 15-bit one stands for: each 5-bit channel c as c << 3.
static inline uint32_t gl_c24_of15(uint16_t c) {
  return ((uint32_t)(c & 31) << 3) | ((uint32_t)((c >> 5) & 31) << 11) | ((uint32_t)((c >> 10) & 31) << 19);
}
// The triangle record of the vertex formats for integer vertices: kGlTriExact when the console's size limits hold
// and the triangle has an area, else 0 (the programs interpolate as GL does).
uint32_t gl_tri_record(const int32_t xs[3], const int32_t ys[3], uint32_t tri[4]);
void gpu_textured_triangle(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                           const float rgb[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int32_t raw,
                           int32_t semi, const int32_t limits[4]);
void gpu_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                       uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int32_t semi);
// The inclusive texel bounds and adjusted coordinates of an affine or perspective triangle (us, vs are updated
// in place for mirrored axes). Exposed for tests.
void gl_uv_limits(const int32_t xs[3], const int32_t ys[3], int32_t us[3], int32_t vs[3], int perspective,
                  int32_t out[4]);

// ---- Precise-geometry depth and seams --------------------------------------------------------------------------------
extern float s_depth_last_avg;  // average depth of the previous precise-depth triangle
// Depth mode of the next triangle: 1 (depth-tested) when it is opaque, precise depth is on, it has precise
// vertices and usable depths and none lies nearer than the near limit; else 0.
int pgxp_depth_mode(int semi);
// PSX_PGXP_DEPTH_NEAR (unset or empty 1024); PSX_PGXP_SEAM_PX (unset or empty 1, negative 0); read on first use.
float pgxp_depth_near(void);
float pgxp_seam_fine_px(void);
void pgxp_depth_test_reread(void);  // test seam: the variables and the log path are read again on next use
// Seam width in native pixels for the current mode and output scale (0 below scale 2).
float pgxp_seam_width(void);
// The depth codes of a vertex alpha: untextured (mask bit, dither-eligible) and textured.
float depth_code_flat(float z, int mask, int dither);
float depth_code_tex(float z);
// Before each depth-tested triangle enters a batch: the depth clear when one is requested or the scene jumped away
// from the viewer by the threshold, and the counters.
void depth_before_tri(void);
// Moves the three positions outward by `width`; 1 with the barycentrics of the new positions in the old triangle
// (bary[3k + i]: weight of old vertex i for new vertex k), 0 when it did not (width 0, degenerate).
int seam_expand(float xs[3], float ys[3], float width, float bary[9]);
// Replaces the attribute of each vertex (attr, attr + stride, attr + 2 stride) by its value at the new position,
// perspective-weighted with `weights` (or screen-linear for null).
void seam_attr(const float bary[9], float* attr, int stride, int components, const float weights[3]);
// The expanded vertices' depths (hyperbolic), clamped to 1 .. 65535 (2147483648 with a far vertex).
void seam_depths(const float bary[9], float z[3]);
// The triangle log (PSX_PGXP_TRI_LOG while its ".on" marker exists); null when off.
FILE* pgxp_tri_log(void);
void pgxp_tri_log_tri(char kind, int depth_mode, int semi, const float* vertices, int stride);

// ---- HD replacement texture cache ----------------------------------------------------------------------------------
struct GlHdCacheEntry {
  uint64_t generation, key, stamp;
  uint32_t tex;
  uint64_t bytes;
  uint32_t w, h;
};
constexpr int kGlHdCacheEntries = 4096;
extern GlHdCacheEntry s_hd_gl_cache[kGlHdCacheEntries];
extern uint64_t s_hd_gl_cache_bytes, s_hd_gl_cache_clock;
// PSX_HD_GL_CACHE_MIB (decimal, clamped to 64..16384 MiB) or 2048 MiB; fixed on first call.
uint64_t hd_gl_cache_budget(void);
void hd_gl_cache_test_reread(void);  // test seam: the budget is read again on next use
// The GL texture for a lease (cached by generation and key); 0 when it cannot be had.
uint32_t hd_gl_cache_texture(const struct GpuHdTextureImage* img);

}  // extern "C"
