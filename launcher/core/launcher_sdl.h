/* The launcher core's names from SDL: gamepad button and axis names, scancode and key names, and the modifier bits
 * of a key event. Only launcher_sdl.cpp includes SDL; none of these needs SDL_Init. Any thread. */
#ifndef TOVRIK_LAUNCHER_SDL_H
#define TOVRIK_LAUNCHER_SDL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Modifier bits of a key event, as SDL gives them (left and right keys apart). */
enum {
  LSDL_KMOD_LSHIFT = 0x0001,
  LSDL_KMOD_RSHIFT = 0x0002,
  LSDL_KMOD_LCTRL = 0x0040,
  LSDL_KMOD_RCTRL = 0x0080,
  LSDL_KMOD_LALT = 0x0100,
  LSDL_KMOD_RALT = 0x0200,
};

/* SDL's name of gamepad button `button` ("a", "dpup", "rightshoulder"...); "" when SDL has none. */
const char* lsdl_pad_button_name(int32_t button);
/* SDL's name of gamepad axis `axis` ("leftx", "lefttrigger"...); "" when SDL has none. */
const char* lsdl_pad_axis_name(int32_t axis);
/* The scancode SDL gives a key name ("Escape", "F5", "Left Shift"; any letter case); 0 when it knows none. */
int32_t lsdl_scancode_from_name(const char* name);
/* SDL's name of a scancode ("Up", "Return", "X"); "" when it has none. */
const char* lsdl_scancode_name(int32_t scancode);
/* SDL's name of a scancode as the binding files write it: "None" for 0 and for a code SDL has no name for. */
const char* lsdl_scancode_name_or_none(int32_t scancode);
/* SDL's name of a key code ("F5", "X"); "" when it has none. The text may live in SDL's buffer until the next call. */
const char* lsdl_key_name(int32_t keycode);

#ifdef __cplusplus
}
#endif

#endif
