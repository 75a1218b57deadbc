// The GPU's display and drawing state and the precise-geometry machinery (geometry and texture correction, PGXP,
// exact NCLIP): their switches, statistics and diagnostic rings. The handlers keep no state; every value comes
// from the GPU front end, the GTE/PGXP code or the OpenGL renderer. Main (guest) thread, inside debug_server_poll.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu/gte_api.h"
#include "cpu/pgxp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"

namespace {

// Reads an integer key as a count from 1 to `cap`. Anything below 2, negatives and 0 included,
// becomes 1, so callers can cast the result to size_t. With a default of 4096 and a cap of 16384,
// an absent key gives 4096, 0 gives 1 and 20000 gives 16384.
int32_t clamped(const char* line, const char* key, int32_t def, int32_t cap) {
  const int32_t v = debug_json_int(line, key, def, nullptr);
  return v < 2 ? 1 : v > cap ? cap : v;
}

using ull = unsigned long long;

}  // namespace

// Gathers all the GPU state first, then builds one JSON object with four appends to the same
// buffer and sends it as one line. The appends depend on their order: each of the first three ends
// in a comma and leaves its object open for the next.
void cmd_gpu_state(int32_t id, const char*) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  int cx1 = 0, cx2 = 0, cy1 = 0, cy2 = 0, hres1 = 0, hres2 = 0;
  gpu_get_crtc_debug(&cx1, &cx2, &cy1, &cy2, &hres1, &hres2);
  uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  // Six values in one array: the first four are the drawing area and print unsigned, the last two
  // are the drawing offset and print signed.
  int32_t area[6] = {};
  gpu_get_draw_area(area);
  int split = 0, left_age = 0, right_age = 0;
  gpu_vertical_split_debug(&split, &left_age, &right_age);
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  DebugText t(8192);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%d,%d],\"v_display\":[%d,%d],\"hres1\":%d,"
        "\"hres2\":%d,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
        "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
        id, d.display_x, d.display_y, d.width, d.height, d.center_offset_y, d.depth24 ? 24 : 15, d.depth24,
        d.disabled, cx1, cx2, cy1, cy2, hres1, hres2, gpu_read_gpustat(), (ull)gpu_get_gp0_count(), (ull)nop,
        (ull)fill, (ull)draw, (ull)env, (ull)copy, uint32_t(area[0]), uint32_t(area[1]), uint32_t(area[2]),
        uint32_t(area[3]), area[4], area[5], split, left_age, right_age);
  // Opens the "ws" object, which stays open through the next two appends. The first three view
  // entries print as left, right and shift, the last two as the padding pair.
  t.add("\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
        "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,\"view_left\":%d,"
        "\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,\"cur_frame\":%llu,"
        "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
        "\"last_ovh_frame\":%u,",
        w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.squash_num,
        w.squash_den, w.mode, w.nw_extra, w.view_anchor, w.view[0], w.view[1], w.view[2], w.view[3], w.view[4],
        w.bg2d_generations, (ull)w.cur_frame, w.last_tag_frame, w.last_3d_frame, w.gte_verts, w.last_world3d_frame,
        w.ovh_prims, w.last_ovh_frame);
  // Still inside "ws". The eight aspect_cone counters print by index, so their names in the format
  // must keep the order of the array.
  t.add("\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
        "\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
        "\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,"
        "\"max_vanilla\":%u,\"max_widened\":%u},",
        w.auto_ui_configured, w.auto_ui_in_place, w.auto_ui_dense, uint32_t(w.auto_ui_ot_rank), (ull)w.candidates,
        (ull)w.transforms, (ull)w.aspect_cone[0], (ull)w.aspect_cone[1], (ull)w.aspect_cone[2], (ull)w.aspect_cone[3],
        (ull)w.aspect_cone[4], (ull)w.aspect_cone[5], (ull)w.aspect_cone[6], (ull)w.aspect_cone[7],
        w.queue_highwater[0], w.queue_highwater[1], w.queue_highwater[2], (ull)w.angle_calls,
        (ull)w.angle_identity_43, w.angle_max_vanilla, w.angle_max_widened);
  // The three closing braces at the end close "backdrop", then "ws", then the reply. An object
  // added after this one must take two of them over.
  t.add("\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],\"reveal\":%d,"
        "\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,\"evaluations\":%llu,"
        "\"short_frames\":%llu}}}",
        w.bd_veto, w.bd_eval_frame, uint32_t(w.bd_rects), w.bd_full, w.bd_short, w.bd_x[0], w.bd_x[1], w.bd_reveal,
        uint32_t(w.bd_canon_pct), uint32_t(w.bd_left_pct), uint32_t(w.bd_right_pct), w.bd_last_short,
        (ull)w.bd_evaluations, (ull)w.bd_short_frames);
  debug_server_send_line(t.buf);
}

