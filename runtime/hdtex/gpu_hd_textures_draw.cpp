// Draw replacement lookup: describes a textured draw for the packs, offers it to the dumper, and leases the
// replacement image (a Beetle-style match, one DuckStation-style part, or a composition of parts) to the renderer.
// Runs on the thread that executes the renderer; nothing here waits for a decode.
#include <string.h>

#include <new>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

using namespace hdsession;

namespace {

// What keeps a leased image alive; releasing it releases all three.
struct Lease {
  // Both start empty because the destructor hands both to their release functions, although a
  // lookup fills at most one of them.
  HdTexturePixels beetle{};
  HdTexturePixels duck{};
  duckpack::SharedComposition composition;
  ~Lease() {
    hd_texture_pixels_release(&beetle);
    duck_texture_pixels_release(&duck);
  }
};

// The smallest and largest windowed value of lo..hi: (t & ~(mask * 8)) | ((offset & mask) * 8).
void window_axis(int lo, int hi, uint32_t mask, uint32_t offset, uint8_t* out_lo, uint8_t* out_hi) {
  // A zero mask leaves every coordinate as it is, so the range passes through.
  if (mask == 0) {
    *out_lo = uint8_t(lo);
    *out_hi = uint8_t(hi);
    return;
  }
  // Every value is tried because masking can fold the range, and its ends then say nothing about
  // the extremes. With mask 1, offset 0 and 4..9, the values 4 to 7 stay while 8 and 9 become 0
  // and 1. The result is 0..7, where the two ends alone would give 4 and 1.
  const int keep = ~int(mask * 8), add = int((offset & mask) * 8);
  int mn = 255, mx = 0;
  for (int t = lo; t <= hi; ++t) {
    const int w = (t & keep) | add;
    if (w < mn) mn = w;
    if (w > mx) mx = w;
  }
  *out_lo = uint8_t(mn);
  *out_hi = uint8_t(mx);
}

// Fills the query that every pack call below takes, or returns false when the draw cannot be
// described: no bound VRAM, no bounds, or bounds out of range.
bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* b, uint32_t window,
                 HdTextureDrawQuery* q) {
  // Formats 0, 1 and 2 are kept. Refusing 3 also protects beetle_lookup, which divides by 4 >>
  // format and would get 0.
  const int format = (texpage >> 7) & 3;
  if (!g_hd_native_vram || format == 3 || !b) return false;
  // Ordered bounds within 0..255 make the loop in window_axis run at least once and its casts to 8
  // bits lossless.
  if (b[0] < 0 || b[0] > b[2] || b[2] > 255 || b[1] < 0 || b[1] > b[3] || b[3] > 255) return false;
  memset(q, 0, sizeof *q);
  // The window packs four 5-bit fields from the lowest bit up: mask x, mask y, offset x, offset y.
  window_axis(b[0], b[2], window & 31, (window >> 10) & 31, &q->u_min, &q->u_max);
  window_axis(b[1], b[3], (window >> 5) & 31, (window >> 15) & 31, &q->v_min, &q->v_max);
  // For example, texpage 0x95 gives page_x 5 * 64 = 320, page_y 256 and format 1.
  q->page_x = uint16_t((texpage & 15) * 64);
  q->page_y = (texpage & 16) ? 256 : 0;
  q->texture_format = uint8_t(format);
  q->clut_x = clut_x;
  q->clut_y = clut_y;
  q->vram = g_hd_native_vram;
  q->vram_words = kVramWords;
  return true;
}

// The first dump error sets dump_failed and keeps its text in last_error. Later draws then return
// at the top instead of failing again.
void offer_dump(Session* s, const HdTextureDrawQuery& q, int semi) {
  if (!s->dump || s->dump_failed || g_dumps_suppressed) return;
  char err[256] = {0};
  if (duck_texture_pack_dump_draw(s->duck_pack, &q, semi, err, sizeof err) < 0) {
    s->dump_failed = true;
    s->last_error = err;
  }
}

