// Widescreen scene detection: whether this frame is presented as the native 4:3 picture (menus, movies, 2D
// screens) and whether the title is in gameplay, from GTE projection counts, sprite tags, overhanging polygons,
// guest state gates, movie activity and the predicates title plugins register. Emulation thread only.
#include <cstdlib>

#include "gpu/gpu_backend.h"
#include "gpu/ws_internal.h"

namespace ws {
SceneState g_scene;

namespace {
int (*s_native_pred)(void) = nullptr;
int (*s_world_pred)(void) = nullptr;
int (*s_retained_pred)(int) = nullptr;
int s_force_2d_env = -1;

bool force_2d() {
  if (s_force_2d_env < 0) {
    const char* v = std::getenv("PSX_WS_FORCE_2D");
    s_force_2d_env = (v && v[0] == '1') ? 1 : 0;
  }
  return s_force_2d_env == 1;
}

void latch_clear() {
  for (uint32_t& w : g_scene.latch) w = 0;
}

void stamps_back(uint32_t f) {
  SceneState& s = g_scene;
  // Unsigned arithmetic makes the age 1000 even early on: at f = 5 the stamp wraps, and 5 minus
  // the stamp is still 1000, past the age limits tested here.
  s.world_scale[0] = s.world_scale[1] = f - 1000;
  s.sust_ovh = s.last_ovh = s.sust_world3d = s.last_world3d = f - 1000;
}

// The native-wide split-screen local viewport is showing.
bool native_split_showing() {
  return ld(g_ws_local_viewport) && ld(g_cfg.lv_native) && split_recent() &&
         (gate_absent(g_lv_gate) || gate_matches(g_lv_gate));
}

bool backdrop_veto() { return bdx_veto(); }

// True asks for the native 4:3 picture. latch[3] remembers that sustained overhang has opened the
// wide picture, latch[1] is the last frame with evidence for it, latch[0] is the last frame judged
// here, and latch[2] says that these stamps are valid.
bool scene_verdict() {
  SceneState& s = g_scene;
  const uint32_t f = now();
  if (!ws_game_mode()) {
    latch_clear();
    return true;
  }
  if ((ld(g_ws_mode) == 2 && s_world_pred && s_world_pred()) || native_split_showing() || ld(g_cfg.full_2d) ||
      force_2d() || ld(g_cfg.gte_game_mode))
    return false;
  const uint32_t o = f - s.sust_ovh;
  // Overruling the veto takes both signs: sustained overhang at most 6 frames old and a sustained
  // 512-vertex load at most 2 frames old.
  if (backdrop_veto() && (o > 6 || f - s.world_scale[1] > 2)) {
    latch_clear();
    return true;
  }
  // A frame counter that has moved backwards would give huge unsigned ages, so the latch starts
  // over.
  if (s.latch[2] && (int32_t)(f - s.latch[0]) < 0) latch_clear();
  s.latch[2] = 1;
  s.latch[0] = f;
  if (o <= 6) {
    s.latch[3] = 1;
    s.latch[1] = f;
    return false;
  }
  // A vertex load alone cannot open the wide picture; it only prolongs one that overhang has
  // already opened.
  if (!s.latch[3]) return true;
  if (f - s.last_world3d < 3) {
    s.latch[1] = f;
    return false;
  }
  // Judged on successive frames without a veto or a 3D load, sustained overhang last seen at 100
  // refreshes latch[1] through 106; the picture then stays wide through 112 and turns native at
  // 113.
  if (f - s.latch[1] >= 7) {
    latch_clear();
    return true;
  }
  return false;
}

bool fmv_probe() {
  SceneState& s = g_scene;
  const int32_t f = (int32_t)now();
  if (s.fmv_frame_cache != f) {
    s.fmv_frame_cache = f;
    s.fmv_cached = gpu_display_is_depth24() || mdec_recently_active(30) ? 1 : 0;
  }
  return s.fmv_cached != 0;
}

// sust advances only when the condition held on two frames in a row: calls at 40 and 41 set it to
// 41, while calls at 40 and 42 leave it alone.
void pair_update(uint32_t* last, uint32_t* sust, uint32_t f) {
  if (*last == f) return;
  if (*last == f - 1) *sust = f;
  *last = f;
}
}  // namespace

void scene_reset(bool keep_fmv) {
  SceneState& s = g_scene;
  const uint32_t f = now();
  latch_clear();
  s.last_gte = s.last_3d = s.last_tag = f - 1000;
  stamps_back(f);
  s.ovh_frame = s.gte_frame = 0xFFFFFFFFu;
  s.ovh_prev = s.ovh_count = s.gte_prev_verts = s.gte_count = 0;
  s.hold[0] = 0;
  s.hold[1] = 1;
  s.hold[2] = s.hold[3] = 0;
  if (!keep_fmv) {
    s.fmv_frame_cache = -1;
    s.fmv_cached = 0;
  }
  s.background_tags_used = 0;
  bdx_reset();
}

void scene_reset_predicates() {
  s_native_pred = nullptr;
  s_world_pred = nullptr;
  s_retained_pred = nullptr;
}

}  // namespace ws

