// Frame generation by depth reprojection: the newer kept picture is warped by its per-pixel depth and the fitted
// camera motion, holes are filled from the older one, and only head-up-display elements and independently moving
// objects are redrawn over it afterwards (by the replay). The depth maps come from the recorded triangles of the
// two frames. Render thread only, with the GL context, inside the frame-generation tick.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "present/fg_geometry.h"
#include "present/fg_tick.h"

// ---- Kept pictures: two slots, each one recorded frame's display picture at the internal scale, at the origin ----
// (Their surfaces, scales, sizes, frames and the newest slot are the render thread's capture's: gl/gl_rth_fg.h.)

// ---- Programs, buffers and the two depth maps ---------------------------------------------------------------------
extern GLuint s_rp_zprog, s_rp_wprog, s_rp_rprog;
extern GLuint s_rp_vao, s_rp_vbo, s_rp_evao;
extern GLuint s_rp_zfbo, s_rp_ztex, s_rp_zrb, s_rp_zfbo2, s_rp_ztex2, s_rp_zrb2;
extern int32_t s_rp_zw, s_rp_zh, s_rp_zw2, s_rp_zh2;
// Cache keys of the maps. 64-bit: the flip count inside them passes any 32-bit product within hours.
extern uint64_t s_rp_key, s_rp_key2;
extern float* s_rp_v;     // map vertex list: x, y, inverse depth, class, view per vertex
extern uint64_t s_rp_vcap;  // floats
extern int32_t s_rp_debug, s_rp_noprev;  // PSX_RP_DEBUG, PSX_RP_NOPREV as read when the programs were made

// ---- Counters and timings of the status record --------------------------------------------------------------------
extern uint64_t s_rp_frames, s_rp_fallback, s_rp_older_frames;
extern uint64_t s_rp_zn;          // vertices in the last newer map
extern uint64_t s_rp_zbuilds;     // newer maps drawn
extern float s_rp_pzs_last;
extern double s_rp_t_z, s_rp_t_w;  // ms of the last newer map and of the last warp

// ---- Neighbours: the replay's and the history's (their states, flags, the moving-triangle test and the history:
// present/fg_tick.h) --------------------------------------------------------------------------------------------------

// What the map builders and the warp know of the fitted views of the source frame.
struct RpViews {
  float centre[4][4];   // (cx, cy, k, 1) or (0, 0, 1, 0) without a centre
  float area[4];        // screen area of each fitted view
  float largest;        // largest area among the fitted views, 0 without views
};
extern RpViews s_rp_views;
// The moving-object test the newer map asks; rp_is_car unless a caller points it elsewhere.
extern bool (*s_rp_is_car)(const FgPrim*, uint32_t);

// 1 when the three programs exist; a failure switches the method off (s_fg_reproject = 0).
extern "C" int rp_resources(void);
// Releases programs, buffers, maps, lists and the kept pictures.
extern "C" void rp_free(void);
// Writes the in-between picture at time t (0 = older, 1 = source) into target_fbo at (x, y0) x S, w x h VRAM pixels.
// 0 when refused; the caller redraws in full.
extern "C" int fg_reproject(FgRecordedFrame* source, FgRecordedFrame* older, double t, uint32_t target_fbo, int x,
                             int y0, int w, int h, float x_offset, int S);

// ---- Depth maps ---------------------------------------------------------------------------------------------------
// Cache keys: newer map w + 1024 li + 4096 flips; older map li2 + 8 key + 1.
uint64_t rp_map_key(int w, int32_t li, uint64_t flips);
uint64_t rp_older_key(int32_t li2, uint64_t key);
// Per-view projection centres of the source frame from its vertices that move with the camera.
void rp_views_compute(const FgRecordedFrame* src, const FgCamFit* fit, const FgVertexState* states, RpViews* out);
int rp_push_quad(uint64_t* count, float x0, float y0, float x1, float y1);
float rp_pz_scale(const FgRecordedFrame* f);
int rp_float_cmp(const void* a, const void* b);
int rp_vm_cmp(const void* a, const void* b);
// Draws the newer frame's map into s_rp_zfbo (reallocating it at map_w x map_h when the size changed). 1 when drawn.
int rp_build_newer(const FgRecordedFrame* newer, const FgRecordedFrame* older, float x_offset, int map_w, int map_h);
int rp_build_older(const FgRecordedFrame* newer, const FgRecordedFrame* older, float x_offset, int map_w, int map_h,
                   float largest_view_area);
// Test seam: the older map is given no storage, so its framebuffer is incomplete (0 in normal runs).
extern int g_rp_test_older_incomplete;
// Releases both maps and the lists behind them.
void rp_maps_free(void);
