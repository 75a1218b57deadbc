// The texture-pack session's seam for tests: the OpenGL renderer's entries it calls (HD texture mode, cache clear
// and lookup, the render-thread drain), as a table a test program may fill with a model of the renderer. Set while
// no session runs.
#pragma once
#include <stdint.h>

extern "C" {

// Each member does what the renderer's function of the same name does.
typedef struct GpuHdTexturesSeams {
  void (*gl_renderer_set_hd_texture_mode)(int on);
  void (*gl_renderer_clear_hd_texture_cache)(void);
  int (*gl_renderer_hd_texture_cached)(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
  void (*gl_renderer_render_thread_sync)(const char* reason);
} GpuHdTexturesSeams;

// Installs `seams` (copied): a null member takes the renderer's own function, a null table all of them.
void gpu_hd_textures_set_seams(const GpuHdTexturesSeams* seams);

}  // extern "C"
