// VRAM dirty-row bitmap: which of the 512 VRAM rows changed since the savestate writer's last baseline.
// Called by the VRAM writers of the front end and the software rasteriser, and by savestates. Emulation thread.
#include "gpu/gpu_vram_dirty.h"

#include <cstring>

#include "platform/plat_env.h"

extern "C" {
int g_psx_vram_dirty_tracking = 0;
}

namespace {
uint64_t s_mask[8];
uint8_t s_all = 0;  // 1 while the bitmap is exact since the last clear
int s_verify = -1;

void set_every_bit(uint64_t v) {
  for (uint64_t& w : s_mask) w = v;
}
}  // namespace

extern "C" {

int gpu_vram_dirty_set_tracking(int on) {
  if (on) {
    set_every_bit(~0ull);
    g_psx_vram_dirty_tracking = 1;
    s_all = 0;
  } else {
    set_every_bit(0);
    g_psx_vram_dirty_tracking = 0;
    s_all = 1;
  }
  return g_psx_vram_dirty_tracking;
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(unsigned row) {
  row &= 511;
  s_mask[row >> 6] |= 1ull << (row & 63);
}

void gpu_vram_dirty_mark_rows(unsigned first, unsigned count) {
  if (count == 0 || !g_psx_vram_dirty_tracking) return;
  if (count >= 512) {
    set_every_bit(~0ull);
    s_all = 0;
    return;
  }
  for (unsigned i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
  if (h <= 0 || w <= 0 || !g_psx_vram_dirty_tracking) return;
  gpu_vram_dirty_mark_rows((unsigned)y, (unsigned)h);
}

void gpu_vram_dirty_mark_all(void) {
  if (!g_psx_vram_dirty_tracking) return;
  set_every_bit(~0ull);
  s_all = 0;
}

void gpu_vram_dirty_clear(void) {
  if (!g_psx_vram_dirty_tracking) return;
  set_every_bit(0);
  s_all = 1;
}

int gpu_vram_dirty_any(void) {
  if (!g_psx_vram_dirty_tracking || !s_all) return 1;
  for (uint64_t w : s_mask)
    if (w) return 1;
  return 0;
}

unsigned gpu_vram_dirty_row_count(void) {
  if (!g_psx_vram_dirty_tracking || !s_all) return 512;
  unsigned n = 0;
  for (uint64_t w : s_mask) n += (unsigned)__builtin_popcountll(w);
  return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
  if (s_verify < 0) s_verify = plat_env_set_not_zero("PSX_NET_VRAM_DIRTY_VERIFY");
  return s_verify;
}

}  // extern "C"
