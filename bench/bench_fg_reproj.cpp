// Reprojection costs on the machine's driver: one generated frame's warp and resolve over a 320 x 240 display of
// 4800 flat triangles (a ground plane receding in depth, seen by a camera that moves across), at scales 1 and 4
// with both depth maps already cached for the guest frame; the whole generated frame through the tick with
// reprojection against the same frame redrawn in full (ms each, and their ratio); and building the newer depth map
// of the frame, which runs once per guest frame. GPU work is finished (glFinish) inside each timing.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "present/fg_reproj.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "support/fg_tick_one.h"
#include "support/gl_fixture.h"

namespace {
constexpr int W = 320, H = 240;
constexpr float kCx = 160, kCy = 120, kK = 200;

std::vector<FgVertexState> s_states;

void add_tri(FgRecordedFrame& f, const float xy[6], const float z[3]) {
  FgPrim p{};
  p.cmd_index = f.cmd_count;
  p.view_key = 1;
  p.area[2] = W, p.area[3] = H;
  for (int i = 0; i < 3; ++i) {
    p.sx[i] = xy[2 * i], p.sy[i] = xy[2 * i + 1];
    p.src[i] = 1000 + f.prims.count * 3 + (uint32_t)i;
    p.view[3 * i] = (p.sx[i] - kCx) * z[i] / kK;
    p.view[3 * i + 1] = (p.sy[i] - kCy) * z[i] / kK;
    p.view[3 * i + 2] = z[i];
    p.dist[i] = kK;
    p.depth[i] = z[i];
    s_states.push_back(FgVertexState{FG_V_CAMERA, 0, 1, {0, 0, 0}});
  }
  // A flat triangle record as the renderer logs it, so the full redraw has something to draw.
  const int32_t flat[7] = {(int32_t)xy[0], (int32_t)xy[1], (int32_t)xy[2], (int32_t)xy[3], (int32_t)xy[4],
                           (int32_t)xy[5], (int32_t)(0x1000 + f.prims.count % 977)};
  fg_frame_append(&f, kRthFlatTri, 0, flat, sizeof flat);
  fg_prims_add(&f.prims, &p);
  f.cmd_to_prim = (int32_t*)realloc(f.cmd_to_prim, f.cmd_count * sizeof(int32_t));
  f.map_capacity = f.cmd_count;
  f.cmd_to_prim[f.cmd_count - 1] = (int32_t)f.prims.count - 1;
}

// A 60 x 40 grid of quads whose depth grows from 20 at the bottom to 400 at the top.
void scene(FgRecordedFrame& f) {
  f.valid = 1;
  f.display[2] = W, f.display[3] = H;
  fg_state_capture(f.draw_state);
  auto depth = [](float y) { return 400.0f - 380.0f * y / H; };
  for (int gy = 0; gy < 40; ++gy)
    for (int gx = 0; gx < 60; ++gx) {
      const float x0 = gx * W / 60.0f, x1 = (gx + 1) * W / 60.0f, y0 = gy * H / 40.0f, y1 = (gy + 1) * H / 40.0f;
      const float a[6] = {x0, y0, x1, y0, x0, y1}, za[3] = {depth(y0), depth(y0), depth(y1)};
      const float b[6] = {x1, y0, x1, y1, x0, y1}, zb[3] = {depth(y0), depth(y1), depth(y1)};
      add_tri(f, a, za);
      add_tri(f, b, zb);
    }
}

struct Setup {
  GLuint tex = 0, rb = 0, fbo = 0;
  int S = 0;
};

// `renderer_scale`: the internal scale the renderer runs at (the tick draws at it; the warp alone takes S).
bool setup(Setup* s, int S, int renderer_scale = 1) {
  if (!gl_test_window() || !gl_test_renderer_up(renderer_scale)) return false;
  FgHistory* h = fg_history_instance();
  fg_history_free(h);
  s_states.clear();
  scene(h->frames[1]);
  scene(h->frames[0]);
  s_fg_verts = s_states.data();
  s_fg_verts_cap = (int32_t)(s_states.size() / 6);  // the states of frame 1 are the first half
  g_fg_cam_fit = FgCamFit{};
  g_fg_cam_fit.ok = 1;
  g_fg_cam_fit.views = 1;
  g_fg_cam_fit.view[0].ok = 1;
  g_fg_cam_fit.view[0].view_key = 1;
  g_fg_cam_fit.view[0].area[2] = W, g_fg_cam_fit.view[0].area[3] = H;
  g_fg_cam_fit.view[0].rot[0] = 1.0;
  g_fg_cam_fit.view[0].trans[0] = -2.0;
  s_fg_reproject = 1;
  rp_free();
  if (!rp_resources()) return false;
  s->S = S;
  s->tex = make_tex(GL_RGBA8, W * S, H * S, GL_RGBA, GL_UNSIGNED_BYTE);
  p_glGenRenderbuffers(1, &s->rb);
  p_glBindRenderbuffer(GL_RENDERBUFFER, s->rb);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W * S, H * S);
  p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (!make_fbo(&s->fbo, s->tex, s->rb)) return false;
  return gl_test_keep_scene(0, s->fbo, W, H, S) && gl_test_keep_scene(1, s->fbo, W, H, S);
}

