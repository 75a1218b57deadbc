// Depth maps of recorded frames for the reprojection warp: per map texel the inverse view depth, a class (0 flat or
// nothing, 1 warpable scene, 2 independently moving, 3 head-up display, 4 far background) and the fitted view, at
// twice the display resolution. Built from the recorded triangles and rectangles and the camera fit's vertex states;
// the newer frame's map once per guest frame, the older one once per pair. Render thread only.
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_reproj.h"

// Turns a recorded frame into one list of classed triangles and draws that list into a float
// texture with a depth-stencil buffer. Each builder walks the frame's commands in order, a
// classifier picks class, view and inverse depth for a triangle, and draw_list uploads and draws
// the result. Both builders refill the same list and read s_rp_views, so rp_views_compute has to
// run before them. The builders neither test nor set the cache keys; only rp_maps_free clears
// them.
GLuint s_rp_zfbo = 0, s_rp_ztex = 0, s_rp_zrb = 0, s_rp_zfbo2 = 0, s_rp_ztex2 = 0, s_rp_zrb2 = 0;
int32_t s_rp_zw = 0, s_rp_zh = 0, s_rp_zw2 = 0, s_rp_zh2 = 0;
uint64_t s_rp_key = 0, s_rp_key2 = 0;
float* s_rp_v = nullptr;
uint64_t s_rp_vcap = 0;
uint64_t s_rp_zn = 0, s_rp_zbuilds = 0;
float s_rp_pzs_last = 1.0f;
double s_rp_t_z = 0.0;
RpViews s_rp_views;
int g_rp_test_older_incomplete = 0;
bool (*s_rp_is_car)(const FgPrim*, uint32_t) = rp_is_car;

