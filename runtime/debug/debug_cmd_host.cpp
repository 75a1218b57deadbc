// Host input and window commands, and the disc tray, in-game menu and quit commands: what a player does at the
// keyboard, pad, mouse, window edge and disc tray, driven by a tool. Injected events go to the window's queue and
// are taken by the next event drain of the host frame like real input; the front end owns every state read or
// changed here. Main (guest) thread, inside debug_server_poll.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "debug/crash_trace.h"
#include "debug/debug_host_hook_calls.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "host/disc_tray.h"
#include "host/host_hooks.h"
#include "input/debug_input.h"

namespace {

bool push_key(const char* name, int down, int mod) { return psx_debug_push_host_key(name, down, mod); }
bool push_button(const char* name, int down) { return psx_debug_push_host_button(name, down); }

// The tray and its menu belong to the host front end, above diagnostics: reached through its table, and answered as
// missing in a program without the front end.
const DebugHostHooks& tray() { return g_debug_host_hooks; }
bool no_tray(int32_t id) {
  if (tray().psx_disc_tray_cycle) return false;
  debug_server_send_error(id, "no disc tray in this program");
  return true;
}

const char* tf(bool b) { return b ? "true" : "false"; }

void send_bool(int32_t id, bool ok) { debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, tf(ok)); }

// {"id":..,"ok":true, then the members a front-end writer puts into `bytes`, then "}".
void send_members(int32_t id, int bytes, int (*write)(char*, int)) {
  DebugText t(size_t(bytes) + 64);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  char* members = static_cast<char*>(std::calloc(size_t(bytes), 1));
  if (!members) return debug_server_send_error(id, "alloc failed");
  const int n = write(members, bytes);
  if (n <= 0) members[0] = 0;
  members[bytes - 1] = 0;
  t.add("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
  std::free(members);
  debug_server_send_line(t.buf);
}

int menu_host_members(char* buf, int size) { return psx_debug_menu_host_json(buf, size); }

}  // namespace

// ---- Host input and window ---------------------------------------------------------------------------------------
void cmd_display_aspect(int32_t id, const char* line) {
  const int32_t num = debug_json_int(line, "num", -1, nullptr);
  const int32_t den = debug_json_int(line, "den", -1, nullptr);
  const int adaptive = debug_json_int(line, "adaptive", 0, nullptr) != 0;
  // Negative terms reach the setter as huge unsigned values, which it refuses like any other out-of-range term.
  if (!psx_debug_display_aspect(uint32_t(num), uint32_t(den), adaptive))
    return debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void cmd_window_size(int32_t id, const char* line) {
  const int32_t w = debug_json_int(line, "w", -1, nullptr);
  const int32_t h = debug_json_int(line, "h", -1, nullptr);
  if (!psx_debug_window_size(w, h)) return debug_server_send_error(id, "need a window and 64<=w,h<=16384");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void cmd_debug_key(int32_t id, const char* line) {
  const int32_t key = debug_json_int(line, "key", -1, nullptr);
  int code = -1;
  if (key >= 0 && key <= 9) code = '0' + key;
  if (key >= 110 && key <= 112) code = key - 12;  // 98, 99, 100
  char state[256] = "";
  const bool ok = code >= 0 && psx_debug_toggle_key(code, state, sizeof state) != 0;
  if (code < 0) state[0] = 0;
  for (char* p = state; *p; ++p)
    if (*p == '"' || *p == '\\') *p = '\'';
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, tf(ok), state);
}

void cmd_host_pause(int32_t id, const char* line) {
  const int32_t on = debug_json_int(line, "on", -1, nullptr);
  bool ok = true;
  if (on == 1) ok = psx_host_pause_push("debug") != 0;
  if (on == 0) psx_host_pause_pop();
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, tf(ok), psx_host_pause_depth());
}

void cmd_host_key(int32_t id, const char* line) {
  char name[64];
  if (!json_get_str(line, "name", name, sizeof name)) name[0] = 0;
  const int32_t down = debug_json_int(line, "down", -1, nullptr);
  const int mod = debug_json_int(line, "mod", 0, nullptr) & 0xFFFF;
  bool ok;
  if (down < 0)
    ok = push_key(name, 1, mod) && push_key(name, 0, mod);
  else
    ok = push_key(name, down != 0, mod);
  send_bool(id, ok);
}

void cmd_host_button(int32_t id, const char* line) {
  char name[64];
  if (!json_get_str(line, "name", name, sizeof name)) name[0] = 0;
  const int32_t down = debug_json_int(line, "down", -1, nullptr);
  bool ok;
  if (down < 0)
    ok = push_button(name, 1) && push_button(name, 0);
  else
    ok = push_button(name, down != 0);
  send_bool(id, ok);
}

void cmd_menu_host(int32_t id, const char*) { send_members(id, 768, menu_host_members); }

void cmd_host_mouse(int32_t id, const char* line) {
  const int32_t x = debug_json_int(line, "x", 0, nullptr);
  const int32_t y = debug_json_int(line, "y", 0, nullptr);
  const int32_t wheel = debug_json_int(line, "wheel", 0, nullptr);
  send_bool(id, psx_debug_push_host_mouse(float(x), float(y), wheel));
}

