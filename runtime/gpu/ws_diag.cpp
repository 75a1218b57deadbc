// Widescreen diagnostics: the census of drawing commands, the backdrop-extent measurement whose veto scene
// detection reads, and the records the debug server prints (widescreen state, aspect-cone sites, tag statistics).
// Written on the emulation thread; the debug server reads between guest steps without locking.
//
// Index: census · backdrop extent · debug records
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_backend.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_internal.h"

namespace ws {
// While non-zero, diag_note_draw appends one record per drawing command; it drops back to 0 if the
// buffer cannot be allocated.
int g_census_on = 0;
namespace {
// ---- Census ------------------------------------------------------------------------------------------------
struct CensusRecord {
  uint32_t frame, src;
  int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
  uint8_t opcode, tagged;
};
// At 24 bytes a record the buffer takes 48 MiB, which is why it is allocated by the first draw
// noted with the census on and not at start-up.
constexpr uint64_t kCensusCap = 2097152;
CensusRecord* s_census = nullptr;
// Counts the records ever written and is not reduced when the ring wraps. The slot is this value
// modulo kCensusCap, so record 2097155 overwrites slot 3.
uint64_t s_census_seq = 0;

// ---- Backdrop extent ------------------------------------------------------------------------------------------
struct Bdx {
  // header
  uint32_t frame;
  // `active` means a frame header has been set up; `pending` means its grid still accepts
  // rectangles. Evaluation clears `pending` and leaves `active` set.
  int active, pending;
  int32_t w, h, m, origin, cols, row_h, rows, min_x, max_x, rects;
  // One word per 8-pixel column, bit r standing for row r. This caps the grid at 1024 columns
  // (8192 pixels) and 32 rows.
  uint32_t grid[1024];
  // results
  uint32_t eval_frame;
  int32_t r_rects, r_min_x, r_max_x, r_margin, full, shortf, canon_pct, left_pct, right_pct;
  int prev_short, veto_candidate;
  // `veto_frame` is the last short frame confirmed by an earlier one, `last_short` the last short
  // frame of either kind. bdx_veto compares the two.
  uint32_t veto_frame, prev_eval_frame, last_short, prev_short_frame;
  uint64_t evaluations, short_frames;
};
// Saved, restored and reset as raw bytes, so it must stay plain data without pointers. Changing a
// field also changes the saved layout.
Bdx s_bdx;

// C++ division truncates toward zero, so the quotient is lowered when the signs differ and a
// remainder is left: -1 / 8 gives -1 here, not 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
// a / b rounded to the nearest integer, halves down.
int64_t round_half_down(int64_t a, int64_t b) { return -floor_div(b - 2 * a, 2 * b); }

// Clears only the published measurement. The streak fields, the veto and the running counters
// survive.
void bdx_clear_results() {
  Bdx& b = s_bdx;
  b.eval_frame = 0;
  b.r_rects = b.r_min_x = b.r_max_x = b.r_margin = b.full = b.shortf = b.canon_pct = b.left_pct = b.right_pct = 0;
}

void bdx_evaluate() {
  Bdx& b = s_bdx;
  // Cleared before the checks so that the frame is closed even when nothing can be measured; later
  // rectangles are then ignored, and the results of the last measured frame stay in place.
  b.pending = 0;
  if (!b.active || b.rects < 1 || b.m <= 0 || b.w <= 0 || b.h <= 0) return;
  b.evaluations++;
  b.eval_frame = b.frame;
  b.r_rects = b.rects;
  b.r_min_x = b.min_x;
  b.r_max_x = b.max_x;
  b.r_margin = b.m;
  int c_lo = -1, c_hi = -1;  // canonical columns [c_lo, c_hi]
  for (int c = 0; c < b.cols; ++c) {
    const int32_t x0 = b.origin + 8 * c;
    // Only columns lying wholly inside the unwidened picture count. With w = 320 and m = 54 the
    // origin is -54, so c_lo is 7 (x 2 to 10), c_hi is 45 (x 306 to 314) and 39 columns are
    // canonical.
    if (x0 >= 0 && x0 + 8 <= b.w) {
      if (c_lo < 0) c_lo = c;
      c_hi = c;
    }
  }
  const int canon = c_lo < 0 ? 0 : c_hi - c_lo + 1;
  const int64_t u = (int64_t)canon * b.rows;
  if (u == 0) {
    bdx_clear_results();
    return;
  }
  // Shifting a 32-bit value by 32 is undefined, so a full 32 rows need their own case.
  const uint32_t row_bits = b.rows >= 32 ? 0xFFFFFFFFu : ((1u << b.rows) - 1);
  int64_t covered = 0;
  for (int c = c_lo; c <= c_hi; ++c) covered += __builtin_popcount(b.grid[c] & row_bits);
  b.canon_pct = (int32_t)(100 * covered / u);
  b.full = covered * 100 >= 90 * u;
  // A picture centre less than 90% covered is not taken as a backdrop, so its margins are not
  // judged. Returning here leaves prev_short and prev_eval_frame alone, so such a frame does not
  // break a pair of short frames around it.
  if (!b.full) {
    b.shortf = 0;
    b.left_pct = b.right_pct = 0;
    return;
  }
  uint32_t full_rows = 0;
  int n_full = 0;
  for (int r = 0; r < b.rows; ++r) {
    int cov = 0;
    for (int c = c_lo; c <= c_hi; ++c) cov += (b.grid[c] >> r) & 1;
    // Only rows that the backdrop nearly fills in the centre are demanded in the margins; a row
    // left open in the centre cannot make the sides look short.
    if (cov * 100 >= 90 * canon) {
      full_rows |= 1u << r;
      n_full++;
    }
  }
  int64_t a = 0, a_total = (int64_t)c_lo * n_full, r = 0, r_total = (int64_t)(b.cols - 1 - c_hi) * n_full;
  for (int c = 0; c < c_lo; ++c) a += __builtin_popcount(b.grid[c] & full_rows);
  for (int c = c_hi + 1; c < b.cols; ++c) r += __builtin_popcount(b.grid[c] & full_rows);
  // Percentages round down, and a side without margin cells reads 100. The verdict below uses the
  // raw counts, so one missing cell is enough: 209 of 210 shows 99 and is short.
  b.left_pct = a_total ? (int32_t)(100 * a / a_total) : 100;
  b.right_pct = r_total ? (int32_t)(100 * r / r_total) : 100;
  bool is_short = a < a_total || r < r_total;
  if (!is_short) {
    // These tests matter only when bdx_start clamped the grid to 8192 pixels. Otherwise the grid
    // spans both margins and the cell counts have already decided.
    const bool left_short = b.origin > -b.m && b.min_x > -b.m;
    const bool right_short = b.origin + 8 * b.cols < b.w + b.m && b.max_x < b.w + b.m;
    is_short = left_short || right_short;
  }
  b.shortf = is_short;
  if (is_short) {
    b.short_frames++;
    // One short frame is not enough: the previous full-centre evaluation must also have been short
    // and at most 6 frames old. The unsigned difference turns huge if the frame number went back,
    // which prevents a false pair.
    if (b.prev_short && b.frame - b.prev_eval_frame <= 6) {
      b.veto_candidate = 1;
      b.veto_frame = b.frame;
    }
    b.prev_short_frame = b.last_short;
    b.last_short = b.frame;
  }
  b.prev_short = is_short;
  b.prev_eval_frame = b.frame;
}

void bdx_start(uint32_t f, int32_t w, int32_t h, int32_t o) {
  Bdx& b = s_bdx;
  // The signed difference survives counter wrap-around. A frame number that went backwards means
  // the open grid belongs to an abandoned timeline, so it is dropped along with the results;
  // otherwise a grid still open is evaluated now, before its header is overwritten.
  if (b.active && (int32_t)(f - b.frame) < 0)
    bdx_clear_results();
  else if (b.pending)
    bdx_evaluate();
  b.frame = f;
  b.active = 1;
  b.pending = 1;
  b.w = w;
  b.h = h;
  b.m = o;
  const bool huge = (int64_t)w + 2 * (int64_t)o > 8192;
  // A clamped grid is centred on the picture, so both margins lose the same width.
  b.origin = huge ? (w - 8192) / 2 : -o;
  b.cols = huge ? 1024 : std::max(0, (w + 2 * o + 7) / 8);
  // The row height grows so that 32 rows suffice: h = 240 gives 8-pixel rows and 30 of them.
  b.row_h = h < 0 ? 1 : (h + 31) / 32;
  b.rows = h < 0 ? 0 : (h + b.row_h - 1) / b.row_h;
  b.min_x = 0x7FFFFFFF;
  b.max_x = (int32_t)0x80000000;
  b.rects = 0;
  std::memset(b.grid, 0, sizeof b.grid);
}

void bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Bdx& b = s_bdx;
  if (!(x0 < x1 && y0 < y1) || !b.active || !b.pending) return;
  // The count and the extremes are taken before clipping, so rectangles outside the grid still
  // contribute to them.
  b.rects++;
  b.min_x = std::min(b.min_x, x0);
  b.max_x = std::max(b.max_x, x1);
  // Edges snap to the nearest cell border, halves down: offset 4 gives 0, offset 5 gives 1.
  // Rectangles sharing an edge snap it alike, so tiles that touch leave no gap between them.
  int64_t c0 = round_half_down((int64_t)x0 - b.origin, 8), c1 = round_half_down((int64_t)x1 - b.origin, 8);
  int64_t r0 = round_half_down(y0, b.row_h), r1 = round_half_down(y1, b.row_h);
  c0 = std::max<int64_t>(c0, 0);
  c1 = std::min<int64_t>(c1, b.cols);
  r0 = std::max<int64_t>(r0, 0);
  r1 = std::min<int64_t>(r1, std::min(b.rows, 32));
  if (c0 >= c1 || r0 >= r1) return;
  // Rows r0 up to but excluding r1. With 8-pixel rows, y 24 to 48 gives rows 3 to 5 and the mask
  // 0x38.
  const uint32_t mask = (uint32_t)(((r1 - r0) >= 32 ? 0xFFFFFFFFull : ((1ull << (r1 - r0)) - 1)) << r0);
  for (int64_t c = c0; c < c1; ++c) b.grid[c] |= mask;
}
}  // namespace

