// Bring-up and teardown of the OpenGL renderer: gl_renderer_init_context (context, entry points, limits, budget,
// internal scale, programs, VRAM surfaces, vertex arrays, readiness) and gl_renderer_shutdown. Called by the host
// front end on the main thread; init runs before any render thread can exist.
//
// Index: helpers / programs and uniforms / surfaces / vertex arrays / init / shutdown.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu/gte_api.h"
#include "gl/gl_fill.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_scale.h"
#include "gl/gl_sdl.h"
#include "gl/gl_shaders.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "hdtex/gpu_fmv_hd.h"
#include "host/host_hooks.h"
#include "present/present_paths.h"
#include "present/xr.h"

namespace {
// ---- Helpers ---------------------------------------------------------------------------------------------------
void drain_errors() {
  // Called before a group of GL calls whose errors are to be judged, so that an error left by
  // earlier work is not blamed on them.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// glGetString can return null, which neither printf's %s nor the strstr on the vendor text may be
// given.
const char* gl_text(GLenum what) {
  const char* s = reinterpret_cast<const char*>(glGetString(what));
  return s ? s : "?";
}

// A texture object with clamp-to-edge wrapping and no storage (presentation gives it storage).
GLuint clamp_tex() {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// The names of GL objects die with their context; forgetting them keeps a later context from using stale ones.
void forget_gl_names() {
  // Nothing is deleted here, so objects that still belong to a live context must be released first
  // or go with it. The sizes are zeroed along with the names, so no size outlives its surface.
  s_hr_tex = s_hr_rb = s_hr_fbo = 0;
  s_raw_tex = s_raw_fbo = s_up_tex = 0;
  s_scratch_tex = s_scratch_fbo = 0;
  s_scratch_w = s_scratch_h = 0;
  s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
  s_hiw_scratch_w = s_hiw_scratch_h = 0;
  s_present_tex = 0;
  memset(s_interp_tex, 0, sizeof s_interp_tex);
  s_present_prog = s_present_plain_prog = s_present_lines_prog = s_interp_prog = s_geo_prog = s_tex_prog =
      s_blit_prog = s_blit_hi_prog = s_pack_prog = s_stencil_prog = s_fb_prog = 0;
  s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = s_empty_vao = s_present_vao = 0;
  // Location -1 means not looked up yet. apply_start_uniforms looks up s_uAniso only while it is
  // negative, so a location kept from an earlier context would be used on the new program.
  s_uAniso = s_uAccurate = s_geo_uAccurate = s_tex_uDither = s_geo_uDither = -1;
  s_dyn_tl_tex = s_dyn_tl_fbo = s_dyn_tl_prog = s_dyn_seed_prog = s_dyn_rs_prog = 0;
  for (int i = 0; i < kGlWideSlots; ++i) {
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
    s_wide_as[i] = 0;
    s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
    s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
  }
  g_wide_cur = 0;
  s_hr_alloc = 0;
}

// The context is released from the thread before it is deleted. Without a context this only stores
// null, so a second call does nothing.
void destroy_context() {
  if (s_ctx) {
    glsdl_make_current(s_win, nullptr);
    glsdl_delete_context(s_ctx);
  }
  s_ctx = nullptr;
}

// Common exit for failures after the context became current; it returns 0 so that init can return
// its result directly. GL objects are not deleted one by one, because they go with the context,
// and their names are forgotten afterwards. Clearing s_conv keeps a later shutdown or init from
// freeing it twice.
int init_fail() {
  printf("tovrik: GL pipeline init failed — falling back to software renderer\n");
  destroy_context();
  free(s_conv);
  s_conv = nullptr;
  s_raster_ok = 0;
  forget_gl_names();
  return 0;
}

// ---- Programs and uniforms -------------------------------------------------------------------------------------
GLint loc(GLuint prog, const char* name) { return prog ? p_glGetUniformLocation(prog, name) : -1; }

// Locations belong to one linked program, so each program has its own set even where the uniform
// names are the same. A name that a program does not use yields -1, and OpenGL ignores a glUniform
// call on that location.
void look_up_present_uniforms() {
  GLuint p = s_present_prog;
  s_present_uTex = loc(p, "u_tex");
  s_present_uUvRect = loc(p, "u_uv_rect");
  s_present_uTexSize = loc(p, "u_tex_size");
  s_present_uSharpScale = loc(p, "u_sharp_scale");
  s_present_uSharp = loc(p, "u_sharp");
  s_present_uGamma = loc(p, "u_gamma");
  s_present_uChroma = loc(p, "u_chroma");
  s_present_uScanline = loc(p, "u_scanline");
  s_present_uScanlineStrength = loc(p, "u_scanline_strength");
  s_present_uScanlineLines = loc(p, "u_scanline_lines");
  s_present_uScanlineScale = loc(p, "u_scanline_scale");
  s_present_plain_uTex = loc(s_present_plain_prog, "u_tex");
  s_present_plain_uUvRect = loc(s_present_plain_prog, "u_uv_rect");
  p = s_present_lines_prog;
  s_present_lines_uTex = loc(p, "u_tex");
  s_present_lines_uUvRect = loc(p, "u_uv_rect");
  s_present_lines_uScanline = loc(p, "u_scanline");
  s_present_lines_uScanlineStrength = loc(p, "u_scanline_strength");
  s_present_lines_uScanlineLines = loc(p, "u_scanline_lines");
  s_present_lines_uScanlineScale = loc(p, "u_scanline_scale");
  s_present_lines_uGamma = loc(p, "u_gamma");
  p = s_interp_prog;
  s_interp_uScanline = loc(p, "u_scanline");
  s_interp_uScanlineStrength = loc(p, "u_scanline_strength");
  s_interp_uScanlineLines = loc(p, "u_scanline_lines");
  s_interp_uScanlineScale = loc(p, "u_scanline_scale");
  s_interp_uPrev = loc(p, "u_prev");
  s_interp_uCurr = loc(p, "u_curr");
  s_interp_uAlpha = loc(p, "u_alpha");
  s_interp_uUvRect = loc(p, "u_uv_rect");
  s_interp_uBlendMode = loc(p, "u_blend_mode");
  s_interp_uGamma = loc(p, "u_gamma");
}

// All six are built before the test, so one failure does not keep the others from being tried. The
// two blit programs share a fragment shader and differ in their vertex shader, which for the
// second takes an x offset and half width.
bool build_drawing_programs() {
  s_geo_prog = build_program_ex(kGlGeoVs, kGlGeoFs, 0);
  s_tex_prog = build_program_ex(kGlTexVs, kGlTexFs, 1);
  s_blit_prog = build_program_ex(kGlBlitVs, kGlBlitFs, 0);
  s_blit_hi_prog = build_program_ex(kGlBlitHiVs, kGlBlitFs, 0);
  s_pack_prog = build_program_ex(kGlFullscreenVs, kGlPackFs, 0);
  s_stencil_prog = build_program_ex(kGlFullscreenVs, kGlStencilFs, 0);
  return s_geo_prog && s_tex_prog && s_blit_prog && s_blit_hi_prog && s_pack_prog && s_stencil_prog;
}

// Needs the programs from build_drawing_programs. Both blit programs are looked up separately,
// since the same uniform may have a different location in each.
void look_up_drawing_uniforms() {
  s_uVram = loc(s_tex_prog, "u_vram");
  s_uPalette = loc(s_tex_prog, "u_palette");
  s_uSemipass = loc(s_tex_prog, "u_semipass");
  s_uSemimode = loc(s_tex_prog, "u_semimode");
  s_uMaskset = loc(s_tex_prog, "u_maskset");
  s_uHdTexture = loc(s_tex_prog, "u_hd_texture");
  s_tex_uBcls = loc(s_tex_prog, "u_bcls");
  s_geo_uBcls = loc(s_geo_prog, "u_bcls");
  s_geo_uBadd = loc(s_geo_prog, "u_badd");
  s_uBlitSrc = loc(s_blit_prog, "u_src");
  s_uBlitPass = loc(s_blit_prog, "u_stp_pass");
  s_uBlitMaskset = loc(s_blit_prog, "u_maskset");
  s_uBlitSrcDiv = loc(s_blit_prog, "u_src_div");
  s_uBlitSrcOff = loc(s_blit_prog, "u_src_off");
  s_uBlitShift = loc(s_blit_prog, "u_shift");
  s_uPackHr = loc(s_pack_prog, "u_hr");
  s_uPackScale = loc(s_pack_prog, "u_scale");
  s_uStencilSrc = loc(s_stencil_prog, "u_src");
  s_uStencilOff = loc(s_stencil_prog, "u_off");
  s_uBhSrc = loc(s_blit_hi_prog, "u_src");
  s_uBhPass = loc(s_blit_hi_prog, "u_stp_pass");
  s_uBhMaskset = loc(s_blit_hi_prog, "u_maskset");
  s_uBhSrcDiv = loc(s_blit_hi_prog, "u_src_div");
  s_uBhSrcOff = loc(s_blit_hi_prog, "u_src_off");
  s_uBhShift = loc(s_blit_hi_prog, "u_shift");
  s_uBhXoff = loc(s_blit_hi_prog, "u_xoff");
  s_uBhXhalf = loc(s_blit_hi_prog, "u_xhalf");
  s_geo_uXoff = loc(s_geo_prog, "u_xoff");
  s_geo_uXhalf = loc(s_geo_prog, "u_xhalf");
  s_tex_uXoff = loc(s_tex_prog, "u_xoff");
  s_tex_uXhalf = loc(s_tex_prog, "u_xhalf");
  s_geo_uXscale = loc(s_geo_prog, "u_xscale");
  s_geo_uXcenter = loc(s_geo_prog, "u_xcenter");
  s_tex_uXscale = loc(s_tex_prog, "u_xscale");
  s_tex_uXcenter = loc(s_tex_prog, "u_xcenter");
  s_geo_uShift = loc(s_geo_prog, "u_shift");
  s_tex_uShift = loc(s_tex_prog, "u_shift");
  s_geo_uZbias = loc(s_geo_prog, "u_zbias");
  s_tex_uZbias = loc(s_tex_prog, "u_zbias");
}

// Step 16: the uniforms that hold settings and the drawing transform start from the current settings.
void apply_start_uniforms() {
  // A glUniform call acts on the program in use, so the texture program is bound for the
  // anisotropy setting and the previous one is put back afterwards.
  GLint keep = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &keep);
  p_glUseProgram(s_tex_prog);
  if (s_uAniso < 0) s_uAniso = loc(s_tex_prog, "u_aniso");
  if (s_uAniso >= 0) p_glUniform1i(s_uAniso, s_tex_aniso);
  p_glUseProgram((GLuint)keep);
  accurate_apply_uniforms();
  p_glUseProgram(s_geo_prog);
  p_glUniform1f(s_geo_uXscale, 1.0f);
  p_glUniform1f(s_geo_uXcenter, 0.0f);
  p_glUseProgram(s_tex_prog);
  p_glUniform1f(s_tex_uXscale, 1.0f);
  p_glUniform1f(s_tex_uXcenter, 0.0f);
  // Half an output pixel less 1/64, in native pixels: 0.484375 at 1x and 0.109375 at 4x. The first
  // value serves the VRAM surface, the second the window tiles and wide surfaces. Both depend on
  // the final scales, so this must run after the allocation loop, which may lower them.
  s_shift_hr = 0.5f / (float)s_hr_scale - 1.0f / 64.0f;
  s_shift_hi = 0.5f / (float)s_out_scale - 1.0f / 64.0f;
  dither_apply_uniforms();
  p_glUseProgram(s_geo_prog);
  // Offset 0 and half width 512 describe the 1024-wide VRAM surface. hiw_flush_queue returns to
  // these same values after each replay, so draws into VRAM can count on them.
  p_glUniform1f(s_geo_uShift, s_shift_hr);
  p_glUniform1f(s_geo_uXoff, 0.0f);
  p_glUniform1f(s_geo_uXhalf, 512.0f);
  p_glUseProgram(s_tex_prog);
  p_glUniform1f(s_tex_uShift, s_shift_hr);
  p_glUniform1f(s_tex_uXoff, 0.0f);
  p_glUniform1f(s_tex_uXhalf, 512.0f);
  // Each sampler of the textured program has its own unit: an unsigned and a float sampler may not share one.
  p_glUniform1i(s_uVram, 0);
  p_glUniform1i(s_uPalette, 1);
  p_glUniform1i(s_uHdTexture, 2);
  p_glUseProgram(s_blit_prog);
  p_glUniform1f(s_uBlitShift, s_shift_hr);
  p_glUniform1i(s_uBlitSrcDiv, 1);
  // The window-tile blit starts from the tile transform of a 1024-wide target; its users set their own.
  p_glUseProgram(s_blit_hi_prog);
  p_glUniform1f(s_uBhShift, s_shift_hi);
  p_glUniform1f(s_uBhXhalf, 512.0f);
  p_glUniform1i(s_uBhSrcDiv, 1);
  p_glUseProgram(0);
}

// ---- Surfaces --------------------------------------------------------------------------------------------------
void delete_full_surfaces() {
  // Every name is tested, so this also clears up after an attempt that stopped halfway. Zeroing
  // the names afterwards keeps the next attempt, or a later call, from deleting them again.
  if (s_hr_fbo) p_glDeleteFramebuffers(1, &s_hr_fbo);
  if (s_scratch_fbo) p_glDeleteFramebuffers(1, &s_scratch_fbo);
  if (s_hr_rb) p_glDeleteRenderbuffers(1, &s_hr_rb);
  if (s_hr_tex) glDeleteTextures(1, &s_hr_tex);
  if (s_scratch_tex) glDeleteTextures(1, &s_scratch_tex);
  s_hr_fbo = s_scratch_fbo = s_hr_rb = s_hr_tex = s_scratch_tex = 0;
  s_scratch_w = s_scratch_h = 0;
  s_hr_alloc = 0;
}

// One attempt at scale s: the high-resolution surface, its depth-stencil and the copy scratch.
bool alloc_full_surfaces(int s) {
  // Errors left from before would otherwise make the checks below reject a good allocation.
  drain_errors();
  // The test seam fails the way a driver out of memory would, without asking it for the memory.
  if (g_gl_test_fail_alloc_above > 0 && s > g_gl_test_fail_alloc_above) return false;
  int sw = 0, sh = 0;
  gl_scale_scratch_size(s, &sw, &sh);
  // The surface grows with the square of the scale: at 4x it is 4096 x 2048, which is 32 MiB of
  // colour at four bytes a pixel, and the depth-stencil buffer has the same dimensions.
  s_hr_tex = make_tex(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
  s_scratch_tex = make_tex(GL_RGBA8, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glGenRenderbuffers(1, &s_hr_rb);
  p_glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * s, 512 * s);
  p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  // The creation calls return no status, so running out of memory shows up only as a GL error. A
  // false return leaves whatever was made in place for delete_full_surfaces.
  if (glGetError() != GL_NO_ERROR) return false;
  if (!make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb)) return false;
  if (!make_fbo(&s_scratch_fbo, s_scratch_tex, 0)) return false;
  if (glGetError() != GL_NO_ERROR) return false;
  // The scratch size is recorded only when everything has succeeded, so a non-zero size here
  // stands for a usable surface.
  s_scratch_w = sw;
  s_scratch_h = sh;
  return true;
}

// ---- Vertex arrays ---------------------------------------------------------------------------------------------
void attrib(GLuint index, int components, size_t offset, int stride) {
  // The offset counts bytes into the buffer bound to GL_ARRAY_BUFFER, and the setting is stored in
  // the bound vertex array. Both must therefore be bound before this is called.
  p_glEnableVertexAttribArray(index);
  p_glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

// The integer form passes the 32 bits through unchanged. The float form would convert the packed
// coordinates and flags to floating point and lose low bits.
void attrib_u32(GLuint index, size_t offset, int stride) {
  p_glEnableVertexAttribArray(index);
  p_glVertexAttribIPointer(index, 4, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(offset));
}

// The index numbers must match the inputs of the vertex shaders, and the offsets come from the
// vertex structs, so a field may move within its struct without a change here.
void create_vertex_arrays() {
  p_glGenVertexArrays(1, &s_geo_vao);
  p_glGenBuffers(1, &s_geo_vbo);
  p_glBindVertexArray(s_geo_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  attrib(0, 2, offsetof(GlFlatVertex, x), sizeof(GlFlatVertex));
  attrib(1, 4, offsetof(GlFlatVertex, r), sizeof(GlFlatVertex));
  attrib_u32(2, offsetof(GlFlatVertex, tri), sizeof(GlFlatVertex));
  attrib_u32(3, offsetof(GlFlatVertex, attr), sizeof(GlFlatVertex));

  p_glGenVertexArrays(1, &s_tex_vao);
  p_glGenBuffers(1, &s_tex_vbo);
  p_glBindVertexArray(s_tex_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
  const int st = sizeof(GlTexVertex);
  attrib(0, 2, offsetof(GlTexVertex, x), st);
  attrib(1, 2, offsetof(GlTexVertex, u), st);
  attrib(2, 4, offsetof(GlTexVertex, r), st);
  attrib(3, 2, offsetof(GlTexVertex, tpage_x), st);
  attrib(4, 2, offsetof(GlTexVertex, clut_x), st);
  attrib(5, 1, offsetof(GlTexVertex, depth), st);
  attrib(6, 1, offsetof(GlTexVertex, raw), st);
  attrib(7, 4, offsetof(GlTexVertex, lim_u0), st);
  attrib(8, 1, offsetof(GlTexVertex, semi), st);
  attrib(9, 1, offsetof(GlTexVertex, q), st);
  attrib(10, 1, offsetof(GlTexVertex, twin), st);
  attrib(11, 4, offsetof(GlTexVertex, hd_x), st);
  attrib(12, 1, offsetof(GlTexVertex, hd_mode), st);
  attrib(13, 1, offsetof(GlTexVertex, filter), st);
  // Indices 0 to 15 take up all sixteen attributes that OpenGL guarantees; a further input would
  // have to share one of these.
  attrib_u32(14, offsetof(GlTexVertex, tri), st);
  attrib_u32(15, offsetof(GlTexVertex, attr), st);

  p_glGenVertexArrays(1, &s_blit_vao);
  p_glGenBuffers(1, &s_blit_vbo);
  p_glBindVertexArray(s_blit_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  // The blit vertex is just a position of two floats, hence the stride of 8 bytes.
  attrib(0, 2, 0, 8);

  // A vertex array without attributes, for draws whose vertex shader needs no buffer: a core
  // profile still requires one to be bound.
  p_glGenVertexArrays(1, &s_empty_vao);
  p_glBindVertexArray(0);
  p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Step 19's wide-surface part: every slot free (objects of an earlier context went with it).
void clear_wide_slots() {
  for (int i = 0; i < kGlWideSlots; ++i) {
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    // Zero may be a real base, so -1 marks a slot that has none.
    s_wide_base[i] = -1;
    s_wide_as[i] = 0;
    s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
    s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
  }
  g_wide_cur = 0;
}
}  // namespace

// ---- Init ------------------------------------------------------------------------------------------------------
int gl_renderer_init_context(SDL_Window* window) {
  // 1. Context.
  s_win = window;
  s_present_w = s_present_h = 0;
  glsdl_request_buffers();
  s_ctx = glsdl_create_context(window);
  if (!s_ctx) {
    printf("tovrik: GL context creation failed (%s)\n", glsdl_error());
    return 0;
  }
  // Nothing but the context exists yet, so it is deleted here directly instead of through
  // init_fail.
  if (!glsdl_make_current(window, s_ctx)) {
    printf("tovrik: MakeCurrent failed (%s)\n", glsdl_error());
    glsdl_delete_context(s_ctx);
    s_ctx = nullptr;
    return 0;
  }
  // 2. Swap interval; drivers that refuse adaptive sync get plain vertical sync.
  if (!glsdl_set_swap_interval(s_swap_interval) && s_swap_interval < 0) {
    // A negative interval asks for adaptive sync. The stored setting changes too, so later readers
    // see what is in force; a refusal of any other interval is left as it is.
    glsdl_set_swap_interval(1);
    s_swap_interval = 1;
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // 3. Report.
  printf("tovrik: OpenGL context created (%s; %s)\n", gl_text(GL_VERSION), gl_text(GL_RENDERER));
  s_vendor_nvidia = strstr(gl_text(GL_VENDOR), "NVIDIA") != nullptr;
  // 4. Entry points.
  forget_gl_names();
  // The p_ functions may be called only after this succeeds. The names were forgotten just before,
  // so no failure below can leave names from an earlier context behind.
  if (!gl_load_entry_points()) return init_fail();
  // 5. Present objects.
  p_glActiveTexture(GL_TEXTURE0);
  // Unit 0 was made active just above, so the texture bindings during set-up go there.
  s_present_tex = clamp_tex();
  s_present_prog = build_program_ex(kGlFullscreenUvVs, kGlPresentFs, 0);
  s_present_plain_prog = build_program_ex(kGlFullscreenUvVs, kGlPresentPlainFs, 0);
  s_present_lines_prog = build_program_ex(kGlFullscreenUvVs, kGlPresentLinesFs, 0);
  s_interp_prog = build_program_ex(kGlFullscreenUvVs, kGlInterpFs, 0);
  if (!s_present_prog || !s_present_plain_prog || !s_present_lines_prog || !s_interp_prog) return init_fail();
  p_glGenVertexArrays(1, &s_present_vao);
  look_up_present_uniforms();
  for (GLuint& t : s_interp_tex) t = clamp_tex();
  // 6. Limits.
  GLint max_tex = 0, max_rb = 0, max_vp[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_rb);
  // This query returns two values, width and height, and so needs the array.
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_vp);
  drain_errors();
  s_gl_max_dim = gl_scale_limit(max_tex, max_rb, max_vp[0], max_vp[1], getenv("PSX_GL_MAX_DIM"));
  // 7. Budget.
  s_vram_budget = gl_scale_parse_budget(getenv("PSX_GL_VRAM_BUDGET_MB"));
  // 8-11. Scales, window mode and the clamp message.
  const GlScaleDecision d =
      gl_scale_decide(s_req_scale, s_gl_max_dim, s_vram_budget, gl_scale_window_switch(getenv("PSX_GL_HIRES_WINDOW")));
  // This must come before the next line: hiw_reset turns window mode off and would undo the
  // decision just made.
  hiw_reset();
  s_hiw = (uint8_t)d.hiw;
  // The two scales can differ: s_hr_scale sizes the VRAM surface, while s_out_scale sizes the
  // window tiles and wide surfaces.
  s_hr_scale = d.hr_scale;
  s_out_scale = d.out_scale;
  s_scale_clamp_reason = d.clamp_reason;
  char msg[320];
  if (gl_scale_message(&d, s_req_scale, s_gl_max_dim, s_vram_budget, msg, sizeof msg) > 0) fputs(msg, stdout);
  // 12. Drawing programs and the conversion buffer.
  s_scale_alloc_retries = 0;
  if (!build_drawing_programs()) return init_fail();
  // An earlier init may have left a buffer here; freeing null does nothing on the first run.
  free(s_conv);
  s_conv = static_cast<uint8_t*>(malloc(kGlConvBytes));
  if (!s_conv) return init_fail();
  // 13. Native-resolution textures, each given one texel so the driver commits their storage now.
  const uint32_t zero = 0;
  s_up_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  // The one zero word serves both textures: this one reads all four bytes, and the 16-bit one
  // below reads two of them.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
  s_raw_tex = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Waits until the driver has carried out these uploads, before the much larger surfaces are
  // requested.
  glFinish();
  // 14. Surfaces, one scale lower after every failure.
  int s = s_hr_scale;
  // Starting at 8x with failures at 8x and 7x, the loop ends at 6x with s_scale_alloc_retries at
  // 2. A failure at 1x has nothing lower to try and ends init. Each round deletes the partial
  // surfaces first, so they do not take memory from the next attempt.
  while (!alloc_full_surfaces(s)) {
    delete_full_surfaces();
    if (s < 2) return init_fail();
    printf("tovrik: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s, s, s - 1);
    --s;
    // Both scales follow the lowered value, since the shifts and the messages below are worked out
    // from them.
    s_hr_scale = s_out_scale = s;
    ++s_scale_alloc_retries;
  }
  // 15. Raw framebuffer; window-mode scratch.
  s_hr_alloc = s;
  if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return init_fail();
  // This scratch is optional: if its framebuffer cannot be made, init goes on with the names and
  // size at 0.
  if (s_hiw) {
    s_hiw_scratch_tex = make_tex(GL_RGBA8, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
      s_hiw_scratch_w = s_hiw_scratch_h = 64;
    } else {
      p_glDeleteFramebuffers(1, &s_hiw_scratch_fbo);
      glDeleteTextures(1, &s_hiw_scratch_tex);
      s_hiw_scratch_fbo = s_hiw_scratch_tex = 0;
      s_hiw_scratch_w = s_hiw_scratch_h = 0;
    }
  }
  // 16. Uniforms.
  look_up_drawing_uniforms();
  // Runs after the look-up, because it needs the locations, and after the allocation loop, because
  // the shifts depend on the scale that was reached.
  apply_start_uniforms();
  // 17. Vertex arrays.
  create_vertex_arrays();
  // 18. Clear the surface, mask stencil included.
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  // glClear is limited by the scissor rectangle and the stencil write mask, so both are opened up
  // to reach the whole surface. Depth is not cleared here.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // 19. Coherence starts over: the whole CPU copy is owed to the GPU and everything is to be presented.
  gl_coh_reset_at_init();
  // Colour and stencil have just been cleared together, so the stencil already agrees with the
  // surface and needs no rebuild.
  s_stencil_valid = 1;
  // Filling every byte with 0xFF sets all the dirty bits, whatever the width of the elements.
  memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
  s_last_present_path = -1;
  clear_wide_slots();
  s_raster_ok = 1;
  gl_fill_reset();
  s_alloc_scale = 0;
  // Stepping needs a scale of at least 2, as 1x has no lower level, and it is left out in window
  // mode and in dual-raster mode. s_alloc_scale stays 0 unless the step resources were made; if
  // they fail, init still succeeds at a fixed scale.
  if (s_dyn_on && s_ctx && !s_hiw && !s_cpu_auth_dual && s_hr_scale >= 2) {
    if (dyn_resources()) {
      s_alloc_scale = s_hr_scale;
      printf("tovrik: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
             s_hr_scale, s_hr_scale);
    } else {
      printf("tovrik: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n", s_hr_scale);
    }
  }
  // 20. Ready.
  const char* windowed = s_hiw ? " windowed" : "";
  if (s_cpu_auth_dual)
    printf("tovrik: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO readback)\n",
           s_out_scale, windowed);
  else
    printf("tovrik: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
           "copy/upload)\n",
           s_out_scale, windowed);
  printf("tovrik: GL textured batching = %s\n", gl_batch_policy_name());
  // Pushes the start-up messages out now, so they are not held in the buffer if the program ends
  // abruptly.
  fflush(stdout);
  return 1;
}

// ---- Shutdown --------------------------------------------------------------------------------------------------
void gl_renderer_shutdown(void) {
  // The render thread stops first, so that it cannot draw with the objects released below.
  gl_renderer_render_thread_stop();
  gpu_fmv_hd_shutdown();
  psx_host_set_hud_draw_cb(nullptr, nullptr);
  gl_renderer_clear_hd_texture_cache();
  psx_openxr_shutdown();
  // Shutdown can run without a context, for instance after a failed init. The flag tells the
  // helpers whether there is one, and the bezel call is skipped when there is none.
  present_gl_shutdown_objects(s_ctx != nullptr);
  if (s_ctx) gl_renderer_set_bezel(nullptr, 0, 0);
  gl_banks_shutdown(s_ctx != nullptr);
  if (s_ctx) {
    // The CPU copy takes over whatever the GPU drew last, so nothing drawn is lost with the context.
    ensure_cpu();
    // This comes between the copy to the CPU and the end of the context: ensure_cpu has finished
    // with the GPU's data, and the context is still there for the release.
    gl_coh_release_at_shutdown(1);
    destroy_context();
  } else {
    gl_coh_release_at_shutdown(0);
  }
  // Freeing null is allowed, so this also holds when init never got as far as the buffer. Storing
  // null lets shutdown run twice and init run again.
  free(s_conv);
  s_conv = nullptr;
  s_raster_ok = 0;
  s_present_w = s_present_h = 0;
  s_depth24_skip_up = 0;
  present_gl_shutdown_state();
  gte_postfx_projection_enable(false);
  // Comes last because the steps above may still need the names to delete their objects. By now
  // the context is gone, and a later init starts from zeros.
  forget_gl_names();
}
