// The player's settings.toml over the title's values, the clamps that make a few legacy settings mod-owned for
// every title, the late environment overrides, the --memcard-dir folder and the search for the title's disc.
// Runs once after the configuration push and before the launcher; main thread.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/user_settings.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/disc_choice.h"
#include "input/mod_pad.h"
#include "input/sio.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/osd.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// The file as start-up read it, kept whole: the launcher's save starts from it, so keys the launcher knows
// nothing about survive.
TovrikV4::UserSettings s_loaded_settings;

fs::path anchored(const HostStartup& ctx, const fs::path& p) {
  return p.empty() ? p : TovrikV4::host_resolve(ctx.exe_dir, p);
}

// A broken settings.toml is kept aside under its own name + ".bad" (an older one goes first), so the launcher's
// next save writes a fresh file without destroying the player's edits.
// The loader's parse_error says what it met ("has a TOML syntax error", "is a folder, not a file", ...): the player
// is told what is wrong with the file, not a syntax error for a folder.
void set_aside_broken_settings(const fs::path& path, const TovrikV4::UserSettings& broken) {
  const std::string& why = broken.parse_error;
  fs::path bad = path;
  bad += ".bad";
  std::error_code ec;
  fs::remove(bad, ec);
  ec.clear();
  fs::rename(path, bad, ec);
  const bool syntax = why.find("syntax") != std::string::npos;
  std::string text = "settings.toml " + (why.empty() ? std::string("could not be read") : why) +
                     ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n";
  const char* what = syntax ? "The broken file" : "It";
  text += ec ? std::string(what) + " was left at:\n" + plat_path_to_utf8(path)
             : std::string(what) + " was preserved as:\n" + plat_path_to_utf8(bad);
  text += syntax ? "\n\nFix the syntax error and restore the file"
                 : "\n\nPut a readable settings file back in its place";
  text += ", or set your options again from the launcher (a fresh settings.toml will be written).";
  launcher_warning("Settings file ignored", text);
  // Where the parser stopped, so the player need not search the file for it.
  if (!broken.parse_reason.empty()) {
    const std::string place = broken.parse_line ? "line " + std::to_string(broken.parse_line) + ": " : "";
    std::fprintf(stderr, "tovrik: %s: %s%s\n", plat_path_to_utf8(path).c_str(), place.c_str(),
                 broken.parse_reason.c_str());
    std::fflush(stderr);
  }
}

// PSX_GTE_FOV_SCALE: the whole text one decimal number (trailing white space allowed) in (0, 8].
void apply_env_fov_scale() {
  const char* env = std::getenv("PSX_GTE_FOV_SCALE");
  if (!env) return;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(env, &end);
  while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\f' || *end == '\v')) ++end;
  if (end != env && *end == '\0' && errno != ERANGE && std::isfinite(v) && v > 0.0 && v <= 8.0)
    g_fov_scale = v;
  else
    std::fprintf(stderr, "tovrik: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", env);
}

void apply_disc_settings(HostStartup& ctx, const TovrikV4::UserSettings& s) {
  if (s.has_disc_path && !ctx.disc_given)
    ctx.remembered_disc = normalize_disc_path_for_launch(TovrikV4::host_resolve(ctx.exe_dir, s.disc_path));
  else
    ctx.remembered_disc.clear();
  const int roster = static_cast<int>(ctx.disc_roster.size());
  if (roster > 0 && s.has_disc_selected) ctx.selected_disc = std::min(std::max(s.disc_selected, 1), roster);
  if (ctx.disc_given || roster == 0) return;
  if (roster >= 2 && s.has_disc_selected) {
    const fs::path pick = resolve_selected_disc(ctx.disc_roster, ctx.selected_disc, ctx.remembered_disc);
    if (!pick.empty()) ctx.remembered_disc = normalize_disc_path_for_launch(pick);
  } else if (roster >= 2) {
    const int index = roster_index_for_disc(ctx.disc_roster, ctx.remembered_disc);
    if (index >= 0) ctx.selected_disc = index + 1;
  }
  // Without a disc of the player's that exists, the one the title's configuration names (the selected one of a
  // roster) is the disc when it exists: the search beside the program is for a configuration whose discs are not
  // where it says.
  std::error_code ec;
  const fs::path& configured = ctx.disc_roster[size_t(std::min(std::max(ctx.selected_disc, 1), roster) - 1)];
  if ((ctx.remembered_disc.empty() || !fs::exists(ctx.remembered_disc, ec)) && fs::is_regular_file(configured, ec))
    ctx.remembered_disc = normalize_disc_path_for_launch(configured);
}