// The veto holds for the confirming frame and the 6 after it. A later short frame that is not
// itself confirmed moves last_short away from veto_frame and ends the veto at once.
bool bdx_veto() {
  const Bdx& b = s_bdx;
  return b.veto_candidate && b.veto_frame == b.last_short && now() - b.last_short < 7;
}

void bdx_reset() { std::memset(&s_bdx, 0, sizeof s_bdx); }

// Callers of bdx_save and bdx_restore must provide this many bytes.
size_t bdx_state_bytes() { return sizeof s_bdx; }
void bdx_save(void* out) { std::memcpy(out, &s_bdx, sizeof s_bdx); }
void bdx_restore(const void* in) { std::memcpy(&s_bdx, in, sizeof s_bdx); }

// The executor's drawing-command note: census record and backdrop extent.
void diag_note_draw(uint8_t cmd) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  if (g_census_on) {
    if (!s_census) {
      s_census = static_cast<CensusRecord*>(std::calloc(kCensusCap, sizeof(CensusRecord)));
      if (!s_census) g_census_on = 0;
    }
    if (s_census) {
      int32_t mn, mx;
      prim_sx_extent(cmd, &mn, &mx);
      CensusRecord& r = s_census[s_census_seq % kCensusCap];
      r = {now(),
           (uint32_t)g_gpu.gp0_cmd_source_addr,
           (int16_t)psx_read_half(0x1F800176u),
           (int16_t)psx_read_half(0x1F800186u),
           (int16_t)gpu_vertex_x(buf[1]),
           (int16_t)gpu_vertex_y(buf[1]),
           (int16_t)mn,
           (int16_t)mx,
           (int16_t)g_gpu.draw_area_left,
           cmd,
           (uint8_t)(psx_ws_prim_is_tagged() ? 1 : 0)};
      s_census_seq++;
    }
  }
  // The census above runs in every mode; the extent is measured only in mode 2 with a positive
  // side offset.
  if (ld(g_ws_mode) != 2) return;
  const int32_t o = ws_nw_configured_offset();
  if (o <= 0) return;
  const uint32_t f = now();
  if (s_bdx.frame != f || !s_bdx.active) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // The height must not be 0, since the row height derived from it is a divisor; 240 stands in
    // when the display reports none.
    bdx_start(f, ws_disp_w(), d.height > 0 ? d.height : 240, o);
  }
  const bool textured_rect = cmd >= 0x60 && (cmd & 4);
  // Tagged, backdrop and host-made rectangles are left out of the measurement, but they do not end
  // it either.
  if (textured_rect && !psx_ws_prim_is_tagged() && !psx_ws_prim_in_backdrop() && !ws_bg2d_host_packet()) {
    static const int kSize[4] = {0, 1, 8, 16};
    // Bits 3 and 4 of a GP0 rectangle command select the size: 0x7C gives 3, a 16x16 sprite. Kind
    // 0 carries its own size in the fourth word, after the texture coordinates.
    const int kind = (cmd >> 3) & 3;
    int32_t w = kSize[kind], h = w;
    if (kind == 0) {
      w = (int32_t)(buf[3] & 0x3FF);
      h = (int32_t)((buf[3] >> 16) & 0x1FF);
    }
    const int32_t x = gpu_vertex_x(buf[1]), y = gpu_vertex_y(buf[1]);
    bdx_rect(x, y, x + w, y + h);
  } else if (!textured_rect && s_bdx.pending) {
    // The first draw that is not a textured rectangle closes the measurement, so only the
    // rectangles leading the frame count and sprites drawn over the scene later do not.
    bdx_evaluate();
  }
}

}  // namespace ws

