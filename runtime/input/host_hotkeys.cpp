// Host hotkeys: the action table, the KeyMap reader of config.ini, the defaults, matching and labels. Called by
// the host front end (start-up, pause service, event drain, held-key checks) and the savestate and rewind
// overlays. Main (guest) thread.
#include "input/host_hotkeys.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "input/input_config.h"
#include "input/input_sdl.h"

namespace {

// Modifier groups in SDL's modifier bits (the same in SDL2 and SDL3): either Ctrl, either Alt, either Shift.
constexpr uint32_t kModCtrl = 0x00C0;
constexpr uint32_t kModAlt = 0x0300;
constexpr uint32_t kModShift = 0x0003;

constexpr int kMaxBindings = 4;

struct HostKeyBinding {
  int32_t keycode, scancode, mods;
};

struct HostKeyEntry {
  HostKeyBinding bindings[kMaxBindings];
  int32_t count;
  int32_t cleared;  // named by the file with no valid binding: keeps none and gets no default
};

HostKeyEntry s_actions[kHostKeyActionCount];

constexpr const char* s_action_names[kHostKeyActionCount] = {
    "Fullscreen", "Turbo",      "VolumeUp",    "VolumeDown",   "DisplayPerf", "Rewind",   "SaveStateMenu",
    "Scanlines",  "TurboToggle", "CaptureMark", "OpenLauncher", "QuickSave",   "QuickLoad",
};

struct HostKeyDefault {
  uint32_t action;
  HostKeyBinding binding;
};

// Key code and scancode of each default key, so a default matches by either like a binding read from the file.
constexpr int32_t kKeyF5 = 0x4000003E, kKeyF6 = 0x4000003F, kKeyF7 = 0x40000040, kKeyF8 = 0x40000041,
                  kKeyF9 = 0x40000042, kKeyF10 = 0x40000043;
constexpr HostKeyDefault s_defaults[] = {
    {kHostKeyFullscreen, {0x0D, 40, (int32_t)kModAlt}},
    {kHostKeyFullscreen, {0x66, 9, (int32_t)kModCtrl}},
    {kHostKeyTurbo, {0x09, 43, 0}},
    {kHostKeyVolumeUp, {0x40000057, 87, 0}},
    {kHostKeyVolumeDown, {0x40000056, 86, 0}},
    {kHostKeyDisplayPerf, {0x66, 9, 0}},
    {kHostKeyRewind, {kKeyF8, 65, 0}},
    {kHostKeySaveStateMenu, {kKeyF7, 64, 0}},
    {kHostKeyScanlines, {kKeyF6, 63, 0}},
    {kHostKeyTurboToggle, {kKeyF9, 66, 0}},
    {kHostKeyCaptureMark, {0x6D, 16, (int32_t)kModCtrl}},
    {kHostKeyOpenLauncher, {0x6C, 15, (int32_t)kModCtrl}},
    {kHostKeyOpenLauncher, {kKeyF10, 67, 0}},
    {kHostKeyQuickSave, {kKeyF5, 62, 0}},
    {kHostKeyQuickLoad, {kKeyF5, 62, (int32_t)kModShift}},
};

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = (char)(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = (char)(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

bool starts_with_ieq(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && ieq(std::string_view(s).substr(0, n), prefix);
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

uint32_t mod_groups(uint32_t mods) {
  uint32_t g = 0;
  if (mods & kModCtrl) g |= kModCtrl;
  if (mods & kModAlt) g |= kModAlt;
  if (mods & kModShift) g |= kModShift;
  return g;
}

void apply_defaults() {
  // Decided per action before any default is added: an action owns all of its defaults or none.
  bool gets_defaults[kHostKeyActionCount];
  for (uint32_t a = 0; a < kHostKeyActionCount; ++a)
    gets_defaults[a] = s_actions[a].count == 0 && !s_actions[a].cleared;
  for (const HostKeyDefault& d : s_defaults) {
    HostKeyEntry& e = s_actions[d.action];
    if (gets_defaults[d.action]) e.bindings[e.count++] = d.binding;
  }
}

// One "Name = binding, binding" line of the KeyMap section.
void read_action(HostKeyEntry& e, std::string value) {
  e.count = 0;
  if (value.size() > 255) value.resize(255);
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    std::string token = trim(value.substr(start, comma - start));
    start = comma + 1;
    if (token.empty() || ieq(token, "(unbound)") || ieq(token, "None")) continue;
    uint32_t groups = 0;
    for (bool more = true; more;) {
      more = false;
      static constexpr struct {
        const char* prefix;
        uint32_t group;
      } s_prefixes[] = {{"Shift+", kModShift}, {"Ctrl+", kModCtrl}, {"Alt+", kModAlt}};
      for (const auto& p : s_prefixes)
        if (starts_with_ieq(token, p.prefix)) {
          token.erase(0, std::strlen(p.prefix));
          groups |= p.group;
          more = true;
        }
    }
    token = trim(token);
    if (token.empty()) continue;
    const int32_t key = input_sdl_key_from_name(token.c_str());
    if (key == 0) {
      std::fprintf(stderr, "host_keymap: unknown key '%s'\n", token.c_str());
      continue;
    }
    if (e.count < kMaxBindings)
      e.bindings[e.count++] = {key, input_sdl_scancode_from_name(token.c_str()), (int32_t)groups};
  }
  e.cleared = e.count == 0;
}

// One whole line of config.ini; `in_map` says whether the current section is KeyMap.
void read_line(std::string line, bool* in_map) {
  const size_t start = line.find_first_not_of(" \t");
  line.erase(0, start == std::string::npos ? line.size() : start);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    const size_t close = line.find(']');
    *in_map = ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), "KeyMap");
    return;
  }
  if (!*in_map) return;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string name = trim(line.substr(0, eq));
  for (uint32_t a = 0; a < kHostKeyActionCount; ++a)
    if (ieq(name, s_action_names[a])) {
      read_action(s_actions[a], trim(line.substr(eq + 1)));
      return;
    }
}

