// The host frame's readouts: the OpenXR readiness receipt for outside tools, the frame report, the runtime-performance
// diagnostics and bench window, the FPS readout and the stack profile; and the live video configuration for the
// telemetry readers. Called at the start and end of every host frame body (host_frame.cpp). Main (guest) thread.
//
// Contents: switches; receipt; frame report; runtime performance; audio buffer report; FPS readout; stack profile;
// entries.
#include "host/frame_readouts.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/audio_trace.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "host/host_values.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "host/osd.h"
#include "host/video_telemetry.h"
#include "mods/psx_host_enh.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_controls.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "present/fg_tick.h"
#include "present/xr.h"
#include "state/netplay.h"
#include "state/savestate.h"

// Six independent readouts run in a fixed order at the start of the frame, and each keeps its own
// static state. The receipt, the frame report, the performance diagnostics and the FPS readout
// read their environment switches on first use and return early when off. Rates come from running
// totals: a readout keeps the values of its last report and divides the differences by the elapsed
// time. The performance part also needs the end of the frame, because guest time is measured from
// one frame's end to the next frame's start. Nothing here takes a lock, so all entries belong on
// the same thread.
int32_t s_fps_telemetry_enabled = -1;

namespace {

// ---- Switches -------------------------------------------------------------------------------------------------------
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  // Only the first character counts: unset, empty, "0" and "01" are off, while "1" and "yes" are
  // on.
  return v && *v && *v != '0';
}

// A whole decimal number (optional sign) in `text`; false for anything else.
bool whole_number(const char* text, long long* out) {
  // Null is accepted and gives false, so callers can pass the result of getenv directly. `out` is
  // written only on success, which lets callers preset a default.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // The end check refuses trailing text: "250" passes, "250ms" does not.
  if (errno || end == text || *end) return false;
  *out = v;
  return true;
}

double ticks_to_s(uint64_t ticks) { return double(ticks) / double(plat_perf_frequency()); }
double ticks_to_ms(uint64_t ticks) { return ticks_to_s(ticks) * 1000.0; }

// ---- OpenXR readiness receipt --------------------------------------------------------------------------------------
// What the receipt reads of the OpenXR statistics record (psx_openxr_stats): the running and tracking words. No XR
// runtime is bound in this program, so no session generation moves and no frame is ever submitted: those read 0.
constexpr size_t kXrStatsBytes = 864, kXrRunning = 12, kXrTracking = 20;
struct XrReadyView {
  uint32_t running, tracking;
  uint64_t session_generation, submitted_session_generation, submitted, empty, failures;
};

XrReadyView xr_ready_view() {
  uint8_t stats[kXrStatsBytes];
  psx_openxr_stats(stats);
  XrReadyView v{};
  // Copied out bytewise because the record is a plain byte buffer with no alignment promise for
  // 32-bit reads.
  std::memcpy(&v.running, stats + kXrRunning, 4);
  std::memcpy(&v.tracking, stats + kXrTracking, 4);
  return v;
}

// Progress of the state load that the receipt waits for. `asked` means a load is expected, `seen`
// that its request was picked up, `finished` that there is nothing left to wait for, and `ok`
// counts only once finished. `baseline` is the savestate generation that a completed load must
// exceed.
struct ReceiptLoad {
  uint64_t execution_generation = 0, sequence_seen = 0;
  uint32_t baseline = 0;
  bool asked = false, seen = false, finished = true, ok = false;
  int32_t slot = -1;
  const char* error = nullptr;
};

// Once `published` is set the receipt is done for the life of the process. `submission_floor` is
// the submitted-frame count that must be passed before a session counts as ready, and `retry_ms`
// is the earliest time for another write.
struct Receipt {
  bool first_done = false, requested = false, published = false;
  std::string path;
  ReceiptLoad load;
  uint64_t execution_generation = 0, session_generation = 0, submission_floor = 0;
  uint64_t retry_ms = 0;
} s_receipt;

// The load state for a new execution or session: the asked load not yet seen, the floor at what was submitted.
void receipt_restart(const XrReadyView& xr) {
  ReceiptLoad& l = s_receipt.load;
  l.execution_generation = g_openxr_ready_execution_generation;
  l.seen = false;
  // Without an asked load there is nothing to wait for, so the load part starts out finished.
  l.finished = !l.asked;
  l.ok = false;
  l.error = nullptr;
  s_receipt.submission_floor = xr.submitted;
}

