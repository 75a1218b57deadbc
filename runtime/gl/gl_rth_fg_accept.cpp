// Frame generation's side of an accepted plan, at a real present on the render thread: the camera fit between the
// two latest frame lists, the held real frame (its present record copied out of the ring, since the tick reads its
// on-screen images vblanks later when the producer may have reused that ring space, then presented into
// presentation's capture), the kept copy of each newer scene, and the schedule that arms the tick. Also the
// cost of the generated frames the tick measured, collected at every real frame. Render thread only.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "present/fg_wire.h"
#include "present/present_commands.h"

uint8_t* s_fg_real_p = nullptr;
uint64_t s_fg_real_cap = 0;
uint64_t s_fg_rejected = 0;
char s_fg_reject_why[64] = "";
double s_fg_last_match_ms = 0.0;
std::atomic<uint64_t> s_fg_gen_cost_seq{0}, s_fg_gen_cost_ns{0}, s_fg_gen_measured{0};
double s_fg_gen_cpu_ms = 0.0, s_fg_gen_gpu_ms = 0.0;
uint32_t s_rp_ls_tex[2] = {}, s_rp_ls_fbo[2] = {};
int32_t s_rp_ls_w[2] = {}, s_rp_ls_h[2] = {}, s_rp_ls_S[2] = {}, s_rp_ls_li[2] = {-1, -1}, s_rp_ls_new = -1;

namespace {
constexpr int kSiteSceneFlat = 15101, kSiteSceneTex = 15102;
uint64_t s_kept_flip[2] = {};  // the real frame (s_fg_flips) each kept picture shows

uint64_t record_bytes(const uint8_t* p) {
  PresentCommandPayload h;
  memcpy(&h, p, sizeof h);
  uint64_t n = sizeof h;
  for (int i = 0; i < kPresentImages; ++i)
    if ((h.image_flags >> i) & 1u && h.image_w[i] > 0 && h.image_h[i] > 0) n += 4ull * h.image_w[i] * h.image_h[i];
  return n;
}
}  // namespace

void rth_fg_copy_scene(const GlFgList& b, int32_t newer) {
  const int slot = (s_rp_ls_new + 1) & 1;
  s_rp_ls_li[slot] = -1;
  // The other picture names the older frame only when it was kept at the real frame just before: a history index
  // freed in between may be recording another frame by now.
  if (s_kept_flip[slot ^ 1] + 1 != s_fg_flips) s_rp_ls_li[slot ^ 1] = -1;
  GLuint src = 0;
  if (g_wide_w > 0)
    for (int i = 0; i < kGlWideSlots && !src; ++i)
      if (s_wide_fbo[i] && s_wide_base[i] == b.present_x) src = s_wide_fbo[i];
  const bool wide = src != 0;
  if (!wide) src = s_hr_fbo;
  const int y0 = b.present_y < 0 ? 0 : b.present_y > 512 ? 512 : b.present_y;
  const int y1e = b.present_y + b.disp_h, y1 = y1e < 0 ? 0 : y1e > 512 ? 512 : y1e;
  const int S = s_hr_scale, w = (wide ? g_wide_w : b.disp_w) * S, h = (y1 - y0) * S;
  if (!src || w <= 0 || h <= 0) return;
  if (!s_rp_ls_tex[slot] || s_rp_ls_w[slot] != w || s_rp_ls_h[slot] != h) {
    if (s_rp_ls_fbo[slot]) p_glDeleteFramebuffers(1, &s_rp_ls_fbo[slot]);
    if (s_rp_ls_tex[slot]) glDeleteTextures(1, &s_rp_ls_tex[slot]);
    s_rp_ls_fbo[slot] = 0;
    s_rp_ls_w[slot] = s_rp_ls_h[slot] = 0;
    s_rp_ls_tex[slot] = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    fg_cost_cold(fg_cost_instance(), 3);
    if (!make_fbo(&s_rp_ls_fbo[slot], s_rp_ls_tex[slot], 0)) return;  // printed; the copy is abandoned
    s_rp_ls_w[slot] = w, s_rp_ls_h[slot] = h;
  }
  gl_flush_batches(kSiteSceneFlat, kSiteSceneTex);
  const int sx = wide ? 0 : b.present_x * S;
  fg_blit2(src, s_rp_ls_fbo[slot], sx, y0 * S, 0, 0, w, h);
  const int centre = g_wide_w - 2 * g_wide_off;
  if (wide && s_wide_fast && !s_rths_vp_w && !s_rths_bg_full && !view_enabled && centre > 0)
    fg_blit2(s_hr_fbo, s_rp_ls_fbo[slot], b.present_x * S, y0 * S, g_wide_off * S, 0, centre * S, h);
  if (s_hiw) return;  // the window tiles hold the picture: nothing usable was copied
  s_rp_ls_S[slot] = S;
  s_rp_ls_li[slot] = newer;
  s_kept_flip[slot] = s_fg_flips;
  s_rp_ls_new = slot;
}

// At every real frame shown from the buffer being recorded: reprojection warps from the newer scene, and a redraw
// of the older frame at the next real frame lays it over this picture, whose shapes its moved geometry covers (the
// newer picture's would show round their edges).
void rth_fg_keep_picture(void) {
  if (s_fg_newer >= 0) rth_fg_copy_scene(s_fg_l[s_fg_newer], s_fg_newer);
}