// A match counts in matched_draws even if its image is not decoded yet. Such a draw goes without a
// replacement, and a later one can pick up the image requested here.
bool beetle_lookup(Session* s, const HdTextureDrawQuery& q, Lease* lease, GpuHdTextureImage* out) {
  HdTexturePackMatch m;
  if (hd_texture_pack_match(s->beetle_pack, &q, &m) != 1) return false;
  ++s->counters.matched_draws;
  hd_texture_pack_request_decode(s->beetle_pack, m.texture_hash, m.clut_hash);
  if (hd_texture_pack_acquire_decoded(s->beetle_pack, m.texture_hash, m.clut_hash, &lease->beetle) != 1)
    return false;
  const int n = 4 >> q.texture_format;  // texels per word: 4, 2, 1
  out->pixels = lease->beetle.pixels;
  out->width = lease->beetle.width;
  out->height = lease->beetle.height;
  out->stride = int32_t(lease->beetle.stride);
  out->texel_width = n * m.upload_width;
  out->texel_height = m.upload_height;
  // u_min is rounded down to a whole VRAM word before the source offset is taken off. With n = 4,
  // u_min = 10 and source_x = 3 this is 8 - 12 = -4, so an origin can be negative.
  out->origin_u = (q.u_min / n) * n - n * m.source_x;
  out->origin_v = q.v_min - m.source_y;
  out->key = uint64_t(m.texture_hash) << 32 | m.clut_hash;
  out->source = m.clut_hash == HD_TEXTURE_CLUT_INDEX ? 5 : 1;
  return true;
}

bool duck_single(Session* s, const DuckTextureMatch& m, bool gl, Lease* lease, GpuHdTextureImage* out) {
  int32_t w = 0, h = 0;
  // On a cache hit pixels stays null from the clearing in acquire and lease->duck stays empty. The
  // size then comes from the renderer, and the stride is worked out from it.
  if (gl && g_renderer_seams.gl_renderer_hd_texture_cached(m.entry_id, g_generation, &w, &h)) {
    out->width = uint32_t(w);
    out->height = uint32_t(h);
    out->stride = w * 4;
  } else {
    duck_texture_pack_request_decode(s->duck_pack, m.entry_id);
    if (duck_texture_pack_acquire_decoded(s->duck_pack, m.entry_id, &lease->duck) != 1) return false;
    out->pixels = lease->duck.pixels;
    out->width = lease->duck.width;
    out->height = lease->duck.height;
    out->stride = int32_t(lease->duck.stride);
  }
  out->origin_u = m.origin_u;
  out->origin_v = m.origin_v;
  out->texel_width = m.width;
  out->texel_height = m.height;
  out->key = m.entry_id;
  out->source = m.key.semi_transparent ? 3 : 2;
  return true;
}

bool duck_composed(Session* s, const HdTextureDrawQuery& q, const DuckTextureMatch* matches, size_t count,
                   Lease* lease, GpuHdTextureImage* out) {
  // The filter setting goes into both the signature and compose, so the lookup and the build have
  // to use the same value.
  const bool linear = duck_texture_pack_linear_filter(s->duck_pack) != 0;
  uint16_t palette[256];
  // This has to run before compose, which receives the signature and the palette array that is
  // still uninitialised here.
  std::vector<uint64_t> signature = duckpack::composition_signature(q, matches, count, linear, palette);
  // One bit per matched part: three parts give 7. A count of 64 is handled apart because shifting
  // a 64-bit value by 64 is undefined.
  const uint64_t all = count >= 64 ? ~0ull : (1ull << count) - 1;
  duckpack::SharedComposition c = duckpack::find_composition(&s->compositions, signature, all);
  if (!c) {
    duckpack::DecodedParts parts;
    bool any = false;
    // Every part is requested even when an earlier one is not ready, so all the decodes get under
    // way. One decoded part is enough to go on, and each result keeps the index of its match.
    for (size_t i = 0; i < count; ++i) {
      duck_texture_pack_request_decode(s->duck_pack, matches[i].entry_id);
      if (duck_texture_pack_acquire_decoded(s->duck_pack, matches[i].entry_id, &parts.parts[i]) == 1) any = true;
    }
    if (!any) return false;
    c = duckpack::compose(&s->compositions, q, matches, parts, count, std::move(signature), palette, linear);
    if (!c) return false;
  }
  // out->pixels points into the composition's own storage, so the lease must hold it until the
  // image is released.
  lease->composition = c;
  out->pixels = c->pixels.data();
  out->width = uint32_t(c->width);
  out->height = uint32_t(c->height);
  out->stride = c->width * 4;
  out->origin_u = q.u_min;
  out->origin_v = q.v_min;
  // The bounds are inclusive: u from 16 to 47 is 32 texels.
  out->texel_width = q.u_max - q.u_min + 1;
  out->texel_height = q.v_max - q.v_min + 1;
  out->key = c->key;
  out->source = 4;
  return true;
}

