// The launcher core's one door to SDL (see launcher_sdl.h): the launcher window, its OpenGL context and display
// metrics, and the gamepads while the launcher is open (main thread); the names the binding stores read and write,
// which SDL answers from static tables, so they need no SDL_Init (any thread).
//
// Contents: window and OpenGL context; gamepads; events; names.
#include "launcher_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Wraps SDL2 behind plain C functions, so that callers handle int32_t ids, void pointers and text
// in place of SDL's types. SDL has to be started before windows, gamepads and events are used, and
// the OpenGL attributes requested before the window and its context are created. Gamepads are
// listed by instance id, opened by that id, then read and closed through the returned pointer. The
// event part drains SDL's queue and also feeds it with injected input. The asserts tie the
// header's own constants to SDL's, since callers compile without SDL's headers.
static_assert(int(LSDL_KMOD_LSHIFT) == int(KMOD_LSHIFT) && int(LSDL_KMOD_RSHIFT) == int(KMOD_RSHIFT));
static_assert(int(LSDL_KMOD_LCTRL) == int(KMOD_LCTRL) && int(LSDL_KMOD_RCTRL) == int(KMOD_RCTRL));
static_assert(int(LSDL_KMOD_LALT) == int(KMOD_LALT) && int(LSDL_KMOD_RALT) == int(KMOD_RALT));

namespace {

// Truncates to fit and ends the text with a null byte. Null text becomes "", and a null or
// zero-sized buffer is skipped, so callers may leave out an output they don't need.
void copy_out(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text ? text : "");
}

// SDL2 opens a game controller by device index, which shifts as devices come and go; the launcher keeps instance
// ids, so every call looks the index up again.
int device_index_of(int32_t id) {
  // A negative count, SDL's error result, runs no iteration and ends in -1, just as a disconnected
  // pad does.
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i)
    if (SDL_IsGameController(i) && SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

SDL_GameController* pad_of(void* pad) { return static_cast<SDL_GameController*>(pad); }

const char* or_empty(const char* s) { return s ? s : ""; }

}  // namespace

extern "C" {

// ---- Window and OpenGL context -----------------------------------------------------------------------------------

int lsdl_launcher_init(char* err, size_t err_size) {
  // SDL expects this before SDL_Init in a program that does not use SDL's own main. The hint below
  // also comes first, so that it is in place when the joystick drivers start.
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) == 0) return 1;
  copy_out(err, err_size, SDL_GetError());
  return 0;
}

int lsdl_video_running(void) { return SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0; }

void lsdl_quit(void) { SDL_Quit(); }

const char* lsdl_error(void) {
  const char* e = SDL_GetError();
  return e ? e : "";
}

void lsdl_runtime_version(int* major, int* minor, int* micro, const char** revision) {
  SDL_version v;
  SDL_GetVersion(&v);
  if (major) *major = v.major;
  if (minor) *minor = v.minor;
  if (micro) *micro = v.patch;
  if (revision) *revision = SDL_GetRevision();
}

// Call this before lsdl_create_window: SDL applies the attributes when it creates the window and
// context, so later changes do not reach an existing one.
void lsdl_request_gl_33_core(void) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

SDL_Window* lsdl_create_window(const char* title, int width, int height, int hidden) {
  // With high density allowed, the drawable can have more pixels than the window has units.
  // Rendering needs lsdl_drawable_size, while layout and pointer positions use lsdl_window_size.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
}

void lsdl_destroy_window(SDL_Window* window) {
  if (window) SDL_DestroyWindow(window);
}

void* lsdl_create_gl_context(SDL_Window* window) {
  SDL_GLContext ctx = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!ctx) return nullptr;
  SDL_GL_MakeCurrent(window, ctx);
  // The swap interval belongs to the current context, so the context is made current first.
  SDL_GL_SetSwapInterval(1);
  return ctx;
}

void lsdl_delete_gl_context(void* context) {
  if (context) SDL_GL_DeleteContext(context);
}

void lsdl_swap_window(SDL_Window* window) {
  if (window) SDL_GL_SwapWindow(window);
}

