// Stand-ins for the mod runtime, title translation and netplay services the GPU calls, until
// those subsystems land (each deletes its part of this file). Weak definitions. Emulation thread.
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// Mod runtime: no plugins, no texture banks.
TOVRIK_DEFAULT void mod_runtime_on_vblank(void) {}
TOVRIK_DEFAULT int mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return 0; }
// Title features: no translation patches uploaded pictures.
TOVRIK_DEFAULT void text_xlate_vram_upload(int, int, int, int) {}
// Netplay is an inactive interface in this build.
TOVRIK_DEFAULT uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
}
