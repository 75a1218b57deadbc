// The machine's calls to the OpenGL renderer, presentation and the HD texture packs above it, by the names their
// owners give the functions, each through the renderer hooks the machine owns (core/machine_hooks.h) and, while a
// member is null, answered as without a renderer: the GPU draws in software alone, nothing is projected or banked,
// and the texture packs have nothing to save. Apart from core/machine_hook_calls.h because the renderer's own
// sources include the machine's other forwarders; these names they define for real. Included by the GPU's and the
// savestates' sources. Main (guest) thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- HD textures: the residency block ----------------------------------------------------------------------------
// The texture packs' residency block a save slot carries: a heap block (caller frees) describing the upload tracking,
// 0 when there is nothing to save; non-zero when the block fits the active pack and VRAM and tracking was restored.
// Without the texture packs there is nothing to save or restore.
static inline int gpu_hd_textures_residency_save(uint8_t** block, size_t* length) {
  return g_psx_renderer_hooks.gpu_hd_textures_residency_save
             ? g_psx_renderer_hooks.gpu_hd_textures_residency_save(block, length)
             : 0;
}
static inline int gpu_hd_textures_residency_load(const uint8_t* block, size_t length) {
  return g_psx_renderer_hooks.gpu_hd_textures_residency_load
             ? g_psx_renderer_hooks.gpu_hd_textures_residency_load(block, length)
             : 0;
}

#ifdef __cplusplus
}
#endif
