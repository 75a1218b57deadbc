// The OpenGL renderer's shared state: context and limits, internal scale, VRAM surfaces, programs with their
// uniform locations, vertex formats, the loaded GL entry points (p_gl...), and the settings, wide-surface,
// window-tile, dynamic-resolution and render-thread words that several renderer and presentation files read.
// Included only by runtime/gl and runtime/present. Everything here is touched by the thread that owns the GL context
// (the main thread, or the render thread while it runs) unless a comment says otherwise.
//
// Index: context and limits / internal scale / surfaces / programs and uniforms / vertex formats / entry points /
// settings / wide surfaces / window tiles / dynamic resolution / coherence flags / drawing state / presentation
// words / render thread / present thread / test seams / internal functions.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "gl/gl_api.h"
#include "gl/gl_renderer.h"  // the host time ledger

struct SDL_Window;

extern "C" {

// ---- Context and limits -------------------------------------------------------------------------------------------
extern SDL_Window* s_win;          // the window handed to gl_renderer_init_context
extern void* s_ctx;                // the renderer's context; null while the GL renderer is not running
extern int s_raster_ok;            // 1 once initialisation completed; every GL back-end operation tests it
extern int s_swap_interval;        // requested before the context exists; negative = adaptive
extern int s_vendor_nvidia;        // GL_VENDOR contains "NVIDIA"
extern int s_gl_max_dim;           // largest surface dimension allowed; 0 = unknown
extern uint64_t s_vram_budget;     // surface memory budget in bytes; 0 = unlimited
extern uint32_t s_last_fbo_status; // status of the last framebuffer completeness check
extern int s_present_w, s_present_h;  // presentation's current size of s_present_tex

// ---- Internal scale -----------------------------------------------------------------------------------------------
extern int s_req_scale;            // requested internal scale 1..32
extern int s_hr_scale;             // scale of the full-VRAM surfaces; 1 in window mode
extern int s_out_scale;            // effective drawing scale everyone sees
extern int s_hr_alloc;             // scale the full-VRAM surfaces were really allocated at
extern int s_alloc_scale;          // dynamic-resolution ceiling; 0 = live scale changes unavailable
extern int s_scale_clamp_reason;   // bits: 1 texture limit, 2 memory budget, 4 ceiling (request above 32)
extern int s_scale_alloc_retries;  // allocations that failed and were retried one scale lower
extern float s_shift_hr;           // 0.5 / s_hr_scale - 1/64: pixel-centre alignment on the full-VRAM surface
extern float s_shift_hi;           // the same for window tiles (0.5 / s_out_scale - 1/64)

// ---- Surfaces (2D textures: nearest filtering, clamp-to-edge) ----------------------------------------------------
extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo;   // RGBA8 colour, DEPTH24_STENCIL8, framebuffer at 1024 S x 512 S
extern GLuint s_raw_tex, s_raw_fbo;          // R16UI 1024 x 512: the packed 16-bit VRAM words
extern GLuint s_up_tex;                      // RGBA8 1024 x 512: CPU-to-GPU upload staging
extern GLuint s_scratch_tex, s_scratch_fbo;  // RGBA8 copy and stencil scratch, grown on demand
extern int s_scratch_w, s_scratch_h;
extern int s_scratch_refused_logged;         // the scratch-growth refusal was printed
extern GLuint s_hiw_scratch_tex, s_hiw_scratch_fbo;  // window-mode copy scratch (window mode only)
extern int s_hiw_scratch_w, s_hiw_scratch_h;
extern GLuint s_present_tex;                 // present source; storage given by presentation
extern GLuint s_interp_tex[3];               // frame-interpolation textures; storage given by presentation
extern uint8_t* s_conv;                      // 2 MiB conversion buffer (1024 x 512 x 4 bytes)
constexpr size_t kGlConvBytes = 1024u * 512u * 4u;

// ---- Programs and uniform locations ------------------------------------------------------------------------------
extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog,
    s_stencil_prog;
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao, s_present_vao;

extern GLint s_uVram, s_uPalette, s_uSemipass, s_uSemimode, s_uMaskset, s_uHdTexture, s_tex_uBcls, s_geo_uBcls,
    s_geo_uBadd;
extern GLint s_uBlitSrc, s_uBlitPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff, s_uBlitShift;
extern GLint s_uPackHr, s_uPackScale, s_uStencilSrc, s_uStencilOff;
extern GLint s_uBhSrc, s_uBhPass, s_uBhMaskset, s_uBhSrcDiv, s_uBhSrcOff, s_uBhShift, s_uBhXoff, s_uBhXhalf;
extern GLint s_geo_uXoff, s_geo_uXhalf, s_tex_uXoff, s_tex_uXhalf, s_geo_uXscale, s_geo_uXcenter, s_tex_uXscale,
    s_tex_uXcenter, s_geo_uShift, s_tex_uShift, s_geo_uZbias, s_tex_uZbias;
// Looked up lazily by the settings (start at -1 with every new context).
extern GLint s_uAniso, s_uAccurate, s_geo_uAccurate, s_tex_uDither, s_geo_uDither;
// Present program.
extern GLint s_present_uTex, s_present_uUvRect, s_present_uTexSize, s_present_uSharpScale, s_present_uSharp,
    s_present_uGamma, s_present_uChroma, s_present_uScanline, s_present_uScanlineStrength, s_present_uScanlineLines,
    s_present_uScanlineScale;
// The present program with every effect off (s_present_plain_prog): the picture and its texture rectangle only.
extern GLuint s_present_plain_prog;
extern GLint s_present_plain_uTex, s_present_plain_uUvRect;
// The present program with scanlines and gamma alone (s_present_lines_prog), and its uniforms.
extern GLuint s_present_lines_prog;
extern GLint s_present_lines_uTex, s_present_lines_uUvRect, s_present_lines_uScanline,
    s_present_lines_uScanlineStrength, s_present_lines_uScanlineLines, s_present_lines_uScanlineScale,
    s_present_lines_uGamma;
// Interpolation program.
extern GLint s_interp_uScanline, s_interp_uScanlineStrength, s_interp_uScanlineLines, s_interp_uScanlineScale,
    s_interp_uPrev, s_interp_uCurr, s_interp_uAlpha, s_interp_uUvRect, s_interp_uBlendMode, s_interp_uGamma;

// ---- Vertex formats (non-normalised floats, and unsigned integers for the triangle record) -------------------------
// The triangle record: what the programs need to evaluate the console's attribute planes themselves at each pixel
// (the software rasteriser's rule), the same in all three vertices of a triangle. tri[0..2]: vertex i as x in bits
// 0-15 and y in 16-31 (signed, native VRAM pixels); tri[3]: kGlTriExact when the record applies (integer vertices
// within the console's size limits, no perspective), kGlTriShaded when the colours below vary over the triangle;
// kGlTriPolygon for any triangle of its own (not a rectangle's half), which samples by the console's polygon rule
// also where the record does not apply, with kGlTriRaisedU / kGlTriRaisedV when its vertices' u / v were raised
// by one for a mirrored axis.
// Untextured attr[0..2]: vertex i's 24-bit colour; textured attr[i]: u | v << 8 | red << 16 | green << 24 of
// vertex i, attr[3]: the three blues in bits 0-7, 8-15 and 16-23.
enum : uint32_t { kGlTriExact = 1u, kGlTriShaded = 2u, kGlTriPolygon = 4u, kGlTriRaisedU = 8u, kGlTriRaisedV = 16u };
// Untextured geometry, 56 bytes: position in native VRAM pixels; colour 0..1 with the alpha code of the programs;
// the triangle record (locations 2 and 3).
struct GlFlatVertex {
  float x, y;
  float r, g, b, a;
  uint32_t tri[4];
  uint32_t attr[4];
};
// Textured primitives, 140 bytes (27 floats and the triangle record), attribute locations 0-15 in field order.
struct GlTexVertex {
  float x, y;                        // 0 a_pos
  float u, v;                        // 1 a_uv (texels)
  float r, g, b, a;                  // 2 a_col
  float tpage_x, tpage_y;            // 3 a_tpage (VRAM pixels)
  float clut_x, clut_y;              // 4 a_clut (VRAM pixels)
  float depth;                       // 5 a_depth: 0 4-bit, 1 8-bit, 2 15-bit
  float raw;                         // 6 a_raw: 1 = no colour modulation
  float lim_u0, lim_v0, lim_u1, lim_v1;  // 7 a_limits (inclusive, after wrap)
  float semi;                        // 8 a_semi: bit 3 dither-eligible, bits 0-2 blend mode + 1 (0 opaque)
  float q;                           // 9 a_q: perspective weight, 0 = affine
  float twin;                        // 10 a_twin: texture-window word bits 0-19
  float hd_x, hd_y, hd_w, hd_h;      // 11 a_hd_source (texels)
  float hd_mode;                     // 12 a_hd_mode: 0 none, 1-5
  float filter;                      // 13 a_filter: bits 0-3 sampling mode, bit 4 level-of-detail
  uint32_t tri[4];                   // 14 a_tri
  uint32_t attr[4];                  // 15 a_tri_attr
};
static_assert(sizeof(GlFlatVertex) == 56, "geometry vertex layout");
static_assert(sizeof(GlTexVertex) == 140, "textured vertex layout");

// ---- Loaded entry points (beyond OpenGL 1.1) ----------------------------------------------------------------------
#define TOVRIK_GL_REQUIRED(X)                                                                                   \
  X(PFNGLCREATESHADERPROC, glCreateShader) X(PFNGLSHADERSOURCEPROC, glShaderSource)                            \
  X(PFNGLCOMPILESHADERPROC, glCompileShader) X(PFNGLGETSHADERIVPROC, glGetShaderiv)                            \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog) X(PFNGLDELETESHADERPROC, glDeleteShader)                    \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram) X(PFNGLATTACHSHADERPROC, glAttachShader)                          \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram) X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                              \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog) X(PFNGLUSEPROGRAMPROC, glUseProgram)                      \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation) X(PFNGLUNIFORM1IPROC, glUniform1i)                      \
  X(PFNGLUNIFORM1FPROC, glUniform1f) X(PFNGLUNIFORM2IPROC, glUniform2i) X(PFNGLUNIFORM4IPROC, glUniform4i)     \
  X(PFNGLUNIFORM2FPROC, glUniform2f) X(PFNGLUNIFORM4FPROC, glUniform4f) X(PFNGLUNIFORM3FPROC, glUniform3f)     \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv) X(PFNGLBLENDCOLORPROC, glBlendColor)                                    \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate) X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate) \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays) X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture) X(PFNGLGENBUFFERSPROC, glGenBuffers)                              \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap) X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                      \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays) X(PFNGLBINDBUFFERPROC, glBindBuffer)                    \
  X(PFNGLBUFFERDATAPROC, glBufferData) X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                  \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                               \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                                                     \
  X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                       \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers) X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers) X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)  \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers) X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)      \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer) X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)      \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer) X(PFNGLCLEARBUFFERUIVPROC, glClearBufferuiv)

