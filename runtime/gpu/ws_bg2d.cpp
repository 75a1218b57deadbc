// Background column streaming: hooks for titles that stream 16-pixel tile columns of each scrolling layer into a
// ring in guest RAM, so that native-wide mode streams the extra columns its wider frame shows; the once-per-frame
// refill of every ring from the tile maps; and the per-layer views that bound the reveal at a layer's ends.
// Emulation thread only; guest RAM is written through the host write path.
//
// Index: configuration · extra columns · layer views · column fill · refill · hooks
#include <algorithm>

#include "core/psx_memory.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_internal.h"

namespace {
uint32_t s_layer_base = 0x800971F8u, s_layer_stride = 84, s_layer_count = 3;
uint32_t s_ring_base = 0x800A21B8u, s_ring_cols = 64;
uint32_t s_map_size_addr = 0x800CD338u, s_layer_stride_addr = 0x8008EC10u;
int32_t s_packet_cap = 1000;
int s_parent_links = 1;
int32_t s_native_cols = 21;
int s_freshfix = 0;
int32_t s_refill_cols = 0;
// Held in 64 bits so that -1 can never equal a 32-bit frame number.
int64_t s_refill_frame = -1;
uint32_t s_void_generation = 1;
uint32_t s_hook_frame = 0xFFFFFFFFu, s_stage_frame = 0xFFFFFFFFu;
int s_view_layer = -1;
uint32_t s_independent_mask = 0;

using ws::g_view;
using ws::g_view_frame;

// Reports whether the display is narrow enough for column streaming. The width is stored even when
// the answer is no, and layer_view relies on that.
bool width_ok(int32_t* w_out) {
  const int32_t w = ws_disp_w();
  if (w_out) *w_out = w;
  return w <= 384;
}

// The ring block of layer i: ring columns x 64 bytes each, in 64-bit so that no column count wraps.
uint64_t ring_block(uint32_t layer) { return (uint64_t)s_ring_base + (uint64_t)s_ring_cols * layer * 64; }
uint32_t layer_addr(uint32_t i) { return s_layer_base + s_layer_stride * i; }
int32_t layer_s16(uint32_t i, uint32_t off) { return (int16_t)psx_read_half(layer_addr(i) + off); }
uint32_t layer_u8(uint32_t i, uint32_t off) { return psx_read_byte(layer_addr(i) + off); }

// A layer may scroll relative to a parent, whose own scroll is then added. Only one level is
// followed, and a parent byte above 127 or beyond the layer count means no parent.
void layer_scroll(uint32_t i, int32_t* sx, int32_t* sy) {
  *sx = layer_s16(i, 10);
  *sy = layer_s16(i, 14);
  const uint32_t parent = layer_u8(i, 82);
  if (s_parent_links && parent <= 127 && parent < s_layer_count) {
    *sx += layer_s16(parent, 10);
    *sy += layer_s16(parent, 14);
  }
}

// Fills out with the reveal to the left, the reveal to the right, the view shift, and the left and
// right padding, in guest pixels. The frame-wide view is the start; a layer with its own bounds
// then narrows it so that nothing past its ends shows.
void layer_view(int32_t* out, int layer) {
  const bool nw = ws::ld(g_ws_mode) == 2 && !gpu_ws_present_native_43();
  const int32_t a = nw ? ws_nw_configured_offset() : 0;
  // A sampled view counts for its own frame and the next; after that the symmetric configured
  // offset is used.
  const bool live = ws_view_enabled() && g_view_frame != -1 && ws::now() - (uint32_t)g_view_frame <= 1u;
  if (live) {
    for (int k = 0; k < 5; ++k) out[k] = g_view[k];
  } else {
    out[0] = out[1] = a;
    out[2] = out[3] = out[4] = 0;
  }
  // Own bounds apply only to layers named in the independent mask whose parent byte has bit 7 set.
  // The others keep the shared view.
  if (layer < 0 || layer > 7 || !ws_view_enabled() || !(s_independent_mask & (1u << layer)) ||
      !(layer_u8((uint32_t)layer, 82) & 0x80))
    return;
  const int32_t sx = layer_s16((uint32_t)layer, 10);
  const int32_t first = (int32_t)layer_u8((uint32_t)layer, 77), last = (int32_t)layer_u8((uint32_t)layer, 78);
  // Bounds are stored as first and last 256-pixel pages, both inclusive: pages 0 to 3 span pixels
  // 0 to 1024.
  const int32_t u = first * 256, t = (last + 1) * 256;
  int32_t w;
  width_ok(&w);
  const int32_t p = w + 2 * a;
  if (t - u < p || sx < u || t < sx + w) {
    // With a host arena, a layer narrower than the wide frame is centred between padding. A
    // 256-pixel layer in a 426-pixel frame leaves 170, so 85 on each side; an odd pixel goes to
    // the right.
    if (g_bg2d_host_size && t - u < p && last >= first) {
      const int32_t spare = p - (t - u);
      out[3] = spare >> 1;
      out[4] = spare - out[3];
      out[2] = (sx - u) + out[3] - a;
      out[0] = u < sx ? sx - u : 0;
      out[1] = sx + w < t ? t - (sx + w) : 0;
    }
    return;
  }
  // Slides the frame to stay inside the layer while the total reveal remains 2 * a. With a = 53, w
  // = 320, no shift and a layer of 0 to 1024 scrolled to 20, the left shows 20, the right 86 and
  // the shift is -33.
  int32_t s = std::min(a + out[2], sx - u);
  s = std::max(s, p + sx - t);
  out[2] = s - a;
  out[0] = s;
  out[1] = 2 * a - s;
}

// Converts the reveal in pixels to whole 16-pixel columns, rounding up, so 53 pixels need 4.
// Between the begin and end calls of a layer, that layer's own view is used.
void extra_cols(int32_t* el, int32_t* er) {
  *el = *er = 0;
  if (g_bg2d_host_size || !ws::nw_active() || !width_ok(nullptr)) return;
  int32_t v[5];
  layer_view(v, s_view_layer);
  *el = v[0] > 0 ? (v[0] + 15) >> 4 : 0;
  *er = (v[1] + 15) / 16;
}

// 0 not possible, 1 done, 2 outside the layer.
int fill_column(uint32_t layer, int32_t x, int32_t y, int32_t sx, bool write, int32_t* checked, int32_t* mismatched) {
  if (x < 0) return 0;
  const int32_t f = (int32_t)layer_u8(layer, 77), l = (int32_t)layer_u8(layer, 78);
  if (x < f * 256) return 2;
  int32_t p = x >> 8;
  if (p < f) {
    if (f * 256 - 256 >= sx) return 2;
    p += l - f + 1;
  }
  // A column past the last page wraps round to the first: with pages 0 to 3, x = 1030 is page 4
  // and reads page 0. If the scroll position itself is past the end, there is nothing to wrap.
  if (l < p) {
    if (sx >= l * 256 + 256) return 2;
    p += f - l - 1;
  }
  const uint32_t stride = psx_read_byte(s_map_size_addr), map = psx_read_word(0x1F800004u),
                 tiles = psx_read_word(0x1F800008u);
  // Zero in any of these means the guest has no map to read from, so stop before addresses are
  // built from them.
  if (stride == 0 || map == 0 || tiles == 0) return 0;
  const uint32_t ptr = map + (uint32_t)p + psx_read_half(s_layer_stride_addr) * layer;
  const int32_t yy = std::max(y, 0);
  uint32_t page_row = (uint32_t)yy >> 8;
  uint32_t page = psx_read_byte(ptr + page_row * stride);
  // A start above the map is clamped to row 0, which makes one row fewer necessary.
  const int rows = y < 0 ? 17 : 18;
  uint32_t ring_row = ((uint32_t)yy >> 4) & 31, tile_row = ((uint32_t)yy >> 4) & 15;
  const uint64_t column = ((uint64_t)x % (16 * (uint64_t)s_ring_cols)) / 16;
  const uint32_t tile_col = (uint32_t)(column & 15);
  // The mask assumes that the ring column count is a power of two.
  const uint64_t ring_col = column & (s_ring_cols - 1);
  const uint64_t block = ring_block(layer);
  for (int r = 0; r < rows; ++r) {
    // Tiles are two bytes each, 16 to a row and 16 rows to a page, hence steps of 2, 32 and 512
    // bytes.
    const uint32_t src = tiles + tile_col * 2 + tile_row * 32 + page * 512;
    const uint32_t dst = (uint32_t)(block + (ring_col + (uint64_t)s_ring_cols * ring_row) * 2);
    const uint32_t value = psx_read_half(src);
    if (write) {
      psx_host_write_half(dst, value);
    } else {
      if (checked) ++*checked;
      if (mismatched && psx_read_half(dst) != value) ++*mismatched;
    }
    // Map pages end after 16 tile rows but the ring after 32, so the two row counters wrap
    // separately.
    if (++tile_row == 16) {
      tile_row = 0;
      page = psx_read_byte(ptr + ++page_row * stride);
    }
    ring_row = (ring_row + 1) & 31;
  }
  return 1;
}

// Rewrites the visible and revealed columns of each layer's ring, so the extra columns do not
// depend on what the guest streamed earlier.
void refill_all() {
  int32_t w;
  if (g_bg2d_host_size || !s_freshfix || !ws::nw_active() || !width_ok(&w) || ws_nw_configured_offset() <= 0)
    return;
  s_refill_cols = 0;
  for (uint32_t i = 0; i < s_layer_count; ++i) {
    int32_t sx, sy, v[5];
    layer_scroll(i, &sx, &sy);
    layer_view(v, (int)i);
    // Covers the left reveal, the native columns and the right reveal: 53 pixels on each side with
    // 21 native columns run from -4 to 24, 29 in all.
    for (int32_t j = -((v[0] + 15) / 16); j <= (v[1] + 15) / 16 + s_native_cols - 1; ++j) {
      const int32_t x = sx + 16 * j;
      // No map column exists left of zero, so the ring column is blanked; otherwise older tiles
      // would stay visible there. The mask wraps a negative column, -1 becoming 63 in a ring of
      // 64.
      if (x < 0) {
        const uint64_t col = (uint64_t)(int64_t)(sx / 16 + j) & (s_ring_cols - 1);
        uint32_t row = ((uint32_t)std::max(sy - 16, 0) >> 4) & 31;
        for (int r = 0; r < (sy < 16 ? 17 : 18); ++r, row = (row + 1) & 31)
          psx_host_write_half((uint32_t)(ring_block(i) + (col + (uint64_t)s_ring_cols * row) * 2), 0);
        continue;
      }
      if (fill_column(i, x, sy - 16, sx, true, nullptr, nullptr) == 1) s_refill_cols++;
    }
  }
}

// The first stream hook of a frame samples the view and refills the rings.
void frame_start() {
  const uint32_t f = ws::now();
  if (s_hook_frame == f) return;
  s_hook_frame = f;
  // Must come before the refill, whose layer views depend on the sampled view.
  ws_view_sample();
  if (s_refill_frame != (int64_t)f) {
    s_refill_frame = (int64_t)f;
    refill_all();
  }
}
}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, int32_t packet_cap) {
  s_layer_base = layer_base;
  s_ring_base = ring_base;
  s_map_size_addr = map_size_addr;
  s_layer_stride_addr = layer_stride_addr;
  // fill_column divides by the ring width, so zero columns are raised to one.
  s_ring_cols = ring_cols ? ring_cols : 1;
  s_layer_count = layer_count;
  s_layer_stride = layer_struct_stride;
  s_packet_cap = packet_cap;
}
int gpu_ws_bg2d_set_parent_links(int flag) { return s_parent_links = flag != 0; }
// A base not aligned to 32 bytes or a size under 32 stores size 0, which means no arena. A
// non-zero size turns off the extra guest columns and the ring refill.
int gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
  base &= 0x1FFFFFFF;
  g_bg2d_host_base = base;
  g_bg2d_host_size = (base % 32 == 0 && size >= 32) ? size : 0;
  return 0;
}

