// Start-up of tovrik-game: the record `main` carries from phase to phase, and the phases the host library runs for
// it (program entry and special modes, the command line, the title's configuration push, the player's settings and
// disc discovery, game options and mods, the launcher decision). Every phase returns kHostContinue or the exit code
// `main` returns. Main thread, before any device thread exists.
//
// Contents: HostStartup; the entry helpers (executable folder, runtime files, warnings); the special modes; the
// command line; the configuration push; the player's settings; the later phases.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "disc/launch/launch_hooks.h"
#include "state/netplay.h"
#include "platform/plat_file.h"

namespace TovrikV4 {
struct GameConfig;
struct UserSettings;
}  // namespace TovrikV4

// A phase's answer when start-up goes on; any other value is the exit code.
inline constexpr int kHostContinue = -1;

// The values that flow from one phase of start-up to the next. Plain members, owned by `main` for its whole run.
struct HostStartup {
  int exit_code = 0;
  std::string argv0;                 // the program path as started ("" when argv[0] is missing)
  std::filesystem::path exe_dir;     // exe_dir_from_argv(argv0), taken once in phase C

  // ---- Command line ------------------------------------------------------------------------------------------
  std::string bios_path = "bios/OpenBIOS.BIN";
  bool bios_given = false;           // --bios or a positional argument
  bool bios_from_settings = false;   // settings.toml names the BIOS (an empty name: the built-in one)
  std::string game_config_path;      // empty: no title configuration
  bool game_given = false;           // --game
  std::string disc_path;             // --disc, else the regional choice
  bool disc_given = false;           // --disc
  std::string memcard_dir_cli;       // --memcard-dir, empty when not given
  int debug_port_override = -1;
  int renderer_override = -1;        // 0 software, 1 OpenGL, 2 Vulkan
  bool has_window_title_override = false;
  std::string window_title_override;
  bool launcher_forced = false;
  bool launcher_suppressed = false;
  bool launcher_disc_check = false;
  int game_mode = -1;                // -1 detect, 0 off, 1 on
  uint64_t frames = 0;               // --frames: end after this many host frames; 0 no limit
  std::string screenshot_path;       // --screenshot: the displayed picture at that end
  std::vector<std::pair<uint64_t, int>> save_state_at;  // --save-state-at FRAME:SLOT, in the order given
  PsxNetplayConfig netplay{};
  // Path values the path-value reader joined; reserved for argc entries before the parse so that no later value
  // moves an earlier one.
  std::vector<std::string> cli_values;

  // ---- The title's configuration -------------------------------------------------------------------------------
  std::string title_name, title_id, title_region;
  uint32_t entry_pc = 0;             // the title's boot entry ([game] entry_pc)
  std::filesystem::path game_exe;    // the title's executable ([game] exe), guarding compiled text
  uint32_t load_address = 0;         // where that executable's text is loaded
  int players = 1;
  bool multitap = true;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  uint32_t audio_buffer_ms = 180;
  std::vector<std::filesystem::path> disc_roster;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  std::string window_title = "GORSKpsx";
  int debug_port = 4370;
  std::string language = "en";
  std::vector<TovrikV4::RuntimeConfig::LanguageOption> languages;
  bool has_disc_speed = false;
  std::string disc_speed;
  uint32_t instant_max_per_frame = 0;
  std::vector<TovrikV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
  bool fast_boot = false, bios_hle = true, bios_hle_keep_intro = false;
  std::string p1_device = "keyboard", p2_device = "none";
  int p1_mode = 1, p2_mode = 1;      // 1 analog, 2 digital
  int p1_deadzone = 3277, p2_deadzone = 3277;
  int deadzone = 3277;               // stick units 0..32767
  bool lock_mode = false, lock_device = false;
  bool overlay_cache = false;
  uint32_t config_hash = 0;          // only with the overlay cache
  struct OverlayPipeline {           // what the overlay set-up worker is handed
    std::filesystem::path project_root;
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_autocompile_cmd = false;
    std::string autocompile_cmd;
    bool has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd_tcc;
    bool capture_history = false;
    std::string capture_persist_dir;
  } overlay;

  // ---- The player's settings -----------------------------------------------------------------------------------
  bool skip_launcher = false;
  std::string player_name, lobby_url;
  std::filesystem::path remembered_disc;  // the disc used when no --disc is given
  int selected_disc = 1;                  // 1-based disc of a multi-disc roster
  std::filesystem::path card1, card2;
  bool enable1 = true, enable2 = true;

  // ---- The run (phase G) --------------------------------------------------------------------------------------
  std::string run_disc;                 // the image the CD-ROM mounts (UTF-8), empty for none
  std::filesystem::path chosen_disc;    // the disc as chosen, before a mod's substitute
  std::filesystem::path run_bios;       // the BIOS image in guest memory
  int32_t audio_sync_target_ms = 0;     // from the session start
  bool disc_pal = false;                // the disc's region is PAL
};

// ---- Entry helpers -------------------------------------------------------------------------------------------------
// (exe_dir_from_argv and anchor_on_exe_dir, the executable's folder: platform/plat_file.h.)
// An existing runtime file for `name`: an absolute name when it exists; a relative one beside the executable, else
// in the nearest folder above it that holds it (made absolute). Empty when none.
std::filesystem::path resolve_existing_runtime_path(const std::string& name, const char* argv0);
// "%s: %s" with `title` and `text` on stderr, and a warning box unless the run is headless or its window hidden.
void launcher_warning(const char* title, const std::string& text);
// The same with the box's icon: the launch layer's notice (disc/launch/launch_hooks.h).
void host_notice(HostNoticeIcon icon, const std::string& title, const std::string& text);
// The 64 lower-case hexadecimal digits that name this build.
const char* host_build_identity();
// Fills the hook tables the floors below own with the front end's functions (idempotent). Every program that links
// the front end runs it before main (host_at_start.cpp).
extern "C" void host_attach(void);

