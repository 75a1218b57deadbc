// One generated frame through the frame-generation tick, outside any render thread: a sequence of one frame between
// the history frames the caller chose (s_fg_pa, s_fg_pb), armed at once, at 30 Hz guest flips and a 60 Hz step,
// ticked and ended. For the tick's tests and benchmarks, with the GL context on the caller.
#pragma once
#include "gl/gl_rt.h"
#include "gl/gl_rth_fg.h"

inline void fg_test_tick_one() {
  s_fg_pending = 1;
  s_fg_n = 1, s_fg_k = 1;
  s_fg_t0 = rt_now_ns();
  s_fg_flip_ns = 33333333, s_fg_step_ns = s_fg_flip_ns / 2;
  s_fg_due = s_fg_t0;
  fg_tick(nullptr, s_fg_t0);
  s_fg_pending = 0;
}
