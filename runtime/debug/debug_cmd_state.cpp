// The savestate, rewind, turbo, run-control and dirty-break commands: save and load requests with their status,
// the state of the rewind and save-state overlays and a PNG of either, the interrupt-resume snapshot, the turbo
// switch, the one-shot dirty break, and the four run-control commands that are gone and say where to look instead.
// The savestate subsystem owns all the state it reports; these only call its entry points. Main (guest) thread,
// inside debug_server_poll.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/psx_sched.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "mods/psx_mod_plugin.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"

namespace {

constexpr int kLastSlot = 11;  // the menu's slots; the quick slot is the front end's own
constexpr int32_t kOverlayMaxSide = 2048;
constexpr size_t kPathChars = 1023;
const char kWriteFailed[] = "overlay PNG write failed";

const char* tf(int v) { return v ? "true" : "false"; }

}  // namespace

void cmd_savestate(int32_t id, const char* line) {
  int found = 0;
  const int32_t slot = debug_json_int(line, "slot", -1, &found);
  if (!found || slot < 0) return debug_server_send_error(id, "missing slot");
  if (slot > kLastSlot) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot, kLastSlot);
    return;
  }
  char op[16];
  if (!json_get_str(line, "op", op, sizeof op)) return debug_server_send_error(id, "missing op");
  const bool save = std::strcmp(op, "save") == 0;
  if (!save && std::strcmp(op, "load") != 0) return debug_server_send_error(id, "op must be save|load");
  int queued;
  if (psx_netplay_active()) {
    // Both sides must restore the same state: only the host may ask, and through the session.
    if (!psx_netplay_is_host()) return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
    queued = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
  } else {
    queued = save ? savestate_request_save(slot) : savestate_request_load(slot);
  }
  if (!queued)
    return debug_server_send_error(
        id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void cmd_savestate_status(int32_t id, const char*) {
  char members[256];
  members[0] = 0;
  savestate_status_json(members, sizeof members);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void cmd_snapshot_status(int32_t id, const char*) {
  const uint32_t pc = psx_irq_resume_context_snapshot_pc();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,\"pc\":\"0x%08X\","
      "\"safe\":%s}",
      id, tf(psx_mod_function_entry_active()), psx_snapshot_host_call_depth(), psx_irq_resume_context_snapshot_site(),
      pc, tf(psx_irq_resume_context_snapshot_safe_at(pc)));
}

void cmd_rewind_status(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
                        tf(psx_rewind_enabled()), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()),
                        unsigned(psx_rewind_snap_count()));
}

void cmd_overlay_status(int32_t id, const char*) {
  int open = 0, slot = 0, unavailable = 0;
  psx_savestate_menu_get_state(&open, &slot, &unavailable);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,\"rewind_open\":%s,"
      "\"rewind_blocked\":%s}",
      id, tf(open), slot, tf(unavailable), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()));
}

void cmd_overlay_image(int32_t id, const char* line) {
  // The path is read one character wider than it may be, so that a longer one is refused rather than cut into
  // the name of another file.
  char panel[32], path[kPathChars + 2];
  if (!json_get_str(line, "panel", panel, sizeof panel) || !json_get_str(line, "path", path, sizeof path))
    return debug_server_send_error(id, "panel and path required");
  const bool menu = std::strcmp(panel, "save_states") == 0;
  if (!menu && std::strcmp(panel, "rewind") != 0)
    return debug_server_send_error(id, "panel must be save_states or rewind");
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  const int have = menu ? psx_savestate_menu_overlay_image(&px, &w, &h) : psx_rewind_overlay_image(&px, &w, &h);
  if (!have || !px || w < 1 || h < 1 || w > kOverlayMaxSide || h > kOverlayMaxSide)
    return debug_server_send_error(id, "overlay is not open");
  if (std::strlen(path) > kPathChars) return debug_server_send_error(id, kWriteFailed);
  const size_t n = size_t(w) * size_t(h);
  uint8_t* rgb = static_cast<uint8_t*>(std::malloc(n * 3));
  if (!rgb) return debug_server_send_error(id, "overlay allocation failed");
  for (size_t i = 0; i < n; ++i) {
    rgb[i * 3 + 0] = uint8_t(px[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(px[i]);
  }
  // The client path rule with a link at the path refused like every image command's, then the picture encoded
  // whole and moved into place: a reader never meets half a picture, and no file outside the rule is written.
  const char* err = debug_write_png_atomic(path, rgb, uint32_t(w), uint32_t(h), kWriteFailed);
  std::free(rgb);
  if (err) return debug_server_send_error(id, err);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void cmd_turbo(int32_t id, const char* line) {
  int found = 0;
  int32_t v = debug_json_int(line, "enabled", -1, &found);
  if (!found || v < 0) v = debug_json_int(line, "on", -1, &found);
  if (!found || v < 0) return debug_server_send_error(id, "missing enabled");
  s_turbo_enabled = v != 0 ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void cmd_turbo_state(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

// Stopping the guest from a tool left the host frame, audio and netplay peers waiting on it; the rings record the
// same windows without stopping anything.
void cmd_pause(int32_t id, const char*) {
  debug_server_send_error(id,
                          "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                          "instead of synthesizing a snapshot");
}
void cmd_continue(int32_t id, const char*) {
  debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}
void cmd_step(int32_t id, const char*) {
  debug_server_send_error(
      id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously");
}
void cmd_run_to_frame(int32_t id, const char*) {
  debug_server_send_error(
      id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void cmd_dirty_break_range(int32_t id, const char* line) {
  uint32_t lo = 0, hi = 0;
  if (!debug_json_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_json_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  if (lo >= hi) return debug_server_send_error(id, "invalid range");
  s_dirty_break_lo = lo;
  s_dirty_break_hi = hi;
  // The capture describes the hit of the current arming only; the hit count runs on across armings.
  s_dirty_break_target = s_dirty_break_ra = s_dirty_break_a0 = s_dirty_break_a1 = 0;
  s_dirty_break_a2 = s_dirty_break_a3 = s_dirty_break_sp = s_dirty_break_frame = 0;
  s_dirty_break_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void cmd_dirty_break_clear(int32_t id, const char*) {
  s_dirty_break_active = 0;
  send_ok(id);
}

void cmd_dirty_break_state(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
      "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
      "\"frame\":%u,\"paused\":false}",
      id, tf(s_dirty_break_active), s_dirty_break_lo, s_dirty_break_hi, (unsigned long long)s_dirty_break_hits,
      s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3,
      s_dirty_break_sp, s_dirty_break_frame);
}
