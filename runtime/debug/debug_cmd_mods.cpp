// The services around the guest as tools see them: the named counters of the mod runtime ("mod_counters"), the
// commands plugins register ("mod_cmd", run here with the plugin's reply escaped into ours), the launch-stage
// timing ring, the resident asset pack's status and event log, the netplay layer and the guest-kernel bless
// counters. Each handler calls one reporting operation of the owner and wraps its result. Main (guest) thread,
// inside debug_server_poll.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/code_tracking.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "disc/launch/resident_pack.h"
#include "mods/mod_launch_timing.h"
#include "mods/psx_mod_plugin.h"
#include "state/netplay.h"

namespace {

constexpr int kCounters = 128;
// A name is printed without control characters, double quotes and backslashes, and cut to this many characters.
constexpr size_t kNameChars = 93;
constexpr size_t kReplyChars = 2044;

void clean_name(const char* in, char* out) {
  size_t n = 0;
  for (const char* p = in ? in : ""; *p && n < kNameChars; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') continue;
    out[n++] = char(c);
  }
  out[n] = 0;
}

// Backslash and double quote get a backslash, a newline becomes \n, other control characters are dropped; an
// escape that would pass the limit is left out.
void escape_reply(const char* in, char* out) {
  size_t n = 0;
  for (const char* p = in; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char pair[2];
    size_t len = 0;
    if (c == '\\' || c == '"')
      pair[0] = '\\', pair[1] = char(c), len = 2;
    else if (c == '\n')
      pair[0] = '\\', pair[1] = 'n', len = 2;
    else if (c >= 0x20)
      pair[0] = char(c), len = 1;
    if (n + len > kReplyChars) break;
    std::memcpy(out + n, pair, len);
    n += len;
  }
  out[n] = 0;
}

}  // namespace

void cmd_mod_counters(int32_t id, const char*) {
  const char* names[kCounters] = {};
  uint64_t totals[kCounters] = {}, last[kCounters] = {}, overflow = 0;
  const int32_t in_use = psx_mod_counters_snapshot(names, totals, last, kCounters, &overflow);
  const int32_t count = in_use < kCounters ? in_use : kCounters;
  DebugText t(size_t(count) * 160 + 256);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, (unsigned long long)s_frame_count);
  for (int32_t i = 0; i < count; ++i) {
    char name[kNameChars + 1];
    clean_name(names[i], name);
    t.add("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name,
          (unsigned long long)totals[i], (unsigned long long)last[i]);
  }
  t.add("],\"overflow\":%llu}", (unsigned long long)overflow);
  debug_server_send_line(t.buf);
}

void cmd_mod_cmd(int32_t id, const char* line) {
  char name[64], args[1024];
  if (!json_get_str(line, "name", name, sizeof name)) return debug_server_send_error(id, "name required");
  if (!json_get_str(line, "args", args, sizeof args)) args[0] = 0;
  char reply[1024];
  const int32_t result = psx_mod_run_command(name, args, reply, sizeof reply);
  if (result == -1) return debug_server_send_error(id, "unknown mod command");
  char escaped[kReplyChars + 1];
  escape_reply(reply, escaped);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result, escaped);
}

void cmd_host_launch_timings(int32_t id, const char* line) {
  using TovrikV4::HostLaunchTimingRecord;
  constexpr uint32_t kSlots = TovrikV4::kHostLaunchTimingSlots;
  // Escaped labels are cut before the escape that would pass this many characters.
  constexpr size_t kLabelChars = 384;
  int32_t want = debug_json_int(line, "count", int32_t(kSlots), nullptr);
  if (want < 2) want = 1;
  if (want > int32_t(kSlots)) want = int32_t(kSlots);
  HostLaunchTimingRecord* rec = new (std::nothrow) HostLaunchTimingRecord[size_t(want)];
  if (!rec) return debug_server_send_error(id, "alloc failed");
  uint64_t total = 0, overwritten = 0;
  const uint32_t n = TovrikV4::host_launch_timing_snapshot(rec, uint32_t(want), &total, &overwritten);
  DebugText t(size_t(n) * 1536 + 512);
  if (!t.ok()) {
    delete[] rec;
    return debug_server_send_error(id, "alloc failed");
  }
  t.add("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
        "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
        id, kSlots, (unsigned long long)total, (unsigned long long)overwritten);
  for (uint32_t i = 0; i < n; ++i) {
    const HostLaunchTimingRecord& r = rec[i];
    char package[kLabelChars + 1], feature[kLabelChars + 1];
    debug_json_escape(r.name, package, sizeof package);
    debug_json_escape(r.detail, feature, sizeof feature);
    t.add("%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%lld,"
          "\"duration_us\":%lld,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
          i ? "," : "", (unsigned long long)r.ordinal, (unsigned long long)r.sequence,
          (unsigned long long)r.parent_sequence, TovrikV4::host_launch_timing_stage_name(r.stage),
          (long long)r.start_us, (long long)r.duration_us, r.succeeded, package, feature, r.truncated);
  }
  t.add("]}");
  delete[] rec;
  debug_server_send_line(t.buf);
}

