// One stereo or local pair: the same guest drawing code run once per eye, each in its own transaction from the
// same machine state, published together only when both eyes drew from identical checkpoints. The per-pair
// budget decides (for stereo only) when pairs are shed. Guest thread; pairs never nest.
#include "present/stereo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host_time.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/gte_api.h"
#include "overlay/overlay_api.h"
#include "platform/plat_time.h"
#include "present/present_hook_calls.h"
#include "present/render_pass_internal.h"

namespace {

// Draws a left and a right eye through render_transaction and hands the staged result on as one
// pair. render_pair validates the request, sets the shed budget, may skip the pair, then runs both
// eyes, compares their checkpoints and either publishes or resets the stage. The measured time
// goes back to the shed policy and steers later decisions. psx_mod_render_capture_rgba_pair uses
// the same stage but reads the pixels into the caller's buffer instead of publishing. s_busy keeps
// the two entries from overlapping.
struct EyeCall {
  StereoEyeFn fn;
  void* user;
  uint32_t eye;
};

RenderStereoStats s_st;
// Nonzero while eye code runs; a call to either entry from inside an eye callback then returns 0,
// and render_pair does so before counting an attempt.
int s_busy = 0;
double s_plugin_budget = 0;
int s_env_budget_read = 0;
double s_env_budget = 0;
int s_shed_reset_valid = 0;
uint32_t s_shed_period = 0, s_shed_w = 0, s_shed_h = 0;
uint64_t s_prev_streak = 0;
uint32_t s_prev_streak_ms = 0;
double s_trace_prev_start = -1;  // ms of the last traced pair's start, -1 none

int stereo_eye_draw(CPUState* ctx, void* user, uint32_t) {
  EyeCall* c = static_cast<EyeCall*>(user);
  const int r = c->fn(ctx, c->user, c->eye);
  // The view the eye drew with, as the plugin left it.
  GteRenderView after{};
  gte_render_view_get(&after);
  s_st.eye_view[c->eye & 1][0] = after.x;
  s_st.eye_view[c->eye & 1][1] = after.y;
  s_st.eye_view[c->eye & 1][2] = after.z;
  return r;
}

double ms_now() { return double(plat_perf_counter()) * 1000.0 / double(plat_perf_frequency()); }

}  // namespace