using namespace ws;

extern "C" {

void gpu_ws_set_full_2d(int flag) { st(g_cfg.full_2d, flag != 0); }
void gpu_ws_set_gte_game_mode(int flag) { st(g_cfg.gte_game_mode, flag != 0); }
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
  g_gameplay_gate.addr = addr;
  // A null list or a negative count gives 0, which ws_game_mode treats as no gate; a count of 20
  // is cut to 16.
  g_gameplay_gate.count = values ? (count < 0 ? 0 : count > 16 ? 16 : count) : 0;
  for (int i = 0; i < g_gameplay_gate.count; ++i) g_gameplay_gate.values[i] = values[i];
}
void psx_mod_set_world_scene_predicate(int (*fn)(void)) { s_world_pred = fn; }
void psx_mod_set_retained_scene_predicate(int (*fn)(int)) {
  s_retained_pred = fn;
  g_scene.hold[0] = 0;
  g_scene.hold[1] = 1;
  g_scene.hold[2] = g_scene.hold[3] = 0;
  g_scene.world_scale[0] = g_scene.world_scale[1] = now() - 1000;
}
void gpu_ws_set_native_scene_predicate(int (*fn)(void)) { s_native_pred = fn; }

bool ws_game_mode(void) {
  const SceneState& s = g_scene;
  const uint32_t f = now();
  if (ld(g_ws_mode) == 2 && s_world_pred && s_world_pred()) return true;
  if (ld(g_ws_local_viewport) && ld(g_cfg.lv_native) && split_recent()) {
    if (gate_absent(g_lv_gate) || gate_matches(g_lv_gate)) return true;
  }
  // A configured gate settles the answer alone; the forced 2D, GTE and sprite tag tests below are
  // then not reached.
  if (g_gameplay_gate.addr && g_gameplay_gate.count > 0) return gate_matches(g_gameplay_gate);
  if (force_2d() || ld(g_cfg.full_2d)) return true;
  if (ld(g_cfg.gte_game_mode) && f - s.last_gte < 46) return true;
  return f - s.last_tag < 3;
}

bool gpu_ws_present_native_43(void) {
  const int mode = ld(g_ws_mode);
  if (mode == 0) return false;
  if (s_native_pred && s_native_pred()) return true;
  SceneState& s = g_scene;
  const bool retained = mode == 2 && s_retained_pred;
  int r = 0;
  uint32_t key = 0;
  if (retained) {
    r = s_retained_pred(0);
    key = (g_gpu.display_area_y << 10) | g_gpu.display_area_x;
    // Leaving a retained native screen: the overhang and 3D stamps gathered while it showed are
    // aged, so the verdict below needs new evidence before it goes wide. An r of 1, or of 2 for
    // the same display area, means that the screen still shows.
    if (s.hold[0] && s.hold[1] && r != 1 && s.hold[2] && !(r == 2 && key == s.hold[3])) {
      stamps_back(now());
      s.ovh_count = 0;
      latch_clear();
    }
  }
  // Runs even when a held verdict will be returned, because it also keeps the latch current.
  const bool verdict = scene_verdict();
  if (!retained && verdict) return true;
  const bool fmv = fmv_probe();
  if (!retained) return fmv;
  if (fmv) {
    s.hold[0] = s.hold[1] = 1;
    s.hold[2] = 0;
    return true;
  }
  // hold[0] says that hold[1] carries a verdict, and hold[2] says that hold[3] carries a display
  // area. An answer of 1 records the area and freezes the earlier verdict; an answer of 2 reuses
  // that verdict only for the same area.
  if (r == 2 && s.hold[2] && key == s.hold[3]) {
    if (s.hold[0]) return s.hold[1] != 0;
  } else if (r == 1) {
    s.hold[3] = key;
    s.hold[2] = 1;
    if (s.hold[0]) return s.hold[1] != 0;
  } else {
    s.hold[2] = 0;
  }
  s.hold[0] = 1;
  s.hold[1] = verdict ? 1 : 0;
  return verdict;
}

