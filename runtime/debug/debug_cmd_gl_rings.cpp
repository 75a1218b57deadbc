// The OpenGL renderer's coherence ring as a listing: the newest records (uploads, fills, copies, draws, packs,
// read-backs, presents, transfers, peeks and diffs with their VRAM rectangles), the render thread's report and frame
// generation's status; the GL and software present rings, the fill ledger of the last presented frame, the HD uploads
// at a VRAM word, the HD movie state, the per-frame GPU timing aggregates and the batch-site histograms. The
// renderer's accessors wait for its render thread themselves, so the walk needs no lock of its own; the reports'
// counters are read without one and may come from slightly different moments. Main (guest) thread, inside
// debug_server_poll.
#include <cstdio>

#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_fill.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_sdl.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/video_telemetry.h"
#include "present/fg_settings.h"
#include "present/present_paths.h"

namespace {

const char* coh_kind_name(uint8_t kind) {
  static const char* const names[] = {"flush", "fill",    "copy_src", "copy", "draw", "pack",
                                      "ensure", "present", "upload",   "peek", "diff"};
  return kind >= 1 && kind <= 11 ? names[kind - 1] : "?";
}

// A ring command's "n": default `def`, below 2 one record, at most `cap`.
uint64_t ring_n(const char* line, int32_t def, uint64_t cap) {
  const int32_t asked = debug_json_int(line, "n", def, nullptr);
  return asked < 2 ? 1 : uint64_t(asked) > cap ? cap : uint64_t(asked);
}

// The newest n records of a ring of `capacity` slots after `total` appends, oldest first, while the text stays
// shorter than `stop_len` (at least one record always fits).
template <class Emit>
void list_newest(DebugText& t, uint64_t total, uint64_t capacity, uint64_t n, size_t stop_len, Emit emit) {
  debug_ring_list(t, debug_ring_newest_first(debug_ring_window(total, capacity), n), total, false,
                  n > 1 ? stop_len : t.len + 1, n, emit);
}

// The per-frame GPU timing aggregate the renderer fills for one frame class, in its field order.
struct PerfAggregate {
  double frames, total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max,
      present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg,
      cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
};
static_assert(sizeof(PerfAggregate) == kGlPerfAggregateBytes, "the renderer's aggregate record");

double per_prim_us(const PerfAggregate& a) { return a.prims_avg > 0 ? a.scene_gpu_ms_avg * 1000 / a.prims_avg : 0; }

}  // namespace

void cmd_gl_coh_ring(int32_t id, const char* line) {
  const int32_t asked = debug_json_int(line, "n", 200, nullptr);
  const uint64_t n = asked < 2 ? 1 : asked > 8192 ? 8192 : uint64_t(asked);
  const int32_t frame_min = debug_json_int(line, "frame_min", -1, nullptr);
  DebugText t(size_t(n) * 64 + 192);
  if (!t.ok()) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const uint64_t total = gl_renderer_coh_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  // The budget of n x 64 - 64 bytes would hold no record at all for n = 1; one record always fits.
  const size_t budget = n > 1 ? size_t(n) * 64 - 64 : t.len + 1;
  const DebugRingWindow w{total, total > kGlCohRing ? total - kGlCohRing : 0};
  debug_ring_list(t, debug_ring_newest_first(w, n), total, false, budget, n, [&](uint64_t seq, const char* sep) {
    GlCohRecord r{};
    if (!gl_renderer_coh_get(seq, &r)) return false;
    if (frame_min >= 0 && r.frame < uint32_t(frame_min)) return false;
    t.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep, (unsigned long long)seq, r.frame, coh_kind_name(r.kind), r.x1, r.y1,
          r.x2, r.y2);
    return true;
  });
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_render_thread(int32_t id, const char*) {
  char members[4096];
  const int n = gl_renderer_render_thread_json(members, sizeof members);
  // A cut report would not parse: it counts as one that failed.
  if (n <= 0 || size_t(n) >= sizeof members) std::snprintf(members, sizeof members, "\"active\":0");
  char reply[sizeof members + 64];
  std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,%s}", id, members);
  debug_server_send_line(reply);
}

void cmd_frame_gen(int32_t id, const char*) {
  char members[4096];
  const int n = gl_renderer_frame_gen_json(members, sizeof members);
  // A cut report would not parse: it counts as one that failed.
  if (n <= 0 || size_t(n) >= sizeof members - 1) std::snprintf(members, sizeof members, "\"enabled\":0");
  char reply[sizeof members + 64];
  std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,%s}", id, members);
  debug_server_send_line(reply);
}

// The fill ledger of the last presented frame: pixels per pass and target, against the present's budget.
void cmd_present_fill(int32_t id, const char*) {
  char members[4096];
  const int n = gl_renderer_fill_json(members, sizeof members);
  // A cut report would not parse: it counts as one that failed.
  if (n <= 0 || size_t(n) >= sizeof members - 1) std::snprintf(members, sizeof members, "\"frames\":0");
  char reply[sizeof members + 64];
  std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,%s}", id, members);
  debug_server_send_line(reply);
}

void cmd_hd_uploads(int32_t id, const char* line) {
  const int32_t x = debug_json_int(line, "x", 0, nullptr), y = debug_json_int(line, "y", 0, nullptr);
  static char uploads[16384];
  const int count = gpu_hd_textures_debug_uploads_at(uint32_t(x), uint32_t(y), uploads, sizeof uploads);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count, uploads);
}

