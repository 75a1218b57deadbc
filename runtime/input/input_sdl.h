// The thin layer between host input and SDL2: key, scancode and gamepad name lookups, the keyboard and mouse
// state, the haptic calls of JogCon force feedback, the window, event and clock views of the local mouse, game
// controllers, and the events debug injection pushes. The only input file pair that includes SDL; the rest of
// the input code speaks SDL3's vocabulary through it. Main (guest) thread, like every SDL input call.
//
// SDL3's gamepad is SDL2's game controller: buttons 0-20 and axes 0-5 carry the same numbers in both. SDL3's
// buttons 21-25 have no SDL2 counterpart; they are accepted wherever a number is stored and simply never fire.
// The keyboard and mouse state and the haptic calls go through replaceable tables, because SDL2 can neither set
// the keyboard state nor give a virtual joystick a haptic device; tests install their own.
#pragma once
#include <cstddef>
#include <cstdint>

// SDL2's opaque handles, declared exactly as SDL2 declares them so that this header needs no SDL include.
typedef struct _SDL_GameController SDL_GameController;
typedef struct _SDL_Joystick SDL_Joystick;
typedef struct _SDL_Haptic SDL_Haptic;
typedef struct SDL_Window SDL_Window;
typedef union SDL_Event SDL_Event;

// Number of entries in a keyboard state: scancodes 0 to 511.
constexpr int kInputScancodeCount = 512;

// ---------------------------------------------------------------------------------------------------------------
// Names. None of these need SDL to be initialised.

// SDL's scancode for a scancode name (case-insensitive, "Right Shift", "Return"...); 0 when unknown or null.
int32_t input_sdl_scancode_from_name(const char* name);
// SDL's key code for a key name ("F5", "Return", "s", "-"...); 0 when unknown or null.
int32_t input_sdl_key_from_name(const char* name);
// SDL's name of a scancode 1-511 ("Up", "Keypad +"); "" for an unnamed or out-of-range code. Static storage.
const char* input_sdl_scancode_name(int32_t scancode);
// SDL's name of a key code ("Return", "F8", "M" for 'm'); "" when it has none. The text stays valid until the
// next call (SDL keeps it in one static buffer for character keys).
const char* input_sdl_key_name(int32_t keycode);
// SDL's gamepad button for a name ("misc1", "paddle2"...), -1 when unknown.
int input_sdl_gamepad_button_from_string(const char* name);
// SDL's gamepad axis for a name ("leftx", "lefttrigger"...), -1 when unknown.
int input_sdl_gamepad_axis_from_string(const char* name);

// ---------------------------------------------------------------------------------------------------------------
// Keyboard and mouse state.

struct InputSdlDeviceState {
  // The current keyboard state: kInputScancodeCount flags indexed by scancode, 1 while the key is down.
  const uint8_t* (*keyboard_state)(void);
  // The mouse buttons held now: bit (button - 1) for buttons 1-5, SDL's button mask in both SDL versions.
  uint32_t (*mouse_buttons)(void);
};

// The state functions in force (SDL's unless a test replaced them). Never null.
const InputSdlDeviceState* input_sdl_device_state(void);
// Replaces the state functions; null restores SDL's. The table must outlive its use.
void input_sdl_set_device_state(const InputSdlDeviceState* table);

// ---------------------------------------------------------------------------------------------------------------
// Haptics, in the shape of SDL's haptic calls (the same in SDL2 and SDL3).

// Feature bits of `query`, equal to SDL's.
constexpr uint32_t kInputHapticConstant = 1u << 0;
constexpr uint32_t kInputHapticSpring = 1u << 7;

// One effect as the JogCon needs it: a constant force with a Cartesian direction, or a spring on the first axis.
struct InputHapticEffect {
  uint32_t type;          // kInputHapticConstant or kInputHapticSpring
  int32_t direction[3];   // Cartesian direction (constant force)
  uint32_t length_ms;
  int16_t level;          // constant force level
  uint16_t right_sat, left_sat;     // spring saturation on the first axis
  int16_t right_coeff, left_coeff;  // spring coefficients on the first axis
};

struct InputSdlHaptics {
  bool (*was_init)(void);                 // the haptic subsystem is up
  bool (*init)(void);                     // brings it up; false on failure
  SDL_Haptic* (*open_from_joystick)(SDL_Joystick* joystick);  // null when the joystick has no haptic device
  uint32_t (*query)(SDL_Haptic* haptic);  // supported feature bits
  int (*new_effect)(SDL_Haptic* haptic, const InputHapticEffect* effect);  // effect id, negative on failure
  bool (*update_effect)(SDL_Haptic* haptic, int effect, const InputHapticEffect* data);
  bool (*run_effect)(SDL_Haptic* haptic, int effect, uint32_t iterations);
  bool (*stop_effect)(SDL_Haptic* haptic, int effect);
  bool (*stop_all)(SDL_Haptic* haptic);
  void (*close)(SDL_Haptic* haptic);
};

// The haptic calls in force (SDL's unless a test replaced them). Never null.
const InputSdlHaptics* input_sdl_haptics(void);
// Replaces the haptic calls; null restores SDL's. The table must outlive its use.
void input_sdl_set_haptics(const InputSdlHaptics* table);

// ---------------------------------------------------------------------------------------------------------------
// Clock, window and events, as the local mouse sees them.