void psx_ws_note_gte_project(uint32_t count) {
  SceneState& s = g_scene;
  const uint32_t f = now();
  if (s.gte_frame != f) {
    s.gte_prev_verts = (s.gte_frame == f - 1) ? s.gte_count : 0;
    s.gte_count = 0;
    s.gte_frame = f;
  }
  s.gte_count += count;
  if (s.gte_count >= 512) pair_update(&s.world_scale[0], &s.world_scale[1], f);
  if (s.gte_count >= 3 && ld(g_cfg.gte_game_mode)) s.last_gte = f;
  if (s.gte_count >= 48) pair_update(&s.last_world3d, &s.sust_world3d, f);
}

void gpu_ws_reset_scene_state(int keep_fmv_cache) {
  scene_reset(keep_fmv_cache != 0);
  tags_clear_resettable();
}

}  // extern "C"

namespace {
// The part of the note that widescreen off (without a census) never reaches: kept out of line so that the common
// path stays a few stores and tests.
__attribute__((noinline)) void exec_note_draw(uint8_t cmd, int mode, uint32_t f) {
  SceneState& s = g_scene;
  if (mode == 2) ws_exec_view(cmd);  // views and the backdrop measurement exist only in native-wide mode
  if (mode == 2 || gpu_ws_census_on()) diag_note_draw(cmd);
  if (cmd >= 0x40 || mode == 0 || psx_ws_prim_is_tagged()) return;
  int32_t mn, mx;
  prim_sx_extent(cmd, &mn, &mx);
  const int32_t w = ws_disp_w();
  // At a width of 320 a polygon counts once it reaches left of -24 or right of 344. A frame needs
  // four such polygons, and two such frames in a row set sust_ovh.
  if (!(mn < -24 || mx > w + 24)) return;
  if (s.ovh_frame != f) {
    s.ovh_prev = (s.ovh_frame == f - 1) ? s.ovh_count : 0;
    s.ovh_frame = f;
    s.ovh_count = 1;
  } else {
    s.ovh_count++;
  }
  if (s.ovh_count > 3 && s.last_ovh != f) {
    if (s.last_ovh == f - 1) s.sust_ovh = f;
    s.last_ovh = f;
  }
}
}  // namespace

extern "C" {

void ws_exec_note(uint8_t cmd) {
  SceneState& s = g_scene;
  const uint32_t f = now();
  if (s.bg_phase_frame != f) {
    s.bg_phase_frame = f;
    s.bg_phase_over = 0;
  }
  if (cmd >= 0x30 && cmd <= 0x3F) {
    s.bg_phase_over = 1;
    s.last_3d = f;
  }
  if (cmd < 0x20 || cmd > 0x7F) return;
  const int mode = ld(g_ws_mode);
  if (mode == 0 && !g_census_on) return;
  exec_note_draw(cmd, mode, f);
}

void gpu_ws_on_display_disabled(void) {
  if (!ld(g_cfg.clear_reveal) || !nw_active() || g_ws_fb_n <= 0) return;
  for (int i = 0; i < g_ws_fb_n && i < 4; ++i) gr_wide_clear_margins(g_ws_fb_base[i], 0, 512, 0, 3);
}

}  // extern "C"