void rth_fg_collect_costs(void) {
  if (s_fg_qok != 1 || !p_glGetQueryObjectui64v) return;
  FgCostModel* model = fg_cost_instance();
  while (s_fg_qt < s_fg_qh) {
    const int slot = (int)(s_fg_qt & 3);
    GLuint64 avail = 0, gpu = 0;
    p_glGetQueryObjectui64v(s_fg_q[slot], GL_QUERY_RESULT_AVAILABLE, &avail);
    if (!avail) break;
    p_glGetQueryObjectui64v(s_fg_q[slot], GL_QUERY_RESULT, &gpu);
    const uint64_t cpu = s_fg_q_cpu[slot], cost = gpu > cpu ? gpu : cpu;
    fg_cost_add(model, (double)cost * 1e-9, s_fg_fit_s);
    fg_publish_estimate(model->estimate);
    s_fg_gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);
    s_fg_gen_cost_ns.fetch_add(cost, std::memory_order_relaxed);
    s_fg_gen_measured.fetch_add(1, std::memory_order_relaxed);
    s_fg_gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);
    s_fg_gen_gpu_ms = (double)gpu * 1e-6;
    s_fg_gen_cpu_ms = (double)cpu * 1e-6;
    ++s_fg_qt;
  }
}

int rth_fg_fit(int32_t n) {
  // The fit reads the recorded history (its primitives are made there at each rotation) and leaves the vertex
  // states where the tick's replay and reprojection's maps read them.
  const char* why = nullptr;
  const int ok = fg_fit_generation(s_fg_older, s_fg_newer, s_fg_reproject, n, &why);
  s_fg_last_match_ms = (double)g_fg_gen.match_ns * 1e-6;
  s_fg_src_older = ok && !g_fg_gen.placed_newer ? 1 : 0;
  s_fg_verts = ok ? g_fg_gen.states : nullptr;
  s_fg_verts_cap = ok ? g_fg_gen.capacity / 3 : 0;
  if (ok || s_fg_force) return 1;
  ++s_fg_rejected;
  snprintf(s_fg_reject_why, sizeof s_fg_reject_why, "%s", why ? why : "camera fit failed");
  return 0;
}

void rth_fg_accept(uint16_t op, const uint8_t* p, int32_t n) {
  // 1. The held real frame, with its images, presented into the capture.
  const uint64_t bytes = record_bytes(p);
  if (bytes > s_fg_real_cap) {
    auto* grown = static_cast<uint8_t*>(realloc(s_fg_real_p, bytes));
    if (!grown) {  // nothing to hold: shown at once, as without a plan
      s_fg_last_n = 0;
      s_fg_shown_flips = s_fg_flips;
      rth_present_payload(op, reinterpret_cast<const PresentCommandPayload*>(p));
      return;
    }
    s_fg_real_p = grown;
    s_fg_real_cap = bytes;
  }
  memcpy(s_fg_real_p, p, bytes);
  s_fg_held_flip = s_fg_flips;
  s_fg_real_kept = 0;
  s_fg_capture_real = 1;
  rth_present_payload(op, reinterpret_cast<const PresentCommandPayload*>(s_fg_real_p));
  s_fg_capture_real = 0;
  // 2. The sequence, and the tick armed for its first frame. Its clock starts when the held frame is ready to show,
  // after its capture: a renderer that draws lazily (a software rasteriser) draws the whole frame only when the
  // capture reads it, and counting that from the present command would spend the generated frames' phases on it.
  const uint64_t t0 = rt_now_ns();
  const double r = s_fg_flip_vb / fg_guest_rate();
  s_fg_pa = s_fg_older;
  s_fg_pb = s_fg_newer;
  s_fg_n = n;
  s_fg_k = 1;
  s_fg_flip_ns = (uint64_t)(r * 1e9);
  s_fg_step_ns = (uint64_t)(fg_step_s(r, s_fg_refresh_hz, n) * 1e9);
  if (!(s_fg_due >= t0 && s_fg_due <= t0 + s_fg_step_ns)) s_fg_due = t0;
  // A display slot kept from the last sequence is where the first generated frame shows, one step after the real
  // frame before it: the phases count from there, so that frame k reads k steps into the guest interval. Counted
  // from the held frame's arrival instead, a present that finishes early in the slot would push every phase towards
  // the next real frame, and the in-between pictures would all but repeat it.
  s_fg_t0 = s_fg_due;
  s_fg_pending = 1;
  s_fg_pending_count = n;
  s_fg_last_planned = n;
  s_fg_last_n = n;
  s_fg_bp_seen = rt_backpressure_events();
  const uint64_t next = g_rth_fg_seams.fg_tick(nullptr, rt_now_ns());
  if (next) rt_tick_at(next);
}

void rth_fg_release(void) {
  for (int i = 0; i < 2; ++i) {
    if (s_rp_ls_fbo[i]) p_glDeleteFramebuffers(1, &s_rp_ls_fbo[i]);
    if (s_rp_ls_tex[i]) glDeleteTextures(1, &s_rp_ls_tex[i]);
    s_rp_ls_fbo[i] = s_rp_ls_tex[i] = 0;
    s_rp_ls_w[i] = s_rp_ls_h[i] = s_rp_ls_S[i] = 0;
    s_rp_ls_li[i] = -1;
  }
  s_rp_ls_new = -1;
}

extern "C" void rth_fg_handover(void) {
  if (!s_fg_pending) return;
  if (s_fg_k <= s_fg_n) ++s_fg_flushed;
  g_rth_fg_seams.fg_present_real();
}
