// Textured primitives: the single path by which textured triangles, the halves of textured rectangles and the
// pieces of projected triangles reach the textured batch. It decodes the texture page, works out the inclusive texel
// bounds the console would sample, keeps the packed VRAM image current where the primitive samples it, looks up an
// HD replacement and keeps it in a GL texture cache, classifies the primitive for batching and writes three
// vertices. Texel fetching itself is the textured program's. Called by the back end's draw entries; context-owner
// thread.
#include <stdlib.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/present_hook_calls.h"

extern "C" {
// An entry whose tex is 0 is free, and live ones are matched on key and generation together.
// s_hd_gl_cache_bytes must equal the sum of the live entries' bytes, and the clock is bumped on a
// hit or insertion so that the smallest stamp marks the least recently used entry.
GlHdCacheEntry s_hd_gl_cache[kGlHdCacheEntries];
uint64_t s_hd_gl_cache_bytes = 0, s_hd_gl_cache_clock = 0;
}

namespace {
constexpr int kSiteHdEvict = 3652, kSiteHdClearFlat = 3661, kSiteHdClearTex = 3662;
constexpr int kSiteFlatBeforeTextured = 4966;
constexpr int kSiteTexKey = 4999, kSiteTexFull = 5001, kSiteTexForced = 5061;
constexpr int kHintSlots = 8192;

// Holds a cache index plus one, so a zeroed table means "no hint". Different keys can share a slot
// and entries can be evicted behind it, so a hint counts only after the entry's own key and
// generation match.
int16_t s_hd_gl_hint[kHintSlots];
uint64_t s_hd_budget = 0;  // 0 = not read yet

inline int min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
inline int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// The 256-texel boundary rule: a range that crosses it samples the whole page axis.
inline void wrap_axis(int* lo, int* hi) {
  // The XOR exceeds 255 when the ends lie in different 256-texel blocks: 250 and 260 give 510, so
  // the range becomes 0 to 255, while 260 and 270 stay together and reduce to 4 and 14.
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

// The gradient direction of a coordinate over the triangle, sign-corrected for the winding.
int axis_dir(const int32_t xs[3], const int32_t ys[3], const int32_t t[3], int area) {
  if (area == 0) return 0;
  // gx and gy are the horizontal and vertical gradients multiplied by the signed area, which keeps
  // the work in integers. The caller uses only the sign.
  const int gx = t[0] * (ys[1] - ys[2]) + t[1] * (ys[2] - ys[0]) + t[2] * (ys[0] - ys[1]);
  const int gy = t[0] * (xs[2] - xs[1]) + t[1] * (xs[0] - xs[2]) + t[2] * (xs[1] - xs[0]);
  // The result is nonzero only when the coordinate changes along exactly one screen axis; a
  // rotated, skewed or constant mapping yields 0. For corners (0,0), (16,0), (0,16) with u 0, 16,
  // 0, gx is 256 and gy is 0, so the direction is positive.
  int d = gx == 0 ? gy : (gy != 0 ? 0 : gx);
  if (area < 0) d = -d;
  return d;
}

// The shift by 51 keeps the top 13 bits of the 64-bit product, giving 0 to 8191. It must change
// together with kHintSlots.
inline uint32_t hint_slot(uint64_t generation, uint64_t key) {
  return (uint32_t)((((generation * 0x9E3779B97F4A7C15ull) ^ key) * 0xD6E8FEB86659FD93ull) >> 51);
}

// Queued triangles may still name this texture, so the batches are drawn before it is deleted.
// Clearing the entry frees its slot; the hint that pointed there is left alone, since lookups
// verify it.
void hd_evict(GlHdCacheEntry& e) {
  batch_site_count(kGlSitesFlat, kSiteHdEvict);
  batch_site_count(kGlSitesTex, kSiteHdEvict);
  flush_flat_batch_impl();
  flush_tex_batch_impl();
  hiw_flush_queue();
  GLuint t = e.tex;
  glDeleteTextures(1, &t);
  gpu_hd_textures_note_gl_cache(1);
  s_hd_gl_cache_bytes -= e.bytes;
  memset(&e, 0, sizeof e);
}

// Uploads the image and fills the entry only after GL reports success. On failure it returns 0
// with the entry, the byte total and the hint unchanged, so the slot is still free.
uint32_t hd_create(GlHdCacheEntry& e, int index, const GpuHdTextureImage* img, uint64_t bytes) {
  // Errors left by earlier calls are drained first; otherwise the check after the upload would
  // blame this texture for them.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  // The upload goes through unit 2, and unit 0 is made active again afterwards, so the texture
  // bound to unit 0 is not disturbed.
  p_glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (s_tex_aniso > 1) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, (float)s_tex_aniso);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)img->width, (GLsizei)img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               img->pixels);
  if (p_glGenerateMipmap) p_glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glActiveTexture(GL_TEXTURE0);
  // Anisotropy is an extension a driver may refuse; the texture is good without it.
  GLenum err = glGetError();
  // A first GL_INVALID_ENUM is put down to the anisotropy parameter and the next error read
  // decides instead, so a real upload failure such as out of memory still rejects the texture.
  if (err == GL_INVALID_ENUM && s_tex_aniso > 1) err = glGetError();
  if (err != GL_NO_ERROR) {
    glDeleteTextures(1, &t);
    return 0;
  }
  e.generation = img->generation;
  e.key = img->key;
  e.stamp = ++s_hd_gl_cache_clock;
  e.tex = t;
  e.bytes = bytes;
  e.w = img->width;
  e.h = img->height;
  s_hd_gl_hint[hint_slot(img->generation, img->key)] = (int16_t)(index + 1);
  s_hd_gl_cache_bytes += bytes;
  gpu_hd_textures_note_gl_cache(0);
  return t;
}
}  // namespace

