// The renderer's entries as the texture-pack session calls them, through the table its test seam fills
// (gpu_hd_textures_test_seams.h); the renderer's own functions until a test installs others.
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "hdtex/gpu_hd_textures_internal.h"

namespace {
constexpr GpuHdTexturesSeams kRenderer = {gl_renderer_set_hd_texture_mode, gl_renderer_clear_hd_texture_cache,
                                          gl_renderer_hd_texture_cached, gl_renderer_render_thread_sync};
}  // namespace

namespace hdsession {
// Filled when the program loads (no constructor runs).
GpuHdTexturesSeams g_renderer_seams = kRenderer;
}  // namespace hdsession

extern "C" void gpu_hd_textures_set_seams(const GpuHdTexturesSeams* seams) {
  const GpuHdTexturesSeams s = seams ? *seams : GpuHdTexturesSeams{};
  GpuHdTexturesSeams& r = hdsession::g_renderer_seams;
  r.gl_renderer_set_hd_texture_mode =
      s.gl_renderer_set_hd_texture_mode ? s.gl_renderer_set_hd_texture_mode : kRenderer.gl_renderer_set_hd_texture_mode;
  r.gl_renderer_clear_hd_texture_cache = s.gl_renderer_clear_hd_texture_cache
                                             ? s.gl_renderer_clear_hd_texture_cache
                                             : kRenderer.gl_renderer_clear_hd_texture_cache;
  r.gl_renderer_hd_texture_cached =
      s.gl_renderer_hd_texture_cached ? s.gl_renderer_hd_texture_cached : kRenderer.gl_renderer_hd_texture_cached;
  r.gl_renderer_render_thread_sync =
      s.gl_renderer_render_thread_sync ? s.gl_renderer_render_thread_sync : kRenderer.gl_renderer_render_thread_sync;
}
