// keybinds.ini: the input is the file, loaded with psx_keybinds_init over the default map. The bindings it leaves
// must be those of a reading that first splits the whole file at its line feeds (a carriage return before one is
// the line end's) and keeps the first 255 characters of each line: a line is never read as two, however long.
// Key names are resolved by the product's name_to_scancode; what is checked is which lines bind what.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/keybinds.h"

namespace {

struct Tables {
  int32_t prim[kKeybindPlayers][kKeybindControls];
  int32_t alt[kKeybindPlayers][kKeybindControls];
};

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The file's lines, each cut to its first kKeybindLineMax characters.
std::vector<std::string> whole_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > size_t(kKeybindLineMax)) line.resize(kKeybindLineMax);
    lines.push_back(line);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return lines;
}

void apply_lines(const std::vector<std::string>& lines, Tables& t) {
  int player = -1;
  for (const std::string& raw : lines) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      player = -1;
      if (name.rfind("player", 0) == 0) {
        const long n = std::strtol(name.c_str() + 6, nullptr, 10);
        if (n >= 1 && n <= kKeybindPlayers) player = int(n) - 1;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || player < 0) continue;
    std::string key = trimmed(line.substr(0, eq));
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string value = trimmed(line.substr(eq + 1));
    for (uint32_t c = 0; c < uint32_t(kKeybindControls); ++c) {
      if (key != psx_keybinds_button_name(c)) continue;
      const size_t comma = value.find(',');
      t.prim[player][c] = name_to_scancode(trimmed(value.substr(0, comma)).c_str());
      t.alt[player][c] = comma == std::string::npos ? 0 : name_to_scancode(trimmed(value.substr(comma + 1)).c_str());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Tables want{};
  for (uint32_t p = 1; p <= uint32_t(kKeybindPlayers); ++p) {
    psx_keybinds_reset_player(p);
    for (uint32_t c = 0; c < uint32_t(kKeybindControls); ++c) want.prim[p - 1][c] = psx_keybinds_get_button(p, c);
  }
  const Tables defaults = want;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string folder = (fuzz::scratch() / "keybinds").string() + "/";
  std::filesystem::create_directories(folder);
  fuzz::write_file(folder + "keybinds.ini", data, size);
  if (psx_keybinds_init(folder.c_str()) != 1) fuzz::fail("a readable keybinds.ini loads", "");

  apply_lines(whole_lines(text), want);
  for (int p = 0; p < kKeybindPlayers; ++p) {
    bool any = false;
    for (int32_t code : want.prim[p]) any |= code != 0;
    if (!any)
      for (int c = 0; c < kKeybindControls; ++c) want.prim[p][c] = defaults.prim[p][c];
  }
  for (uint32_t p = 1; p <= uint32_t(kKeybindPlayers); ++p)
    for (uint32_t c = 0; c < uint32_t(kKeybindControls); ++c) {
      const std::string where = "player " + std::to_string(p) + " " + psx_keybinds_button_name(c);
      if (psx_keybinds_get_button(p, c) != want.prim[p - 1][c]) fuzz::fail("the primary of a whole-line reading", where);
      if (psx_keybinds_get_button_alt(p, c) != want.alt[p - 1][c])
        fuzz::fail("the alternate of a whole-line reading", where);
    }
  return 0;
}
