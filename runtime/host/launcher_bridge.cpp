// The launcher bridge records (launcher_bridge.h): what the runtime tells the launcher about the game, in the
// launcher's own record, and the small callbacks that record carries. Called by the launcher hand-over at start-up
// and by the in-game menu host; main thread.
#include "host/launcher_bridge.h"

#include <cctype>
#include <cstring>

#include "disc/launch/bios_choice.h"
#include "disc/launch/disc_choice.h"
#include "host/host_regional.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "input/memcard.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_file.h"
#include "psx_bios_backend.h"
#include "state/lobby.h"

namespace fs = std::filesystem;

std::string g_rui_keybinds_path, g_rui_config_ini_path;

namespace {

// Only the first two are offered: this build has no Vulkan renderer.
const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// Only the first two labels are counted in the in-game fill, so the third is never offered there.
const char* const kMenuRendererLabels[] = {"Software", "OpenGL", "Vulkan"};
// The order matches the launcher's assist_pad slots, which the hand-over fills with rewind, save
// states, fast-forward and its toggle.
const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
// The launcher reads eight codes; the runtime has four shortcuts and leaves the rest unbound.
constexpr int32_t kPadDefaults[8] = {1272, 2040, 1528, 0, 0, 0, 0, 0};
// Static because the record keeps only a pointer to it; the fill restores the defaults before
// putting a title's button in.
int32_t s_pad_def[8] = {1272, 2040, 1528, 0, 0, 0, 0, 0};
const int32_t s_key_def[8] = {};
// Owns the text that artwork_dir points at, so it must not change while a launcher still uses the
// record.
std::string s_regional_artwork;

// The pointer is borrowed from the string and is valid only until that string is next changed or
// destroyed.
const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

void lobby_view_changed(int32_t in_views) { TovrikV4::mod_runtime_set_netplay_lobby_view(in_views != 0); }

// The offers the start-up and the in-game launcher share.
void fill_identity_and_offers(RecompLauncherCGameInfo* info) {
  // The caller's own assignments follow this call and may override it; the in-game fill, for one,
  // then sets bios_selectable to 1.
  info->platform_id = "psx";
  info->platform_label = "PLAYSTATION";
  info->media_noun = "Disc";
  info->window_size_offered = 1;
  info->renderer_choice_offered = 1;
  info->bios_selectable = psx_bios_has_selectable() ? 1 : 0;
  info->deadzone_offered = 1;
  info->vsync_offered = 1;
  info->vrr_offered = 1;
  info->linear_filter_hidden = 1;
  info->smooth_motion_hidden = 1;
}

}  // namespace

// Run this before ae_fill_psx_launcher_game_info, which stores pointers into both strings, or null
// while they are empty.
extern "C" void ae_rui_set_sidecar_paths(const char* argv0) {
  const fs::path dir = exe_dir_from_argv(argv0 ? argv0 : "");
  g_rui_keybinds_path = plat_path_to_utf8(dir / "keybinds.ini");
  g_rui_config_ini_path = plat_path_to_utf8(dir / "config.ini");
}

std::string region_label_from_serial(const std::string& serial) {
  // Three characters are enough, since one prefix is matched on three; substr(0, 4) then simply
  // returns the shorter text.
  if (serial.size() <= 2) return {};
  std::string up = serial;
  // The cast to unsigned char is required: toupper has undefined behaviour for negative char
  // values, which bytes of non-ASCII text can be.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string p4 = up.substr(0, 4), p3 = up.substr(0, 3);
  // Matching is by prefix alone, so "sles-1" becomes "SLES-1" and gives "(Europe)"; an unknown
  // prefix gives an empty label.
  if (p3 == "LSP" || p4 == "SCUS" || p4 == "SLUS") return "(USA)";
  if (p4 == "SCES" || p4 == "SLES") return "(Europe)";
  if (p4 == "SCPS" || p4 == "SLPS" || p4 == "SLPM") return "(Japan)";
  return {};
}