// ---- HD replacement cache ------------------------------------------------------------------------------------------
uint64_t hd_gl_cache_budget(void) {
  // Zero can serve as the "not read" mark because the smallest accepted budget is 64 MiB. A value
  // of 10 becomes 64, 20000 becomes 16384, and 12x is ignored in favour of 2048.
  if (!s_hd_budget) {
    uint64_t mib = 2048;
    const char* v = getenv("PSX_HD_GL_CACHE_MIB");
    if (v && *v) {
      char* end = nullptr;
      const unsigned long long n = strtoull(v, &end, 10);
      // strtoull accepts a minus sign and wraps the result to a huge unsigned number, which would
      // clamp to the maximum, so a leading minus keeps the default.
      if (end && *end == 0 && v[0] != '-') mib = n < 64 ? 64 : n > 16384 ? 16384 : n;
    }
    s_hd_budget = mib << 20;
  }
  return s_hd_budget;
}

void hd_gl_cache_test_reread(void) { s_hd_budget = 0; }

// Returns the GL name for the image, uploading it on a miss and evicting older entries if needed.
// A result of 0 means the caller draws with the original texels.
uint32_t hd_gl_cache_texture(const GpuHdTextureImage* img) {
  if (!img) return 0;
  const uint32_t slot = hint_slot(img->generation, img->key);
  const int h = s_hd_gl_hint[slot];
  int hit = -1;
  if (h > 0 && s_hd_gl_cache[h - 1].tex && s_hd_gl_cache[h - 1].key == img->key &&
      s_hd_gl_cache[h - 1].generation == img->generation) {
    hit = h - 1;
  } else {
    // A failed hint does not prove absence, since another key may have overwritten the slot. The
    // full scan settles it and repairs the hint for the next draw.
    for (int i = 0; i < kGlHdCacheEntries; ++i) {
      const GlHdCacheEntry& e = s_hd_gl_cache[i];
      if (e.tex && e.key == img->key && e.generation == img->generation) {
        hit = i;
        s_hd_gl_hint[slot] = (int16_t)(i + 1);
        break;
      }
    }
  }
  if (hit >= 0) {
    s_hd_gl_cache[hit].stamp = ++s_hd_gl_cache_clock;
    return s_hd_gl_cache[hit].tex;
  }
  const uint64_t budget = hd_gl_cache_budget();
  const uint64_t bytes = (uint64_t)(uint32_t)img->stride * img->height;
  // The image is validated on a miss only. The stride must be exactly four bytes per pixel because
  // hd_create uploads with a row length of 0. An image larger than the whole budget is refused
  // here, before the loop below could empty the cache for it.
  if (!img->pixels || !img->width || !img->height || img->texel_width <= 0 || img->texel_height <= 0 ||
      img->stride != (int32_t)(img->width * 4) || (s_gl_max_dim > 0 && (img->width > (uint32_t)s_gl_max_dim ||
                                                                        img->height > (uint32_t)s_gl_max_dim)) ||
      bytes > budget)
    return 0;
  int free_i = -1;
  for (int i = 0; i < kGlHdCacheEntries; ++i)
    if (!s_hd_gl_cache[i].tex) {
      free_i = i;
      break;
    }
  // Needs both a free slot and enough bytes, and evicts the least recently used entry until it has
  // them. With a budget of 100 MiB, 90 in use and 30 wanted, evicting two 15 MiB entries leaves 60
  // and the upload goes ahead. It ends because the image alone fits the budget.
  for (;;) {
    if (free_i >= 0 && s_hd_gl_cache_bytes + bytes <= budget) return hd_create(s_hd_gl_cache[free_i], free_i, img, bytes);
    int victim = -1;
    for (int i = 0; i < kGlHdCacheEntries; ++i)
      if (s_hd_gl_cache[i].tex && (victim < 0 || s_hd_gl_cache[i].stamp < s_hd_gl_cache[victim].stamp)) victim = i;
    if (victim < 0) return 0;
    hd_evict(s_hd_gl_cache[victim]);
    // The first slot found is kept even if further entries must go to make room in bytes.
    if (free_i < 0) free_i = victim;
  }
}

