// Widescreen diagnostics: margins and aspect, the native-wide switch, HUD tagging, the aspect cone at a call site, the backdrop ring, UI
// groups and margin, the far threshold and dome expansion of the GTE projection, the census of widened primitives
// and the background column refill fix. The widescreen engine owns every value; these handlers call its setters
// and getters. Main (guest) thread, inside debug_server_poll, between frames.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "cpu/gte_api.h"
#include "cpu/interp_ws.h"
#include "debug/debug_host_hook_calls.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_renderer.h"
#include "gpu/sw_renderer.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "host/host_values.h"
#include "present/present_surfaces.h"
#include "psx_contract.h"

namespace {

constexpr int32_t kUnchanged = -123456789;  // a key given as this value is treated as absent

using ull = unsigned long long;

// Writes one named object. The caller supplies what follows it: a comma between records, or the
// brace that closes the whole reply after the last one.
void tag_record(DebugText& t, const char* name, const WsTagStats& s, const char* tail) {
  t.add("\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
        "\"last_tag_frame\":%u,\"last_hit_frame\":%u}%s",
        name, (ull)s.tag_calls, (ull)s.tag_rejected, (ull)s.hit, (ull)s.stale, (ull)s.guard_mismatch,
        s.last_tag_frame, s.last_hit_frame, tail);
}

// The reply's opening, then the members a widescreen writer puts into the rest of the buffer, then "}".
void json_members(int32_t id, size_t bytes, int (*write)(char*, int)) {
  DebugText t(bytes);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,", id);
  // The writer is told about four bytes less than the space left, which keeps room for the closing
  // brace and the terminator.
  const int n = write(t.buf + t.len, int(bytes - 4 - t.len));
  // A zero or negative result adds nothing to the length, and the terminator on the next line then
  // cuts off whatever the writer may have left in the buffer.
  if (n > 0) t.len += size_t(n);
  t.buf[t.len] = 0;
  t.add("}");
  debug_server_send_line(t.buf);
}

}  // namespace

void cmd_ws_aspect_cone_site(int32_t id, const char* line) {
  char v[32];
  if (!json_get_str(line, "address", v, sizeof v)) return debug_server_send_error(id, "missing address");
  const char* p = v;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  // The site is looked up by its address without the top three bits, so 0x80012344 and 0x00012344
  // name the same one. The reply sets the top bit again and shows 0x80012344 for both.
  const uint32_t address = uint32_t(std::strtoul(p, nullptr, 16)) & 0x1FFFFFFFu;
  WsAspectConeSiteDebug d{};
  if (!gpu_ws_get_aspect_cone_site_debug(address, &d))
    return debug_server_send_error(id, "aspect-cone site not configured");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                        "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                        id, address | 0x80000000u, (ull)d.counters[0], (ull)d.counters[1], (ull)d.counters[2],
                        (ull)d.counters[3], (ull)d.counters[4], (ull)d.counters[5], (ull)d.counters[6],
                        (ull)d.counters[7]);
}

void cmd_ws_margin(int32_t id, const char* line) {
  int found = 0;
  const int32_t value = debug_json_int(line, "value", 0, &found);
  // Zero is a valid override, a forced margin of nothing, which is why clearing needs -1 and a
  // missing key has to be told apart through the found flag.
  if (!found || value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
  gpu_ws_set_margin_override(value);
  // Read after the override is set, so the reply shows the margins the engine now reports beside
  // the value requested.
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                        id, value, w.x_margin, w.activation_margin, w.active);
}