static int usable_bounds(int display, int* x, int* y, int* w, int* h) {
  SDL_Rect r;
  // SDL_GetWindowDisplayIndex returns a negative index on failure, which is turned away here. On a
  // 0 result the four outputs are left unwritten, so callers must test it before using them.
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0) return 0;
  *x = r.x, *y = r.y, *w = r.w, *h = r.h;
  return 1;
}

int lsdl_primary_usable_bounds(int* x, int* y, int* w, int* h) { return usable_bounds(0, x, y, w, h); }

int lsdl_window_usable_bounds(SDL_Window* window, int* x, int* y, int* w, int* h) {
  return window ? usable_bounds(SDL_GetWindowDisplayIndex(window), x, y, w, h) : 0;
}

void lsdl_window_borders(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
  int t = 0, l = 0, b = 0, r = 0;
  // Resets all four after a failure, so the outputs are written in every case and never hold a
  // partial answer.
  if (!window || SDL_GetWindowBordersSize(window, &t, &l, &b, &r) != 0) t = l = b = r = 0;
  *top = t, *left = l, *bottom = b, *right = r;
}

void lsdl_window_size(SDL_Window* window, int* w, int* h) {
  *w = *h = 0;
  // The outputs were zeroed above, so a null window reads as 0 x 0.
  if (window) SDL_GetWindowSize(window, w, h);
}

void lsdl_drawable_size(SDL_Window* window, int* w, int* h) {
  *w = *h = 0;
  if (window) SDL_GL_GetDrawableSize(window, w, h);
}

float lsdl_window_hdpi(SDL_Window* window) {
  float hdpi = 0.0f;
  if (!window || SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window), nullptr, &hdpi, nullptr) != 0) return 0.0f;
  return hdpi;
}

void lsdl_set_window_size(SDL_Window* window, int w, int h) {
  if (window) SDL_SetWindowSize(window, w, h);
}

void lsdl_set_window_position(SDL_Window* window, int x, int y) {
  if (window) SDL_SetWindowPosition(window, x, y);
}

void lsdl_center_window(SDL_Window* window) {
  if (window) SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void lsdl_maximize_window(SDL_Window* window) {
  if (window) SDL_MaximizeWindow(window);
}

int lsdl_set_window_icon_rgba(SDL_Window* window, void* rgba, int w, int h) {
  if (!window || !rgba || w <= 0 || h <= 0) return 0;
  // The surface borrows the caller's pixels rather than copying them, with rows packed at four
  // bytes a pixel: a 64-pixel-wide icon has a pitch of 256. SDL keeps its own copy of the icon, so
  // the surface can be freed at once, and freeing it leaves `rgba` to the caller.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return 0;
  SDL_SetWindowIcon(window, s);
  SDL_FreeSurface(s);
  return 1;
}

// ---- Gamepads ------------------------------------------------------------------------------------------------------

int lsdl_gamepad_ids(int32_t* ids, int cap) {
  int count = 0;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    // A negative instance id means SDL could not identify the device at this index, so it is not
    // counted.
    if (id < 0) continue;
    // Counting goes on past `cap`: with three pads and a cap of 2, two ids are written and 3 is
    // returned. Null `ids` just counts. Callers must therefore limit their reading to the smaller
    // of the result and `cap`.
    if (ids && count < cap) ids[count] = id;
    ++count;
  }
  return count;
}

int lsdl_gamepad_describe(int32_t id, char* name, size_t name_size, char* guid, size_t guid_size) {
  const int i = device_index_of(id);
  // Both outputs are filled even when the pad is gone, so the caller gets empty text and not what
  // the buffers held before.
  copy_out(name, name_size, i < 0 ? "" : SDL_GameControllerNameForIndex(i));
  // Holds 32 hex digits and the closing null byte.
  char text[33] = "";
  if (i >= 0) {
    const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
    static const SDL_JoystickGUID zero = {};
    // An all-zero GUID means SDL has none, so it is reported as "" and not as 32 zeros.
    if (std::memcmp(&g, &zero, sizeof g) != 0) SDL_JoystickGetGUIDString(g, text, sizeof text);
  }
  copy_out(guid, guid_size, text);
  return i < 0 ? 0 : 1;
}

