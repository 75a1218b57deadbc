// What mods publish to tools: the named counters of the mod runtime ("mod_counters") and the commands plugins
// register ("mod_cmd", run here with the plugin's reply escaped into ours). Main (guest) thread, inside
// debug_server_poll.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/core_neighbours.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

extern "C" {
int32_t psx_mod_run_command(const char* name, const char* arguments, char* reply, int32_t reply_size);
int32_t psx_mod_counters_snapshot(const char** names, uint64_t* totals, uint64_t* last_vblanks, int32_t capacity,
                                  uint64_t* overflow);
}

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
