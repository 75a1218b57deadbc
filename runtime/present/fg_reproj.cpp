// The reprojection warp: a grid of one cell per display pixel, drawn from vertex ids alone, moves each kept pixel
// by its depth and the fitted camera motion of its view; cells that tear (another view, a stretch past 1.5 pixels,
// a pixel that may not be warped) are dropped so the pass below shows. The primary pass is the nearer frame in
// time, the secondary fills its holes, and the resolve puts flat and head-up-display areas back. Render thread only.
#include <stdlib.h>
#include <string.h>

#include "gl/gl_rt.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_reproj.h"
#include "present/fg_state.h"

// The kept pictures (s_rp_ls_*) are the renderer's: its planning step copies each presented real scene there.
GLuint s_rp_zprog = 0, s_rp_wprog = 0, s_rp_rprog = 0;
// s_rp_vao describes the vertices of the depth map. s_rp_evao has no attributes: the warp and
// resolve passes work from gl_VertexID, but a core profile still needs a vertex array bound to
// draw.
GLuint s_rp_vao = 0, s_rp_vbo = 0, s_rp_evao = 0;
// Debug value 1 colours warped pixels by their source position, 2 paints the classes of the depth
// map in the resolve. s_rp_noprev keeps the resolve from using the older picture.
int32_t s_rp_debug = 0, s_rp_noprev = 0;
uint64_t s_rp_frames = 0, s_rp_fallback = 0, s_rp_older_frames = 0;
// Milliseconds this thread spent issuing the passes of the last warp, without the map building.
double s_rp_t_w = 0.0;