namespace {
float* s_pzr = nullptr;  // depth ratios, three per primitive
uint64_t s_pzr_cap = 0;
// One sourced vertex of the newer frame with its fitted state and view, kept so that the older
// frame's vertices can look up the same source. Triangles that share a source give several entries
// with equal src, and a lookup may return any of them.
struct VmEntry {
  uint32_t src;
  uint8_t state;
  int8_t view;
  uint8_t pad[2];
};
static_assert(sizeof(VmEntry) == 8, "source table entry");
VmEntry* s_vm = nullptr;  // the newer frame's source table
uint64_t s_vmcap = 0;

// Room for 65536 vertices of five floats before the list first has to double.
constexpr uint64_t kFirstFloats = 327680;
// Equals a depth of one million units: tiny, yet distinct from the 0 that flat triangles carry.
constexpr float kFarIz = 0.000001f;

enum { kOpFlatRect = 13, kOpTexRectScaled = 15 };

// Doubles the capacity until need fits, so 327680 floats with a need of 327695 become 655360. A
// failed realloc leaves the old block and its capacity as they were, and the caller gets false.
template <class T>
bool grow(T** items, uint64_t* cap, uint64_t need, uint64_t first) {
  if (need <= *cap) return true;
  uint64_t c = *cap ? *cap : first;
  while (c < need) c *= 2;
  void* p = realloc(*items, (size_t)c * sizeof(T));
  if (!p) return false;
  *items = (T*)p;
  *cap = c;
  return true;
}

// count is in vertices, not floats. It advances only after the whole triangle is stored, so on
// failure the list still ends on a triangle boundary, which draw_list relies on when it steps by
// three.
bool push_tri(uint64_t* count, const float xy[6], const float iz[3], float cls, float view) {
  if (!grow(&s_rp_v, &s_rp_vcap, (*count + 3) * 5, kFirstFloats)) return false;
  // Taken after grow, because realloc may have moved the list.
  float* v = s_rp_v + *count * 5;
  for (int i = 0; i < 3; ++i) {
    v[5 * i] = xy[2 * i];
    v[5 * i + 1] = xy[2 * i + 1];
    v[5 * i + 2] = iz[i];
    v[5 * i + 3] = cls;
    v[5 * i + 4] = view;
  }
  *count += 3;
  return true;
}

bool push_flat(uint64_t* count, const float xy[6], float cls) {
  const float iz[3] = {0, 0, 0};
  return push_tri(count, xy, iz, cls, 0.0f);
}

// A record starts with a 16-bit opcode, and its payload begins 8 bytes in.
int32_t opcode_at(const FgRecordedFrame* f, uint32_t i, const int32_t** payload) {
  const uint8_t* at = f->cmd_bytes + f->cmd_offsets[i];
  uint16_t op;
  memcpy(&op, at, 2);
  *payload = (const int32_t*)(at + 8);
  return op;
}

bool is_triangle(int32_t op) { return (op >= 9 && op <= 12) || op == 28; }
bool is_rect(int32_t op) { return op >= kOpFlatRect && op <= kOpTexRectScaled; }

void bbox(const FgPrim& p, float* w, float* h) {
  const float x0 = fminf(p.sx[0], fminf(p.sx[1], p.sx[2])), x1 = fmaxf(p.sx[0], fmaxf(p.sx[1], p.sx[2]));
  const float y0 = fminf(p.sy[0], fminf(p.sy[1], p.sy[2])), y1 = fmaxf(p.sy[0], fmaxf(p.sy[1], p.sy[2]));
  *w = x1 - x0;
  *h = y1 - y0;
}

bool any_src(const FgPrim& p) { return p.src[0] || p.src[1] || p.src[2]; }
bool depths_known(const FgPrim& p) { return p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f; }

const FgCamFit& fit() { return g_fg_cam_fit; }
// Capped at four because RpViews has four rows; a higher view index would read past them.
int32_t fitted_views() { return (int32_t)(fit().views < 4 ? fit().views : 4); }
bool valid(int v) { return v >= 0 && v < fitted_views() && fit().view[v].ok; }
bool centred(int v) { return v >= 0 && v < 4 && s_rp_views.centre[v][3] != 0.0f; }
// A view counts as big from 15 percent of the largest area: with a largest view of 320 x 240 =
// 76800 the limit is 11520. Triangles of smaller views are not warped and end up flat.
bool big(int v) { return v >= 0 && v < 4 && s_rp_views.area[v] >= 0.15f * s_rp_views.largest; }
// The first valid fitted view identified by `key`, -1 = none.
int view_of_key(uint32_t key) {
  for (int v = 0; v < fitted_views(); ++v)
    if (fit().view[v].view_key == key && fit().view[v].ok) return v;
  return -1;
}

// Map coordinates are twice display coordinates, so sx 100 with dx 8 lands at 216.
void place(const FgPrim& p, float dx, float xy[6]) {
  for (int i = 0; i < 3; ++i) {
    xy[2 * i] = 2.0f * (p.sx[i] + dx);
    xy[2 * i + 1] = 2.0f * p.sy[i];
  }
}

// The payload holds x, y, width and height, and the display origin has to come off first. With
// display x 320, a rectangle at 330 that is 16 wide covers map columns 20 to 52.
bool rect_quad(uint64_t* count, const FgRecordedFrame* f, const int32_t* w, float dx) {
  const float x0 = (float)(w[0] - f->display[0]) + dx, y0 = (float)(w[1] - f->display[1]);
  return rp_push_quad(count, 2 * x0, 2 * y0, 2 * (x0 + (float)w[2]), 2 * (y0 + (float)w[3]));
}

// The newer frame's class of triangle p; flat classes leave iz at 0.
bool classify_newer(uint64_t* count, const FgRecordedFrame* f, uint32_t pi, float x_offset, float pz) {
  const FgPrim& p = f->prims.items[pi];
  // The table holds three states per primitive and is used only when its capacity covers the
  // entire frame. Otherwise st stays null, no vertex counts as usable, and only unsourced
  // triangles with known depths can still be warped.
  const FgVertexState* st = s_fg_verts && (uint32_t)s_fg_verts_cap >= f->prims.count ? s_fg_verts + 3 * pi : nullptr;
  const bool moving = st && s_rp_is_car && s_rp_is_car(f->prims.items, pi);
  bool usable[3];
  int first_view = -1;
  for (int i = 0; i < 3; ++i) {
    // A vertex with its own match still counts as scene unless its triangle is flagged as moving.
    // The limit of 1 on view depth keeps the divisions below finite.
    usable[i] = st && (st[i].state == FG_V_CAMERA || (st[i].state == FG_V_OWN && !moving)) && p.view[3 * i + 2] >= 1.0f;
    if (usable[i] && first_view < 0 && st[i].view >= 0) first_view = st[i].view;
  }
  float xy[6];
  place(p, x_offset, xy);
  int v = first_view;
  // Needs one common view for all three corners, since a triangle carries a single view number
  // into the map. If that view is small, v keeps it and the test further down turns the triangle
  // flat.
  if (usable[0] && usable[1] && usable[2] && st[0].view == st[1].view && st[1].view == st[2].view && st[0].view >= 0 &&
      st[0].view <= 3 && centred(st[0].view) && valid(st[0].view)) {
    v = st[0].view;
    if (big(v)) {
      const float iz[3] = {1.0f / p.view[2], 1.0f / p.view[5], 1.0f / p.view[8]};
      return push_tri(count, xy, iz, 1.0f, (float)v);
    }
  } else if (!any_src(p) && depths_known(p) && fitted_views() > 0) {
    v = view_of_key(p.view_key);
    if (v >= 0 && centred(v) && big(v)) {
      // pz converts a recorded depth to view units: depth 500 with pz 2 is a view depth of 1000,
      // stored as 0.001.
      const float iz[3] = {1.0f / (p.depth[0] * pz), 1.0f / (p.depth[1] * pz), 1.0f / (p.depth[2] * pz)};
      return push_tri(count, xy, iz, 1.0f, (float)v);
    }
  }
  // Triangles without a source and those of a small view end here as flat. Sourced ones in a big
  // view, or with no view found, go on to the size test.
  if (!(any_src(p) && (v < 0 || v > 3 || big(v)))) {
    const bool hud = s_rp_needle && pi < (uint32_t)s_rp_needle_n && s_rp_needle[pi];
    return push_flat(count, xy, hud ? 3.0f : 0.0f);
  }
  float bw, bh;
  bbox(p, &bw, &bh);
  // Measured in display pixels, before doubling. A sourced triangle of 80 x 40 becomes class 2,
  // while one of 200 x 40 becomes far background if a valid, centred view can be found for it.
  if (bh <= 64.0f && bw <= 96.0f) return push_flat(count, xy, 2.0f);
  // Falls back to the view of a vertex that was not usable, because the far background needs only
  // a view and no depth of its own.
  int c = v;
  for (int i = 0; c < 0 && st && i < 3; ++i)
    if (st[i].view >= 0) c = st[i].view;
  if (c >= 0 && c <= 3 && valid(c) && centred(c)) {
    const float iz[3] = {kFarIz, kFarIz, kFarIz};
    return push_tri(count, xy, iz, 4.0f, (float)c);
  }
  return push_flat(count, xy, 2.0f);
}

// Needs the first n entries sorted by src, as rp_build_older leaves them; null when the source
// does not occur in the newer frame.
const VmEntry* vm_find(uint32_t src, uint64_t n) {
  VmEntry key{src, 0, 0, {0, 0}};
  return (const VmEntry*)bsearch(&key, s_vm, (size_t)n, sizeof(VmEntry), rp_vm_cmp);
}

// Has no vertex states for the older frame, so it borrows state and view from the newer frame
// through the source table. A source missing there falls back to the view that matches the
// primitive's view key.
bool classify_older(uint64_t* count, const FgPrim& p, uint64_t vm_n, float x_offset, float pz) {
  float xy[6];
  place(p, x_offset, xy);
  const int key_view = view_of_key(p.view_key);
  bool sourced = true, own = false;
  int views[3];
  // Stops at the first corner without a source or with a view depth below 1. views is then only
  // partly filled, so it is read only while sourced holds.
  for (int i = 0; i < 3 && sourced; ++i) {
    if (!p.src[i] || p.view[3 * i + 2] < 1.0f) {
      sourced = false;
      break;
    }
    const VmEntry* e = vm_find(p.src[i], vm_n);
    if (e && e->state == FG_V_OWN) own = true;
    views[i] = e ? e->view : key_view;
  }
  // One corner with its own match is enough to take the entire triangle out of the warped scene.
  if (sourced && own) {
    float bw, bh;
    bbox(p, &bw, &bh);
    if ((bh > 64.0f || bw > 96.0f) && key_view >= 0) {
      const float iz[3] = {kFarIz, kFarIz, kFarIz};
      return push_tri(count, xy, iz, 4.0f, (float)key_view);
    }
    return push_flat(count, xy, 2.0f);
  }
  if (sourced) {
    const int n = views[0];
    if (n >= 0 && n == views[1] && n == views[2] && n <= 3 && valid(n) && big(n)) {
      const float iz[3] = {1.0f / p.view[2], 1.0f / p.view[5], 1.0f / p.view[8]};
      return push_tri(count, xy, iz, 1.0f, (float)n);
    }
    return push_flat(count, xy, 0.0f);
  }
  if (!any_src(p) && depths_known(p) && key_view >= 0 && big(key_view)) {
    const float iz[3] = {1.0f / (p.depth[0] * pz), 1.0f / (p.depth[1] * pz), 1.0f / (p.depth[2] * pz)};
    return push_tri(count, xy, iz, 1.0f, (float)key_view);
  }
  return push_flat(count, xy, 0.0f);
}

// The overlay punch of one frame: small rectangles and small or unsourced flat triangles become class 0 on top.
bool punch(uint64_t* count, const FgRecordedFrame* f, float dx, bool newer) {
  if (!f->cmd_offsets) return true;
  // Runs after walk has listed the whole frame, so these flat triangles win even over scene
  // triangles recorded later. Larger rectangles keep the place that walk gave them.
  for (uint32_t i = 0; i < f->cmd_count; ++i) {
    const int32_t* w;
    const int32_t op = opcode_at(f, i, &w);
    if (is_rect(op)) {
      if (w[2] <= 160 && w[3] <= 120 && !rect_quad(count, f, w, dx)) return false;
      continue;
    }
    if (!is_triangle(op) || !f->cmd_to_prim || i >= f->map_capacity || f->cmd_to_prim[i] < 0) continue;
    const uint32_t pi = (uint32_t)f->cmd_to_prim[i];
    if (pi >= f->prims.count) continue;
    const FgPrim& p = f->prims.items[pi];
    // The flags are indexed by the newer frame's primitives, so they mean nothing for the older
    // frame. Skipping flagged triangles lets them keep class 3 instead of being overwritten with
    // 0.
    if (newer && !any_src(p) && s_rp_needle && pi < (uint32_t)s_rp_needle_n && s_rp_needle[pi]) continue;
    float bw, bh;
    bbox(p, &bw, &bh);
    // Sourced triangles are punched as well when their area rectangle is small: 100 x 100 = 10000
    // lies under 15 percent of a 76800 view. An empty rectangle does not count as small.
    const float aw = p.area[2] - p.area[0], ah = p.area[3] - p.area[1];
    if ((!any_src(p) && bh <= 120.0f && bw <= 160.0f) ||
        (aw > 0 && ah > 0 && aw * ah < 0.15f * s_rp_views.largest)) {
      float xy[6];
      place(p, dx, xy);
      if (!push_flat(count, xy, 0.0f)) return false;
    }
  }
  return true;
}

// The frame's records into the list: rectangles flat, triangles by `tri`.
template <class F>
bool walk(uint64_t* count, const FgRecordedFrame* f, float x_offset, F tri) {
  if (!f->cmd_offsets) return true;
  for (uint32_t i = 0; i < f->cmd_count; ++i) {
    const int32_t* w;
    const int32_t op = opcode_at(f, i, &w);
    if (is_rect(op)) {
      if (!rect_quad(count, f, w, x_offset)) return false;
    } else if (is_triangle(op) && f->cmd_to_prim && i < f->map_capacity && f->cmd_to_prim[i] >= 0 &&
               (uint32_t)f->cmd_to_prim[i] < f->prims.count) {
      if (!tri((uint32_t)f->cmd_to_prim[i])) return false;
    }
  }
  return true;
}

// Zeroing the sizes makes the next build see a mismatch with the requested size and allocate
// again.
void delete_map(GLuint* fbo, GLuint* tex, GLuint* rb, int32_t* w, int32_t* h) {
  if (*fbo) p_glDeleteFramebuffers(1, fbo);
  if (*rb) p_glDeleteRenderbuffers(1, rb);
  if (*tex) glDeleteTextures(1, tex);
  *fbo = *tex = *rb = 0;
  *w = *h = 0;
}

// A float map with its depth-stencil; on failure nothing is left.
bool make_map(GLuint* fbo, GLuint* tex, GLuint* rb, int32_t* w, int32_t* h, int mw, int mh, bool empty) {
  // The old map goes first, so a failed attempt leaves zero names and sizes and the next build
  // tries again.
  delete_map(fbo, tex, rb, w, h);
  *tex = make_tex(GL_RGBA32F, empty ? 0 : mw, empty ? 0 : mh, GL_RGBA, GL_FLOAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glGenRenderbuffers(1, rb);
  p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, empty ? 0 : mw, empty ? 0 : mh);
  p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (!*tex || !*rb || !make_fbo(fbo, *tex, *rb)) {
    delete_map(fbo, tex, rb, w, h);
    return false;
  }
  *w = mw;
  *h = mh;
  return true;
}

// Classes 1 and 4 carry a depth; the rest are flat.
bool depth_tested(float cls) { return cls > 0.5f && (cls < 1.5f || cls > 3.5f); }

// Draws the list into a map: classes 1 and 4 depth-tested with writes, the flat ones over whatever is there.
void draw_list(GLuint fbo, int mw, int mh, uint64_t n) {
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, mw, mh);
  // glClear obeys the depth mask, so writes have to be on or the old depths would survive.
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (n) {
    p_glUseProgram(s_rp_zprog);
    p_glUniform2f(p_glGetUniformLocation(s_rp_zprog, "u_size"), (float)mw, (float)mh);
    p_glBindVertexArray(s_rp_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * 5 * sizeof(float)), s_rp_v, GL_STREAM_DRAW);
    glEnable(GL_DEPTH_TEST);
    // Groups neighbouring triangles of the same kind into one draw without reordering them, since
    // flat triangles must cover what came before. Classes 1, 4, 0, 1 give three draws of 6, 3 and
    // 3 vertices.
    uint64_t start = 0;
    while (start < n) {
      const bool tested = depth_tested(s_rp_v[start * 5 + 3]);
      uint64_t end = start + 3;
      while (end < n && depth_tested(s_rp_v[end * 5 + 3]) == tested) end += 3;
      glDepthFunc(tested ? GL_LESS : GL_ALWAYS);
      // Flat triangles leave the depth buffer alone, so a scene triangle later in the list is
      // still tested against earlier scene depths and may cover them.
      glDepthMask(tested ? GL_TRUE : GL_FALSE);
      glDrawArrays(GL_TRIANGLES, (GLint)start, (GLsizei)(end - start));
      start = end;
    }
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glUseProgram(0);
  }
}
}  // namespace