using namespace ws;

extern "C" {

// ---- Census ------------------------------------------------------------------------------------------------
int gpu_ws_census_set(int on) { return g_census_on = on != 0; }
int gpu_ws_census_on(void) { return g_census_on; }
uint64_t gpu_ws_census_seq(void) { return s_census_seq; }

// Writes the records of an inclusive frame range as CSV, oldest first. Returns the number of
// lines, 0 when no census was ever recorded, or -1 when the path is null or cannot be opened.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
  if (!s_census) return 0;
  FILE* f = path ? std::fopen(path, "w") : nullptr;
  if (!f) return -1;
  std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
  const uint64_t n = std::min(s_census_seq, kCensusCap);
  int lines = 0;
  for (uint64_t i = s_census_seq - n; i < s_census_seq; ++i) {
    const CensusRecord& r = s_census[i % kCensusCap];
    if (r.frame < first_frame || r.frame > last_frame) continue;
    std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src, r.cam_x, r.cam_y, r.x, r.y, r.xmin,
                 r.xmax, r.base_x, r.opcode, r.tagged);
    ++lines;
  }
  std::fclose(f);
  return lines;
}

// ---- GP0 counters and the capture ring ---------------------------------------------------------------------
uint64_t gpu_get_gp0_count(void) { return g_gp0_write_count; }
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
  if (nop) *nop = g_gp0_nop_count;
  if (fill) *fill = g_gp0_fill_count;
  if (draw) *draw = g_gp0_draw_count;
  if (env) *env = g_gp0_env_count;
  if (copy) *copy = g_gp0_copy_count;
}
uint32_t gpu_get_opcode_count(uint32_t opcode) { return g_gp0_opcode_count[opcode & 0xFF]; }
void gpu_get_draw_area(int32_t* out) {
  if (!out) return;
  const GpuRegs& r = g_gpu;
  const int32_t v[6] = {(int32_t)r.draw_area_left,   (int32_t)r.draw_area_top, (int32_t)r.draw_area_right,
                        (int32_t)r.draw_area_bottom, r.draw_offset_x,          r.draw_offset_y};
  std::memcpy(out, v, sizeof v);
}
// The coordinates are unsigned, so a negative one passed in becomes huge and also reads as 0.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) { return x < 1024 && y < 512 ? gr_vram_read((int)x, (int)y) : 0; }
// The GP0 capture ring has no storage in this build: the debug server reports it empty.
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
int gpu_gp0_ring_dump_frame(uint32_t, void*, int) { return 0; }
void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest) {
  if (oldest) *oldest = 0;
  if (newest) *newest = 0;
}
void gpu_gp0_ring_set_frozen(int) {}

