// Stand-ins for the OpenGL renderer's texture banks and the Vulkan interface until they land (then this file
// goes): no Vulkan table exists and no bank can be selected. Weak definitions. Emulation thread.
#include "gpu/gpu_backend.h"
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
TOVRIK_DEFAULT int gl_renderer_select_texture_bank(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_select_texture_bank_live_clut(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_texture_banks_supported(void) { return 0; }
}