// With "recent":1 the reply also lists the newest lookups (what each saw and showed).
void cmd_fmv_hd(int32_t id, const char* line) {
  char members[512];
  const int n = gl_renderer_fmv_hd_debug_json(members, sizeof members);
  if (n <= 0 || size_t(n) >= sizeof members) members[0] = 0;  // a cut report would not parse
  if (debug_json_int(line, "recent", 0, nullptr) == 0) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
    return;
  }
  const int want = gl_renderer_fmv_hd_recent_json(nullptr, 0);
  DebugText t(sizeof members + size_t(want > 0 ? want : 0) + 64);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true%s%s,", id, members[0] ? "," : "", members);
  if (want > 0 && t.len + size_t(want) + 2 < t.cap) t.len += size_t(gl_renderer_fmv_hd_recent_json(t.buf + t.len, t.cap - t.len));
  else t.add("\"recent\":[]");
  t.add("}");
  debug_server_send_line(t.buf);
}

void cmd_gl_present_ring(int32_t id, const char* line) {
  static const char* const paths[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
  const uint64_t n = ring_n(line, 300, 4096);
  DebugText t(size_t(n) * 112 + 96 + 64);
  if (!t.ok()) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const uint64_t total = gl_renderer_pres_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, (unsigned long long)total,
        glsdl_ticks_ms());
  list_newest(t, total, kPresentRingSize, n, size_t(n) * 112 - 64, [&](uint64_t seq, const char* sep) {
    PresentRecord r{};
    if (!gl_renderer_pres_get(seq, &r)) return false;
    t.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", sep,
          (unsigned long long)seq, r.frame, r.path < 6 ? paths[r.path] : "?", r.ticks_ms, int16_t(r.src[0]),
          int16_t(r.src[1]), int16_t(r.src[2]), int16_t(r.src[3]), int16_t(r.dst[0]), int16_t(r.dst[1]),
          int16_t(r.dst[2]), int16_t(r.dst[3]), r.win_rgb[0], r.win_rgb[1], r.win_rgb[2], r.gl_error, r.vram_rgb[0],
          r.vram_rgb[1], r.vram_rgb[2], r.vram_read);
    return true;
  });
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_present_ring(int32_t id, const char* line) {
  static const char* const kinds[] = {"blank", "native43", "wide", "canonical"};
  const uint64_t n = ring_n(line, 300, 4096);
  DebugText t(size_t(n) * 128 + 96 + 64);
  if (!t.ok()) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const uint64_t total = present_ring_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  list_newest(t, total, 4096, n, size_t(n) * 128 - 32, [&](uint64_t seq, const char* sep) {
    PresentRingRecord r{};
    if (!present_ring_get(seq, &r)) return false;
    t.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,0,%ld,%u,%u,%u,%u]", sep, (unsigned long long)seq, r.frame,
          r.kind < 4 ? kinds[r.kind] : "?", r.presented_width, r.display_width, r.lines, r.ws_game_mode,
          r.presenting_43, long(r.frames_since_tag), r.nw_offset, r.gte_verts, r.ovh_prims, r.bg2d_active ? 1 : 0);
    return true;
  });
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_frame_perf(int32_t id, const char*) {
  PerfAggregate all{}, wide{}, a43{};
  const int samples = gl_renderer_perf_aggregate(-1, &all);
  if (samples <= 0) {
    debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    return;
  }
  gl_renderer_perf_aggregate(1, &wide);
  gl_renderer_perf_aggregate(0, &a43);
  double tex_frac = 0;
  gl_renderer_perf_prim_split(&tex_frac);
  uint64_t b[9] = {};
  gl_renderer_batch_diag(b);
  const double canon = wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg;
  const double mirror_pass_us =
      wide.mirror_passes_avg > 0 ? wide.mirror_gpu_ms_avg * 1000 / wide.mirror_passes_avg : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%lld,\"frames_4_3\":%lld,\"tex_frac\":%.3f,"
      "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
      "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
      "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
      "\"prims_avg\":%.0f},"
      "\"wide_16_9\":{\"n\":%lld,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
      "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
      "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
      "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
      "\"a4_3\":{\"n\":%lld,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
      "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
      id, samples, (long long)wide.frames, (long long)a43.frames, tex_frac, gl_renderer_get_ws_ablate(),
      (unsigned long long)b[0], (unsigned long long)b[1], (unsigned long long)b[2], (unsigned long long)b[3],
      (unsigned long long)b[4], (unsigned long long)b[5], (unsigned long long)b[6], (unsigned long long)b[7],
      (unsigned long long)b[8], all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg,
      all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max, all.prims_avg,
      (long long)wide.frames, wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max,
      wide.present_gpu_ms_avg, wide.prims_avg, per_prim_us(wide), wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max,
      canon > 0 ? canon : 0, wide.mirror_passes_avg, mirror_pass_us, wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg,
      wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg, (long long)a43.frames, a43.total_ms_avg,
      a43.emu_cpu_ms_avg, a43.scene_gpu_ms_avg, a43.scene_gpu_ms_max, a43.present_gpu_ms_avg, a43.prims_avg,
      per_prim_us(a43), a43.cpu_flush_ms_avg, a43.batches_avg);
}

void cmd_batch_sites(int32_t id, const char*) {
  DebugText t(8192);
  t.add("{\"id\":%d,\"ok\":true", id);
  for (int flat = 0; flat < 2; ++flat) {
    int32_t sites[128];
    uint64_t counts[128];
    const int n = gl_renderer_batch_sites(flat, sites, counts, 128);
    t.add(",\"%s\":[", flat ? "flat" : "tex");
    // Room stays for the closing brackets of both lists.
    for (int i = 0; i < n && t.len < 8127; ++i) t.add("%s[%d,%llu]", i ? "," : "", sites[i], (unsigned long long)counts[i]);
    t.add("]");
  }
  t.add("}");
  debug_server_send_line(t.buf);
}
