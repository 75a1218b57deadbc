// The renderer's binding of the VRAM copy the texture packs read. A file of its own so that a renderer test can
// record the binding with a definition of its own without pulling the session in. Renderer thread.
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

extern "C" void gpu_hd_textures_bind_vram(uint16_t* vram) { g_hd_native_vram = vram; }
