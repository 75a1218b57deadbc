// Stand-ins for the OpenGL renderer and the Vulkan interface until they land (then this file goes): no table
// exists, so every request for them falls back to the software rasteriser. Weak definitions. Emulation thread.
#include "gpu/gpu_backend.h"
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT const GpuRenderBackend* gl_backend_get(void) { return nullptr; }
TOVRIK_DEFAULT const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
TOVRIK_DEFAULT int gl_renderer_select_texture_bank(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_select_texture_bank_live_clut(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_texture_banks_supported(void) { return 0; }
// The backdrop stretch percentage the debug server sets; 0 stretches the inner picture to the full wide width.
TOVRIK_DEFAULT int g_ws_bd_stretch_pct = 0;
}
