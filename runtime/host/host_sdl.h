// The host front end's thin SDL layer: the only host file that includes SDL. Message boxes, gamepad button names,
// the window icon; the video subsystem, hints, the game window and its fullscreen modes, display measurements, the
// OpenGL context attributes; the software presenter's renderer, streaming texture and staging buffer; bezel
// artwork decoding. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;

// A modal message box with no parent window and a warning (else an information) icon; waits for the player.
// Returns false when SDL could not show it (no display).
bool host_sdl_message_box(bool warning, const char* title, const char* text);
// SDL2's gamepad button for `name` (its own names, any case), -1 when it knows none.
int host_sdl_gamepad_button_from_string(const char* name);
// Sets the window's icon from psx_window_icon_path(argv0); does nothing on any failure.
extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0);

// ---- Video subsystem and hints ---------------------------------------------------------------------------------------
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
// Window size and size in pixels; zeros without a window.
void host_sdl_window_size(SDL_Window* window, int* w, int* h, int* px_w, int* px_h);
bool host_sdl_window_hidden(SDL_Window* window);
uint32_t host_sdl_window_flags(SDL_Window* window);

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
extern "C" {
// An SDL renderer on `window`: flag 1 accelerated, flag 2 presents in step with the display; null on failure.
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags);
// sdl_pixel_buf holds at least `pixels` ARGB8888 pixels (grown, never shrunk); false when memory ran out.
int ensure_sdl_pixel_buf_capacity(size_t pixels);
// sdl_texture is an ARGB8888 streaming texture of exactly w x h on sdl_renderer; false with SDL's error.
int ensure_sdl_present_texture(int w, int h);
}

// ---- Bezel artwork -----------------------------------------------------------------------------------------------
// The whole image file at `path` decoded as RGBA rows; false with the decoder's reason in *error.
bool host_decode_rgba_file(const std::string& path, std::vector<uint8_t>* rgba, int* w, int* h, std::string* error);
