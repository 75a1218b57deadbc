// Widescreen configuration: the mode and aspect, the side margin the cull hooks widen by, the native-wide extra
// columns and present width, the netplay split local viewport, the view anchor and the wide render target.
// Setters run on the emulation thread; the layout queries may also run on the render thread (atomics only).
//
// Index: state · configuration · margins · local viewport · view anchor · wide target
#include <algorithm>
#include <numeric>

#include "gpu/gpu_backend.h"
#include "gpu/ws_internal.h"
#include "gpu/ws_test_seams.h"

// Holds the widescreen settings and turns them into the numbers other code widens by: side
// margins, extra columns, present width and view shift. Mode 1 works from a reduced squash ratio,
// while mode 2 adds real columns on both sides of the picture. The split local viewport, when its
// layout applies, overrides the whole-display geometry in these queries. Setters store into
// atomics that the queries read, and ws_nw_sync_target passes the outcome to the renderer, so it
// has to run after the values it depends on.
std::atomic<int32_t> g_ws_mode{0};
std::atomic<int32_t> g_ws_local_viewport{0};

namespace ws {
Config g_cfg;
StateGate g_lv_gate, g_gameplay_gate;
uint32_t g_view_camera, g_view_min, g_view_max, g_view_active;
int g_view_bounds_override, g_view_bounds_min, g_view_bounds_max;
// In order: columns shown left, columns shown right, shift from centre, padding left, padding
// right.
int32_t g_view[5];
// Frame of the last view sample; -1 means there is none.
int32_t g_view_frame = -1;

namespace {
uint32_t s_width_sites[16];
std::atomic<int32_t> s_width_site_count{0};

int32_t displayed_width() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // Falls back to 320 while the display reports no width, so callers can divide by it.
  return d.width > 0 ? d.width : 320;
}
}  // namespace

// A gate without values matches nothing here, which is why ws_vertical_split_active asks
// gate_absent first.
bool gate_matches(const StateGate& g) {
  const uint32_t w = psx_read_word(g.addr);
  for (int i = 0; i < g.count; ++i)
    if (g.values[i] == w) return true;
  return false;
}

// Width and left edge come from the local viewport when its layout holds, otherwise from the whole
// display with a left edge of 0.
FrameGeom frame_geom() {
  FrameGeom f;
  int32_t bx, vw;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr)) {
    f.W = vw;
    f.B = bx;
  } else {
    f.W = d.width > 0 ? d.width : 320;
    f.B = 0;
  }
  f.H = d.height > 0 ? d.height : 240;
  return f;
}

}  // namespace ws

using namespace ws;

extern "C" {

// ---- Configuration ----------------------------------------------------------------------------------------------
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
  // Zero or negative terms fall back to 4:3, so later divisions by either term are defined.
  if (num <= 0) num = 4;
  if (den <= 0) den = 3;
  st(g_cfg.cfg_num, num);
  st(g_cfg.cfg_den, den);
  st(g_ws_mode, mode);
  st(g_cfg.anchor_addr, (int32_t)anchor_addr);
  st(g_cfg.hud_sprt, hud_sprt != 0);
  int32_t xn = 1, xd = 1;
  // Squash factor as a reduced fraction of 4:3 over the aspect. For 16:9, a = 36 and b = 48 share
  // 12, giving 3/4. Other modes keep 1/1, which psx_ws_x_margin reads as no squash.
  if (mode == 1) {
    const int32_t a = 4 * den, b = 3 * num, g = std::gcd(a, b);
    xn = a / g;
    xd = b / g;
  }
  st(g_cfg.xnum, xn);
  st(g_cfg.xden, xd);
  ws_nw_sync_target();
}

void gpu_ws_squash_ratio(int32_t* xnum, int32_t* xden) {
  if (xnum) *xnum = ld(g_cfg.xnum);
  if (xden) *xden = ld(g_cfg.xden);
}