// Optional entries: null when the driver lacks them; their users test them first.
#define TOVRIK_GL_OPTIONAL(X)                                                                                   \
  X(PFNGLGENQUERIESPROC, glGenQueries) X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                              \
  X(PFNGLBEGINQUERYPROC, glBeginQuery) X(PFNGLENDQUERYPROC, glEndQuery)                                        \
  X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v) X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)      \
  X(PFNGLQUERYCOUNTERPROC, glQueryCounter) X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                          \
  X(PFNGLMAPBUFFERPROC, glMapBuffer) X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer) X(PFNGLFENCESYNCPROC, glFenceSync) \
  X(PFNGLWAITSYNCPROC, glWaitSync) X(PFNGLDELETESYNCPROC, glDeleteSync)

#define TOVRIK_GL_DECLARE(type, name) extern type p_##name;
TOVRIK_GL_REQUIRED(TOVRIK_GL_DECLARE)
TOVRIK_GL_OPTIONAL(TOVRIK_GL_DECLARE)
#undef TOVRIK_GL_DECLARE
// The driver's framebuffer bind; p_glBindFramebuffer holds gl_bind_fb_redirect in its place.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

// ---- Settings (set before or after the context exists; applied to the programs when they exist) ------------------
extern int s_accurate_blend;   // 1: colour basis k x 8 / 255 and the console's blend constants; 0: k / 31
extern int s_dither_mode;      // 0 off, 1 console dithering on the native grid, 2 fine (output pixel grid)
extern int s_tex_lod;          // level-of-detail texture filtering
extern int s_tex_aniso;        // 1..16, u_aniso of the textured program
extern int s_wide_fast;        // fast native-wide mode: a wide surface's centre is copied from VRAM (default 1)