namespace {
// Draws primitives into the depth map. Input z is inverse depth and w the class; an inverse depth
// of 1/1000 gives a depth value of 1000 / 262144, about 0.0038, and zero lands on the near plane.
const char* kDepthVs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in float a_view;
uniform vec2 u_size;
out float v_iz;
flat out float v_cls;
flat out float v_view;
void main() {
  v_iz = a.z;
  v_cls = a.w;
  v_view = a_view;
  float d = a.z > 0.0 ? clamp((1.0 / a.z) / 262144.0, 0.0, 0.99999) : 0.0;
  gl_Position = vec4(a.x / u_size.x * 2.0 - 1.0, a.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
}
)";
// The channel order is a contract with the shaders below: x is inverse depth, y the class, z the
// view.
const char* kDepthFs = R"(#version 330 core
in float v_iz;
flat in float v_cls;
flat in float v_view;
out vec4 o;
void main() { o = vec4(v_iz, v_cls, v_view, 1.0); }
)";
// Six vertex ids make one cell: with a grid of 321 points per row, id 1930 is corner 4 of cell
// 321, at column 1 and row 1, so its point is (2, 2). Each corner is lifted into view space by its
// depth, moved by the view's three rows and projected again. The new depth is held at 16 or a
// quarter of the old one, whichever is larger, so the division stays bounded. All six vertices
// compute the same verdict, so a cell is dropped as a whole.
const char* kWarpVs = R"(#version 330 core
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform float u_dbias;
out vec2 v_src;
flat out float v_bad;
vec4 zat(vec2 g) {
  ivec2 t = clamp(ivec2(g * u_zs), ivec2(0), ivec2(u_zsize) - 1);
  return texelFetch(u_z, t, 0);
}
bool warpable(vec4 z) { return ((z.y > 0.5 && z.y < 1.5) || (z.y > 3.5 && z.y < 4.5)) && z.x > 0.0; }
// One view's motion for the whole cell (its corners share the view), unrolled: arrays indexed at run time are slow
// on software drivers.
vec4 V;
vec4 M0, M1, M2;
vec3 warp(vec2 g, float iz) {
  float Z = 1.0 / iz;
  vec2 rel = g - u_ox;
  vec3 P = vec3((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z);
  vec3 Pt = vec3(dot(M0.xyz, P) + M0.w, dot(M1.xyz, P) + M1.w, dot(M2.xyz, P) + M2.w);
  Pt.z = max(Pt.z, max(16.0, 0.25 * Z));
  return vec3(V.z * Pt.x / Pt.z + V.x + u_ox.x, V.z * Pt.y / Pt.z + V.y + u_ox.y, Pt.z);
}
void main() {
  int cell = gl_VertexID / 6;
  int c = gl_VertexID - cell * 6;
  int w = int(u_grid.x) - 1;
  vec2 corner = c == 0 ? vec2(0.0, 0.0) : (c == 1 || c == 3) ? vec2(1.0, 0.0)
              : (c == 2 || c == 5) ? vec2(0.0, 1.0) : vec2(1.0, 1.0);
  vec2 b = vec2(cell % w, cell / w);
  vec2 p = b + corner;
  vec4 z0 = zat(b), z1 = zat(b + vec2(1.0, 0.0)), z2 = zat(b + vec2(0.0, 1.0)), z3 = zat(b + vec2(1.0, 1.0));
  bool bad = !warpable(z0) || !warpable(z1) || !warpable(z2) || !warpable(z3) || z1.z != z0.z || z2.z != z0.z ||
             z3.z != z0.z;
  vec3 q = vec3(p, 0.0);
  float depth = 1.0;
  if (!bad) {
    int vi = clamp(int(z0.z + 0.5), 0, 3);
    V = u_view[vi];
    M0 = u_M[vi * 3];
    M1 = u_M[vi * 3 + 1];
    M2 = u_M[vi * 3 + 2];
    vec3 w0 = warp(b, z0.x), w1 = warp(b + vec2(1.0, 0.0), z1.x), w2 = warp(b + vec2(0.0, 1.0), z2.x),
         w3 = warp(b + vec2(1.0, 1.0), z3.x);
    float e = max(max(distance(w0.xy, w1.xy), distance(w0.xy, w2.xy)),
                  max(distance(w1.xy, w3.xy), distance(w2.xy, w3.xy)));
    if (e > 1.5) bad = true;
    q = corner.y < 0.5 ? (corner.x < 0.5 ? w0 : w1) : (corner.x < 0.5 ? w2 : w3);
    depth = clamp(q.z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);
  }
  v_src = p;
  v_bad = bad ? 1.0 : 0.0;
  gl_Position = vec4(q.x / u_size.x * 2.0 - 1.0, q.y / u_size.y * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";
// Discarding a torn cell leaves its depth and stencil untouched, which is how the second pass
// finds the holes. The picture is read without filtering: at S = 2 a v_src of 10.25 reads texel
// 20.
const char* kWarpFs = R"(#version 330 core
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_src;
flat in float v_bad;
out vec4 o;
void main() {
  if (v_bad > 0.5) discard;
  if (u_dbg == 1) {
    o = vec4(fract(v_src / 32.0), 0.5, 1.0);
    return;
  }
  o = texelFetch(u_src, ivec2(floor((u_srcorg + v_src) * u_S)), 0);
}
)";
const char* kResolveVs = R"(#version 330 core
void main() {
  vec2 p = gl_VertexID == 0 ? vec2(-1.0, -1.0) : gl_VertexID == 1 ? vec2(3.0, -1.0) : vec2(-1.0, 3.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
// Runs over the warped picture and decides by class: around 3 takes the older picture if there is
// one, below 0.5 takes the source unmoved, the rest is discarded and keeps what the passes before
// left. Class 2 is neither warped nor restored, so it shows the base copy or the filling pass. The
// map has two texels per display pixel, hence 2.0 * p.
const char* kResolveFs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_has_prev;
uniform int u_dbg;
out vec4 o;
void main() {
  vec2 p = (gl_FragCoord.xy - u_org) / u_S;
  vec4 z = texelFetch(u_z, clamp(ivec2(floor(2.0 * p)), ivec2(0), ivec2(u_zsize) - 1), 0);
  ivec2 t = ivec2(floor(gl_FragCoord.xy - u_org + u_srcorg * u_S));
  float c = z.y;
  if (u_dbg == 2) {
    o = vec4(abs(c - 1.0) < 0.5 ? 0.0 : 1.0, abs(c - 2.0) < 0.5 ? 1.0 : 0.0,
             abs(c - 3.0) < 0.5 ? 1.0 : (c < 0.5 ? 0.5 : 0.0), 1.0);
    return;
  }
  if (abs(c - 3.0) < 0.5) {
    o = u_has_prev == 1 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
    return;
  }
  if (c > 0.5) discard;
  o = texelFetch(u_src, t, 0);
}
)";

// rp_resources fills both location structs by position, so a field moved here must move in its
// list there too.
struct WarpLoc {
  GLint z, zsize, zs, grid, size, ox, view, M, dbias, src, srcorg, S, dbg;
} s_wl;
struct ResolveLoc {
  GLint src, z, zsize, org, srcorg, S, prev, has_prev, dbg;
} s_rl;

void delete_program(GLuint* p) {
  if (*p && p_glDeleteProgram) p_glDeleteProgram(*p);
  *p = 0;
}

// Unset, empty or beginning with '0' means off; anything else, even "no", means on.
bool env_on(const char* name) {
  const char* v = getenv(name);
  return v && v[0] && v[0] != '0';
}

// The kept slot showing history frame li at the wanted size, -1 = none.
int slot_of(int32_t li, int pw, int ph, int S) {
  // The pixel size must match because the pictures are copied and fetched one to one. An S of 0 or
  // less leaves the scale unchecked.
  for (int i = 0; i < 2; ++i)
    if (li >= 0 && s_rp_ls_li[i] == li && s_rp_ls_fbo[i] && s_rp_ls_w[i] == pw && s_rp_ls_h[i] == ph &&
        (S <= 0 || s_rp_ls_S[i] == S))
      return i;
  return -1;
}

// Turns a frame's address into its index in the history array. A null frame or one outside that
// array gives -1, which slot_of never matches.
int32_t history_index(const FgRecordedFrame* f) {
  FgHistory* h = fg_history_instance();
  if (!h || !f) return -1;
  const uintptr_t at = (uintptr_t)f, first = (uintptr_t)h->frames;
  if (at < first || at >= first + sizeof h->frames) return -1;
  return (int32_t)((at - first) / sizeof(FgRecordedFrame));
}

// Rows of the motion of each fitted view at t, newer or older.
void camera_rows(float rows[48], bool older, float t) {
  // A view without a fit keeps zero rows. The warp then sends all its corners to the same screen
  // point, so its cells cover no pixels and the layer below shows.
  memset(rows, 0, 48 * sizeof(float));
  const uint32_t views = g_fg_cam_fit.views < 4 ? g_fg_cam_fit.views : 4;
  for (uint32_t v = 0; v < views; ++v) {
    float m[9], tr[3];
    const int ok = older ? fg_view_affine_older(&g_fg_cam_fit, (int)v, t, m, tr)
                         : fg_view_affine(&g_fg_cam_fit, (int)v, t, m, tr);
    if (!ok) continue;
    // Each view takes three rows of four floats, the translation last, to match u_M: row 1 of view
    // 2 starts at float 4 * (3 * 2 + 1) = 28.
    for (int r = 0; r < 3; ++r) {
      float* row = rows + 4 * (3 * v + r);
      row[0] = m[3 * r], row[1] = m[3 * r + 1], row[2] = m[3 * r + 2], row[3] = tr[r];
    }
  }
}

// Covers only part of what fg_reproject changes; program, vertex array, stencil test and depth
// function are set by hand at its end.
struct Saved {
  GLint viewport[4];
  GLint tex[3];  // 2D bindings of units 0 to 2
  GLboolean scissor, blend, depth;
};

// Counts the units down so that unit 0 is the active one afterwards. The framebuffer goes back to
// 0, not to the one bound before.
void restore(const Saved& s) {
  for (int u = 2; u >= 0; --u) {
    p_glActiveTexture(GL_TEXTURE0 + u);
    glBindTexture(GL_TEXTURE_2D, (GLuint)s.tex[u]);
  }
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  (s.scissor ? glEnable : glDisable)(GL_SCISSOR_TEST);
  (s.blend ? glEnable : glDisable)(GL_BLEND);
  (s.depth ? glEnable : glDisable)(GL_DEPTH_TEST);
}

// The way out once the state has been saved. The target may already hold the base copy by then, so
// 0 means no warp was made, not that the target is untouched.
int refuse(const Saved& s) {
  restore(s);
  ++s_rp_fallback;
  return 0;
}

// Expects the warp program, its other uniforms and the empty vertex array to be in place. Each
// display pixel costs six vertices, 460800 for 320 by 240.
void warp_pass(GLuint ztex, GLuint pic, const float rows[48], int w, int h) {
  p_glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, ztex);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, pic);
  p_glUniform4fv(s_wl.M, 12, rows);
  glDrawArrays(GL_TRIANGLES, 0, 6 * w * h);
}
}  // namespace