// Distinct while w stays below 1024 and li below 4: w 320, li 1 and 10 flips give 320 + 1024 +
// 40960 = 42304.
uint64_t rp_map_key(int w, int32_t li, uint64_t flips) {
  return (uint64_t)(uint32_t)w + 1024ull * (uint64_t)(uint32_t)li + 4096ull * flips;
}

// The added 1 keeps the key off 0, the value of an empty cache: li2 0 with key 0 gives 1, and li2
// 1 with key 5 gives 42.
uint64_t rp_older_key(int32_t li2, uint64_t key) { return (uint64_t)(uint32_t)li2 + 8ull * key + 1ull; }

// Solves sx = cx + k * X / Z for the centre at each camera vertex and averages per view. With sx
// 200, k 300, X 100 and Z 600 the vertex votes for cx 150. Without states no view gets a centre,
// and centred refuses them all.
void rp_views_compute(const FgRecordedFrame* src, const FgCamFit* fit, const FgVertexState* states, RpViews* out) {
  double sum[4][3] = {};
  uint32_t n[4] = {};
  if (states)
    for (uint32_t p = 0; p < src->prims.count; ++p) {
      const FgPrim& pr = src->prims.items[p];
      for (int i = 0; i < 3; ++i) {
        const FgVertexState& s = states[3 * p + i];
        const float X = pr.view[3 * i], Y = pr.view[3 * i + 1], Z = pr.view[3 * i + 2], k = pr.dist[i];
        // The negated comparison also drops a NaN distance, which would spoil the entire average.
        if (s.state != FG_V_CAMERA || s.view < 0 || s.view > 3 || Z < 1.0f || !(k > 0.0f)) continue;
        sum[s.view][0] += pr.sx[i] - k * X / Z;
        sum[s.view][1] += pr.sy[i] - k * Y / Z;
        sum[s.view][2] += k;
        ++n[s.view];
      }
    }
  out->largest = 0.0f;
  const uint32_t views = fit ? (fit->views < 4 ? fit->views : 4) : 0;
  for (int v = 0; v < 4; ++v) {
    if (n[v])
      for (int c = 0; c < 3; ++c) out->centre[v][c] = (float)(sum[v][c] / n[v]);
    else
      out->centre[v][0] = out->centre[v][1] = 0.0f, out->centre[v][2] = 1.0f;
    out->centre[v][3] = n[v] ? 1.0f : 0.0f;
    const float* a = (uint32_t)v < views ? fit->view[v].area : nullptr;
    out->area[v] = a ? (a[2] - a[0]) * (a[3] - a[1]) : 0.0f;
    if (out->area[v] > out->largest) out->largest = out->area[v];
  }
}