namespace {

// Runs `fill` with buffers of the sizes in `sizes` (ending with 0) until one holds the owner's JSON. The buffer
// (caller frees) and its size, or null when every size failed or memory ran out.
template <class Fill>
char* grow_until_fits(const size_t* sizes, Fill fill, size_t* size_out) {
  for (const size_t* s = sizes; *s; ++s) {
    char* buf = static_cast<char*>(std::malloc(*s));
    if (!buf) return nullptr;
    buf[0] = 0;
    if (fill(buf, uint32_t(*s))) {
      *size_out = *s;
      return buf;
    }
    std::free(buf);
  }
  return nullptr;
}

}  // namespace

void cmd_resident_status(int32_t id, const char*) {
  static const size_t sizes[] = {4u << 10, 16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20, 0};
  size_t size = 0;
  char* packs = grow_until_fits(sizes, [](char* b, uint32_t n) { return psx_resident_status_json(b, n) != 0; }, &size);
  if (!packs) return debug_server_send_error(id, "resident status too large");
  DebugText t(size + 64);
  if (!t.ok()) {
    std::free(packs);
    return debug_server_send_error(id, "alloc failed");
  }
  t.add("{\"id\":%d,\"ok\":true,\"packs\":%s}", id, packs);
  std::free(packs);
  debug_server_send_line(t.buf);
}

void cmd_resident_events(int32_t id, const char* line) {
  int32_t lo = debug_json_int(line, "frame_lo", 0, nullptr);
  int32_t hi = debug_json_int(line, "frame_hi", -1, nullptr);
  const int32_t count = debug_json_int(line, "count", 4096, nullptr);
  if (count <= 0) return debug_server_send_error(id, "count must be positive");
  if (lo < 0) lo = 0;
  const uint64_t frame_hi = hi < 0 ? UINT64_MAX : uint64_t(hi);
  static const size_t sizes[] = {64u << 10, 256u << 10, 1u << 20, 4u << 20, 16u << 20, 0};
  size_t size = 0;
  char* events = grow_until_fits(
      sizes,
      [&](char* b, uint32_t n) { return psx_resident_events_json(b, n, uint64_t(lo), frame_hi, uint32_t(count)) != 0; },
      &size);
  if (!events || events[0] != '{') {
    std::free(events);
    return debug_server_send_error(id, "resident events too large");
  }
  DebugText t(size + 64);
  if (!t.ok()) {
    std::free(events);
    return debug_server_send_error(id, "alloc failed");
  }
  // The owner's object without its opening brace completes ours.
  t.add("{\"id\":%d,\"ok\":true,%s", id, events + 1);
  std::free(events);
  debug_server_send_line(t.buf);
}

void cmd_netplay_status(int32_t id, const char*) {
  char arch[32] = "off", stall[64] = "off";
  int32_t lead = 0;
  uint32_t stall_ms = 0;
  psx_netplay_diag_snapshot(arch, sizeof arch, nullptr, nullptr);
  psx_netplay_admit_wait_info(stall, sizeof stall, &lead, &stall_ms);
  // This layer's snapshot carries no player counts and its desync report no tick or hashes: those stay 0.
  const int max_players = 0, players = 0;
  const uint32_t desync_tick = 0;
  const unsigned long long local_hash = 0, remote_hash = 0;
  char arch_text[sizeof arch * 6], stall_text[sizeof stall * 6];
  debug_json_escape(arch, arch_text, sizeof arch_text);
  debug_json_escape(stall, stall_text, sizeof stall_text);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
      "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
      "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%llu,\"remote_hash\":%llu}",
      id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), arch_text, max_players, players,
      psx_netplay_sim_tick(), psx_netplay_resolved_through(), stall_text, int(lead), psx_netplay_input_desync(),
      desync_tick, local_hash, remote_hash);
}

void cmd_kernel_bless(int32_t id, const char*) {
  uint64_t c[8] = {};
  psx_kernel_bless_stats(c);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
      "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
      id, (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2], (unsigned long long)c[3],
      (unsigned long long)c[4], (unsigned long long)c[5], (unsigned long long)c[6], (unsigned long long)c[7]);
}
