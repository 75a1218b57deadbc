// The OpenGL renderer's coherence ring as a listing: the newest records (uploads, fills, copies, draws, packs,
// read-backs, presents, transfers, peeks and diffs with their VRAM rectangles), the render thread's report and frame
// generation's status. The renderer's accessors wait for its render thread themselves, so the walk needs no lock of
// its own; the reports' counters are read without one and may come from slightly different moments. Main (guest)
// thread, inside debug_server_poll.
#include <cstdio>

#include "debug/debug_neighbours.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"

namespace {

const char* coh_kind_name(uint8_t kind) {
  static const char* const names[] = {"flush", "fill",    "copy_src", "copy", "draw", "pack",
                                      "ensure", "present", "upload",   "peek", "diff"};
  return kind >= 1 && kind <= 11 ? names[kind - 1] : "?";
}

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
