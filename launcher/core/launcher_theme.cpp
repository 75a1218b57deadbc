// The nine built-in launcher themes and the choice of one by console name. Constant data; any thread.
#include "launcher_theme.h"

namespace {

// The per-theme colours, in the order of LauncherTheme's first thirteen fields (alpha 1 for all of them).
struct Palette {
  // Thirteen rows of red, green and blue, each as a fraction of 1: 0.604 is about 154 of 255. A
  // row's meaning comes only from its position, so rows must not be reordered in one palette
  // alone.
  float c[13][3];
};

// Used for a null name and for every name that no rule matches.
constexpr Palette kDefault = {{{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f},
                               {0.125f, 0.165f, 0.243f}, {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f},
                               {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f}, {0.431f, 0.247f, 0.812f},
                               {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
                               {0.529f, 0.565f, 0.659f}}};
// Row 7 and row 10, counted from 0, hold the same colour here, as they do in kDefault, kGba, kNes
// and kGenesis. Changing one of the two alone makes them drift apart.
constexpr Palette kPs = {{{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f},
                          {0.110f, 0.153f, 0.251f}, {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f},
                          {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f}, {0.102f, 0.353f, 0.839f},
                          {1.000f, 1.000f, 1.000f}, {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
                          {0.494f, 0.541f, 0.639f}}};
constexpr Palette kGba = {{{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f},
                           {0.145f, 0.133f, 0.247f}, {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f},
                           {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f}, {0.325f, 0.290f, 0.741f},
                           {1.000f, 1.000f, 1.000f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
                           {0.525f, 0.510f, 0.647f}}};
// Row 9 is nearly black here and in kGb, while the other seven palettes have pure white there. Row
// 10 is a colour of its own and not a repeat of row 7.
constexpr Palette kNds = {{{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f},
                           {0.114f, 0.133f, 0.157f}, {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f},
                           {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f}, {0.047f, 0.553f, 0.667f},
                           {0.020f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
                           {0.557f, 0.596f, 0.639f}}};
constexpr Palette kN64 = {{{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.098f, 0.102f, 0.114f},
                           {0.145f, 0.153f, 0.169f}, {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f},
                           {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f}, {0.686f, 0.145f, 0.114f},
                           {1.000f, 1.000f, 1.000f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
                           {0.541f, 0.557f, 0.596f}}};
constexpr Palette kNes = {{{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f},
                           {0.149f, 0.161f, 0.180f}, {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f},
                           {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f}, {0.659f, 0.118f, 0.090f},
                           {1.000f, 1.000f, 1.000f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
                           {0.541f, 0.557f, 0.588f}}};
constexpr Palette kGbc = {{{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f},
                           {0.157f, 0.106f, 0.176f}, {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f},
                           {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f}, {0.643f, 0.157f, 0.451f},
                           {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.937f, 0.918f, 0.945f},
                           {0.596f, 0.541f, 0.620f}}};
// Row 9 repeats the darkest colour, row 0. Row 10 is the violet of kDefault, which kGbc uses in
// that place too.
constexpr Palette kGb = {{{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.082f, 0.102f, 0.059f},
                          {0.122f, 0.153f, 0.086f}, {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f},
                          {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f}, {0.376f, 0.510f, 0.098f},
                          {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.000f}, {0.914f, 0.929f, 0.878f},
                          {0.545f, 0.573f, 0.475f}}};
constexpr Palette kGenesis = {{{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f},
                               {0.106f, 0.153f, 0.235f}, {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f},
                               {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f}, {0.055f, 0.451f, 0.702f},
                               {1.000f, 1.000f, 1.000f}, {0.090f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
                               {0.498f, 0.545f, 0.643f}}};

// Reads exactly three floats; the alpha is fixed at 1, so a palette cannot describe a translucent
// colour.
constexpr LauncherColor rgb(const float c[3]) { return LauncherColor{c[0], c[1], c[2], 1.0f}; }

// Fills the theme by position: 13 palette colours, 4 shared colours, 11 shared numbers and then
// the flag. Neighbouring values have the same type, so two swapped ones would still compile and
// only show as a wrong look. A field added to LauncherTheme needs its value at the same place
// here.
constexpr LauncherTheme make(const Palette& p, int32_t flag) {
  return LauncherTheme{rgb(p.c[0]),  rgb(p.c[1]),  rgb(p.c[2]),  rgb(p.c[3]),  rgb(p.c[4]),
                       rgb(p.c[5]),  rgb(p.c[6]),  rgb(p.c[7]),  rgb(p.c[8]),  rgb(p.c[9]),
                       rgb(p.c[10]), rgb(p.c[11]), rgb(p.c[12]),
                       // green, amber, cyan and the shadow are common to every theme.
                       LauncherColor{0.275f, 0.890f, 0.608f, 1.0f}, LauncherColor{0.961f, 0.698f, 0.235f, 1.0f},
                       LauncherColor{0.220f, 0.882f, 0.902f, 1.0f}, LauncherColor{0.0f, 0.0f, 0.0f, 0.18f},
                       4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f, flag};
}

// Built at compile time, so they are ready before any other static object is initialised and can
// be read from several threads. The flag is 1 for the default, NES and Genesis themes and 0 for
// the other six.
constexpr LauncherTheme kThemeDefault = make(kDefault, 1), kThemePs = make(kPs, 0), kThemeGba = make(kGba, 0),
                        kThemeNds = make(kNds, 0), kThemeN64 = make(kN64, 0), kThemeNes = make(kNes, 1),
                        kThemeGbc = make(kGbc, 0), kThemeGb = make(kGb, 0), kThemeGenesis = make(kGenesis, 1);

// Changes ASCII letters only and ignores the locale: 'P' (80) becomes 80 - 65 + 97 = 112, 'p'.
// Digits and bytes above 127 pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The name begins with `lead` (lower case letters and digits), letters compared in any case.
bool leads(const char* name, const char* lead) {
  // Only the name is lowered, so a capital letter in `lead` could never match.
  for (; *lead; ++name, ++lead)
    if (lower(*name) != *lead) return false;  // also stops at the name's end
  // All of `lead` was matched; whatever follows in the name does not matter, so "PS1" and "psx"
  // both begin with "ps".
  return true;
}

}  // namespace

extern "C" {

// Returns a copy, so a caller may adjust its colours without touching the constants.
LauncherTheme launcher_theme_by_name(const char* name) {
  if (!name) return kThemeDefault;
  // Longer names before their prefixes: "gba" and "gbc" before "gb".
  static const struct {
    // A new rule goes before any shorter one that it begins with, because the first match ends the
    // search.
    const char* lead;
    const LauncherTheme* theme;
  } kRules[] = {{"ps", &kThemePs},   {"gba", &kThemeGba}, {"nds", &kThemeNds}, {"n64", &kThemeN64},
                {"nes", &kThemeNes}, {"gbc", &kThemeGbc}, {"gb", &kThemeGb},   {"ge", &kThemeGenesis}};
  // "GBC" fails on "ps", "gba", "nds", "n64" and "nes" and stops at "gbc"; "Genesis" gets as far
  // as "ge".
  for (const auto& r : kRules)
    if (leads(name, r.lead)) return *r.theme;
  // "SUPER NINTENDO", for example, matches none of the rules and ends here.
  return kThemeDefault;
}

// This and the next four give a theme directly, without a name; the default, kPs, kGba and kNds
// are reached only through launcher_theme_by_name.
LauncherTheme launcher_theme_n64(void) { return kThemeN64; }
LauncherTheme launcher_theme_nes(void) { return kThemeNes; }
LauncherTheme launcher_theme_gbc(void) { return kThemeGbc; }
LauncherTheme launcher_theme_gb(void) { return kThemeGb; }
LauncherTheme launcher_theme_genesis(void) { return kThemeGenesis; }
}