void gpu_ws_bg2d_begin_view_layer(int index, uint32_t addr, uint32_t independent_mask) {
  if (g_bg2d_host_size) {
    ws_view_sample();
    // Layer 0 opens a new pass over the layers, so the generation advances once per pass.
    if (index == 0) g_bg2d_host_generation++;
  }
  if (!ws_view_enabled() || index < 0 || index > 7) return;
  s_independent_mask = independent_mask;
  s_view_layer = index;
  WsViewLayer& l = g_ws_view_layers[index];
  // The range starts empty and gets its real end from gpu_ws_bg2d_end_view_layer.
  l.begin = l.end = addr & 0x1FFFFFFF;
  l.frame = ws::now();
}

// Closes the range, stores the layer's view beside it and returns the right padding. Afterwards
// the extra columns follow the shared view again.
int32_t gpu_ws_bg2d_end_view_layer(int index, uint32_t addr) {
  if (!ws_view_enabled() || index < 0 || index > 7) return 0;
  WsViewLayer& l = g_ws_view_layers[index];
  l.end = addr & 0x1FFFFFFF;
  layer_view(l.view, index);
  s_view_layer = -1;
  return l.view[4];
}

// Returns the display width, or 0 with out left untouched when no wide view applies.
int32_t gpu_ws_bg2d_get_view(int layer, int32_t* out) {
  int32_t w;
  if (!out || !ws::nw_active() || !width_ok(&w)) return 0;
  layer_view(out, layer);
  return w;
}

