// The host front end's thin SDL layer: the only host file that includes SDL. Message boxes, gamepad button names,
// the window icon; the video subsystem, hints, the game window and its fullscreen modes, display measurements and
// refresh rates, the OpenGL context attributes; the software presenter's renderer, streaming texture, staging
// buffer, drawing and read-back; the host frame's events, clock and keyboard modifiers; bezel artwork decoding.
// Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
typedef union SDL_Event SDL_Event;

// An integer rectangle of the presenters.
struct HostRect {
  int32_t x, y, w, h;
};

// A modal message box with no parent window and a warning (else an information) icon; waits for the player.
// Returns false when SDL could not show it (no display).
bool host_sdl_message_box(bool warning, const char* title, const char* text);
// SDL2's gamepad button for `name` (its own names, any case), -1 when it knows none.
int host_sdl_gamepad_button_from_string(const char* name);
// Sets the window's icon from psx_window_icon_path(argv0); does nothing on any failure.
extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0);

// ---- Video subsystem and hints --------------------------------------------------------------------------------------
// Starts SDL's video (and with `gamepads` its game-controller) subsystem unless already running; false with
// SDL's reason in *error.
bool host_sdl_video_init(bool gamepads, std::string* error);
// SDL_Quit: every subsystem and window SDL still holds.
void host_sdl_quit();
// A hint at normal priority, or at override priority.
void host_sdl_set_hint(const char* name, const char* value, bool override_priority = false);
// SDL's last error text.
const char* host_sdl_error();
// Throws away pending quit and window-close events.
void host_sdl_flush_quit_events();

// ---- The game window ---------------------------------------------------------------------------------------------
enum : uint32_t { kHostWindowOpenGL = 1, kHostWindowResizable = 2, kHostWindowHighDpi = 4, kHostWindowHidden = 8 };
// A centred window of w x h with those flags; null with SDL's reason in *error.
SDL_Window* host_sdl_create_window(const char* title, int w, int h, uint32_t flags, std::string* error);
void host_sdl_destroy_window(SDL_Window* window);
// The primary display's usable area; false (0 x 0) when SDL gives none.
bool host_sdl_usable_bounds(int* w, int* h);
// The height in pixels of the window's display (the primary one without a window): its current mode's height times
// the window's pixel density, rounded; 0 with no display.
int host_sdl_display_height_px(SDL_Window* window);
// Sets the window's size.
void host_sdl_set_window_size(SDL_Window* window, int w, int h);
// Window size and size in pixels; zeros without a window.
void host_sdl_window_size(SDL_Window* window, int* w, int* h, int* px_w, int* px_h);
bool host_sdl_window_hidden(SDL_Window* window);
// The window's title ("" without a window), and a new one.
std::string host_sdl_window_title(SDL_Window* window);
void host_sdl_set_window_title(SDL_Window* window, const char* title);
uint32_t host_sdl_window_flags(SDL_Window* window);
// The display the window is on, -1 when SDL reports none.
int host_sdl_window_display(SDL_Window* window);
// The refresh rate of the display's current mode in Hz, with the mode's size in *w x *h; 0 (and 0 x 0) when there
// is no mode or its rate is not positive.
double host_sdl_display_refresh_hz(int display, int* w, int* h);
// The highest refresh rate among the display's modes of w x h; 0 when none has a positive rate.
double host_sdl_display_max_refresh_hz(int display, int w, int h);

// ---- Software presenter ------------------------------------------------------------------------------------------
// The default renderer (no flags), null with SDL's reason in *error.
SDL_Renderer* host_sdl_create_default_renderer(SDL_Window* window, std::string* error);
void host_sdl_destroy_renderer(SDL_Renderer* renderer);
// The renderer's driver name ("opengl", "software", ...), "" for null.
const char* host_sdl_renderer_name(SDL_Renderer* renderer);
// Letterboxed logical presentation of w x h.
void host_sdl_renderer_logical_size(SDL_Renderer* renderer, int w, int h);
// Destroys the present texture (sdl_texture) and forgets its size.
void host_sdl_destroy_present_texture();
// True while an OpenGL context is current on this thread.
bool host_sdl_gl_context_current();
// The OpenGL context current on this thread (an SDL_GLContext), null when none.
void* host_sdl_gl_current_context();
// Turns the renderer's vsync on or off; false when SDL refused.
bool host_sdl_renderer_set_vsync(SDL_Renderer* renderer, bool on);
// Clears the whole target to opaque black.
void host_sdl_render_clear_black(SDL_Renderer* renderer);
// Copies the w x h rectangle of `pixels` (`pitch` bytes a row) into the texture at (x, y).
void host_sdl_texture_update(SDL_Texture* texture, int x, int y, int w, int h, const uint32_t* pixels, int pitch);
// Linear (else nearest) filtering when the texture is scaled; asks SDL only when the mode changes.
void host_sdl_texture_set_linear(SDL_Texture* texture, bool linear);
// Shows what was drawn; true (SDL2's present reports nothing) with a renderer.
bool host_sdl_render_present(SDL_Renderer* renderer);
// The renderer's output size in pixels; 0 x 0 without a renderer.
void host_sdl_render_output_size(SDL_Renderer* renderer, int* w, int* h);
// The renderer's whole current output as RGB rows (3 bytes a pixel, no gaps); false with SDL's reason.
bool host_sdl_render_read_rgb(SDL_Renderer* renderer, std::vector<uint8_t>* rgb, int* w, int* h, std::string* error);
extern "C" {
// Copies `src` of the texture (null: all of it) to `dst` of the target (null: all of it), with the integer
// rectangles as float rectangles.
void psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const HostRect* src, const HostRect* dst);
// An SDL renderer on `window`: flag 1 accelerated, flag 2 presents in step with the display; null on failure.
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags);
// sdl_pixel_buf holds at least `pixels` ARGB8888 pixels (grown, never shrunk; the old contents are not kept);
// false after "tovrik: failed to allocate %zu present pixels" when memory ran out.
int ensure_sdl_pixel_buf_capacity(size_t pixels);
// sdl_texture is an ARGB8888 streaming texture of at least w x h on sdl_renderer: kept when it is big enough, else
// replaced by one of the larger of the old and the asked size in each dimension, its scale mode from g_video_aa.
// 0, or -1 after "tovrik: SDL_CreateTexture %dx%d failed: %s".
int ensure_sdl_present_texture(int w, int h);
}

