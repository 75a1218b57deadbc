// The OpenGL renderer as its tests and benchmarks bring it up: SDL's video subsystem (the headless "offscreen"
// driver, EGL on Mesa's llvmpipe, unless SDL_VIDEODRIVER names another), one hidden window per program with a 3.3
// core, double-buffered, 8-stencil request, and the renderer's init on it. Main thread of the test program.
#pragma once
#include <string>

struct SDL_Window;

// The program's hidden window (created on first use, after starting the guest machine); null when the video
// driver or window is unavailable, with the reason in gl_test_error().
SDL_Window* gl_test_window();
const char* gl_test_error();

// Makes sure the renderer runs at request `scale` (initialising it, or shutting it down and initialising again
// when it runs at another request). 1 when it is up. The renderer's start-up lines are kept in gl_test_log().
int gl_test_renderer_up(int scale);
// Shuts the renderer down and initialises it again at `scale`, whatever ran before. 1 when it is up.
int gl_test_renderer_restart(int scale);
// Shuts the renderer down (a no-op when it is not up).
void gl_test_renderer_down();
// The standard output of the last init made through this fixture.
const std::string& gl_test_log();

// Runs `fn` with standard output captured and returns what it printed.
std::string gl_test_capture_stdout(void (*fn)(void*), void* arg);

// Keeps the w x h picture at the origin of framebuffer `fbo` (scale S) as recorded frame `li`'s scene, through the
// renderer's own copy at a presented real frame (its live surface pointed at `fbo` meanwhile). 1 when kept.
int gl_test_keep_scene(int li, unsigned fbo, int w, int h, int S);
