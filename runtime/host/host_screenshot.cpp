// Screenshot files: the present-shot mailbox (one pending path a requester on any thread leaves for the presenter,
// which takes it before its swap and reports the result by advancing a sequence number), the software presenter's
// output read back and written as a PNG when a screenshot was asked for, and the displayed area at scale 1 for
// --screenshot (as the OpenGL renderer drew it, its internal resolution averaged down, or scanned out of VRAM).
// The PNG bytes are the presentation subsystem's writer's (stored deflate blocks, no image library); they are
// built in memory and replace the file atomically, so a failed write leaves no partial image. Files: main (guest)
// thread; the mailbox: any thread.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "platform/plat_file.h"
#include "present/png_write.h"

// ---- Present-shot mailbox ------------------------------------------------------------------------------------------
std::atomic<uint32_t> s_present_shot_seq{0};
std::atomic<bool> s_present_shot_ok{false};

namespace {
std::mutex s_present_shot_mtx;
char s_present_shot_path[512];
bool s_present_shot_pending = false;

// A path that does not fit the slot is refused: a cut path would write another file and report success.
int request(const char* path) {
  if (!path || !*path || g_headless) return 0;
  const size_t n = std::strlen(path);
  if (n >= sizeof s_present_shot_path) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  std::memcpy(s_present_shot_path, path, n + 1);
  s_present_shot_pending = true;
  return 1;
}
}  // namespace

extern "C" {
int present_shot_request(const char* path) { return request(path); }
int psx_video_telemetry_capture(const char* path) { return request(path); }

int present_shot_take(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  if (!s_present_shot_pending) return 0;
  const size_t n = std::strlen(s_present_shot_path);
  const size_t k = n < (size_t)size - 1 ? n : (size_t)size - 1;
  std::memcpy(buf, s_present_shot_path, k);
  buf[k] = 0;
  s_present_shot_pending = false;
  return 1;
}

void present_shot_done(int ok) {
  s_present_shot_ok.store(ok != 0);
  s_present_shot_seq.fetch_add(1);
}

uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }
int present_shot_ok(void) { return s_present_shot_ok.load() ? 1 : 0; }
}

// ---- Files --------------------------------------------------------------------------------------------------------
bool host_png_write_file(const char* path, const uint8_t* rgb, int w, int h, std::string* error) {
  return png_write_rgb_file(path, rgb, w, h, error);
}

bool present_shot_write_renderer(SDL_Renderer* renderer, const char* path, std::string* error) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!host_sdl_render_read_rgb(renderer, &rgb, &w, &h, error)) return false;
  return host_png_write_file(path, rgb.data(), w, h, error);
}

namespace {

// The displayed area as the OpenGL renderer drew it, at its internal scale s (HD texture replacements and all):
// each s x s block averaged into one pixel, taken to the display's 15-bit colour as the renderer packs its surface
// into VRAM (the top five bits of a channel, in either of its colour bases) and widened as scan-out widens a 5-bit
// level, (k << 3) | (k >> 2). An unreplaced pixel is thus the software picture's exactly. False when the renderer
// cannot read that area back (a 24-bit display, a display that wraps at the edge of VRAM, no pipeline), and the
// CPU copy is scanned out instead.
bool gl_display_rgb(const GpuDisplayInfo& info, std::string* rgb) {
  GlScaleInfo scale{};
  if (info.depth24 || !gl_renderer_scale_info(&scale)) return false;
  const int s = scale.effective_scale > 1 ? scale.effective_scale : 1;
  const int W = info.width * s, H = info.height * s;
  std::vector<uint32_t> argb(size_t(W) * size_t(H));
  int got_w = 0, got_h = 0;
  if (gl_renderer_read_display_hires(info.display_x, info.display_y, info.width, info.height, argb.data(),
                                     int(argb.size()), &got_w, &got_h) <= 0 ||
      got_w != W || got_h != H)
    return false;
  rgb->resize(size_t(info.width) * size_t(info.height) * 3);
  const uint32_t n = uint32_t(s) * uint32_t(s);
  for (int y = 0; y < info.height; ++y)
    for (int x = 0; x < info.width; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (int dy = 0; dy < s; ++dy)
        for (int dx = 0; dx < s; ++dx) {
          const uint32_t p = argb[size_t(y * s + dy) * size_t(W) + size_t(x * s + dx)];
          sum[0] += p >> 16 & 0xFF, sum[1] += p >> 8 & 0xFF, sum[2] += p & 0xFF;
        }
      char* out = &(*rgb)[(size_t(y) * size_t(info.width) + size_t(x)) * 3];
      for (int c = 0; c < 3; ++c) {
        const uint32_t k = ((sum[c] + n / 2) / n) >> 3;
        out[c] = char(k << 3 | k >> 2);
      }
    }
  return true;
}

}  // namespace

void host_display_rgb(std::string* rgb, int* w, int* h) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (g_gl_active && !info.disabled && info.width > 0 && info.height > 0 && gl_display_rgb(info, rgb)) {
    *w = info.width;
    *h = info.height;
    return;
  }
  // Drawn on OpenGL, the CPU copy lags until it is read back.
  if (g_gl_active) gl_renderer_sync_cpu();
  gpu_get_display_info(&info);
  if (info.disabled || info.width <= 0 || info.height <= 0) {
    *w = 640;
    *h = 480;
    rgb->assign(size_t(640) * 480 * 3, '\0');
    return;
  }
  const int width = info.width;
  const int rows = info.depth24 ? (info.frame_height > 0 ? info.frame_height : info.height) : info.height;
  std::vector<uint32_t> argb(size_t(width) * size_t(rows), 0xFF000000u);
  if (info.depth24) {
    gpu_depth24_stage_scanout(&info, argb.data(), width, 0);
  } else {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x) argb[size_t(y) * width + x] = gpu_display_pixel_argb(&info, x, y);
  }
  rgb->resize(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    (*rgb)[3 * i] = char(argb[i] >> 16 & 0xFF);
    (*rgb)[3 * i + 1] = char(argb[i] >> 8 & 0xFF);
    (*rgb)[3 * i + 2] = char(argb[i] & 0xFF);
  }
  *w = width;
  *h = rows;
}
