// Admission of frame-generation render passes: how much time is spare, what one pass costs for the current
// capture size, and so how many phases a plan may run. Guest thread (the render thread is taken first when it
// runs); allocates nothing.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "host/host_values.h"
#include "platform/plat_time.h"
#include "present/render_pass_internal.h"

namespace {

// Callers report idle, present and pass ticks as they occur; a gl_renderer_pass_plan call closes
// those sums, turns them into a budget and has render_pass_plan_phases choose the phases. After a
// pass has run, gl_renderer_pass_note_cost feeds its measured ticks to the cost model and to the
// sum the next plan reads as prior pass time. psx_mod_render_pass_plan wraps the planner with
// argument checks and opens a generation only when at least one phase was planned.
struct Ticks {
  uint64_t acc, last;
  void roll() {
    last = acc;
    acc = 0;
  }
};

RenderPassCostModel s_cost;
// The capture size the samples in s_cost were measured at; they do not carry over to another size.
int s_cost_w = 0, s_cost_h = 0;
Ticks s_idle, s_present, s_pass;
double s_present_cost_avg = 0;
uint32_t s_source_intervals = 0;
RenderPassPlanDiag s_diag;
uint64_t s_rewarms = 0;

int budget_percent() {
  // Parsed once, on the first call. Only a whole decimal number from 5 to 100 counts: "75" gives
  // 75, while "4" or "75%" gives 80.
  static const int pct = [] {
    const char* v = std::getenv("PSX_RENDER_PASS_BUDGET");
    if (!v || !*v) return 80;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (end == v || *end || n < 5 || n > 100) ? 80 : int(n);
  }();
  return pct;
}

}  // namespace

extern "C" {

void render_pass_note_idle_ticks(uint64_t t) { s_idle.acc += t; }
void render_pass_note_present_ticks(uint64_t t) { s_present.acc += t; }
void render_pass_note_present_cost(double t) { s_present_cost_avg = render_pass_ema(s_present_cost_avg, t); }
void render_pass_note_source_interval(void) { s_source_intervals++; }
uint64_t gl_renderer_pass_rewarms(void) { return s_rewarms; }

void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out) {
  gl_rth_acquire("pass_plan_diag");
  if (out) std::memcpy(out, &s_diag, sizeof *out);
}

int gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint16_t* phases, uint32_t capacity, uint32_t* out_wanted) {
  gl_rth_acquire("pass_plan");
  if (out_wanted) *out_wanted = 0;
  // Rolled ahead of the refusals below, so a refused plan still closes its interval and old ticks
  // do not pile up in the next budget.
  s_idle.roll();
  s_pass.roll();
  s_present.roll();
  const uint32_t intervals = s_source_intervals;
  s_source_intervals = 0;
  double interval = 0, next_slot = 0, next_present = 0;
  if (!capacity || !phases || !g_render_pass_seams.gl_renderer_pass_ready() || !intervals ||
      !g_render_pass_seams.render_pass_blend_schedule(&interval, &next_slot, &next_present) || !(interval > 0) ||
      !(next_present > 0))
    return 0;
  const double pct = budget_percent();
  int cw = 0, ch = 0;
  g_render_pass_seams.render_pass_blend_capture_size(&cw, &ch);
  uint64_t gens = 17;
  if (cw > 0 && ch > 0) {
    // A 4096 by 2048 capture gives 268435456 / 100663296 = 2, so max_count is at most 1; 1024 by
    // 512 gives 42, is cut to 17 and allows at most 16.
    gens = (uint64_t(1) << 28) / (uint64_t(cw) * uint64_t(ch) * 4 * 3);
    if (gens > 17) gens = 17;
  }
  if (gens < 2) return 0;
  const uint32_t max_count = uint32_t(capacity < gens - 1 ? capacity : gens - 1);
  const double freq = double(plat_perf_frequency());
  const double hz = g_render_pass_seams.render_pass_blend_source_hz();
  if (!(hz > 0)) return 0;
  const double per_frame = freq / hz;
  const bool cost_holds = cw == s_cost_w && ch == s_cost_h;
  RenderPassPlan plan{};
  plan.first_flip = next_slot;
  plan.flip_interval = interval;
  plan.window_start = next_present + double(offset) * per_frame;
  plan.window_length = double(period) * per_frame;
  plan.cost = cost_holds ? render_pass_cost_estimate(&s_cost) : 0;
  const double reserve = 2 * s_present_cost_avg;
  // With 30000 idle ticks, 12000 present ticks and an average present cost of 5000, spare is 42000
  // - 10000 = 32000.
  double spare = double(s_idle.last) + double(s_present.last) - reserve;
  if (spare < 0) spare = 0;
  plan.budget = render_pass_budget(spare, double(s_pass.last), plan.window_length, pct / 100);
  plan.max_count = max_count;
  uint32_t cand = 0;
  int n = render_pass_plan_phases(&plan, phases, &cand);
  if (out_wanted) *out_wanted = cand;
  // A nonzero answer replans at cost 0, which rewrites phases and n; out_wanted keeps the count
  // from the first run.
  if (cand && cost_holds && render_pass_cost_note_plan(&s_cost)) {
    s_rewarms++;
    plan.cost = 0;
    n = render_pass_plan_phases(&plan, phases, &cand);
  }
  const double ms = 1000.0 / freq;
  s_diag.plans++;
  s_diag.frame = s_frame_count;
  s_diag.idle_ms = double(s_idle.last) * ms;
  s_diag.present_ms = double(s_present.last) * ms;
  s_diag.prior_pass_ms = double(s_pass.last) * ms;
  s_diag.present_reserve_ms = reserve * ms;
  s_diag.spare_ms = spare * ms;
  s_diag.frame_ms = plan.window_length * ms;
  s_diag.cost_ms = plan.cost * ms;
  s_diag.budget_ms = plan.budget * ms;
  s_diag.wanted = cand;
  s_diag.planned = uint32_t(n);
  if (cand && !n && !(plan.budget > 0)) s_diag.zero_credit_refusals++;
  return n;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
  gl_rth_acquire("pass_note_cost");
  int cw = 0, ch = 0;
  g_render_pass_seams.render_pass_blend_capture_size(&cw, &ch);
  // A new capture size discards the old samples before this one is added, after which plans at
  // this size use the estimate again.
  if (cw != s_cost_w || ch != s_cost_h) {
    std::memset(&s_cost, 0, sizeof s_cost);
    s_cost_w = cw;
    s_cost_h = ch;
  }
  render_pass_cost_add(&s_cost, double(ticks), g_render_pass_seams.gl_renderer_pass_allocated());
  s_pass.acc += ticks;
  if (s_dyn_on) s_dyn_ledger.pass_ticks += ticks;
}

int psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint16_t* phases, uint32_t capacity) {
  // Comes before the argument checks, so even a refused call leaves no earlier generation open.
  render_pass_clear_open_generation();
  if (offset > 8 || period < 1 || period > 8 || !phases || !capacity || transaction_status(0) != 0) return 0;
  uint32_t wanted = 0;
  const int n = gl_renderer_pass_plan(period, offset, phases, capacity, &wanted);
  render_pass_count_plan(wanted, uint32_t(n > 0 ? n : 0));
  if (n <= 0) return 0;
  render_pass_open_generation(period);
  return n;
}

}  // extern "C"
