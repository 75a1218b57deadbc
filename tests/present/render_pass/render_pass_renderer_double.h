// A recording stand-in for the renderer's side of render-pass transactions: every kind available, begins and ends
// succeed unless told otherwise, leaks and verification as the test sets them. Test thread only.
#pragma once
#include <stdint.h>

#include <string>

#include "present/render_pass_internal.h"
#include "present/render_pass_renderer_diag.h"

struct RendererDouble {
  int unavailable = 0;
  int begin_ok = 1, end_ok = 1, verify_ok = 1;
  uint32_t leaks = 0;
  int begins = 0, ends = 0, commits = 0, last_reuse = -1, last_kind_end = -99;
  uint32_t last_phase = 0;
  uint64_t cost_notes = 0;
  // Planning: the interpolation schedule, capture and source rate the presenter would report.
  int ready = 1, schedule = 1, capture_w = 640, capture_h = 480;
  double interval = 100, next_slot = 0, next_present = 250, source_hz = 0;
  RenderPassGlDiag gl_diag = {};
  // The session start's calls: "i" shed policy init, "c" configure, "r" the pair layer's reset.
  std::string shed_calls;
  // Netplay and the frame trace as the host would report them.
  int netplay = 0, trace = 0;
  uint64_t trace_us[29] = {};
  uint32_t trace_flags = 0;
};
extern RendererDouble g_rd;
extern int g_rd_fast_forward;
