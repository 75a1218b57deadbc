// Records shared by the HD-texture code: the textured draw as the texture packs see it. Plain records owned by
// whoever builds them; no callee keeps a pointer to one past its call. Any thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One textured draw. Texels per VRAM word: 4 for P4, 2 for P8, 1 for C16; a texel column becomes a VRAM column
// by a right shift of 2, 1 or 0. The box is taken after the texture window, so u_max < u_min means the window
// wraps (and likewise for v).
typedef struct HdTextureDrawQuery {
  uint16_t page_x;         // texture page x in VRAM words: (attribute bits 0..3) x 64
  uint16_t page_y;         // texture page y: 256 when attribute bit 4 is set, else 0
  uint8_t texture_format;  // 0 P4, 1 P8, 2 C16 (attribute bits 7..8); 3 never forms a query
  uint8_t u_min, u_max;    // first and last texel column used
  uint8_t v_min, v_max;    // first and last texel row used
  uint16_t clut_x, clut_y; // palette position in VRAM words and rows
  const uint16_t* vram;    // the VRAM drawn from, 1024 x 512 words, row-major
  uint64_t vram_words;     // words available at vram (524288 from the draw lookup)
} HdTextureDrawQuery;

#ifdef __cplusplus
}
#endif
