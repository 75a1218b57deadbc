// Frame blending (see recomp_frame_blend.h): a carry-free per-byte average of each frame with the previous input
// frame, over strided rows. The per-pixel loops allocate nothing; the history grows once per larger size. The
// thread that owns the state.
#include "recomp_frame_blend.h"

#include <cstdlib>

#include "launcher_pixels.h"

namespace {

using launcher_core::copy_pixels;
using launcher_core::frame_row;

// floor((x + y) / 2) in every byte at once: the common bits plus half the differing ones, with the shifted-in bit
// of each byte masked off so nothing carries into its neighbour.
inline uint32_t avg(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

bool refused(const RecompFrameBlend* s, const uint32_t* px, int w, int h, int stride) {
  return !s || !px || w <= 0 || h <= 0 || int64_t(stride) < int64_t(w) * 4;
}

bool fit(RecompFrameBlend* s, int w, int h) {
  return launcher_core::grow_pixels(&s->history, &s->capacity, uint64_t(w) * uint64_t(h));
}

bool same_size(const RecompFrameBlend* s, int w, int h) {
  return s->history && s->width == uint32_t(w) && s->height == uint32_t(h);
}

}  // namespace

extern "C" {

RecompFrameBlend* recomp_frame_blend_create(void) {
  return static_cast<RecompFrameBlend*>(std::calloc(1, sizeof(RecompFrameBlend)));
}

void recomp_frame_blend_destroy(RecompFrameBlend* blend) {
  if (!blend) return;
  std::free(blend->history);
  std::free(blend);
}

void recomp_frame_blend_reset(RecompFrameBlend* blend) {
  if (blend) blend->valid = 0;
}

int recomp_frame_blend_apply(RecompFrameBlend* blend, uint32_t* pixels, int width, int height, int stride_bytes) {
  if (refused(blend, pixels, width, height, stride_bytes)) return 0;
  if (!same_size(blend, width, height)) {
    if (!fit(blend, width, height)) return 0;
    blend->width = uint32_t(width), blend->height = uint32_t(height);
    blend->valid = 0;
  }
  const int blended = blend->valid == 1;
  for (int y = 0; y < height; ++y) {
    uint32_t* cur = frame_row(pixels, stride_bytes, y);
    uint32_t* hist = blend->history + size_t(y) * size_t(width);
    if (blended) {
      for (int x = 0; x < width; ++x) {
        const uint32_t c = cur[x];
        cur[x] = avg(c, hist[x]);
        hist[x] = c;  // the next frame blends with this input, not with this output
      }
    } else {
      copy_pixels(hist, cur, width);
    }
  }
  blend->valid = 1;
  return blended;
}

int recomp_frame_blend_apply_holding(RecompFrameBlend* blend, uint32_t* pixels, int width, int height,
                                     int stride_bytes) {
  if (refused(blend, pixels, width, height, stride_bytes)) return 0;
  if (!same_size(blend, width, height)) {
    if (!fit(blend, width, height)) return 0;
    blend->width = uint32_t(width), blend->height = uint32_t(height);
    blend->valid = 0;
    return 0;
  }
  if (blend->valid != 1) return 0;
  for (int y = 0; y < height; ++y) {
    uint32_t* cur = frame_row(pixels, stride_bytes, y);
    const uint32_t* hist = blend->history + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) cur[x] = avg(cur[x], hist[x]);
  }
  return 1;
}

}  // extern "C"