void gl_renderer_clear_hd_texture_cache(void) {
  gl_rth_acquire("clear_hd_texture_cache");
  // The batches may still sample a cached texture.
  if (s_ctx) {
    gl_flush_batches(kSiteHdClearFlat, kSiteHdClearTex);
    hiw_flush_queue();
  }
  // Without a context no GL call is made, but the bookkeeping below is still reset.
  for (GlHdCacheEntry& e : s_hd_gl_cache)
    if (e.tex && s_ctx) {
      GLuint t = e.tex;
      glDeleteTextures(1, &t);
    }
  memset(s_hd_gl_cache, 0, sizeof s_hd_gl_cache);
  memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
  s_hd_gl_cache_bytes = 0;
  // The batch state must not keep the name of a deleted texture, because GL may hand the same name
  // out again.
  s_tb_hd_tex = 0;
}

// A pure query as far as eviction goes: the stamp is not renewed, so asking does not keep an entry
// alive. Null outputs are skipped, and on a miss both are left untouched.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height) {
  const uint32_t slot = hint_slot(generation, key);
  int found = -1;
  const int h = s_hd_gl_hint[slot];
  if (h > 0 && s_hd_gl_cache[h - 1].tex && s_hd_gl_cache[h - 1].key == key &&
      s_hd_gl_cache[h - 1].generation == generation) {
    found = h - 1;
  } else {
    for (int i = 0; i < kGlHdCacheEntries && found < 0; ++i)
      if (s_hd_gl_cache[i].tex && s_hd_gl_cache[i].key == key && s_hd_gl_cache[i].generation == generation) found = i;
    if (found < 0) return 0;
    s_hd_gl_hint[slot] = (int16_t)(found + 1);
  }
  if (width) *width = (int32_t)s_hd_gl_cache[found].w;
  if (height) *height = (int32_t)s_hd_gl_cache[found].h;
  return 1;
}

