// SDL2 behind the input layer: name lookups, keyboard and mouse state, haptic calls. Called by the keybinds, the
// host key map, the input mapping and JogCon force feedback. Main (guest) thread.
#include "input/input_sdl.h"

#include <SDL.h>

#include <cstring>

static_assert(kInputScancodeCount == SDL_NUM_SCANCODES, "keyboard states are indexed by SDL's scancodes");
static_assert(kInputHapticConstant == SDL_HAPTIC_CONSTANT && kInputHapticSpring == SDL_HAPTIC_SPRING,
              "haptic feature bits are SDL's");

// ---------------------------------------------------------------------------------------------------------------
// Names

int32_t input_sdl_scancode_from_name(const char* name) {
  if (!name || !*name) return 0;
  return (int32_t)SDL_GetScancodeFromName(name);
}

int32_t input_sdl_key_from_name(const char* name) {
  if (!name || !*name) return 0;
  return (int32_t)SDL_GetKeyFromName(name);
}

const char* input_sdl_scancode_name(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  const char* n = SDL_GetScancodeName((SDL_Scancode)scancode);
  return n ? n : "";
}

const char* input_sdl_key_name(int32_t keycode) {
  const char* n = SDL_GetKeyName((SDL_Keycode)keycode);
  return n ? n : "";
}

int input_sdl_gamepad_button_from_string(const char* name) {
  if (!name || !*name) return -1;
  return (int)SDL_GameControllerGetButtonFromString(name);  // SDL_CONTROLLER_BUTTON_INVALID is -1
}

int input_sdl_gamepad_axis_from_string(const char* name) {
  if (!name || !*name) return -1;
  return (int)SDL_GameControllerGetAxisFromString(name);  // SDL_CONTROLLER_AXIS_INVALID is -1
}

// ---------------------------------------------------------------------------------------------------------------
// Keyboard and mouse state

static const uint8_t* sdl_keyboard_state(void) {
  static const uint8_t s_none[kInputScancodeCount] = {};
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  // Callers index all 512 entries; SDL2 always has that many, but never hand out a shorter array.
  return state && count >= kInputScancodeCount ? state : s_none;
}

static uint32_t sdl_mouse_buttons(void) { return (uint32_t)SDL_GetMouseState(nullptr, nullptr); }

static const InputSdlDeviceState s_sdl_device_state = {sdl_keyboard_state, sdl_mouse_buttons};
static const InputSdlDeviceState* s_device_state = &s_sdl_device_state;

const InputSdlDeviceState* input_sdl_device_state(void) { return s_device_state; }

void input_sdl_set_device_state(const InputSdlDeviceState* table) {
  s_device_state = table ? table : &s_sdl_device_state;
}

// ---------------------------------------------------------------------------------------------------------------
// Haptics

static SDL_HapticEffect sdl_effect(const InputHapticEffect* e) {
  SDL_HapticEffect out;
  std::memset(&out, 0, sizeof out);
  if (e->type == kInputHapticSpring) {
    out.condition.type = SDL_HAPTIC_SPRING;
    out.condition.length = e->length_ms;
    out.condition.right_sat[0] = e->right_sat;
    out.condition.left_sat[0] = e->left_sat;
    out.condition.right_coeff[0] = e->right_coeff;
    out.condition.left_coeff[0] = e->left_coeff;
  } else {
    out.constant.type = SDL_HAPTIC_CONSTANT;
    out.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    out.constant.direction.dir[0] = e->direction[0];
    out.constant.direction.dir[1] = e->direction[1];
    out.constant.direction.dir[2] = e->direction[2];
    out.constant.length = e->length_ms;
    out.constant.level = e->level;
  }
  return out;
}

static bool sdl_haptic_was_init(void) { return SDL_WasInit(SDL_INIT_HAPTIC) != 0; }
static bool sdl_haptic_init(void) { return SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0; }
static SDL_Haptic* sdl_haptic_open(SDL_Joystick* joystick) { return SDL_HapticOpenFromJoystick(joystick); }
static uint32_t sdl_haptic_query(SDL_Haptic* h) { return SDL_HapticQuery(h); }

static int sdl_haptic_new_effect(SDL_Haptic* h, const InputHapticEffect* e) {
  SDL_HapticEffect effect = sdl_effect(e);
  return SDL_HapticNewEffect(h, &effect);
}

static bool sdl_haptic_update_effect(SDL_Haptic* h, int id, const InputHapticEffect* e) {
  SDL_HapticEffect effect = sdl_effect(e);
  return SDL_HapticUpdateEffect(h, id, &effect) == 0;
}

static bool sdl_haptic_run_effect(SDL_Haptic* h, int id, uint32_t iterations) {
  return SDL_HapticRunEffect(h, id, iterations) == 0;
}

static bool sdl_haptic_stop_effect(SDL_Haptic* h, int id) { return SDL_HapticStopEffect(h, id) == 0; }
static bool sdl_haptic_stop_all(SDL_Haptic* h) { return SDL_HapticStopAll(h) == 0; }
static void sdl_haptic_close(SDL_Haptic* h) { SDL_HapticClose(h); }

static const InputSdlHaptics s_sdl_haptics = {
    sdl_haptic_was_init,      sdl_haptic_init,       sdl_haptic_open,        sdl_haptic_query,
    sdl_haptic_new_effect,    sdl_haptic_update_effect, sdl_haptic_run_effect, sdl_haptic_stop_effect,
    sdl_haptic_stop_all,      sdl_haptic_close,
};
static const InputSdlHaptics* s_haptics = &s_sdl_haptics;

const InputSdlHaptics* input_sdl_haptics(void) { return s_haptics; }

void input_sdl_set_haptics(const InputSdlHaptics* table) { s_haptics = table ? table : &s_sdl_haptics; }
