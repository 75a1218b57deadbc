// The Vulkan renderer's entry points (present_vulkan.cpp). No Vulkan renderer exists in this system: every entry is
// a fixed answer that makes its caller fall back (no context, nothing presented, no back-end table), so the host,
// the back-end selector and the debug server can treat Vulkan as a third renderer. Any thread.
#pragma once
#include <stdint.h>

struct SDL_Window;
struct GpuRenderBackend;

extern "C" {
int vk_renderer_init_context(SDL_Window* window);  // 0: no context
void vk_renderer_shutdown(void);
int vk_renderer_present_vram(int x, int y, int width, int height);  // 0: not presented
int vk_renderer_present_wide(int base_x, int y, int height, int filter);  // 0: not presented
void vk_renderer_present_cpu(const uint32_t* pixels, int width, int height, int zero);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
void vk_renderer_set_present_mode(int interval);
void vk_renderer_set_display_aspect(int num, int den);
// The performance report as JSON: "[]" (length 2) when the buffer holds it with its terminator, else 0.
int vk_perf_json(char* buffer, int size);
const struct GpuRenderBackend* vk_backend_get(void);  // null: no table
}