void* lsdl_gamepad_open(int32_t id) {
  // The index is looked up right before opening, since it may have shifted since the ids were
  // listed. SDL counts opens of the same pad, so each successful one needs its own
  // lsdl_gamepad_close.
  const int i = device_index_of(id);
  return i < 0 ? nullptr : SDL_GameControllerOpen(i);
}

void lsdl_gamepad_close(void* pad) {
  if (pad) SDL_GameControllerClose(pad_of(pad));
}

void lsdl_gamepad_mapping(void* pad, char* out, size_t size) {
  // SDL allocates this text for the caller, so it is copied out and then released with SDL_free,
  // not with free or delete.
  char* m = pad ? SDL_GameControllerMapping(pad_of(pad)) : nullptr;
  copy_out(out, size, m);
  if (m) SDL_free(m);
}

int lsdl_gamepad_button(void* pad, int b) {
  // Callers may ask for indexes up to LSDL_PAD_BUTTONS, which can exceed SDL's own count. The
  // surplus reads as not pressed and never reaches the cast.
  if (!pad || b < 0 || b >= SDL_CONTROLLER_BUTTON_MAX) return 0;
  return SDL_GameControllerGetButton(pad_of(pad), SDL_GameControllerButton(b)) ? 1 : 0;
}

int lsdl_gamepad_axis(void* pad, int a) {
  if (!pad || a < 0 || a >= SDL_CONTROLLER_AXIS_MAX) return 0;
  return SDL_GameControllerGetAxis(pad_of(pad), SDL_GameControllerAxis(a));
}

int lsdl_gamepad_has_gyro(void* pad) {
  return pad && SDL_GameControllerHasSensor(pad_of(pad), SDL_SENSOR_GYRO) ? 1 : 0;
}

int lsdl_gamepad_enable_gyro(void* pad, int on) {
  // SDL leaves sensors off until they are enabled, so this has to succeed before
  // lsdl_gamepad_read_gyro can give live values.
  return pad && SDL_GameControllerSetSensorEnabled(pad_of(pad), SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0;
}

int lsdl_gamepad_read_gyro(void* pad, float out[3]) {
  return pad && SDL_GameControllerGetSensorData(pad_of(pad), SDL_SENSOR_GYRO, out, 3) == 0;
}

static_assert(int(LSDL_PAD_AXES) == int(SDL_CONTROLLER_AXIS_MAX), "the launcher reads both sticks and both triggers");
// SDL may number fewer buttons than the header allows for, but not more, or the extra ones would
// have no bit.
static_assert(int(LSDL_PAD_BUTTONS) >= int(SDL_CONTROLLER_BUTTON_MAX), "every button SDL numbers has a bit");

// ---- Events -----------------------------------------------------------------------------------------------------

int lsdl_wait_events(int timeout_ms) {
  int closing = 0;
  SDL_Event e;
  // Returns 0 both on a timeout and on an error. On success the first event has already been taken
  // from the queue, so the loop below examines it before polling for more.
  if (!SDL_WaitEventTimeout(&e, timeout_ms)) return 0;
  do {
    // The flag stays set while the rest of the queue is drained, so a close request followed by
    // other events is still reported.
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) closing = 1;
  } while (SDL_PollEvent(&e));
  return closing;
}

const char* lsdl_getenv(const char* name) { return name ? SDL_getenv(name) : nullptr; }

int32_t lsdl_key_from_name(const char* name) {
  if (!name || !*name) return 0;
  const SDL_Keycode k = SDL_GetKeyFromName(name);
  return k == SDLK_UNKNOWN ? 0 : int32_t(k);
}

static Uint32 window_id(SDL_Window* window) { return window ? SDL_GetWindowID(window) : 0; }