bool receipt_write(const XrReadyView& xr, bool ready, std::string* error) {
  const ReceiptLoad& l = s_receipt.load;
  char savestate[513];
  savestate_status_json(savestate, sizeof savestate);
  char text[2049];
  // A failure always carries some text: the request's own reason when it has one, otherwise the
  // general one.
  const char* err = ready ? "" : (l.error && *l.error ? l.error : "state_load_failed");
  const int n = std::snprintf(
      text, sizeof text,
      "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%" PRIu64 ",\"openxr\":{\"session_generation\":%" PRIu64
      ",\"submitted_session_generation\":%" PRIu64 ",\"running\":%u,\"tracking\":%u,\"submitted\":%" PRIu64
      ",\"empty\":%" PRIu64 ",\"failures\":%" PRIu64 "},\"savestate\":{%s}}\n",
      ready ? 1 : 0, err, s_frame_count, xr.session_generation, xr.submitted_session_generation, xr.running,
      xr.tracking, xr.submitted, xr.empty, xr.failures, savestate);
  // snprintf returns the length it would have needed, so this catches truncation; a cut-off
  // receipt would not be valid JSON. The buffer holds 2048 characters and the terminator.
  if (n < 0 || n >= int(sizeof text)) {
    *error = "receipt longer than 2048 characters";
    return false;
  }
  return psx::atomic_write_file(s_receipt.path, std::string_view(text, size_t(n)), error);
}

void receipt_first() {
  // Set before anything can fail, so a missing or refused path is decided once and not looked at
  // again each frame.
  s_receipt.first_done = true;
  const char* path = std::getenv("PSX_OPENXR_READY_FILE");
  if (!path || !*path) return;
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link that points nowhere still
  // counts as existing.
  const auto st = std::filesystem::symlink_status(path, ec);
  // The path must be new: a receipt never replaces a file that outside tools may already be reading.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::fprintf(stderr, "tovrik: refusing %s OpenXR readiness path '%s'\n", "unreadable", path);
    return;
  }
  if (!ec && std::filesystem::exists(st)) {
    std::fprintf(stderr, "tovrik: refusing %s OpenXR readiness path '%s'\n", "existing", path);
    return;
  }
  s_receipt.path = path;
  s_receipt.requested = true;
  ReceiptLoad& l = s_receipt.load;
  const char* slot_text = std::getenv("PSX_LOAD_SLOT");
  l.asked = slot_text && *slot_text;
  long long slot = -1;
  // Slots 0 to 11 are accepted. "12" or "abc" leaves -1 with `asked` still true, which is reported
  // below as an invalid request.
  l.slot = l.asked && whole_number(slot_text, &slot) && slot >= 0 && slot <= 11 ? int32_t(slot) : -1;
  const XrReadyView xr = xr_ready_view();
  // Must come after `asked` is set, because the restart derives `finished` from it.
  receipt_restart(xr);
  s_receipt.execution_generation = g_openxr_ready_execution_generation;
  s_receipt.session_generation = xr.session_generation;
  // receipt_tick treats a request that carries a reason as already finished and not ok, so a bad
  // slot leads to a receipt with an error instead of an endless wait.
  if (l.asked && l.slot == -1) openxr_ready_record_load_request(-1, "state_load_request_invalid");
}

