// Persistent game options (guest RAM values remembered between runs in a small text file) and the audio-sync
// switch. Configured once at start-up, saved once at exit after the guest has stopped; main thread otherwise.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/psx_memory.h"
#include "mods/psx_host_enh.h"
#include "platform/plat_file.h"

namespace {
// The arrays below run in parallel, one index per option, and only the first g_count entries mean
// anything.
constexpr int kSlots = 32;
uint32_t g_addr[kSlots];
uint8_t g_size[kSlots];
char g_name[kSlots][32];
int32_t g_vmin[kSlots], g_vmax[kSlots];
// Meaningful only where g_loaded_valid is 1.
int32_t g_loaded[kSlots];
uint8_t g_loaded_valid[kSlots];
int g_count = 0;
char g_path[1024];
// Set when at least one value was accepted, not merely when the file opened.
int g_have_file = 0;
int g_dbg_fopen = 0, g_dbg_matched = 0, g_dbg_rejected = 0, g_dbg_ver_bad = 0;

int s_audio_sync = 0, s_audio_sync_diag = 0;
int32_t s_audio_sync_target = 70;

// Builds the value from the highest byte down, as guest memory is little-endian: bytes 0x34, 0x12
// give 0x1234. There is no sign extension, so a two-byte option reads as 0 to 65535.
uint32_t current_value(int i) {
  uint32_t v = 0;
  for (int b = g_size[i] - 1; b >= 0; --b) v = (v << 8) | (psx_peek_byte(g_addr[i] + static_cast<uint32_t>(b)) & 0xFFu);
  return v;
}

// A file that cannot be opened just leaves every option without a loaded value.
void load_file() {
  std::FILE* f = std::fopen(g_path, "r");
  if (!f) return;
  g_dbg_fopen = 1;
  int matched = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    // Base 0 accepts hexadecimal and octal too: "0x10" is 16 and "010" is 8. Text that is no
    // number gives 0.
    const long long v = std::strtoll(eq + 1, nullptr, 0);
    // Leaves before g_have_file is set, so even values accepted from earlier lines are not handed
    // to the guest.
    if (!std::strcmp(line, "format_version") && v > 1) {
      g_dbg_ver_bad = 1;
      std::fclose(f);
      return;
    }
    for (int i = 0; i < g_count; ++i) {
      if (std::strcmp(line, g_name[i])) continue;
      // Both limits are inclusive. With a range of 0 to 3, a 5 is counted as rejected and the slot
      // keeps what it had; if a name appears twice, the last accepted line wins.
      if (v < g_vmin[i] || v > g_vmax[i]) {
        ++g_dbg_rejected;
      } else {
        g_loaded[i] = static_cast<int32_t>(v);
        g_loaded_valid[i] = 1;
        ++matched;
      }
      break;
    }
  }
  std::fclose(f);
  g_dbg_matched = matched;
  g_have_file = matched > 0;
}

// Declared apart from its definition because GCC does not take the attribute on a definition; it
// makes the compiler check the arguments against the format.
void append(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& s, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what it wrote: for 600 characters only the 511 in
  // the buffer are appended.
  if (n > 0) s.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Names and paths go into JSON strings: quotes and control characters are escaped so the text stays one object.
void append_json_string(std::string& s, const char* text, bool slashes) {
  s += '"';
  for (const char* c = text; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // With slashes set, a path such as C:\a comes out as C:/a; otherwise the backslash is doubled.
    if (u == '\\') s += slashes ? "/" : "\\\\";
    else if (u == '"') s += "\\\"";
    else if (u < 0x20) append(s, "\\u%04x", u);
    else s += static_cast<char>(u);
  }
  s += '"';
}
}  // namespace