// Merges three separate sets of counters into one reply: the geometry lookups, the texture
// correction attempts and the PGXP totals. The hits of the geometry lookup print as
// "geometry_vertex_hits", away from their "lookups" and miss counts.
void cmd_geom_correction(int32_t id, const char*) {
  uint64_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
  gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
  uint64_t attempts = 0, armed = 0, none = 0, no_source = 0, no_depth = 0;
  gpu_texture_correction_stats(&attempts, &armed, &none, &no_source, &no_depth);
  PgxpStats s{};
  pgxp_get_stats(&s);
  DebugText t(4096);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%llu,"
        "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
        "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%llu,\"miss_unrecorded\":%llu,\"miss_ambiguous\":%llu,",
        id, gte_geometry_correction_enabled() ? 1 : 0, gpu_texture_correction_enabled(), (ull)hits,
        gpu_texture_correction_hits(), (ull)attempts, (ull)armed, (ull)none, (ull)no_source, (ull)no_depth,
        (ull)lookups, (ull)unrecorded, (ull)ambiguous);
  // The nested "word" object holds the counters of the whole-word lookups, apart from the
  // "lookups" of the enclosing "pgxp" object. The three closing braces end "word", "pgxp" and the
  // reply.
  t.add("\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,"
        "\"native\":%llu,\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"depth_only\":%llu,"
        "\"w_valid\":%llu,\"produced\":%llu,\"swc2_stores\":%llu,\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,"
        "\"tri_precise\":%llu,\"tri_mixed\":%llu,\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,"
        "\"nclip_precise\":%llu,\"nclip_disagree\":%llu,\"nclip_corrected\":%llu,\"word\":{\"lookups\":%llu,"
        "\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,\"no_z\":%llu}}}",
        pgxp_enabled() ? 1 : 0, pgxp_cpu_mode() ? 1 : 0, double(pgxp_tolerance()), pgxp_position_fallback() ? 1 : 0,
        pgxp_preserve_projection() ? 1 : 0, pgxp_culling() ? 1 : 0, (ull)s.lookups, (ull)s.dataflow_hit,
        (ull)s.fallback_hit, (ull)s.native, (ull)s.value_mismatch, (ull)s.trunc_reject, (ull)s.tolerance_reject,
        (ull)s.depth_only, (ull)s.w_valid, (ull)s.produced, (ull)s.swc2_stores, (ull)s.ppp_produced,
        (ull)s.ppp_window_fallback, (ull)s.tri_precise, (ull)s.tri_mixed, (ull)s.tri_native, (ull)s.rect_bypass,
        (ull)s.rect_partial, (ull)s.nclip_precise, (ull)s.nclip_disagree, (ull)s.nclip_corrected,
        (ull)s.word_lookups, (ull)s.word_hit, (ull)s.word_untracked, (ull)s.word_mismatch, (ull)s.word_partial,
        (ull)s.word_no_z);
  debug_server_send_line(t.buf);
}

