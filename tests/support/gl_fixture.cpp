// The GL test fixture (see gl_fixture.h). Main thread of the test program.
#include "support/gl_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "gl/gl_renderer.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "support/guest_machine.h"

// ThreadSanitizer reads this at start-up: the GL driver's worker threads race among themselves inside the driver
// (uninstrumented code whose own synchronisation the sanitizer cannot see). What crosses our threads is still
// checked, through our own locks and atomics.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libLLVM\n"
         "race:libGLdispatch.so\n"
         "race:libEGL_mesa.so\n"
         "race:libGLX_mesa.so\n";
}

namespace {
SDL_Window* s_window = nullptr;
std::string s_error;
std::string s_log;
int s_up_scale = 0;  // request the renderer runs at; 0 = down

struct InitCall {
  SDL_Window* window;
  int ok;
};
void run_init(void* p) {
  auto* c = static_cast<InitCall*>(p);
  c->ok = gl_renderer_init_context(c->window);
}
}  // namespace

SDL_Window* gl_test_window() {
  if (s_window) return s_window;
  // The renderer runs beside a started guest machine, as in the program.
  tovrik_boot_guest_machine();
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!glsdl_video_init()) {
    s_error = std::string("SDL video: ") + glsdl_error();
    return nullptr;
  }
  glsdl_request_core_33();
  s_window = glsdl_create_hidden_window(64, 64);
  if (!s_window) s_error = std::string("window: ") + glsdl_error();
  return s_window;
}

const char* gl_test_error() { return s_error.c_str(); }

std::string gl_test_capture_stdout(void (*fn)(void*), void* arg) {
  fflush(stdout);
  char path[] = "/tmp/tovrik-gl-stdout-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    fn(arg);
    return {};
  }
  const int saved = dup(1);
  dup2(fd, 1);
  fn(arg);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
  close(fd);
  unlink(path);
  return out;
}

int gl_test_renderer_restart(int scale) {
  gl_test_renderer_down();
  SDL_Window* w = gl_test_window();
  if (!w) return 0;
  s_req_scale = scale;
  InitCall c{w, 0};
  s_log = gl_test_capture_stdout(run_init, &c);
  s_up_scale = c.ok ? scale : 0;
  return c.ok;
}

int gl_test_renderer_up(int scale) {
  if (s_up_scale == scale && s_raster_ok) return 1;
  return gl_test_renderer_restart(scale);
}

void gl_test_renderer_down() {
  gl_renderer_shutdown();
  s_up_scale = 0;
}

const std::string& gl_test_log() { return s_log; }

int gl_test_keep_scene(int li, unsigned fbo, int w, int h, int S) {
  const GLuint hr = s_hr_fbo;
  const int scale = s_hr_scale;
  s_hr_fbo = fbo;
  s_hr_scale = S;
  GlFgList b{};
  b.disp_w = w, b.disp_h = h;
  const int slot = (s_rp_ls_new + 1) & 1;  // the copy always goes after the newest slot
  rth_fg_copy_scene(b, li);
  ++s_fg_flips;  // the renderer keeps one picture per real frame, and forgets one not kept at the frame before
  s_hr_fbo = hr;
  s_hr_scale = scale;
  return s_rp_ls_new == slot && s_rp_ls_li[slot] == li && s_rp_ls_w[slot] == w * S && s_rp_ls_h[slot] == h * S;
}
