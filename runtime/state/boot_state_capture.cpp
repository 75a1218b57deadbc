// The one-shot boot capture: an image written through the file sink when the game is first marked as started, for
// tools that want the machine at that moment. Armed by tools (nothing arms it at start-up), triggered by the CPU
// execution subsystem's game-start mark. Guest thread only.
#include <cstdio>
#include <cstring>

#include "core/machine_hook_calls.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

namespace {

char s_capture_path[512];
uint32_t s_capture_bios = 0, s_capture_entry = 0;

}  // namespace

extern "C" {

void boot_state_set_capture(const char* path, uint32_t bios_identity, uint32_t entry_pc) {
    s_capture_path[0] = 0;
    if (path) {
        std::strncpy(s_capture_path, path, sizeof s_capture_path - 1);
        s_capture_path[sizeof s_capture_path - 1] = 0;
    }
    s_capture_bios = bios_identity;
    s_capture_entry = entry_pc;
}

void boot_state_trigger_capture(CPUState* ctx) {
    if (!s_capture_path[0]) return;
    if (ctx && psx_mod_snapshot_ready() && !bs::save_file(ctx, s_capture_bios, s_capture_entry, s_capture_path))
        std::fprintf(stderr, "boot_state: boot capture to %s failed\n", s_capture_path);
    s_capture_path[0] = 0;
}

}  // extern "C"