void lsdl_push_key(SDL_Window* window, int32_t keycode) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id(window);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDL_Keycode(keycode);
  // Fills in the scancode as well, so the event serves readers that go by physical key as well as
  // those that go by key code.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(SDL_Keycode(keycode));
  e.key.keysym.mod = KMOD_NONE;
  // SDL_PushEvent copies the event, so the same struct can be altered and pushed again as the
  // key-up.
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void lsdl_push_click(SDL_Window* window, float x, float y) {
  // Drops the fraction, so 10.9 becomes 10. Warp and events share these whole coordinates.
  const int ix = int(x), iy = int(y);
  if (window) SDL_WarpMouseInWindow(window, ix, iy);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(window);
  e.motion.x = ix;
  e.motion.y = iy;
  SDL_PushEvent(&e);
  // SDL_Event is a union: without clearing it, the motion fields would show through as button
  // fields.
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_id(window);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = ix;
  e.button.y = iy;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

int lsdl_push_text(SDL_Window* window, const char* text) {
  // Leaves one byte of the event's text array for the closing null, which the zeroed event
  // supplies.
  constexpr size_t kPiece = sizeof(SDL_TextInputEvent::text) - 1;
  static_assert(kPiece == 31, "SDL2's text event holds 32 bytes");
  int pushed = 0;
  const size_t n = text ? std::strlen(text) : 0;
  for (size_t at = 0; at < n;) {
    // For 30 ASCII letters followed by a two-byte character, the first cut at 31 would fall inside
    // that character. It backs off to 30, and the next event carries the remaining two bytes.
    size_t len = std::min(kPiece, n - at);
    // Back off continuation bytes (10xxxxxx) so that no character is split between two events.
    if (at + len < n)
      while (len > 0 && (static_cast<unsigned char>(text[at + len]) & 0xC0) == 0x80) --len;
    // Backing off reaches 0 only when a whole piece of continuation bytes follows. Without this
    // line `at` would stop advancing and the loop would never end.
    if (len == 0) len = std::min(kPiece, n - at);  // not UTF-8: cut where the event ends
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(window);
    std::memcpy(e.text.text, text + at, len);
    // Only events SDL queued are counted. One that was filtered out or failed is skipped, and the
    // text still moves on.
    if (SDL_PushEvent(&e) == 1) ++pushed;
    at += len;
  }
  return pushed;
}

void lsdl_push_pad_button(uint8_t button) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = 42;
  e.cbutton.button = button;
  SDL_PushEvent(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  SDL_PushEvent(&e);
}

// Sends one motion and no return to rest, so letting go of a stick takes another call with value
// 0.
void lsdl_push_pad_axis(uint8_t axis, int16_t value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = 42;
  e.caxis.axis = axis;
  e.caxis.value = value;
  SDL_PushEvent(&e);
}

// ---- Names -------------------------------------------------------------------------------------------------------
const char* lsdl_pad_button_name(int32_t button) {
  // Checked before the cast, so a number from a binding that SDL does not know gives "" and no
  // invalid enum value.
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return "";
  return or_empty(SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button)));
}

const char* lsdl_pad_axis_name(int32_t axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return "";
  return or_empty(SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis)));
}

int32_t lsdl_scancode_from_name(const char* name) {
  if (!name || !*name) return 0;
  // A scancode names a physical key position and is not interchangeable with the key code from
  // lsdl_key_from_name. An unknown name gives SDL_SCANCODE_UNKNOWN, which is 0.
  return int32_t(SDL_GetScancodeFromName(name));
}

const char* lsdl_scancode_name(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  return or_empty(SDL_GetScancodeName(SDL_Scancode(scancode)));
}

const char* lsdl_scancode_name_or_none(int32_t scancode) {
  const char* name = lsdl_scancode_name(scancode);
  // Relies on lsdl_scancode_name returning "" and never null, so the first character can be read
  // directly.
  return *name ? name : "None";
}

const char* lsdl_key_name(int32_t keycode) {
  if (keycode == 0) return "";
  return or_empty(SDL_GetKeyName(SDL_Keycode(keycode)));
}

}  // extern "C"