// s_rp_wprog doubles as the mark that everything is ready. On the first call the cost model is
// told of four cold samples, so that the set-up does not count as the normal cost of a frame.
int rp_resources(void) {
  if (s_rp_wprog) return 1;
  fg_cost_cold(fg_cost_instance(), 4);
  s_rp_rprog = build_program_ex(kResolveVs, kResolveFs, 0);
  s_rp_zprog = build_program_ex(kDepthVs, kDepthFs, 0);
  s_rp_wprog = build_program_ex(kWarpVs, kWarpFs, 0);
  if (s_rp_wprog && s_rp_rprog && s_rp_zprog && p_glGenVertexArrays && p_glBlitFramebuffer) {
    const GLuint w = s_rp_wprog, r = s_rp_rprog;
    s_wl = {p_glGetUniformLocation(w, "u_z"),     p_glGetUniformLocation(w, "u_zsize"),
            p_glGetUniformLocation(w, "u_zs"),    p_glGetUniformLocation(w, "u_grid"),
            p_glGetUniformLocation(w, "u_size"),  p_glGetUniformLocation(w, "u_ox"),
            p_glGetUniformLocation(w, "u_view"),  p_glGetUniformLocation(w, "u_M"),
            p_glGetUniformLocation(w, "u_dbias"), p_glGetUniformLocation(w, "u_src"),
            p_glGetUniformLocation(w, "u_srcorg"), p_glGetUniformLocation(w, "u_S"),
            p_glGetUniformLocation(w, "u_dbg")};
    s_rl = {p_glGetUniformLocation(r, "u_src"),    p_glGetUniformLocation(r, "u_z"),
            p_glGetUniformLocation(r, "u_zsize"),  p_glGetUniformLocation(r, "u_org"),
            p_glGetUniformLocation(r, "u_srcorg"), p_glGetUniformLocation(r, "u_S"),
            p_glGetUniformLocation(r, "u_prev"),   p_glGetUniformLocation(r, "u_has_prev"),
            p_glGetUniformLocation(r, "u_dbg")};
    const char* dbg = getenv("PSX_RP_DEBUG");
    s_rp_debug = dbg ? atoi(dbg) : 0;
    s_rp_noprev = env_on("PSX_RP_NOPREV") ? 1 : 0;
    p_glGenVertexArrays(1, &s_rp_vao);
    p_glGenBuffers(1, &s_rp_vbo);
    p_glBindVertexArray(s_rp_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    p_glEnableVertexAttribArray(0);
    // A vertex is 20 bytes: x, y, inverse depth and class, then the view at byte 16.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, (const void*)0);
    p_glEnableVertexAttribArray(1);
    p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, (const void*)16);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glGenVertexArrays(1, &s_rp_evao);
    return 1;
  }
  // One missing program or entry point makes the whole set useless, so all are deleted and the
  // mode is switched off.
  delete_program(&s_rp_rprog);
  delete_program(&s_rp_zprog);
  delete_program(&s_rp_wprog);
  s_fg_reproject = 0;
  return 0;
}

