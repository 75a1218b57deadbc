// The texture banks' side toward the rest of the program: the host front end resets them at session start, the GPU
// front end's GP0 decoder asks a shaded textured triangle for its bank and trailer, and the OpenGL renderer takes
// a bank's pixels and its batching rule. Plugins use the psx_mod_ functions of psx_mod_plugin.h. Main (guest) thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// `reset` non-zero: mod_texture_banks_reset_session; 0 changes nothing. 1, or 0 when the reset is refused.
int mod_texture_banks_begin_session(int reset);
// Frees every bank (the renderer drops their textures), forgets every arena, clears the resolver and switches
// batching off. Refused (0) while a resolver runs or a render pass is active.
int mod_texture_banks_reset_session(void);
// The pixels of bank `key` AND 0xFFFF (width x height 16-bit console pixels, row-major) or null; an undefined bank
// is first asked of the resolver. The outputs get the size (0 and 0 without pixels); null when either is null.
const uint16_t* mod_texture_bank_pixels(uint64_t key, int32_t* width, int32_t* height);
// 1 when a triangle with a bank texture bound may share a batch: no mask check, batching on, and semi-transparency
// mode 0, 1 or 3.
int mod_texture_bank_batchable(int bank_bound, uint32_t mask_check, uint32_t semi_mode);
// The bank id (1-65535) a 9-word GP0 0x34-0x37 packet at guest `address` names, or 0 outside texture packet memory.
// Runs for every shaded textured triangle: one test when no arena exists.
int mod_texture_packet_bank(uint32_t address, const uint32_t* words, int word_count);
// 1 when a valid precision trailer follows the packet at `address`: three perspective weights and the x, y of the
// three vertices. The outputs are filled up to the first word that breaks the trailer's rules.
int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]);

#ifdef __cplusplus
}
#endif
