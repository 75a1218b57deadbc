// The thin layer between the OpenGL renderer and SDL2: context creation and hand-over between threads, swap
// interval, entry-point lookup and window size. The only renderer file pair that includes SDL. The window itself
// belongs to the host front end; the few window calls here serve the renderer's tests until the host's own layer
// provides them. Context calls run on the thread that makes the context current (main or render thread).
#pragma once
#include <stdint.h>

// SDL2's opaque window handle, declared exactly as SDL2 declares it so this header needs no SDL include.
struct SDL_Window;

// Asks SDL for a double-buffered context with 8 stencil bits (the rest of the request is the caller's).
void glsdl_request_buffers(void);
// Asks SDL for an OpenGL 3.3 core-profile, double-buffered context with 8 stencil bits; before the window exists.
void glsdl_request_core_33(void);
// Asks that the next context created share objects with the current one (1) or not (0).
void glsdl_request_sharing(int share);
// A new context on `window` (current on the calling thread afterwards, as SDL leaves it); null on failure.
void* glsdl_create_context(SDL_Window* window);
// Makes `ctx` current on the calling thread with `window`; null `ctx` releases the calling thread's context.
// 1 on success, 0 with the reason in glsdl_error().
int glsdl_make_current(SDL_Window* window, void* ctx);
void glsdl_delete_context(void* ctx);
// 1 when SDL accepted the interval (negative = adaptive), else 0.
int glsdl_set_swap_interval(int interval);
// The interval SDL reports for the current context (0 also when it cannot tell: SDL2 has no failure value).
int glsdl_get_swap_interval(void);
// Swaps the window's buffers. 1 when a window was given: SDL2's swap reports no failure.
int glsdl_swap_window(SDL_Window* window);
// The driver's entry point named `name`, or null.
void* glsdl_proc_address(const char* name);
// The window's size in pixels (SDL_GetWindowSizeInPixels); 0 x 0 for no window. Presentation fits every picture
// into it.
void glsdl_window_pixels(SDL_Window* window, int* w, int* h);
// Milliseconds since SDL started (SDL_GetTicks).
uint32_t glsdl_ticks_ms(void);
// SDL's last error text (never null).
const char* glsdl_error(void);
// The window's drawable size in pixels.
void glsdl_drawable_size(SDL_Window* window, int* w, int* h);

// ---- Test and tool support: a video subsystem and a hidden OpenGL window -------------------------------------------
// 1 when SDL's video subsystem is up (started here when needed), else 0 with the reason in glsdl_error().
int glsdl_video_init(void);
void glsdl_video_quit(void);
// The current video driver's name ("offscreen", "x11"...), "" when video is not started.
const char* glsdl_video_driver(void);
// A hidden OpenGL-capable window of w x h pixels, or null.
SDL_Window* glsdl_create_hidden_window(int w, int h);
void glsdl_destroy_window(SDL_Window* window);
