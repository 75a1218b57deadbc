// The Vulkan renderer's entry points: no Vulkan renderer is built, so each answers so that its caller falls back
// (the host keeps the software or OpenGL path, the back-end selector installs the software back end, the debug
// server reports an empty performance list). Any thread.
#include "present/present_vulkan.h"

#include <string.h>

extern "C" {
int vk_renderer_init_context(SDL_Window*) { return 0; }
void vk_renderer_shutdown(void) {}
int vk_renderer_present_vram(int, int, int, int) { return 0; }
int vk_renderer_present_wide(int, int, int, int) { return 0; }
void vk_renderer_present_cpu(const uint32_t*, int, int, int) {}
void vk_renderer_present_blank(void) {}
void vk_renderer_sync_cpu(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(int, int) {}

int vk_perf_json(char* buffer, int size) {
  if (!buffer || size < 3) return 0;
  memcpy(buffer, "[]", 3);
  return 2;
}

const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
}
