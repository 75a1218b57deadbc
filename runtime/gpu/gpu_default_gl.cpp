// Stand-in for the Vulkan interface until it lands (then this file goes): no Vulkan table exists. Weak
// definition. Emulation thread.
#include "gpu/gpu_backend.h"
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT const GpuRenderBackend* vk_backend_get(void) { return nullptr; }
}
