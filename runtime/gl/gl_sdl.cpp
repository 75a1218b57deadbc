// The renderer's SDL2 calls (see gl_sdl.h): context creation and binding, swap interval, entry points, and the
// hidden window the renderer's tests and benchmarks draw with. Main thread, or the thread taking the context.
#include "gl/gl_sdl.h"

#include <SDL2/SDL.h>

// SDL applies these attributes when the window and context are created, so a later call leaves
// existing ones unchanged.
void glsdl_request_buffers(void) {
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void glsdl_request_core_33(void) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  glsdl_request_buffers();
}

// The attribute stays set until it is changed, so it also governs later contexts. Sharing needs
// the other context to be current on the creating thread.
void glsdl_request_sharing(int share) { SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0); }

void* glsdl_create_context(SDL_Window* window) { return window ? SDL_GL_CreateContext(window) : nullptr; }

// SDL reports success as 0; the result is turned round here so that callers can test it as a truth
// value.
int glsdl_make_current(SDL_Window* window, void* ctx) { return SDL_GL_MakeCurrent(window, ctx) == 0 ? 1 : 0; }

void glsdl_delete_context(void* ctx) {
  if (ctx) SDL_GL_DeleteContext(ctx);
}

int glsdl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0 ? 1 : 0; }

int glsdl_get_swap_interval(void) { return SDL_GL_GetSwapInterval(); }

int glsdl_swap_window(SDL_Window* window) {
  if (!window) return 0;
  SDL_GL_SwapWindow(window);
  return 1;
}

// Call it with a context current, since on some platforms the entry points belong to the context.
void* glsdl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

// Both sizes start at 0, so the outputs are written even without a window, and either pointer may
// be null.
void glsdl_window_pixels(SDL_Window* window, int* w, int* h) {
  int ww = 0, hh = 0;
  if (window) SDL_GetWindowSizeInPixels(window, &ww, &hh);
  if (w) *w = ww;
  if (h) *h = hh;
}

// The 32-bit count wraps after about 49 days; compare times by unsigned subtraction.
uint32_t glsdl_ticks_ms(void) { return SDL_GetTicks(); }

// SDL does not clear this text when a later call succeeds, so it means something only straight
// after a reported failure.
const char* glsdl_error(void) {
  const char* e = SDL_GetError();
  return e ? e : "";
}

void glsdl_drawable_size(SDL_Window* window, int* w, int* h) {
  int ww = 0, hh = 0;
  if (window) SDL_GL_GetDrawableSize(window, &ww, &hh);
  if (w) *w = ww;
  if (h) *h = hh;
}

// Returns early without taking another reference when video already runs; SDL counts subsystem
// starts.
int glsdl_video_init(void) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return 1;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 1 : 0;
}

void glsdl_video_quit(void) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* glsdl_video_driver(void) {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

// Request the context attributes first, because the window's pixel format is chosen here.
SDL_Window* glsdl_create_hidden_window(int w, int h) {
  return SDL_CreateWindow("tovrik", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void glsdl_destroy_window(SDL_Window* window) {
  if (window) SDL_DestroyWindow(window);
}
