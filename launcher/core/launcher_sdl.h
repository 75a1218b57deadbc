/* The launcher core's one door to SDL (SDL2 standing in for SDL3): the launcher window with its OpenGL context and
 * display metrics, and the gamepads while the launcher is open (main thread, the thread that started SDL); and the
 * names the binding stores read and write, with the modifier bits of a key event, which need no SDL_Init (any
 * thread). Only launcher_sdl.cpp includes SDL; the window, input, image and binding files call these. */
#ifndef TOVRIK_LAUNCHER_SDL_H
#define TOVRIK_LAUNCHER_SDL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* ---- Window and OpenGL context ---------------------------------------------------------------------------------- */

/* Starts SDL's video, game controller and sensor subsystems (each start counts; lsdl_quit ends them all), after
 * SDL_SetMainReady and the hint that lets SDL read PS5 pads through HIDAPI. 0 with SDL's reason in `err` on
 * failure. */
int lsdl_launcher_init(char* err, size_t err_size);
/* 1 while SDL's video subsystem is running. */
int lsdl_video_running(void);
void lsdl_quit(void);
/* SDL's error text ("" when none). */
const char* lsdl_error(void);
/* The SDL library really loaded (not the headers built against) and its source revision. */
void lsdl_runtime_version(int* major, int* minor, int* micro, const char** revision);

/* Asks for an OpenGL 3.3 core context, double-buffered, without a depth buffer. */
void lsdl_request_gl_33_core(void);
/* An OpenGL window, resizable and allowing high pixel density, at SDL's undefined position; hidden when `hidden`.
 * Null with SDL's reason in lsdl_error. */
struct SDL_Window* lsdl_create_window(const char* title, int width, int height, int hidden);
void lsdl_destroy_window(struct SDL_Window* window);
/* A context for the window made current with swap interval 1 (waits for vertical sync); null on failure. */
void* lsdl_create_gl_context(struct SDL_Window* window);
void lsdl_delete_gl_context(void* context);
void lsdl_swap_window(struct SDL_Window* window);

/* Usable area (without task bars) of the primary display, or of the display that holds `window`; 0 when SDL has
 * none. */
int lsdl_primary_usable_bounds(int* x, int* y, int* w, int* h);
int lsdl_window_usable_bounds(struct SDL_Window* window, int* x, int* y, int* w, int* h);
/* The decoration around the window; all 0 when SDL cannot tell (no window manager, or one that does not say). */
void lsdl_window_borders(struct SDL_Window* window, int* top, int* left, int* bottom, int* right);
/* Size in window coordinates, and the drawable size in pixels. */
void lsdl_window_size(struct SDL_Window* window, int* w, int* h);
void lsdl_drawable_size(struct SDL_Window* window, int* w, int* h);
/* Horizontal DPI of the window's display; 0 when SDL cannot tell. */
float lsdl_window_hdpi(struct SDL_Window* window);
void lsdl_set_window_size(struct SDL_Window* window, int w, int h);
void lsdl_set_window_position(struct SDL_Window* window, int x, int y);
void lsdl_center_window(struct SDL_Window* window);
void lsdl_maximize_window(struct SDL_Window* window);
/* Sets the window icon from `w` x `h` RGBA pixels (bytes R, G, B, A); 0 when SDL refused it. */
int lsdl_set_window_icon_rgba(struct SDL_Window* window, void* rgba, int w, int h);

/* ---- Gamepads --------------------------------------------------------------------------------------------------- */

enum { LSDL_PAD_BUTTONS = 26, LSDL_PAD_AXES = 6 };

/* Joystick instance ids of the connected devices SDL takes for gamepads, in SDL's order: how many there are, of
 * which at most `cap` are written. */
int lsdl_gamepad_ids(int32_t* ids, int cap);
/* SDL's name ("" when none) and GUID text (32 hex digits, "" when none) of the connected gamepad `id`; 0 when it is
 * no longer connected. */
int lsdl_gamepad_describe(int32_t id, char* name, size_t name_size, char* guid, size_t guid_size);
/* Opens the connected gamepad `id`; null when it cannot be opened. */
void* lsdl_gamepad_open(int32_t id);
void lsdl_gamepad_close(void* pad);
/* SDL's mapping text of an open pad ("" when none) into `out`. */
void lsdl_gamepad_mapping(void* pad, char* out, size_t size);
/* Button `b` (SDL's gamepad numbering, 0..25) down, and axis `a` (0..5: sticks, then triggers) in -32768..32767.
 * Buttons SDL does not number read up. */
int lsdl_gamepad_button(void* pad, int b);
int lsdl_gamepad_axis(void* pad, int a);
int lsdl_gamepad_has_gyro(void* pad);
/* 1 when SDL turned the gyroscope on or off as asked. */
int lsdl_gamepad_enable_gyro(void* pad, int on);
/* The gyroscope's three values (radians per second); 0 when it cannot be read. */
int lsdl_gamepad_read_gyro(void* pad, float out[3]);


/* ---- Events: the frame loop's wait and the automation's injected input ------------------------------------------- */

/* Waits up to `timeout_ms` for an event, then takes every queued one; 1 when one of them was SDL's quit or a
 * window-close request. */
int lsdl_wait_events(int timeout_ms);
/* The value of an environment variable as SDL reads it; null when unset. */
const char* lsdl_getenv(const char* name);
/* SDL's key code of a key name ("Return", "A", "F5"); 0 when it knows none. */
int32_t lsdl_key_from_name(const char* name);
/* A key press of `keycode` for the window (window id 0 without one): key-down (pressed) then key-up, no modifiers,
 * the scancode SDL gives the key code. */
void lsdl_push_key(struct SDL_Window* window, int32_t keycode);
/* A left click at (x, y) in window coordinates: the pointer warped there, then a motion, a button-down (pressed,
 * one click) and a button-up event for the window. */
void lsdl_push_click(struct SDL_Window* window, float x, float y);
/* Text typed into the window: SDL2's text event holds 32 bytes inline, so the text goes as pieces of at most 31
 * bytes, each cut at a UTF-8 character boundary. The number of events pushed. */
int lsdl_push_text(struct SDL_Window* window, const char* text);
/* Gamepad events of the automation's virtual pad, joystick id 42: a button-down and a button-up of `button` (their
 * state field left 0: the event type carries the direction), or one axis motion. */
void lsdl_push_pad_button(uint8_t button);
void lsdl_push_pad_axis(uint8_t axis, int16_t value);

/* ---- Names (no SDL_Init needed) --------------------------------------------------------------------------------- */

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
