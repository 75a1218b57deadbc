// Stand-ins for the mod runtime and title translation services the GPU calls, until
// those subsystems land (each deletes its part of this file). Weak definitions. Emulation thread.
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// Mod runtime: no texture banks.
TOVRIK_DEFAULT int mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return 0; }
// Title features: no translation patches uploaded pictures.
TOVRIK_DEFAULT void text_xlate_vram_upload(int, int, int, int) {}
}