void gpu_ws_set_auto_ui_in_place(int flag) { st(g_cfg.auto_ui_in_place, flag != 0); }
void gpu_ws_set_auto_ui_proportional(int flag) { st(g_cfg.auto_ui_proportional, flag != 0); }
void gpu_ws_set_auto_ui_squash(int flag) {
  st(g_cfg.auto_ui_squash, flag != 0);
  // Items gathered under the previous setting are dropped, and the index is rebuilt after the
  // counts are 0 so that it cannot refer to them.
  g_ui.count = g_ui.node_count = 0;
  g_ui.gen++;
  g_ui.rank = 0xFFFF;
  g_ui.dense = 0;
  g_ui.candidate_count = g_ui.transform_count = 0;
  prepass_index_rebuild();
}
void gpu_ws_set_clear_reveal(int flag) { st(g_cfg.clear_reveal, flag != 0); }
void gpu_ws_set_precise_nclip(int flag) {
  st(g_cfg.precise_nclip, flag != 0);
  // Follows the store so that the new flag is in place when the enable state is worked out again.
  gpu_pgxp_rederive_enable();
}
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addrs, int count) {
  count = std::clamp(count, 0, 16);
  if (!addrs) count = 0;
  for (int i = 0; i < count; ++i) s_width_sites[i] = addrs[i] & 0x1FFFFFFF;
  st(s_width_site_count, count);
}
void gpu_ws_set_local_viewport_native_wide(int flag) { st(g_cfg.lv_native, flag != 0); }
void gpu_ws_set_netplay_local_viewport(int enable, int local_slot) {
  st(g_ws_local_viewport, enable != 0);
  // Slot 1 takes the right half of the split; any other number takes the left half.
  st(g_cfg.lv_slot, local_slot == 1);
  ws_nw_sync_target();
}
// A value of 0 or more replaces the computed margin; a negative one hands control back to the
// computation.
void gpu_ws_set_margin_override(int value) { st(g_cfg.margin_override, value); }
void gpu_ws_set_cull_guard_pixels(int n) { st(g_cfg.cull_guard, std::clamp(n, 0, 256)); }
void gpu_ws_set_activation_guard_pixels(int n) { st(g_cfg.activation_guard, std::clamp(n, 0, 256)); }
void gpu_ws_set_local_view_only(int flag) { st(g_cfg.local_view_only, flag != 0); }
void gpu_ws_set_local_view_scope(int flag) { st(g_cfg.local_view_scope, flag != 0); }
bool gpu_ws_local_view_only(void) { return ld(g_cfg.local_view_only) != 0; }

void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count) {
  if (values && count > 0) {
    g_lv_gate.addr = addr;
    g_lv_gate.count = std::min(count, 16);
    for (int i = 0; i < g_lv_gate.count; ++i) g_lv_gate.values[i] = values[i];
  } else {
    g_lv_gate.count = 0;
  }
}

// ---- Margins ----------------------------------------------------------------------------------------------------
bool ws_native_wide_active(void) { return ld(g_ws_mode) == 2 && !gpu_ws_present_native_43(); }

// Extra columns on one side in mode 2. For 16:9 at width 320 this is (12 * 320 + 36) / 72 = 53,
// the added term rounding to nearest. An active local viewport supplies its own figure.
int ws_nw_configured_offset(void) {
  if (ld(g_ws_mode) != 2 || !wider()) return 0;
  int32_t extra;
  if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &extra)) return extra;
  const int64_t num = ld(g_cfg.cfg_num), den = ld(g_cfg.cfg_den), w = displayed_width();
  return (int)(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}
int32_t gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

// First match wins: local view without scope gives 0, then the override, then mode 2, then the
// squash ratio. The override is returned as it stands, without the cull guard.
int32_t psx_ws_x_margin(void) {
  if (ld(g_cfg.local_view_only) && !ld(g_cfg.local_view_scope)) return 0;
  const int32_t over = ld(g_cfg.margin_override);
  if (over >= 0) return over;
  if (ld(g_ws_mode) == 2 && wider()) {
    int32_t off = ws_nw_configured_offset();
    // An anchored view may put all extra columns on one side, so the margin has to cover twice the
    // centred offset.
    if (ld(g_cfg.view_manual) || g_view_camera) off *= 2;
    return off + ld(g_cfg.cull_guard);
  }
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  if (xn == xd || gpu_ws_present_native_43()) return 0;
  int32_t vw;
  const int32_t w = ws_local_viewport_layout(nullptr, &vw, nullptr, nullptr) ? vw : displayed_width();
  const int32_t half = w >= 64 ? w / 2 : 160;
  // Rounded growth of the half width: at 16:9 and width 320, (160 * 1 + 1) / 3 = 53, plus the
  // guard. Widths under 64 are treated as a half width of 160.
  return (half * (xd - xn) + xn / 2) / xn + ld(g_cfg.cull_guard);
}

// Converts a margin from display pixels to the scale of a 320-wide screen. At width 640, 106
// becomes (106 * 160 + 160) / 320 = 53. Widths of 320, or below 64, pass through unchanged.
int32_t psx_ws_normalised_margin(int32_t m) {
  const int32_t w = ws_disp_w();
  if (w < 64 || w / 2 == 160) return m;
  return (int32_t)(((int64_t)m * 160 + w / 4) / (w / 2));
}
int32_t psx_ws_x_margin_320(void) { return psx_ws_normalised_margin(psx_ws_x_margin()); }