// ---- Texel bounds --------------------------------------------------------------------------------------------------
void gl_uv_limits(const int32_t xs[3], const int32_t ys[3], int32_t us[3], int32_t vs[3], int perspective,
                  int32_t out[4]) {
  // The bounds are inclusive and written as u0, v0, u1, v1. us and vs are also in-out: a mirrored
  // affine axis comes back raised by one.
  int u0 = min3(us[0], us[1], us[2]), u1 = max3(us[0], us[1], us[2]);
  int v0 = min3(vs[0], vs[1], vs[2]), v1 = max3(vs[0], vs[1], vs[2]);
  if (!perspective) {
    const int area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    const int du = axis_dir(xs, ys, us, area), dv = axis_dir(xs, ys, vs, area);
    // The far edge of an affine triangle is not sampled. A u running 0 to 16 gives 0 to 15;
    // running 16 to 0 it gives 1 to 16. Degenerate triangles have direction 0 and keep their full
    // range.
    if (du > 0 && u0 != u1) --u1;
    if (du < 0 && u0 < u1) ++u0;
    if (dv > 0 && v0 != v1) --v1;
    if (dv < 0 && v0 < v1) ++v0;
    wrap_axis(&u0, &u1);
    wrap_axis(&v0, &v1);
    if (area != 0) {
      // The console samples a mirrored texture one texel over.
      if (du < 0)
        for (int i = 0; i < 3; ++i) ++us[i];
      if (dv < 0)
        for (int i = 0; i < 3; ++i) ++vs[i];
    }
  } else {
    // With perspective the full vertex range is kept and the coordinates are not shifted.
    wrap_axis(&u0, &u1);
    wrap_axis(&v0, &v1);
  }
  out[0] = u0;
  out[1] = v0;
  out[2] = u1;
  out[3] = v1;
}

