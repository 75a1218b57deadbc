// Stand-in for render passes until runtime/present provides them: no pass runs, so a routed store is refused as
// "elsewhere" (code 5) rather than claimed. Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int g_psx_render_pass_active = 0;
TOVRIK_DEFAULT int render_pass_mmio_read_allowed(uint32_t, int) { return 1; }
TOVRIK_DEFAULT int render_pass_store_to(const RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return 5; }
}
