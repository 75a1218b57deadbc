// The launcher hand-over (host_frontend2.h, launcher_handover.h): the settings snapshot, the launcher's settings
// block and game record, the launcher call, and what its answer does: play with the choices in force, quit with
// them saved, relaunch after a rebuild, hand the run to another regional backend, or play on unchanged when no
// launcher is available. Main thread, after the player's settings and before the disc and BIOS of the run.
//
// Contents: record values; the snapshot; filling the block; reading it back; play; the launcher run.
#include "host/launcher_handover.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "codegen_host_config.h"
#include "config/settings_writer.h"
#include "core/modules/bios_module.h"
#include "debug/crash_trace.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/bios_path.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/disc_choice.h"
#include "disc/launch/disc_prepare.h"
#include "host/host_frontend2.h"
#include "host/host_regional.h"
#include "host/host_sdl.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "host/launcher_bridge.h"
#include "host/netplay_glue.h"
#include "host/osd.h"
#include "input/mod_pad.h"
#include "input/sio.h"
#include "platform/plat_file.h"
#include "psx_bios_backend.h"

// The title glue's actions are absent from a program built without a title (codegen_host_config.h).
#pragma weak psx_game_codegen_setup_apply
#pragma weak psx_game_codegen_relaunch_or_exit

namespace fs = std::filesystem;