// Sets and queries in one command. Each integer switch defaults to -1, so an absent or negative
// key leaves its setting alone, 0 turns it off and a positive number turns it on. With no keys at
// all the command only reports.
void cmd_pgxp(int32_t id, const char* line) {
  const int32_t geometry = debug_json_int(line, "geometry", -1, nullptr);
  const int32_t texture = debug_json_int(line, "texture", -1, nullptr);
  // Must run before the texture setter below, which would otherwise work from the old geometry
  // setting.
  if (geometry >= 0) gte_geometry_correction_set(geometry != 0);
  // The texture setter works out the PGXP enable state from both settings, so a geometry change goes through it.
  if (texture >= 0)
    gpu_texture_correction_set(texture != 0);
  else if (geometry >= 0)
    gpu_texture_correction_set(gpu_texture_correction_enabled() != 0);
  int32_t v;
  if ((v = debug_json_int(line, "cpu_mode", -1, nullptr)) >= 0) pgxp_set_cpu_mode(v != 0);
  if ((v = debug_json_int(line, "position_fallback", -1, nullptr)) >= 0) pgxp_set_position_fallback(v != 0);
  if ((v = debug_json_int(line, "preserve_projection", -1, nullptr)) >= 0) pgxp_set_preserve_projection(v != 0);
  if ((v = debug_json_int(line, "culling", -1, nullptr)) >= 0) pgxp_set_culling(v != 0);
  // The tolerance is a fraction, which the integer reader cannot deliver, so the key is searched
  // for in the raw line and the number after it parsed by hand.
  if (const char* p = std::strstr(line, "\"tolerance\"")) {
    // Steps over the key with its two quotes, 11 characters. The loop then skips the colon, spaces
    // and an opening quote, so both 0.5 and "0.5" are accepted.
    p += 11;
    while (*p == ' ' || *p == '"' || *p == ':') ++p;
    // The first character must be able to start a number. A value such as null therefore leaves
    // the tolerance as it was, where strtod alone would return 0 and set that.
    if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-') pgxp_set_tolerance(float(std::strtod(p, nullptr)));
  }
  // Read after the setters, as are the switches in the reply, so the client sees the state its own
  // request left behind. The five reasons print by index as config, area, fill, threshold and
  // present.
  uint64_t tris = 0, clears = 0, seams = 0, reasons[5] = {};
  gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
  gl_renderer_pgxp_depth_clear_reasons(reasons);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
      "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,"
      "\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,"
      "\"threshold\":%llu,\"present\":%llu}}",
      id, pgxp_enabled() ? 1 : 0, pgxp_cpu_mode() ? 1 : 0, double(pgxp_tolerance()), pgxp_position_fallback() ? 1 : 0,
      pgxp_preserve_projection() ? 1 : 0, pgxp_culling() ? 1 : 0, pgxp_test_suppress_depth(), pgxp_test_active() ? 1 : 0,
      gl_renderer_get_pgxp_depth(), (ull)tris, (ull)clears, (ull)seams, (ull)reasons[0], (ull)reasons[1],
      (ull)reasons[2], (ull)reasons[3], (ull)reasons[4]);
}

