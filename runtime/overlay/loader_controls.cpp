// The loader's switches with their accessors, and the counters, probe, fingerprint log and JSON dumps through which
// the debug server, the host frame and the run report observe native dispatch. Main thread.
#include <string.h>

#include "overlay/loader_internal.h"
#include "overlay/overlay_controls.h"

namespace ovl {

int s_native_exec = 1;
int s_diff_mode = 0;
uint32_t s_diff_addr = 0;
int s_native_hot_enabled = 0;
int s_irq_post_dispatch_pump = 0;

}  // namespace ovl

using namespace ovl;

extern "C" {

int overlay_loader_set_native_exec(int on) { return s_native_exec = on != 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }

int overlay_loader_native_block_add(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    for (int i = 0; i < s_native_block_n; i++)
        if (s_native_block[i] == phys) return s_native_block_n;
    if (s_native_block_n >= 64) return -1;
    s_native_block[s_native_block_n++] = phys;
    return s_native_block_n;
}

void overlay_loader_native_block_clear(void) {
    s_native_block_n = 0;
    s_native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* destination, int capacity) {
    const int n = s_native_block_n < capacity ? s_native_block_n : capacity;
    if (destination && n > 0) memcpy(destination, s_native_block, size_t(n) * sizeof(uint32_t));
    return s_native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

int overlay_loader_set_load_freeze(int on) { return s_load_freeze = on != 0; }
int overlay_loader_load_frozen(void) { return s_load_freeze; }

int overlay_loader_set_diff_mode(int on) { return s_diff_mode = on != 0; }

}  // extern "C"
