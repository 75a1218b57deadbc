// The launcher settings keys of config.ini (see launcher_settings_file.h): the key table, the reader and the
// changed-keys writer. The launcher entry calls them around one launcher run. UI thread.
#include "launcher_settings_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_ini.h"

using namespace launcher_core;

namespace {

// Chooses how a value is read and written. Text rows are copied as they are and do not go through
// convert() or written_form().
enum class Kind { integer, boolean, text, output_method, vsync, display_aspect };

// An offset of 0 is a valid gate, the first member of the struct, so "no gate" has to be negative.
constexpr ptrdiff_t kNoGate = -1;

// One row serves both directions. Fields are kept as offsets because loading writes into one
// settings struct while saving compares two.
struct Row {
  const char* section;
  const char* key;
  size_t field;  // offset in RecompLauncherCSettings
  // Includes the terminating zero, so the longest text is one byte less. Numeric rows hold 0.
  size_t size;   // of a text field
  ptrdiff_t gate;  // offset of an int32 offer in RecompLauncherCGameInfo, or kNoGate
  Kind kind;
  // Inclusive limits on the stored number, not on the file's text, tested on loading and on
  // saving. For the rows written by name they also bound the index into the name tables. Unused
  // for text.
  int lo, hi;
};

#define S_FIELD(f) offsetof(RecompLauncherCSettings, f)
#define S_SIZE(f) sizeof(RecompLauncherCSettings::f)
#define GATE(f) ptrdiff_t(offsetof(RecompLauncherCGameInfo, f))
// Fills two members of Row at once, the offset and a size of 0.
#define INT(f) S_FIELD(f), 0

// The array size is fixed. One row too many does not compile, but one too few leaves a zeroed row
// whose null section and key would reach the comparisons, so change the number along with the
// rows. The rows for the second player add the size of one array element to the field's offset.
const Row kSettings[26] = {
    {"Graphics", "WindowScale", INT(window_scale), kNoGate, Kind::integer, 1, 8},
    {"Graphics", "Fullscreen", INT(fullscreen), kNoGate, Kind::integer, 0, 2},
    {"Graphics", "IgnoreAspectRatio", INT(ignore_aspect_ratio), kNoGate, Kind::boolean, 0, 1},
    {"Graphics", "LinearFiltering", INT(linear_filter), kNoGate, Kind::boolean, 0, 1},
    {"Graphics", "OutputMethod", INT(present_mode), kNoGate, Kind::output_method, 0, 2},
    {"Graphics", "Shader", S_FIELD(shader_path), S_SIZE(shader_path), GATE(shader_presets_offered), Kind::text, 0, 0},
    {"Graphics", "DisplayAspect", INT(aspect), GATE(display_aspect_offered), Kind::display_aspect, 0, 2},
    {"Graphics", "FrameBlend", INT(frame_blend), GATE(frame_blend_offered), Kind::boolean, 0, 1},
    {"Graphics", "VSync", INT(vsync), GATE(vsync_offered), Kind::vsync, 1, 3},
    {"Graphics", "Renderer", S_FIELD(renderer_id), S_SIZE(renderer_id), GATE(renderer_choice_offered), Kind::text, 0,
     0},
    {"Sound", "EnableAudio", INT(enable_audio), kNoGate, Kind::boolean, 0, 1},
    {"Sound", "AudioFreq", INT(audio_rate), kNoGate, Kind::integer, 8000, 96000},
    {"Sound", "Volume", INT(volume), kNoGate, Kind::integer, 0, 100},
    {"Sound", "Msu1Enabled", INT(msu1_enabled), GATE(msu1_offered), Kind::boolean, 0, 1},
    {"Sound", "Msu1Dir", S_FIELD(msu1_dir), S_SIZE(msu1_dir), GATE(msu1_offered), Kind::text, 0, 0},
    {"General", "SkipLauncher", INT(skip_launcher), kNoGate, Kind::boolean, 0, 1},
    {"General", "RunAhead", INT(run_ahead), GATE(run_ahead_offered), Kind::integer, 0, 4},
    {"Rewind", "Enabled", INT(rewind_enabled), GATE(rewind_offered), Kind::boolean, 0, 1},
    {"Rewind", "Depth", INT(rewind_depth), GATE(rewind_offered), Kind::integer, 1, 600},
    {"Rewind", "Interval", INT(rewind_interval), GATE(rewind_offered), Kind::integer, 1, 60},
    {"Controller", "SourceP1", S_FIELD(input_source), 0, kNoGate, Kind::integer, 0, 2},
    {"Controller", "SourceP2", S_FIELD(input_source) + sizeof(int32_t), 0, kNoGate, Kind::integer, 0, 2},
    {"GamepadMap", "Deadzone", S_FIELD(deadzone_pct), 0, kNoGate, Kind::integer, 0, 100},
    {"GamepadMap", "DeadzoneP2", S_FIELD(deadzone_pct) + sizeof(int32_t), 0, kNoGate, Kind::integer, 0, 100},
    {"Controller", "GuidP1", S_FIELD(gamepad_guid), S_SIZE(gamepad_guid[0]), kNoGate, Kind::text, 0, 0},
    {"Controller", "GuidP2", S_FIELD(gamepad_guid) + S_SIZE(gamepad_guid[0]), S_SIZE(gamepad_guid[0]), kNoGate,
     Kind::text, 0, 0},
};

#undef S_FIELD
#undef S_SIZE
#undef GATE
#undef INT

// The position is the stored number: present_mode 2 is "OpenGL", the mode
// launcher_model_set_shader_path selects. Reordering would change the meaning of existing files.
const char* const kOutputMethods[3] = {"SDL", "SDL-Software", "OpenGL"};
const char* const kAspects[3] = {"4:3", "8:7", "1:1"};

// Needs a non-null info; load and save make sure of that through launcher_settings_supported.
bool gate_open(const Row& r, const RecompLauncherCGameInfo* info) {
  if (r.gate == kNoGate) return true;
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const char*>(info) + r.gate, sizeof v);
  return v != 0;
}

