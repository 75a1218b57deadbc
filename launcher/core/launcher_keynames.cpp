// Key names of the launcher's keyboard binding files: SDL's names first, then each file's alias table. The PSX
// table is the runtime's own (its reader of keybinds.ini takes these names), so a rewrite keeps every binding the
// game honours. Any thread.
#include "launcher_keynames.h"

#include <string>

#include "launcher_ini.h"
#include "launcher_sdl.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

struct KeyAlias {
  const char* name;
  int32_t code;
};

constexpr int32_t kMouseFirst = 513, kMouseLast = 517;
// The two keys whose SDL names are a comma would split at the separator of primary and alternate.
constexpr int32_t kComma = 54, kKeypadComma = 133;

constexpr KeyAlias kPsxAliases[] = {
    {"enter", 40},       {"return", 40},         {"tab", 43},          {"space", 44},
    {"lshift", 225},     {"rshift", 229},        {"lctrl", 224},       {"rctrl", 228},
    {"lalt", 226},       {"ralt", 230},          {"backslash", 49},    {"esc", 41},
    {"escape", 41},      {"backspace", 42},      {"none", 0},          {"lmb", 513},
    {"mouse left", 513}, {"mmb", 514},           {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516},     {"mouse x2", 517},    {"comma", kComma},
    {"keypad comma", kKeypadComma},
};

constexpr KeyAlias kCartAliases[] = {{"enter", 40},     {"return", 40}, {"tab", 43},     {"space", 44},
                                     {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                                     {"backslash", 49}, {"esc", 41},     {"escape", 41}, {"backspace", 42}};

template <size_t N>
int32_t lookup(const char* name, const KeyAlias (&aliases)[N], bool mouse_digits) {
  if (empty(name)) return 0;
  if (const int32_t sc = lsdl_scancode_from_name(name)) return sc;
  const std::string n = ini_lower(name, 31);
  if (mouse_digits && n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5')
    return kMouseFirst + (n[5] - '1');
  for (const KeyAlias& a : aliases)
    if (n == a.name) return a.code;
  return 0;
}

}  // namespace

extern "C" {

int32_t psx_kb_name_to_scancode(const char* name) { return lookup(name, kPsxAliases, true); }

int32_t nes_kb_name_to_scancode(const char* name) { return lookup(name, kCartAliases, false); }

const char* psx_kb_scancode_to_name(int32_t code) {
  static const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code >= kMouseFirst && code <= kMouseLast) return kMouseNames[code - kMouseFirst];
  if (code == kComma) return "Comma";
  if (code == kKeypadComma) return "Keypad Comma";
  return lsdl_scancode_name_or_none(code);
}

}  // extern "C"