bool binding_mods_match(const HostKeyBinding& b, uint32_t mods) { return (uint32_t)b.mods == mod_groups(mods); }

// One-character key names that would read poorly in a label, as the words the overlays print.
const char* char_word(char c) {
  switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
  }
}

}  // namespace

void load_host_keymap_in(const std::filesystem::path& exe_dir) {
  std::error_code ec;
  const std::filesystem::path beside = exe_dir / "config.ini";
  if (std::filesystem::is_regular_file(beside, ec)) {
    host_keymap_load(beside.c_str());
    return;
  }
  if (std::filesystem::is_regular_file("config.ini", ec)) {
    host_keymap_load("config.ini");
    return;
  }
  host_keymap_load(nullptr);
}

void load_host_keymap(const char* argv0) { load_host_keymap_in(input_exe_dir(argv0)); }

extern "C" {

void host_keymap_load(const char* path) {
  for (HostKeyEntry& e : s_actions) e = {};
  std::ifstream f;
  if (path && *path) f.open(path, std::ios::binary);
  // Whole lines, as the launcher reads and writes this file: read in pieces, the tail of a long comment would be
  // taken for a line of its own and bind a key that the launcher's rows do not show.
  bool in_map = false;
  for (std::string line; f && std::getline(f, line);) read_line(std::move(line), &in_map);
  apply_defaults();
}

bool host_keymap_match_event(uint32_t action, int32_t keycode, int32_t scancode, uint32_t mods) {
  if (action >= kHostKeyActionCount) return false;
  const HostKeyEntry& e = s_actions[action];
  for (int i = 0; i < e.count; ++i) {
    const HostKeyBinding& b = e.bindings[i];
    const bool key = scancode > 0 ? (b.keycode == keycode || b.scancode == scancode) : b.keycode == keycode;
    if (key && binding_mods_match(b, mods)) return true;
  }
  return false;
}

bool host_keymap_match(uint32_t action, int32_t keycode, uint32_t mods) {
  if (action >= kHostKeyActionCount) return false;
  const HostKeyEntry& e = s_actions[action];
  for (int i = 0; i < e.count; ++i)
    if (e.bindings[i].keycode == keycode && binding_mods_match(e.bindings[i], mods)) return true;
  return false;
}

bool host_keymap_down(uint32_t action, const uint8_t* keyboard_state, uint32_t mods) {
  if (action >= kHostKeyActionCount || !keyboard_state) return false;
  const HostKeyEntry& e = s_actions[action];
  for (int i = 0; i < e.count; ++i) {
    const HostKeyBinding& b = e.bindings[i];
    if (b.scancode >= 1 && b.scancode < kInputScancodeCount && keyboard_state[b.scancode] &&
        binding_mods_match(b, mods))
      return true;
  }
  return false;
}

const char* host_keymap_label(uint32_t action, char* buf, size_t size) {
  if (!buf || size == 0) return "";
  buf[0] = '\0';
  if (action >= kHostKeyActionCount) return buf;
  const HostKeyEntry& e = s_actions[action];
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) buf[n++] = c;
  };
  auto put_text = [&](const char* t) {
    for (; *t; ++t) put(*t);
  };
  if (e.count == 0) {
    // Before any map is loaded the two overlay hotkeys still show their usual keys.
    if (!e.cleared && action == kHostKeySaveStateMenu) put_text("F7");
    if (!e.cleared && action == kHostKeyRewind) put_text("F8");
  } else {
    const HostKeyBinding& b = e.bindings[0];
    if (b.mods & kModCtrl) put_text("Ctrl+");
    if (b.mods & kModAlt) put_text("Alt+");
    if (b.mods & kModShift) put_text("Shift+");
    const char* name = input_sdl_key_name(b.keycode);
    if (!*name) name = "?";
    if (name[1] == '\0')
      if (const char* word = char_word(name[0])) name = word;
    for (; *name; ++name) {
      unsigned char u = (unsigned char)*name;
      if (u >= 'a' && u <= 'z') u = (unsigned char)(u - 'a' + 'A');
      put((u >= 32 && u <= 90) ? (char)u : '?');
    }
  }
  buf[n] = '\0';
  return buf;
}

}  // extern "C"
