// Definitions of the renderer's shared state (declared in gl_state.h) with their start values. The owner of each
// word is the code that gl_state.h names; this file only gives them storage. Context-owner thread.
#include "gl/gl_state.h"

extern "C" {
// Context and limits.
SDL_Window* s_win = nullptr;
void* s_ctx = nullptr;
int s_raster_ok = 0;
int s_swap_interval = 1;
int s_vendor_nvidia = 0;
int s_gl_max_dim = 0;
uint64_t s_vram_budget = 0;
uint32_t s_last_fbo_status = 0;
int s_present_w = 0, s_present_h = 0;

// Internal scale.
int s_req_scale = 1;
int s_hr_scale = 1;
int s_out_scale = 1;
int s_hr_alloc = 0;
int s_alloc_scale = 0;
int s_scale_clamp_reason = 0;
int s_scale_alloc_retries = 0;
float s_shift_hr = 0.5f - 1.0f / 64.0f;
float s_shift_hi = 0.5f - 1.0f / 64.0f;

// Surfaces.
GLuint s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0;
GLuint s_raw_tex = 0, s_raw_fbo = 0;
GLuint s_up_tex = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
int s_scratch_w = 0, s_scratch_h = 0;
int s_scratch_refused_logged = 0;
GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
int s_hiw_scratch_w = 0, s_hiw_scratch_h = 0;
GLuint s_present_tex = 0;
GLuint s_interp_tex[3] = {0, 0, 0};
uint8_t* s_conv = nullptr;

// Programs, vertex arrays, uniform locations.
GLuint s_present_prog = 0, s_interp_prog = 0, s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0,
       s_pack_prog = 0, s_stencil_prog = 0;
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0, s_empty_vao = 0,
       s_present_vao = 0;
GLint s_uVram = -1, s_uPalette = -1, s_uSemipass = -1, s_uSemimode = -1, s_uMaskset = -1, s_uHdTexture = -1,
      s_tex_uBcls = -1, s_geo_uBcls = -1, s_geo_uBadd = -1;
GLint s_uBlitSrc = -1, s_uBlitPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1, s_uBlitSrcOff = -1,
      s_uBlitShift = -1;
GLint s_uPackHr = -1, s_uPackScale = -1, s_uStencilSrc = -1, s_uStencilOff = -1;
GLint s_uBhSrc = -1, s_uBhPass = -1, s_uBhMaskset = -1, s_uBhSrcDiv = -1, s_uBhSrcOff = -1, s_uBhShift = -1,
      s_uBhXoff = -1, s_uBhXhalf = -1;
GLint s_geo_uXoff = -1, s_geo_uXhalf = -1, s_tex_uXoff = -1, s_tex_uXhalf = -1, s_geo_uXscale = -1,
      s_geo_uXcenter = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1, s_geo_uShift = -1, s_tex_uShift = -1,
      s_geo_uZbias = -1, s_tex_uZbias = -1;
GLint s_uAniso = -1, s_uAccurate = -1, s_geo_uAccurate = -1, s_tex_uDither = -1, s_geo_uDither = -1;
GLuint s_present_plain_prog = 0;
GLint s_present_plain_uTex = -1, s_present_plain_uUvRect = -1;
GLuint s_present_lines_prog = 0;
GLint s_present_lines_uTex = -1, s_present_lines_uUvRect = -1, s_present_lines_uScanline = -1,
      s_present_lines_uScanlineStrength = -1, s_present_lines_uScanlineLines = -1, s_present_lines_uScanlineScale = -1,
      s_present_lines_uGamma = -1;
GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uTexSize = -1, s_present_uSharpScale = -1,
      s_present_uSharp = -1, s_present_uGamma = -1, s_present_uChroma = -1, s_present_uScanline = -1,
      s_present_uScanlineStrength = -1, s_present_uScanlineLines = -1, s_present_uScanlineScale = -1;
GLint s_interp_uScanline = -1, s_interp_uScanlineStrength = -1, s_interp_uScanlineLines = -1,
      s_interp_uScanlineScale = -1, s_interp_uPrev = -1, s_interp_uCurr = -1, s_interp_uAlpha = -1,
      s_interp_uUvRect = -1, s_interp_uBlendMode = -1, s_interp_uGamma = -1;

// Settings, at their defaults until the host front end pushes the player's.
int s_accurate_blend = 1;
int s_dither_mode = 1;
int s_tex_lod = 0;
int s_tex_aniso = 1;
int s_wide_fast = 1;

// Native-wide surfaces.
int g_wide_w = 0;
int g_wide_off = 0;
GLuint g_wide_cur = 0;
int g_wide_cur_base = 0;
GLuint s_wide_fbo[kGlWideSlots] = {}, s_wide_tex[kGlWideSlots] = {}, s_wide_rb[kGlWideSlots] = {};
int s_wide_base[kGlWideSlots] = {-1, -1, -1, -1};
int s_wide_as[kGlWideSlots] = {};
int s_dyn_wide_y0[kGlWideSlots] = {}, s_dyn_wide_y1[kGlWideSlots] = {};
int s_wst_x0[kGlWideSlots] = {}, s_wst_y0[kGlWideSlots] = {}, s_wst_x1[kGlWideSlots] = {},
    s_wst_y1[kGlWideSlots] = {};
int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

// Window tiles and the deferred queue.
uint8_t s_hiw = 0;
int s_hiw_n = 0;
GlWindowTile s_hiw_t[kGlWindowTiles] = {};
int s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
int s_hiw_refused_logged = 0;
int s_hiw_fail_logged = 0;
int s_hiw_grows = 0;
int s_hq_n = 0;
int s_bdg_applied = 0;

// Dynamic resolution.
int s_dyn_on = 0;
int s_dyn_pending = 0;
GLuint s_dyn_tl_tex = 0, s_dyn_tl_fbo = 0, s_dyn_tl_prog = 0, s_dyn_seed_prog = 0, s_dyn_rs_prog = 0;
GLint s_dyn_tl_uHr = -1, s_dyn_tl_uS = -1, s_dyn_seed_uSrc = -1, s_dyn_seed_uS = -1, s_dyn_rs_uSrc = -1,
      s_dyn_rs_uOld = -1, s_dyn_rs_uNew = -1, s_dyn_rs_uOff = -1, s_dyn_rs_uSrcOff = -1;
GlHostLedger s_dyn_ledger = {};
uint64_t s_dyn_last_swap_ticks = 0;

// Coherence flags.
int s_cpu_auth_dual = 0;
int s_hd_native_authority = 0;
int s_depth24_skip_up = 0;
int s_stencil_valid = 1;
uint64_t s_present_dirty[32] = {};
int s_last_present_path = -1;

// Drawing state; the area starts as the whole VRAM, as the back end's init leaves it.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
bool s_pc_valid = false;
uint32_t s_selected_bank_tex = 0;
int s_ws_ablate = 0;
bool s_depth_used = false;
bool s_depth_need_clear = false;  // requested: the first precise-depth triangle clears (reason 0, start-up)
uint32_t s_depth_need_reason = 0;

// Presentation's words.
bool s_fg_drawing = false;
uint8_t s_fg_broken = 0;
double s_fg_swap_ema = 0.0;
uint64_t s_rthf_swap_ns = 0;
int s_bcls_on = 0;

// Render thread.
uint8_t s_rth_on = 0;
uint8_t s_pt_on = 0;
uint16_t* s_vram = nullptr;
uint16_t* s_rth_vram_pub = nullptr;
uint16_t* s_rth_vram_priv = nullptr;
int s_rth_a0_open = 0;
int s_rths_vp_w = 0;
int s_rths_bg_full = 0;

// Present thread: not wanted until the presentation settings ask; two slots when they do.
int s_pt_want = 0;
int s_pt_slots = 2;
void* s_pt_ctx = nullptr;
GLuint s_pts_fbo[kGlPresentSlots] = {}, s_pts_tex[kGlPresentSlots] = {}, s_pts_rb[kGlPresentSlots] = {};
int s_pts_w[kGlPresentSlots] = {}, s_pts_h[kGlPresentSlots] = {};
uint32_t s_pts_gen[kGlPresentSlots] = {};

// Test seams.
int g_gl_test_fail_alloc_above = 0;
const char* g_gl_test_unresolved_entry = nullptr;
}
