// Records shared by the HD-texture code: the textured draw as the texture packs see it, the lease of decoded
// pixels both pack kinds hand out, and the result of their preloads. Plain records owned by whoever builds them;
// no callee keeps a pointer to a query past its call. Any thread.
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

// A lease of decoded RGBA8 pixels. The pixels stay valid until the lease is released, even after the image has
// left its cache. Released with hd_texture_pixels_release (no lock, any thread).
typedef struct HdTexturePixels {
  const uint8_t* pixels;  // first byte of the top row
  uint32_t width, height;
  uint32_t stride;        // bytes per row: width x 4
  void* lease;            // what keeps the image alive; null when the record holds nothing
} HdTexturePixels;

// Drops the lease and zeroes the record. Null, or a zeroed record, does nothing.
void hd_texture_pixels_release(HdTexturePixels* pixels);

// What a preload did. Counts cover the pack's non-ambiguous entries, earlier preloads included.
typedef struct HdTexturePreloadStats {
  int32_t total;          // non-ambiguous entries
  int32_t loaded;         // of these, held as preloaded now
  int32_t over_cap;       // left out because the byte cap was reached
  int32_t failed;         // total - loaded - over_cap
  int32_t worker_errors;  // jobs that ended by an exception
  uint64_t bytes;         // pixel bytes of every preloaded image of the pack
} HdTexturePreloadStats;

#ifdef __cplusplus
}
#endif