namespace {

// Fallback pad codes given to host_valid_hotkey_pad, indexed like assist_pad: rewind, save states,
// fast-forward, fast-forward toggle.
constexpr int kPadDefaults[4] = {1272, 2040, 1528, 0};

// Cuts the text to the field and always terminates it, which suits names; paths go through
// copy_path instead.
template <size_t N>
void copy_text(char (&dst)[N], const std::string& src) {
  const size_t n = std::min(src.size(), N - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Puts a path into a field of the launcher's block whole, or leaves the field empty and says so: cut to fit, the
// text could name another file, which the launcher would show and the game then use.
template <size_t N>
bool copy_path(char (&dst)[N], const std::string& path, const char* what) {
  // Strictly less, so the terminator fits too: a field of 8 takes a path of 7 characters and
  // refuses one of 8.
  if (path.size() < N) {
    copy_text(dst, path);
    return true;
  }
  dst[0] = '\0';
  std::fprintf(stderr,
               "tovrik: %s not shown in the launcher, its path is longer than the %zu characters the launcher keeps "
               "(it stays in use unless another is chosen): %s\n",
               what, N - 1, path.c_str());
  return false;
}

// The length search stops at the end of the array, so a field the launcher filled without a
// terminator is still read within bounds.
template <size_t N>
std::string text_of(const char (&src)[N]) {
  return std::string(src, strnlen(src, N));
}

// The error_code overload keeps an unreachable drive from throwing; such an error reads as "not
// there".
bool exists_now(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// Tries the canonical form, then the absolute one, and returns the path unchanged if both fail, so
// callers always get something to use.
fs::path canonical_or_absolute(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (!ec) return out;
  ec.clear();
  out = TovrikV4::host_absolute(p, ec);
  return ec ? p : out;
}

// The keyboard counts as no pad here, so switching from it to a gamepad does not keep "keyboard"
// as the device name.
bool means_no_pad(const std::string& device) {
  const std::string n = TovrikV4::normalize_launcher_device(device);
  return n.empty() || n == "none" || n == "keyboard";
}

// The multitap's pads stay digital when the title locks both pads to digital.
bool multitap_analog_allowed(const HostStartup& ctx) { return !(ctx.lock_mode && ctx.p1_mode == 2 && ctx.p2_mode == 2); }

}  // namespace

// ---- Record values ---------------------------------------------------------------------------------------------------
int host_launcher_window_scale(int width) { return width < 640 ? 1 : width < 1280 ? width / 320 : 4; }

// The inverse of host_vsync_from_launcher_choice: modes 1, 0, -1 and 2 become choices 1, 2, 3 and
// 4 and come back unchanged. Any other mode is shown as choice 1. Keep the two tables in step.
int host_launcher_vsync_choice(int vsync) {
  switch (vsync) {
  case -1: return 3;
  case 0: return 2;
  case 2: return 4;
  default: return 1;
  }
}

bool host_vsync_from_launcher_choice(int choice, int* vsync) {
  // Entry 0 is a filler, since choices start at 1. A choice outside 1 to 4 returns false and
  // leaves *vsync alone, so the caller keeps the earlier mode.
  static const int kModes[5] = {0, 1, 0, -1, 2};
  if (choice < 1 || choice > 4) return false;
  *vsync = kModes[choice];
  return true;
}

// Compares by cross products, so 32:18 matches 16:9 (288 and 288). Anything that is neither 21:9
// nor 16:9 gives 0, which is read back as 4:3.
int host_launcher_aspect_choice(int num, int den) {
  if (num * 9 == den * 21) return 2;
  if (num * 9 == den * 16) return 1;
  return 0;
}

// Adding 16383, half the divisor, rounds to the nearest percent: 8000 becomes 816383 / 32767 = 24.
// Converting 24 back gives 7864, and 7864 gives 24 again, so after the first rounding repeated
// launcher visits do not make the value drift.
int host_launcher_deadzone_pct(int deadzone) { return (deadzone * 100 + 16383) / 32767; }
int host_deadzone_from_launcher_pct(int pct) { return pct * 32767 / 100; }

std::string host_device_from_launcher(int source, const char* name, const std::string& current) {
  if (source == 0) return "none";
  if (source == 1) return "keyboard";
  // The fill leaves the name blank for generic devices, so a blank name with a gamepad source
  // means "as before": "auto" stays "auto", while "keyboard" or "none" becomes "gamepad".
  if (name && *name) return name;
  return means_no_pad(current) ? "gamepad" : current;
}

// ---- The snapshot ----------------------------------------------------------------------------------------------------
TovrikV4::UserSettings host_launcher_snapshot(const HostStartup& ctx, bool bios_selectable) {
  // Starts from the settings as loaded, so entries that neither this function nor the launcher
  // touches survive the later save.
  TovrikV4::UserSettings s = host_loaded_user_settings();
  s.parse_failed = false;
  // From here the values in force replace the loaded ones; each has_ flag marks the value beside
  // it as given.
  s.has_vsync = true, s.vsync = g_video_vsync;
  s.has_renderer = true, s.renderer = g_video_renderer;
  s.has_render_thread = true, s.render_thread = g_render_thread != 0;
  s.has_present_thread = true, s.present_thread = g_present_thread != 0;
  s.has_frame_generation = true, s.frame_generation = g_frame_generation != 0;
  s.has_fullscreen = true, s.fullscreen = g_fullscreen;
  s.has_frame_interpolation = true, s.frame_interpolation = g_frame_interpolation != 0;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = g_frame_interpolation_fps;
  s.has_aspect_ratio = true, s.aspect_w = g_video_aspect_num, s.aspect_h = g_video_aspect_den;
  s.has_rewind_pad = true, s.rewind_pad = g_hotkey_pad_rewind;
  s.has_save_state_menu_pad = true, s.save_state_menu_pad = g_hotkey_pad_save_state_menu;
  s.has_fast_forward_pad = true, s.fast_forward_pad = g_hotkey_pad_fast_forward;
  s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
  s.has_fast_forward_speed = true, s.fast_forward_speed = g_fast_forward_preference;
  s.has_fast_forward_mode = true, s.fast_forward_toggle = g_fast_forward_toggle_mode != 0;
  s.has_skip_launcher = true, s.skip_launcher = ctx.skip_launcher;
  // The flag stays set when the file already had a name, so an emptied name is still carried as an
  // entry.
  s.has_player_name = !ctx.player_name.empty() || s.has_player_name, s.player_name = ctx.player_name;
  s.has_lobby_url = !ctx.lobby_url.empty() || s.has_lobby_url, s.lobby_url = ctx.lobby_url;
  if (!ctx.card1.empty()) s.has_card1 = true, s.card1 = ctx.card1;
  if (!ctx.card2.empty()) s.has_card2 = true, s.card2 = ctx.card2;
  s.has_enable1 = true, s.enable1 = ctx.enable1;
  s.has_enable2 = true, s.enable2 = ctx.enable2;
  const std::string* devices[2] = {&ctx.p1_device, &ctx.p2_device};
  const int modes[2] = {ctx.p1_mode, ctx.p2_mode}, zones[2] = {ctx.p1_deadzone, ctx.p2_deadzone};
  for (int p = 0; p < 2; ++p) {
    s.has_pad_device[p] = true, s.pad_device[p] = *devices[p];
    s.has_pad_mode[p] = true, s.pad_mode[p] = modes[p];
    s.has_pad_deadzone[p] = true, s.pad_deadzone[p] = zones[p];
  }
  s.has_multitap = true, s.multitap = ctx.multitap;
  // 0 is "not given": the file keeps whatever it had.
  if (g_video_win_w > 0) s.has_window_width = true, s.window_width = g_video_win_w;
  // Mods own these two: they travel to the launcher, but the player's file never gets them back.
  s.auto_skip_fmv = g_auto_skip_fmv != 0, s.has_auto_skip_fmv = false;
  s.turbo_loads = g_turbo_loads_enabled != 0, s.has_turbo_loads = false;

  fs::path bios;
  // With a selectable BIOS the player's settings decide; otherwise the path remembered in bios.cfg
  // does.
  if (bios_selectable)
    bios = host_loaded_user_settings().has_bios_path ? host_loaded_user_settings().bios_path : fs::path();
  else
    bios = read_cached_path(ctx.argv0.c_str(), "bios.cfg");
  if (!bios.empty()) {
    const std::string text = plat_path_to_utf8(bios);
    bios = canonical_or_absolute(resolve_bios_path(text.c_str(), ctx.argv0.c_str()));
  }
  // A BIOS file that has gone missing is dropped here, so the launcher is not given a path that
  // leads nowhere.
  s.has_bios_path = exists_now(bios);
  s.bios_path = s.has_bios_path ? bios : fs::path();

  // Sources are tried in rising order of weight: the loaded setting, then the remembered disc over
  // it, disc.cfg only when neither gave one, and finally the command line's disc, which wins if it
  // exists. The remembered disc is not checked here; host_launcher_run does that before showing
  // it.
  if (!ctx.remembered_disc.empty()) s.has_disc_path = true, s.disc_path = ctx.remembered_disc;
  // The disc the setup wizard or the game panel chose last time: without it a second start would ask again.
  if (!s.has_disc_path) {
    const fs::path d = read_cached_path(ctx.argv0.c_str(), "disc.cfg");
    if (!d.empty() && exists_now(d)) s.has_disc_path = true, s.disc_path = normalize_disc_path_for_launch(d);
  }
  if (ctx.disc_given && !ctx.disc_path.empty()) {
    const fs::path d = normalize_disc_path_for_launch(plat_path_from_utf8(ctx.disc_path));
    if (exists_now(d)) s.has_disc_path = true, s.disc_path = d;
  }
  return s;
}

// ---- Filling the block -----------------------------------------------------------------------------------------------
void host_launcher_fill_settings(const HostStartup& ctx, const TovrikV4::UserSettings& snap, bool bios_selectable,
                                 RecompLauncherCSettings* out) {
  (void)bios_selectable;
  *out = RecompLauncherCSettings{};
  out->present_mode = 2;
  out->window_scale = host_launcher_window_scale(g_video_win_w);
  out->fullscreen = g_fullscreen;
  // True only for exactly 16:9; a 21:9 display leaves both fields at 0 and is carried by the
  // aspect choice further down.
  const int wide = g_video_aspect_num * 9 == g_video_aspect_den * 16 ? 1 : 0;
  out->widescreen_fixed = wide;
  out->reserved_a = wide;
  out->enable_audio = 1;
  out->audio_rate = 44100;
  out->volume = host_volume_get();
  const std::string* devices[2] = {&ctx.p1_device, &ctx.p2_device};
  const int modes[2] = {ctx.p1_mode, ctx.p2_mode}, zones[2] = {ctx.p1_deadzone, ctx.p2_deadzone};
  for (int p = 0; p < 2; ++p) {
    out->input_source[p] = TovrikV4::launcher_source_from_device(*devices[p]);
    out->deadzone_pct[p] = host_launcher_deadzone_pct(zones[p]);
    out->pad_mode[p] = modes[p];
    const std::string n = TovrikV4::normalize_launcher_device(*devices[p]);
    // Generic names pick whichever pad is there; only a specific one is worth showing as chosen.
    if (out->input_source[p] == 2 && n != "auto" && n != "gamepad" && n != "controller")
      copy_text(out->gamepad_guid[p], *devices[p]);
  }
  out->skip_launcher = ctx.skip_launcher ? 1 : 0;
  out->aspect = host_launcher_aspect_choice(g_video_aspect_num, g_video_aspect_den);
  out->window_width = g_video_win_w;
  // Software is shown only when the loaded settings actually hold a renderer entry. A 0 that came
  // from elsewhere is shown as OpenGL, and an untouched answer then reads back as 1.
  out->renderer = g_video_renderer == 0 && host_loaded_user_settings().has_renderer ? 0 : 1;
  out->frame_interpolation = g_frame_interpolation;
  out->interp_fps = g_frame_interpolation_fps;
  out->skip_fmv = g_auto_skip_fmv;
  out->turbo_loads = g_turbo_loads_enabled;
  // The launcher works with an index into ctx.languages; a code that is not in the list leaves the
  // first entry selected.
  out->language = 0;
  for (size_t i = 0; i < ctx.languages.size(); ++i)
    if (ctx.languages[i].code == ctx.language) {
      out->language = int32_t(i);
      break;
    }
  // A path that does not fit leaves the field empty; host_launcher_read_back recognises that case
  // by its length and keeps the choice.
  copy_path(out->bios_path, snap.has_bios_path ? plat_path_to_utf8(snap.bios_path) : std::string(), "the BIOS");
  // Without a chosen card the launcher shows the default file in the title's card folder or,
  // failing that, in "memcards" beside the program.
  const fs::path folder = ctx.has_memcard_dir ? ctx.memcard_dir : ctx.exe_dir / "memcards";
  copy_path(out->memcard_path[0], plat_path_to_utf8(ctx.card1.empty() ? folder / "card1.mcd" : ctx.card1),
            "memory card 1");
  copy_path(out->memcard_path[1], plat_path_to_utf8(ctx.card2.empty() ? folder / "card2.mcd" : ctx.card2),
            "memory card 2");
  // Disabled is written as -1 rather than 0; the way back tests for greater than 0, so both read
  // as off.
  out->memcard_enabled[0] = ctx.enable1 ? 1 : -1;
  out->memcard_enabled[1] = ctx.enable2 ? 1 : -1;
  copy_text(out->player_name, ctx.player_name);
  out->multitap = ctx.multitap ? 1 : 0;
  out->multitap_analog = sio_get_multitap_analog();
  // Rounded rather than truncated, since a product such as 2.3 * 10.0 may land just below the
  // whole number. 2.5x becomes 25, and the way back divides by 10.
  out->ff_speed = int32_t(std::lround(g_fast_forward_preference * 10.0));
  out->assist_pad[0] = host_valid_hotkey_pad(g_hotkey_pad_rewind, kPadDefaults[0]);
  out->assist_pad[1] = host_valid_hotkey_pad(g_hotkey_pad_save_state_menu, kPadDefaults[1]);
  out->assist_pad[2] = host_valid_hotkey_pad(g_hotkey_pad_fast_forward, kPadDefaults[2]);
  out->assist_pad[3] = host_valid_hotkey_pad(g_hotkey_pad_fast_forward_toggle, kPadDefaults[3]);
  out->vsync = host_launcher_vsync_choice(g_video_vsync);
  out->disc_number = ctx.selected_disc;
  out->render_thread = g_render_thread;
  out->present_thread = g_present_thread;
  out->smooth_motion = g_frame_generation;
  out->ff_shortcut_toggle = g_fast_forward_toggle_mode;
}

// ---- Reading it back -------------------------------------------------------------------------------------------------
void host_launcher_read_back(HostStartup& ctx, const RecompLauncherCSettings& in, bool bios_selectable,
                             TovrikV4::UserSettings& s) {
  // s arrives as the snapshot the block was filled from, so whatever is not assigned below keeps
  // the value from before the launcher ran.
  const std::string name = text_of(in.player_name);
  s.has_player_name = true, s.player_name = name;
  // A disc number is stored only for a title with several discs; numbers start at 1, so 0 means
  // none was picked.
  if (ctx.disc_roster.size() > 1 && in.disc_number > 0) s.has_disc_selected = true, s.disc_selected = in.disc_number;
  s.has_fullscreen = true, s.fullscreen = in.fullscreen;
  s.has_skip_launcher = true, s.skip_launcher = in.skip_launcher != 0;
  s.has_aspect_ratio = true;
  s.aspect_w = in.aspect == 2 ? 21 : in.aspect == 1 ? 16 : 4;
  s.aspect_h = in.aspect == 2 ? 9 : in.aspect == 1 ? 9 : 3;
  for (int p = 0; p < 2; ++p) {
    // Copied before the entry is overwritten, because a blank gamepad name falls back to the
    // earlier device.
    const std::string current = s.pad_device[p];
    s.has_pad_device[p] = true;
    s.pad_device[p] = host_device_from_launcher(in.input_source[p], text_of(in.gamepad_guid[p]).c_str(), current);
    // A title that locks the modes keeps the snapshot's mode whatever the launcher sends; a mod's
    // override beats both.
    int mode = ctx.lock_mode ? s.pad_mode[p] : in.pad_mode[p];
    if (g_mod_controller_mode_override[p] >= 0) mode = g_mod_controller_mode_override[p];
    s.has_pad_mode[p] = true, s.pad_mode[p] = mode;
    s.has_pad_deadzone[p] = true, s.pad_deadzone[p] = host_deadzone_from_launcher_pct(in.deadzone_pct[p]);
  }
  // A width settings.toml would refuse on the next start is not stored.
  if (in.window_width >= 640 && in.window_width <= 7680) s.has_window_width = true, s.window_width = in.window_width;
  // Every answer but 0 is stored as OpenGL, so no other renderer number can get into the settings
  // this way.
  s.has_renderer = true, s.renderer = in.renderer == 0 ? 0 : 1;
  s.has_render_thread = true, s.render_thread = in.render_thread != 0;
  s.has_present_thread = true, s.present_thread = in.present_thread != 0;
  s.has_frame_generation = true, s.frame_generation = in.smooth_motion != 0;
  // Seeded with the current mode, which stays if the choice is out of range.
  int vsync = s.vsync;
  if (host_vsync_from_launcher_choice(in.vsync, &vsync)) s.has_vsync = true, s.vsync = vsync;
  s.has_frame_interpolation = true, s.frame_interpolation = in.frame_interpolation != 0;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = in.interp_fps;
  s.has_rewind_pad = true, s.rewind_pad = host_valid_hotkey_pad(in.assist_pad[0], kPadDefaults[0]);
  s.has_save_state_menu_pad = true, s.save_state_menu_pad = host_valid_hotkey_pad(in.assist_pad[1], kPadDefaults[1]);
  s.has_fast_forward_pad = true, s.fast_forward_pad = host_valid_hotkey_pad(in.assist_pad[2], kPadDefaults[2]);
  s.has_fast_forward_toggle_pad = true;
  s.fast_forward_toggle_pad = host_valid_hotkey_pad(in.assist_pad[3], kPadDefaults[3]);
  s.has_fast_forward_speed = true, s.fast_forward_speed = host_fast_forward_speed(in.ff_speed / 10.0);
  s.has_fast_forward_mode = true, s.fast_forward_toggle = in.ff_shortcut_toggle != 0;
  s.has_enable1 = true, s.enable1 = in.memcard_enabled[0] > 0;
  s.has_enable2 = true, s.enable2 = in.memcard_enabled[1] > 0;
  // An empty card field is no request to remove the card: it also occurs when the path was too
  // long to show, so the earlier card is kept.
  const std::string card1 = text_of(in.memcard_path[0]), card2 = text_of(in.memcard_path[1]);
  if (!card1.empty()) s.has_card1 = true, s.card1 = plat_path_from_utf8(card1);
  if (!card2.empty()) s.has_card2 = true, s.card2 = plat_path_from_utf8(card2);
  s.has_multitap = true, s.multitap = in.multitap != 0;
  s.has_multitap_analog = true, s.multitap_analog = in.multitap_analog != 0;
  // The launcher's index is checked against the list before use; an index outside it leaves the
  // language as it was.
  if (in.language >= 0 && size_t(in.language) < ctx.languages.size())
    s.has_language = true, s.language = ctx.languages[size_t(in.language)].code;

  const std::string bios = text_of(in.bios_path);
  // The same length test as in copy_path, seen from the other side: a path of at least the field's
  // size is one that could not be shown.
  if (bios.empty() && bios_selectable && s.has_bios_path &&
      plat_path_to_utf8(s.bios_path).size() >= sizeof in.bios_path) {
    // A BIOS too long for the launcher to be given, and no other chosen there: the choice stays.
  } else if (!bios.empty() && bios_selectable) {
    const fs::path resolved = resolve_bios_path(bios.c_str(), ctx.argv0.c_str());
    s.has_bios_path = true;
    // An existing file is stored in canonical form; otherwise the text is kept as entered, so a
    // path that is absent for now is not lost.
    s.bios_path = exists_now(resolved) ? canonical_or_absolute(resolved) : plat_path_from_utf8(bios);
  } else {
    // Reached when no BIOS was picked or none can be selected. host_launcher_apply_play then
    // writes the bundled BIOS into bios.cfg.
    s.has_bios_path = false;
    s.bios_path.clear();
  }

  // Kept once the player moved it from what the launcher showed (or the file already held it).
  const int volume = in.volume < 0 ? 0 : in.volume > 100 ? 100 : int(in.volume);
  // This comparison has to come before host_volume_set; afterwards the two values could no longer
  // show that the player moved the slider.
  if (s.has_volume || volume != host_volume_get()) s.has_volume = true, s.volume = volume;
  host_volume_set(volume);
  // When the title locks both pads to digital, neither the live setting nor the title's file is
  // touched, although the player's settings above still record the answer.
  if (multitap_analog_allowed(ctx)) {
    sio_set_multitap_analog(in.multitap_analog ? 1 : 0);
    if (g_active_config_path) {
      std::string err;
      // A failed write is only reported; the live setting just made stays in force for this run.
      if (!TovrikV4::upsert_game_toml_controller_bool(plat_path_from_utf8(g_active_config_path), "multitap_analog",
                                                      in.multitap_analog != 0, &err))
        std::fprintf(stderr, "tovrik: cannot store multitap_analog in %s: %s\n", g_active_config_path, err.c_str());
    }
  }
}

// A failed save is printed and nothing more, so the callers go on to play or quit as usual.
void host_launcher_save(const HostStartup& ctx, const TovrikV4::UserSettings& snap) {
  std::string err;
  const fs::path path = ctx.exe_dir / "settings.toml";
  if (!TovrikV4::save_user_settings(path, snap, &err))
    std::fprintf(stderr, "tovrik: cannot save %s: %s\n", plat_path_to_utf8(path).c_str(), err.c_str());
}

// ---- Play ------------------------------------------------------------------------------------------------------------
void host_launcher_apply_play(HostStartup& ctx, const TovrikV4::UserSettings& s, const std::string& disc) {
  // Copies the settings read back into the globals and the start-up context, where the later steps
  // find them; host_video_start, for instance, takes g_video_renderer from here.
  g_video_renderer = s.renderer;
  g_render_thread = s.render_thread;
  g_present_thread = s.present_thread;
  g_frame_generation = s.frame_generation;
  g_video_vsync = s.vsync;
  g_fullscreen = s.fullscreen;
  g_frame_interpolation = s.frame_interpolation;
  g_frame_interpolation_fps = s.frame_interpolation_fps;
  g_video_aspect_num = s.aspect_w;
  g_video_aspect_den = s.aspect_h;
  g_hotkey_pad_rewind = host_valid_hotkey_pad(s.rewind_pad, kPadDefaults[0]);
  g_hotkey_pad_save_state_menu = host_valid_hotkey_pad(s.save_state_menu_pad, kPadDefaults[1]);
  g_hotkey_pad_fast_forward = host_valid_hotkey_pad(s.fast_forward_pad, kPadDefaults[2]);
  g_hotkey_pad_fast_forward_toggle = host_valid_hotkey_pad(s.fast_forward_toggle_pad, kPadDefaults[3]);
  g_fast_forward_preference = host_fast_forward_speed(s.fast_forward_speed);
  g_fast_forward_toggle_mode = s.fast_forward_toggle ? 1 : 0;
  // Without a stored width the window keeps the width it already had.
  if (s.has_window_width) g_video_win_w = s.window_width;
  ctx.p1_device = s.pad_device[0], ctx.p2_device = s.pad_device[1];
  ctx.p1_mode = s.pad_mode[0], ctx.p2_mode = s.pad_mode[1];
  ctx.p1_deadzone = s.pad_deadzone[0], ctx.p2_deadzone = s.pad_deadzone[1];
  ctx.enable1 = s.enable1, ctx.enable2 = s.enable2;
  // Relative card paths are resolved against the program's folder, not the working directory.
  if (s.has_card1) ctx.card1 = anchor_on_exe_dir(ctx.argv0.c_str(), s.card1);
  if (s.has_card2) ctx.card2 = anchor_on_exe_dir(ctx.argv0.c_str(), s.card2);
  ctx.player_name = s.player_name;
  ctx.skip_launcher = s.skip_launcher;
  ctx.multitap = s.multitap;
  if (s.has_language) ctx.language = s.language;
  if (s.has_disc_selected) ctx.selected_disc = s.disc_selected;
  // The enhancement options own these now, whatever the launcher showed.
  g_auto_skip_fmv = 0;
  g_turbo_loads_enabled = 0;

  if (s.has_bios_path) {
    // The cache file is updated even when the command line gave a BIOS; only this run's path is
    // left alone then, so the choice counts from the next start.
    write_cached_path(ctx.argv0.c_str(), "bios.cfg", s.bios_path);
    if (!ctx.bios_given) ctx.bios_path = plat_path_to_utf8(s.bios_path), ctx.bios_from_settings = true;
  } else {
    // Replaces an earlier remembered path, so a BIOS that was deselected does not come back at the
    // next start.
    write_cached_path(ctx.argv0.c_str(), "bios.cfg", s_bundled_bios_rel);
    if (!ctx.bios_given) ctx.bios_from_settings = false;
  }
  // An empty text leaves both disc.cfg and the run's disc as they were.
  if (!disc.empty()) {
    const fs::path d = normalize_disc_path_for_launch(plat_path_from_utf8(disc));
    write_cached_path(ctx.argv0.c_str(), "disc.cfg", d);
    ctx.disc_path = plat_path_to_utf8(d);
  }
  host_launcher_save(ctx, s);
}

// ---- The launcher run ------------------------------------------------------------------------------------------------
int host_launcher_run(HostStartup& ctx) {
  launcher_boot_timing_mark("host:before_sdl_init");
  std::string sdl_error;
  // Leaves before anything in ctx or the globals has changed, so the caller can start the game as
  // if no launcher existed.
  if (!host_sdl_video_init(true, &sdl_error)) return 2;
  launcher_boot_timing_mark("host:after_sdl_init");
  recomp_launcher_set_preserve_sdl(1);
  const fs::path exe_dir = ctx.exe_dir;
  // A BIOS can be chosen when one is registered as selectable, when none is seeded at all, or when
  // this installation can build a module. The same value must go to the snapshot, the fill and the
  // reading back, since it decides where the BIOS path comes from and whether it is kept.
  const bool selectable = psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
                          psx_bios_module_supported(plat_path_to_utf8(exe_dir).c_str());

  TovrikV4::UserSettings snap = host_launcher_snapshot(ctx, selectable);
  // Has to precede the record fill, which points at the two paths set here.
  ae_rui_set_sidecar_paths(ctx.argv0.c_str());
  const std::string title = (ctx.window_title.empty() ? std::string("PSX") : ctx.window_title) + " - Launcher";
  RecompLauncherCSettings settings;
  host_launcher_fill_settings(ctx, snap, selectable, &settings);

  // Set before the record is filled, because the fill looks up the icon through g_lnch_argv0.
  g_lnch_argv0 = g_main_argv && g_main_argc > 0 ? g_main_argv[0] : ctx.argv0.c_str();
  g_lnch_expected_serial = ctx.title_id;
  g_lnch_expected_crc = ctx.disc_crc;
  g_lnch_has_crc = ctx.has_disc_crc;
  // The record only points at these: they live until the launcher has returned.
  static std::vector<std::string> disc_texts;
  static std::vector<RecompLauncherCDisc> discs;
  static std::vector<const char*> languages;
  static std::string region;
  // The lists are static and would otherwise still hold the entries of an earlier run.
  disc_texts.clear(), discs.clear(), languages.clear();
  if (ctx.disc_roster.size() > 1) {
    for (const fs::path& d : ctx.disc_roster) disc_texts.push_back(plat_path_to_utf8(normalize_disc_path_for_launch(d)));
    // A second pass on purpose: the pointers are taken only once disc_texts has stopped growing,
    // since a reallocation would move the strings and leave c_str pointers dangling. Disc numbers
    // start at 1.
    for (size_t i = 0; i < disc_texts.size(); ++i)
      discs.push_back(RecompLauncherCDisc{int32_t(i + 1), nullptr, disc_texts[i].c_str()});
  }
  for (const auto& l : ctx.languages) languages.push_back(l.label.c_str());
  // The title's own region text wins; the serial's prefix is used only without one.
  region = !ctx.title_region.empty() ? ctx.title_region : region_label_from_serial(ctx.title_id);
  RecompLauncherCGameInfo info{};
  ae_fill_psx_launcher_game_info(&info, ctx.title_name.empty() ? nullptr : ctx.title_name.c_str(),
                                 region.empty() ? nullptr : region.c_str(), ctx.players, ctx.lock_mode ? 1 : 0,
                                 ctx.lock_device ? 1 : 0, ctx.p1_mode, languages.data(), int(languages.size()));
  // The command line's disc stays the run's disc: the launcher shows it and offers no other.
  if (ctx.disc_given && !ctx.disc_path.empty()) info.media_locked = 1;
  info.discs = discs.empty() ? nullptr : discs.data();
  info.disc_count = int32_t(discs.size());
  // The conversion is offered only if its script is found in the program's folder or above it.
  if (!find_upward(exe_dir, "tools/prepare_disc.py").empty()) {
    info.prepare_disc = ae_prepare_disc;
    info.prepare_disc_label = "Convert 2448-byte dump\xE2\x80\xA6";
    info.prepare_disc_description =
        "Converts a dump with 2448-byte sectors (subchannel data included) into the 2352-byte image the game reads.";
  }

  bool bios_failed = false;
  RecompLauncherCBiosVerify bv{};
  // The field can be empty here because no BIOS exists or because its path did not fit; both lead
  // to the fallback check below.
  const bool bios_usable = !text_of(settings.bios_path).empty() && ae_bios_verify(settings.bios_path, &bv) &&
                           bv.usable;
  // The shown path is also replaced by its canonical form. If that form is too long for the field,
  // the BIOS is handled like one that failed the check.
  if (!bios_usable ||
      !copy_path(settings.bios_path, plat_path_to_utf8(canonical_or_absolute(plat_path_from_utf8(settings.bios_path))),
                 "the BIOS")) {
    settings.bios_path[0] = '\0';
    // Cleared so that nothing from the failed check remains and bios_failed rests on the second
    // one alone.
    bv = RecompLauncherCBiosVerify{};
    bios_failed = !ae_bios_verify("", &bv) || !bv.usable;
  }

  // Static because its text is handed to the launcher, and to the relaunch when the launcher names
  // no disc.
  static std::string launcher_disc;
  launcher_disc = snap.has_disc_path ? plat_path_to_utf8(snap.disc_path) : std::string();
  bool disc_failed = launcher_disc.empty() || !exists_now(plat_path_from_utf8(launcher_disc));
  if (!disc_failed) {
    // The disc has to exist, be readable and hold PS1 data; failing any of these leads to setup
    // instead of a disc that cannot start.
    const DiscImageCheck check = validate_disc_image(plat_path_from_utf8(launcher_disc), ctx.title_id);
    disc_failed = !check.readable || !check.ps1_data;
  }
  if (disc_failed) launcher_disc.clear();
  info.needs_setup = disc_failed || bios_failed ? 1 : 0;
  // A weak symbol that no object defines has a null address, so this test must come before the
  // call. The record is complete up to here, which lets the title's glue adjust it.
  if (psx_game_codegen_setup_apply) psx_game_codegen_setup_apply(&info);
  // Assigned after both the shared fill and the title's glue, so this value is the one the
  // launcher sees.
  info.bios_selectable = selectable || g_lnch_can_regen ? 1 : 0;
  // Preparing is offered only when a module can be built here and no selectable BIOS is registered
  // yet.
  if (psx_bios_module_supported(plat_path_to_utf8(exe_dir).c_str()) && !psx_bios_has_selectable()) {
    info.bios_prepare = ae_bios_prepare;
    info.bios_prepare_title = "Prepare this BIOS";
    info.bios_prepare_note =
        "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this machine, "
        "once (about a minute); no disc or rebuild is needed. Or use OpenBIOS to play now.";
    info.bios_prepare_button = "Prepare BIOS";
    info.bios_prepare_progress_text = "Compiling your BIOS for this build\xE2\x80\xA6";
    info.bios_prepare_done_text = "BIOS ready \xE2\x80\x94 continue to the launcher.";
  }

  launcher_boot_timing_mark("host:setup_checks_done");
  launcher_boot_timing_mark("host:before_run_window");
  char out_path[1024] = {};
  // A soft signal meanwhile closes the launcher as its window's close does; the exit is then made on this thread.
  psx_crash_trace_set_soft_exit_hook(recomp_launcher_request_close);
  // The settings block goes in and comes out through the same object, so afterwards it holds the
  // player's answers.
  int result = recomp_launcher_run_window(title.c_str(), &settings, &info, nullptr,
                                          launcher_disc.empty() ? nullptr : launcher_disc.c_str(), out_path,
                                          sizeof out_path);
  // Removed at once, so a later signal is not passed on to a launcher that has already closed.
  psx_crash_trace_set_soft_exit_hook(nullptr);
  launcher_boot_timing_mark("host:after_run_window");
  // Guarantees a terminated string whatever was written into the buffer.
  out_path[sizeof out_path - 1] = '\0';

  // Only play (0) and quit (1) take the answers over; for any other result the changes made in the
  // launcher are dropped.
  if (result == 0 || result == 1) host_launcher_read_back(ctx, settings, selectable, snap);
  // The signal came as the player chose to play (or a rebuild or hand-off was due): the program quits all the same.
  if (psx_crash_trace_soft_exit_pending()) {
    // The answers are saved but not applied, and the return value is the one for quitting.
    if (result == 0 || result == 1) host_launcher_save(ctx, snap);
    return 1;
  }
  // The launcher's result becomes the return value: 0 play, 1 quit, 3 relaunch, 4 regional
  // hand-over, and 2 for anything else, meaning play on unchanged.
  switch (result) {
  case 0: {
    const RecompLauncherCNetplayLaunch& np = settings.netplay_launch;
    if (np.active) {
      // The mask is the seat this peer's input drives.
      ctx.netplay.enabled = 1;
      ctx.netplay.slot = np.local_slot;
      ctx.netplay.slots = np.slot_count;
      ctx.netplay.delay = np.input_delay;
      ctx.netplay.transport = np.transport;
      ctx.netplay.session_id = np.session_id;
      // At most 63 characters are taken, and copy_text then limits them again to the size of the
      // field.
      copy_text(ctx.netplay.bind, text_of(np.bind).substr(0, 63));
      copy_text(ctx.netplay.peer, text_of(np.peer).substr(0, 63));
      g_netplay_from_lobby = 1;
      // The mask is one bit per seat, so slot 2 prints 0x4. The range check is needed because a
      // shift by a negative count or by 32 and more is undefined.
      std::printf("tovrik: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", np.local_slot,
                  np.slot_count, np.local_slot >= 0 && np.local_slot < 32 ? 1u << np.local_slot : 0u,
                  ctx.netplay.bind, ctx.netplay.peer, np.session_id);
    } else {
      // Only the lobby mark is cleared; ctx.netplay is left alone, so a session requested before
      // the launcher stays in force.
      g_netplay_from_lobby = 0;
    }
    host_launcher_apply_play(ctx, snap, out_path);
    return 0;
  }
  case 1:
    // Quitting stores the answers without touching the globals or the cached BIOS and disc paths.
    host_launcher_save(ctx, snap);
    return 1;
  case 3:
    std::printf("tovrik: relaunch after generate/rebuild\n");
    // Flushed by hand because the relaunch below may end this process before buffered output is
    // written.
    std::fflush(stdout);
    host_overlay_worker_join();
    // Also a weak symbol, hence the test. If it is absent, or returns, the caller receives 3 and
    // handles the rest. The launcher's path is preferred over the disc it was started with.
    if (psx_game_codegen_relaunch_or_exit)
      psx_game_codegen_relaunch_or_exit(out_path[0] ? out_path : launcher_disc.c_str());
    return 3;
  case 4:
    return 4;
  default:
    return 2;
  }
}