int rp_push_quad(uint64_t* count, float x0, float y0, float x1, float y1) {
  const float a[6] = {x0, y0, x1, y0, x0, y1}, b[6] = {x1, y0, x1, y1, x0, y1};
  return push_flat(count, a, 0.0f) && push_flat(count, b, 0.0f) ? 1 : 0;
}

// Compares instead of subtracting, because a difference cut to int would make close ratios look
// equal.
int rp_float_cmp(const void* a, const void* b) {
  const float x = *(const float*)a, y = *(const float*)b;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The difference of two unsigned 32-bit values may not fit an int, so this compares as well.
int rp_vm_cmp(const void* a, const void* b) {
  const uint32_t x = ((const VmEntry*)a)->src, y = ((const VmEntry*)b)->src;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Takes the median ratio of view depth to recorded depth over the vertices that have both, so a
// few odd ones do not shift it. Fewer than 16 samples, or no memory, give 1.
float rp_pz_scale(const FgRecordedFrame* f) {
  if (!grow(&s_pzr, &s_pzr_cap, 3ull * f->prims.count, 1024)) return 1.0f;
  uint64_t n = 0;
  for (uint32_t p = 0; p < f->prims.count; ++p) {
    const FgPrim& pr = f->prims.items[p];
    for (int i = 0; i < 3; ++i)
      if (pr.src[i] && pr.view[3 * i + 2] >= 1.0f && pr.depth[i] >= 1.0f) s_pzr[n++] = pr.view[3 * i + 2] / pr.depth[i];
  }
  if (n < 16) return 1.0f;
  qsort(s_pzr, (size_t)n, sizeof(float), rp_float_cmp);
  return s_pzr[n / 2];
}

int rp_build_newer(const FgRecordedFrame* newer, const FgRecordedFrame* older, float x_offset, int map_w, int map_h) {
  const uint64_t t0 = rt_now_ns();
  if (map_w != s_rp_zw || map_h != s_rp_zh) {
    fg_cost_cold(fg_cost_instance(), 3);
    if (!make_map(&s_rp_zfbo, &s_rp_ztex, &s_rp_zrb, &s_rp_zw, &s_rp_zh, map_w, map_h, false)) return 0;
  }
  const FgRecordedFrame* other = older && older->valid ? older : nullptr;
  const uint32_t np = newer->prims.count;
  if (np) {
    // Goes through a temporary so that the old flags stay owned by s_rp_needle if realloc fails.
    uint8_t* needle = (uint8_t*)realloc(s_rp_needle, np);
    if (!needle) return 0;
    s_rp_needle = needle;
    fg_hud_match(&newer->prims, other ? &other->prims : nullptr, 24.0f, s_rp_needle);
  }
  // With no primitives the old buffer stays, and the count of 0 keeps it from being read.
  s_rp_needle_n = (int32_t)np;
  const float pz = rp_pz_scale(newer);
  s_rp_pzs_last = pz;
  uint64_t n = 0;
  bool ok = walk(&n, newer, x_offset, [&](uint32_t pi) { return classify_newer(&n, newer, pi, x_offset, pz); });
  ok = ok && punch(&n, newer, x_offset, true);
  // The older frame's overlays are cut out of this map too, shifted by the difference of the wide
  // offsets: 40 against 24 moves them 16 pixels right.
  if (ok && other) ok = punch(&n, other, x_offset + (float)(other->wide_offset - newer->wide_offset), false);
  if (!ok) return 0;
  draw_list(s_rp_zfbo, map_w, map_h, n);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s_rp_zn = n;
  ++s_rp_zbuilds;
  s_rp_t_z = (double)(rt_now_ns() - t0) * 1e-6;
  return 1;
}

int rp_build_older(const FgRecordedFrame* newer, const FgRecordedFrame* older, float x_offset, int map_w, int map_h,
                   float largest_view_area) {
  if (!older || !older->valid || !older->cmd_to_prim) return 0;
  // Replaces only the largest area, which big and the size limits depend on; centres and per-view
  // areas stay as rp_views_compute left them.
  s_rp_views.largest = largest_view_area;
  uint64_t vm_n = 0;
  // The extra entry forces an allocation even for an empty frame, so qsort and bsearch never get a
  // null table.
  if (!grow(&s_vm, &s_vmcap, 3ull * newer->prims.count + 1, 1024)) return 0;
  const FgVertexState* st = s_fg_verts && (uint32_t)s_fg_verts_cap >= newer->prims.count ? s_fg_verts : nullptr;
  for (uint32_t p = 0; p < newer->prims.count; ++p)
    for (int i = 0; i < 3; ++i)
      if (newer->prims.items[p].src[i]) {
        VmEntry& e = s_vm[vm_n++];
        e.src = newer->prims.items[p].src[i];
        e.state = st ? st[3 * p + i].state : 0;
        // Without states the view is -1, which keeps triangles that use this source out of class
        // 1.
        e.view = st ? st[3 * p + i].view : -1;
      }
  qsort(s_vm, (size_t)vm_n, sizeof(VmEntry), rp_vm_cmp);
  if ((map_w != s_rp_zw2 || map_h != s_rp_zh2) &&
      !make_map(&s_rp_zfbo2, &s_rp_ztex2, &s_rp_zrb2, &s_rp_zw2, &s_rp_zh2, map_w, map_h,
                g_rp_test_older_incomplete != 0))
    return 0;
  const float pz = rp_pz_scale(older);
  uint64_t n = 0;
  if (!walk(&n, older, x_offset,
            [&](uint32_t pi) { return classify_older(&n, older->prims.items[pi], vm_n, x_offset, pz); }))
    return 0;
  draw_list(s_rp_zfbo2, map_w, map_h, n);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

void rp_maps_free(void) {
  delete_map(&s_rp_zfbo, &s_rp_ztex, &s_rp_zrb, &s_rp_zw, &s_rp_zh);
  delete_map(&s_rp_zfbo2, &s_rp_ztex2, &s_rp_zrb2, &s_rp_zw2, &s_rp_zh2);
  // Cleared with the maps, so that a key match cannot vouch for a map that no longer exists.
  s_rp_key = s_rp_key2 = 0;
  free(s_rp_v), s_rp_v = nullptr, s_rp_vcap = 0;
  free(s_pzr), s_pzr = nullptr, s_pzr_cap = 0;
  free(s_vm), s_vm = nullptr, s_vmcap = 0;
}