bool duck_lookup(Session* s, const HdTextureDrawQuery& q, int semi, bool gl, Lease* lease, GpuHdTextureImage* out) {
  DuckTextureMatch matches[duckpack::kMaxComposedParts];
  size_t count = 0;
  if (duck_texture_pack_match_parts(s->duck_pack, &q, semi, matches, duckpack::kMaxComposedParts, &count) != 1 ||
      count == 0)
    return false;
  ++s->counters.matched_draws;
  const DuckTextureMatch& m = matches[0];
  // The short path needs one part that covers the whole draw. Coverage ends are exclusive: a part
  // at 0 with width 64 serves u_max 63, but u_max 64 sends the draw to duck_composed.
  if (count == 1 && m.cover_u <= q.u_min && m.cover_v <= q.v_min && m.cover_u + m.covered_width > q.u_max &&
      m.cover_v + m.covered_height > q.v_max)
    return duck_single(s, m, gl, lease, out);
  return duck_composed(s, q, matches, count, lease, out);
}

// The common path of both acquire entries. The record is cleared first so that every early return
// leaves it empty.
int acquire(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds, uint32_t window, int semi,
            bool gl, GpuHdTextureImage* out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  Session* s = g_session.get();
  if (!s) return 0;
  ++s->counters.draw_queries;
  HdTextureDrawQuery q;
  if (!build_query(texpage, clut_x, clut_y, bounds, window, &q)) return 0;
  // Offered before the replacements test, so dumping works with replacements off.
  offer_dump(s, q, semi);
  if (!s->replacements) return 0;
  Lease* lease = new (std::nothrow) Lease;
  if (!lease) return 0;
  bool ok = false;
  // An open Beetle-style pack decides alone: when it has no match, the other pack is not asked.
  if (s->beetle_pack) {
    ok = beetle_lookup(s, q, lease, out);
  } else {
    // The composition path allocates, and an exception must not pass through the C entry points,
    // so it counts as no replacement.
    try {
      ok = duck_lookup(s, q, semi, gl, lease, out);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    // Deleting the lease also gives back whatever the failed lookup had already acquired.
    delete lease;
    memset(out, 0, sizeof *out);
    return 0;
  }
  out->generation = g_generation;
  out->lease = lease;
  ++s->counters.ready_draws;
  return 1;
}

}  // namespace

extern "C" {

int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t bounds[4],
                                    uint32_t texture_window, int semi_enabled, GpuHdTextureImage* out) {
  return acquire(texpage, clut_x, clut_y, bounds, texture_window, semi_enabled, true, out);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t bounds[4],
                                 uint32_t texture_window, int semi_enabled, GpuHdTextureImage* out) {
  return acquire(texpage, clut_x, clut_y, bounds, texture_window, semi_enabled, false, out);
}

// Deleting a null lease does nothing, and the clearing makes a second release of the same record
// harmless.
void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
  if (!image) return;
  delete static_cast<Lease*>(image->lease);
  memset(image, 0, sizeof *image);
}

void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv_rect,
                                  uint32_t texture_window, int semi) {
  Session* s = g_session.get();
  if (!s) return;
  HdTextureDrawQuery q;
  if (!build_query(texpage, clut_x, clut_y, uv_rect, texture_window, &q)) return;
  if (!s->dump || s->dump_failed) return;
  // Counted only while dumping is on. A draw held back by dump suppression still counts, since
  // offer_dump tests that later.
  ++s->counters.draw_queries;
  offer_dump(s, q, semi);
}

}  // extern "C"
