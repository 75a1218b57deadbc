// The launcher core's one door to SDL: the names its binding stores read and write. SDL answers these from static
// tables, so nothing here needs SDL_Init. Any thread.
#include "launcher_sdl.h"

#include <SDL.h>

static_assert(int(LSDL_KMOD_LSHIFT) == int(KMOD_LSHIFT) && int(LSDL_KMOD_RSHIFT) == int(KMOD_RSHIFT));
static_assert(int(LSDL_KMOD_LCTRL) == int(KMOD_LCTRL) && int(LSDL_KMOD_RCTRL) == int(KMOD_RCTRL));
static_assert(int(LSDL_KMOD_LALT) == int(KMOD_LALT) && int(LSDL_KMOD_RALT) == int(KMOD_RALT));

namespace {
const char* or_empty(const char* s) { return s ? s : ""; }
}  // namespace

extern "C" {

const char* lsdl_pad_button_name(int32_t button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return "";
  return or_empty(SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button)));
}

const char* lsdl_pad_axis_name(int32_t axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return "";
  return or_empty(SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis)));
}

int32_t lsdl_scancode_from_name(const char* name) {
  if (!name || !*name) return 0;
  return int32_t(SDL_GetScancodeFromName(name));
}

const char* lsdl_scancode_name(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  return or_empty(SDL_GetScancodeName(SDL_Scancode(scancode)));
}

const char* lsdl_scancode_name_or_none(int32_t scancode) {
  const char* name = lsdl_scancode_name(scancode);
  return *name ? name : "None";
}

const char* lsdl_key_name(int32_t keycode) {
  if (keycode == 0) return "";
  return or_empty(SDL_GetKeyName(SDL_Keycode(keycode)));
}

}  // extern "C"