int32_t psx_ws_activation_margin(void) {
  const int32_t m = psx_ws_x_margin();
  // The guard is added only to a positive margin, so no margin still means no widening.
  return m <= 0 ? 0 : m + ld(g_cfg.activation_guard);
}

bool gpu_ws_precise_nclip_enabled(void) {
  return ld(g_cfg.precise_nclip) && psx_ws_x_margin() > 0;
}

int32_t ws_nw_extra(void) { return nw_active() ? 2 * ws_nw_configured_offset() : 0; }

int32_t ws_nw_present_width(void) {
  int32_t pw;
  if (ws_local_viewport_layout(nullptr, nullptr, &pw, nullptr)) return pw;
  return displayed_width() + (nw_active() ? 2 * ws_nw_configured_offset() : 0);
}

// ---- Local viewport -------------------------------------------------------------------------------------------
bool ws_vertical_split_active(void) { return split_recent() && (gate_absent(g_lv_gate) || gate_matches(g_lv_gate)); }

// Returns false without touching the outputs when the split layout does not apply; each output
// pointer may be null. The layout is one half of the display, presented alone at the configured
// aspect.
bool ws_local_viewport_layout(int32_t* base_x, int32_t* view_w, int32_t* present_w, int32_t* extra) {
  if (!ld(g_ws_local_viewport) || ld(g_ws_mode) != 2 || !wider() || !ws_vertical_split_active()) return false;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.depth24 || d.disabled || d.width < 2 || (d.width & 1) || d.height == 0) return false;
  const int64_t num = ld(g_cfg.cfg_num), den = ld(g_cfg.cfg_den);
  const int32_t h = d.width / 2;
  // Full width at the target aspect, then less the half. For width 320 and 16:9, e is 427, less
  // 160 leaves 267, so extra is 133 and the present width 426. Raising e to at least h keeps the
  // difference from going negative.
  int64_t e = ((int64_t)d.width * num * 3 + den * 2) / (den * 4);
  e = std::max<int64_t>(e, h) - h;
  if (e < 2) return false;
  if (base_x) *base_x = d.display_x + (ld(g_cfg.lv_slot) ? h : 0);
  if (view_w) *view_w = h;
  if (present_w) *present_w = h + 2 * (int32_t)(e / 2);
  if (extra) *extra = (int32_t)(e / 2);
  return true;
}

int32_t ws_disp_w(void) {
  int32_t vw;
  if (ws_local_viewport_layout(nullptr, &vw, nullptr, nullptr)) return vw;
  return displayed_width();
}
int32_t ws_disp_x(void) {
  int32_t bx;
  return ws_local_viewport_layout(&bx, nullptr, nullptr, nullptr) ? bx : 0;
}
int32_t gpu_ws_netplay_local_viewport_base_x(void) { return ws_disp_x(); }
static std::atomic<int32_t (*)(void)> s_local_viewport_width_seam{nullptr};
void gpu_ws_set_local_viewport_width_seam(int32_t (*width)(void)) { s_local_viewport_width_seam.store(width); }
int32_t gpu_ws_netplay_local_viewport_width(void) {
  // An installed seam answers instead of the layout.
  if (int32_t (*width)(void) = s_local_viewport_width_seam.load(std::memory_order_relaxed)) return width();
  int32_t pw;
  return ws_local_viewport_layout(nullptr, nullptr, &pw, nullptr) ? pw : 0;
}

bool psx_ws_is_local_viewport_width_site(uint32_t pc) {
  pc &= 0x1FFFFFFF;
  const int n = ld(s_width_site_count);
  for (int i = 0; i < n; ++i)
    if (s_width_sites[i] == pc) return true;
  return false;
}

int32_t psx_ws_local_viewport_width(int32_t value) {
  if (!ld(g_ws_local_viewport) || ld(g_ws_mode) != 1 || !ws_vertical_split_active()) return value;
  // Replaces only the exact half-screen width, so other values loaded at such a site pass through.
  if (value <= 0 || value != displayed_width() / 2) return value;
  const int64_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  // Rounded up: 160 at a ratio of 3/4 becomes (640 + 2) / 3 = 214.
  return (int32_t)(((int64_t)value * xd + xn - 1) / xn);
}

// ---- View anchor ----------------------------------------------------------------------------------------------
bool ws_view_enabled(void) {
  // All four guest addresses are needed, since ws_view_sample reads through them; a manual anchor
  // needs none.
  const bool addrs = g_view_camera && g_view_min && g_view_max && g_view_active;
  return (ld(g_cfg.view_manual) || addrs) && nw_active() && ws_disp_w() <= 384;
}

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
  g_view_camera = camera;
  g_view_min = min;
  g_view_max = max;
  g_view_active = active;
  st(g_cfg.view_manual, 0);
  g_view_bounds_override = 0;
  // The old sample belongs to the old addresses, so it is cleared here and in the renderer.
  g_view_frame = -1;
  for (int32_t& v : g_view) v = 0;
  gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int enable, int min, int max) {
  // Reversed bounds switch the override off, and the return value tells the caller whether it is
  // on.
  g_view_bounds_override = (enable != 0 && max >= min) ? 1 : 0;
  g_view_bounds_min = min;
  g_view_bounds_max = max;
  return g_view_bounds_override;
}