// The triangle notes keep the raw vertex words, native positions and precise-found flags, but no frame, packet,
// command, precise coordinates or depth: those print as 0 (and a "frame" filter matches nothing). The ring's slots
// are walked by their own sequence numbers, newest first, and the kept ones printed oldest first.
void cmd_pgxp_tri_ring(int32_t id, const char* line) {
  const int32_t frame = debug_json_int(line, "frame", -1, nullptr), pass = debug_json_int(line, "pass", -1, nullptr);
  // The presence of "x0" alone turns the box filter on; the other three corners only refine it.
  // With just x0 = 100, the box runs from 100 to 2047 across and from -2048 to 2047 down, both
  // ends included.
  const bool box = std::strstr(line, "\"x0\"") != nullptr;
  const int32_t x0 = debug_json_int(line, "x0", -2048, nullptr), y0 = debug_json_int(line, "y0", -2048, nullptr);
  const int32_t x1 = debug_json_int(line, "x1", 2047, nullptr), y1 = debug_json_int(line, "y1", 2047, nullptr);
  const int32_t count = clamped(line, "count", 4096, 16384);
  const PgxpTriangleNote* ring = nullptr;
  uint32_t cap = 0;
  const uint32_t total = pgxp_tri_ring(&ring, &cap);
  std::vector<const PgxpTriangleNote*> found;
  // Without a ring the reply is an empty list, not an error as in cmd_pgxp_store_ring.
  if (ring)
    for (uint32_t i = 0; i < cap; ++i) {
      const PgxpTriangleNote& r = ring[i];
      // A sequence number of 0 marks a slot that holds no note.
      if (!r.sequence) continue;
      if (frame >= 0) continue;  // the notes keep no frame: only "any" matches
      if (pass >= 0 && r.checkpoint != uint8_t(pass)) continue;
      if (box) {
        bool in = false;
        // One corner inside the box is enough. A triangle that covers or crosses the box with all
        // three corners outside it is not matched.
        for (int k = 0; k < 3; ++k) in |= r.x[k] >= x0 && r.x[k] <= x1 && r.y[k] >= y0 && r.y[k] <= y1;
        if (!in) continue;
      }
      // Keeps a pointer into the ring, not a copy, so the ring must not be written until the reply
      // text is complete.
      found.push_back(&r);
    }
  // The sort puts the newest first so that the cut drops the oldest, and the reverse then restores
  // reading order. Matches 5, 6, 7 and 8 with a count of 2 become 8, 7 and print as 7, 8.
  std::sort(found.begin(), found.end(), [](auto a, auto b) { return a->sequence > b->sequence; });
  if (found.size() > size_t(count)) found.resize(size_t(count));
  std::reverse(found.begin(), found.end());
  // Allows 400 bytes for each triangle and 256 for the text around them. The size follows the
  // number kept, not the count asked for, so a narrow filter costs little memory.
  DebugText t(found.size() * 400 + 256);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  // "total" is the figure the ring's owner returns, while "count" is how many notes passed the
  // filters and the limit.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"tris\":[", id, total, int(found.size()));
  for (size_t i = 0; i < found.size(); ++i) {
    const PgxpTriangleNote& r = *found[i];
    t.add("%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[", i ? "," : "",
          (ull)r.sequence, 0u, 0u, 0u, unsigned(r.checkpoint));
    for (int k = 0; k < 3; ++k)
      t.add("%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", k ? "," : "", unsigned(k), r.words[k], r.x[k], r.y[k],
            0, 0, unsigned(r.precise[k]), 0u);
    t.add("]}");
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

// Lists recorded stores that pass the address, pc and frame filters, with the same newest-kept,
// oldest-first order as the triangle listing.
void cmd_pgxp_store_ring(int32_t id, const char* line) {
  const PgxpStoreRecord* ring = nullptr;
  uint32_t cap = 0;
  const uint32_t total = pgxp_store_ring(&ring, &cap);
  if (!ring || !cap) return debug_server_send_error(id, "pgxp store ring not allocated (engine never armed)");
  // The address range is half open: lo is included, hi is not. From 0x80010000 to 0x80010004
  // selects the addresses of a single word. Addresses are compared as recorded, with no segment
  // bits removed, so the client must use the same form.
  uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
  debug_json_hex(line, "addr_lo", &lo);
  debug_json_hex(line, "addr_hi", &hi);
  // Whether the key was given is kept apart from its value, so a pc of 0 can be filtered for too.
  const bool by_pc = debug_json_hex(line, "pc", &pc);
  const int32_t frame = debug_json_int(line, "frame", -1, nullptr);
  const int32_t count = clamped(line, "count", 1024, 65536);
  std::vector<const PgxpStoreRecord*> found;
  for (uint32_t i = 0; i < cap; ++i) {
    const PgxpStoreRecord& r = ring[i];
    // A slot is taken as empty only if sequence, frame and address are all zero, so a record
    // numbered 0 is still listed if either of the others is set.
    if (!r.sequence && !r.frame && !r.address) continue;
    if ((frame >= 0 && r.frame != uint32_t(frame)) || r.address < lo || r.address >= hi || (by_pc && r.pc != pc))
      continue;
    found.push_back(&r);
  }
  // Sorting by sequence makes the position of the ring's write slot irrelevant: a wrapped ring
  // comes out in the right order without knowing where it starts.
  std::sort(found.begin(), found.end(), [](auto a, auto b) { return a->sequence > b->sequence; });
  if (found.size() > size_t(count)) found.resize(size_t(count));
  std::reverse(found.begin(), found.end());
  DebugText t(found.size() * 200 + 256);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"stores\":[", id, total, int(found.size()));
  for (size_t i = 0; i < found.size(); ++i) {
    const PgxpStoreRecord& r = *found[i];
    t.add("%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
          "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
          i ? "," : "", (ull)r.sequence, r.frame, r.pc, r.address, r.value, r.opcode, r.reg, r.source_live,
          r.source_flags, r.dest_flags, r.x, r.y);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

// Dumps consecutive shadow slots from one of three spaces, starting at a register index or an
// address. The slots come one at a time from pgxp_debug_shadow, and the reply is built in a fixed
// buffer.
void cmd_pgxp_shadow(int32_t id, const char* line) {
  char space_text[16] = {};
  json_get_str(line, "space", space_text, sizeof space_text);
  // A missing or unknown space name falls to 0, the one addressed by "addr"; "gpr" and "gte" take
  // "index" instead.
  const int space = std::strcmp(space_text, "gpr") == 0 ? 1 : std::strcmp(space_text, "gte") == 0 ? 2 : 0;
  uint32_t key = 0;
  if (space) {
    const int32_t index = debug_json_int(line, "index", 0, nullptr);
    // A negative index starts at 0; cast directly, it would become a huge key.
    key = index < 0 ? 0 : uint32_t(index);
  } else {
    debug_json_hex(line, "addr", &key);
  }
  const int32_t count = clamped(line, "count", 1, 256);
  static char buf[28800];
  DebugText t(0);
  // Swaps the text's own buffer for the static one. The original has to be freed here, since the
  // next line overwrites the only pointer to it.
  std::free(t.buf);
  t.buf = buf, t.cap = sizeof buf, t.len = 0;
  t.add("{\"id\":%d,\"ok\":true,\"slots\":[", id);
  // The length test leaves at least 129 bytes before each entry. An entry takes at most 111
  // characters and the closing text two, so the buffer cannot overflow; recheck these sums when
  // adding a field. The key advances by 4 bytes in the addressed space and by 1 between registers,
  // so 0x80010000 is followed by 0x80010004.
  for (int32_t n = 0; n < count && t.len <= 28671; ++n, key += space ? 1 : 4) {
    bool live = false;
    uint32_t value = 0;
    uint16_t flags = 0, z = 0;
    int32_t x = 0, y = 0;
    // A refused key ends the list without an error, so the client may get fewer slots than it
    // asked for.
    if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x, &y, &z)) break;
    t.add("%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
          n ? "," : "", key, live ? 1 : 0, value, flags, x, y, z);
  }
  t.add("]}");
  debug_server_send_fmt("%s", buf);
  // Detaches the static array so that the text's cleanup does not try to free it.
  t.buf = nullptr;
}

void cmd_pgxp_miss_ring(int32_t id, const char* line) {
  int32_t want = debug_json_int(line, "count", 256, nullptr);
  // Here 0 is a valid count and returns the total alone. A negative one must be cut to 0 before
  // the unsigned cast below, which would turn it into a request for the whole ring.
  if (want < 0) want = 0;
  const PgxpWordMiss* ring = nullptr;
  uint32_t cap = 0;
  const uint64_t total = pgxp_word_miss_ring(&ring, &cap);
  // The total keeps counting after the ring has wrapped, so the entries available are the smaller
  // of total and capacity. A missing or zero-sized ring gives 0, which also keeps the modulo below
  // from dividing by zero.
  uint64_t n = std::min<uint64_t>({total, cap, uint64_t(want)});
  if (!ring) n = 0;
  DebugText t(size_t(n) * 160 + 256);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
  static const char* const kReasons[5] = {"?", "untracked", "mismatch", "partial", "no_z"};
  for (uint64_t k = 0; k < n; ++k) {
    // Walks the last n entries, oldest first, with each entry's running number modulo the capacity
    // as its slot. For a total of 1000, a capacity of 256 and n = 4, numbers 996 to 999 are in
    // slots 228 to 231.
    const PgxpWordMiss& r = ring[(total - n + k) % cap];
    // Reason codes above 4 print as "?", which keeps the index within the name table.
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,"
          "\"reason\":\"%s\"}",
          k ? "," : "", (ull)r.sequence, r.address, r.word, r.shadow_value, r.flags, r.live,
          kReasons[r.reason <= 4 ? r.reason : 0]);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_nclip_stats(int32_t id, const char* line) {
  uint64_t hits = 0, fallbacks = 0, disagreements = 0;
  gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
  // Static to keep two tables of 256 rows off the stack. They are overwritten by every call, which
  // is fine only while one thread runs the handler.
  static GteNclipStat funcs[256], sites[256];
  const int nf = gte_nclip_func_stats(funcs, 256), ns = gte_nclip_site_stats(sites, 256);
  // A row needs at most 59 characters, a ten-character hex key and four numbers of up to ten
  // digits plus punctuation, so 72 leaves some room.
  DebugText t(size_t(nf + ns) * 72 + 256);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu,"
        "\"funcs\":[",
        id, gpu_ws_precise_nclip_enabled() ? 1 : 0, gte_nclip_exact_enabled() ? 1 : 0, (ull)hits, (ull)fallbacks,
        (ull)disagreements);
  // Writes the rows of either table as bare arrays in the order key, calls, c2, c3 and last frame;
  // a client reads them by position.
  auto table = [&](const GteNclipStat* e, int n) {
    for (int i = 0; i < n; ++i)
      t.add("%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", e[i].key, e[i].calls, e[i].c2, e[i].c3, e[i].last_frame);
  };
  table(funcs, nf);
  t.add("],\"sites\":[");
  table(sites, ns);
  t.add("]}");
  // The reply shows the state before these changes.
  if (debug_json_int(line, "reset", 0, nullptr) != 0) gte_nclip_stats_reset();
  // Applied after the reset, so one request can clear the counters and switch the exact mode for
  // the next run. An absent key leaves the mode alone.
  const int32_t exact = debug_json_int(line, "exact", -1, nullptr);
  if (exact >= 0) gte_nclip_exact_set_enabled(exact != 0);
  debug_server_send_line(t.buf);
}
