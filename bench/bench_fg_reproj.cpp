// Reprojection costs on the machine's driver: one generated frame's warp and resolve over a 320 x 240 display of
// 4800 triangles (a ground plane receding in depth, seen by a camera that moves across), at scales 1 and 4 with both
// depth maps already cached for the guest frame; and building the newer depth map of the same frame. GPU work is
// finished (glFinish) inside each timing.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_reproj.h"
#include "present/fg_state.h"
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
  const int32_t dummy = 0;
  fg_frame_append(&f, 9, 0, &dummy, 4);
  fg_prims_add(&f.prims, &p);
  f.cmd_to_prim = (int32_t*)realloc(f.cmd_to_prim, f.cmd_count * sizeof(int32_t));
  f.map_capacity = f.cmd_count;
  f.cmd_to_prim[f.cmd_count - 1] = (int32_t)f.prims.count - 1;
}

// A 60 x 40 grid of quads whose depth grows from 20 at the bottom to 400 at the top.
void scene(FgRecordedFrame& f) {
  f.valid = 1;
  f.display[2] = W, f.display[3] = H;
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

bool setup(Setup* s, int S) {
  if (!gl_test_window() || !gl_test_renderer_up(1)) return false;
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
