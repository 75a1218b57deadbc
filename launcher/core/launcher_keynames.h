/* Key names of the launcher's keyboard binding files, read and written: SDL's scancode names plus the aliases each
 * file accepts. The PSX file is the runtime's keybinds.ini, so its names are the ones the game reads: a name the
 * game understands is never dropped by a launcher rewrite. Any thread. */
#ifndef TOVRIK_LAUNCHER_KEYNAMES_H
#define TOVRIK_LAUNCHER_KEYNAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A keybinds.ini key name as a code: SDL's names, then (in any letter case) "enter", "return", "tab", "space",
 * "lshift", "rshift", "lctrl", "rctrl", "lalt", "ralt", "backslash", "esc", "escape", "backspace", "none",
 * "mouse1".."mouse5", "lmb", "mmb", "rmb", "mouse left", "mouse middle", "mouse right", "mouse x1", "mouse x2",
 * "comma" and "keypad comma". Anything else (and "") is 0. */
int32_t psx_kb_name_to_scancode(const char* name);
/* A code as keybinds.ini writes it: "None" for 0 and a code SDL has no name for, "Mouse1".."Mouse5" for 513..517,
 * "Comma" and "Keypad Comma" (SDL's own names of those keys are the list separator), else SDL's scancode name. */
const char* psx_kb_scancode_to_name(int32_t code);
/* The cartridge files' key names: SDL's names, then "enter", "return", "tab", "space", "lshift", "rshift",
 * "lctrl", "rctrl", "backslash", "esc", "escape", "backspace" in any letter case; anything else (and "") 0. */
int32_t nes_kb_name_to_scancode(const char* name);

#ifdef __cplusplus
}
#endif

#endif
