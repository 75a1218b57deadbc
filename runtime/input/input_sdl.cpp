// SDL2 behind the input layer: name lookups, keyboard and mouse state, haptic calls. Called by the keybinds, the
// host key map, the input mapping and JogCon force feedback. Main (guest) thread.
#include "input/input_sdl.h"

#include <SDL.h>

#include <cstring>

// Turns SDL2 calls into plain integers, flags and small structs for the rest of the input code.
// Keyboard, mouse-button and haptic calls go through two tables, reached by s_device_state and
// s_haptics, which start at the SDL versions and can be swapped; the other functions call SDL
// directly. Pushed keys travel in a loop: input_sdl_push_key tags and queues an event, the event
// drain hands it to input_sdl_note_event, and sdl_keyboard_state lays the recorded key over SDL's
// own state. The tables' pointers and the pushed-key record are unguarded statics, so the calls
// belong on one thread.
static_assert(kInputScancodeCount == SDL_NUM_SCANCODES, "keyboard states are indexed by SDL's scancodes");
// The bits cross this layer unconverted: psx_jogcon_haptic_open tests SDL_HapticQuery's mask with
// them directly, so a mismatch would create effects the device never offered.
static_assert(kInputHapticConstant == SDL_HAPTIC_CONSTANT && kInputHapticSpring == SDL_HAPTIC_SPRING,
              "haptic feature bits are SDL's");

// ---------------------------------------------------------------------------------------------------------------
// Names

int32_t input_sdl_scancode_from_name(const char* name) {
  // 0 is SDL_SCANCODE_UNKNOWN, so an empty name and a failed lookup give the caller the same
  // answer.
  if (!name || !*name) return 0;
  return (int32_t)SDL_GetScancodeFromName(name);
}