void receipt_tick() {
  if (!s_receipt.first_done) receipt_first();
  if (!s_receipt.requested || s_receipt.published) return;
  const XrReadyView xr = xr_ready_view();
  ReceiptLoad& l = s_receipt.load;
  // A new execution invalidates what was learned about the load, so this runs before the request
  // is matched against the execution generation.
  if (g_openxr_ready_execution_generation != s_receipt.execution_generation) {
    s_receipt.execution_generation = g_openxr_ready_execution_generation;
    receipt_restart(xr);
  }
  const OpenxrReadyLoadRequest& req = g_openxr_ready_load_request;
  // Sequence 0 means no request. A request from another execution is ignored, and one already
  // taken is not taken twice, which would reset a finished load.
  if (req.sequence && req.execution_generation == l.execution_generation && req.sequence != l.sequence_seen) {
    l.sequence_seen = req.sequence;
    l.asked = l.seen = true;
    l.slot = req.slot;
    l.baseline = req.baseline;
    l.error = req.reason;
    // A request with a reason has failed before it began, so no savestate result is awaited for
    // it.
    l.finished = req.reason != nullptr;
    l.ok = false;
  }
  if (xr.session_generation && xr.session_generation != s_receipt.session_generation) {
    s_receipt.session_generation = xr.session_generation;
    receipt_restart(xr);
  }
  if (l.asked && l.seen && !l.finished) {
    PsxSavestateStatus st{};
    savestate_get_status(&st);
    // The status describes only the latest savestate operation, so generation, operation and slot
    // must all match before its result is taken as the answer to this request.
    if (!st.pending && st.generation > l.baseline && st.last_op == 1 && st.last_slot == l.slot) {
      l.finished = true;
      l.ok = st.last_ok != 0;
      // Frames submitted before the load do not show the loaded state, so the count starts afresh
      // here.
      s_receipt.submission_floor = xr.submitted;
    }
  }
  const uint64_t now = host_sdl_ticks_ms();
  if (now < s_receipt.retry_ms) return;
  // False only when an asked load has finished without success. A load still under way counts as
  // ready here and is held back by `session_ready` instead.
  const bool ready = !l.finished || !l.asked || l.ok;
  const bool session_ready = xr.running && psx_openxr_session_active() &&
                             xr.session_generation == xr.submitted_session_generation &&
                             xr.submitted > s_receipt.submission_floor && (!l.asked || (l.finished && l.ok));
  // Only the good case waits for the session. With a load asked, finished and not ok, `ready` is
  // false and the error receipt is written at once, even if no session ever runs.
  if (ready && !session_ready) return;
  std::string error;
  if (receipt_write(xr, ready, &error)) {
    s_receipt.published = true;
    return;
  }
  std::fprintf(stderr, "tovrik: cannot publish OpenXR startup receipt '%s': %s\n", s_receipt.path.c_str(),
               error.c_str());
  // A failed write is tried again after a second, which also limits the error message to one a
  // second.
  s_receipt.retry_ms = now + 1000;
}

// ---- Frame report ---------------------------------------------------------------------------------------------------
struct FrameReport {
  int interval_ms = -1;  // -1 not read, 0 off
  // The `last_` fields are the start of the current interval; the `first_` fields stay fixed from
  // the first tick and give the average over the whole run.
  uint64_t last_ms = 0, last_ticks = 0, first_ticks = 0, last_frames = 0, first_frames = 0;
  uint64_t last_rt_wait_ns = 0, last_busy_ns = 0, last_pacer_ticks = 0, last_generated = 0, last_presents = 0;
} s_report;

// All the time the emulation side spent blocked on the render thread, in nanoseconds.
uint64_t rt_wait_ns(const RtStats& s) { return s.frame_wait_ns + s.ring_full_wait_ns + s.acquire_wait_ns; }

void frame_report_baseline(const RtStats& rt, uint64_t now_ms, uint64_t ticks) {
  PsxVideoTelemetry t;
  psx_video_telemetry_snapshot(&t);
  s_report.last_ms = now_ms;
  s_report.last_ticks = ticks;
  s_report.last_frames = s_frame_count;
  s_report.last_rt_wait_ns = rt_wait_ns(rt);
  s_report.last_busy_ns = rt.busy_ns;
  s_report.last_pacer_ticks = g_frame_report_wait_ticks;
  s_report.last_generated = s_fg_generated.load(std::memory_order_relaxed);
  s_report.last_presents = t.presents;
}