int32_t psx_ws_bg2d_cols(int32_t native) {
  // Stored before frame_start, because the refill it may trigger uses this count.
  s_native_cols = native;
  frame_start();
  int32_t el, er;
  extra_cols(&el, &er);
  return native + el + er;
}
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask) {
  frame_start();
  int32_t el, er;
  extra_cols(&el, &er);
  // Steps back by the left columns and wraps within the ring: column 2 with 4 extra and mask 63
  // becomes 62.
  return (column - el) & mask;
}
// The pixel counterpart of psx_ws_bg2d_startcol; both must move by the same number of columns or
// tiles and positions drift apart. Four extra columns turn 100 into 36.
int32_t psx_ws_bg2d_startx(int32_t x) {
  int32_t el, er;
  extra_cols(&el, &er);
  return x - 16 * el;
}
int32_t psx_ws_bg2d_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) {
  int32_t el, er;
  extra_cols(&el, &er);
  return x + 16 * er;
}
// Extra columns need more packets than the guest's own limit allows for, so the configured cap
// replaces it while there are some.
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) {
  int32_t el, er;
  extra_cols(&el, &er);
  return el + er > 0 ? count < s_packet_cap : count < cap;
}
int32_t psx_ws_trelm_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }
int32_t psx_ws_trelm_bg_startcol(int32_t column) { return psx_ws_bg2d_startcol(column, 63); }
int32_t psx_ws_trelm_bg_startx(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_trelm_bg_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_trelm_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }
uint32_t psx_ws_trelm_bg_bufbase(uint32_t addr) { return addr; }
int32_t psx_ws_trelm_bg_undercap(int32_t count) { return psx_ws_bg2d_undercap(count, 1000); }