// ---- Native-wide surfaces (four slots) -----------------------------------------------------------------------------
constexpr int kGlWideSlots = 4;
extern int g_wide_w;           // width of every wide surface in native pixels; 0 = none
extern int g_wide_off;         // extra columns on each side
extern GLuint g_wide_cur;      // framebuffer of the current wide surface; 0 = draws go to VRAM only
extern int g_wide_cur_base;    // target id of the current wide surface
extern GLuint s_wide_fbo[kGlWideSlots], s_wide_tex[kGlWideSlots], s_wide_rb[kGlWideSlots];
extern int s_wide_base[kGlWideSlots];  // VRAM x of the display buffer the slot belongs to; -1 = free
extern int s_wide_as[kGlWideSlots];    // scale the surface was allocated at
extern int s_dyn_wide_y0[kGlWideSlots], s_dyn_wide_y1[kGlWideSlots];  // rows presented so far
// Stale-stencil rectangle per slot, wide-local native pixels, end-exclusive; empty when x0 >= x1 or y0 >= y1.
extern int s_wst_x0[kGlWideSlots], s_wst_y0[kGlWideSlots], s_wst_x1[kGlWideSlots], s_wst_y1[kGlWideSlots];
// Optional sub-view of the wide drawing: a horizontal shift and the columns excluded at each side.
extern int view_enabled, view_shift, view_pad_left, view_pad_right;