void frame_report_tick() {
  if (s_report.interval_ms < 0) {
    // Unset, zero, negative, malformed or larger than a 32-bit int all turn the report off for
    // good.
    long long v = 0;
    s_report.interval_ms = whole_number(std::getenv("PSX_FRAME_REPORT_MS"), &v) && v > 0 && v <= 0x7FFFFFFF
                               ? int(v) : 0;
    if (!s_report.interval_ms) return;
    std::printf("tovrik: frame report every %d ms\n", s_report.interval_ms);
    std::fflush(stdout);
    RtStats rt{};
    rt_get_stats(&rt);
    frame_report_baseline(rt, host_sdl_ticks_ms(), plat_perf_counter());
    // Taken from the baseline so that the run average and the first interval start at the same
    // instant.
    s_report.first_ticks = s_report.last_ticks;
    s_report.first_frames = s_report.last_frames;
    return;
  }
  if (!s_report.interval_ms) return;
  const uint64_t now_ms = host_sdl_ticks_ms();
  if (now_ms - s_report.last_ms < uint64_t(s_report.interval_ms)) return;
  const uint64_t ticks = plat_perf_counter();
  RtStats rt{};
  rt_get_stats(&rt);
  PsxVideoTelemetry t;
  psx_video_telemetry_snapshot(&t);
  // The lower bound keeps the divisions below finite when the counter has not moved.
  const double wall = std::max(ticks_to_s(ticks - s_report.last_ticks), 1e-9);
  // Two units meet here: the render-thread waits are in nanoseconds, the pacer's in
  // performance-counter ticks. Both become seconds.
  const double waits = double(rt_wait_ns(rt) - s_report.last_rt_wait_ns) / 1e9 +
                       ticks_to_s(g_frame_report_wait_ticks - s_report.last_pacer_ticks);
  // Busy is what remains after the waits: 0.25 s of waiting in a 1 s interval gives 75 %.
  const double emu_busy = (1.0 - waits / wall) * 100.0;
  const double render_busy =
      gl_renderer_render_thread_active() ? double(rt.busy_ns - s_report.last_busy_ns) / 1e9 / wall * 100.0 : 0.0;
  const uint64_t frames = s_frame_count - s_report.last_frames;
  const double fps = double(frames) / wall;
  const double all_s = std::max(ticks_to_s(ticks - s_report.first_ticks), 1e-9);
  const double avg_fps = double(s_frame_count - s_report.first_frames) / all_s;
  GlDynresStats dyn{};
  gl_renderer_dynres_stats(&dyn);
  const int level = g_dynres.enabled ? g_dynres.vblank.level : dyn.scale;
  const double load = g_dynres.enabled ? g_dynres.vblank.last_load : 0.0;
  const uint64_t generated = s_fg_generated.load(std::memory_order_relaxed) - s_report.last_generated;
  const uint64_t presents = t.presents - s_report.last_presents;
  const double gen_fps = double(generated) / wall;
  // Generated frames are part of the presents, so 120 presents with 60 generated in one second
  // give 60 real fps. The two counters are read separately, and the comparison keeps the unsigned
  // difference from wrapping when generated is ahead.
  const double real_fps = double(presents > generated ? presents - generated : 0) / wall;
  std::printf("tovrik: frames=%" PRIu64 " elapsed_ms=%" PRIu64
              " fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d load=%.2f gen_fps=%.1f "
              "real_fps=%.1f\n",
              frames, now_ms - s_report.last_ms, fps, avg_fps, emu_busy, render_busy, level, load, gen_fps, real_fps);
  std::fflush(stdout);
  // Reuses this report's clock readings and render statistics, so the next interval starts exactly
  // where this one ended.
  frame_report_baseline(rt, now_ms, ticks);
}

// ---- Runtime performance --------------------------------------------------------------------------------------------
struct PerfSnapshot {
  // Most members are running totals that mean something only as the difference of two snapshots.
  // Audio fill and correction, the hot function, the first divergence, the maximum and last load
  // times and the last dispatch delta are printed as they stand.
  uint64_t ticks = 0, frame = 0;
  double audio_fill_ms = 0, audio_correction = 0;
  uint64_t audio_underruns = 0, audio_overruns = 0;
  uint64_t spu_frames = 0;  // the audio trace's SPU output tap
  GlUploadDiag gl{};        // the OpenGL renderer's CPU-upload counters
  uint64_t guest = 0, pacer = 0, autocapture = 0, provider_poll = 0;
  uint64_t dirty_insns = 0, dirty_dispatches = 0;
  uint32_t loads = 0, invalidations = 0, unregistered = 0, revalidations = 0;
  uint64_t native = 0, interp = 0, stale = 0;
  // The overlay loader's hot native function of the window (taken and restarted with each snapshot), its shadow
  // comparisons and its shard load times; automatic capture's triggers and pressure, and the captures written.
  uint32_t hot_addr = 0, first_div = 0, triggers = 0, captures = 0;
  uint64_t hot_count = 0, shadow_calls = 0, shadow_divs = 0, last_dispatch_delta = 0;
  uint64_t load_total_us = 0, load_max_us = 0, load_last_us = 0;
};

// Two reports share these totals: a line per interval, measured from `last`, and a single bench
// line, measured from `bench`.
struct RuntimePerf {
  int enabled = -1;  // -1 not read
  uint32_t interval_ms = 5000;
  // When the last frame body ended; 0 until the first one has.
  uint64_t end_stamp = 0;
  uint64_t guest = 0, pacer = 0, autocapture = 0, provider_poll = 0;
  uint64_t bench_start = 0, bench_end = 0;
  bool bench_taken = false, bench_printed = false;
  PerfSnapshot bench, last;
  bool have_last = false;
  uint64_t last_tick_ms = 0;
} s_perf;

