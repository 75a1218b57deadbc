// Stand-ins for the title translation services the GPU calls, until that subsystem lands (then this file goes).
// Weak definitions. Emulation thread.
#include "gpu/gpu_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// Title features: no translation patches uploaded pictures.
TOVRIK_DEFAULT void text_xlate_vram_upload(int, int, int, int) {}
}
