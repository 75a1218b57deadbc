// The host frame tests' fakes of the host's later services (strong definitions replace the weak stand-ins) and
// their fixtures: SDL's offscreen drivers, a software presenter, a filled display.
#include <SDL.h>

#include <cstdlib>

#include "cdrom_spu/audio_host.h"
#include "core/psx_memory.h"
#include "debug/freeze_watchdog.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "host/frame/frame_fixture.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/osd.h"
#include "host/video_telemetry.h"

namespace frametest {
namespace {
// Keeps the answers of the faked services and the baselines from which the tests count presents
// and notices: the running totals are never zeroed here, a reset just remembers where they stood.
// SdlVideo wraps a case in SDL start-up and shutdown with reset_host_frame on both sides. A case
// that draws then calls open_presenter, and show_filled_display to give the GPU a picture.
Fakes s_fakes;
}  // namespace

Fakes& fakes() { return s_fakes; }
namespace {
uint64_t s_presents_before = 0;
// Errors are added in, so presented() counts a present that failed as well: 12 at the reset and 14
// now give 2, whatever their outcome.
uint64_t telemetry_swaps() {
  PsxVideoTelemetry t;
  psx_video_telemetry_snapshot(&t);
  return t.presents + t.errors;
}
}  // namespace
void reset_fakes() {
  s_fakes = Fakes{};
  s_presents_before = telemetry_swaps();
}
int presented() { return int(telemetry_swaps() - s_presents_before); }
uint32_t s_pushes_before = 0;
int notices_pushed() { return int(host_osd_pushes() - s_pushes_before); }
std::string notice_shown() {
  char text[64];
  host_osd_notification(text, sizeof text, nullptr);
  return text;
}
// Moves the baseline and nothing else; a notice still on screen stays there for notice_shown.
void clear_notices() { s_pushes_before = host_osd_pushes(); }

void reset_host_frame() {
  reset_fakes();
  host_osd_reset_for_test();
  // Must follow the display's reset, so that the baseline is read from the counter as the reset
  // left it.
  clear_notices();
  present_session_reset();
  host_cadence_reset_for_tests();
  g_manual_turbo_latched = false;
  turbo_was_down = false;
  g_headless = false;
  g_video_scale = 1;
  g_video_aa = 0;
  g_smooth_60fps = 0;
  g_ws_engaged = 0;
  g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / 59.94;
  g_video_vsync = 1;
  g_video_renderer = 0;
  g_gl_active = g_vk_active = 0;
  g_present_vsync_disabled = 0;
  g_present_slow_count = 0;
  s_audio_gate = 0;
  sdl_audio_fadein_left = 0;
  g_turbo_audio_sink_active = false;
}

void SdlVideo::SetUp() {
#if defined(__SANITIZE_ADDRESS__)
  ::setenv("GALLIUM_DRIVER", "softpipe", 1);  // as for the child processes (process_fixture.h)
#endif
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  // SDL picks its video driver during this call, so the environment has to be set before it.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  reset_host_frame();
}

void SdlVideo::TearDown() {
  // The window and renderer go before SDL_Quit, which would otherwise leave the global pointers
  // dangling.
  close_presenter();
  SDL_Quit();
  reset_host_frame();
}

bool open_presenter(int w, int h, std::string* error) {
  // SDL reads this hint when a renderer is created, so it comes before that call.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  sdl_window = host_sdl_create_window("host frame test", w, h, kHostWindowResizable, error);
  if (!sdl_window) return false;
  sdl_renderer = host_sdl_create_default_renderer(sdl_window, error);
  if (!sdl_renderer) return false;
  g_logical_w = 640;
  host_sdl_renderer_logical_size(sdl_renderer, 640, 480);
  // Here 0 means success, while the buffer call below reports success with a nonzero value. A
  // failure leaves the window and renderer in the globals for close_presenter.
  if (ensure_sdl_present_texture(640, 576) != 0) {
    *error = "no texture";
    return false;
  }
  // 368640 is 640 x 576, one staging pixel for each texel.
  return ensure_sdl_pixel_buf_capacity(368640) != 0;
}

void close_presenter() {
  // Reverse order of creation: the texture belongs to the renderer, and the renderer to the
  // window.
  host_sdl_destroy_present_texture();
  host_sdl_destroy_renderer(sdl_renderer);
  sdl_renderer = nullptr;
  host_sdl_destroy_window(sdl_window);
  sdl_window = nullptr;
}

void show_filled_display(int lines, uint16_t pixel) {
  gpu_init();
  gr_set_scale(1);
  gpu_write_gp1(0x00000000);
  gpu_write_gp1(0x08000001);  // 320 wide, NTSC, 15-bit
  gpu_write_gp1(0x05000000);  // display start (0, 0)
  gpu_write_gp1(0x06C60260);  // 320 pixels of dot clock
  gpu_write_gp1(0x07000000u | uint32_t(16 + lines) << 10 | 16u);
  uint16_t* vram = gpu_get_vram();
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = pixel;
  gpu_write_gp1(0x03000000);  // display on
}

}  // namespace frametest

using frametest::fakes;

extern "C" {
// Read at call time, so a case can change the answer midway.
int gl_renderer_render_thread_active(void) { return fakes().render_thread; }
}