// Skipping FMVs, turbo loads, frame interpolation and a display aspect other than 4:3 belong to mods for every
// title: their legacy values are dropped here, before the environment may switch them on again.
void apply_mod_owned_clamps() {
  if (g_auto_skip_fmv) {
    std::printf("tovrik: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    g_auto_skip_fmv = 0;
  }
  if (g_turbo_loads_enabled) {
    std::printf("tovrik: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    g_turbo_loads_enabled = 0;
  }
  if (g_frame_interpolation || g_frame_interpolation_fps) {
    std::printf("tovrik: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    g_frame_interpolation = g_frame_interpolation_fps = 0;
  }
  if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
    std::printf("tovrik: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", g_video_aspect_num,
                g_video_aspect_den);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
  }
}

// An empty variable names nothing, so it leaves the value alone.
const char* env_number(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void apply_env_overrides() {
  if (const char* v = env_number("PSX_LOW_LATENCY_INPUT")) g_low_latency_input = std::atoi(v) != 0;
  if (const char* v = env_number("PSX_VSYNC")) g_video_vsync = std::atoi(v);
  if (const char* v = env_number("PSX_SMOOTH_60FPS")) g_smooth_60fps = std::atoi(v) != 0;
  if (const char* v = env_number("PSX_FRAME_INTERPOLATION")) g_frame_interpolation = std::atoi(v) != 0;
  if (const char* v = env_number("PSX_FRAME_INTERPOLATION_FPS")) {
    const int fps = std::atoi(v);
    if (fps == 0 || fps > 89) g_frame_interpolation_fps = fps;
  }
}

}  // namespace

const TovrikV4::UserSettings& host_loaded_user_settings() { return s_loaded_settings; }

int host_valid_hotkey_pad(int code, int def) {
  const bool valid = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
  return valid ? code : def;
}

double host_fast_forward_speed(double x) {
  if (!std::isfinite(x)) return 4.0;
  x = std::min(std::max(x, 1.0), 5.0);
  return std::floor(x * 10.0 + 0.5) / 10.0;
}

void host_apply_user_settings(HostStartup& ctx, const TovrikV4::UserSettings& s) {
  if (s.has_skip_launcher && s.skip_launcher) ctx.skip_launcher = true;
  if (s.has_renderer) {
    if (s.renderer == 2) {
      std::printf("tovrik: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
                  "OpenGL.\n");
      g_video_renderer = 1;
    } else {
      g_video_renderer = s.renderer;
    }
  }
  if (s.has_player_name) ctx.player_name = s.player_name;
  if (s.has_lobby_url) ctx.lobby_url = s.lobby_url;
  if (s.has_window_width) g_video_win_w = s.window_width;
  if (s.has_fov_scale) {
    if (std::isfinite(s.fov_scale) && s.fov_scale > 0.0 && s.fov_scale <= 8.0)
      g_fov_scale = s.fov_scale;
    else
      std::fprintf(stderr, "tovrik: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n", s.fov_scale);
  }
  apply_env_fov_scale();
  if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv;
  if (s.has_turbo_loads && s.turbo_loads)
    std::printf("tovrik: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  if (s.has_fast_boot) ctx.fast_boot = s.fast_boot;
  if (s.has_bios_hle) ctx.bios_hle = s.bios_hle;
  if (s.has_fullscreen) g_fullscreen = s.fullscreen;
  if (s.has_aspect_ratio) {
    g_video_aspect_num = s.aspect_w;
    g_video_aspect_den = s.aspect_h;
  }
  if (s.has_rewind_pad) g_hotkey_pad_rewind = host_valid_hotkey_pad(s.rewind_pad, 1272);
  if (s.has_save_state_menu_pad) g_hotkey_pad_save_state_menu = host_valid_hotkey_pad(s.save_state_menu_pad, 2040);
  if (s.has_fast_forward_pad) g_hotkey_pad_fast_forward = host_valid_hotkey_pad(s.fast_forward_pad, 1528);
  if (s.has_fast_forward_toggle_pad)
    g_hotkey_pad_fast_forward_toggle = host_valid_hotkey_pad(s.fast_forward_toggle_pad, 0);
  if (s.has_fast_forward_speed) g_fast_forward_preference = host_fast_forward_speed(s.fast_forward_speed);
  if (s.has_fast_forward_mode) g_fast_forward_toggle_mode = s.fast_forward_toggle ? 1 : 0;
  if (s.has_bios_path && !ctx.bios_given) {
    ctx.bios_path = s.bios_path.empty() ? std::string() : plat_path_to_utf8(anchored(ctx, s.bios_path));
    ctx.bios_from_settings = true;
  }
  apply_disc_settings(ctx, s);
  if (s.has_memcard_dir) {
    ctx.has_memcard_dir = true;
    ctx.memcard_dir = anchored(ctx, s.memcard_dir);
  }
  if (s.has_card1) ctx.card1 = anchored(ctx, s.card1);
  if (s.has_card2) ctx.card2 = anchored(ctx, s.card2);
  if (s.has_enable1) ctx.enable1 = s.enable1;
  if (s.has_enable2) ctx.enable2 = s.enable2;
  std::string* devices[2] = {&ctx.p1_device, &ctx.p2_device};
  int* modes[2] = {&ctx.p1_mode, &ctx.p2_mode};
  int* deadzones[2] = {&ctx.p1_deadzone, &ctx.p2_deadzone};
  for (int p = 0; p < 2; ++p) {
    if (s.has_pad_device[p]) *devices[p] = s.pad_device[p];
    if (s.has_pad_mode[p]) *modes[p] = s.pad_mode[p];
    if (s.has_pad_deadzone[p]) *deadzones[p] = s.pad_deadzone[p];
  }
  if (s.has_multitap) ctx.multitap = s.multitap;
  if (s.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(s.jogcon_force_feedback ? 1 : 0);
  if (s.has_multitap_analog) sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
  if (s.has_language) ctx.language = s.language;
  if (s.has_volume) host_volume_set(s.volume);
  if (s.has_deadzone) ctx.deadzone = s.deadzone;
  g_offline_pad_count = ctx.players >= 2 ? 2 : 1;
  if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input;
  if (s.has_render_thread) g_render_thread = s.render_thread;
  if (s.has_present_thread) g_present_thread = s.present_thread;
  if (s.has_frame_generation) g_frame_generation = s.frame_generation;
  if (s.has_vsync) g_video_vsync = s.vsync;
  if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation;
  if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
  // A title that locks both pads to digital keeps the multitap's pads digital too.
  if (ctx.lock_mode && ctx.p1_mode == 2 && ctx.p2_mode == 2) sio_set_multitap_analog(0);
  apply_mod_owned_clamps();
  apply_env_overrides();
}

fs::path host_cli_memcard_dir(const fs::path& exe_dir, const std::string& text) {
  fs::path dir = plat_path_from_utf8(text);
  if (!TovrikV4::host_path_is_absolute(dir)) dir = exe_dir / dir;
  return dir.lexically_normal();
}

fs::path host_exe_mode_card_folder(const fs::path& exe_dir, const std::string& cli_dir) {
  if (!cli_dir.empty()) return host_cli_memcard_dir(exe_dir, cli_dir);
  const TovrikV4::UserSettings s = TovrikV4::load_user_settings(exe_dir / "settings.toml");
  if (!s.parse_failed && s.has_memcard_dir && !s.memcard_dir.empty())
    return TovrikV4::host_resolve(exe_dir, s.memcard_dir);
  return exe_dir / "memcards";
}

int host_player_settings(HostStartup& ctx) {
  if (!ctx.title_name.empty()) s_picker_game_name = ctx.title_name;
  const fs::path path = ctx.exe_dir / "settings.toml";
  g_lnch_settings_path = g_overlay_settings_path = path;
  TovrikV4::UserSettings settings = TovrikV4::load_user_settings(path);
  if (settings.parse_failed) {
    set_aside_broken_settings(path, settings);
    settings = TovrikV4::UserSettings{};
  }
  s_loaded_settings = settings;
  host_apply_user_settings(ctx, settings);

  if (!ctx.memcard_dir_cli.empty()) {
    const fs::path dir = host_cli_memcard_dir(ctx.exe_dir, ctx.memcard_dir_cli);
    ctx.has_memcard_dir = true;
    ctx.memcard_dir = dir;
    ctx.card1.clear();
    ctx.card2.clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      std::fprintf(stderr, "tovrik: cannot create --memcard-dir %s: %s\n", plat_path_to_utf8(dir).c_str(),
                   ec.message().c_str());
      return 1;
    }
    std::printf("tovrik: CLI writable-state directory = %s\n", plat_path_to_utf8(dir).c_str());
  }

  std::error_code ec;
  if (!ctx.disc_given && (ctx.remembered_disc.empty() || !fs::exists(ctx.remembered_disc, ec)) &&
      !ctx.title_id.empty()) {
    const fs::path found = discover_disc_near(ctx.argv0.c_str(), ctx.title_id);
    if (!found.empty()) {
      ctx.remembered_disc = found;
      std::printf("tovrik: found disc image %s\n", plat_path_to_utf8(found).c_str());
    }
  }
  return kHostContinue;
}