void teardown(Setup* s) {
  rp_free();
  p_glDeleteFramebuffers(1, &s->fbo);
  p_glDeleteRenderbuffers(1, &s->rb);
  glDeleteTextures(1, &s->tex);
  s_fg_verts = nullptr;
  s_fg_verts_cap = 0;
  fg_history_free(fg_history_instance());
}

void BM_WarpAndResolve(benchmark::State& state) {
  Setup s;
  if (!setup(&s, (int)state.range(0))) {
    state.SkipWithError("no GL renderer");
    return;
  }
  FgHistory* h = fg_history_instance();
  s_fg_flips = 7;
  fg_reproject(&h->frames[1], &h->frames[0], 0.5, s.fbo, 0, 0, W, H, 0, s.S);  // maps of this guest frame
  glFinish();
  for (auto _ : state) {
    fg_reproject(&h->frames[1], &h->frames[0], 0.5, s.fbo, 0, 0, W, H, 0, s.S);
    glFinish();
  }
  teardown(&s);
}
BENCHMARK(BM_WarpAndResolve)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One generated frame of the scene through the tick, made by reprojection and then by a full redraw, alternately
// (the guest frame's maps stay cached, as between the generated frames of one guest frame). Each includes the
// composition and swap, which are the same for both.
void BM_TickReprojectedVsRedrawn(benchmark::State& state) {
  const int S = (int)state.range(0);
  Setup s;
  if (!setup(&s, S, S) || s_hr_scale != S) {
    state.SkipWithError("no GL renderer at this scale");
    return;
  }
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  s_fg_on = 1;
  s_fg_force = 1;  // the bench's own ring state is not the point
  s_fg_pa = 0, s_fg_pb = 1, s_fg_src_older = 0;
  s_fg_flips = 7;
  auto one = [](int reproject) {
    s_fg_reproject = reproject;
    const uint64_t t0 = rt_now_ns();
    fg_test_tick_one();
    glFinish();
    return (double)(rt_now_ns() - t0) * 1e-6;
  };
  for (int i = 0; i < 3; ++i) one(1), one(0);  // surfaces, programs, maps and the position arrays settle
  const uint64_t warps0 = s_rp_frames;
  double reprojected = 0, redrawn = 0;
  for (auto _ : state) {
    reprojected += one(1);
    redrawn += one(0);
  }
  const double n = (double)state.iterations();
  state.counters["reprojected_ms"] = reprojected / n;
  state.counters["redrawn_ms"] = redrawn / n;
  state.counters["ratio"] = redrawn > 0 ? reprojected / redrawn : 0;
  state.counters["warped_share"] = (double)(s_rp_frames - warps0) / n;  // 1 when no frame fell back
  s_fg_force = 0;
  s_fg_on = 0;
  fg_surfaces_free();
  teardown(&s);
}
BENCHMARK(BM_TickReprojectedVsRedrawn)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NewerDepthMap(benchmark::State& state) {
  Setup s;
  if (!setup(&s, 1)) {
    state.SkipWithError("no GL renderer");
    return;
  }
  FgHistory* h = fg_history_instance();
  rp_views_compute(&h->frames[1], &g_fg_cam_fit, s_fg_verts, &s_rp_views);
  for (auto _ : state) {
    rp_build_newer(&h->frames[1], &h->frames[0], 0, 2 * W, 2 * H);
    glFinish();
  }
  state.counters["vertices"] = (double)s_rp_zn;
  teardown(&s);
}
BENCHMARK(BM_NewerDepthMap)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