PerfSnapshot perf_snapshot() {
  PerfSnapshot s;
  s.ticks = plat_perf_counter();
  s.frame = s_frame_count;
  s.guest = s_perf.guest;
  s.pacer = s_perf.pacer;
  s.autocapture = s_perf.autocapture;
  s.provider_poll = s_perf.provider_poll;
  s.dirty_insns = g_dirty_ram_insns_run;
  s.dirty_dispatches = g_dirty_window_dispatches;
  // These satisfy the counter call's signature; only `no_manifest` is kept, as the unregistered
  // count.
  uint32_t no_manifest = 0, pc = 0, addr = 0, size = 0, regions = 0;
  overlay_loader_get_counters(&s.loads, &s.invalidations, &no_manifest, &s.native, &s.interp, &s.stale, &pc, &addr,
                              &size, &regions, &s.revalidations);
  s.unregistered = no_manifest;
  psx_audio_out_stats(&s.audio_fill_ms, nullptr, &s.audio_underruns, &s.audio_overruns, &s.audio_correction, nullptr,
                      nullptr);
  s.spu_frames = audio_trace_tap_total(0);
  gl_renderer_runtime_diag(&s.gl);
  // Taking the hot function restarts its count, so a snapshot for the bench window also cuts the
  // count that the next interval line shows.
  overlay_loader_take_hot_native(&s.hot_addr, &s.hot_count);
  overlay_loader_get_shadow_summary(&s.shadow_calls, &s.shadow_divs, &s.first_div);
  overlay_loader_get_load_timing(&s.load_total_us, &s.load_max_us, &s.load_last_us);
  overlay_autocapture_get_status(nullptr, &s.triggers, &s.last_dispatch_delta);
  s.captures = overlay_capture_count();
  return s;
}