// ---- High-resolution window tiles ---------------------------------------------------------------------------------
constexpr int kGlWindowTiles = 4;
struct GlWindowTile {
  int32_t x0, x1;    // VRAM columns, x1 exclusive; multiples of 64
  GLuint tex, fbo, rb;
};
extern uint8_t s_hiw;          // window mode: VRAM at 1x, the displayed columns at s_out_scale in tiles
extern int s_hiw_n;            // tiles in use, 0..4
extern GlWindowTile s_hiw_t[kGlWindowTiles];
extern int s_hiw_last_x0, s_hiw_last_x1;  // the window span presentation used last
extern int s_hiw_refused_logged;          // a tile refusal was printed
extern int s_hiw_fail_logged;             // a tile allocation failure was printed
extern int s_hiw_grows;                   // tiles created
extern int s_hq_n;                        // draws queued for the tiles and wide surfaces
extern int s_bdg_applied;                 // queued draws given a backdrop stretch this frame (presentation takes it)

// ---- Dynamic resolution ----------------------------------------------------------------------------------------
extern int s_dyn_on;
extern int s_dyn_pending;
extern GLuint s_dyn_tl_tex, s_dyn_tl_fbo, s_dyn_tl_prog, s_dyn_seed_prog, s_dyn_rs_prog;
extern GLint s_dyn_tl_uHr, s_dyn_tl_uS, s_dyn_seed_uSrc, s_dyn_seed_uS, s_dyn_rs_uSrc, s_dyn_rs_uOld, s_dyn_rs_uNew,
    s_dyn_rs_uOff, s_dyn_rs_uSrcOff;
extern GlHostLedger s_dyn_ledger;         // host time ledger, added to by presentation while s_dyn_on
extern uint64_t s_dyn_last_swap_ticks;    // performance-counter ticks of the last swap (while s_dyn_on)

// ---- CPU/GPU coherence flags read beyond the coherence code ------------------------------------------------------
extern int s_cpu_auth_dual;          // dual raster: the software raster at 1x is authoritative
extern int s_hd_native_authority;    // HD-texture mode: the CPU copy is authoritative
extern int s_depth24_skip_up;        // 24-bit display: movie-frame uploads into the scan-out band are skipped
extern int s_stencil_valid;          // the mask-bit stencil matches colour alpha
extern uint64_t s_present_dirty[32]; // one word per 16-line band, bit c = 16 x 16 tile in column c changed
extern int s_last_present_path;      // presentation's last present path; -1 = none
// (The rest of the coherence state and its operations are in gl_coherence.h.)

// ---- Drawing state the back end sets and the coherence and drawing code read ------------------------------------
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;  // drawing area, inclusive VRAM pixels
extern bool s_pc_valid;              // the next triangle carries sub-pixel precise vertices
extern bool s_selected_bank_live_clut;  // the selected bank takes its palette from live VRAM
extern uint32_t s_bank_tex[65536];       // GL texture of each bank id (0: not uploaded; id 0 unused)
extern uint32_t s_selected_bank_tex; // texture of the mod bank selected for the next textured primitives; 0 none
extern int s_ws_ablate;              // widescreen ablation mode 0..3 (diagnostics)
// Precise depth: a depth-tested triangle was drawn; s_depth_need_clear true: the depth buffer was cleared since the
// last request, false: a clear is requested (so at start-up), with its reason (0 configuration, 1 drawing area,
// 2 fill, 3 depth jump, 4 frame presented). Presentation requests one for each presented frame.
extern bool s_depth_used;
extern bool s_depth_need_clear;
extern uint32_t s_depth_need_reason;