// Host nanoseconds on SDL's millisecond clock (SDL2 has no nanosecond one): SDL_GetTicks64() x 1000000. Event times
// (input_sdl_event_time_ns) stand on the same base, so they compare with it directly.
uint64_t input_sdl_now_ns(void);
// An event's 32-bit millisecond time stamp widened against `now_ns` (the stamp is taken as at most 2^31 ms in the
// past or future of now), in nanoseconds on the base of input_sdl_now_ns; 0 for a stamp before the clock's start.
uint64_t input_sdl_event_time_ns(uint32_t timestamp_ms, uint64_t now_ns);

// SDL's id of a window, 0 for null.
uint32_t input_sdl_window_id(SDL_Window* window);
// The window has SDL's keyboard focus and is neither hidden nor minimised; false for null.
bool input_sdl_window_focused(SDL_Window* window);
// Switches SDL2's relative mouse mode (global in SDL2, it follows the focused window); true on success.
bool input_sdl_set_relative_mouse(bool on);

// What an event means to the local mouse.
enum InputSdlEventKind : uint32_t {
  kInputEventOther = 0,
  kInputEventKeyDown,
  kInputEventKeyUp,
  kInputEventButtonDown,
  kInputEventButtonUp,
  kInputEventMotion,
  kInputEventWindowHidden,     // the window was hidden
  kInputEventWindowMinimized,  // the window was minimised
  kInputEventWindowFocusLost,  // the window lost keyboard focus
};

// Mouse id of SDL2's touch-synthesised mouse events (SDL_TOUCH_MOUSEID).
constexpr uint32_t kInputTouchMouseId = 0xFFFFFFFFu;

struct InputSdlEventView {
  uint32_t kind;          // InputSdlEventKind
  uint32_t timestamp_ms;  // SDL's stamp
  uint32_t window_id;     // the window the event belongs to (0 when it has none)
  int32_t scancode;       // key events
  uint8_t repeat;         // key events: a key-repeat
  uint8_t button;         // button events: SDL's button number, 1 left to 5
  uint32_t mouse_id;      // button and motion events: SDL's mouse id (kInputTouchMouseId for touch)
  double dx, dy;          // motion events: the relative motion
};

// The view of an SDL event. Never fails: events of no interest are kInputEventOther with their stamp.
InputSdlEventView input_sdl_event_view(const SDL_Event& event);

// ---------------------------------------------------------------------------------------------------------------
// Gamepads: SDL2 game controllers. SDL2 opens a controller by device index while players remember joystick
// instances; indices run from 0 to input_sdl_joystick_count() - 1 and change as devices come and go.

// SDL's joystick count (0 before the joystick subsystem is up).
int input_sdl_joystick_count(void);
// The joystick at `index` has a game controller mapping.
bool input_sdl_joystick_is_gamepad(int index);
// Its joystick instance, -1 for a bad index.
int32_t input_sdl_joystick_instance(int index);
// Its GUID as 32 lower-case hexadecimal digits into `out` (at least 33 bytes); false (and "" when size allows) for
// a bad index or a short buffer.
bool input_sdl_joystick_guid(int index, char* out, size_t size);
// Opens the controller at `index` (SDL counts the references), null on failure.
SDL_GameController* input_sdl_gamepad_open(int index);
// The controller already open for a joystick instance, null when nobody has it open. Adds no reference.
SDL_GameController* input_sdl_gamepad_from_instance(int32_t instance);
// Drops one reference; null is ignored.
void input_sdl_gamepad_close(SDL_GameController* pad);
// The controller is still attached.
bool input_sdl_gamepad_connected(SDL_GameController* pad);
// Its joystick instance, -1 when SDL has no joystick for it.
int32_t input_sdl_gamepad_instance(SDL_GameController* pad);
// Its joystick GUID, as input_sdl_joystick_guid.
bool input_sdl_gamepad_guid(SDL_GameController* pad, char* out, size_t size);
// Its name, null when it has none.
const char* input_sdl_gamepad_name(SDL_GameController* pad);
// Its joystick (for the haptic device), null when none.
SDL_Joystick* input_sdl_gamepad_joystick(SDL_GameController* pad);
// Button `button` is held; false for a null pad or a button SDL2 does not have (SDL3's 21-25 included).
bool input_sdl_gamepad_button(SDL_GameController* pad, int button);
// Axis `axis` (0..5: left x/y, right x/y, left and right trigger); 0 for a null pad or another axis.
int16_t input_sdl_gamepad_axis(SDL_GameController* pad, int axis);
// The controller's mapping has axis `axis`.
bool input_sdl_gamepad_has_axis(SDL_GameController* pad, int axis);
// Plays rumble at the two motor levels for `ms` (0, 0, 0 stops it); true when SDL accepted it.
bool input_sdl_gamepad_rumble(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms);

// ---------------------------------------------------------------------------------------------------------------
// Pushed events (debug injection): each returns whether SDL queued the event. They reach the event drain only;
// SDL's polled mouse and controller state stays as it was. A pushed key is marked as ours: once the drain has
// handed it to input_sdl_note_event, the keyboard state of SDL's table holds it down until its key-up is drained,
// so the pads see it as they see a real key.

// The key code SDL gives a scancode with no modifiers.
int32_t input_sdl_key_from_scancode(int32_t scancode);
bool input_sdl_push_key(uint32_t window_id, int32_t scancode, bool down, uint16_t mod);
// Every drained event passes here first; only a pushed key changes anything.
void input_sdl_note_event(const SDL_Event& event);
bool input_sdl_push_gamepad_button(int32_t instance, int button, bool down);
bool input_sdl_push_mouse_motion(uint32_t window_id, float x, float y);
bool input_sdl_push_mouse_button(uint32_t window_id, int button, bool down, float x, float y);
bool input_sdl_push_mouse_wheel(uint32_t window_id, float amount, float x, float y);
