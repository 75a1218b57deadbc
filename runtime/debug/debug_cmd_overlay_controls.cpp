// Native overlay controls: switches a tool flips while the game runs to corner a fault in shard code — the
// interrupt-check gate, device-stepping granularity, shadow comparison, native execution itself and its blocklist,
// a one-address dispatch probe, a cache rescan and a manual compile run. Each holds until changed again. Main
// (guest) thread, inside debug_server_poll, between two guest safe points.
#include <cstring>

#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_api.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_loader.h"
#include "psx_helpers.h"
#include "psx_view_slow.h"

void cmd_overlay_irq_suppress_on(int32_t id, const char*) {
  overlay_loader_set_irq_suppress(1, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void cmd_overlay_irq_suppress_off(int32_t id, const char*) {
  uint64_t suppressed = 0;
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  overlay_loader_set_irq_suppress(0, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                        (unsigned long long)suppressed);
}

void cmd_overlay_irq_ratelimit(int32_t id, const char* line) {
  int32_t n = debug_json_int(line, "n", 1, nullptr);
  if (n < 2) n = 1;
  overlay_loader_set_irq_suppress(1, uint32_t(n));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void cmd_overlay_native_event_granularity(int32_t id, const char* line) {
  char mode[32];
  if (!json_get_str(line, "mode", mode, sizeof mode)) {
    debug_server_send_error(id, "missing mode (conservative|normal)");
    return;
  }
  g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
  // The fast paths skip their slow checks only while no slow bit is set: this switch is one of them.
  psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                        g_event_step_conservative ? "conservative" : "normal");
}

void cmd_overlay_diff_on(int32_t id, const char*) {
  overlay_loader_set_diff_mode(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void cmd_overlay_diff_off(int32_t id, const char*) {
  overlay_loader_set_diff_mode(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void cmd_overlay_native_on(int32_t id, const char*) {
  overlay_loader_set_native_exec(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void cmd_overlay_native_off(int32_t id, const char*) {
  overlay_loader_set_native_exec(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void cmd_overlay_native_block(int32_t id, const char* line) {
  if (debug_json_int(line, "clear", 0, nullptr)) overlay_loader_native_block_clear();
  uint32_t addr = 0;
  // A full list keeps its 64 entries: the add's refusal is for its own caller, the reply shows the list.
  if (debug_json_hex(line, "addr", &addr)) overlay_loader_native_block_add(addr);
  uint32_t blocked[64];
  const int count = overlay_loader_native_block_list(blocked, 64);
  DebugText out(1200);
  out.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
          (unsigned long long)overlay_loader_native_block_hits());
  for (int i = 0; i < count && i < 64; ++i) out.add("%s\"0x%08X\"", i ? "," : "", blocked[i]);
  out.add("]}\n");
  debug_server_send_line(out.buf);
}

void cmd_overlay_cps_probe(int32_t id, const char* line) {
  uint32_t addr = 0;
  if (debug_json_hex(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
  uint32_t pc = 0, chosen = 0;
  uint64_t count = 0;
  int32_t ci = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
  overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
      "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
      id, pc, (unsigned long long)count, chosen, ci, nranges, in_range, matched, outcome);
}

void cmd_overlay_rescan(int32_t id, const char*) {
  overlay_loader_rescan();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_autocompile_run(int32_t id, const char*) {
  const PsxCodeProvider* p = code_provider_active();
  const int started = p && p->request ? p->request() : 0;
  char name[128];
  debug_json_escape(p ? p->name : "", name, sizeof name);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}