// ---- Presentation's frame-generation words the renderer reads or sets ------------------------------------------
extern bool s_fg_drawing;            // a frame-generation replay is drawing: packing waits
extern uint8_t s_fg_broken;          // frame generation's history is unusable (an authority change, a hand-over)
extern double s_fg_swap_ema;         // seconds: average render-thread swap time (0.9 / 0.1 filter); atomic exchange
extern uint64_t s_rthf_swap_ns;      // ns spent in swaps on the render thread
extern int s_bcls_on;                // the post-effect chain reads the bloom-source marks: draws mark them

// ---- Render thread -------------------------------------------------------------------------------------------------
extern uint8_t s_rth_on;             // 1 while the render thread runs
extern uint8_t s_pt_on;              // 1 while the present thread runs
extern uint16_t* s_vram;             // the renderer's current CPU copy of VRAM (1024 x 512 words)
extern uint16_t* s_rth_vram_pub;     // the front end's buffer (the emulation side's copy)
extern uint16_t* s_rth_vram_priv;    // the render thread's private copy (1 MiB), while it runs
extern int s_rth_a0_open;            // a CPU-to-VRAM upload is open on the render thread (proxy back end)
// What the recording side's widescreen queries answered, as the replay last received it (render thread only):
// the netplay local-viewport width and whether the background needs a full composite.
extern int s_rths_vp_w;
extern int s_rths_bg_full;

// ---- Present thread (slots drawn on the render side, copied to the window by the present thread) ----------------
constexpr int kGlPresentSlots = 4;
extern int s_pt_want;                // a present thread should start with the next render thread (0/1)
extern int s_pt_slots;               // its slot count, 2..4
extern void* s_pt_ctx;               // the present thread's context, sharing objects with s_ctx
// Per slot: target framebuffer, colour texture, depth-stencil, size, and a generation bumped on re-creation.
extern GLuint s_pts_fbo[kGlPresentSlots], s_pts_tex[kGlPresentSlots], s_pts_rb[kGlPresentSlots];
extern int s_pts_w[kGlPresentSlots], s_pts_h[kGlPresentSlots];
extern uint32_t s_pts_gen[kGlPresentSlots];

// ---- Test seams (0 / null in normal runs) --------------------------------------------------------------------------
// Surface allocation at a scale above this value fails as a GL error would (0 = never).
extern int g_gl_test_fail_alloc_above;
// A required entry point of this name is treated as missing (null = none).
extern const char* g_gl_test_unresolved_entry;

// ---- Internal functions --------------------------------------------------------------------------------------------
// A 2D texture with nearest filtering, clamp-to-edge and level-0 storage without data; stays bound to the active
// unit's 2D target.
GLuint make_tex(GLenum internal_format, int w, int h, GLenum format, GLenum type);
// Generates a framebuffer into *fbo with `tex` as colour attachment 0 and, when non-zero, `rb` as depth-stencil;
// records the status in s_last_fbo_status; unbinds. 1 when complete, else prints the FBO message and returns 0
// (the framebuffer is left for the caller to delete).
int make_fbo(GLuint* fbo, GLuint tex, GLuint rb);
// Compiles and links a program; dual_source binds "frag" to colour 0 index 0 and "blend_factor" to index 1.
// 0 on failure after printing the compile or link log.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source);
// Loads every entry point; 1 when all required ones resolved. Installs the bind redirect.
int gl_load_entry_points(void);
// The framebuffer bind everyone calls through p_glBindFramebuffer: binds of the window go to the present
// thread's slot while it runs; otherwise a pass-through to the driver.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fb);

// Settings appliers: set u_accurate / u_dither of the textured and geometry programs when they exist, looking the
// locations up on first use and keeping the current program bound.
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);

// Grows an RGBA8 scratch texture to at least need_w x need_h (never shrinks); 1 when it covers the need, else 0
// after printing the refusal once (*logged).
int stage_tex_grow(GLuint tex, int32_t* w, int32_t* h, int need_w, int need_h, const char* what, int32_t* logged);
// Rebuilds stencil bit 0 of a framebuffer's rectangle (target pixels) from its colour alpha, in tiles of at most
// 2048 x 2048 through the copy scratch.
void rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h);
// Rebuilds a wide slot's stale stencil; with split, only the side strips (the centre part stays stale).
void wst_rebuild(int slot, int split);
// The dynamic-resolution programs and 1x snapshot surface, built once per context; 1 when ready.
int dyn_resources(void);
// Replays the queued tile and wide-surface draws (nothing while the queue is empty).
void hiw_flush_queue(void);
// Window mode off with no tiles, span, refusal note or growth count (context set-up).
void hiw_reset(void);

}  // extern "C"