// ---- Debug records ----------------------------------------------------------------------------------------------
void gpu_ws_get_debug(GpuWsDebugInfo* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const bool native43 = gpu_ws_present_native_43();
  out->configured = squashing();
  out->active = squashing() && !native43;
  out->game_mode = ws_game_mode();
  out->present_native_43 = native43;
  out->x_margin = psx_ws_x_margin();
  out->activation_margin = psx_ws_activation_margin();
  out->squash_num = ld(g_cfg.xnum);
  out->squash_den = ld(g_cfg.xden);
  out->mode = ld(g_ws_mode);
  // The total extra width over both sides, hence twice the offset.
  out->nw_extra = (out->mode == 2 && !native43) ? 2 * ws_nw_configured_offset() : 0;
  out->view_anchor = ws_view_enabled();
  const int32_t off = out->mode == 2 ? ws_nw_configured_offset() : 0;
  // A published view is used only if it dates from this frame or the one before; -1 means none was
  // published. Otherwise both sides report the configured offset and the other entries stay 0.
  if (out->view_anchor && g_view_frame != -1 && now() - (uint32_t)g_view_frame <= 1u) {
    for (int i = 0; i < 5; ++i) out->view[i] = g_view[i];
  } else {
    out->view[0] = out->view[1] = off;
  }
  out->bg2d_generations = g_bg2d_host_generation;
  out->cur_frame = s_frame_count;
  out->last_tag_frame = g_scene.last_tag;
  out->last_3d_frame = g_scene.last_3d;
  out->gte_verts = g_scene.gte_prev_verts;
  out->last_world3d_frame = g_scene.sust_world3d;
  out->ovh_prims = g_scene.ovh_prev;
  out->last_ovh_frame = g_scene.sust_ovh;
  out->auto_ui_configured = ld(g_cfg.auto_ui_squash);
  out->auto_ui_in_place = ld(g_cfg.auto_ui_in_place);
  out->auto_ui_dense = g_ui.dense;
  out->auto_ui_ot_rank = g_ui.rank == 0xFFFF ? -1 : g_ui.rank;
  out->candidates = g_ui.candidate_count;
  out->transforms = g_ui.transform_count;
  const uint64_t cone[8] = {ws_aspect_cone_calls,          ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep,
                            ws_aspect_cone_visible_keep,   ws_aspect_cone_guard_keep,  ws_aspect_cone_hysteresis_keep,
                            ws_aspect_cone_outside_reject, ws_aspect_cone_queue_reject};
  // Copied by position, so the order of `cone` must match what readers of the record expect.
  std::memcpy(out->aspect_cone, cone, sizeof cone);
  std::memcpy(out->queue_highwater, ws_aspect_cone_queue_highwater, sizeof out->queue_highwater);
  out->angle_calls = ws_angle_calls;
  out->angle_identity_43 = ws_angle_43_identity;
  out->angle_max_vanilla = (uint32_t)ws_angle_max_vanilla;
  out->angle_max_widened = (uint32_t)ws_angle_max_widened;
  const Bdx& b = s_bdx;
  // Worked out at the time of the call, whereas the fields below describe the last evaluated
  // frame, named by bd_eval_frame.
  out->bd_veto = bdx_veto();
  out->bd_eval_frame = b.eval_frame;
  out->bd_rects = b.r_rects;
  out->bd_last_short = b.last_short;
  out->bd_full = b.full;
  out->bd_short = b.shortf;
  out->bd_x[0] = b.r_rects ? b.r_min_x : 0;
  out->bd_x[1] = b.r_rects ? b.r_max_x : 0;
  out->bd_reveal = b.r_margin;
  out->bd_canon_pct = b.canon_pct;
  out->bd_left_pct = b.left_pct;
  out->bd_right_pct = b.right_pct;
  out->bd_evaluations = b.evaluations;
  out->bd_short_frames = b.short_frames;
}

void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
  if (hud) *hud = ws_hud_tag_stats;
  if (background) *background = ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world) {
  if (hud) *hud = WsTagStats{};
  if (world) *world = WsTagStats{};
}

}  // extern "C"