// Acts at most once per frame, and only in native-wide mode with the reveal clear switched on.
void psx_ws_trelm_bg_stage_init(void) {
  if (!ws::ld(ws::g_cfg.clear_reveal) || ws::ld(g_ws_mode) != 2) return;
  const uint32_t f = ws::now();
  if (s_stage_frame == f) return;
  s_stage_frame = f;
  s_void_generation++;
  if (g_bg2d_host_size) return;
  // Blanks both margins of up to four display buffers over the full height, so the last stage's
  // picture does not linger there.
  for (int i = 0; i < g_ws_fb_n && i < 4; ++i) gr_wide_clear_margins(g_ws_fb_base[i], 0, 512, 0, 3);
}

int gpu_ws_trelm_set_freshfix(int flag) { return s_freshfix = flag != 0; }
int gpu_ws_trelm_freshfix_get(void) { return s_freshfix; }
int32_t gpu_ws_trelm_refill_cols(void) { return s_refill_cols; }

// Compares the native columns of every ring with the tile maps without writing, and returns the
// number of tiles checked. Columns that cannot be read or lie outside the layer add nothing to
// either count.
int32_t gpu_ws_trelm_validate(int32_t* mismatches) {
  int32_t checked = 0, bad = 0;
  for (uint32_t i = 0; i < s_layer_count; ++i) {
    int32_t sx, sy;
    layer_scroll(i, &sx, &sy);
    for (int32_t j = 0; j < s_native_cols; ++j) fill_column(i, sx + 16 * j, sy - 16, sx, false, &checked, &bad);
  }
  if (mismatches) *mismatches = bad;
  return checked;
}

}  // extern "C"