// ---- On-screen pictures ----------------------------------------------------------------------------------------------
// A cached texture for one on-screen picture, with the size and the renderer it was made for.
struct HostBlitSlot {
  SDL_Texture* texture;
  int32_t w, h;
  SDL_Renderer* renderer;
  uint32_t renderer_generation;
};
// The renderer's screen: its logical size when it has a positive one, else its output size; 0 x 0 without one.
void host_sdl_render_screen_size(SDL_Renderer* renderer, int* w, int* h);
// Lifts the renderer's logical size, so that drawing lands on output pixels, and gives back what it was (0 x 0
// when none); host_sdl_render_restore_logical_size puts it back.
void host_sdl_render_lift_logical_size(SDL_Renderer* renderer, int* w, int* h);
void host_sdl_render_restore_logical_size(SDL_Renderer* renderer, int w, int h);
// Copies the w x h ARGB8888 picture into the slot's streaming texture (made again, with alpha blending and nearest
// scaling, when the size or the renderer changed) and draws it at (x, y), dw x dh (0 or less: the picture's own
// size). A texture that cannot be made is skipped for this frame.
void host_sdl_blit_argb(SDL_Renderer* renderer, HostBlitSlot* slot, const uint32_t* pixels, int w, int h, int x, int y,
                        int dw, int dh);

// ---- The host frame's events, clock and keyboard ------------------------------------------------------------------
enum HostEventKind : uint32_t {
  kHostEventOther = 0,
  kHostEventQuit,        // the program was asked to quit, or the window to close
  kHostEventKeyDown,
  kHostEventPadAdded,
  kHostEventPadRemoved,
  kHostEventKeyUp,
};
// SDL's key codes of Escape and of the keys the pause and menu loops read.
constexpr int32_t kHostKeyEscape = 27;
constexpr int32_t kHostKeyBackspace = 8, kHostKeyReturn = 13, kHostKeySpace = 32;
constexpr int32_t kHostKeyRight = 0x4000004F, kHostKeyLeft = 0x40000050, kHostKeyDown = 0x40000051,
                  kHostKeyUp = 0x40000052;
struct HostEvent {
  uint32_t kind;
  int32_t key, scancode;  // key events
  uint32_t mods;          // key events: SDL's modifier state
  bool repeat, ctrl;      // key events: a key repeat; a Ctrl key is held
  int32_t instance;       // gamepad events: the joystick instance
  const SDL_Event* sdl;   // the event itself, valid until the next poll
};
// The next pending event; false when the queue is empty (or SDL's video is not running).
bool host_sdl_poll_event(HostEvent* out);
// Whether `pred` holds for a key press waiting in the queue (the first 64, oldest first), which stay queued; the
// event's `sdl` pointer is valid during the call only.
bool host_sdl_key_down_queued(bool (*pred)(const HostEvent&));
// SDL's clock in milliseconds.
uint64_t host_sdl_ticks_ms();
// The keyboard's modifier state in SDL's bits.
uint32_t host_sdl_key_mods();
// Reads the gamepads again / pumps the window system's events into SDL's queue.
void host_sdl_update_gamepads();
void host_sdl_pump_events();
// Waits `ms` milliseconds.
void host_sdl_delay(uint32_t ms);

// ---- Bezel artwork -----------------------------------------------------------------------------------------------
// The whole image file at `path` (PNG, JPEG or still WebP, within the replacement-image decoder's limits) decoded
// as RGBA rows; false with the reason in *error.
bool host_decode_rgba_file(const std::string& path, std::vector<uint8_t>* rgba, int* w, int* h, std::string* error);