void perf_first_use() {
  s_perf.enabled = env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
  if (!s_perf.enabled) return;
  const char* ms = std::getenv("PSX_RUNTIME_PERF_DIAG_MS");
  long long v = 0;
  if (ms && *ms) {
    // Valid values are clamped to 250..600000 ms, so "100" becomes 250; an invalid one is reported
    // and the default of 5000 stays.
    if (whole_number(ms, &v))
      s_perf.interval_ms = uint32_t(std::clamp<long long>(v, 250, 600000));
    else
      std::printf("tovrik: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
  }
  const char* bench = std::getenv("PSX_BENCH_WINDOW");
  if (bench && *bench) {
    unsigned long long a = 0, b = 0;
    int used = 0;
    // %n gives the characters consumed, so anything after the second number is refused: "600:1200"
    // passes, "600:1200x" does not. The digit test is needed because %llu also accepts leading
    // spaces and a sign, and "-1" would turn into a huge start.
    if (std::sscanf(bench, "%llu:%llu%n", &a, &b, &used) == 2 && bench[used] == '\0' && bench[0] >= '0' &&
        bench[0] <= '9' && a >= 1 && b > a) {
      s_perf.bench_start = a;
      s_perf.bench_end = b;
    } else {
      std::printf("tovrik: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                  bench);
    }
  }
  std::printf("tovrik: runtime perf diagnostics enabled: interval=%u ms", s_perf.interval_ms);
  if (s_perf.bench_end) std::printf(", bench=%llu:%llu", (unsigned long long)s_perf.bench_start,
                                    (unsigned long long)s_perf.bench_end);
  std::printf("\n");
  std::fflush(stdout);
  s_perf.last_tick_ms = host_sdl_ticks_ms();
}

void perf_interval_tick() {
  const uint64_t now_ms = host_sdl_ticks_ms();
  // The first call passes whatever the time, takes the baseline and prints nothing; lines follow
  // once a full interval has gone by.
  if (now_ms - s_perf.last_tick_ms < s_perf.interval_ms && s_perf.have_last) return;
  s_perf.last_tick_ms = now_ms;
  const PerfSnapshot s = perf_snapshot();
  if (s_perf.have_last) {
    const PerfSnapshot& p = s_perf.last;
    const double sec = std::max(ticks_to_s(s.ticks - p.ticks), 1e-9);
    // Milliseconds of work per second of wall time: 16 ms spent over a 2 s interval reads as 8.
    auto per_s_ms = [&](uint64_t a, uint64_t b) { return ticks_to_ms(a - b) / sec; };
    auto per_s = [&](uint64_t a, uint64_t b) { return double(a - b) / sec; };
    std::printf(
        "tovrik: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
        "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
        "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; "
        "overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu "
        "first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture "
        "triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        double(s.frame - p.frame) / sec, per_s(s.spu_frames, p.spu_frames), s.audio_fill_ms,
        (unsigned long long)(s.audio_underruns - p.audio_underruns),
        (unsigned long long)(s.audio_overruns - p.audio_overruns), s.audio_correction,
        per_s(s.gl.flushes, p.gl.flushes), per_s(s.gl.rects, p.gl.rects), per_s(s.gl.pixels, p.gl.pixels) / 1e6,
        per_s_ms(s.gl.convert_ticks, p.gl.convert_ticks), per_s_ms(s.gl.upload_ticks, p.gl.upload_ticks),
        per_s_ms(s.gl.blit_ticks, p.gl.blit_ticks), per_s_ms(s.guest, p.guest), per_s_ms(s.pacer, p.pacer),
        per_s_ms(s.autocapture, p.autocapture), per_s_ms(s.provider_poll, p.provider_poll),
        per_s(s.dirty_insns, p.dirty_insns), per_s(s.dirty_dispatches, p.dirty_dispatches),
        (unsigned long long)(s.native - p.native), (unsigned long long)(s.interp - p.interp), s.hot_addr,
        (unsigned long long)s.hot_count, (unsigned long long)(s.shadow_calls - p.shadow_calls),
        (unsigned long long)(s.shadow_divs - p.shadow_divs), s.first_div, s.loads - p.loads,
        s.revalidations - p.revalidations, double(s.load_total_us - p.load_total_us) / 1000.0,
        double(s.load_max_us) / 1000.0, double(s.load_last_us) / 1000.0, s.triggers - p.triggers,
        int(s.captures - p.captures), (unsigned long long)s.last_dispatch_delta);
    std::fflush(stdout);
  }
  s_perf.last = s;
  s_perf.have_last = true;
}

void perf_frame_begin() {
  if (s_perf.enabled < 0) perf_first_use();
  if (!s_perf.enabled) return;
  const uint64_t now = plat_perf_counter();
  // Everything between the end of the last frame body and this point counts as guest time. The
  // first frame has no earlier end and adds nothing.
  if (s_perf.end_stamp) s_perf.guest += now - s_perf.end_stamp;
  // Tested with >= so that the window still opens if the frame count jumps past its start. The
  // guest time just added is already in this snapshot and so falls outside the window.
  if (s_perf.bench_end && !s_perf.bench_taken && s_frame_count >= s_perf.bench_start) {
    s_perf.bench = perf_snapshot();
    s_perf.bench_taken = true;
  }
  perf_interval_tick();
}

void perf_frame_end() {
  // Covers both off and not yet read, since the switch is read only at the start of a frame.
  if (s_perf.enabled <= 0) return;
  s_perf.end_stamp = plat_perf_counter();
  // The window closes at the first frame end whose count has reached bench_end, and only if its
  // start was captured.
  if (!s_perf.bench_taken || s_perf.bench_printed || s_frame_count < s_perf.bench_end) return;
  s_perf.bench_printed = true;
  const PerfSnapshot s = perf_snapshot();
  const PerfSnapshot& b = s_perf.bench;
  std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
              "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
              "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
              "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
              "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
              (unsigned long long)s_perf.bench_start, (unsigned long long)s_perf.bench_end,
              (unsigned long long)(s.frame - b.frame), ticks_to_ms(s.ticks - b.ticks), ticks_to_ms(s.guest - b.guest),
              ticks_to_ms(s.pacer - b.pacer), ticks_to_ms(s.autocapture - b.autocapture),
              ticks_to_ms(s.provider_poll - b.provider_poll), (unsigned long long)(s.dirty_insns - b.dirty_insns),
              (unsigned long long)(s.dirty_dispatches - b.dirty_dispatches), (unsigned long long)(s.native - b.native),
              (unsigned long long)(s.interp - b.interp), s.loads - b.loads, s.invalidations - b.invalidations,
              s.unregistered - b.unregistered, (unsigned long long)(s.stale - b.stale),
              s.revalidations - b.revalidations, s.triggers - b.triggers, int(s.captures - b.captures),
              (unsigned long long)s.last_dispatch_delta);
  std::fflush(stdout);
}

// ---- Audio buffer report ------------------------------------------------------------------------------------------
uint64_t s_audio_report_ticks = 0;

void audio_buffer_report() {
  if (!psx_audio_sync_diagnostics() || !sdl_audio_device) return;
  const uint64_t now = plat_perf_counter();
  // The frequency is the number of ticks in a second, so this limits the line to one a second; the
  // first is printed without waiting.
  if (s_audio_report_ticks && now - s_audio_report_ticks < plat_perf_frequency()) return;
  double fill = 0, target = 0;
  uint64_t underruns = 0, overruns = 0;
  int legacy = 0;
  // Only the resampling ring has a target to report; psx_audio_out_stats reads it under the audio lock.
  if (!psx_audio_out_stats(&fill, &target, &underruns, &overruns, nullptr, &legacy, nullptr) || legacy) return;
  // Stamped only once there are figures to print, so a frame without them does not cost a second's
  // wait.
  s_audio_report_ticks = now;
  std::fprintf(stderr,
               "audio-buffer time_ms=%.1f configured_target_ms=%d active_target_ms=%.1f fill_ms=%.2f underruns=%llu "
               "overflow_frames=%llu device_closes=%llu stream_clears=%llu bridge_initializations=%llu\n",
               ticks_to_ms(now), int(psx_audio_sync_target(180)), target, std::max(fill, 0.0),
               (unsigned long long)underruns, (unsigned long long)overruns, (unsigned long long)audio_host_closes,
               (unsigned long long)audio_stream_clears, (unsigned long long)audio_bridge_inits);
}

// ---- FPS readout ----------------------------------------------------------------------------------------------------
struct FpsReadout {
  // `stamped` says whether a measuring window is open, `title_saved` whether `title` holds the
  // base text. They are reset separately, since a pause spoils the timing but not the title.
  bool stamped = false, title_saved = false;
  uint64_t ticks = 0, frames = 0;
  std::string title;     // the window's own title, which the readout extends
  std::string last_set;  // the title the readout last set
} s_fps;

// Saves the window's own title. A title forgotten while the readout showed keeps its base: saving the readout's
// text as the base would stack one readout on another after every pause.
void fps_save_title() {
  std::string now = host_sdl_window_title(sdl_window);
  // If the window still shows the readout's own text, the earlier base is kept. Any other title
  // was set by someone else and becomes the new base.
  if (s_fps.last_set.empty() || now != s_fps.last_set) s_fps.title = std::move(now);
  s_fps.title_saved = true;
}

bool fps_enabled() {
  // The environment is consulted only while the value is negative, so a value stored here earlier
  // takes precedence over it.
  if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
  return s_fps_telemetry_enabled != 0;
}

void fps_tick() {
  // A netplay load barrier holds the guest on purpose: its frames say nothing of the game's rate.
  if (!fps_enabled() || psx_netplay_in_load_barrier()) return;
  const uint64_t now = plat_perf_counter();
  // After a reset the first tick only opens a window, so time spent paused does not lower the next
  // figure.
  if (!s_fps.stamped) {
    s_fps.stamped = true;
    s_fps.ticks = now;
    s_fps.frames = s_frame_count;
    if (sdl_window && !s_fps.title_saved) fps_save_title();
    return;
  }
  const double sec = ticks_to_s(now - s_fps.ticks);
  // Windows last at least one second and end on a frame, so the rates divide by the measured time
  // and not by 1.
  if (sec < 1.0) return;
  const uint64_t frames = s_frame_count - s_fps.frames;
  const double game = double(frames) / sec;
  // Speed relative to the console's field rate: 29.97 frames a second on NTSC reads as 0.50x, 50
  // on PAL as 1.00x.
  const double speed = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
  // Stays 0 unless frame interpolation runs on the OpenGL renderer, and 0 leaves the display part
  // out of both texts. Without a set interpolation rate the host's refresh rate stands in.
  double display = 0;
  if (g_frame_interpolation && g_gl_active)
    display = g_frame_interpolation_fps > 0 ? double(g_frame_interpolation_fps) : g_host_refresh_hz;
  if (sdl_window && !g_headless) {
    if (!s_fps.title_saved) fps_save_title();
    PsxVideoCadence c;
    psx_video_telemetry_cadence(1000, 0, &c);
    char title[256];
    int n = display > 0 ? std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                                        s_fps.title.c_str(), game, speed, display)
                        : std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps.title.c_str(), game,
                                        speed);
    // snprintf returns the untruncated length, so a long window title could give n above 255. Used
    // as it is, the offset below would leave the buffer and the remaining size would wrap to a
    // huge number.
    n = std::clamp(n, 0, int(sizeof title) - 1);
    std::snprintf(title + n, sizeof title - size_t(n), " [Present %.1f fps, %u hitch, max %u ms]", c.fps, c.hitches,
                  c.max_us / 1000);
    host_sdl_set_window_title(sdl_window, title);
    // Remembered so that fps_save_title can tell the readout's own text from a real window title.
    s_fps.last_set = title;
  }
  if (!g_headless) {
    char status[64];
    if (display > 0)
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
    else
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
    host_osd_set_status(status);
  }
  // Netplay timing adds its per-frame figures only for counted netplay frames, and this program runs none.
  std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed, (unsigned long long)frames);
  std::fflush(stderr);
  // The next window starts at the clock reading used for this one, so the time spent writing the
  // readout is counted in it.
  s_fps.ticks = now;
  s_fps.frames = s_frame_count;
}