extern "C" {

int stereo_pair_busy(void) { return s_busy; }
// Only values strictly between 0 and 1000 are kept; others, NaN included, become 0, which means no
// plugin budget.
void stereo_set_plugin_budget(double ms) { s_plugin_budget = ms > 0 && ms < 1000 ? ms : 0; }
double stereo_plugin_budget(void) { return s_plugin_budget; }
void stereo_reset_budget(void) {
  stereo_shed_policy_reset();
  s_shed_reset_valid = 0;
  s_plugin_budget = 0;
  s_st.budget_resets++;
}

// The environment budget wins over the plugin's, and the plugin's over the one derived from the
// period; budget_source records which was used. The environment is read once, and its value
// survives both reset functions.
double shed_budget_ms(uint32_t period) {
  if (!s_env_budget_read) {
    s_env_budget_read = 1;
    const char* v = std::getenv("PSX_STEREO_SHED_BUDGET_MS");
    char* end = nullptr;
    const double d = v && *v ? std::strtod(v, &end) : 0;
    // The number must fill the whole string: 12.5 is taken, while 12ms leaves end at the m and
    // gives 0, so the next source is tried.
    s_env_budget = v && *v && end && !*end && d > 0 && d < 1000 ? d : 0;
  }
  if (s_env_budget > 0) {
    s_st.budget_source = 2;
    return s_env_budget;
  }
  if (s_plugin_budget > 0) {
    s_st.budget_source = 1;
    return s_plugin_budget;
  }
  s_st.budget_source = 0;
  // Cycles divided by 33868.8 are milliseconds, and the budget is 80 percent of the period. With
  // 564480 cycles per vblank and a period of 2, that is 33.33 ms times 0.8, about 26.7 ms.
  return double(period) * double(g_psx_vblank_cycles) / 33868.8 * 0.8;
}

void render_stereo_reset_session(void) {
  std::memset(&s_st, 0, sizeof s_st);
  // Zero would name the first eye, so "no eye" needs -1.
  s_st.last_eye = -1;
  s_st.last_failed_eye = -1;
  s_shed_reset_valid = 0;
  s_plugin_budget = 0;
  s_prev_streak = 0;
  s_trace_prev_start = -1;
  s_busy = 0;
  stereo_shed_policy_reset();
}

void render_stereo_get_stats(RenderStereoStats* out) {
  if (!out) return;
  RenderPassStats rs;
  render_pass_get_stats(&rs);
  *out = s_st;
  // Must follow the struct copy, which would otherwise overwrite the checkpoint counts.
  render_pass_checkpoint_counts(&out->checkpoint_saves, &out->checkpoint_reuses, &out->checkpoint_ram_bytes);
  if (!out->last_failure) out->last_failure = "";
  if (!out->last_failed_reason) out->last_failed_reason = "";
}

// Returns 1 only for a published pair; refused, shed and failed pairs return 0 and are told apart
// by their counters. A shed pair leaves last_failure as it was.
int render_pair(CPUState* ctx, const void* request, StereoEyeFn eye, void* user, int local) {
  // 1.
  if (s_busy) return 0;
  s_st.attempts++;
  s_st.last_eye = -1;
  // 2.
  RenderPassRequest r{};
  if (request) std::memcpy(&r, request, sizeof r);
  // The rectangle must fit 1024 by 512: x 704 with w 320 ends at 1024 and passes, x 705 does not.
  if (!ctx || !request || !eye || r.size < 16 || !r.w || !r.h || r.parameter < 1 || r.parameter > 8 ||
      r.x + r.w > 1024 || r.y + r.h > 512) {
    s_st.refused++;
    s_st.last_failure = "arguments";
    return 0;
  }
  // 3.
  if (transaction_status(local ? 3 : 1)) {
    s_st.refused++;
    s_st.last_failure = "status";
    return 0;
  }
  const uint32_t period = r.parameter;
  // 4.
  int traced = 0;
  if (psx_frame_trace_enabled()) {
    traced = psx_frame_trace_open();
    const double now = ms_now();
    const double since = s_trace_prev_start >= 0 && now > s_trace_prev_start ? now - s_trace_prev_start : 0;
    psx_frame_trace_add(0, uint64_t(since * 1000.0));
    s_trace_prev_start = now;
    psx_frame_trace_attempt(s_st.attempts, 0, 0);
  }
  // 5.
  s_st.budget_ms = shed_budget_ms(period);
  // Pair times measured at another period or size say little about this one, so a change in any of
  // them restarts the policy.
  if (!s_shed_reset_valid || s_shed_period != period || s_shed_w != r.w || s_shed_h != r.h) {
    s_st.budget_resets++;
    s_shed_reset_valid = 1;
    s_shed_period = period;
    s_shed_w = r.w;
    s_shed_h = r.h;
    stereo_shed_policy_reset();
  }
  stereo_shed_policy_set_budget(s_st.budget_ms);
  // 6. Local pairs are the other player's view: never shed.
  const uint64_t start_ms = psx_host_mono_ms();
  // Shedding is decided before the cycle flush and before s_busy is set, so this return has
  // neither to undo.
  if (!local && stereo_shed_policy_should_shed(start_ms)) {
    s_st.shed++;
    s_st.stale_frames++;
    s_st.shed_streak = stereo_shed_policy_streak_sheds();
    if (s_st.shed_streak > s_st.shed_streak_max) s_st.shed_streak_max = s_st.shed_streak;
    s_st.shed_streak_ms = stereo_shed_policy_streak_ms(start_ms);
    s_st.shedding = 1;
    s_prev_streak = s_st.shed_streak;
    s_prev_streak_ms = s_st.shed_streak_ms;
    if (psx_frame_trace_enabled()) {
      psx_frame_trace_attempt(s_st.attempts, uint32_t(s_st.shed_streak), s_st.shed_streak_ms);
      psx_frame_trace_flag(0x2 | 0x4);
    }
    if (traced) psx_frame_trace_commit();
    return 0;
  }
  // 7.
  if (s_prev_streak)
    std::printf("tovrik: stereo shed streak ended after %llu skipped, %u ms\n", (unsigned long long)s_prev_streak,
                s_prev_streak_ms);
  s_prev_streak = 0;
  s_st.shedding = stereo_shed_policy_shedding();
  // 8.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  // Taken after the flush above: cycles still held back could otherwise reach the counter between
  // the eyes and fail the pair as checkpoint_changed.
  const uint64_t cycle0 = psx_cycle_count, stores0 = g_guest_store_count;
  RenderPassStats rs0;
  render_pass_get_stats(&rs0);
  s_st.last_failure = nullptr;
  std::memset(s_st.eye_cycles, 0, sizeof s_st.eye_cycles);
  std::memset(s_st.eye_hashes, 0, sizeof s_st.eye_hashes);
  gl_renderer_stereo_stage_reset();
  RenderPassRequest er{16, 0, r.x, r.y, r.w, r.h};
  EyeCall calls[2] = {{eye, user, 0}, {eye, user, 1}};
  s_busy = 1;
  render_pass_bump_plan_serial();
  render_pass_set_pair_flags(0, 0, 0);
  const double t0 = ms_now();
  const char* reason = nullptr;
  int failed_eye = -1;
  // 9.
  for (int e = 0; e < 2 && !reason; e++) {
    s_st.last_eye = e;
    // For the second eye this checks that the first left neither cycles nor guest stores behind;
    // otherwise the eyes would start from different states.
    if (psx_cycle_count != cycle0 || g_guest_store_count != stores0) {
      reason = "checkpoint_changed";
      failed_eye = e;
      break;
    }
    RenderPassStats before;
    render_pass_get_stats(&before);
    const int ran = render_transaction(ctx, &er, stereo_eye_draw, &calls[e], local ? e + 2 : e);
    s_st.eye_cycles[e] = cycle0;
    s_st.eye_hashes[e] = render_pass_checkpoint_hash();
    if (!ran) {
      RenderPassStats after;
      render_pass_get_stats(&after);
      const char* why = render_pass_last_reason();
      // The render pass's own reason comes first; without one, a moved abort counter separates an
      // aborted eye from one refused or discarded.
      reason = why ? why : after.aborted != before.aborted ? "eye_abort" : "eye_refused_or_discarded";
      failed_eye = e;
    }
  }
  // 10.
  RenderPassStats rs1;
  render_pass_get_stats(&rs1);
  if (!reason && (rs1.verify_mismatch != rs0.verify_mismatch || s_st.eye_cycles[0] != s_st.eye_cycles[1] ||
                  (render_pass_verification_enabled() && s_st.eye_hashes[0] != s_st.eye_hashes[1])))
    reason = "eye_checkpoint_mismatch";
  // 11.
  s_st.last_pair_ms = ms_now() - t0;
  int ok = 0;
  if (!reason) {
    // The attempt number becomes the pair id, so ids can have gaps: if attempt 4 publishes, 5 is
    // shed and 6 publishes, last_pair_id goes from 4 to 6.
    if (gl_renderer_stereo_publish(s_st.attempts, cycle0, s_st.eye_view)) {
      ok = 1;
      s_st.pairs++;
      s_st.last_pair_id = s_st.attempts;
      s_st.last_guest_cycle = cycle0;
    } else {
      reason = "pair_publish";
    }
  }
  // 12.
  if (!ok) {
    s_st.failed++;
    s_st.last_failure = reason;
    s_st.last_failed_attempt = s_st.attempts;
    s_st.last_failed_eye = failed_eye;
    s_st.last_failed_reason = reason;
    s_st.retained_pair_id = s_st.last_pair_id;
    gl_renderer_stereo_stage_reset();
    s_st.stale_frames++;
  }
  // 13.
  stereo_shed_policy_note_pair(s_st.last_pair_ms, start_ms, ok);
  s_st.avg_pair_ms = stereo_shed_policy_avg_ms();
  s_st.last_pair_age_ms = stereo_shed_policy_pair_age_ms(psx_host_mono_ms());
  s_st.shedding = stereo_shed_policy_shedding();
  // 14.
  if (psx_frame_trace_enabled()) {
    psx_frame_trace_add(1, uint64_t(s_st.last_pair_ms * 1000.0));
    psx_frame_trace_result(ok, ok ? s_st.last_pair_id : 0, ok ? -1 : failed_eye, ok ? nullptr : reason);
  }
  if (traced) psx_frame_trace_commit();
  // 15.
  s_busy = 0;
  return ok;
}

int psx_mod_render_capture_rgba_pair(CPUState* ctx, const void* request, RenderPassCallback cb, void* left,
                                     void* right, uint8_t* dst, uint64_t length) {
  RenderPassRequest r{};
  if (request) std::memcpy(&r, request, sizeof r);
  // A pixel takes 4 bytes per eye, hence the 8: 320 by 240 needs at least 614400 bytes in dst. The
  // product is widened to 64 bits before multiplying.
  if (!ctx || !request || !cb || !dst || s_busy || r.size < 16 || !r.w || !r.h || r.x + r.w > 1024 ||
      r.y + r.h > 512 || length < uint64_t(r.w) * r.h * 8u || transaction_status(1))
    return 0;
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  const double t0 = ms_now();
  s_busy = 1;
  render_pass_bump_plan_serial();
  gl_renderer_stereo_stage_reset();
  RenderPassRequest er{16, 0, r.x, r.y, r.w, r.h};
  render_pass_set_pair_flags(1, 1, 0);
  int ok = render_transaction(ctx, &er, cb, left, 0);
  if (ok) ok = render_transaction(ctx, &er, cb, right, 1);
  render_pass_set_pair_flags(0, 0, 0);
  const double t1 = ms_now();
  psx_frame_trace_add(19, uint64_t((t1 - t0) * 1000.0));
  int read = 0;
  if (ok) {
    // The stage has to be read before the reset below.
    read = gl_renderer_stereo_stage_readback_pair(r.w, r.h, dst);
    psx_frame_trace_add(20, uint64_t((ms_now() - t1) * 1000.0));
  }
  gl_renderer_stereo_stage_reset();
  s_busy = 0;
  psx_frame_trace_add(18, uint64_t((ms_now() - t0) * 1000.0));
  return read;
}

}  // extern "C"