int32_t input_sdl_key_from_name(const char* name) {
  if (!name || !*name) return 0;
  // Keys without a character have bit 30 set over their scancode (F5, scancode 62, is 0x4000003E),
  // which still fits a positive int32_t.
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

// Pushed keys carry this in the key record's spare word; SDL leaves it 0 in the events it makes itself.
constexpr uint32_t kPushedKeyTag = 0x4B444254u;
// One flag per scancode, 1 from the drained key-down of a pushed key to its drained key-up. Only
// input_sdl_note_event writes it.
static uint8_t s_pushed_keys[kInputScancodeCount];
// Number of flags set in s_pushed_keys. It has to move in step with them, because 0 makes
// sdl_keyboard_state skip the merge.
static int s_pushed_held = 0;

// Returns SDL's live array, or s_merged while a pushed key is held. s_merged is a snapshot that
// the next call overwrites, so fetch the pointer anew for each reading instead of keeping it.
static const uint8_t* sdl_keyboard_state(void) {
  static const uint8_t s_none[kInputScancodeCount] = {};
  static uint8_t s_merged[kInputScancodeCount];
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  // Callers index all 512 entries; SDL2 always has that many, but never hand out a shorter array.
  const uint8_t* real = state && count >= kInputScancodeCount ? state : s_none;
  if (!s_pushed_held) return real;
  // OR keeps the two sources independent: releasing a pushed key leaves the key down if it is also
  // held on the real keyboard.
  for (int k = 0; k < kInputScancodeCount; ++k) s_merged[k] = real[k] | s_pushed_keys[k];
  return s_merged;
}

void input_sdl_note_event(const SDL_Event& e) {
  // The type is tested first because SDL_Event is a union, and keysym has a meaning only in key
  // events.
  if ((e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) || e.key.keysym.unused != kPushedKeyTag) return;
  const int sc = int(e.key.keysym.scancode);
  // input_sdl_push_key does not check the range of its scancode, so this test is what keeps the
  // index inside s_pushed_keys.
  if (sc <= 0 || sc >= kInputScancodeCount) return;
  const uint8_t down = e.type == SDL_KEYDOWN ? 1 : 0;
  // Counts changes, not events, and so must run before the flag is stored: down, down, up moves
  // the count 1, 1, 0, and a key-up with no earlier key-down leaves it alone.
  if (s_pushed_keys[sc] != down) s_pushed_held += down ? 1 : -1;
  s_pushed_keys[sc] = down;
}

static uint32_t sdl_mouse_buttons(void) { return (uint32_t)SDL_GetMouseState(nullptr, nullptr); }

// Filled by position, in the field order of InputSdlDeviceState.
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
  // SDL_HapticEffect is a union of effect layouts. Clearing all of it leaves delay, trigger
  // button, envelope and the unused axes at 0 whichever layout is filled in below.
  std::memset(&out, 0, sizeof out);
  // Any type other than spring is built as a constant force.
  if (e->type == kInputHapticSpring) {
    out.condition.type = SDL_HAPTIC_SPRING;
    out.condition.length = e->length_ms;
    out.condition.right_sat[0] = e->right_sat;
    out.condition.left_sat[0] = e->left_sat;
    out.condition.right_coeff[0] = e->right_coeff;
    out.condition.left_coeff[0] = e->left_coeff;
  } else {
    out.constant.type = SDL_HAPTIC_CONSTANT;
    // A Cartesian direction is a vector: the (1, 0, 0) from constant_effect lies along the first
    // axis, and the sign of level chooses which way the force pushes.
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
// SDL counts subsystem initialisations. psx_jogcon_haptic_open asks was_init first, so it adds a
// count only when the subsystem is down.
static bool sdl_haptic_init(void) { return SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0; }
static SDL_Haptic* sdl_haptic_open(SDL_Joystick* joystick) { return SDL_HapticOpenFromJoystick(joystick); }
static uint32_t sdl_haptic_query(SDL_Haptic* h) { return SDL_HapticQuery(h); }

static int sdl_haptic_new_effect(SDL_Haptic* h, const InputHapticEffect* e) {
  // SDL keeps its own copy of the effect, so a local is enough here and in the update below.
  SDL_HapticEffect effect = sdl_effect(e);
  return SDL_HapticNewEffect(h, &effect);
}

// SDL refuses an update that changes an effect's type, so an id must stay paired with the type it
// was created with, as ffb_play does.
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

// Filled by position, in the field order of InputSdlHaptics. Neighbours such as was_init and init
// share a signature, so swapping them would still compile.
static const InputSdlHaptics s_sdl_haptics = {
    sdl_haptic_was_init,      sdl_haptic_init,       sdl_haptic_open,        sdl_haptic_query,
    sdl_haptic_new_effect,    sdl_haptic_update_effect, sdl_haptic_run_effect, sdl_haptic_stop_effect,
    sdl_haptic_stop_all,      sdl_haptic_close,
};
static const InputSdlHaptics* s_haptics = &s_sdl_haptics;

const InputSdlHaptics* input_sdl_haptics(void) { return s_haptics; }

void input_sdl_set_haptics(const InputSdlHaptics* table) { s_haptics = table ? table : &s_sdl_haptics; }

// ---------------------------------------------------------------------------------------------------------------
// Clock, window and events

uint64_t input_sdl_now_ns(void) { return SDL_GetTicks64() * 1000000ull; }

// The 32-bit subtraction works across a wrap of the stamp: with now at 4294967301 ms (low half 5)
// and a stamp of 4294967291, the distance is 10 and the result is 4294967291 ms. A stamp slightly
// ahead of now gives a negative distance: now 100 and stamp 103 give -3, hence 103 ms.
uint64_t input_sdl_event_time_ns(uint32_t timestamp_ms, uint64_t now_ns) {
  const uint64_t now_ms = now_ns / 1000000ull;
  // SDL2 stamps events with the low 32 bits of SDL_GetTicks64; the signed distance puts the stamp back on 64 bits.
  const int64_t behind = (int32_t)((uint32_t)now_ms - timestamp_ms);
  // Without this the subtraction would go below zero and wrap to a huge time: at now 5 ms, a stamp
  // of 4294967290 is 11 ms behind.
  if (behind > 0 && (uint64_t)behind > now_ms) return 0;
  return (uint64_t)((int64_t)now_ms - behind) * 1000000ull;
}

uint32_t input_sdl_window_id(SDL_Window* window) { return window ? SDL_GetWindowID(window) : 0; }

bool input_sdl_window_focused(SDL_Window* window) {
  if (!window || SDL_GetKeyboardFocus() != window) return false;
  // Focus alone is not enough: a window that still holds it while hidden or minimised counts as
  // unfocused.
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

bool input_sdl_set_relative_mouse(bool on) { return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0; }

static_assert(kInputTouchMouseId == SDL_TOUCH_MOUSEID, "the touch mouse id is SDL's");

// The view starts zeroed, so fields that do not apply to the event's kind read 0.
InputSdlEventView input_sdl_event_view(const SDL_Event& e) {
  InputSdlEventView v{};
  v.kind = kInputEventOther;
  // SDL's event structs all begin with type and timestamp, so the stamp can be read before the
  // type is known.
  v.timestamp_ms = e.common.timestamp;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      v.kind = e.type == SDL_KEYDOWN ? kInputEventKeyDown : kInputEventKeyUp;
      v.window_id = e.key.windowID;
      v.scancode = (int32_t)e.key.keysym.scancode;
      v.repeat = e.key.repeat ? 1 : 0;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      v.kind = e.type == SDL_MOUSEBUTTONDOWN ? kInputEventButtonDown : kInputEventButtonUp;
      v.window_id = e.button.windowID;
      v.button = e.button.button;
      v.mouse_id = e.button.which;
      break;
    case SDL_MOUSEMOTION:
      v.kind = kInputEventMotion;
      v.window_id = e.motion.windowID;
      v.mouse_id = e.motion.which;
      v.dx = e.motion.xrel;
      v.dy = e.motion.yrel;
      break;
    case SDL_WINDOWEVENT:
      v.window_id = e.window.windowID;
      // Other window events keep kInputEventOther but still carry their window id.
      if (e.window.event == SDL_WINDOWEVENT_HIDDEN) v.kind = kInputEventWindowHidden;
      else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) v.kind = kInputEventWindowMinimized;
      else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) v.kind = kInputEventWindowFocusLost;
      break;
    default:
      break;
  }
  return v;
}