// ---- Special modes (phase B) ---------------------------------------------------------------------------------------
// "--audit-mod-plugins": the audit of the registered plugins against the manifests of the packages named after it;
// kHostContinue when the option is absent, else 0 (pass) or 1 (fail).
int host_audit_mode(int argc, char** argv);
// "--help" and "--version": kHostContinue when neither is given, else 0 after printing.
int host_help_or_version(int argc, char** argv);
void host_print_help(FILE* out);
// "--exe FILE": runs one PS-X EXE to its return; kHostContinue when "--exe" is absent, else its exit code
// (2 for a bad command line).
int host_exe_mode(int argc, char** argv);

// ---- Command line (phase C) ------------------------------------------------------------------------------------------
// The path value of the option at `*i`, rejoined where the shell split it at spaces: the longest run of following
// arguments (up to the next "--" option) whose space-joined text names an existing entry, else argv[*i + 1]. Stored
// in `store` (whose capacity must already hold it); `*i` becomes the last argument consumed. Needs *i + 1 < argc.
const char* take_cli_path_value(int argc, char** argv, int* i, std::vector<std::string>& store);
// The variable converted with base detection (0x hexadecimal, leading 0 octal) when set and not empty, else `def`.
uint32_t env_u32_or_default(const char* name, uint32_t def);
// Parses the command line into `ctx` (and the run switches), then applies PSX_HEADLESS and PSX_HIDDEN_WINDOW.
// kHostContinue, or 2 after a message for a --frames value that is no whole number.
int host_parse_command_line(HostStartup& ctx, int argc, char** argv);
// The parity trace's start values from PSX_PARITY_TCB, PSX_PARITY_TRIGGER and PSX_PARITY_WATCH.
struct HostParityTraceConfig {
  uint32_t tcb = 0xA000E35Cu;
  uint32_t trigger = 0x800CD3F8u;
  uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
  int watch_count = 6;
};
HostParityTraceConfig host_parity_trace_config_from_env();

// ---- The title's configuration (phase C) -----------------------------------------------------------------------------
// Steps 4 to 6: the configuration path from the regional hand-off, --game or the look-up beside and above the
// executable. kHostContinue, or 1 when a regional catalog's backend folder lacks its game.toml.
int host_locate_game_config(HostStartup& ctx);
// Step 7: loads the configuration (when there is one) and pushes it; kHostContinue, or 1 after
// "tovrik: failed to load --game %s: %s".
int host_load_game_config(HostStartup& ctx);
// The push of a loaded configuration into the subsystems, the front-end state and `ctx`. Throws what a setter or
// conversion throws.
void host_push_game_config(HostStartup& ctx, const TovrikV4::GameConfig& cfg);
// The guest cycle scale's RAM reader: `size` bytes of main RAM at `address` (masked to the RAM), little-endian;
// 0 before guest RAM exists or for size 0.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);
// SDL3's gamepad button number for an SDL button name (SDL2 names and SDL3's south/east/west/north), -1 when the
// name is none.
int host_gamepad_button_from_name(const std::string& name);

// ---- The player's settings (phase D) ---------------------------------------------------------------------------------
// settings.toml beside the executable, the mod-owned clamps, the environment overrides, --memcard-dir and disc
// discovery. kHostContinue, or 1 when --memcard-dir cannot be created.
int host_player_settings(HostStartup& ctx);
// settings.toml as host_player_settings loaded it (the defaults, every flag false, for a missing or broken file).
const TovrikV4::UserSettings& host_loaded_user_settings();
// The player's overrides of `s` (only keys the player set), then the clamps and the environment overrides.
void host_apply_user_settings(HostStartup& ctx, const TovrikV4::UserSettings& s);
// A valid hotkey pad code (0, 1..26, 100..111, above 1000) as it is, any other the default.
int host_valid_hotkey_pad(int code, int def);
// A fast-forward speed: 4.0 when not finite, else clamped to 1.0..5.0 and rounded to one decimal.
double host_fast_forward_speed(double x);
// The folder --memcard-dir names: an absolute path as it is, a relative one joined to the executable folder,
// lexically normalised.
std::filesystem::path host_cli_memcard_dir(const std::filesystem::path& exe_dir, const std::string& text);
// The memory-card folder of a run that has no game session (the EXE mode): --memcard-dir when given, else the
// settings' [memcard] dir beside the executable, else "memcards" there. Never the working folder.
std::filesystem::path host_exe_mode_card_folder(const std::filesystem::path& exe_dir, const std::string& cli_dir);

// ---- Game options, mods and the overlay worker (phase E), launcher (phase F) --------------------------------------
void host_game_options_and_mods(HostStartup& ctx);
// --launcher-disc-check: the launcher's verdict on the configured disc; 0 for the expected disc, else 1.
int host_launcher_disc_check(HostStartup& ctx);
// Game mode, the launcher decision and the launcher's result; kHostContinue to start the session.
int host_launcher_phase(HostStartup& ctx);
// Phases C to F in order, from the netplay defaults to the launcher; kHostContinue when the session is to start.
int host_startup_to_session(HostStartup& ctx, int argc, char** argv);
