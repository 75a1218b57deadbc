// The input mapping model and input.ini: the source grammar, the default and per-device source maps, the
// gamepad dead zone and the player records. Called by the host front end at start-up and from its pause service.
// Main (guest) thread.
//
// Sections: model - source grammar - input.ini.
#include "input/input_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input/keybinds.h"
#include "platform/plat_file.h"

// ---------------------------------------------------------------------------------------------------------------
// Model

namespace {

struct InputDefault {
  const char* name;
  uint32_t mask;
  uint32_t digital_mask;
  const char* sources;  // default source list, as input.ini writes it
};

// Pad word bits: 0 Select, 1 L3, 2 R3, 3 Start, 4 Up, 5 Right, 6 Down, 7 Left, 8 L2, 9 R2, 10 L1, 11 R1,
// 12 Triangle, 13 Circle, 14 Cross, 15 Square. The left stick folds onto the d-pad in digital mode.
constexpr InputDefault s_inputs[kPsxInputCount] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

PsxSourceMap make_empty_map() {
  PsxSourceMap map;
  for (int i = 0; i < kPsxInputCount; ++i)
    map[i] = PsxButtonMap{s_inputs[i].mask, s_inputs[i].name, {}, s_inputs[i].digital_mask};
  return map;
}

void clear_sources(PsxSourceMap& map) {
  for (PsxButtonMap& entry : map) entry.sources.clear();
}

}  // namespace

PsxSourceMap controller_map = make_empty_map();
std::unordered_map<std::string, PsxSourceMap> controller_maps_by_guid;
int32_t controller_deadzone = 3277;
PlayerInput g_players[2];

std::string trim_copy(std::string_view text) {
  const char* ws = " \t\n\v\f\r";
  const size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(ws) - b + 1));
}