// ---------------------------------------------------------------------------------------------------------------
// Gamepads

int input_sdl_joystick_count(void) {
  const int n = SDL_NumJoysticks();
  // SDL reports failure as a negative number; 0 lets callers loop over indices without a separate
  // check.
  return n > 0 ? n : 0;
}

bool input_sdl_joystick_is_gamepad(int index) { return SDL_IsGameController(index) == SDL_TRUE; }

int32_t input_sdl_joystick_instance(int index) { return (int32_t)SDL_JoystickGetDeviceInstanceID(index); }

static bool guid_text(SDL_JoystickGUID guid, char* out, size_t size) {
  if (!out || size == 0) return false;
  // Cleared before the checks, so each later failure leaves an empty string and not stale text.
  out[0] = '\0';
  // 32 digits and the terminator. SDL would cut the text to a shorter buffer, and a cut GUID would
  // match no stored one.
  if (size < 33) return false;
  static const SDL_JoystickGUID kZero = {};
  if (std::memcmp(&guid, &kZero, sizeof guid) == 0) return false;  // SDL's answer for a bad index
  SDL_JoystickGetGUIDString(guid, out, (int)size);
  return out[0] != '\0';
}

bool input_sdl_joystick_guid(int index, char* out, size_t size) {
  if (index < 0 || index >= input_sdl_joystick_count()) {
    if (out && size) out[0] = '\0';
    return false;
  }
  return guid_text(SDL_JoystickGetDeviceGUID(index), out, size);
}

SDL_GameController* input_sdl_gamepad_open(int index) { return SDL_GameControllerOpen(index); }

SDL_GameController* input_sdl_gamepad_from_instance(int32_t instance) {
  // -1 is how PlayerInput records that no gamepad is open, so negative instances are answered
  // without asking SDL.
  return instance < 0 ? nullptr : SDL_GameControllerFromInstanceID((SDL_JoystickID)instance);
}

void input_sdl_gamepad_close(SDL_GameController* pad) {
  if (pad) SDL_GameControllerClose(pad);
}

