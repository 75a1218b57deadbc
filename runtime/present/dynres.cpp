// The internal-scale and render-thread cost controllers of dynamic resolution: windows of samples, steps down to a
// predicted load, steps up after calm headroom, per-level up-blocks, the not-resolution-bound undo with its
// doubling down-block, gaps and holds. Pure functions of the caller's record; main (guest) thread.
#include "present/dynres.h"

#include <algorithm>
#include <cmath>

namespace {

// A time so far in the past that every "now - time >= spacing" test passes. It doubles as the "not
// set" mark, which is why entry times are tested with > kNever.
constexpr double kNever = -1e9;
// Slack for sums of frame budgets, which may land a rounding error short of the window or calm
// length and would otherwise need one more frame or window.
constexpr double kEps = 1e-9;

bool valid_level(int32_t level) { return level >= 0 && level < DYNRES_LEVELS; }

// Predicted load at `to` from one measured at `from`, with `s` the share of the load that scales with the area.
double predict(double s, double load, int32_t from, int32_t to) {
  if (from <= 0 || to <= 0) return load;
  const double r = double(to) / double(from);
  return load * (r * r * s + (1.0 - s));
}

// The share learned from a step from `from` to `to` whose load went from `before` to `after`.
void learn_share(double* share, double rate, double before, double after, int32_t from, int32_t to) {
  if (!(before > 0.05) || from == to || from <= 0 || to <= 0) return;
  const double r2 = double(to) * double(to) / (double(from) * double(from));
  double r = (after / before - 1.0) / (r2 - 1.0);
  if (!std::isfinite(r)) return;
  r = std::clamp(r, 0.1, 0.95);
  *share += rate * (r - *share);
}

// Fields both controllers share under the same names.
template <typename C, typename P>
void init_common(C* c, const P& p, int32_t min_level, int32_t max_level, int32_t start) {
  c->params = p;
  // The order matters: max is settled first, then min inside it, then start inside both. A min of
  // 5 with a max of 3 ends as 3 and 3.
  c->max_level = std::clamp(max_level, 1, 32);
  c->min_level = std::clamp(min_level, 1, c->max_level);
  c->level = std::clamp(start, c->min_level, c->max_level);
  c->share = p.initial_share;
  c->hold_until = kNever;
  c->last_change = c->last_down = kNever;
  for (int i = 0; i < DYNRES_LEVELS; ++i) {
    c->entry_time[i] = kNever;
    c->up_blocked_until[i] = kNever;
    c->up_block_s[i] = p.up_block_initial_s;
  }
  c->down_blocked_until = kNever;
  c->not_bound_backoff_s = p.not_bound_backoff_s;
  c->last_not_bound = kNever;
  c->decision = "start";
  c->decision_time = 0.0;
}

// Leaving level L by a step down: when L was entered by a step up only a moment ago, stepping up to it again is
// blocked for a duration that doubles on every repeat.
template <typename C>
void up_block_on_leave(C* c, int32_t L, double now) {
  if (!valid_level(L)) return;
  if (c->entry_time[L] > kNever && now - c->entry_time[L] < c->params.up_block_window_s) {
    c->up_blocked_until[L] = now + c->up_block_s[L];
    c->up_block_s[L] = std::min(2.0 * c->up_block_s[L], c->params.up_block_max_s);
    ++c->up_blocks;
  }
  c->entry_time[L] = kNever;
}

template <typename C>
void level_memory(C* c, double now) {
  const int32_t L = c->level;
  if (valid_level(L) && c->entry_time[L] > kNever && now - c->entry_time[L] >= c->params.level_memory_s) {
    c->up_block_s[L] = c->params.up_block_initial_s;
    c->entry_time[L] = kNever;
  }
}

// A down step that did not lower the load: block steps down for a back-off that doubles while such events follow
// each other, and restarts once the last one is long past.
template <typename C>
void not_bound_block(C* c, double now) {
  const double backoff =
      now - c->last_not_bound > c->params.not_bound_memory_s ? c->params.not_bound_backoff_s : c->not_bound_backoff_s;
  c->down_blocked_until = now + backoff;
  c->not_bound_backoff_s = std::min(2.0 * backoff, c->params.not_bound_backoff_max_s);
  c->last_not_bound = now;
}

template <typename C>
double up_blocked_s(const C* c, int32_t level, double now) {
  if (!c || !valid_level(level)) return 0.0;
  return std::max(0.0, c->up_blocked_until[level] - now);
}

template <typename C>
void decide(C* c, const char* text, double now) {
  c->decision = text;
  c->decision_time = now;
}

// ---- internal-scale controller -----------------------------------------------------------------------------------

void res_discard(DynresController* c) {
  if (c->win_frames > 0) ++c->window_resets;
  c->win_budget = c->win_busy = c->win_elapsed = 0.0;
  c->win_frames = c->win_late = 0;
  c->calm_s = 0.0;
  c->up_armed = 0;
  // -1 means no previous window, so the two-window busy test cannot join loads from both sides of
  // the break.
  c->prev_load = -1.0;
  c->eval = DynresStepEval{};
}

void res_step_down(DynresController* c, double now, double load, const char* text) {
  const int32_t L = c->level;
  int32_t target = c->min_level;
  // Takes the highest level predicted to meet down_target, else the floor. With load 1.2, share
  // 0.6 and a target of 0.8 at level 4, level 3 predicts 0.885 and level 2 predicts 0.66, so it
  // jumps to 2. The caller has checked that the level is above the floor.
  for (int32_t e = L - 1; e > c->min_level; --e)
    if (predict(c->share, load, L, e) <= c->params.down_target) {
      target = e;
      break;
    }
  up_block_on_leave(c, L, now);
  c->eval = DynresStepEval{1, L, target, 0, 1, load, predict(c->share, load, L, target)};
  c->level = target;
  c->last_change = c->last_down = now;
  c->last_change_up = 0;
  c->calm_s = 0.0;
  c->up_armed = 0;
  c->prev_load = -1.0;
  ++c->steps_down;
  decide(c, text, now);
}

void res_step_up(DynresController* c, double now, int32_t target) {
  // Built before the level changes, from the last closed window. The running window is not cleared
  // and may mix frames of both levels.
  c->eval = DynresStepEval{1, c->level, target, 0, 0, c->last_load, predict(c->share, c->last_load, c->level, target)};
  c->level = target;
  // Starts the clock that up_block_on_leave and level_memory read.
  c->entry_time[target] = now;
  c->last_change = now;
  c->last_change_up = 1;
  c->calm_s = 0.0;
  c->up_armed = 0;
  c->prev_load = -1.0;
  ++c->steps_up;
  decide(c, "headroom", now);
}

// Turns a full window into a load, then goes through the stages in order: judge the last step,
// carry out a due undo, and only then decide on a new step. The budget is above zero because
// dynres_sample only adds positive ones.
int32_t res_close(DynresController* c, double now) {
  const DynresParams& p = c->params;
  const double budget = c->win_budget;
  const double load = c->win_busy / budget;
  const int32_t late = c->win_late;
  c->last_load = load;
  c->last_late = late;
  c->last_fps = c->win_elapsed > 0.0 ? double(c->win_frames) / c->win_elapsed : 0.0;
  c->have_window = 1;
  ++c->windows;
  // Cleared before any return, so every path starts the next window empty.
  c->win_budget = c->win_busy = c->win_elapsed = 0.0;
  c->win_frames = c->win_late = 0;

  bool consumed = false;
  if (c->eval.evaluating) {
    consumed = true;  // no decision while the last step's effect is measured
    // The verdict waits for the second window, since the first may still hold frames from before a
    // step up.
    if (++c->eval.windows >= 2) {
      const DynresStepEval e = c->eval;
      c->eval = DynresStepEval{};
      const double predicted_drop = e.load_before - e.predicted;
      // With load before 0.95, predicted 0.70 and evidence 0.3, the load must fall by more than
      // 0.075. Reaching 0.90 blocks further steps down and schedules the undo; reaching 0.80
      // teaches the share. Steps up are only learned from.
      if (e.down && predicted_drop > 0.0 && e.load_before - load <= p.drop_evidence * predicted_drop) {
        not_bound_block(c, now);
        c->undo_level = e.from;
        c->undo_time = now + p.undo_delay_s;
        decide(c, "down step did not lower the load (not resolution-bound)", now);
      } else {
        learn_share(&c->share, p.share_rate, e.load_before, load, e.from, e.to);
      }
    }
  }
  // 0 means no undo pending. Windows that close during the delay make no other decision.
  if (c->undo_level) {
    consumed = true;
    if (now >= c->undo_time - kEps) {
      const int32_t target = std::clamp(c->undo_level, c->min_level, c->max_level);
      c->undo_level = 0;
      if (target != c->level) {
        c->level = target;
        ++c->undos;
        c->last_change = now;
        // Counts as a step up, so the next climb waits for spacing_after_up_s.
        c->last_change_up = 1;
        c->calm_s = 0.0;
        c->up_armed = 0;
        c->prev_load = -1.0;
        decide(c, "undo", now);
        return c->level;
      }
    }
  }
  level_memory(c, now);
  const double prev = c->prev_load;
  // Stored even for a window that makes no decision, so the next one already has a load to pair
  // with.
  c->prev_load = load;
  if (consumed) return c->level;

  // Either one window with high load and enough late frames, or two in a row above sustained_load.
  // With a limit of 0.92, 0.95 then 0.93 is busy, but 0.95 after a reset is not.
  const bool busy = (load >= p.busy_load && late >= p.busy_late_frames) ||
                    (load > p.sustained_load && prev > p.sustained_load);
  if (!busy) {
    if (c->level < c->max_level) {
      // One late frame or a too costly prediction for the next level restarts the calm time.
      // Otherwise it grows by the window's budget, so 3 s of calm takes six windows of 0.5 s.
      if (late > 0 || !(predict(c->share, load, c->level, c->level + 1) <= p.up_load))
        c->calm_s = 0.0;
      else
        c->calm_s += budget;
      const double spacing = c->last_change_up ? p.spacing_after_up_s : p.spacing_after_down_s;
      // Only arms the step; dynres_sample takes it on a frame with room to pay for it. Recomputed
      // at each deciding window, so it can be withdrawn again.
      c->up_armed = c->calm_s >= p.calm_needed_s - kEps && now - c->last_change >= spacing &&
                    now >= c->up_blocked_until[c->level + 1];
    } else {
      c->calm_s = 0.0;
      c->up_armed = 0;
    }
    return c->level;
  }
  c->calm_s = 0.0;
  c->up_armed = 0;
  // Many late frames override the spacing between steps down, but never the floor or the not-bound
  // block.
  if (c->level > c->min_level && now >= c->down_blocked_until &&
      (now - c->last_down >= p.down_spacing_s || late >= p.urgent_late_frames))
    res_step_down(c, now, load, late < p.busy_late_frames ? "busy for two windows" : "busy with late frames");
  return c->level;
}

// ---- render-thread cost controller -------------------------------------------------------------------------------

void rt_discard(DynrtController* c) {
  if (c->win_frames > 0) ++c->window_resets;
  c->win_budget = c->win_elapsed = c->win_cost = c->win_backpressure = c->win_generation = 0.0;
  c->win_frames = c->win_measured = 0;
  c->over_count = 0;
  c->calm_s = 0.0;
  c->eval = DynrtStepEval{};
}

void rt_disarm(DynrtController* c) {
  c->descent_armed = c->descent_used = 0;
  c->descent_deadline = kNever;
}

// Reads last_cost and last_queue, so rt_close must have stored the current window's values first.
// A second step before the verdict replaces the pending evaluation.
void rt_step(DynrtController* c, double now, int32_t target, bool down, const char* text) {
  const int32_t from = c->level;
  c->eval = DynrtStepEval{1, from, target, 0, down ? 1 : 0, c->last_cost, predict(c->share, c->last_cost, from, target),
                          c->last_queue};
  if (down) {
    up_block_on_leave(c, from, now);
    c->last_down = now;
    ++c->steps_down;
  } else {
    if (valid_level(target)) c->entry_time[target] = now;
    ++c->steps_up;
  }
  c->level = target;
  c->last_change = now;
  c->over_count = 0;
  c->calm_s = 0.0;
  decide(c, text, now);
}

int32_t rt_close(DynrtController* c, double now) {
  const DynrtParams& p = c->params;
  // Copied out first so the totals can be cleared once for all the returns below.
  const double budget = c->win_budget, elapsed = c->win_elapsed, cost = c->win_cost, bp = c->win_backpressure,
               gen = c->win_generation;
  const int32_t frames = c->win_frames, measured = c->win_measured;
  c->win_budget = c->win_elapsed = c->win_cost = c->win_backpressure = c->win_generation = 0.0;
  c->win_frames = c->win_measured = 0;
  ++c->windows;
  // Too few timed frames make the average unreliable: with a share of 0.5 and 30 frames, 14
  // measured ones decide nothing. The pending evaluation is dropped as well, since its windows
  // would no longer be consecutive.
  if (measured <= 0 || double(measured) < p.measured_share * double(frames)) {
    ++c->no_decision_windows;
    c->over_count = 0;
    c->calm_s = 0.0;
    c->eval = DynrtStepEval{};
    return c->level;
  }
  const double avg_budget = budget / double(frames);
  const double avg_cost = cost / double(measured);
  // Cost as a fraction of the frame budget: 0.5 s over 30 frames is 16.7 ms, 0.3 s over 25
  // measured frames is 12 ms, so f is 0.72.
  const double f = avg_cost / avg_budget;
  const double q = elapsed > 0.0 ? bp / elapsed : 0.0;
  c->last_cost = f;
  c->last_cost_no_gen = (cost - gen) / double(measured) / avg_budget;
  c->last_queue = q;
  c->last_fps = elapsed > 0.0 ? double(frames) / elapsed : 0.0;
  c->have_window = 1;

  if (c->descent_armed) {
    // The time limit starts at the first usable window after arming, so windows without enough
    // measurements do not use it up.
    if (c->descent_deadline <= kNever) c->descent_deadline = now + p.descent_time_s;
    if (now > c->descent_deadline) rt_disarm(c);
  }

  c->guest_bound = 0;
  const double avg_elapsed = elapsed / double(frames);
  // Frames are slow but the render thread is neither queued up nor busy for most of them. With a
  // budget of 16.7 ms, frames of 20 ms, a cost of 10 ms, a factor of 1.1 and a share of 0.7: 20 >
  // 18.3 and 10 < 14, so a lower scale would not help.
  if (q < p.idle_queue_share && avg_elapsed > p.slow_guest_factor * avg_budget && avg_cost < p.guest_share * avg_elapsed) {
    c->guest_bound = 1;
    ++c->guest_bound_windows;
  }

  if (c->eval.evaluating && ++c->eval.windows >= 2) {
    const DynrtStepEval e = c->eval;
    c->eval = DynrtStepEval{};
    const double predicted_drop = e.cost_before - e.predicted;
    // Emptying a full queue counts as success even when the measured cost barely moved.
    const bool cleared_queue = e.queue_before >= p.queue_share && q < p.idle_queue_share;
    if (e.down && predicted_drop > 0.0 && e.cost_before - f <= p.drop_evidence * predicted_drop && !cleared_queue) {
      rt_disarm(c);
      // The first failed step only leaves a strike and keeps the lower level; the second blocks
      // steps down and goes back to the higher starting level. If 4 to 3 and then 3 to 2 both
      // fail, the level returns to 4.
      if (!c->strike) {
        c->strike = 1;
        c->strike_level = e.from;
        c->strike_time = now;
        decide(c, "down step removed less than predicted (one strike)", now);
      } else {
        c->strike = 0;
        not_bound_block(c, now);
        const int32_t target = std::clamp(std::max(c->strike_level, e.from), c->min_level, c->max_level);
        if (target != c->level) {
          ++c->undos;
          c->level = target;
          c->last_change = now;
          c->over_count = 0;
          c->calm_s = 0.0;
        }
        decide(c, "two down steps did not lower the cost: undone, down steps blocked", now);
      }
    } else {
      c->strike = 0;
      learn_share(&c->share, p.share_rate, e.cost_before, f, e.from, e.to);
    }
  }
  if (c->strike && now - c->strike_time > p.strike_memory_s) c->strike = 0;

  level_memory(c, now);

  const bool over = !c->guest_bound && (q >= p.queue_share || f >= 1.0 - p.budget_margin);
  c->over_budget = over ? 1 : 0;
  if (over) {
    // Counts on while steps down are blocked, so one can follow in the first window after the
    // block ends.
    ++c->over_count;
    c->calm_s = 0.0;
    if (c->level <= c->min_level) {
      decide(c, "over budget at the floor", now);
    } else if (now >= c->down_blocked_until) {
      const char* reason = nullptr;
      // A full queue or a cost over the interval acts in the first window; a cost merely inside
      // the margin needs over_windows in a row. With a margin of 0.05, a fraction of 1.0 and 2
      // windows, 0.97 waits and 1.02 steps at once.
      if (q >= p.queue_share)
        reason = "queue full (render thread behind)";
      else if (f >= p.interval_fraction)
        reason = "render cost over the interval";
      else if (c->over_count >= p.over_windows)
        reason = "render cost over budget";
      if (reason) {
        int32_t target = c->level - 1;
        if (c->descent_armed) {
          // Several levels at once need evidence from the cost itself; a full queue alone still
          // moves one level.
          if (f >= p.interval_fraction || c->over_count >= p.over_windows) {
            const int32_t d = dynrt_descent_target(c, f, c->level);
            if (d < target) {
              target = d;
              ++c->fast_descents;
              reason = "fast descent (predicted from area)";
            }
          }
          c->descent_used = 1;
        }
        rt_step(c, now, target, true, reason);
      }
    }
    return c->level;
  }
  c->over_count = 0;
  // The first window back within budget ends the descent, so later overruns go one level at a time
  // again.
  if (c->descent_used) rt_disarm(c);
  if (c->guest_bound) decide(c, "guest-bound (no step)", now);
  if (c->level >= c->max_level) {
    c->calm_s = 0.0;
    return c->level;
  }
  if (q < p.idle_queue_share && predict(c->share, f, c->level, c->level + 1) <= p.up_cost)
    c->calm_s += budget;
  else
    c->calm_s = 0.0;
  // Steps right at the window's end, without waiting for a frame with slack as the scale
  // controller does.
  if (c->calm_s >= p.calm_needed_s - kEps && now - c->last_change >= p.up_spacing_s &&
      now >= c->up_blocked_until[c->level + 1]) {
    rt_disarm(c);
    rt_step(c, now, c->level + 1, false, "headroom");
  }
  return c->level;
}

}  // namespace

