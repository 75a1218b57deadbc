// The launcher's ini and side files, each fed the input as the file it reads:
// - keybinds.ini through the PSX keyboard store: what it loads, saved and loaded again, is what it loaded (the
//   saved file is a fixed point);
// - input.ini through the PSX gamepad store: a new gamepad remembered keeps every remembered one as it was (guid,
//   name, dead zone, every input's source) and the base mapping;
// - config.ini through the one-key writer: afterwards the key reads back as written, and every other line of the
//   file is still there, in order;
// - launcher-window.ini: a size it reads stands on lines of the file that begin with the key (a line is never read
//   as two);
// - rom.cfg: a remembered medium it answers is the file's whole first line, at most 511 characters.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher_entry.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "rui_psx_binds.h"

// The one helper of the model the side files call (the whole model would bring every launcher service along).
extern "C" int lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 0;
  return *a == *b;
}

namespace {

namespace fs = std::filesystem;
using launcher_core::ini_split_lines;

struct Keyboard {
  int32_t codes[RUI_PSX_KB_PLAYERS][RUI_PSX_INPUTS][2];
  bool operator==(const Keyboard& o) const { return std::memcmp(codes, o.codes, sizeof codes) == 0; }
};
Keyboard keyboard(const std::string& path) {
  Keyboard k;
  for (uint32_t p = 0; p < RUI_PSX_KB_PLAYERS; ++p)
    for (uint32_t i = 0; i < RUI_PSX_INPUTS; ++i)
      for (int32_t s = 0; s < 2; ++s) k.codes[p][i][s] = rui_psx_binds_get_slot(path.c_str(), p, i, s);
  return k;
}

// Every remembered gamepad (its name, dead zone and every input's source) and the base mapping (key "") as the
// store shows them.
std::map<std::string, std::string> pads(const std::string& path) {
  std::map<std::string, std::string> out;
  char label[RUI_PAD_TOKEN_CAP];
  const int32_t n = rui_psx_pad_binds_known_count(path.c_str());
  for (int32_t k = -1; k < n; ++k) {
    char guid[RUI_PAD_GUID_CAP] = "", name[RUI_PAD_NAME_CAP] = "";
    std::string text;
    if (k >= 0) {
      rui_psx_pad_binds_known_at(path.c_str(), k, guid, sizeof guid, nullptr, 0);
      rui_psx_pad_binds_name(path.c_str(), guid, name, sizeof name);
      text = std::string(name) + "|" + std::to_string(rui_psx_pad_binds_deadzone(path.c_str(), guid)) + "|";
    }
    for (int32_t i = 0; i < RUI_PSX_INPUTS; ++i) {
      rui_psx_pad_binds_label(path.c_str(), k >= 0 ? guid : "fuzz-no-such-pad", i, label, sizeof label);
      text += std::string(label) + ",";
    }
    out[guid] = text;
  }
  return out;
}

void check_keybinds(const fs::path& dir, const uint8_t* data, size_t size) {
  const std::string path = (dir / "keybinds.ini").string();
  fuzz::write_file(path, data, size);
  rui_psx_binds_init(path.c_str());
  const Keyboard first = keyboard(path);
  rui_psx_binds_save(path.c_str());
  rui_psx_binds_init(path.c_str());
  if (!(keyboard(path) == first)) fuzz::fail("keybinds.ini: a saved store loads otherwise", fuzz::read_file(path));
}

void check_input_ini(const fs::path& dir, const uint8_t* data, size_t size) {
  const std::string path = (dir / "input.ini").string();
  fuzz::write_file(path, data, size);
  rui_psx_pad_binds_init(path.c_str());
  const int32_t n = rui_psx_pad_binds_known_count(path.c_str());
  if (n >= RUI_PAD_MAX_PROFILES) return;
  const std::map<std::string, std::string> before = pads(path);
  const char* fresh = "0300fuzz000000000000000000000001";
  if (before.count(fresh)) return;
  rui_psx_pad_binds_save_profile(path.c_str(), fresh, "Fuzz Pad", 1, 10);
  rui_psx_pad_binds_init(path.c_str());
  std::map<std::string, std::string> after = pads(path);
  if (!after.erase(fresh)) fuzz::fail("input.ini: a remembered gamepad is not there after a load", fuzz::read_file(path));
  for (const auto& [guid, text] : before) {
    const auto it = after.find(guid);
    if (it == after.end() || it->second != text)
      fuzz::fail("input.ini: remembering a gamepad changed another", guid + ": " + text + "\n----\n" +
                                                                          (it == after.end() ? "gone" : it->second));
  }
  if (after.size() != before.size()) fuzz::fail("input.ini: remembering a gamepad added others", "");
}

void check_config_ini(const fs::path& dir, const uint8_t* data, size_t size) {
  const std::string path = (dir / "config.ini").string();
  fuzz::write_file(path, data, size);
  const std::vector<std::string> old_lines = ini_split_lines(std::string_view(reinterpret_cast<const char*>(data), size),
                                                             std::string::npos);
  launcher_ini_kv_write(path.c_str(), "KeyMap", "Fullscreen", "Alt+Return");
  std::string value;
  if (!launcher_core::ini_find_value(path.c_str(), "KeyMap", "Fullscreen", &value) || value != "Alt+Return")
    fuzz::fail("config.ini: the key written does not read back", value + "\n----\n" + fuzz::read_file(path));
  const std::string text = fuzz::read_file(path);
  std::vector<std::string> new_lines = ini_split_lines(text, std::string::npos);
  // The old lines in order, at most one of them replaced by the assignment; between them only what the writer
  // adds (the assignment, its section line, the empty line before a new section). Lines are compared without
  // their trailing carriage returns: the writer ends each with a line feed, so a line that ended in two of them
  // reads back with one fewer, as any reader of the file takes it.
  auto added = [](const std::string& l) { return l == "Fullscreen = Alt+Return" || l == "[KeyMap]" || l.empty(); };
  auto bare = [](std::vector<std::string> lines) {
    for (std::string& l : lines)
      while (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
  };
  const std::vector<std::string> old_bare = bare(old_lines);
  new_lines = bare(new_lines);
  size_t j = 0, replaced = 0;
  for (const std::string& l : old_bare) {
    size_t k = j;
    while (k < new_lines.size() && new_lines[k] != l && added(new_lines[k])) ++k;
    if (k < new_lines.size() && new_lines[k] == l)
      j = k + 1;
    else if (++replaced > 1)
      fuzz::fail("config.ini: a line the writer does not own was lost", l);
  }
}

void check_window_ini(const fs::path& dir, const uint8_t* data, size_t size) {
  const std::string path = (dir / "launcher-window.ini").string();
  fuzz::write_file(path, data, size);
  int w = -1, h = -1;
  if (!launcher_window_size_read(path.c_str(), &w, &h)) return;
  if (w < LAUNCHER_WINDOW_MIN || w > LAUNCHER_WINDOW_MAX || h < LAUNCHER_WINDOW_MIN || h > LAUNCHER_WINDOW_MAX)
    fuzz::fail("launcher-window.ini: a size out of range", std::to_string(w) + " x " + std::to_string(h));
  bool saw_w = false, saw_h = false;
  for (const std::string& l : ini_split_lines(std::string_view(reinterpret_cast<const char*>(data), size))) {
    saw_w |= l.rfind("logical_width=", 0) == 0 && std::atoi(l.c_str() + 14) == w;
    saw_h |= l.rfind("logical_height=", 0) == 0 && std::atoi(l.c_str() + 15) == h;
  }
  if (!saw_w || !saw_h) fuzz::fail("launcher-window.ini: a size read from no line of its own", "");
}

void check_rom_cfg(const fs::path& dir, const uint8_t* data, size_t size) {
  fuzz::write_file(dir / "rom.cfg", data, size);
  char out[1024];
  if (!lm_try_cached_rom_name((dir / "rom.cfg").c_str(), out)) return;
  std::string first(reinterpret_cast<const char*>(data), size);
  first = first.substr(0, first.find('\n'));
  while (!first.empty() && first.back() == '\r') first.pop_back();
  if (first.size() > 511 || first != out) fuzz::fail("rom.cfg: the medium is not the whole first line", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = fuzz::scratch() / "launcher-ini";
  static const bool made = fs::create_directories(dir / "prog") || true;
  (void)made;
  launcher_set_program_dir((dir / "prog").c_str());
  fuzz::QuietStderr quiet;
  check_keybinds(dir, data, size);
  check_input_ini(dir, data, size);
  check_config_ini(dir, data, size);
  check_window_ini(dir, data, size);
  check_rom_cfg(dir, data, size);
  return 0;
}
