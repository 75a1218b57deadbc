// The runtime switch, lockstep and probe commands: data shards, the vsync-query acceleration, warm CD routes and idle
// skipping switched on and off with their counters, the lockstep windows, the game options, the
// interpreted/compiled boundary probe and the in-game translation's diagnostics. Each reads its keys, calls the
// owner's setter and wraps the owner's JSON; none keeps state. Main (guest) thread, inside debug_server_poll.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_spu/cdrom.h"
#include "core/idle_skip.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "mods/psx_host_enh.h"
#include "overlay/datashard.h"
#include "psx_safe_point_slow.h"
#include "title/text_xlate.h"

namespace {

// An on/off key: only 0 and 1 change anything.
bool switch_key(const char* line, const char* key, int* on) {
  // A missing key reads as -1, so it fails the 0-or-1 test just as a value such as 2 does. The
  // value is stored even on failure, so callers may use it only after a true result; one variable
  // can therefore serve several keys in a row.
  const int32_t v = debug_json_int(line, key, -1, nullptr);
  *on = v;
  return v == 0 || v == 1;
}

// 1,048,576 bytes, which cmd_xlate holds in a string on the heap rather than in a stack array like
// the smaller replies.
constexpr int kXlateReplyBytes = 1 << 20;
// Tested before an address is appended, so the list can end a little longer. The first entry takes
// 12 characters and later ones 13: after 57 entries the length is 740, a 58th still goes in, and
// the list stops at 753.
constexpr size_t kWatchListChars = 744;

}  // namespace

void cmd_data_shards(int32_t id, const char* line) {
  int on;
  if (switch_key(line, "enable", &on)) ds_set_enabled(on);
  char stats[1024] = {};
  ds_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void cmd_vsync_query_hle(int32_t id, const char* line) {
  int on;
  if (switch_key(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
  // The three keys are independent: a request with just horizon=0 leaves the other two switches as
  // they were. The statistics are fetched after the setters, so the reply shows the new state.
  if (switch_key(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
  if (switch_key(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
  char stats[512] = {};
  psx_vsync_query_hle_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void cmd_warm_cd_route(int32_t id, const char* line) {
  int on;
  if (switch_key(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
  char stats[512] = {};
  cdrom_warm_route_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void cmd_idle_skip(int32_t id, const char* line) {
  int on;
  if (switch_key(line, "enable", &on)) {
    // The flag and the safe-point mark take the same value in one step. The reply prints the flag
    // alone, so changing it without the mark would report a state the safe points do not follow.
    g_idle_skip_enabled = on;
    // Safe points take their slow path only while a switch asks for it.
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, on);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                        "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                        id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                        (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

namespace {

// "record_only" (0 or more) first, then the window when both "lo" and "hi" are given; the owner's JSON under `name`.
void lockstep_reply(int32_t id, const char* line, const char* name, void (*record_only)(int),
                    void (*window)(uint32_t, uint32_t), int (*json)(char*, int), int bytes) {
  const int32_t only = debug_json_int(line, "record_only", -1, nullptr);
  const int32_t lo = debug_json_int(line, "lo", -1, nullptr), hi = debug_json_int(line, "hi", -1, nullptr);
  if (only >= 0) record_only(only);
  // A lone bound changes nothing, and the order of the two is not checked here: lo above hi is
  // passed on as given. Zero is a valid bound, because only negative values count as missing.
  if (lo >= 0 && hi >= 0) window(uint32_t(lo), uint32_t(hi));
  // Filled with zeros and sent through c_str(), so the reply ends at the first zero byte rather
  // than at the full buffer size.
  std::string text(size_t(bytes), '\0');
  json(text.data(), bytes);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, name, text.c_str());
}

}  // namespace

void cmd_lockstep(int32_t id, const char* line) {
  lockstep_reply(id, line, "lockstep", ls_set_record_only, ls_set_window, ls_get_diverge_json, 4096);
}

void cmd_lockstep_func(int32_t id, const char* line) {
  lockstep_reply(id, line, "lockstep_func", ls_func_set_record_only, ls_func_set_window, ls_get_func_json, 8192);
}

void cmd_game_options(int32_t id, const char*) {
  char text[3072] = {};
  game_options_debug_json(text, sizeof text);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, text);
}

void cmd_xprobe(int32_t id, const char*) {
  std::string text(56000, '\0');
  dirty_ram_xprobe_json(text.data(), int(text.size()));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, text.c_str());
}

void cmd_xprobe_arm(int32_t id, const char* line) {
  // Unlike the switches above, a missing key here becomes 0 and is passed on, so each call sets
  // all three values. Arming with warmup=5 alone also sends 0 for frame_trip and stk_kb.
  const int32_t frame_trip = debug_json_int(line, "frame_trip", 0, nullptr);
  const int32_t stk_kb = debug_json_int(line, "stk_kb", 0, nullptr);
  const int32_t warmup = debug_json_int(line, "warmup", 0, nullptr);
  dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                        stk_kb, warmup);
}

void cmd_xprobe_watch(int32_t id, const char* line) {
  char targets[512];
  // Without targets the watch list is left alone and the command only reports it.
  if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
  const int count = dirty_ram_xprobe_watch_count();
  std::string list;
  // When the length limit cuts the list short, count in the reply still gives the full number of
  // targets, so it can exceed the addresses printed.
  for (int i = 0; i < count && list.size() < kWatchListChars; ++i) {
    uint32_t address = 0;
    if (!dirty_ram_xprobe_watch_get(i, &address)) break;
    char item[16];
    std::snprintf(item, sizeof item, "%s\"0x%08X\"", list.empty() ? "" : ",", address);
    list += item;
  }
  // An empty list gets a note, so that an empty dump later is not read as proof that the game made
  // no calls.
  const char* note = count ? ""
                           : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of "
                             "what the game calls; pass targets=0x... to watch\"";
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list.c_str(), note);
}

void cmd_xlate(int32_t id, const char* line) {
  char sub[32];
  if (!json_get_str(line, "sub", sub, sizeof sub)) std::strcpy(sub, "stats");
  std::string text(size_t(kXlateReplyBytes), '\0');
  const int n = text_xlate_debug_json(sub, text.data(), kXlateReplyBytes);
  // Cuts the string to the length reported by the writer. A length equal to or above the buffer
  // size is held to 1,048,575, which keeps the last byte out of the reply.
  text.resize(size_t(n < kXlateReplyBytes ? n : kXlateReplyBytes - 1));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, text.c_str());
}