// For numeric rows only: the field is taken as an int32_t, so callers deal with text rows first.
int32_t* int_field(RecompLauncherCSettings* s, const Row& r) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + r.field);
}
int32_t int_value(const RecompLauncherCSettings* s, const Row& r) {
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const char*>(s) + r.field, sizeof v);
  return v;
}
const char* text_field(const RecompLauncherCSettings* s, const Row& r) {
  return reinterpret_cast<const char*>(s) + r.field;
}

const char* settings_path(const RecompLauncherCGameInfo* info) {
  return info->config_path && *info->config_path ? info->config_path : "config.ini";
}

// A whole decimal text (base 10, no trailing characters, no overflow).
bool parse_int(const std::string& v, int* out) {
  if (v.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  // The INT range test matters where long has 64 bits: 3000000000 fits there without ERANGE but
  // not in an int. The end pointer rejects "12x" and text without digits.
  if (errno == ERANGE || *end != '\0' || end == v.c_str() || n < INT_MIN || n > INT_MAX) return false;
  *out = int(n);
  return true;
}

// The stored value of `v` for a numeric row, or false when it does not convert or lies outside the range.
bool convert(const Row& r, const std::string& v, int* out) {
  int n = 0;
  switch (r.kind) {
    case Kind::integer:
      if (!parse_int(v, &n)) return false;
      break;
    case Kind::boolean:
      // Numbers are accepted as well, and the range test at the end leaves only 0 and 1: "2"
      // parses but is refused.
      if (ini_ieq(v, "true"))
        n = 1;
      else if (ini_ieq(v, "false"))
        n = 0;
      else if (!parse_int(v, &n))
        return false;
      break;
    case Kind::output_method: {
      int found = -1;
      for (int i = 0; i < 3 && found < 0; ++i)
        if (ini_ieq(v, kOutputMethods[i])) found = i;
      if (found < 0) return false;
      n = found;
      break;
    }
    case Kind::vsync:
      // The file and the setting count differently: "1" is stored as 1, "0" as 2 and "adaptive" as
      // 3. A "2" or "3" in the file is therefore refused, not taken as a stored number.
      if (ini_ieq(v, "adaptive"))
        n = 3;
      else if (v == "0" || ini_ieq(v, "false"))
        n = 2;
      else if (v == "1" || ini_ieq(v, "true"))
        n = 1;
      else
        return false;
      break;
    case Kind::display_aspect:
      if (v == "4:3" || ini_ieq(v, "CRT") || v == "0")
        n = 0;
      else if (v == "8:7" || ini_ieq(v, "SquarePixels") || v == "1")
        n = 1;
      else if (v == "1:1" || ini_ieq(v, "SquareFrame") || v == "2")
        n = 2;
      else
        return false;
      break;
    case Kind::text:
      return false;
  }
  // Out of range is refused, not clamped, and the output is written only on success: a Volume of
  // 150 leaves the earlier volume in place.
  if (n < r.lo || n > r.hi) return false;
  *out = n;
  return true;
}

// The name tables are indexed without a check, so the value must already lie within the row's
// limits. Each form must be one that convert() reads back: vsync 2 is written as "0" and loads as
// 2.
std::string written_form(const Row& r, int v) {
  switch (r.kind) {
    case Kind::output_method: return kOutputMethods[v];
    case Kind::vsync: return v == 3 ? "adaptive" : v == 2 ? "0" : "1";
    case Kind::display_aspect: return kAspects[v];
    default: return std::to_string(v);
  }
}

// A row behind a closed gate is treated like an unknown key, so its line in the file is ignored.
const Row* find_row(std::string_view section, std::string_view key, const RecompLauncherCGameInfo* info) {
  for (const Row& r : kSettings)
    if (ini_ieq(section, r.section) && ini_ieq(key, r.key) && gate_open(r, info)) return &r;
  return nullptr;
}

void apply_line(RecompLauncherCSettings* s, const RecompLauncherCGameInfo* info, std::string_view line,
                std::string* section) {
  line = ini_trim(line);
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    // In "[Sound]" the bracket is at 6, so five characters are taken from position 1. A header
    // without a closing bracket empties the section; the keys under it then match no row instead
    // of falling into the previous section.
    const size_t close = line.find(']');
    *section = close == std::string_view::npos ? "" : std::string(ini_trim(line.substr(1, close - 1)).substr(0, 63));
    return;
  }
  // Split at the first equals sign, so a text value may contain more of them.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const Row* r = find_row(*section, ini_trim(line.substr(0, eq)), info);
  if (!r) return;
  std::string_view value = ini_trim(line.substr(eq + 1));
  if (r->kind == Kind::text) {
    // Text that leaves no room for the terminator is ignored whole, since a cut path or id would
    // name something else.
    if (value.size() >= r->size) return;
    char* dst = reinterpret_cast<char*>(s) + r->field;
    std::memcpy(dst, value.data(), value.size());
    dst[value.size()] = '\0';
    return;
  }
  // Only numeric values lose a trailing comment, so "3 ; note" reads as 3. Text rows returned
  // above, which keeps a '#' or ';' that belongs to a path.
  value = ini_trim(value.substr(0, value.find_first_of("#;")));
  int n = 0;
  // A value that does not convert leaves the setting as it was. Lines are applied in file order,
  // so the last valid one wins when a key is repeated.
  if (convert(*r, std::string(value), &n)) *int_field(s, *r) = n;
}

