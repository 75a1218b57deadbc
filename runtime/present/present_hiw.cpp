// High-resolution window tiles: in window mode the VRAM surface stays at 1x and only the displayed column ranges
// get tiles at the output scale (at most 4), created, merged and filled here on demand. Called by the VRAM present
// and the fast widescreen centre, on the thread that owns the GL context. The renderer's drawing replays into the
// tiles (hiw_flush_queue) and its context set-up forgets them (hiw_reset).
#include <stdio.h>

#include "present/present_surfaces.h"

namespace {
// A guest column at scale 1 costs 512 rows of RGBA8 colour plus DEPTH24_STENCIL8: 4096 bytes. 64-bit throughout:
// a full-width tile at scale 32 alone is 4 GiB.
constexpr uint64_t kColumnBytes = 4096;

uint64_t tile_cost(int x0, int x1, int k) { return (uint64_t)(x1 - x0) * kColumnBytes * (uint64_t)k * (uint64_t)k; }

void drain_errors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

const char* plural(int n) { return n == 1 ? "" : "s"; }

// Copies the columns of `src` that overlap [x0, x1) 1:1 into the new tile `dst` spanning [x0, x1), at scale k.
void copy_tile_overlap(const GlWindowTile& src, GLuint dst_fbo, int x0, int x1, int k) {
  const int lo = src.x0 > x0 ? src.x0 : x0, hi = src.x1 < x1 ? src.x1 : x1;
  if (lo >= hi || !src.fbo) return;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
  p_glBlitFramebuffer((lo - src.x0) * k, 0, (hi - src.x0) * k, 512 * k, (lo - x0) * k, 0, (hi - x0) * k, 512 * k,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
}
}  // namespace

GlWindowTile* hiw_alloc_tile(int x0, int x1, uint32_t replace_mask) {
  if (x1 <= x0) return nullptr;
  const int k = s_out_scale > 1 ? s_out_scale : 1;
  // 1. Cost, and at most 3 tiles kept beside the new one.
  uint64_t cost = tile_cost(x0, x1, k);
  int kept = 0;
  for (int i = 0; i < s_hiw_n; ++i) {
    if (replace_mask & (1u << i)) continue;
    cost += tile_cost(s_hiw_t[i].x0, s_hiw_t[i].x1, k);
    ++kept;
  }
  if (kept > kGlWindowTiles - 1) return nullptr;
  // 2. Limits.
  const int w = (x1 - x0) * s_out_scale, h = 512 * s_out_scale;
  if (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim)) return nullptr;
  if (s_vram_budget > 0 && cost > s_vram_budget) return nullptr;
  // 3. Objects.
  drain_errors();
  GlWindowTile t = {x0, x1, 0, 0, 0};
  t.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glGenRenderbuffers(1, &t.rb);
  p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  bool ok = glGetError() == GL_NO_ERROR;
  if (ok && !make_fbo(&t.fbo, t.tex, t.rb)) {
    p_glDeleteFramebuffers(1, &t.fbo);
    t.fbo = 0;
    ok = false;
  }
  if (!ok) {
    // 6. Failure.
    p_glDeleteRenderbuffers(1, &t.rb);
    glDeleteTextures(1, &t.tex);
    drain_errors();
    if (!s_hiw_fail_logged)
      printf("tovrik: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", w, h);
    s_hiw_fail_logged = 1;
    return nullptr;
  }
  // 4. Fill: the VRAM surface's columns scaled up, then what the existing tiles already hold at full scale.
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
  p_glBlitFramebuffer(x0 * s_hr_scale, 0, x1 * s_hr_scale, 512 * s_hr_scale, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  for (int i = 0; i < s_hiw_n; ++i) copy_tile_overlap(s_hiw_t[i], t.fbo, x0, x1, s_out_scale);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // 5. Replace, append, stencil.
  int n = 0;
  for (int i = 0; i < s_hiw_n; ++i) {
    GlWindowTile& old = s_hiw_t[i];
    if (replace_mask & (1u << i)) {
      if (old.fbo) p_glDeleteFramebuffers(1, &old.fbo);
      if (old.rb) p_glDeleteRenderbuffers(1, &old.rb);
      if (old.tex) glDeleteTextures(1, &old.tex);
      continue;
    }
    s_hiw_t[n++] = old;
  }
  for (int i = n; i < kGlWindowTiles; ++i) s_hiw_t[i] = GlWindowTile{};
  s_hiw_t[n] = t;
  s_hiw_n = n + 1;
  ++s_hiw_grows;
  rebuild_target_stencil_tiled(t.fbo, w, h, 0, 0, w, h);
  printf("tovrik: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s_out_scale, w,
         h, (unsigned long long)(tile_cost(x0, x1, k) >> 20), s_hiw_n, plural(s_hiw_n));
  return &s_hiw_t[n];
}

GlWindowTile* hiw_ensure(int x0, int x1) {
  if (!s_hiw || !s_raster_ok) return nullptr;
  if (x0 < 0) x0 = 0;
  if (x1 > 1024) x1 = 1024;
  if (x0 >= x1) return nullptr;
  hiw_flush_queue();
  // Hot path: every present of a known span ends here.
  for (int i = 0; i < s_hiw_n; ++i)
    if (s_hiw_t[i].x0 <= x0 && s_hiw_t[i].x1 >= x1) return &s_hiw_t[i];
  const int c = x0 & ~63;
  const int l = ((x1 + 63) & ~63) < 1024 ? ((x1 + 63) & ~63) : 1024;
  GlWindowTile* t = nullptr;
  if (s_hiw_n == 0) {
    t = hiw_alloc_tile(c, l, 0);
  } else {
    // One tile over everything first; then over the range and just the tiles it overlaps; then a tile of its own.
    int u0 = c, u1 = l, o0 = c, o1 = l;
    uint32_t all = 0, overlap = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
      const GlWindowTile& e = s_hiw_t[i];
      all |= 1u << i;
      if (e.x0 < u0) u0 = e.x0;
      if (e.x1 > u1) u1 = e.x1;
      if (e.x0 < l && e.x1 > c) {
        overlap |= 1u << i;
        if (e.x0 < o0) o0 = e.x0;
        if (e.x1 > o1) o1 = e.x1;
      }
    }
    t = hiw_alloc_tile(u0, u1, all);
    if (!t && overlap && overlap != all) t = hiw_alloc_tile(o0, o1, overlap);
    if (!t) t = hiw_alloc_tile(c, l, 0);
  }
  if (!t && !s_hiw_refused_logged) {
    printf("tovrik: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, %llu MiB "
           "budget); that display presents at 1x\n",
           c, l, s_out_scale, s_hiw_n, plural(s_hiw_n), s_gl_max_dim, (unsigned long long)(s_vram_budget >> 20));
    s_hiw_refused_logged = 1;
  }
  return t;
}
