// A recording stand-in for the renderer's side of render-pass transactions: every kind available, begins and ends
// succeed unless told otherwise, leaks and verification as the test sets them. Test thread only.
#pragma once
#include <stdint.h>

#include <string>

#include "present/render_pass_internal.h"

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
  RenderPassBeginDiag begin_diag = {};
  // The pair layer's side: what the transaction counted into the stereo statistics, and the shed policy's calls
  // ("i" init, "c" configure, "r" reset, each with the policy the pair layer handed out).
  int ckpt_saves = 0, ckpt_reuses = 0;
  uint64_t ckpt_bytes = 0, eye_cycle[2] = {9, 9}, eye_hash[2] = {9, 9};
  int32_t eye_view[2][3] = {};
  std::string stereo_failures, shed_calls;
  int stereo_session_resets = 0;
  // Netplay and the frame trace as the host would report them.
  int netplay = 0, trace = 0;
  uint64_t trace_us[29] = {};
  uint32_t trace_flags = 0;
};
extern RendererDouble g_rd;
extern int g_rd_fast_forward;