// ---- Textured triangle ---------------------------------------------------------------------------------------------
void gpu_textured_triangle(const int32_t xs[3], const int32_t ys[3], const int32_t us_in[3], const int32_t vs_in[3],
                           const float rgb[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int32_t raw,
                           int32_t semi, const int32_t limits[4]) {
  // Works on copies because gl_uv_limits may shift them; the values as given are needed again for
  // the triangle record and the raised flags.
  int32_t us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
  const bool dither = !raw && !s_prim_rect && s_dither_mode && s_dither_bit;
  // Given limits mean a rectangle half or a projected piece, so projected coordinates decide
  // there; otherwise precise positions or perspective do. Flat 2D primitives lose filter mode 2
  // and the lod bit.
  const bool flat2d = limits ? !s_projected_uv_valid : !(s_pq_valid || s_pc_valid);
  const bool bank = s_selected_bank_tex != 0;
  uint32_t filter = 0;
  if (!bank) {
    int mode = s_tex_filter;
    if (mode == 2 && flat2d) mode = 0;
    filter = (uint32_t)mode | ((s_tex_lod && !flat2d) ? 16u : 0u);
  }
  int32_t lim[4];
  if (limits)
    memcpy(lim, limits, sizeof lim);
  else
    gl_uv_limits(xs, ys, us, vs, s_pq_valid, lim);

  // The low four bits select a 64-word column and bit 4 the lower half of VRAM: 0x12 gives (128,
  // 256). Depth code 3 is treated as 2.
  const int page_x = (texpage & 15) * 64, page_y = (texpage & 16) * 16;
  int depth_bits = (texpage >> 7) & 3;
  if (depth_bits == 3) depth_bits = 2;
  ++s_scene_prims_tex;

  // Pending CPU writes have to reach the raw image before anything is packed or sampled from it.
  flush_cpu_upload();
  // A selected bank's texels are its own; only a live palette still reads VRAM.
  if (!bank) flush_pack_if_sampling(page_x, page_y, depth_bits, clut_x, clut_y);

  // Four 5-bit fields make 20 bits, which a float holds exactly when the value is stored in the
  // vertices.
  const uint32_t twin = (uint32_t)s_tw_mask_x | (uint32_t)s_tw_mask_y << 5 | (uint32_t)s_tw_off_x << 10 |
                        (uint32_t)s_tw_off_y << 15;
  // Zeroed because the release at the end runs whether or not a lease was acquired. It is held
  // until then, as the vertices copy their origin and size from it.
  GpuHdTextureImage lease;
  memset(&lease, 0, sizeof lease);
  uint32_t hd_tex = 0;
  if (s_hd_native_authority && !bank &&
      gpu_hd_textures_acquire_gl_draw(texpage, clut_x, clut_y, lim, twin, semi >= 0, &lease)) {
    // Must come before this triangle is written: an eviction inside draws and empties the open
    // batch.
    hd_tex = hd_gl_cache_texture(&lease);
    if (hd_tex) gpu_hd_textures_note_applied();
  }

  mark_prim_dirty(xs, ys, 3);
  // Flat and textured primitives queue separately, so earlier flat ones are drawn now to keep
  // submission order.
  if (s_fb_n > 0) {
    batch_site_count(kGlSitesFlat, kSiteFlatBeforeTextured);
    flush_flat_batch_impl();
  }
  const int gate = bd_prim_gate(xs, 3, 1);
  const int batchable = mod_texture_bank_batchable(bank ? 1 : 0, s_mask_check ? 1 : 0, semi);
  // The low 32 bits carry the blend class; a nonzero high half marks a primitive that must be
  // drawn alone, with a flush before and after it.
  const uint64_t key = gl_batch_classify(semi, s_mask_check ? 1 : 0, batchable);
  const int cls = (int)(int32_t)(uint32_t)key;
  const bool lone = (key >> 32) != 0;
  const int depth = pgxp_depth_mode(semi);
  if (depth) depth_before_tri();
  const uint32_t b3d = (s_bcls_on && s_pz_valid && s_pc_valid) ? 1u : 0u;
  const int tw[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};

  if (s_tb_n > 0) {
    // The first mismatch between the open batch and this triangle picks the counter, and the batch
    // is drawn under its old state. Filter and texture window also travel in the vertices, so they
    // split a batch only under mask checking, or for the window when s_tw_batching is off.
    int reason = -1;
    if (s_tb_bank_tex != s_selected_bank_tex || (s_tb_bank_tex && s_tb_bank_live_clut != s_selected_bank_live_clut))
      reason = 0;
    else if (s_tb_hd_tex != hd_tex || lone)
      reason = 0;
    else if (s_tb_semi != cls)
      reason = 1;
    else if (s_tb_mask != (int)s_mask_set)
      reason = 2;
    else if (s_mask_check && s_tb_filter != filter)
      reason = 3;
    else if (s_tb_gate != gate)
      reason = 4;
    else if ((s_mask_check || !s_tw_batching) && memcmp(s_tb_twin, tw, sizeof tw) != 0)
      reason = 5;
    else if (s_tb_depth != depth || (s_bcls_on && s_tb_b3d != b3d))
      reason = 7;
    if (reason >= 0) {
      ++s_batch_reason[reason];
      batch_site_count(kGlSitesTex, kSiteTexKey);
      flush_tex_batch_impl();
    }
  }
  if (s_tb_n > kGlTexVerts - 3) {
    ++s_batch_reason[6];
    batch_site_count(kGlSitesTex, kSiteTexFull);
    flush_tex_batch_impl();
  }
  // Only the first triangle of an empty batch records the state; later ones have passed the
  // comparison above.
  if (s_tb_n == 0) {
    s_tb_mask = s_mask_set ? 1 : 0;
    s_tb_filter = filter;
    s_tb_b3d = s_bcls_on ? b3d : 0;
    s_tb_bank_tex = s_selected_bank_tex;
    s_tb_bank_live_clut = s_selected_bank_tex && s_selected_bank_live_clut;
    s_tb_hd_tex = hd_tex;
    memcpy(s_tb_twin, tw, sizeof tw);
    s_tb_semi = cls;
    s_tb_depth = depth;
    s_tb_gate = gate;
  }

  // Opaque is 0 and blend mode n is n + 1, with 8 added for dithering: mode 1 with dither is
  // stored as 10.
  const float semi_code = (float)((semi < 0 ? 0 : semi + 1) + (dither ? 8 : 0));
  // An affine triangle at integer vertices (not a rectangle's half or a projected piece) gets the triangle record:
  // the program samples it as the console does, from the coordinates as given (mirrored ones without the shift
  // above) and the 8-bit colours.
  uint32_t tri[4] = {}, attr[4] = {};
  if (!limits && !s_pc_valid && !s_pq_valid && !s_projected_uv_valid && gl_tri_record(xs, ys, tri)) {
    int c8[9];
    for (int k = 0; k < 9; ++k) {
      const float c = rgb[k] * 255.0f + 0.5f;
      c8[k] = c < 0.0f ? 0 : c > 255.0f ? 255 : (int)c;
    }
    const bool shaded = memcmp(c8, c8 + 3, 3 * sizeof(int)) != 0 || memcmp(c8, c8 + 6, 3 * sizeof(int)) != 0;
    if (shaded) tri[3] |= kGlTriShaded;
    // Each of the first three words holds one vertex's u, v, red and green from the low byte up,
    // and the fourth collects the three blues. Coordinates are reduced modulo 256.
    for (int i = 0; i < 3; ++i)
      attr[i] = ((uint32_t)us_in[i] & 255u) | ((uint32_t)vs_in[i] & 255u) << 8 | (uint32_t)c8[3 * i] << 16 |
                (uint32_t)c8[3 * i + 1] << 24;
    attr[3] = (uint32_t)c8[2] | (uint32_t)c8[5] << 8 | (uint32_t)c8[8] << 16;
  }
  if (!limits) {
    tri[3] |= kGlTriPolygon;
    // Checking vertex 0 is enough, since gl_uv_limits raises all three vertices of an axis or
    // none.
    if (us[0] != us_in[0]) tri[3] |= kGlTriRaisedU;
    if (vs[0] != vs_in[0]) tri[3] |= kGlTriRaisedV;
  }
  GlTexVertex* o = &s_tb[s_tb_n];
  for (int i = 0; i < 3; ++i) {
    GlTexVertex& v = o[i];
    v.x = s_pc_valid ? s_pc_x[i] : (float)xs[i];
    v.y = s_pc_valid ? s_pc_y[i] : (float)ys[i];
    v.u = s_projected_uv_valid ? s_projected_u[i] : (float)us[i];
    v.v = s_projected_uv_valid ? s_projected_v[i] : (float)vs[i];
    v.r = rgb[i * 3 + 0];
    v.g = rgb[i * 3 + 1];
    v.b = rgb[i * 3 + 2];
    v.a = 1.0f;
    v.tpage_x = (float)page_x;
    v.tpage_y = (float)page_y;
    v.clut_x = (float)clut_x;
    v.clut_y = (float)clut_y;
    v.depth = (float)depth_bits;
    v.raw = raw ? 1.0f : 0.0f;
    v.lim_u0 = (float)lim[0];
    v.lim_v0 = (float)lim[1];
    v.lim_u1 = (float)lim[2];
    v.lim_v1 = (float)lim[3];
    v.semi = semi_code;
    v.q = s_pq_valid ? s_pq[i] : 0.0f;
    v.twin = (float)twin;
    v.hd_x = hd_tex ? (float)lease.origin_u : 0.0f;
    v.hd_y = hd_tex ? (float)lease.origin_v : 0.0f;
    v.hd_w = hd_tex ? (float)lease.texel_width : 0.0f;
    v.hd_h = hd_tex ? (float)lease.texel_height : 0.0f;
    v.hd_mode = hd_tex ? (float)lease.source : 0.0f;
    v.filter = (float)filter;
    // All three vertices carry the whole record, not just their own share.
    memcpy(v.tri, tri, sizeof tri);
    memcpy(v.attr, attr, sizeof attr);
  }
  const bool coded = s_pz_valid && s_pc_valid;
  float z[3] = {0.0f, 0.0f, 0.0f};
  if (coded)
    for (int i = 0; i < 3; ++i) z[i] = s_pz[i];
  float px[3] = {o[0].x, o[1].x, o[2].x}, py[3] = {o[0].y, o[1].y, o[2].y}, bary[9];
  // seam_expand replaces the corners in px and py and returns in bary the weights of the old
  // corners at each new one. Texture coordinates, colours, q and depth are then re-evaluated with
  // those weights to match the moved corners.
  if (depth && s_pgxp_seam && seam_expand(px, py, pgxp_seam_width(), bary)) {
    constexpr int kStride = (int)(sizeof(GlTexVertex) / sizeof(float));
    // q is copied first because the loop below overwrites the vertices' own values while still
    // needing the old ones.
    const float q[3] = {o[0].q, o[1].q, o[2].q}, iz[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
    seam_attr(bary, &o[0].u, kStride, 2, s_pq_valid ? q : nullptr);
    seam_attr(bary, &o[0].r, kStride, 3, !s_pgxp_cpersp ? nullptr : s_pq_valid ? q : iz);
    if (s_pq_valid)
      for (int k = 0; k < 3; ++k) {
        const float nq = bary[3 * k] * q[0] + bary[3 * k + 1] * q[1] + bary[3 * k + 2] * q[2];
        // A weighted q at or near zero, or negative, is discarded and the corner keeps its old
        // one.
        if (nq > 1e-9f) o[k].q = nq;
      }
    seam_depths(bary, z);
    for (int i = 0; i < 3; ++i) {
      o[i].x = px[i];
      o[i].y = py[i];
    }
  }
  // Alpha carries the depth code, so it is written after the seam step has changed z; without
  // precise depth it stays 1.
  if (coded)
    for (int i = 0; i < 3; ++i) o[i].a = depth_code_tex(z[i]);
  pgxp_tri_log_tri('T', depth, semi, &o[0].x, (int)(sizeof(GlTexVertex) / sizeof(float)));
  s_tb_n += 3;
  // Drawn at once so that no later triangle can join it.
  if (lone) {
    batch_site_count(kGlSitesTex, kSiteTexForced);
    flush_tex_batch_impl();
  }
  gpu_hd_textures_release_image(&lease);
}

// ---- Textured rectangle --------------------------------------------------------------------------------------------
void gpu_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                       uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int32_t semi) {
  if (w <= 0 || h <= 0) return;
  const float k = 1.0f / 255.0f;
  const float c[9] = {s_mod_r * k, s_mod_g * k, s_mod_b * k, s_mod_r * k, s_mod_g * k,
                      s_mod_b * k, s_mod_r * k, s_mod_g * k, s_mod_b * k};
  // Turns an end-exclusive pair into inclusive bounds: 0 to 16 gives 0..15, and the mirrored 15 to
  // -1 also gives 0..15. Equal ends give one texel.
  auto bounds = [](int a, int b, int* lo, int* hi) {
    if (b > a) {
      *lo = a;
      *hi = b - 1;
    } else if (b < a) {
      *hi = a;
      *lo = b + 1 < a ? b + 1 : b;
    } else {
      *lo = *hi = a;
    }
    wrap_axis(lo, hi);
  };
  int lim[4];
  bounds(u0, u1, &lim[0], &lim[2]);
  bounds(v0, v1, &lim[1], &lim[3]);
  // A mirrored axis is raised by one only after the bounds are taken, so 15 to -1 is drawn as 16
  // to 0 while its limits stay 0..15.
  if (u1 < u0) {
    ++u0;
    ++u1;
  }
  if (v1 < v0) {
    ++v0;
    ++v1;
  }
  // The halves share the diagonal from top right to bottom left. Both receive the limits of the
  // whole rectangle, which also keeps gpu_textured_triangle from computing its own and shifting
  // the coordinates a second time.
  const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const int32_t ua[3] = {u0, u1, u0}, va[3] = {v0, v0, v1};
  gpu_textured_triangle(xa, ya, ua, va, c, texpage, clut_x, clut_y, s_mod_raw, semi, lim);
  const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  const int32_t ub[3] = {u1, u0, u1}, vb[3] = {v0, v1, v1};
  gpu_textured_triangle(xb, yb, ub, vb, c, texpage, clut_x, clut_y, s_mod_raw, semi, lim);
}