void cmd_ws_hud_mode(int32_t id, const char* line) {
  int found = 0;
  const int32_t v = debug_json_int(line, "tag_rects", 0, &found);
  if (!found || v < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
  // Any positive number counts as on, so tag_rects=5 is passed on and reported as 1.
  gpu_ws_set_nw_hud_tag_rects(v != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, v != 0 ? 1 : 0);
}

void cmd_ws_tag_stats(int32_t id, const char*) {
  // Two getters fill four records of the same layout, so tag_record can print each of them. The
  // names in the reply are paired with the records by the calls below.
  WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
  gpu_ws_get_tag_stats(&hud, &background);
  gpu_ws_get_role_stats(&hud_roles, &world_roles);
  DebugText t(2048);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,", id, (ull)s_frame_count);
  tag_record(t, "hud", hud, ",");
  tag_record(t, "background", background, ",");
  tag_record(t, "hud_roles", hud_roles, ",");
  tag_record(t, "world_roles", world_roles, "}");
  debug_server_send_line(t.buf);
}

void cmd_ws_aspect(int32_t id, const char* line) {
  const int32_t num = debug_json_int(line, "num", -1, nullptr), den = debug_json_int(line, "den", -1, nullptr);
  // Both parts must be positive, which also keeps a zero denominator away from the projection. A
  // missing key reads as -1 and is refused here, so one part cannot be changed alone.
  if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
  gte_set_display_aspect(num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void cmd_ws_nw(int32_t id, const char* line) {
  int32_t v;
  // The two keys are handled in turn and a negative or missing one is skipped, so the command
  // without keys is a pure query. The values in the reply are read after both setters.
  if ((v = debug_json_int(line, "on", -1, nullptr)) >= 0) psx_ws_set_native_wide(v);
  if ((v = debug_json_int(line, "projection_correction", -1, nullptr)) >= 0)
    psx_mod_set_native_wide_projection_correction(v);
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  uint64_t vertices = 0;
  const int correction = gpu_ws_native_wide_projection_correction(&vertices);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                        "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                        "\"oversize_triangles\":%llu}",
                        id, psx_ws_get_native_wide(), w.mode, w.nw_extra, correction, (ull)vertices,
                        (ull)gpu_ws_native_wide_nclip_rescues(), (ull)gl_renderer_wide_triangle_recovery_count());
}

// The size passed is for the whole reply, not just the members: json_members takes its opening
// text and four spare bytes out of it.
void cmd_ws_backdrop_ring(int32_t id, const char*) { json_members(id, 65536, psx_ws_backdrop_ring_json); }
void cmd_ws_ui_groups(int32_t id, const char*) { json_members(id, 524288, psx_ws_ui_groups_json); }

void cmd_ws_backdrop_margin(int32_t id, const char* line) {
  int found = 0;
  const int32_t m = debug_json_int(line, "m", 0, &found);
  // Negative margins carry meaning here, so presence is decided by the found flag and the marker
  // value instead of by the sign.
  if (found && m != kUnchanged) g_ws_bd_margin = m;
  const int32_t cur = g_ws_bd_margin;
  // The order of the tests matters: -2 is picked out before the general negative case, so -2 is
  // adaptive while -1 or -3 is whole-row. A positive margin widens columns and 0 is off.
  const char* mode = cur == -2 ? "adaptive" : cur < 0 ? "whole-row" : cur > 0 ? "widen-cols" : "off";
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, cur, mode);
}

void cmd_ws_far_threshold(int32_t id, const char* line) {
  int found = 0;
  const int32_t t = debug_json_int(line, "t", 0, &found);
  // Any number, negative ones included, is accepted as a threshold; a request without the key
  // leaves it alone and only reads the statistics.
  if (found && t != kUnchanged) gte_ws_set_far_threshold(t);
  int32_t mn = 0, mx = 0;
  uint32_t n = 0, far = 0;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                        id, gte_ws_get_far_threshold(), mn, mx, n, far);
}

// This one is not a query when sent without keys: the defaults switch the expansion on at 16 to 9.
// Turning it off takes an explicit on=0, and num and den are passed along even then.
void cmd_ws_dome(int32_t id, const char* line) {
  const int32_t on = debug_json_int(line, "on", 1, nullptr);
  const int32_t num = debug_json_int(line, "num", 16, nullptr), den = debug_json_int(line, "den", 9, nullptr);
  gte_ws_set_dome_expand(on != 0, num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, num, den);
}

void cmd_ws_dome_probe(int32_t id, const char* line) {
  const int32_t on = debug_json_int(line, "on", -1, nullptr), thr = debug_json_int(line, "thr", -1, nullptr);
  // The threshold is passed on only together with on; thr by itself changes nothing. Without on,
  // the command just dumps what has been gathered.
  if (on >= 0) gte_dome_probe(on != 0, thr);
  uint32_t ra[48] = {}, hits[48] = {};
  int32_t sz[48] = {};
  int n = gte_dome_probe_dump(ra, hits, sz, 48);
  // The returned count is brought into 0..48 before it is used, because the sort and the print
  // loop index the three arrays with it.
  if (n < 0) n = 0;
  if (n > 48) n = 48;
  for (int i = 1; i < n; ++i)  // stable: equal counts keep their order
    for (int j = i; j > 0 && hits[j] > hits[j - 1]; --j) {
      std::swap(ra[j], ra[j - 1]);
      std::swap(hits[j], hits[j - 1]);
      std::swap(sz[j], sz[j - 1]);
    }
  char buf[4096];
  DebugText t(0);
  // The text object is pointed at the stack array, so its own block has to be freed first or it
  // would be lost.
  std::free(t.buf);
  t.buf = buf, t.cap = sizeof buf, t.len = 0;
  t.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  // The last 80 bytes are kept free. An entry needs at most 56 characters with its comma, so one
  // started just below the limit still fits along with the closing brackets.
  for (int i = 0; i < n && t.len < 4016; ++i)
    t.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", ra[i], hits[i], sz[i]);
  t.add("]}");
  debug_server_send_line(buf);
  // Detaches the stack array before the text object is destroyed, since that memory did not come
  // from the heap and must not be freed.
  t.buf = nullptr;
}