extern "C" {

// The values follow the declaration order of the fields, so adding or moving a field means
// changing this list with it.
void dynres_default_params(DynresParams* p) {
  if (!p) return;
  *p = DynresParams{0.5,  1.1,  4.0,  1.0,  0.9,  2,    0.92, 0.8,   2.0,   6,    0.3,  1.0,  30.0,
                    480.0, 300.0, 0.75, 3.0, 3.0, 5.0,  10.0, 10.0,  160.0, 60.0, 0.6,  0.3,  0.004};
}

void dynres_init(DynresController* c, const DynresParams* p, int32_t min_level, int32_t max_level, int32_t start) {
  if (!c) return;
  DynresParams params;
  if (p)
    params = *p;
  else
    dynres_default_params(&params);
  *c = DynresController{};
  init_common(c, params, min_level, max_level, start);
  // The zeroed record would read as a real previous load of 0; -1 marks it as missing.
  c->prev_load = -1.0;
  c->undo_time = kNever;
  c->step_cost_s = params.initial_step_cost_s;
}

void dynres_hold(DynresController* c, double now, double seconds) {
  if (!c) return;
  // A hold can be extended but not shortened: with one running until 12, asking for 1 s at time 10
  // leaves it at 12.
  c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
  res_discard(c);
}

// The checks run in order. Forced or unusable samples leave the window alone, while skips, holds
// and gaps throw it away, so a window never spans a break.
int32_t dynres_sample(DynresController* c, double now, const DynresSample* s) {
  if (!c) return 0;
  if (c->forced || !s || !(s->budget > 0.0)) return c->level;
  if (s->skip) {
    res_discard(c);
    return c->level;
  }
  if (now < c->hold_until) {
    if (c->win_frames > 0) res_discard(c);
    return c->level;
  }
  const DynresParams& p = c->params;
  if (s->elapsed > p.gap_factor * s->budget) {
    dynres_hold(c, now, p.gap_hold_s);
    decide(c, "gap", now);
    return c->level;
  }
  const double busy = s->busy > 0.0 ? s->busy : 0.0;
  // Takes an armed step on a frame whose slack covers the measured cost of switching: a budget of
  // 16.7 ms with 9 ms busy leaves 7.7 ms, enough for a 4 ms step. This frame is not added to the
  // window.
  if (c->up_armed && s->budget - busy >= c->step_cost_s && c->level < c->max_level) {
    res_step_up(c, now, c->level + 1);
    return c->level;
  }
  c->win_budget += s->budget;
  c->win_busy += busy;
  c->win_elapsed += s->elapsed > 0.0 ? s->elapsed : 0.0;
  ++c->win_frames;
  if (s->elapsed > p.late_factor * s->budget) ++c->win_late;
  if (c->win_budget >= p.window_s - kEps) return res_close(c, now);
  return c->level;
}

// A level above 0 is clamped and pins the controller, since dynres_sample then returns early. 0 or
// less releases it at the current level, and sampling starts with an empty window.
int32_t dynres_force(DynresController* c, int32_t level) {
  if (!c) return 0;
  if (level > 0) {
    c->forced = c->level = std::clamp(level, c->min_level, c->max_level);
    c->undo_level = 0;
    c->decision = "forced";
  } else {
    c->forced = 0;
    c->decision = "force released";
  }
  res_discard(c);
  return c->level;
}

void dynres_note_step_cost(DynresController* c, double seconds) {
  // A moving average: 4 ms followed by a measured 10 ms gives 5.8 ms.
  if (c && seconds > 0.0 && std::isfinite(seconds)) c->step_cost_s += 0.3 * (seconds - c->step_cost_s);
}

double dynres_predict(const DynresController* c, double load, int32_t from, int32_t to) {
  return c ? predict(c->share, load, from, to) : load;
}

double dynres_up_blocked_s(const DynresController* c, int32_t level, double now) { return up_blocked_s(c, level, now); }

void dynrt_default_params(DynrtParams* p) {
  if (!p) return;
  *p = DynrtParams{0.25, 0.15, 2,     1.0,  0.05, 0.01, 1.03,  0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                   300.0, 2.0, 10.0, 10.0, 160.0, 60.0, 0.8, 0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynrt_init(DynrtController* c, const DynrtParams* p, int32_t min_level, int32_t max_level, int32_t start) {
  if (!c) return;
  DynrtParams params;
  if (p)
    params = *p;
  else
    dynrt_default_params(&params);
  *c = DynrtController{};
  init_common(c, params, min_level, max_level, start);
  c->strike_time = kNever;
  c->descent_deadline = kNever;
}

void dynrt_hold(DynrtController* c, double now, double seconds) {
  if (!c) return;
  c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
  rt_discard(c);
}

int32_t dynrt_sample(DynrtController* c, double now, const DynrtSample* s) {
  if (!c) return 0;
  if (c->forced || !s || !(s->budget > 0.0)) return c->level;
  if (s->skip) {
    rt_discard(c);
    return c->level;
  }
  if (now < c->hold_until) {
    if (c->win_frames > 0) rt_discard(c);
    return c->level;
  }
  const DynrtParams& p = c->params;
  // Time spent waiting for the render thread is load, not a gap: 100 ms elapsed with 90 ms of
  // backpressure counts as 10 ms here.
  if (s->elapsed - std::max(s->backpressure, 0.0) > p.gap_factor * s->budget) {
    dynrt_hold(c, now, p.gap_hold_s);
    decide(c, "gap", now);
    return c->level;
  }
  c->win_budget += s->budget;
  c->win_elapsed += s->elapsed > 0.0 ? s->elapsed : 0.0;
  ++c->win_frames;
  // Unmeasured frames still add to the budget and frame count, which is how rt_close sees that too
  // few were timed.
  if (s->measured > 0 && s->cost >= 0.0) {
    c->win_cost += s->cost;
    c->win_measured += s->measured;
    // Kept between 0 and the cost, so the cost without generation cannot go negative.
    c->win_generation += std::min(s->cost, std::max(s->generation, 0.0));
  }
  if (s->backpressure > 0.0) c->win_backpressure += s->backpressure;
  if (c->win_budget >= p.window_s - kEps) return rt_close(c, now);
  return c->level;
}

int32_t dynrt_force(DynrtController* c, int32_t level) {
  if (!c) return 0;
  if (level > 0) {
    c->forced = c->level = std::clamp(level, c->min_level, c->max_level);
    c->decision = "forced";
  } else {
    c->forced = 0;
    c->decision = "force released";
  }
  rt_discard(c);
  return c->level;
}

double dynrt_predict(const DynrtController* c, double cost, int32_t from, int32_t to) {
  return c ? predict(c->share, cost, from, to) : cost;
}

double dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now) { return up_blocked_s(c, level, now); }

// Arming again restarts the time limit. A descent_time_s that is not positive turns the feature
// off.
void dynrt_arm_descent(DynrtController* c) {
  if (!c || !(c->params.descent_time_s > 0.0)) return;
  c->descent_armed = 1;
  c->descent_used = 0;
  c->descent_deadline = kNever;
}

int32_t dynrt_descent_target(const DynrtController* c, double f, int32_t level) {
  if (!c || level <= 0) return level;
  const double l2 = double(level) * double(level);
  // Treats the whole cost as following the area and ignores the learned share. At level 8 with f
  // 1.5 and a target of 0.78, level 6 gives 0.84 and level 5 gives 0.59, so 5 is returned. If none
  // fits, the result is the floor, but never above the current level.
  for (int32_t i = level - 1; i > c->min_level; --i)
    if (c->params.descent_target >= double(i) * double(i) * f / l2) return i;
  return c->min_level < level ? c->min_level : level;
}

}  // extern "C"
