// Small host services shared by the front end and other subsystems: atomic file replacement, command-line quoting
// and restarting the program, the window icon, game-mode detection and the list of per-frame hooks. Main thread.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace psx {
// Replaces `path` with `bytes` so that it holds either the old or the complete new contents. On failure fills
// `error` (when given) with "destination has no filename", "temporary write failed" or "atomic replace failed"
// and leaves no temporary file behind.
bool atomic_write_file(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);
}  // namespace psx

extern "C" {
// Quotes one argument for a command line the way a program's argument splitter reads it back: unchanged when it is
// not empty and holds no space, tab, line feed, vertical tab or double quote; otherwise in double quotes, with the
// backslashes before a quote or the closing quote doubled. Returns the full length; writes at most cap - 1
// characters and a terminator into `dst` when `dst` is given and cap > 0. A null argument counts as empty.
size_t psx_win_cmdline_quote(const char* arg, char* dst, size_t cap);
// Every argument quoted and joined by single spaces, in a new heap text the caller frees; "" for argc <= 0; null
// when memory runs out.
char* psx_win_cmdline_join(int argc, char** argv);
// Restarts the program with its own command line (after flushing every stream) and ends this process with exit
// code 0; returns only when the restart failed (errno tells why).
void psx_relaunch_self(int argc, char** argv);
// The window icon image (UTF-8 path) near the executable, "" when none; found on the first call and kept.
const char* psx_window_icon_path(const char* argv0);

// Whether to start in game mode (fullscreen, launcher only when no disc is set up), and why.
struct PsxGameModeInput {
  const char* psx_game_mode;              // PSX_GAME_MODE
  const char* xdg_current_desktop;        // XDG_CURRENT_DESKTOP
  const char* gamescope_wayland_display;  // GAMESCOPE_WAYLAND_DISPLAY
  const char* steam_gamepad_ui;           // SteamGamepadUI
  int cli;                                // -1 none, 0 --no-game-mode, 1 --game-mode
};
int psx_game_mode_detect(const PsxGameModeInput* in, const char** reason);

// Appends a hook the host frame calls once per vblank, in registration order (null is ignored).
void mod_register_frame_hook(void (*hook)(void));
}

std::vector<void (*)(void)>& mod_frame_hooks();
