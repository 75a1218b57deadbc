// Stand-in for render passes and the PNG writer until runtime/present provides them: no pass runs, so a routed store
// is refused as "elsewhere" (code 5) rather than claimed; no PNG is encoded. Emulation thread.
#include <cstdio>

#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int g_psx_render_pass_active = 0;
TOVRIK_DEFAULT int render_pass_mmio_read_allowed(uint32_t, int) { return 1; }
TOVRIK_DEFAULT int render_pass_store_to(const RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return 5; }
// Reports the failure the caller turns into "png encode failed".
TOVRIK_DEFAULT int png_write_rgb(FILE*, const uint8_t*, uint32_t, uint32_t) { return 0; }
}