// ---- Stack profile --------------------------------------------------------------------------------------------------
// The host frame's own stack position against the base of the stack it runs on (the guest fiber's, when one runs).
__attribute__((noinline)) void stack_profile_tick() {
  PlatStackInfo info;
  if (!plat_stack_current(&info)) return;
  // The function is kept out of line so that this is the address of its own frame, not of
  // whichever caller absorbed it.
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The stack grows downwards from `base`, so a frame 204800 bytes below it reads as 200 KB. An
  // address above the base gives 0 instead of a wrapped difference.
  const uint32_t kb = here <= info.base ? uint32_t((info.base - here) / 1024) : 0;
  stack_profile_note(uint32_t(s_frame_count), kb);
}

}  // namespace

// ---- Entries ----------------------------------------------------------------------------------------------------------
extern "C" void host_readouts_frame_begin(void) {
  receipt_tick();
  frame_report_tick();
  perf_frame_begin();
  audio_buffer_report();
  fps_tick();
  stack_profile_tick();
}

extern "C" void host_readouts_frame_end(void) { perf_frame_end(); }

// Closes the measuring window only; the next tick opens a new one, and the title state is kept.
extern "C" void host_readouts_fps_reset(void) { s_fps.stamped = false; }

extern "C" void host_readouts_restore_title(SDL_Window* window) {
  if (!window || !s_fps.title_saved) return;
  host_sdl_set_window_title(window, s_fps.title.c_str());
  // The readout's text is no longer on the window, so nothing may be mistaken for it when the
  // title is next saved. `title_saved` stays set, and a later readout extends the same base.
  s_fps.last_set.clear();
}