bool input_sdl_gamepad_connected(SDL_GameController* pad) {
  return pad && SDL_GameControllerGetAttached(pad) == SDL_TRUE;
}

int32_t input_sdl_gamepad_instance(SDL_GameController* pad) {
  SDL_Joystick* j = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
  return j ? (int32_t)SDL_JoystickInstanceID(j) : -1;
}

bool input_sdl_gamepad_guid(SDL_GameController* pad, char* out, size_t size) {
  SDL_Joystick* j = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
  if (!j) {
    if (out && size) out[0] = '\0';
    return false;
  }
  return guid_text(SDL_JoystickGetGUID(j), out, size);
}

const char* input_sdl_gamepad_name(SDL_GameController* pad) { return pad ? SDL_GameControllerName(pad) : nullptr; }

// The joystick belongs to the controller and must not be used or closed by itself once the
// controller's last reference is gone.
SDL_Joystick* input_sdl_gamepad_joystick(SDL_GameController* pad) {
  return pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
}

bool input_sdl_gamepad_button(SDL_GameController* pad, int button) {
  if (!pad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  return SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)button) != 0;
}

int16_t input_sdl_gamepad_axis(SDL_GameController* pad, int axis) {
  if (!pad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
  return SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis);
}

// Tells a missing axis from a centred one, since input_sdl_gamepad_axis returns 0 for both.
bool input_sdl_gamepad_has_axis(SDL_GameController* pad, int axis) {
  if (!pad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return false;
  return SDL_GameControllerHasAxis(pad, (SDL_GameControllerAxis)axis) == SDL_TRUE;
}

bool input_sdl_gamepad_rumble(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms) {
  return pad && SDL_GameControllerRumble(pad, low, high, ms) == 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Pushed events

int32_t input_sdl_key_from_scancode(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  // The answer follows the current keyboard layout, so one scancode can give different key codes
  // on different hosts.
  return (int32_t)SDL_GetKeyFromScancode((SDL_Scancode)scancode);
}

// SDL_PushEvent returns 1 when queued, 0 when an event filter dropped the event and a negative
// number on error, so a filtered event counts as not pushed. SDL copies the event and stamps its
// time itself, which is why the callers can pass a local with no timestamp.
static bool push(SDL_Event* e) { return SDL_PushEvent(e) == 1; }

bool input_sdl_push_key(uint32_t window_id, int32_t scancode, bool down, uint16_t mod) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window_id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = (SDL_Scancode)scancode;
  e.key.keysym.sym = input_sdl_key_from_scancode(scancode);
  e.key.keysym.mod = mod;
  // Without the tag input_sdl_note_event would ignore the event and the key would never show in
  // the polled keyboard state.
  e.key.keysym.unused = kPushedKeyTag;
  return push(&e);
}

bool input_sdl_push_gamepad_button(int32_t instance, int button, bool down) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  // Controller events carry the joystick instance, not the device index that
  // input_sdl_gamepad_open takes.
  e.cbutton.which = (SDL_JoystickID)instance;
  e.cbutton.button = (Uint8)button;
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return push(&e);
}

bool input_sdl_push_mouse_motion(uint32_t window_id, float x, float y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id;
  // The casts drop the fraction toward zero: 12.9 becomes 12.
  e.motion.x = (Sint32)x;  // SDL2's mouse coordinates are whole pixels
  e.motion.y = (Sint32)y;
  return push(&e);
}

bool input_sdl_push_mouse_button(uint32_t window_id, int button, bool down, float x, float y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window_id;
  e.button.button = (Uint8)button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  // Marks a single click; SDL does not work out double clicks for pushed events.
  e.button.clicks = 1;
  e.button.x = (Sint32)x;
  e.button.y = (Sint32)y;
  return push(&e);
}

bool input_sdl_push_mouse_wheel(uint32_t window_id, float amount, float x, float y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = window_id;
  // The whole-step field loses fractions while preciseY keeps them: an amount of 0.5 gives y 0 and
  // preciseY 0.5.
  e.wheel.y = (Sint32)amount;
  e.wheel.preciseY = amount;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouseX = (Sint32)x;
  e.wheel.mouseY = (Sint32)y;
  return push(&e);
}
