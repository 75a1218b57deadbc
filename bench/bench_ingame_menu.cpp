// The in-game menu's draw on llvmpipe: milliseconds per frame of the provider's draw, open on its Graphics page,
// into a 1280 x 720 framebuffer (the GL fixture's window, a context of the benchmark's own), finished each frame so
// that the driver's rasterising is counted. It runs on every presented frame while the menu is open.
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include "gl/gl_sdl.h"
#include "rui_psx.h"
#include "support/gl_fixture.h"

namespace {

int one(void) { return 1; }
int zero(void) { return 0; }
int paused(int) { return 1; }
void video(PsxHostVideoSettings* out) {
  if (out) *out = PsxHostVideoSettings{0, 0, 1, 1, 1, 1, 0, 1000, 1};
}

void BM_InGameMenuDraw(benchmark::State& state) {
  SDL_Window* w = gl_test_window();
  void* ctx = w ? glsdl_create_context(w) : nullptr;
  if (!ctx) {
    state.SkipWithError(gl_test_error());
    return;
  }
  auto proc = [](const char* n) { return glsdl_proc_address(n); };
  auto gen_fb = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(proc("glGenFramebuffers"));
  auto bind_fb = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(proc("glBindFramebuffer"));
  auto gen_rb = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(proc("glGenRenderbuffers"));
  auto bind_rb = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(proc("glBindRenderbuffer"));
  auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(proc("glRenderbufferStorage"));
  auto attach_rb = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(proc("glFramebufferRenderbuffer"));
  auto finish = reinterpret_cast<void(APIENTRY*)(void)>(proc("glFinish"));
  GLuint fbo = 0, rb = 0;
  gen_rb(1, &rb);
  bind_rb(GL_RENDERBUFFER, rb);
  storage(GL_RENDERBUFFER, GL_RGBA8, 1280, 720);
  gen_fb(1, &fbo);
  bind_fb(GL_FRAMEBUFFER, fbo);
  attach_rb(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);

  PsxMenuHost host{};
  host.version = PSX_MENU_HOST_VERSION;
  host.set_paused = paused;
  host.netplay_active = zero;
  host.video_get = video;
  host.disc_count = one;
  host.disc_mounted = one;
  const PsxMenuProvider* p = recomp_ui_psx_menu_provider();
  if (!p->attach(p->user, w, ctx, &host)) {
    state.SkipWithError("attach refused");
    return;
  }
  p->set_open(p->user, 1);
  {
    std::lock_guard<std::mutex> lock(rui_psx::lock());
    recomp_runtime_ui_open_section(rui_psx::model(), "Graphics");
  }
  for (auto _ : state) {
    p->draw(p->user, 1280, 720);
    finish();
  }
  p->detach(p->user);
  glsdl_make_current(w, nullptr);
  glsdl_delete_context(ctx);
}
BENCHMARK(BM_InGameMenuDraw)->Unit(benchmark::kMillisecond);

}  // namespace
