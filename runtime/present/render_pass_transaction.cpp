// The render-pass transaction: the single engine behind render passes, stereo eyes, local-pair views and local
// views. It checks readiness, opens the renderer's side, checkpoints the machine, freezes guest time under a
// cycle watchdog, runs the caller's guest code under an abort point, closes the renderer's side, restores the
// machine and optionally verifies the restore by hashing. Guest thread only; never nested.
//
// The abort jumps (refused device read, watchdog overrun) cross guest code: nothing between the abort point and
// the jump may own a destructor or a lock, so this file keeps its state in plain statics.
#include <setjmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/host_time.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gpu/ws_engine.h"
#include "overlay/overlay_api.h"
#include "platform/plat_time.h"
#include "present/present_hook_calls.h"
#include "present/render_pass_internal.h"
#include "present/stereo.h"
#include "psx_contract.h"
#include "state/netplay.h"

namespace {

// The environment can lower this limit but not raise it; see watchdog_cycles.
constexpr uint64_t kWatchdogDefault = 8000000;
// Watchdog overruns, VRAM leaks and refused device reads count together towards this limit;
// note_fault applies it.
constexpr uint32_t kFaultLimit = 8;

RenderPassStats s_stats;
RenderPassAttempt s_attempt;
jmp_buf s_abort;
// Set only while the caller's callback runs. Whoever jumps clears it first, so there is one jump
// per run and none into a setjmp frame that has ended.
volatile int s_abort_armed = 0;
// The context of the running callback, which the abort reports read for pc and ra; null between
// runs.
CPUState* volatile s_running_ctx = nullptr;
int s_in_progress = 0;
// Cleared before each run and set by a refused device read; it forces a discard at the close.
int s_device_fault = 0;
int s_local_scope = 0;
// Armed by render_pass_open_generation and cleared once a renderer begin succeeds, whatever the
// transaction's kind. A refused begin leaves it set, so the next render pass can still open the
// generation.
int s_open_generation = 0;
uint32_t s_plan_period = 0;
uint64_t s_plan_serial = 0;
int s_netplay_allowed = 0;
// Plugin timing of frame-trace stages while a traced eye runs.
int s_trace_eye = -1;
struct SubStage {
  int open;
  uint64_t start;
} s_substage[29];
// Every transaction's checkpoint, for the pair statistics: full saves with their RAM bytes, baseline reuses.
uint64_t s_ckpt_saves = 0, s_ckpt_reuses = 0, s_ckpt_bytes = 0;
// Guest cycles one render_pass_run_span may use, well below the default watchdog limit for the
// whole transaction.
constexpr uint64_t kSpanCycles = 1000000;
// Where the last transaction left the machine. If plan serial, cycle counter and guest store count
// are all unchanged at the next begin, no guest progress lies between the two and the renderer may
// reuse its backups.
struct Marker {
  int valid;
  uint64_t plan_serial, cycle, stores;
} s_marker;
// s_baseline_ready says that the last eye ended well, so the next eye may ask for its checkpoint
// again without a new RAM copy. Both capture flags rule that out.
int s_baseline_ready = 0, s_capture_only = 0, s_capture_pair = 0;
int s_reuse_switch = -1;   // -1: read PSX_STEREO_BASELINE again
int s_reuse_disabled = 0;  // a restore-verify mismatch switched reuse off for the process
// The renderer's leak counter keeps running, so a transaction is charged with the difference from
// this value.
uint32_t s_leaks_at_begin = 0;
uint32_t s_verify_mismatch_logged = 0;
PsxCycleSpanState s_freeze;
uint64_t s_checkpoint_hash = 0;  // the state hash at the last checkpoint (0 without verification)

// Tick helpers: the performance counter and its milliseconds per tick, computed once.
double ms_per_tick() {
  static const double f = 1000.0 / double(plat_perf_frequency());
  return f;
}
// Weighs the new sample at a tenth, so 10 followed by 20 gives 11; an old value of 0 counts as no
// history and the sample is taken whole.
double ema(double old_value, double sample) { return old_value > 0 ? 0.1 * sample + 0.9 * old_value : sample; }
uint64_t ticks_to_us(uint64_t ticks) {
  static const double us_per_tick = plat_perf_frequency() ? 1000000.0 / double(plat_perf_frequency()) : 1.0;
  return uint64_t(double(ticks) * us_per_tick);
}
void clear_substages() { std::memset(s_substage, 0, sizeof s_substage); }

// Maps the kind of a transaction to the type transaction_status takes: -1 (render pass) to 0, 0
// and 1 (stereo eyes) to 1, -2 (local view) to 2, and 2 and 3 (local-pair eyes) to 3.
int type_of(int kind) {
  if (kind == -1) return 0;
  if (kind == -2) return 2;
  return kind >= 2 ? 3 : 1;
}

// An unset or empty variable gives the default. Otherwise the first character decides: "0" is off,
// and all else is on, even "off".
int env_on(const char* name, bool dflt) {
  const char* v = std::getenv(name);
  if (!v || !*v) return dflt;
  return v[0] != '0';
}

// Copies the attempt into the statistics as the last failure and gives the refusal result.
int refuse(const char* reason, uint32_t status) {
  s_attempt.reason = reason;
  s_attempt.status = status;
  // The copy comes last, so that the reason and status just set are in it.
  std::memcpy(&s_stats.last_failure, &s_attempt, sizeof s_attempt);
  return 0;
}

// Callers fetch before refuse, which copies the whole attempt, and before they close the
// renderer's side, so the record describes the begin that failed or was given up.
void fetch_begin_diag() {
  g_render_pass_seams.gl_renderer_pass_begin_diag(s_attempt.begin_diag, sizeof s_attempt.begin_diag);
}

// Runs before the arguments are checked, so a refused request shows up in the failure record too.
// Below 16 bytes only the size is read, since the caller's record may end before the other fields.
void record_request(const RenderPassRequest* req) {
  if (!req) return;
  s_attempt.request_size = req->size;
  if (req->size < 16) return;
  s_attempt.alpha_q16 = req->parameter;
  s_attempt.x = req->x;
  s_attempt.y = req->y;
  s_attempt.w = req->w;
  s_attempt.h = req->h;
}

// Only a render pass hands over the generation and plan period, and a local view has no reuse
// argument. Kinds 2 and 3 take the default branch.
int renderer_begin(int kind, const RenderPassRequest* r, int reuse) {
  switch (kind) {
    case -1:
      return g_render_pass_seams.gl_renderer_pass_begin(r->x, r->y, r->w, r->h, s_open_generation, s_plan_period,
                                                        reuse);
    case -2:
      return g_render_pass_seams.gl_renderer_local_view_begin(r->x, r->y, r->w, r->h);
    case 0:
    case 1:
      return g_render_pass_seams.gl_renderer_stereo_begin(r->x, r->y, r->w, r->h, reuse);
    default:
      return g_render_pass_seams.gl_renderer_local_pair_begin(r->x, r->y, r->w, r->h, reuse);
  }
}

void add_item(char* out, int cap, int* used, int* items, const char* text) {
  const int n = std::snprintf(out + *used, size_t(cap - *used), "%s%s", *items ? ", " : "", text);
  // snprintf returns the length it wanted, not what it wrote, so used is held at cap - 1: with cap
  // 10 and 6 used, an 8-byte item gives 9. One byte then stays free for the terminator, and later
  // items add nothing but their count.
  if (n > 0) *used = *used + n < cap ? *used + n : cap - 1;
  ++*items;
}

// The checkpointed host nesting beside the live one, with their plugin entry contexts unpacked.
struct NestingPair {
  // Reads the nesting stored by the last checkpoint, so a pair makes sense only after
  // checkpoint_save has succeeded and before that state is replaced.
  const HostNestingState* saved = render_pass_checkpoint_nesting();
  HostNestingState live;
  ModEntryContext saved_mod, live_mod;
  NestingPair() {
    render_pass_nesting_capture(&live);
    std::memcpy(&saved_mod, saved->mod_entry, sizeof saved_mod);
    std::memcpy(&live_mod, live.mod_entry, sizeof live_mod);
  }
};

}  // namespace

