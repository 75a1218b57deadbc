// The flash guard (see recomp_flash_guard.h): channel means over a sparse grid, flash detection by reversals of
// large changes, and the fade of a limited frame toward the last output. An unlimited frame costs the grid and one
// copy into the reference; only a limited frame is blended pixel by pixel. Nothing is allocated per frame. The
// thread that owns the state.
#include "recomp_flash_guard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher_pixels.h"

namespace {

using launcher_core::copy_pixels;
using launcher_core::frame_row;

constexpr int kAlertFrames = 45;  // how long a detected flash keeps every oversized change limited
constexpr int kSoftRun = 2;       // outside an alert, the frames in a row a cut is faded before it passes

// Means of bytes 0..2 over columns 0, 4, 8, ... and rows 0, 2, 4, ...: one pixel in eight tells a flash apart.
void means(const uint32_t* px, int w, int h, int stride, int32_t out[3]) {
  uint64_t sum[3] = {0, 0, 0}, n = 0;
  for (int y = 0; y < h; y += 2) {
    const uint32_t* r = frame_row(px, stride, y);
    for (int x = 0; x < w; x += 4) {
      const uint32_t p = r[x];
      sum[0] += p & 0xFF, sum[1] += p >> 8 & 0xFF, sum[2] += p >> 16 & 0xFF;
      ++n;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = int32_t(sum[k] / n);
}

bool fit(RecompFlashGuard* g, int w, int h) {
  return launcher_core::grow_pixels(&g->reference, &g->capacity, uint64_t(w) * uint64_t(h));
}

void keep(RecompFlashGuard* g, const uint32_t* px, int w, int h, int stride) {
  for (int y = 0; y < h; ++y) copy_pixels(g->reference + size_t(y) * size_t(w), frame_row(px, stride, y), w);
}

// Every colour byte moves from the reference toward the frame by alpha / 256 of the way, rounded toward minus
// infinity: r + floor((c - r) * alpha / 256), which is floor((r * (256 - alpha) + c * alpha) / 256) with a
// numerator that never goes negative nor past 16 bits, so two bytes of a pixel share one 32-bit multiply. Byte 3
// is the frame's. The result goes into both the frame and the reference.
void fade_row(uint32_t* __restrict cur, uint32_t* __restrict ref, int n, uint32_t alpha) {
  const uint32_t keep = 256 - alpha;
  for (int x = 0; x < n; ++x) {
    const uint32_t c = cur[x], r = ref[x];
    const uint32_t even = (((r & 0x00FF00FFu) * keep + (c & 0x00FF00FFu) * alpha) >> 8) & 0x00FF00FFu;
    const uint32_t odd = ((r >> 8 & 0x00FF00FFu) * keep + (c >> 8 & 0x00FF00FFu) * alpha) & 0x0000FF00u;
    const uint32_t o = even | odd | (c & 0xFF000000u);
    cur[x] = o;
    ref[x] = o;
  }
}

void fade(RecompFlashGuard* g, uint32_t* px, int w, int h, int stride, int alpha) {
  for (int y = 0; y < h; ++y)
    fade_row(frame_row(px, stride, y), g->reference + size_t(y) * size_t(w), w, uint32_t(alpha));
}

int largest_gap(const int32_t a[3], const int32_t b[3]) {
  int d = 0;
  for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
  return d;
}

}  // namespace

extern "C" {

RecompFlashGuard* recomp_flash_guard_create(void) {
  auto* g = static_cast<RecompFlashGuard*>(std::calloc(1, sizeof(RecompFlashGuard)));
  if (g) g->limit = 12;
  return g;
}

void recomp_flash_guard_destroy(RecompFlashGuard* guard) {
  if (!guard) return;
  std::free(guard->reference);
  std::free(guard);
}

void recomp_flash_guard_set_limit(RecompFlashGuard* guard, int limit) {
  if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int recomp_flash_guard_get_limit(const RecompFlashGuard* guard) { return guard ? guard->limit : 0; }

void recomp_flash_guard_reset(RecompFlashGuard* guard) {
  if (!guard) return;
  guard->valid = guard->run = guard->direction = guard->hold = 0;
}

int recomp_flash_guard_apply(RecompFlashGuard* guard, uint32_t* pixels, int width, int height, int stride_bytes) {
  RecompFlashGuard* g = guard;
  if (!g || !pixels || width <= 0 || height <= 0 || int64_t(stride_bytes) < int64_t(width) * 4 || g->limit <= 0)
    return 0;
  if (!g->reference || g->width != uint32_t(width) || g->height != uint32_t(height)) {
    if (!fit(g, width, height)) return 0;
    g->width = uint32_t(width), g->height = uint32_t(height);
    g->valid = g->run = g->direction = g->hold = 0;
  }
  ++g->frames;
  int32_t m[3];
  means(pixels, width, height, stride_bytes, m);

  // A large change against the previous input; one that reverses the last large change is a flash. Detection
  // counts a change equal to the limit, limiting below acts only above it.
  if (g->valid == 1) {
    const int d = largest_gap(m, g->in_mean);
    const int s = (m[0] - g->in_mean[0]) + (m[1] - g->in_mean[1]) + (m[2] - g->in_mean[2]);
    if (d > g->max_delta) g->max_delta = d;
    if (d >= g->limit && s != 0) {
      const int dir = s > 0 ? 1 : -1;
      if (g->direction != 0 && g->direction != dir) {
        if (g->hold == 0) ++g->events;  // a reversal inside an open window renews it without counting again
        g->hold = kAlertFrames;
      }
      g->direction = dir;
    }
  }
  if (g->hold > 0) --g->hold;
  std::memcpy(g->in_mean, m, sizeof m);

  if (g->valid != 1) {
    keep(g, pixels, width, height, stride_bytes);
    std::memcpy(g->out_mean, m, sizeof m);
    g->valid = 1;
    g->run = 0;
    return 0;
  }
  const int jump = largest_gap(m, g->out_mean);
  if (jump > g->limit && (g->run < kSoftRun || g->hold > 0)) {
    int alpha = g->limit * 256 / jump;
    alpha = alpha < 1 ? 1 : alpha > 255 ? 255 : alpha;
    fade(g, pixels, width, height, stride_bytes, alpha);
    means(pixels, width, height, stride_bytes, g->out_mean);
    ++g->run;
    ++g->limited;
    return 1;
  }
  g->run = 0;
  keep(g, pixels, width, height, stride_bytes);
  std::memcpy(g->out_mean, m, sizeof m);
  return 0;
}

void recomp_flash_guard_get_stats(const RecompFlashGuard* guard, RecompFlashGuardStats* out) {
  if (!out) return;
  *out = RecompFlashGuardStats{};
  if (!guard) return;
  out->frames = guard->frames;
  out->limited = guard->limited;
  out->events = guard->events;
  out->max_delta = uint32_t(guard->max_delta);
  out->active = guard->hold > 0 ? 1 : 0;
}

}  // extern "C"