// Makes the next tick read the window title again. `last_set` is kept on purpose: if the readout
// is still showing, it is recognised and not taken as the base.
extern "C" void host_readouts_forget_title(void) { s_fps.title_saved = false; }

// This and the two below take performance-counter ticks and add them whether or not the
// diagnostics are on; the reports print only differences between snapshots. The totals are plain
// integers, so the callers must share the frame's thread.
extern "C" void host_runtime_perf_add_pacer(uint64_t ticks) { s_perf.pacer += ticks; }
extern "C" void host_runtime_perf_add_autocapture(uint64_t ticks) { s_perf.autocapture += ticks; }
extern "C" void host_runtime_perf_add_provider_poll(uint64_t ticks) { s_perf.provider_poll += ticks; }

extern "C" void psx_video_config_telemetry(PsxVideoConfigTelemetry* out) {
  if (!out) return;
  // Headless wins over any active renderer, and 1 is the answer when neither g_gl_active nor
  // g_vk_active is set.
  out->backend = g_headless ? 0 : g_gl_active ? 2 : g_vk_active ? 3 : 1;
  // Reported as -1 if the query leaves it untouched.
  int request = -1;
  psx_video_resolution_info(&request, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  out->ir_request = request;
  out->aspect_num = g_video_aspect_num;
  out->aspect_den = g_video_aspect_den;
  // Compares with 4:3 by cross-multiplying, which avoids division: 16:9 gives 48 against 36 and
  // sets the flag, 8:6 gives 24 against 24 and does not. The 64-bit products cannot overflow.
  // While g_ws_engaged is set the flag is 0 for every ratio.
  out->widescreen = !g_ws_engaged && int64_t(g_video_aspect_num) * 3 != int64_t(g_video_aspect_den) * 4 ? 1 : 0;
}