// The dump's file goes through the path rule (which also escapes the echoed name).
void cmd_ws_census(int32_t id, const char* line) {
  char action[16] = {};
  if (json_get_str(line, "action", action, sizeof action) &&
      (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
    // Only "on" and "off" get this far, and their second letters differ, so one character decides.
    // Any other action falls through to the dump and needs start and end.
    const int on = action[1] == 'n';
    gpu_ws_census_set(on);
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, (ull)gpu_ws_census_seq());
  }
  const int32_t start = debug_json_int(line, "start", -1, nullptr), end = debug_json_int(line, "end", -1, nullptr);
  if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end (or action on|off)");
  char out[256];
  if (!json_get_str(line, "out", out, sizeof out)) std::strcpy(out, "psx_census.csv");
  const char* err = nullptr;
  const int fd = debug_open_output(out, "census dump: cannot open file", &err);
  if (fd < 0) return debug_server_send_error(id, err);
  close(fd);  // checked and created under the rule; the census writer replaces it
  const int rows = gpu_ws_census_dump(uint32_t(start), uint32_t(end), out);
  // A dump with no rows can leave behind the empty file created above, so that one is removed. The
  // size test keeps a file that does have content, such as a lone header line.
  struct stat st{};
  if (rows == 0 && ::stat(out, &st) == 0 && st.st_size == 0) ::unlink(out);  // a census never switched on writes none
  if (rows < 0) return debug_server_send_error(id, "census dump: cannot open file");
  // The name holds at most 255 characters, so four times that leaves room for quotes and
  // backslashes, which double when escaped.
  char esc[1024];
  debug_json_escape(out, esc, sizeof esc);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, esc,
                        (ull)gpu_ws_census_seq());
}

void cmd_trelm_freshfix(int32_t id, const char* line) {
  const int32_t on = debug_json_int(line, "on", -1, nullptr);
  if (on >= 0) gpu_ws_trelm_set_freshfix(on);
  // These values stay in the reply when no validation was asked for: a total of 0 and a bad count
  // of -1, so -1 marks a check that did not run. Validation needs a value above zero.
  int32_t total = 0, bad = -1;
  if (debug_json_int(line, "validate", 0, nullptr) > 0) total = gpu_ws_trelm_validate(&bad);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%d,"
                        "\"validate_bad\":%d}",
                        id, gpu_ws_trelm_freshfix_get(), gpu_ws_trelm_refill_cols(), total, bad);
}

void cmd_ws_backdrop_stretch(int32_t id, const char* line) {
  int32_t v;
  // Each key is applied on its own and a negative value counts as missing, so none of these four
  // settings can be made negative here. The dbg members are only read, never set, by this command.
  if ((v = debug_json_int(line, "on", -1, nullptr)) >= 0) g_ws_bd_stretch_on = v;
  if ((v = debug_json_int(line, "pct", -1, nullptr)) >= 0) g_ws_bd_stretch_pct = v;
  if ((v = debug_json_int(line, "thresh", -1, nullptr)) >= 0) g_ws_bd_phase_thresh = v;
  if ((v = debug_json_int(line, "mode", -1, nullptr)) >= 0) g_ws_bd_phase_mode = v;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                        "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                        "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                        g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
                        g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void cmd_ws_dbg_stretch(int32_t id, const char* line) {
  int32_t v;
  // Setting any mode, even 0, also forces the stretch on and the phase mode to 1. Sending mode=0
  // later does not undo that; cmd_ws_backdrop_stretch can set both back.
  if ((v = debug_json_int(line, "mode", -1, nullptr)) >= 0) {
    g_dbg_mode = v;
    g_ws_bd_stretch_on = 1;  // a debug match is only seen with the stretch on
    g_ws_bd_phase_mode = 1;
  }
  if ((v = debug_json_int(line, "pct", -1, nullptr)) >= 0) g_ws_bd_stretch_pct = v;
  char lo[32], hi[32], clut[32];
  // Skips an optional 0x and reads the rest as hexadecimal, so "1F" and "0x1F" both give 31. Text
  // without hex digits gives 0, not an error.
  auto hex = [](const char* t) {
    if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t += 2;
    return uint32_t(std::strtoul(t, nullptr, 16));
  };
  // The bounds change only as a pair, which avoids mixing a new lower bound with an old upper one.
  // Both lose their top three address bits.
  if (json_get_str(line, "lo", lo, sizeof lo) && json_get_str(line, "hi", hi, sizeof hi)) {
    g_dbg_lo = hex(lo) & 0x1FFFFFFFu;
    g_dbg_hi = hex(hi) & 0x1FFFFFFFu;
  }
  // Only the low 16 bits are kept, in line with the four digits printed in the reply: 0x12345 is
  // stored as 0x2345.
  if (json_get_str(line, "clut", clut, sizeof clut)) g_dbg_clut = hex(clut) & 0xFFFFu;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                        "\"clut\":\"%04x\",\"matched\":%u,\"matched_tagged\":%u,\"applied\":%d}",
                        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                        g_dbg_match_n, g_dbg_match_tagged, g_bdg_applied);
}
