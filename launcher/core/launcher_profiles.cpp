// The console profiles: constant descriptions of each console the launcher core serves, chosen by the game record's
// platform label. Only the PlayStation profile is reached in this system; the others are data the core carries for
// the cartridge consoles. Read from any thread (nothing here changes).
#include <cstring>

#include "launcher_model.h"

extern "C" {

// Builds one constant LauncherConsoleProfile per console at compile time and finds it by platform
// label. The tables come first, because the profiles only point at them. cart_profile fills in
// what the cartridge consoles share and the with helper patches single fields on top, while
// psx_profile sets its own fields throughout. Button, media and screen counts are written by hand
// beside the tables, so a table and its count must change together. launcher_profile_for_label
// hands out pointers to these static objects, which stay valid for the whole run and are not to be
// freed.
const LauncherPadButton kPsxPadButtons[24] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},           {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},         {"Square", 7},         {"L1", 8},             {"L2", 9},
    {"R1", 10},          {"R2", 11},           {"L3", 12},            {"R3", 13},            {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},   {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22},  {"R-Stick Right", 23},
};

// Twelve entries against the 24 of kPsxPadButtons: an index valid in that table can run past the
// end here, where the last is 11.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

}  // extern "C"

namespace {

// The builders store no count for panel lists, so the closing null marks the end and has to stay
// last.
const char* const kPsxDashboard[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxController[] = {"controller_config", nullptr};
// No closing null here: the length travels separately as media_pattern_count, 4 for this list. A
// new pattern needs that count raised and the filter text extended.
const char* const kPsxMedia[] = {"*.cue", "*.bin", "*.car", "*.chd"};

// The cartridge consoles share their panels; each lists its own file types.
const char* const kCartDashboard[] = {"game", "controller", "save", nullptr};
const char* const kCartSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kCartController[] = {"controller_config", nullptr};

// In each button table the number beside a name equals its position, so an entry added in the
// middle shifts the codes of those after it.
const LauncherPadButton kSnesButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                            {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                            {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
// The four stick directions are entries like any button, which is why the N64 profile counts 18.
const LauncherPadButton kN64Buttons[18] = {
    {"Up", 0},       {"Down", 1},      {"Left", 2},      {"Right", 3},       {"A", 4},           {"B", 5},
    {"Z", 6},        {"L", 7},         {"R", 8},         {"Start", 9},       {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12},  {"C-Right", 13},  {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// Codes 0 to 9 are the directions and the six letter buttons; Start and Mode follow.
const LauncherPadButton kGenesisButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                               {"A", 4},  {"B", 5},    {"C", 6},      {"X", 7},
                                               {"Y", 8},  {"Z", 9},    {"Start", 10}, {"Mode", 11}};
const LauncherPadButton kGbaButtons[10] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},
                                           {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8},  {"Select", 9}};
// Shared by the NES, Game Boy and Game Boy Color profiles: a change here reaches all three.
const LauncherPadButton kNesButtons[8] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                          {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// The same names and codes as kSnesButtons, held apart so that either console can change alone.
const LauncherPadButton kNdsButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                           {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                           {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
const LauncherPadButton kSmsButtons[12] = {
    {"Up", 0},       {"Down", 1},      {"Left", 2},  {"Right", 3},  {"Button 1", 4},  {"Button 2", 5},
    {"Start", 6},    {"Pause", 7},     {"Reset", 8}, {"Turbo 1", 9}, {"Turbo 2", 10}, {"Select", 11}};
// Codes have meaning only within their own console: 4 is "R-Pad Up" here but "A" on the SNES.
const LauncherPadButton kVbButtons[14] = {
    {"L-Pad Up", 0},  {"L-Pad Down", 1},  {"L-Pad Left", 2},  {"L-Pad Right", 3}, {"R-Pad Up", 4},
    {"R-Pad Down", 5}, {"R-Pad Left", 6}, {"R-Pad Right", 7}, {"A", 8},           {"B", 9},
    {"L", 10},        {"R", 11},          {"Start", 12},      {"Select", 13}};

// The Genesis offers its three- and six-button pads.
const LauncherPadType kGenesisPadTypes[2] = {{1, 0, 0, 0, 8, 0}, {2, 0, 0, 0, 12, 0}};

const char* const kGbaScreens[5] = {"Raw", "LCD", "LCD Grid", "Backlit", "Retro"};
// Used by both the Game Boy and the Game Boy Color profile, each of which states the count 7
// itself.
const char* const kGbScreens[7] = {"Raw", "DMG Green", "Pocket", "Light", "LCD Grid", "Backlit", "Retro"};
// The profile carries no count for this list, only the pointer in renderer_pair.
const char* const kNesRenderers[2] = {"Accurate", "Fast"};

const char* const kSnesMedia[] = {"*.sfc", "*.smc"};
const char* const kN64Media[] = {"*.z64", "*.n64", "*.v64"};
// "*.bin" is also in kPsxMedia, so a file's extension alone does not tell the console.
const char* const kGenesisMedia[] = {"*.md", "*.gen", "*.bin"};
const char* const kGbaMedia[] = {"*.gba"};
const char* const kNesMedia[] = {"*.nes", "*.fds"};
// "*.gb" is listed here as well as in kGbMedia, so the Game Boy Color profile takes both kinds of
// file.
const char* const kGbcMedia[] = {"*.gbc", "*.gb"};
const char* const kGbMedia[] = {"*.gb"};
const char* const kNdsMedia[] = {"*.nds"};
const char* const kSmsMedia[] = {"*.sms", "*.gg"};
const char* const kVbMedia[] = {"*.vb"};

// Bits 0, 4, 7, 8, 9, 14, 15, 17, 18, 19 of the hotkey names: fullscreen, fast-forward, volume, FPS, rewind, save
// states, fast-forward toggle and the quick slot.
constexpr uint32_t kPsxHotkeys = 0xEC391u;
// The PlayStation mask plus bits 1, 5 and 6: 0x3F3 is 0x391 with 0x062 added, and the upper bits
// are the same.
constexpr uint32_t kCartHotkeys = 0xEC3F3u;

// Nothing checks `count` or `media_count` against the arrays, so each caller must pass the true
// lengths. `id` serves as both the profile id and the binding id.
constexpr LauncherConsoleProfile cart_profile(const char* id, const char* label, const LauncherPadButton* buttons, int count,
                                    int max_players, const char* const* media, int media_count,
                                    const char* filter) {
  // The braces zero every field, so whatever is not set below stays null or 0. Code such as
  // has_pad_types relies on that to see that a console has no pad types.
  LauncherConsoleProfile p{};
  p.profile_id = id;
  p.profile_label = label;
  p.binding_id = id;
  p.profile_media_noun = "ROM";
  p.pad_buttons = buttons;
  p.button_count = count;
  p.pad_image = "pad.tga";
  p.max_players = max_players;
  p.pad_view_mode = 1;
  p.key_slots = 1;
  p.save_kind = 1;
  p.memcard_slots = 0;
  p.hotkey_mask = kCartHotkeys;
  p.dashboard_panels = kCartDashboard;
  p.settings_panels = kCartSettings;
  p.controller_panels = kCartController;
  p.media_patterns = media;
  p.media_pattern_count = media_count;
  p.media_filter_text = filter;
  return p;
}

// Sets what the cartridge profiles leave empty or different: a disc instead of a ROM, separate
// analog and digital pad pictures, two memory-card slots and a second key slot for each button.
constexpr LauncherConsoleProfile psx_profile() {
  LauncherConsoleProfile p{};
  p.profile_id = "psx";
  p.profile_label = "PLAYSTATION";
  p.binding_id = "psx";
  p.profile_media_noun = "Disc";
  p.pad_buttons = kPsxPadButtons;
  // The length of kPsxPadButtons, and also the ceiling launcher_model_active_button_count clamps
  // to, so no button is cut off.
  p.button_count = 24;
  p.pad_image = "pad.tga";
  p.pad_image_analog = "pad_analog.tga";
  p.pad_image_digital = "pad_digital.tga";
  // Matches the launcher's player slots 0 to 7, the most a multitap game can show.
  p.max_players = 8;
  p.pad_view_mode = 1;
  p.key_slots = 2;
  p.pad_view_flags = 0;
  p.save_kind = 2;
  p.memcard_slots = 2;
  p.disc_media = 1;
  p.hotkey_mask = kPsxHotkeys;
  p.dashboard_panels = kPsxDashboard;
  p.settings_panels = kPsxSettings;
  p.controller_panels = kPsxController;
  p.media_patterns = kPsxMedia;
  p.media_pattern_count = 4;
  p.media_filter_text = "PlayStation disc image (*.cue, *.bin, *.car, *.chd)";
  p.fixed_sample_rate = 1;
  p.brand_image = "brand_psx.tga";
  return p;
}

// Takes the profile by value, so the edit touches a copy and the result can still initialise a
// constant. `edit` is a plain function pointer: a lambda passed here cannot capture anything.
constexpr LauncherConsoleProfile with(LauncherConsoleProfile p, void (*edit)(LauncherConsoleProfile&)) {
  edit(p);
  return p;
}

}  // namespace

extern "C" {

// constinit makes the compiler refuse a profile that cannot be computed at compile time, so other
// static initialisers may read the profiles without depending on start-up order.
constinit const LauncherConsoleProfile kSystemProfilePsx = psx_profile();
constinit const LauncherConsoleProfile kSystemProfileSnes =
    cart_profile("snes", "SUPER NINTENDO", kSnesButtons, 12, 2, kSnesMedia, 2, "SNES ROM (*.sfc, *.smc)");
constinit const LauncherConsoleProfile kSystemProfileN64 =
    with(cart_profile("n64", "NINTENDO 64", kN64Buttons, 18, 4, kN64Media, 3, "N64 ROM (*.z64, *.n64, *.v64)"),
         [](LauncherConsoleProfile& p) constexpr { p.pak_per_player = 1; });
constinit const LauncherConsoleProfile kSystemProfileGenesis = with(
    cart_profile("genesis", "SEGA GENESIS", kGenesisButtons, 12, 4, kGenesisMedia, 3,
                 "Genesis ROM (*.md, *.gen, *.bin)"),
    [](LauncherConsoleProfile& p) constexpr {
      // The only profile with pad types. They make launcher_model_set_pad_mode accept type ids
      // only, and stop a source change from altering the mode.
      p.pad_types = kGenesisPadTypes;
      p.pad_type_count = 2;
      p.ws_cells_offered = 1;
    });
constinit const LauncherConsoleProfile kSystemProfileGba =
    with(cart_profile("gba", "GAME BOY ADVANCE", kGbaButtons, 10, 1, kGbaMedia, 1, "Game Boy Advance ROM (*.gba)"),
         [](LauncherConsoleProfile& p) constexpr {
           p.screen_kind_names = kGbaScreens;
           // Has to equal the length of kGbaScreens.
           p.screen_kind_count = 5;
         });
constinit const LauncherConsoleProfile kSystemProfileNes =
    with(cart_profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", kNesButtons, 8, 4, kNesMedia, 2,
                      "NES ROM (*.nes, *.fds)"),
         [](LauncherConsoleProfile& p) constexpr { p.renderer_pair = kNesRenderers; });
constinit const LauncherConsoleProfile kSystemProfileGbc =
    with(cart_profile("gbc", "GAME BOY COLOR", kNesButtons, 8, 1, kGbcMedia, 2, "Game Boy Color ROM (*.gbc, *.gb)"),
         [](LauncherConsoleProfile& p) constexpr {
           p.screen_kind_names = kGbScreens;
           p.screen_kind_count = 7;
         });
constinit const LauncherConsoleProfile kSystemProfileGb =
    with(cart_profile("gb", "GAME BOY", kNesButtons, 8, 1, kGbMedia, 1, "Game Boy ROM (*.gb)"),
         [](LauncherConsoleProfile& p) constexpr {
           p.screen_kind_names = kGbScreens;
           p.screen_kind_count = 7;
         });
// No edits are needed, so the optional fields such as screen names and pad types stay empty.
constinit const LauncherConsoleProfile kSystemProfileNds =
    cart_profile("nds", "NINTENDO DS", kNdsButtons, 12, 1, kNdsMedia, 1, "Nintendo DS ROM (*.nds)");
constinit const LauncherConsoleProfile kSystemProfile_smsgg =
    cart_profile("smsgg", "MASTER SYSTEM", kSmsButtons, 12, 2, kSmsMedia, 2, "Master System / Game Gear ROM");
constinit const LauncherConsoleProfile kSystemProfile_vb =
    cart_profile("vb", "VIRTUAL BOY", kVbButtons, 14, 4, kVbMedia, 1, "Virtual Boy ROM (*.vb)");

// Returns the first row whose label matches. Several labels may lead to one profile, as "NINTENDO"
// and "FAMICOM" both do to the NES, and each profile's own profile_label has a row too. A new
// console needs a row here or it cannot be found by label.
const LauncherConsoleProfile* launcher_profile_for_label(const char* label) {
  static const struct {
    const char* label;
    const LauncherConsoleProfile* profile;
  } kByLabel[] = {
      {"GENESIS", &kSystemProfileGenesis},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO 64", &kSystemProfileN64},
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"NINTENDO", &kSystemProfileNes},
      {"FAMICOM", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
  };
  if (!label || !*label) return nullptr;
  for (const auto& e : kByLabel)
    if (lps_streq_ci(label, e.label)) return e.profile;
  // An unknown label gives null, like a null or empty one, so callers must cope without a profile;
  // launcher_model_active_button_count then answers 12.
  return nullptr;
}

}  // extern "C"