const PsxSourceMap& controller_map_for(const PlayerInput& player) {
  const size_t len = strnlen(player.device, sizeof player.device);
  if (len == 0) return controller_map;
  const auto it = controller_maps_by_guid.find(std::string(player.device, len));
  return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

void apply_sources_to_map(PsxSourceMap& map, std::string_view name, std::vector<ControllerSource> sources) {
  for (PsxButtonMap& entry : map)
    if (name == entry.name) {
      entry.sources = std::move(sources);
      return;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Source grammar

namespace {

enum SourceRule : uint8_t {
  kRuleButton,     // a button; a sign is ignored
  kRuleTrigger,    // an axis, negative only with a minus sign
  kRuleSignedAxis, // a stick axis in the direction of the sign; nothing without one
  kRuleAxisPos,    // a fixed stick direction; a sign is ignored
  kRuleAxisNeg,
};

struct SourceName {
  const char* name;
  SourceRule rule;
  uint8_t index;
};

// SDL gamepad numbering: buttons south, east, west, north, back, guide, start, sticks, shoulders, d-pad; axes
// left x/y, right x/y, left and right trigger.
constexpr SourceName s_source_names[] = {
    {"a", kRuleButton, 0},           {"b", kRuleButton, 1},           {"x", kRuleButton, 2},
    {"y", kRuleButton, 3},           {"back", kRuleButton, 4},        {"view", kRuleButton, 4},
    {"select", kRuleButton, 4},      {"guide", kRuleButton, 5},       {"start", kRuleButton, 6},
    {"menu", kRuleButton, 6},        {"leftstick", kRuleButton, 7},   {"rightstick", kRuleButton, 8},
    {"leftshoulder", kRuleButton, 9}, {"lb", kRuleButton, 9},         {"l1", kRuleButton, 9},
    {"rightshoulder", kRuleButton, 10}, {"rb", kRuleButton, 10},      {"r1", kRuleButton, 10},
    {"dpup", kRuleButton, 11},       {"dpadup", kRuleButton, 11},     {"dpdown", kRuleButton, 12},
    {"dpaddown", kRuleButton, 12},   {"dpleft", kRuleButton, 13},     {"dpadleft", kRuleButton, 13},
    {"dpright", kRuleButton, 14},    {"dpadright", kRuleButton, 14},  {"lefttrigger", kRuleTrigger, 4},
    {"lt", kRuleTrigger, 4},         {"l2", kRuleTrigger, 4},         {"righttrigger", kRuleTrigger, 5},
    {"rt", kRuleTrigger, 5},         {"r2", kRuleTrigger, 5},         {"leftx", kRuleSignedAxis, 0},
    {"lefty", kRuleSignedAxis, 1},   {"rightx", kRuleSignedAxis, 2},  {"righty", kRuleSignedAxis, 3},
    {"lsright", kRuleAxisPos, 0},    {"lsleft", kRuleAxisNeg, 0},     {"lsdown", kRuleAxisPos, 1},
    {"lsup", kRuleAxisNeg, 1},       {"rsright", kRuleAxisPos, 2},    {"rsleft", kRuleAxisNeg, 2},
    {"rsdown", kRuleAxisPos, 3},     {"rsup", kRuleAxisNeg, 3},
};

bool ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

// Appends the source one trimmed, lower-case piece names, if any.
void parse_piece(std::string p, std::vector<ControllerSource>* out) {
  if (p.empty() || p == "none" || p == "disabled") return;
  int sign = 0;
  if (p.size() >= 2 && (p.back() == '+' || p.back() == '-') && ascii_word_char(p[p.size() - 2])) {
    sign = p.back() == '+' ? 1 : -1;
    p.pop_back();
  }
  const uint32_t axis_dir = sign < 0 ? kSourceAxisNegative : kSourceAxisPositive;
  for (const SourceName& n : s_source_names) {
    if (p != n.name) continue;
    switch (n.rule) {
      case kRuleButton: out->push_back({kSourceButton, n.index}); break;
      case kRuleTrigger: out->push_back({axis_dir, n.index}); break;
      case kRuleSignedAxis:
        if (sign != 0) out->push_back({axis_dir, n.index});
        break;
      case kRuleAxisPos: out->push_back({kSourceAxisPositive, n.index}); break;
      case kRuleAxisNeg: out->push_back({kSourceAxisNegative, n.index}); break;
    }
    return;
  }
  if (const int button = input_sdl_gamepad_button_from_string(p.c_str()); button >= 0) {
    out->push_back({kSourceButton, (uint32_t)button});
    return;
  }
  if (const int axis = input_sdl_gamepad_axis_from_string(p.c_str()); axis >= 0)
    out->push_back({axis_dir, (uint32_t)axis});
}

}  // namespace

std::vector<ControllerSource> parse_source_list(std::string_view text) {
  std::vector<ControllerSource> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    parse_piece(ascii_lower(trim_copy(text.substr(start, comma - start))), &out);
    start = comma + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// input.ini

namespace {

// The fifth line carries U+2212 MINUS SIGN after "+/" in UTF-8.
constexpr const char* s_default_header =
    "; Tovrik input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n";

std::string default_input_ini() {
  std::string text = s_default_header;
  for (const InputDefault& d : s_inputs) {
    text += d.name;
    text += " = ";
    text += d.sources;
    text += '\n';
  }
  return text;
}

// The leading decimal integer of `value` (white space, a sign, digits; 0 without digits), clamped to 0..32767.
int32_t parse_deadzone(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int64_t n = 0;
  // Saturates well above the range so a long run of digits cannot overflow.
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = std::min<int64_t>(n * 10 + (value[i] - '0'), 1 << 20);
  return negative ? 0 : (int32_t)std::min<int64_t>(n, 32767);
}

void set_entry(PsxSourceMap* map, const std::string& key, const std::string& value) {
  for (PsxButtonMap& entry : *map)
    if (key == entry.name) {
      entry.sources = parse_source_list(value);
      return;
    }
}

void read_input_ini(const std::string& text) {
  bool enabled = true;
  std::string section;
  PsxSourceMap* device_map = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    line = trim_copy(line.substr(0, line.find_first_of("#;")));
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = ascii_lower(trim_copy(std::string_view(line).substr(1, line.size() - 2)));
      device_map = nullptr;
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
        // A device map starts from the default map as it stands here; later [mapping] lines do not reach it.
        device_map = &controller_maps_by_guid.try_emplace(section.substr(8), controller_map).first->second;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = ascii_lower(trim_copy(std::string_view(line).substr(0, eq)));
    const std::string value = trim_copy(std::string_view(line).substr(eq + 1));
    if (section == "mapping") {
      set_entry(&controller_map, key, value);
    } else if (section == "controller") {
      if (key == "deadzone") {
        controller_deadzone = parse_deadzone(value);
      } else if (key == "enabled") {
        const std::string v = ascii_lower(value);
        if (v == "1" || v == "yes" || v == "on" || v == "true") enabled = true;
        else if (v == "0" || v == "no" || v == "off" || v == "false") enabled = false;
      }
    } else if (device_map) {
      set_entry(device_map, key, value);
    }
  }
  if (!enabled) {
    clear_sources(controller_map);
    for (auto& [guid, map] : controller_maps_by_guid) clear_sources(map);
  }
}

void load_keybinds_beside(const std::filesystem::path& exe_dir) {
  // A folder with a trailing "/": psx_keybinds_init then puts keybinds.ini in it whatever its name looks like.
  std::string folder = plat_path_to_utf8(exe_dir);
  if (folder.empty() || folder.back() != '/') folder += '/';
  psx_keybinds_init(folder.c_str());
}

}  // namespace

void load_input_config_in(const std::filesystem::path& exe_dir) {
  for (int i = 0; i < kPsxInputCount; ++i) controller_map[i].sources = parse_source_list(s_inputs[i].sources);
  controller_maps_by_guid.clear();

  const std::filesystem::path path = exe_dir / "input.ini";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Only a file that is really absent is written; anything else may be the player's file behind a fault.
    if (errno == ENOENT) {
      std::string err;
      plat_atomic_replace(path, default_input_ini(), &err);  // when it cannot be written the defaults stay
    } else {
      std::fprintf(stderr, "input.ini: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    }
    load_keybinds_beside(exe_dir);
    return;
  }
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, 1u << 22, &bytes, &err)) {
    std::fprintf(stderr, "input.ini: %s\n", err.c_str());
    load_keybinds_beside(exe_dir);
    return;
  }
  read_input_ini(std::string(bytes.begin(), bytes.end()));
  load_keybinds_beside(exe_dir);
}

std::filesystem::path input_exe_dir(const char* argv0) {
  // Stands in for the host front end's executable-folder service until it is part of the build; argv0 then
  // serves its fallbacks.
  (void)argv0;
  std::filesystem::path dir = plat_exe_dir();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

void load_input_config(const char* argv0) { load_input_config_in(input_exe_dir(argv0)); }
