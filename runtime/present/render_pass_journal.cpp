// The journal of VRAM regions a render pass wrote outside its rectangle: the old texels of each, kept so the GL
// side can put them back after the pass. The buffers grow and are reused from pass to pass. Guest thread only
// (the render thread is parked while a pass is open).
#include <cstdlib>
#include <cstring>

#include "present/render_pass.h"

namespace {
constexpr int kEntries = 64;
}

extern "C" {

int render_pass_vram_policy(RenderPassVramJournal* j, int px, int py, int pw, int ph, int limit_w, int limit_h,
                            int journal_allowed, int* x, int* y, int* w, int* h) {
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return 0;
  if (*x < 0) {
    *w += *x;
    *x = 0;
  }
  if (*y < 0) {
    *h += *y;
    *y = 0;
  }
  if (*w > limit_w - *x) *w = limit_w - *x;
  if (*h > limit_h - *y) *h = limit_h - *y;
  if (*w <= 0 || *h <= 0) return 0;
  if (*x >= px && *y >= py && *x + *w <= px + pw && *y + *h <= py + ph) return 0;
  if (!journal_allowed || !j) return 2;
  for (int i = 0; i < j->count && i < kEntries; i++)
    if (*x >= j->x[i] && *y >= j->y[i] && *x + *w <= j->x[i] + j->w[i] && *y + *h <= j->y[i] + j->h[i]) return 0;
  if (j->count >= kEntries) return 2;
  if (j->count == kEntries - 1) {
    // The last entry saves everything, so nothing written later needs a journal of its own.
    *x = 0;
    *y = 0;
    *w = limit_w;
    *h = limit_h;
  }
  return 1;
}

int render_pass_journal_add(RenderPassVramJournal* j, const uint16_t* vram, int stride, int x, int y, int w, int h) {
  if (!j || !vram || w <= 0 || h <= 0 || x < 0 || y < 0 || j->count < 0 || j->count >= kEntries) return -1;
  const int i = j->count;
  const uint64_t texels = uint64_t(w) * uint64_t(h);
  if (j->capacity[i] < texels) {
    void* p = std::realloc(j->data[i], texels * sizeof(uint16_t));
    if (!p) return -1;
    j->data[i] = static_cast<uint16_t*>(p);
    j->capacity[i] = texels;
  }
  for (int r = 0; r < h; r++)
    std::memcpy(j->data[i] + size_t(r) * size_t(w), vram + size_t(y + r) * size_t(stride) + size_t(x),
                size_t(w) * sizeof(uint16_t));
  j->x[i] = x;
  j->y[i] = y;
  j->w[i] = w;
  j->h[i] = h;
  j->count = i + 1;
  return i;
}

void render_pass_journal_rollback(RenderPassVramJournal* j, uint16_t* vram, int stride) {
  if (!j) return;
  // Last to first, so where entries overlap the oldest contents win.
  for (int i = (j->count < kEntries ? j->count : kEntries) - 1; vram && i >= 0; i--)
    for (int r = 0; r < j->h[i]; r++)
      std::memcpy(vram + size_t(j->y[i] + r) * size_t(stride) + size_t(j->x[i]),
                  j->data[i] + size_t(r) * size_t(j->w[i]), size_t(j->w[i]) * sizeof(uint16_t));
  j->count = 0;
}

void render_pass_journal_free(RenderPassVramJournal* j) {
  if (!j) return;
  for (int i = 0; i < kEntries; i++) {
    std::free(j->data[i]);
    j->data[i] = nullptr;
    j->capacity[i] = 0;
  }
  j->count = 0;
}

}  // extern "C"
