// The render-pass transaction's own records and the neighbours it calls, shared by the render-pass files only.
// Guest thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "gl/gl_renderer.h"
#include "host/host_values.h"
#include "present/render_pass.h"
#include "present/render_pass_test_seams.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/selfcheck.h"
#include "psx_mod_render.h"

struct CPUState;

extern "C" {

// The record of the current attempt (cleared at the start of every call).
typedef struct RenderPassAttempt {
  const char* reason;
  uint64_t attempt, plan_serial, guest_cycle;
  uint32_t status, alpha_q16, request_size;
  uint16_t x, y, w, h;
  uint8_t begin_diag[128];  // the renderer's begin diagnostics, its own layout
} RenderPassAttempt;

typedef struct RenderPassStats {
  uint64_t plans, planned, wanted, plan_refusals, attempts;
  uint64_t argument_refused, status_refused, begin_refused, checkpoint_refused;
  RenderPassAttempt last_failure;
  uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
  uint32_t last_device_read, last_device_read_width;
  uint64_t nesting_repairs;
  char last_abort_detail[192];
  uint64_t verify_checks, verify_mismatch, spans, span_failures;
  uint64_t dropped[6];
  double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
  uint64_t guest_cycles_last;
  uint32_t disabled, watchdog_fired;
} RenderPassStats;

// The renderer's side, the blending presenter, the pair layer and the host as the render-pass files call them: the
// real functions unless a test installed doubles (render_pass_set_seams).
extern RenderPassSeams g_render_pass_seams;

// RenderPassRequest and RenderPassCallback are the plugin interface's (psx_mod_render.h).

int render_transaction(CPUState* ctx, const RenderPassRequest* req, RenderPassCallback cb, void* user, int kind);
int transaction_status(int type);
int transaction_end(int kind, uint32_t parameter, int commit);
void render_pass_get_stats(RenderPassStats* out);
void render_pass_reset_session(void);
int render_pass_verification_enabled(void);
int verify_on(void);
int baseline_reuse_enabled(void);
uint64_t watchdog_cycles(void);
void watchdog_overrun(uint64_t limit);
int nesting_balanced(void);
int nesting_describe(int expected_defer, char* out, int cap);
void note_fault(const char* reason);
// Called by the read guard for a refused device read: counts it and, inside a running pass, jumps out.
void render_pass_device_read_refused(uint32_t addr, uint32_t width);
// Whether plugin passes may run while netplay is active (the plugin interface's switch).
void render_pass_set_netplay_allowed(int allowed);
// Planning's hand-over: the next render pass opens a generation of this period; the plan serial moves on.
void render_pass_open_generation(uint32_t period);
void render_pass_clear_open_generation(void);

// ---- What the pair layer and the plugin entries drive here ----------------------------------------------------------
// The pair layer's hold on its eyes: capture-only and capture-pair runs (no frame trace, projective scope or
// baseline reuse), the eye baseline, a new plan serial per pair.
void render_pass_set_pair_flags(int capture_only, int capture_pair, int baseline_ready);
void render_pass_bump_plan_serial(void);
int render_pass_netplay_allowed(void);
// 1 while a local-scope transaction runs guest code (read by the plugin hook dispatchers).
int render_pass_local_scope(void);
// Why the last transaction failed: its refusal, "device_read", or for an eye "eye_capture" or "restore_verify";
// null when none was named.
const char* render_pass_last_reason(void);
// The state hash at the last checkpoint (0 without verification).
uint64_t render_pass_checkpoint_hash(void);
// The pair statistics' checkpoint figures since the session start: full saves, baseline reuses, RAM bytes copied.
void render_pass_checkpoint_counts(uint64_t* saves, uint64_t* reuses, uint64_t* ram_bytes);
// The plugin's local-view entry: counts an attempt; a request that is missing, shorter than 16 bytes or outside
// VRAM is refused "arguments"; else its parameter becomes 0 and one local view (kind -2) runs. 1 when committed.
int render_pass_local_view(CPUState* ctx, RenderPassRequest* req, RenderPassCallback cb, void* user);
// A plugin's guest span inside a running pass: the interpreter runs start..end (at most 1000000 cycles), counted
// as a span or a span failure. 0 and nothing counted outside a pass.
int render_pass_run_span(CPUState* ctx, uint32_t start, uint32_t end);
// Plugin timing of frame-trace stages 0..28, inside a traced eye only (else nothing happens).
void render_pass_trace_stage_begin(int stage);
void render_pass_trace_stage_end(int stage);
// The eye a traced transaction is timing, -1 outside one.
int render_pass_trace_eye(void);
// The debug server's render-pass statistics as JSON members in its fixed order (no surrounding braces): the
// statistics, the renderer's pass figures, readiness, the admission object, the last failure, the abort detail
// and the last failed guest span. Length written, or -1 (and an empty text) when `cap` is too small.
int render_pass_stats_json(char* out, size_t cap);
// The last plan's diagnostics as the members of the "admission" object. Length, or -1 as above.
int render_pass_admission_json(char* out, size_t cap);

// ---- Neighbours ---------------------------------------------------------------------------------------------------
// The renderer's side of a transaction.
int gl_renderer_pass_unavailable(void);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, uint32_t plan_period, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
void gl_renderer_pass_end(uint32_t phase, int commit);
int gl_renderer_local_view_end(int commit);
int gl_renderer_stereo_end(int eye, int commit);
// Copies the begin diagnostics; the reason and status of the last refused begin.
void gl_renderer_pass_begin_diag(void* record, uint32_t capacity);
const char* gl_renderer_pass_begin_reason(void);
uint32_t gl_renderer_pass_begin_status(void);
uint32_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
int gl_renderer_pass_service_presents(void);
void gl_renderer_pass_note_cost(uint64_t ticks);
void gl_renderer_stereo_reset(void);
int gl_renderer_pass_set_flip_shown(int flag);
// (The renderer's scene counts: gl/gl_renderer.h. The host's fast-forward frame: host/host_values.h. Netplay, rewind
// and the self-check: state/netplay.h, state/rewind.h, state/selfcheck.h.)

}  // extern "C"

extern "C" {
// ---- Admission of planned passes (render_pass_admission.cpp) ------------------------------------------------------
typedef struct RenderPassPlanDiag {
  uint64_t plans, frame, zero_credit_refusals;
  double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
  uint32_t wanted, planned;
} RenderPassPlanDiag;

int gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint16_t* phases, uint32_t capacity, uint32_t* out_wanted);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out);
uint64_t gl_renderer_pass_rewarms(void);
// What the interpolation presenter reports for planning: idle and present time per source interval, the present
// cost, and each source interval that passed.
void render_pass_note_idle_ticks(uint64_t ticks);
void render_pass_note_present_ticks(uint64_t ticks);
void render_pass_note_present_cost(double ticks);
void render_pass_note_source_interval(void);
// The transaction's statistics of one plan (wanted candidates, planned phases).
void render_pass_count_plan(uint32_t wanted, uint32_t planned);

// Neighbours of planning (the blending presenter's: blend_settings.cpp).
int gl_renderer_pass_ready(void);
// The interpolation schedule's interval, next slot and next present times in ticks: 1 when one runs.
int render_pass_blend_schedule(double* interval, double* next_slot, double* next_present);
// The interpolation capture size (0 x 0 when none) and the source refresh rate in Hz (0 when unknown).
void render_pass_blend_capture_size(int* w, int* h);
double render_pass_blend_source_hz(void);
// Whether the renderer allocated GL resources during the pass that just ended (its sample is skipped then).
int gl_renderer_pass_allocated(void);
}