// Needs the GL context current. With s_rp_wprog at 0 the next rp_resources call builds everything
// again.
void rp_free(void) {
  delete_program(&s_rp_zprog);
  delete_program(&s_rp_wprog);
  delete_program(&s_rp_rprog);
  if (s_rp_vao) p_glDeleteVertexArrays(1, &s_rp_vao);
  if (s_rp_evao) p_glDeleteVertexArrays(1, &s_rp_evao);
  if (s_rp_vbo) p_glDeleteBuffers(1, &s_rp_vbo);
  s_rp_vao = s_rp_evao = s_rp_vbo = 0;
  rth_fg_release();  // the kept pictures
  rp_maps_free();
}

// Warps the kept pictures of two real frames to time t, 0 being `older` and 1 `source`. x, y0, w
// and h are display pixels, multiplied by S for the target. Returns 1 when the picture was made
// and 0 when it was not; `older` may be null, and then only the source is warped.
int fg_reproject(FgRecordedFrame* source, FgRecordedFrame* older, double t, uint32_t target_fbo, int x, int y0, int w,
                 int h, float x_offset, int S) {
  if (h < 1 || w < 1 || !source || !rp_resources()) return 0;
  // Vertex records are passed on only if they cover every primitive of the source; otherwise the
  // views are computed without them.
  const FgVertexState* states =
      s_fg_verts && (uint32_t)s_fg_verts_cap >= source->prims.count ? s_fg_verts : nullptr;
  rp_views_compute(source, &g_fg_cam_fit, states, &s_rp_views);
  Saved saved;
  glGetIntegerv(GL_VIEWPORT, saved.viewport);
  saved.scissor = glIsEnabled(GL_SCISSOR_TEST);
  saved.blend = glIsEnabled(GL_BLEND);
  saved.depth = glIsEnabled(GL_DEPTH_TEST);
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  for (int u = 0; u < 3; ++u) {
    p_glActiveTexture(GL_TEXTURE0 + u);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved.tex[u]);
  }
  p_glActiveTexture((GLenum)active);
  // The scissor would also clip the blit below.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);

  const int32_t li = history_index(source), li2 = history_index(older);
  const int src_slot = slot_of(li, w * S, h * S, S);
  if (src_slot < 0) return refuse(saved);
  const int old_slot = older ? slot_of(li2, w * S, h * S, 0) : -1;
  // Closer to the older frame, that frame leads if its picture is still kept: at t = 0.25 it is
  // warped first and the source fills its holes.
  bool mirror = t < 0.5 && old_slot >= 0;

  // The copy lies under everything, so a pixel that both passes drop still shows a real picture.
  const int base = mirror ? old_slot : src_slot;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_rp_ls_fbo[base]);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
  p_glBlitFramebuffer(0, 0, w * S, h * S, x * S, y0 * S, x * S + w * S, y0 * S + h * S, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);

  const int mw = 2 * w, mh = 2 * h;
  const uint64_t key = rp_map_key(w, li, s_fg_flips);
  // Ticks between the same two real frames reuse the map. The key is cleared before building, so a
  // failed build cannot pass for a finished map on the next call.
  if (key != s_rp_key || mw != s_rp_zw || mh != s_rp_zh) {
    s_rp_key = 0;
    if (!rp_build_newer(source, older, x_offset, mw, mh)) return refuse(saved);
    s_rp_key = key;
  }
  bool have_older = false;
  // Both passes share one x_offset, so an older frame with a different wide offset cannot take
  // part. Close to t = 1 its map is not worth building.
  if (older && t < 0.999 && old_slot >= 0 && older->valid && older->wide_offset == source->wide_offset) {
    // Derived from the newer map's key, so a change there also makes the older map stale.
    const uint64_t key2 = rp_older_key(li2, key);
    if (key2 == s_rp_key2 && mw == s_rp_zw2 && mh == s_rp_zh2) {
      have_older = true;
    } else {
      s_rp_key2 = 0;
      // A failure here is not fatal: the source is then warped alone.
      if (rp_build_older(source, older, x_offset, mw, mh, s_rp_views.largest)) {
        s_rp_key2 = key2;
        have_older = true;
      }
    }
  }

  const uint64_t t0 = rt_now_ns();
  float rows_new[48], rows_old[48];
  camera_rows(rows_new, false, (float)t);
  if (have_older) {
    camera_rows(rows_old, true, (float)t);
    ++s_rp_older_frames;
  }
  // The older frame cannot lead without its map.
  mirror = mirror && have_older;
  const int vx = x * S, vy = y0 * S, vw = w * S, vh = h * S;
  p_glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
  glViewport(vx, vy, vw, vh);
  // glClear ignores the viewport; the scissor keeps the clears below inside this picture's
  // rectangle.
  glScissor(vx, vy, vw, vh);
  glEnable(GL_SCISSOR_TEST);
  // Clears obey the write masks, so both are opened first.
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_STENCIL_TEST);
  p_glUseProgram(s_rp_wprog);
  p_glUniform1i(s_wl.src, 0);
  p_glUniform1i(s_wl.z, 1);
  p_glUniform2f(s_wl.zsize, (float)mw, (float)mh);
  p_glUniform1f(s_wl.zs, 2.0f);
  p_glUniform2f(s_wl.grid, (float)(w + 1), (float)(h + 1));
  p_glUniform2f(s_wl.size, (float)w, (float)h);
  p_glUniform2f(s_wl.ox, x_offset, 0.0f);
  p_glUniform4fv(s_wl.view, 4, &s_rp_views.centre[0][0]);
  p_glUniform2f(s_wl.srcorg, 0.0f, 0.0f);
  p_glUniform1f(s_wl.S, (float)S);
  p_glUniform1i(s_wl.dbg, s_rp_debug);
  p_glUniform1f(s_wl.dbias, 0.0f);
  p_glBindVertexArray(s_rp_evao);
  // The nearer frame in time leads; the other only fills where the leader tore.
  const GLuint znear = mirror ? s_rp_ztex2 : s_rp_ztex, pnear = s_rp_ls_tex[mirror ? old_slot : src_slot];
  const GLuint zfar = mirror ? s_rp_ztex : s_rp_ztex2;
  const GLuint pfar = have_older ? s_rp_ls_tex[mirror ? src_slot : old_slot] : 0;
  // At t = 0 the older frame leads and its unmoved picture is already there as the base copy, so
  // no warp is needed.
  if (!(t <= 0.001 && have_older)) {
    // Every pixel the leader draws is marked 1 in the stencil; holes stay 0.
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    warp_pass(znear, pnear, mirror ? rows_old : rows_new, w, h);
  }
  if (t > 0.001 && have_older) {
    // Only depth is cleared. The filling pass sorts by its own depths, while the stencil marks
    // keep it out of the leader's pixels.
    glClear(GL_DEPTH_BUFFER_BIT);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    warp_pass(zfar, pfar, mirror ? rows_new : rows_old, w, h);
  }
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  glDisable(GL_STENCIL_TEST);

  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Removes the warp's depths so that later draws into this target are not tested against them.
  glClear(GL_DEPTH_BUFFER_BIT);
  p_glUseProgram(s_rp_rprog);
  p_glUniform1i(s_rl.src, 0);
  p_glUniform1i(s_rl.z, 1);
  p_glUniform1i(s_rl.prev, 2);
  p_glUniform2f(s_rl.zsize, (float)mw, (float)mh);
  p_glUniform2f(s_rl.org, (float)vx, (float)vy);
  p_glUniform2f(s_rl.srcorg, 0.0f, 0.0f);
  p_glUniform1f(s_rl.S, (float)S);
  // Only when the source leads can the older picture stand in for class 3; with the older frame
  // leading, u_src already is that picture.
  p_glUniform1i(s_rl.has_prev, !mirror && old_slot >= 0 && !s_rp_noprev ? 1 : 0);
  p_glUniform1i(s_rl.dbg, s_rp_debug);
  p_glActiveTexture(GL_TEXTURE2);
  // Falls back to the source picture so that the sampler has a valid texture bound even when
  // u_has_prev is 0.
  glBindTexture(GL_TEXTURE_2D, s_rp_ls_tex[old_slot >= 0 ? old_slot : src_slot]);
  p_glActiveTexture(GL_TEXTURE1);
  // Map and picture both come from the leading frame; mixing them would restore areas by the other
  // frame's classes.
  glBindTexture(GL_TEXTURE_2D, mirror ? s_rp_ztex2 : s_rp_ztex);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_rp_ls_tex[mirror ? old_slot : src_slot]);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  s_rp_t_w = (double)(rt_now_ns() - t0) * 1e-6;

  p_glBindVertexArray(0);
  p_glUseProgram(0);
  restore(saved);
  ++s_rp_frames;
  return 1;
}