// Looks no further than the field's size, so it can be asked before strcmp, which would run on
// past an unterminated field.
bool terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" {

int launcher_settings_supported(const RecompLauncherCGameInfo* info) {
  return info && info->platform_label && ini_ieq(info->platform_label, "SUPER NINTENDO") ? 1 : 0;
}

void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* info) {
  if (!settings || !launcher_settings_supported(info)) return;
  // With no readable file the settings keep the values the caller passed in.
  FILE* f = std::fopen(settings_path(info), "rb");
  if (!f) return;
  // Carries the current section from line to line. It starts empty, so keys ahead of the first
  // header match no row.
  std::string section;
  char buf[2048];
  while (std::fgets(buf, sizeof buf, f)) {
    const size_t n = std::strlen(buf);
    // A last line without a newline also lacks the '\n', but the end of the file has been reached
    // by then, so it is still applied.
    if (n > 0 && buf[n - 1] != '\n' && !std::feof(f)) {
      // A line too long for the buffer is dropped whole: its tail must not be read as a line of its own.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    apply_line(settings, info, std::string_view(buf, n), &section);
  }
  std::fclose(f);
}

void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* baseline,
                            const RecompLauncherCGameInfo* info) {
  if (!current || !baseline || !launcher_settings_supported(info)) return;
  const char* path = settings_path(info);
  for (const Row& r : kSettings) {
    if (!gate_open(r, info)) continue;
    std::string value;
    // Both texts must be terminated before they are compared. A text with a line break is skipped,
    // because the rest would be read back as a line of its own.
    if (r.kind == Kind::text) {
      const char* cur = text_field(current, r);
      const char* base = text_field(baseline, r);
      if (!terminated(cur, r.size) || !terminated(base, r.size) || std::strcmp(cur, base) == 0 ||
          std::strpbrk(cur, "\r\n"))
        continue;
      value = cur;
    } else {
      const int32_t v = int_value(current, r);
      // Unchanged values are not written, so only what differs from the baseline reaches the file.
      // A value outside the limits is skipped too: convert() would refuse it on loading, and
      // written_form() could index past its names.
      if (v == int_value(baseline, r) || v < r.lo || v > r.hi) continue;
      value = written_form(r, v);
    }
    launcher_ini_kv_write(path, r.section, r.key, value.c_str());
  }
  // A changed input source also sets a gamepad switch, "true" only for source 2. These keys are
  // not in kSettings, so launcher_settings_load does not read them; the source itself comes back
  // through SourceP1 and SourceP2.
  for (int p = 0; p < 2; ++p) {
    if (current->input_source[p] == baseline->input_source[p]) continue;
    launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                          current->input_source[p] == 2 ? "true" : "false");
  }
}

}  // extern "C"