namespace TovrikV4 {
std::string normalize_launcher_device(const std::string& name) {
  // The half-open range b to e shrinks from both ends; for text of white space only, b meets e and
  // the result is empty.
  size_t b = 0, e = name.size();
  while (b < e && std::isspace(static_cast<unsigned char>(name[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(name[e - 1]))) --e;
  std::string out = name.substr(b, e - b);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Any name that is not empty, "none" or "keyboard" counts as a gamepad: " Keyboard " gives 1, "Pad
// A" gives 2.
int launcher_source_from_device(const std::string& name) {
  const std::string n = normalize_launcher_device(name);
  if (n.empty() || n == "none") return 0;
  return n == "keyboard" ? 1 : 2;
}
}  // namespace TovrikV4

// Returns null for a null record. The strings and arrays are stored as pointers, not copied, so
// they have to outlive the record's use. The hand-over calls this first and then overrides some
// fields, such as media_locked and bios_selectable.
extern "C" const char* ae_fill_psx_launcher_game_info(RecompLauncherCGameInfo* info, const char* title,
                                                      const char* region, int player_count, int lock_pad_modes,
                                                      int hide_controller_panel, int fixed_pad_mode,
                                                      const char* const* languages, int language_count) {
  if (!info) return nullptr;
  fill_identity_and_offers(info);
  info->title = title;
  info->title_detail = region;
  info->player_count = player_count;
  // The launcher lets every player pick an input source on its own; what it calls pad modes are the analog and
  // digital choice, per player unless the title locks them.
  info->pad_modes_offered = 1;
  info->per_player_pad_mode = lock_pad_modes ? 0 : 1;
  info->default_pad_mode = fixed_pad_mode;
  info->binding_view_flag = hide_controller_panel ? 1 : 0;
  info->render_pipeline_offered = g_offer_render_pipeline;
  info->quick_controls = g_launcher_quick_controls;
  info->home_tabs = g_launcher_home_tabs;
  info->window_maximized = g_launcher_window_maximized;

  // Recomputed at every fill; an empty regional root leaves the string empty, which or_null turns
  // into a null artwork folder.
  s_regional_artwork = TovrikV4::regional::root.empty()
                           ? std::string()
                           : plat_path_to_utf8(TovrikV4::regional::root / "artwork");
  info->artwork_dir = or_null(s_regional_artwork);
  info->media_locked = TovrikV4::regional::disc_selection_locked ? 1 : 0;

  info->config_path = or_null(g_rui_config_ini_path);
  info->keybinds_path = or_null(g_rui_keybinds_path);
  // g_lnch_argv0 has to be set before the fill, as host_launcher_run does.
  info->icon_path = psx_window_icon_path(g_lnch_argv0);

  info->renderer_labels = kPsxRendererLabels;
  info->renderer_count = 2;
  // A list without a count, or a count without a list, is treated as no languages at all.
  const bool langs = languages && language_count > 0;
  info->language_labels = langs ? languages : nullptr;
  info->language_count = langs ? language_count : 0;

  info->assist_offered = 1;
  info->assist_labels = kPsxHostShortcutLabels;
  info->assist_count = 4;
  // Both numbers are range-checked because one indexes the array and the other is a shift count.
  if (g_title_direct_shortcut >= 0 && g_title_direct_shortcut < 4 && g_title_direct_button >= 0 &&
      g_title_direct_button < 26) {
    std::memcpy(s_pad_def, kPadDefaults, sizeof s_pad_def);
    // A pad code is 1000 plus the button's bit. Shortcut 2 on button 4 gives 1000 + 16 = 1016, so
    // the defaults become 1272, 2040, 1016, 0 and the index below becomes 3.
    s_pad_def[g_title_direct_shortcut] = 1000 + (1 << g_title_direct_button);
    info->assist_default_pad = s_pad_def;
    info->assist_default_keys = s_key_def;
    // One-based, so the 0 of a zeroed record means no direct shortcut.
    info->assist_pad_index = g_title_direct_shortcut + 1;
  }

  // Speeds are in tenths, as in the settings block: 10 is 1.0x and 50 is 5.0x.
  info->ff_speed_min = 10;
  info->ff_speed_max = 50;
  info->ff_speed_unit = 10;

  info->disc_verify = ae_disc_verify;
  info->memcard_inspect = ae_memcard_inspect;
  info->bios_verify = ae_bios_verify;
  info->mods = TovrikV4::mod_runtime_launcher_provider();
  const PSXModNetplayProfile* np = psx_mod_netplay_profile();
  // The callback is handed over only when the netplay profile names a loading plugin; otherwise
  // the launcher gets null.
  info->lobby_view_changed = np && np->loading_plugin && *np->loading_plugin ? lobby_view_changed : nullptr;
  return info->icon_path;
}

extern "C" int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
  if (!path || !*path || !out) return 0;
  MemcardSummary s{};
  memcard_summary_path(path, &s);
  out->valid = s.valid;
  out->blocks_used = s.used_entries;
  // The length is that of the launcher's array, so MemcardSummary's array must never become the
  // shorter of the two.
  std::memcpy(out->block_used, s.used, sizeof out->block_used);
  // 1 means the record was filled, not that the card is good; that answer is in out->valid.
  return 1;
}

extern "C" void launcher_ingame_game_info_fill(RecompLauncherCGameInfo* info, const char* game_name,
                                               const char* keybinds_path, const char* config_path) {
  if (!info) return;
  fill_identity_and_offers(info);
  // The in-game menu always offers the input sources and pad modes, whatever the title locks at start-up.
  info->pad_modes_offered = 1;
  info->bios_selectable = 1;
  info->title = game_name;
  info->keybinds_path = keybinds_path;
  info->config_path = config_path;
  // Fixed at two here, unlike the start-up fill, which takes the count from the title.
  info->player_count = 2;
  info->renderer_labels = kMenuRendererLabels;
  info->renderer_count = 2;
  info->render_pipeline_offered = 1;
  info->mods = TovrikV4::mod_runtime_launcher_provider();
}
