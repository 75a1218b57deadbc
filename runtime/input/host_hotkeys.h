// Host hotkeys: the runtime's own keyboard shortcuts (fullscreen, turbo, volume, rewind, savestates...), thirteen
// actions of up to four key combinations each, from the KeyMap section of config.ini with built-in defaults.
// Called by the host front end at start-up, from its pause service and its event drain, and by the overlays that
// draw labels. Main (guest) thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Action indices, in the order of the table.
enum HostKeyAction : uint32_t {
  kHostKeyFullscreen = 0,
  kHostKeyTurbo,
  kHostKeyVolumeUp,
  kHostKeyVolumeDown,
  kHostKeyDisplayPerf,
  kHostKeyRewind,
  kHostKeySaveStateMenu,
  kHostKeyScanlines,
  kHostKeyTurboToggle,
  kHostKeyCaptureMark,
  kHostKeyOpenLauncher,
  kHostKeyQuickSave,
  kHostKeyQuickLoad,
  kHostKeyActionCount
};

// Loads config.ini from the executable's folder when it is a regular file there, else from the working directory
// when it is one there, else only the defaults.
void load_host_keymap(const char* argv0);
// The same with the executable's folder given.
void load_host_keymap_in(const std::filesystem::path& exe_dir);

extern "C" {

// Rebuilds the map from the KeyMap sections of the file at `path` (read in whole lines; every section of that name
// counts and a later line for an action replaces an earlier one, the rule the launcher's hotkey rows and captures
// follow), then gives every action the file did not name its defaults. An action named with no valid binding stays unbound. A null or empty path, or a file that cannot
// be opened, gives the defaults. Unknown key names are reported on standard error, one line each.
void host_keymap_load(const char* path);

// Whether a key event (SDL key code, scancode, modifier state) is one of the action's bindings: the key by key
// code or scancode (by key code alone when the scancode is 0 or less), the Ctrl, Alt and Shift groups exactly.
bool host_keymap_match_event(uint32_t action, int32_t keycode, int32_t scancode, uint32_t mods);
// The same, matching the key by key code only.
bool host_keymap_match(uint32_t action, int32_t keycode, uint32_t mods);
// Whether one of the action's keys is down in `keyboard_state` (512 flags by scancode) with exactly its modifier
// groups in `mods`.
bool host_keymap_down(uint32_t action, const uint8_t* keyboard_state, uint32_t mods);

// Writes the display label of the action's first binding ("Ctrl+M", "KEYPAD +", "Alt+RETURN", "MINUS"...) into
// `buf`, cut to `size` - 1 characters, and returns `buf`; empty for an unbound action, except that Rewind and
// SaveStateMenu read "F8" and "F7" before any map is loaded. A null buffer or size 0 returns a static "".
const char* host_keymap_label(uint32_t action, char* buf, size_t size);

}  // extern "C"