extern "C" {

// The count drops to zero first, so a refused call switches the options off. Slots beyond 32 are
// ignored, and null arrays fall back to address 0, one byte, the name "f" and the full range.
// Minimums lose their fraction: 1.9 becomes 1.
int game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                           const char* const* names, const float* minimums, const int32_t* maximums, int count) {
  g_count = 0;
  if (!path || count <= 0) return 0;
  const int n = count < kSlots ? count : kSlots;
  std::memset(g_path, 0, sizeof g_path);
  std::strncpy(g_path, path, sizeof g_path - 1);
  for (int i = 0; i < n; ++i) {
    g_addr[i] = addresses ? addresses[i] : 0;
    g_size[i] = sizes && sizes[i] == 2 ? 2 : 1;
    std::memset(g_name[i], 0, sizeof g_name[i]);
    const char* name = names && names[i] && names[i][0] ? names[i] : "f";
    std::strncpy(g_name[i], name, sizeof g_name[i] - 1);
    g_vmin[i] = minimums ? static_cast<int32_t>(minimums[i]) : INT32_MIN;
    g_vmax[i] = maximums ? maximums[i] : INT32_MAX;
    g_loaded[i] = 0;
    g_loaded_valid[i] = 0;
  }
  // Must precede load_file, which matches names only against the first g_count slots.
  g_count = n;
  g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
  load_file();
  return g_count;
}

// Returns what should be stored: the loaded value if the address has one, else the guest's own.
// Addresses compare by physical part, and the substitution is not used up, so later stores get it
// too.
uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
  if (!g_have_file) return value;
  for (int i = 0; i < g_count; ++i)
    if ((g_addr[i] & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu)) return g_loaded_valid[i] ? static_cast<uint32_t>(g_loaded[i]) : value;
  return value;
}

// Written through a temporary file and a rename, so a crash or a full disk at exit keeps the previous values.
void game_options_save_now(void) {
  if (g_count <= 0) return;
  uint32_t cur[kSlots];
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    cur[i] = current_value(i);
    any = any || cur[i];
  }
  // All zeros with nothing loaded writes no file. Once values were loaded, zeros are saved like
  // any other choice.
  if (!any && !g_have_file) return;
  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  append(text, "format_version=%d\n", 1);
  for (int i = 0; i < g_count; ++i) append(text, "%s=%u\n", g_name[i], cur[i]);
  std::string err;
  plat_atomic_replace(plat_path_from_utf8(g_path), text, &err);
}

// Returns the length of the text built, so a result of size or more means the output was cut; it
// is still terminated.
int game_options_debug_json(char* out, int size) {
  std::string s;
  append(s, "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
            "\"format_version\":1,\"path\":", g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected,
         g_dbg_ver_bad);
  append_json_string(s, g_path, true);
  s += ",\"fields\":[";
  // Stops adding fields once the text fills the buffer, so the returned length may not cover every
  // option.
  for (int i = 0; i < g_count && static_cast<int>(s.size()) < size; ++i) {
    if (i) s += ',';
    s += "{\"name\":";
    append_json_string(s, g_name[i], false);
    append(s, ",\"addr\":\"0x%08X\",\"size\":%u,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%u,\"cur\":%u}", g_addr[i],
           g_size[i], g_vmin[i], g_vmax[i], static_cast<uint32_t>(g_loaded[i]), g_loaded_valid[i], current_value(i));
  }
  s += "]}";
  if (out && size > 0) {
    const size_t n = s.size() < static_cast<size_t>(size) ? s.size() : static_cast<size_t>(size) - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
  }
  return static_cast<int>(s.size());
}

// Switching off also forgets the tuning, so the next switch-on starts from 70 with diagnostics
// off.
void psx_audio_sync_set_enabled(int on) {
  s_audio_sync = on != 0;
  if (!s_audio_sync) {
    s_audio_sync_target = 70;
    s_audio_sync_diag = 0;
  }
}
int psx_audio_sync_enabled(void) { return s_audio_sync; }
// Accepts 20 to 180 in steps of 5: 75 is taken, while 72 and 185 return 0 and keep the old target.
// A target set while sync is off takes effect once it is enabled.
int psx_audio_sync_set_target(int32_t ms) {
  if (ms < 20 || ms > 180 || ms % 5) return 0;
  s_audio_sync_target = ms;
  return 1;
}
int32_t psx_audio_sync_target(int32_t default_ms) { return s_audio_sync ? s_audio_sync_target : default_ms; }
// Returns the stored flag; psx_audio_sync_diagnostics reports it only while sync is enabled.
int psx_audio_sync_set_diagnostics(int on) {
  s_audio_sync_diag = on != 0;
  return s_audio_sync_diag;
}
int psx_audio_sync_diagnostics(void) { return s_audio_sync && s_audio_sync_diag; }
}
