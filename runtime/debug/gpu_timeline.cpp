// What the GPU did, frame by frame: the last 32768 GPU events (vblank, display start, drawing area, list DMA,
// presents, captures, fills) stamped with the guest cycle and the host frame, frozen together with the other
// capture stores at a capture mark; the command that lists a window of frames, and the one that places, reads and
// releases the mark. Notes come from the main thread and from the present paths on the render thread: each claims
// its slot with one atomic increment and writes it with relaxed stores, so two notes never share a slot and a
// reader sees at worst an event being overwritten, which the sequence check lets through as the Part allows.
#include "debug/gpu_timeline.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "debug/debug_frames.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_rt.h"
#include "gpu/ws_engine.h"
#include "host/host_values.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"

namespace {

constexpr uint64_t kEvents = 32768;
// Zero static: its 768 KiB stay unmapped until events arrive.
GpuTimelineEvent s_ring[kEvents];
std::atomic<uint64_t> s_total{0};
std::atomic<int> s_frozen{0};

}  // namespace

extern "C" void gpu_timeline_note(int kind, int a, int b) {
  if (s_frozen.load(std::memory_order_relaxed)) return;
  const uint64_t seq = s_total.fetch_add(1, std::memory_order_relaxed);
  GpuTimelineEvent& e = s_ring[seq % kEvents];
  PSX_RELAXED_STORE(e.cycle, PSX_RELAXED_LOAD(psx_cycle_count));
  PSX_RELAXED_STORE(e.frame, uint32_t(PSX_RELAXED_LOAD(s_frame_count)));
  PSX_RELAXED_STORE(e.a, uint32_t(a));
  PSX_RELAXED_STORE(e.b, uint32_t(b));
  PSX_RELAXED_STORE(e.kind, uint8_t(kind));
}

extern "C" void gpu_timeline_set_frozen(int frozen) { s_frozen.store(frozen != 0 ? 1 : 0); }

extern "C" uint64_t gpu_timeline_total(void) { return s_total.load(std::memory_order_relaxed); }

extern "C" int gpu_timeline_get(uint64_t seq, GpuTimelineEvent* out) {
  const uint64_t total = gpu_timeline_total();
  if (!out || seq >= total || total - seq > kEvents) return 0;
  const GpuTimelineEvent& e = s_ring[seq % kEvents];
  out->cycle = PSX_RELAXED_LOAD(e.cycle);
  out->frame = PSX_RELAXED_LOAD(e.frame);
  out->a = PSX_RELAXED_LOAD(e.a);
  out->b = PSX_RELAXED_LOAD(e.b);
  out->kind = PSX_RELAXED_LOAD(e.kind);
  return 1;
}

extern "C" const char* gpu_timeline_kind_name(int kind) {
  static const char* const kNames[] = {"?",  "vblank", "disp_start", "draw_area", "ll_start",
                                       "ll_end", "present", "present_skip", "disp_capture", "fill"};
  return kind >= 1 && kind <= 9 ? kNames[kind] : "?";
}

void cmd_gpu_timeline(int32_t id, const char* line) {
  const uint64_t total = gpu_timeline_total();
  GpuTimelineEvent e{};
  const uint32_t newest_frame = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
  const int32_t to = debug_json_int(line, "to", int32_t(newest_frame), nullptr);
  int32_t from = debug_json_int(line, "from", to - 7, nullptr);
  if (from < 0) from = 0;
  if (to < from) {
    debug_server_send_error(id, "to < from");
    return;
  }
  DebugText out(328960);
  if (!out.ok()) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const uint64_t first = total > kEvents ? total - kEvents : 0;
  const uint32_t oldest_frame = first < total && gpu_timeline_get(first, &e) ? e.frame : 0;
  out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, (unsigned long long)total,
          oldest_frame, newest_frame);
  int written = 0;
  for (uint64_t seq = first; seq < total; ++seq) {
    if (written >= 4096 || out.len > 327807) break;
    if (!gpu_timeline_get(seq, &e)) continue;
    if (int32_t(e.frame) < from || int32_t(e.frame) > to) continue;
    out.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", written ? "," : "", (unsigned long long)seq,
            (unsigned long long)e.cycle, e.frame, gpu_timeline_kind_name(e.kind), e.a, e.b);
    ++written;
  }
  out.add("],\"truncated\":%s}", written >= 4096 ? "true" : "false");
  debug_server_send_line(out.buf);
}

void cmd_capture_mark(int32_t id, const char* line) {
  char op[16] = "status";
  json_get_str(line, "op", op, sizeof op);
  if (std::strcmp(op, "mark") == 0) {
    debug_server_capture_mark();
  } else if (std::strcmp(op, "release") == 0) {
    s_capture_frozen = 0;
    gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
  } else if (std::strcmp(op, "status") != 0) {
    debug_server_send_error(id, "op must be status|mark|release");
    return;
  }
  uint32_t gp0_lo = 0, gp0_hi = 0;
  gpu_gp0_ring_frame_span(&gp0_lo, &gp0_hi);
  gl_renderer_render_thread_sync("display_ring");
  uint32_t disp_lo = 0, disp_hi = 0;
  debug_display_ring_span(&disp_lo, &disp_hi);
  char wide[1100];
  debug_json_escape(s_capture_wide_path, wide, sizeof wide);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\",\"wide_ok\":%d,"
      "\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
      id, s_capture_frozen ? 1 : 0, (unsigned long long)s_capture_mark_frame, (unsigned long long)s_capture_mark_count,
      wide, s_capture_wide_ok, disp_lo, disp_hi, gp0_lo, gp0_hi, (unsigned long long)s_frame_count);
}