void cmd_scanline(int32_t id, const char* line) {
  const int32_t on = debug_json_int(line, "on", -1, nullptr);
  const int32_t pct = debug_json_int(line, "pct", -1, nullptr);
  float strength = 0.0f;
  const int current = psx_video_get_scanlines(&strength);
  psx_video_set_scanlines(on < 0 ? current : on != 0, pct < 0 || pct > 100 ? strength : float(pct) / 100.0f);
  float now = 0.0f;
  const int lines = psx_video_get_scanlines(&now);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, lines ? 1 : 0,
                        int(now * 100.0f + 0.5f));
}

// ---- Disc tray, in-game menu and quit ----------------------------------------------------------------------------
void cmd_runtime_menu(int32_t id, const char* line) {
  if (no_tray(id)) return;
  char op[32];
  if (!json_get_str(line, "op", op, sizeof op)) op[0] = 0;
  bool ok = true;
  if (!std::strcmp(op, "open"))
    ok = tray().psx_runtime_menu_open() != 0;
  else if (!std::strcmp(op, "close"))
    tray().psx_runtime_menu_close();
  else if (!std::strcmp(op, "select"))
    ok = tray().psx_runtime_menu_select_disc(debug_json_int(line, "n", 0, nullptr)) != 0;
  else if (!std::strcmp(op, "insert"))
    ok = tray().psx_runtime_menu_insert() != 0;
  else if (!std::strcmp(op, "input"))
    tray().psx_runtime_menu_input(debug_json_int(line, "button", -1, nullptr), 0);
  else if (op[0] && std::strcmp(op, "status"))
    ok = false;
  void* ring = nullptr;
  const uint64_t total = tray().psx_disc_tray_log(&ring);
  int last = 0;
  if (total && ring) last = static_cast<const DiscTrayEvent*>(ring)[(total - 1) % 32].result;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,\"last_result\":%d}", id,
      tf(ok), tf(tray().psx_runtime_menu_is_open() != 0), tray().psx_runtime_menu_selected_disc(),
      tray().psx_disc_tray_mounted_disc(),
      (unsigned long long)total, last);
}

void cmd_disc_tray_log(int32_t id, const char*) {
  if (no_tray(id)) return;
  void* ring = nullptr;
  const uint64_t total = tray().psx_disc_tray_log(&ring);
  const DiscTrayEvent* ev = static_cast<const DiscTrayEvent*>(ring);
  DebugText t(12288);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  const uint64_t first = total > 32 ? total - 32 : 0;
  for (uint64_t s = first; ev && s < total; ++s) {
    const DiscTrayEvent& e = ev[s % 32];
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,\"result\":\"%s\","
          "\"rewind_dropped\":%d}",
          s == first ? "" : ",", (unsigned long long)e.sequence, (unsigned long long)e.cycles,
          tray().psx_disc_tray_origin_name(e.origin), e.requested, e.before, e.after,
          tray().psx_disc_tray_result_name(e.result),
          e.dropped);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_disc_select(int32_t id, const char* line) {
  const int32_t count = cdrom_disc_roster_count();
  // A roster of one disc has nothing to select between: it is no multi-disc roster.
  if (count < 2) return debug_server_send_error(id, "no multi-disc roster registered");
  if (no_tray(id)) return;
  const int32_t n = debug_json_int(line, "n", 0, nullptr);
  const bool ok = n == 0 || tray().psx_disc_tray_cycle(n, PSX_DISC_TRAY_DEBUG_SELECT) == PSX_DISC_TRAY_OK;
  constexpr size_t kBytes = 32768, kClosingAt = 32704;
  DebugText t(kBytes);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok), count, cdrom_disc_selected());
  static char escaped[2048];
  for (int32_t k = 1; k <= count; ++k) {
    debug_json_escape(cdrom_disc_roster_path(k), escaped, sizeof escaped);
    if (t.len + std::strlen(escaped) + 4 > kClosingAt) break;  // the list stays well formed
    t.add("%s\"%s\"", k == 1 ? "" : ",", escaped);
  }
  if (t.len > kClosingAt) t.len = kClosingAt;
  t.buf[t.len] = 0;
  t.add("],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc() != 0),
        unsigned(cdrom_mounted_sector_count()), cdrom_mounted_track_count());
  debug_server_send_line(t.buf);
}

void cmd_cd_reinsert(int32_t id, const char*) {
  if (no_tray(id)) return;
  const bool ok = tray().psx_disc_tray_cycle(0, PSX_DISC_TRAY_DEBUG_REINSERT) == PSX_DISC_TRAY_OK;
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(ok), tf(cdrom_has_disc() != 0));
}

// The reply must reach the client before the server stops: the I/O thread sends it while this handler waits, and
// only then is the server shut down (joining the I/O thread while it still held the reply would lose it).
void cmd_quit(int32_t id, const char*) {
  send_ok(id);
  debug_server_hand_off_reply(2000);
  psx_crash_trace_set_exit_origin("tcp_quit");
  debug_server_shutdown();
  std::exit(0);
}
