// The player's settings.toml in memory: every value with its was-set flag, and the loader. The front end loads it
// once at start-up and applies only the values whose flag is set (so a default never overrides game.toml); the
// launcher, live video changes and disc changes save it back (settings_writer.h). Main thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace TovrikV4 {

// Players 1 to 5 of the per-player arrays; index i is player i + 1.
inline constexpr int kUserSettingsPlayers = 5;

// Per-player key names of [controller], shared by the loader and the writer.
extern const char* const kDevKeys[kUserSettingsPlayers];     // "p1_device" .. "p5_device"
extern const char* const kAnalogKeys[kUserSettingsPlayers];  // "p1_analog" .. "p5_analog"
extern const char* const kModeKeys[kUserSettingsPlayers];    // "p1_mode" .. "p5_mode"
extern const char* const kDzKeys[kUserSettingsPlayers];      // "p1_deadzone" .. "p5_deadzone"

// Hotkey pad codes: 0 unbound; 1..26 button n - 1 with Back held; 100..111 a stick or trigger direction with Back
// held; 1000 + mask a chord of buttons 0..25.
inline constexpr int kHotkeyPadMax = 1000 + 0x3FFFFFF;

// Each setting is a was-set flag followed by its value. A flag is true when the file gave a valid value or a caller
// assigned one before saving; the defaults behind false flags are what a caller reads when it ignores the flag.
struct UserSettings {
  bool parse_failed = false;  // the file exists but could not be read or parsed; everything else is default
  // With parse_failed, what the file is or what kept it from being read, as words that follow "settings.toml "
  // in a message: "is a folder, not a file", "could not be read (<why>)", "has a TOML syntax error", ...
  std::string parse_error;
  // With a syntax error, where the parser stopped: the line (from 1; 0 when its reason has none) and its reason
  // ("byte 0xE9 at column 12 is not UTF-8", "missing key-value separator `=`").
  uint32_t parse_line = 0;
  std::string parse_reason;

  // [video]
  bool has_renderer = false;
  int renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
  bool has_window_width = false;
  int window_width = 1280;  // 640..7680
  bool has_fov_scale = false;
  double fov_scale = 1.0;
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;  // retired: read so the front end can warn, never written
  bool turbo_loads = false;
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  int fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_render_thread = false;
  bool render_thread = false;
  bool has_present_thread = false;
  bool present_thread = false;
  bool has_frame_generation = false;
  bool frame_generation = false;
  bool has_vsync = false;
  int vsync = 1;  // 0 immediate, 1 vsync, 2 VRR, -1 adaptive
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  int frame_interpolation_fps = 0;  // 0 the display's rate, else at least 90
  // [launcher], [netplay]
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;
  // [video]
  bool has_aspect_ratio = false;
  int aspect_w = 4;
  int aspect_h = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  // [hotkeys]
  bool has_rewind_pad = false;
  int rewind_pad = 1272;  // Back + right stick button
  bool has_save_state_menu_pad = false;
  int save_state_menu_pad = 2040;  // Back + right shoulder
  bool has_fast_forward_pad = false;
  int fast_forward_pad = 1528;  // Back + left shoulder
  bool has_fast_forward_speed = false;
  double fast_forward_speed = 4.0;  // 1.0..5.0 in steps of 0.1
  bool has_fast_forward_mode = false;
  bool fast_forward_toggle = false;  // true toggle, false hold
  bool has_fast_forward_toggle_pad = false;
  int fast_forward_toggle_pad = 0;
  // [bios], [disc], [memcard]; paths as written (relative ones anchor on the executable's folder)
  bool has_bios_path = false;
  std::filesystem::path bios_path;
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  int disc_selected = 1;  // 1-based disc of a multi-disc set
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_card1 = false;
  std::filesystem::path card1;
  bool has_card2 = false;
  std::filesystem::path card2;
  bool has_enable1 = false;
  bool enable1 = true;
  bool has_enable2 = false;
  bool enable2 = true;
  // [controller]
  std::array<bool, kUserSettingsPlayers> has_pad_device{};
  std::array<std::string, kUserSettingsPlayers> pad_device{"keyboard", "none", "none", "none", "none"};
  std::array<bool, kUserSettingsPlayers> has_pad_mode{};
  std::array<int, kUserSettingsPlayers> pad_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
  std::array<bool, kUserSettingsPlayers> has_pad_deadzone{};
  std::array<int, kUserSettingsPlayers> pad_deadzone{3277, 3277, 3277, 3277, 3277};  // stick units 0..32767
  bool has_deadzone = false;
  int deadzone = 3277;
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_jogcon_force_feedback = false;
  bool jogcon_force_feedback = false;
  // [localization], [velloq_timing]
  bool has_language = false;
  std::string language = "en";
  bool has_velloq_mode = false;
  std::string velloq_mode = "stock";
  bool has_velloq_extra_early = false;
  int velloq_extra_early = 0;  // 0..60
  bool has_velloq_extra_late = false;
  int velloq_extra_late = 0;  // 0..60
  // [audio]: the host output volume the player set in the launcher, in percent.
  bool has_volume = false;
  int volume = 100;  // 0..100
};

// Reads settings.toml at `path`. Never throws and prints nothing: an empty path or a missing file gives the
// defaults; a file that cannot be read or parsed (not valid UTF-8 or nested deeper than 64 levels included), or
// whose section is not a table, gives the defaults with
// `parse_failed`; a key of the wrong type or out of range keeps its default and a false flag. Something at the
// path that is no regular file (a folder, a named pipe, a socket, a device) is never opened (a pipe would block
// start-up): `parse_failed` with `parse_error` saying what it is.
UserSettings load_user_settings(const std::filesystem::path& path);

}  // namespace TovrikV4