void gpu_ws_set_manual_view_anchor(int enable, int anchor) {
  const int was = ld(g_cfg.view_manual);
  st(g_cfg.view_manual, enable != 0);
  if (enable) {
    const int32_t a = ws_nw_configured_offset();
    // The shift stays within the extra columns and the two sides still add up to 2a. With a = 53,
    // an anchor of 100 becomes 53, giving 106 left and 0 right.
    const int32_t s = std::clamp(anchor, -a, a);
    const int32_t v[5] = {a + s, a - s, s, 0, 0};
    for (int i = 0; i < 5; ++i) g_view[i] = v[i];
    g_view_frame = (int32_t)now();
    gr_wide_set_view(ws_view_enabled() ? 1 : 0, s, 0, 0);
  } else if (was && !g_view_camera) {
    g_view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
  }
}

void ws_view_sample(void) {
  if (ld(g_cfg.view_manual) || !ws_view_enabled()) return;
  const int32_t a = ws_nw_configured_offset();
  const int32_t cam = (int16_t)psx_read_half(g_view_camera);
  int32_t mn, mx;
  if (g_view_bounds_override) {
    mn = g_view_bounds_min;
    mx = g_view_bounds_max;
  } else {
    mn = (int16_t)psx_read_half(g_view_min);
    mx = (int16_t)psx_read_half(g_view_max);
  }
  int32_t v[5] = {a, a, 0, 0, 0};
  // A camera outside its bounds, or reversed bounds, keeps the centred view set above.
  if (!(mx < cam || cam < mn || a <= 0 || mn > mx)) {
    const int32_t d = cam - mn;
    // Columns are moved to the side where the level continues. With a = 53, bounds 0 to 1000 and
    // the camera at 20, r = 86 and l = 20, so the shift is -33.
    const int32_t r = std::min(2 * a - std::min(d, a), mx - cam);
    const int32_t l = std::min(2 * a - r, d);
    // Columns that neither side can fill become padding. With bounds 0 to 30 and the camera at 10,
    // r = 20 and l = 10 leave 76, split 38 and 38.
    const int32_t spare = 2 * a - r - l;
    const int32_t lp = spare / 2, rp = spare - lp;
    v[0] = l;
    v[1] = r;
    v[2] = l + lp - a;
    v[3] = lp;
    v[4] = rp;
  }
  // A zero flag byte overrides the result with the centred view.
  if (psx_read_byte(g_view_active) == 0) {
    const int32_t a2 = nw_active() ? ws_nw_configured_offset() : 0;
    v[0] = v[1] = a2;
    v[2] = v[3] = v[4] = 0;
  }
  for (int i = 0; i < 5; ++i) g_view[i] = v[i];
  g_view_frame = (int32_t)now();
}

// ---- Wide target ------------------------------------------------------------------------------------------------
void ws_nw_sync_target(void) {
  if (!nw_active()) {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
    return;
  }
  // Size and offset go in first, then the search below picks the target by where the guest is
  // drawing.
  gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
  const GpuRegs& r = g_gpu;
  const int left = (int)r.draw_area_left, right = (int)r.draw_area_right, top = (int)r.draw_area_top,
            bottom = (int)r.draw_area_bottom;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  int32_t bx, vw;
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr) && vw > 0 && d.height > 0 && right >= bx && left < bx + vw &&
      bottom >= top) {
    gr_wide_set_target(bx);
    return;
  }
  // With the local viewport on, drawing outside its half gets no wide target; the whole-display
  // match below is not tried.
  if (ld(g_ws_local_viewport)) {
    gr_wide_disable_target();
    return;
  }
  if (!d.depth24 && !d.disabled && d.width > 0 && d.height > 0 && right >= d.display_x &&
      left < d.display_x + d.width && bottom >= d.display_y && top < d.display_y + d.height) {
    gr_wide_set_target(d.display_x);
    return;
  }
  // Drawing outside the displayed area still gets a target when its left edge is a known
  // framebuffer base.
  for (int i = 0; i < g_ws_fb_n && i < 4; ++i) {
    if (left == g_ws_fb_base[i]) {
      gr_wide_set_target(left);
      return;
    }
  }
  gr_wide_disable_target();
}

}  // extern "C"