extern "C" {

int render_pass_verification_enabled(void) {
  static const int on = env_on("PSX_RENDER_PASS_VERIFY", false);
  return on;
}
int verify_on(void) { return render_pass_verification_enabled(); }

// A mismatch found by verification outranks the environment and survives
// render_pass_reset_session, which only has the variable read again.
int baseline_reuse_enabled(void) {
  if (s_reuse_disabled) return 0;
  if (s_reuse_switch < 0) s_reuse_switch = env_on("PSX_STEREO_BASELINE", true);
  return s_reuse_switch;
}

// Read once per process. It takes a whole decimal number from 1000 to 7999999; "5000" is used,
// while "5000x", "900" and "9000000" fall back to the default.
uint64_t watchdog_cycles(void) {
  static const uint64_t limit = [] {
    const char* v = std::getenv("PSX_RENDER_PASS_WATCHDOG");
    if (!v || !*v) return kWatchdogDefault;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (end == v || *end || n < 1000 || n >= (long long)kWatchdogDefault) return kWatchdogDefault;
    std::printf("tovrik: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                (unsigned long long)n);
    return uint64_t(n);
  }();
  return limit;
}

// Called by the frozen clock when the guest code passes its limit. With the abort armed it does
// not return: control comes back at the _setjmp in render_transaction. The report is printed for
// the first four overruns.
void watchdog_overrun(uint64_t) {
  s_stats.watchdog++;
  s_stats.watchdog_fired = 1;
  CPUState* ctx = s_running_ctx;
  if (s_stats.watchdog <= 4 && ctx)
    std::printf("tovrik: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n", ctx->pc,
                g_debug_current_func_addr, ctx->gpr[31], g_debug_last_store_pc);
  if (s_abort_armed) {
    s_abort_armed = 0;
    _longjmp(s_abort, 1);
  }
}

// Records the fault in full before jumping, because the jump skips whatever would have run after
// it. With no abort armed it returns, and s_device_fault still makes the transaction discard.
void render_pass_device_read_refused(uint32_t addr, uint32_t width) {
  s_device_fault = 1;
  s_stats.device_reads++;
  s_stats.last_device_read = addr;
  s_stats.last_device_read_width = width;
  CPUState* ctx = s_running_ctx;
  if (s_stats.device_reads <= 4 && ctx)
    std::printf("tovrik: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n", addr,
                ctx->pc, g_debug_current_func_addr, ctx->gpr[31], g_debug_last_store_pc);
  s_attempt.reason = "device_read";
  std::memcpy(&s_stats.last_failure, &s_attempt, sizeof s_attempt);
  if (s_abort_armed) {
    s_abort_armed = 0;
    _longjmp(s_abort, 1);
  }
}

// Compares the live host nesting with the checkpoint's after a callback that returned normally.
// Cycle deferral and a pending load are not part of this test; nesting_describe reports those.
int nesting_balanced(void) {
  const NestingPair p;
  const HostNestingState *s = p.saved, &l = p.live;
  const ModEntryContext &ms = p.saved_mod, &ml = p.live_mod;
  return l.call_unit_depth == s->call_unit_depth && l.dma_exec_depth == s->dma_exec_depth &&
         l.host_store_depth == s->host_store_depth && l.dirty_interp_active == s->dirty_interp_active &&
         l.exec_phase == s->exec_phase && l.precise_mode == s->precise_mode && l.shard_depth == s->shard_depth &&
         l.shard_cycle_hook == s->shard_cycle_hook && l.span_start == s->span_start && l.span_end == s->span_end &&
         ml.entry_depth == ms.entry_depth && ml.plugin == ms.plugin && ml.cpu == ms.cpu &&
         ml.finish_requested == ms.finish_requested && l.host_call_depth == s->host_call_depth;
}

// Lists what an abort jump left open, and must run before checkpoint_restore puts the saved
// nesting back. It returns the number of differences, including those whose text did not fit.
int nesting_describe(int expected_defer, char* out, int cap) {
  if (!out || cap <= 0) return 0;
  out[0] = 0;
  const NestingPair p;
  const HostNestingState *s = p.saved, &l = p.live;
  const ModEntryContext &ms = p.saved_mod, &ml = p.live_mod;
  DirtyRamLdDelay ds, dl;
  std::memcpy(&ds, s->ld_delay, sizeof ds);
  std::memcpy(&dl, l.ld_delay, sizeof dl);
  int used = 0, items = 0;
  char t[64];
  // Writes nothing for a zero difference; a call unit depth of 3 against a saved 1 gives "call
  // unit +2".
  auto delta = [&](const char* fmt, int64_t d) {
    if (!d) return;
    std::snprintf(t, sizeof t, fmt, int(d));
    add_item(out, cap, &used, &items, t);
  };
  delta("cycle deferral %+d", int64_t(g_psx_cyc_bb_defer) - expected_defer);
  delta("call unit %+d", int64_t(int32_t(l.call_unit_depth)) - int32_t(s->call_unit_depth));
  delta("shard stack %+d", int64_t(l.shard_depth) - int64_t(s->shard_depth));
  if (l.shard_cycle_hook != s->shard_cycle_hook) add_item(out, cap, &used, &items, "shard cycle hook");
  delta("DMA depth %+d", int64_t(int32_t(l.dma_exec_depth)) - int32_t(s->dma_exec_depth));
  delta("host store depth %+d", int64_t(l.host_store_depth) - int64_t(s->host_store_depth));
  if (l.dirty_interp_active != s->dirty_interp_active) add_item(out, cap, &used, &items, "interpreter flag");
  if (l.precise_mode != s->precise_mode) add_item(out, cap, &used, &items, "precise flag");
  if (l.exec_phase != s->exec_phase) {
    std::snprintf(t, sizeof t, "exec phase %d->%d", int(l.exec_phase), int(s->exec_phase));
    add_item(out, cap, &used, &items, t);
  }
  if (dl.armed != ds.armed) add_item(out, cap, &used, &items, "pending load");
  delta("mod entries %+d", int64_t(ml.entry_depth) - ms.entry_depth);
  if (ml.plugin != ms.plugin) add_item(out, cap, &used, &items, "mod owner");
  if (ml.cpu != ms.cpu || ml.finish_requested != ms.finish_requested)
    add_item(out, cap, &used, &items, "mod completion context");
  if (l.host_call_depth != s->host_call_depth) {
    std::snprintf(t, sizeof t, "host adapter depth %u->%u", s->host_call_depth, l.host_call_depth);
    add_item(out, cap, &used, &items, t);
  }
  if (l.span_end != s->span_end) add_item(out, cap, &used, &items, "guest span");
  return items;
}

// Prints the first four faults, then checks the session's total. Leaks are counted singly, so one
// pass with eight of them disables passes by itself. render_pass_reset_session clears the counters
// and the switch.
void note_fault(const char* reason) {
  s_stats.aborted++;
  if (s_stats.aborted <= 4) {
    const bool detail = s_stats.last_abort_detail[0] != 0;
    std::printf("tovrik: render pass rolled back (%s%s%s)\n", reason, detail ? "; restored skipped exits: " : "",
                detail ? s_stats.last_abort_detail : "");
  }
  s_stats.last_abort_detail[0] = 0;
  if (s_stats.watchdog + s_stats.vram_leaks + s_stats.device_reads >= kFaultLimit && !s_stats.disabled) {
    s_stats.disabled = 1;
    std::printf("tovrik: render passes disabled for this session after %u faults\n", kFaultLimit);
  }
}

// 0 means ready. The first obstacle found decides the code: 3 disabled by faults, 4 a session
// state that rules this type out, 5 fast-forward, then the renderer's own code, and 6 for a
// machine that is busy at this moment.
int transaction_status(int type) {
  if (s_stats.disabled) return 3;
  const int netplay = psx_netplay_active();
  // Local views run only in netplay and local pairs only outside it; render passes and stereo eyes
  // need explicit permission to run in netplay.
  if (type == 2 && !netplay) return 4;
  if (type == 3 && netplay) return 4;
  if ((type == 0 || type == 1) && netplay && !s_netplay_allowed) return 4;
  if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || psx_rewind_is_open() || g_ls_mode ||
      g_ls_replay_active)
    return 4;
  if (g_render_pass_seams.psx_presentation_fast_forward()) return 5;
  const int rc = type == 0   ? g_render_pass_seams.gl_renderer_pass_unavailable()
                 : type == 1 ? g_render_pass_seams.gl_renderer_stereo_unavailable()
                 : type == 2 ? g_render_pass_seams.gl_renderer_local_view_unavailable()
                             : g_render_pass_seams.gl_renderer_local_pair_unavailable();
  if (rc) return rc;
  // A transaction cannot start inside another one, while guest time is already frozen, in an
  // exception, or during a GPU linked-list DMA.
  if (s_in_progress || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) return 6;
  return 0;
}

// The low bit of the kind is the eye, so local-pair kinds 2 and 3 close through the stereo end as
// eyes 0 and 1. A render pass's end reports nothing and counts as a success.
int transaction_end(int kind, uint32_t parameter, int commit) {
  if (kind >= 0) return g_render_pass_seams.gl_renderer_stereo_end(kind & 1, commit);
  if (kind == -2) return g_render_pass_seams.gl_renderer_local_view_end(commit);
  g_render_pass_seams.gl_renderer_pass_end(parameter, commit);
  return 1;
}

void render_pass_set_netplay_allowed(int allowed) { s_netplay_allowed = allowed != 0; }
int render_pass_netplay_allowed(void) { return s_netplay_allowed; }
// The pair layer's hold on a transaction: capture-only and capture-pair runs, the eye baseline, the plan serial.
void render_pass_set_pair_flags(int capture_only, int capture_pair, int baseline_ready) {
  s_capture_only = capture_only;
  s_capture_pair = capture_pair;
  s_baseline_ready = baseline_ready;
}
void render_pass_bump_plan_serial(void) { s_plan_serial++; }
int render_pass_local_scope(void) { return s_local_scope; }
const char* render_pass_last_reason(void) { return s_attempt.reason; }
uint64_t render_pass_checkpoint_hash(void) { return s_checkpoint_hash; }
// The new serial no longer matches the marker, so the first pass of a plan cannot reuse backups
// made under an earlier one.
void render_pass_open_generation(uint32_t period) {
  s_plan_serial++;
  s_open_generation = 1;
  s_plan_period = period;
}
void render_pass_clear_open_generation(void) { s_open_generation = 0; }
// A plan without passes counts as refused only if some were wanted.
void render_pass_count_plan(uint32_t wanted, uint32_t planned) {
  s_stats.wanted += wanted;
  if (!planned) {
    if (wanted) s_stats.plan_refusals++;
    return;
  }
  s_stats.plans++;
  s_stats.planned += planned;
}

void render_pass_get_stats(RenderPassStats* out) {
  if (!out) return;
  // Dropped device writes are counted in an array outside s_stats and join the statistics when
  // these are read.
  std::memcpy(s_stats.dropped, g_render_pass_dropped_writes, sizeof s_stats.dropped);
  std::memcpy(out, &s_stats, sizeof *out);
}

// Besides clearing the counters, this lifts a fault shutdown, withdraws the netplay permission and
// drops the marker and baseline, so the next transaction starts with full backups and a full
// checkpoint.
void render_pass_reset_session(void) {
  psx_mod_set_render_projective(0);
  s_netplay_allowed = 0;
  std::memset(&s_stats, 0, sizeof s_stats);
  std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
  s_open_generation = 0;
  s_device_fault = 0;
  std::memset(&s_marker, 0, sizeof s_marker);
  std::memset(&s_attempt, 0, sizeof s_attempt);
  s_ckpt_saves = s_ckpt_reuses = s_ckpt_bytes = 0;
  // The pair layer clears its statistics and shed geometry and resets the shed policy after these two.
  stereo_shed_policy_init();
  // The environment is applied over the policy's initial values, so it must follow the init call.
  stereo_shed_policy_configure_from_env();
  g_render_pass_seams.render_stereo_reset_session();
  s_baseline_ready = 0;
  s_capture_only = s_capture_pair = 0;
  s_reuse_switch = -1;
  psx_frame_trace_configure_from_env();
  psx_frame_trace_set_clock(psx_host_mono_ms);
  psx_frame_trace_reset();
  g_render_pass_seams.gl_renderer_stereo_reset();
  g_render_pass_seams.gl_renderer_pass_set_flip_shown(0);
}

// Returns 1 if the renderer's side was committed and the run stands, and 0 if it was refused,
// discarded or rolled back. Steps opened before a failure are closed again before the refusal
// returns. Once the checkpoint exists, each way out restores the machine, so guest code run by the
// callback leaves no checkpointed state behind, whatever the result.
int render_transaction(CPUState* ctx, const RenderPassRequest* req, RenderPassCallback cb, void* user, int kind) {
  // 1. The attempt.
  std::memset(&s_attempt, 0, sizeof s_attempt);
  s_attempt.attempt = ++s_stats.attempts;
  s_attempt.plan_serial = s_plan_serial;
  s_attempt.guest_cycle = psx_cycle_count;
  s_trace_eye = -1;
  clear_substages();
  const int type = type_of(kind);
  // 2. Arguments.
  record_request(req);
  // The order matters: req is tested for null, then for its size, before its fields are read. A
  // render pass also needs its phase in 1..65535; phase 0 belongs to the other kinds.
  if (kind < -2 || kind > 3 || !req || req->size < 16 || !ctx || !cb || !req->w || !req->h ||
      (kind == -1 && (req->parameter < 1 || req->parameter > 65535))) {
    s_stats.argument_refused++;
    return refuse("arguments", uint32_t(transaction_status(type)));
  }
  // 3. Readiness.
  const int status = transaction_status(type);
  if (status) {
    s_stats.status_refused++;
    return refuse("status", uint32_t(status));
  }
  // 4. Cycles a running shard still holds belong before the checkpoint.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  // Read again because the flush may have moved the counter; refusals above keep the value from
  // before it.
  s_attempt.guest_cycle = psx_cycle_count;
  const uint64_t t0 = plat_perf_counter();
  // 5. Frame trace "before" figures.
  const bool trace = kind >= 0 && !s_capture_only && psx_frame_trace_enabled();
  uint64_t prims0 = 0, tex0 = 0;
  GlUploadDiag up0{};
  if (trace) {
    gl_renderer_scene_prim_counts(&prims0, &tex0);
    gl_renderer_runtime_diag(&up0);
    s_trace_eye = kind & 1;
  }
  // 6. The machine stands where the previous transaction left it: the renderer may reuse its backups.
  const bool opens_generation = kind == -1 && s_open_generation;
  // A pass that opens a generation never reuses backups, and neither does a local view. For the
  // rest the marker must match in all three values.
  const int reuse = kind != -2 && !opens_generation && s_marker.valid && s_marker.plan_serial == s_plan_serial &&
                    s_marker.cycle == psx_cycle_count && s_marker.stores == g_guest_store_count;
  // 7. Renderer begin.
  if (!renderer_begin(kind, req, reuse)) {
    fetch_begin_diag();
    s_stats.begin_refused++;
    const char* why = g_render_pass_seams.gl_renderer_pass_begin_reason();
    return refuse(why ? why : "gl_begin", g_render_pass_seams.gl_renderer_pass_begin_status());
  }
  // 8.
  s_open_generation = 0;
  s_leaks_at_begin = g_render_pass_seams.gl_renderer_pass_leaks();
  // 9. Checkpoint.
  const int baseline = kind >= 0 && s_baseline_ready && baseline_reuse_enabled() && !(s_capture_only || s_capture_pair);
  // Without a checkpoint there is nothing to restore, so this failure only closes the renderer's
  // side as a discard.
  if (!checkpoint_save(ctx, baseline)) {
    fetch_begin_diag();
    s_stats.checkpoint_refused++;
    // The status is asked before the renderer's side is closed, so the record shows the state at
    // the failure.
    const uint32_t st = uint32_t(transaction_status(type));
    transaction_end(kind, 0, 0);
    const char* why = checkpoint_failure();
    return refuse(why ? why : "checkpoint", st);
  }
  // 10. Projective scope of the widescreen engine.
  const bool projective = kind >= 0 && !s_capture_only;
  // From here on a checkpoint exists, so this refusal restores the machine as well.
  if (projective && !gpu_render_projective_begin()) {
    fetch_begin_diag();
    const uint32_t st = uint32_t(transaction_status(type));
    transaction_end(kind, 0, 0);
    checkpoint_restore(ctx);
    return refuse("projective_pgxp", st);
  }
  // 11. A requested baseline may still have needed a full save (none yet, or the RAM size changed).
  const uint32_t copied = checkpoint_last_copied();
  // Zero bytes copied shows that the baseline was really reused; the trace flag and the mismatch
  // handling below rely on this and not on the request.
  const bool reused = baseline && copied == 0;
  if (reused) {
    s_ckpt_reuses++;
  } else {
    s_ckpt_saves++;
    s_ckpt_bytes += copied;
  }
  // 12. Verification's "before" digest; the run.
  const bool verify = render_pass_verification_enabled();
  // Taken before any guest code runs, for comparison with the hash after the restore.
  const uint64_t h0 = verify ? state_hash(ctx) : 0;
  s_checkpoint_hash = h0;
  const uint64_t t1 = plat_perf_counter();
  s_in_progress = 1;
  s_device_fault = 0;
  const uint64_t c0 = psx_cycle_count;
  // 13. Frozen time with the watchdog armed.
  if (!psx_cycle_freeze_begin(&s_freeze, watchdog_cycles(), watchdog_overrun)) {
    // Closes everything opened so far: the renderer's side, the projective scope and the machine's
    // checkpoint.
    s_in_progress = 0;
    const uint32_t st = uint32_t(transaction_status(type));
    transaction_end(kind, 0, 0);
    if (projective) gpu_render_projective_end();
    checkpoint_restore(ctx);
    return refuse("checkpoint", st);
  }
  // 14. Local scope.
  if (kind == -2 || kind >= 2 || (kind == -1 && s_netplay_allowed && psx_netplay_active())) {
    // Lets render_pass_local_scope answer the plugins for local views, local pairs and render
    // passes permitted in netplay. Stereo eyes do not set it.
    s_local_scope = 1;
    gpu_ws_set_local_view_scope(1);
  }
  // 15. The abort point.
  volatile int wanted = 0;
  // _setjmp returns 0 on the direct path and 1 when an abort jumps back. wanted is volatile
  // because it is written after this point, and a plain local's value would be indeterminate after
  // the jump.
  if (_setjmp(s_abort) == 0) {
    s_running_ctx = ctx;
    s_abort_armed = 1;
    const int r = cb(ctx, user, req->parameter);
    // Disarmed as soon as the callback is back, so a refused device read in the closing steps is
    // recorded and does not jump.
    s_abort_armed = 0;
    // A callback that returns 0 discards its own work; that is counted here and is not a fault.
    if (!r) s_stats.discarded++;
    wanted = r != 0;
    if (verify && !nesting_balanced()) {
      s_stats.verify_mismatch++;
      std::printf("tovrik: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
      // An eye with unbalanced nesting is discarded, while a render pass only reports it.
      if (kind >= 0) wanted = 0;
    }
  } else {
    // The aborted code may have left cycles pending, so they are added before the skipped exits
    // are listed and the guest cycles are counted.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (nesting_describe(s_freeze.bb_defer, s_stats.last_abort_detail, sizeof s_stats.last_abort_detail) > 0)
      s_stats.nesting_repairs++;
    wanted = 0;
  }
  // 16.
  s_stats.guest_cycles_last = psx_cycle_count - c0;
  clear_substages();
  const uint64_t t2 = plat_perf_counter();
  s_running_ctx = nullptr;
  const uint32_t leaks = g_render_pass_seams.gl_renderer_pass_leaks() - s_leaks_at_begin;
  // 17. Commit or discard.
  int commit = 1;
  // Guest drawing outside the pass rect spoils the result even if the callback succeeded, so the
  // renderer is told to discard.
  if (leaks) {
    s_stats.vram_leaks += leaks;
    commit = 0;
  }
  if (s_device_fault || !wanted) commit = 0;
  const int ended = transaction_end(kind, commit ? req->parameter : 0, commit);
  int result = commit && ended;
  // The pair layer reads why an eye failed from the attempt (the stereo end fails only on a capture).
  if (kind >= 0 && !ended) s_attempt.reason = "eye_capture";
  // 18. Restore.
  const uint64_t t3 = plat_perf_counter();
  s_local_scope = 0;
  gpu_ws_set_local_view_scope(0);
  if (projective) gpu_render_projective_end();
  // The machine is restored while guest time is still frozen and s_in_progress still set, so no
  // other transaction can start on a half-restored state.
  checkpoint_restore(ctx);
  psx_cycle_freeze_end(&s_freeze);
  s_in_progress = 0;
  // 19. Where the machine stands now.
  s_marker.valid = !(kind == -2 && result);
  s_marker.plan_serial = s_plan_serial;
  // Read after the freeze has ended, because the next begin compares it with the running counter.
  s_marker.cycle = psx_cycle_count;
  s_marker.stores = g_guest_store_count;
  const uint64_t t4 = plat_perf_counter();
  // 20. Timings.
  const double mpt = ms_per_tick();
  s_stats.avg_begin_ms = ema(s_stats.avg_begin_ms, double(t1 - t0) * mpt);
  s_stats.avg_guest_ms = ema(s_stats.avg_guest_ms, double(t2 - t1) * mpt);
  s_stats.avg_end_ms = ema(s_stats.avg_end_ms, double(t3 - t2) * mpt);
  s_stats.avg_restore_ms = ema(s_stats.avg_restore_ms, double(t4 - t3) * mpt);
  // 21. Frame trace.
  if (trace) {
    const int base = kind == 0 ? 2 : 6;
    const uint64_t us[4] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3};
    for (int i = 0; i < 4; i++) psx_frame_trace_add(base + i, uint64_t(double(us[i]) * mpt * 1000.0));
    uint64_t prims1 = 0, tex1 = 0;
    GlUploadDiag up1{};
    gl_renderer_scene_prim_counts(&prims1, &tex1);
    gl_renderer_runtime_diag(&up1);
    psx_frame_trace_draw(kind & 1, uint32_t(prims1 - prims0), uint32_t(tex1 - tex0));
    psx_frame_trace_eye_cycles(kind & 1, s_stats.guest_cycles_last);
    psx_frame_trace_gpu(2 * (up1.pixels - up0.pixels), leaks);
    s_trace_eye = -1;
    clear_substages();
    if (reused) psx_frame_trace_flag(0x100);
  }
  // 22. Verification.
  bool mismatch = false;
  if (verify) {
    const uint64_t h1 = state_hash(ctx);
    s_stats.verify_checks++;
    // The state hash does not speak for the renderer, so its VRAM check must pass as well.
    if (h1 != h0 || !g_render_pass_seams.gl_renderer_pass_verify_vram()) {
      mismatch = true;
      s_stats.verify_mismatch++;
      // A mismatch fails an eye even though its renderer side was already committed; a render pass
      // keeps its result and only counts the mismatch.
      if (kind >= 0) {
        result = 0;
        s_attempt.reason = "restore_verify";
      }
      // Only a transaction that really reused a baseline can put the blame on reuse, and the
      // switch then stays off for the life of the process.
      if (reused && baseline_reuse_enabled()) {
        s_reuse_disabled = 1;
        std::printf("tovrik: pair baseline reuse disabled after a restore-verify mismatch\n");
      }
      if (++s_verify_mismatch_logged <= 8)
        std::printf("tovrik: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n", (unsigned long long)h0,
                    (unsigned long long)h1);
    }
  }
  // Only an ordinary eye that succeeded leaves a baseline for the next one. A render pass or local
  // view that gets this far clears it.
  s_baseline_ready = kind >= 0 && result && !mismatch && !(s_capture_only || s_capture_pair);
  // 23.
  const uint64_t tn = plat_perf_counter();
  // Spans the whole transaction, verification included, so with hashing on it exceeds the sum of
  // the four stages.
  s_stats.last_pass_ms = double(tn - t0) * mpt;
  s_stats.avg_pass_ms = ema(s_stats.avg_pass_ms, s_stats.last_pass_ms);
  // 24.
  if (kind == -1) gl_renderer_pass_note_cost(tn - t0);
  // A local view that succeeds leaves here and counts in local_views, not in passes; one that
  // fails goes through the fault handling below.
  if (kind == -2 && result) {
    s_stats.local_views++;
    psx_netplay_local_view_clear();
    s_stats.watchdog_fired = 0;
    return 1;
  }
  // 25. Faults.
  if (result)
    s_stats.passes++;
  else if (leaks)
    note_fault("VRAM write outside the pass rect");
  else if (s_stats.watchdog_fired)
    note_fault("guest-cycle watchdog");
  else if (s_device_fault)
    note_fault("read from an uncheckpointed device");
  // 26.
  s_stats.watchdog_fired = 0;
  // Presentations may have come due while the pass held the thread, so they are served after it,
  // whether or not it succeeded.
  if (kind == -1) g_render_pass_seams.gl_renderer_pass_service_presents();
  return result;
}

void render_pass_checkpoint_counts(uint64_t* saves, uint64_t* reuses, uint64_t* ram_bytes) {
  if (saves) *saves = s_ckpt_saves;
  if (reuses) *reuses = s_ckpt_reuses;
  if (ram_bytes) *ram_bytes = s_ckpt_bytes;
}

int render_pass_trace_eye(void) { return s_trace_eye; }

int render_pass_local_view(CPUState* ctx, RenderPassRequest* req, RenderPassCallback cb, void* user) {
  s_stats.local_attempts++;
  // The rectangle must lie within the 1024 by 512 VRAM: x 1000 with width 24 is accepted, width 25
  // is not. This refusal fills in its own attempt record, because render_transaction is not
  // entered.
  if (!req || req->size < 16 || uint32_t(req->x) + req->w > 1024 || uint32_t(req->y) + req->h > 512) {
    std::memset(&s_attempt, 0, sizeof s_attempt);
    s_attempt.plan_serial = s_plan_serial;
    s_attempt.guest_cycle = psx_cycle_count;
    record_request(req);
    s_stats.argument_refused++;
    return refuse("arguments", uint32_t(transaction_status(2)));
  }
  // Overwrites the caller's record, so the callback gets 0 as its parameter.
  req->parameter = 0;
  return render_transaction(ctx, req, cb, user, -2);
}

// For callbacks that run a stretch of guest code inside a pass. Outside one it returns 0 without
// counting a failure; a null context or any result other than 1 counts as one.
int render_pass_run_span(CPUState* ctx, uint32_t start, uint32_t end) {
  if (!g_psx_render_pass_active) return 0;
  const int ok = ctx && dirty_ram_run_span(ctx, start, end, kSpanCycles) == 1;
  if (ok)
    s_stats.spans++;
  else
    s_stats.span_failures++;
  return ok;
}

void render_pass_trace_stage_begin(int stage) {
  // Stages outside 0..28 would overrun s_substage, and without a traced eye there is nothing to
  // time.
  if (stage < 0 || stage > 28 || s_trace_eye < 0) return;
  s_substage[stage].open = 1;
  s_substage[stage].start = plat_perf_counter();
}

// An end without a begin is ignored. Tables are cleared when the run ends, so a stage an abort
// left open does not reach the next eye.
void render_pass_trace_stage_end(int stage) {
  if (stage < 0 || stage > 28 || s_trace_eye < 0 || !s_substage[stage].open) return;
  psx_frame_trace_add(stage, ticks_to_us(plat_perf_counter() - s_substage[stage].start));
  s_substage[stage].open = 0;
}

}  // extern "C"
