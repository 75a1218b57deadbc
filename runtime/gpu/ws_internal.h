// Widescreen engine state shared by its files (ws_*.cpp): configuration, scene stamps, tag tables, the UI prepass
// and the guest-memory helpers they use. Not for other subsystems: they use ws_engine.h and gpu_ws.h.
// Emulation thread, except the configuration words, which the render thread may read (relaxed atomics).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"
#include "cdrom_spu/mdec_device.h"
#include "core/psx_memory.h"
#include "host/host_values.h"

extern "C" {
}

namespace ws {

inline int32_t ld(const std::atomic<int32_t>& a) { return a.load(std::memory_order_relaxed); }
inline void st(std::atomic<int32_t>& a, int32_t v) { a.store(v, std::memory_order_relaxed); }

// Configuration words. The render thread reads some of them while the emulation thread writes, so every one is a
// relaxed atomic: single aligned words, no ordering between them is promised or needed.
struct Config {
  // The mode itself is g_ws_mode (gpu_ws.h), where the front end's inline tests can see it.
  std::atomic<int32_t> cfg_num{4}, cfg_den{3}, xnum{1}, xden{1};
  std::atomic<int32_t> anchor_addr{0}, hud_sprt{0};
  std::atomic<int32_t> precise_nclip{0}, clear_reveal{0}, auto_ui_squash{0}, auto_ui_in_place{0},
      auto_ui_proportional{0};
  std::atomic<int32_t> margin_override{-1}, cull_guard{0}, activation_guard{0};
  std::atomic<int32_t> local_view_only{0}, local_view_scope{0};
  // Whether the netplay split local viewport is configured is g_ws_local_viewport (gpu_ws.h).
  std::atomic<int32_t> lv_slot{0}, lv_native{0};
  std::atomic<int32_t> view_manual{0};
  // Native-wide switches of the title description.
  std::atomic<int32_t> nw_hud_corners{0}, nw_hud_tag_rects{0}, nw_backdrop{0}, nw_flat_backdrop{0},
      nw_phase_backdrop{0}, nw_textured_edges{0}, tex_edge_pct{0};
  uint32_t nw_left_hud_lo = 0, nw_left_hud_hi = 0;
  // Scene switches.
  std::atomic<int32_t> full_2d{0}, gte_game_mode{0};
};
extern Config g_cfg;

// Guest state gates: an address and up to 16 values; passes when no gate is set or the word matches a value.
struct StateGate {
  uint32_t addr = 0;
  uint32_t values[16] = {};
  int count = 0;
};
extern StateGate g_lv_gate, g_gameplay_gate;
bool gate_matches(const StateGate& g);  // the word at the address equals one of the values
inline bool gate_absent(const StateGate& g) { return g.addr == 0 || g.count <= 0; }

// View anchor.
extern uint32_t g_view_camera, g_view_min, g_view_max, g_view_active;
extern int g_view_bounds_override, g_view_bounds_min, g_view_bounds_max;
extern int32_t g_view[5];
extern int32_t g_view_frame;

inline uint32_t now() { return (uint32_t)s_frame_count; }
inline bool fresh(uint32_t stamp) { return now() - stamp <= 2u; }
// ws_native_wide_active() with its mode test inline: no call unless native-wide is configured.
inline bool nw_active() { return ld(g_ws_mode) == 2 && ws_native_wide_active(); }
inline bool wider() { return 3 * ld(g_cfg.cfg_num) > 4 * ld(g_cfg.cfg_den); }
inline bool squashing() { return ld(g_cfg.xnum) != ld(g_cfg.xden); }
inline bool split_recent() { return g_split_recent_left_age <= 8 && g_split_recent_right_age <= 8; }
// R(v): v scaled by the squash ratio, rounded half away from zero in 32-bit integers.
inline int32_t R(int32_t v) {
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  return (v * xn + (v < 0 ? -1 : 1) * (xd / 2)) / xd;
}

// The frame geometry the screen-space rules use: W the view width, B its base x, H the display height.
struct FrameGeom {
  int W, B, H;
};
FrameGeom frame_geom();

// ---- Scene state (stamps are frame numbers compared by unsigned difference) ---------------------------------
struct SceneState {
  uint32_t gte_frame, gte_count, gte_prev_verts;
  uint32_t world_scale[2];  // last 512-vertex frame, last frame continuing such a run
  uint32_t last_world3d, sust_world3d, last_gte;
  uint32_t last_tag, last_3d;
  uint32_t ovh_frame, ovh_count, ovh_prev, last_ovh, sust_ovh;
  uint32_t latch[4];  // last evaluated frame, last refresh, evaluated flag, latch
  uint32_t hold[4];   // hold valid, held result, retained key valid, retained key
  int32_t fmv_frame_cache;
  uint32_t fmv_cached;
  uint32_t bg_phase_frame, bg_phase_over;
  uint32_t background_tag_frame, background_tags_used;
};
extern SceneState g_scene;
void scene_reset(bool keep_fmv);
void scene_reset_predicates();
// The backdrop-extent measurement: its veto, its reset, and the executor's note of each drawing command.
bool bdx_veto();
void bdx_reset();
void diag_note_draw(uint8_t cmd);
extern int g_census_on;  // the draw census records (gpu_ws_census_set)
size_t bdx_state_bytes();  // the measurement's state travels with render-pass checkpoints
void bdx_save(void* out);
void bdx_restore(const void* in);

// ---- Content guard -----------------------------------------------------------------------------------------
constexpr uint64_t kGuardEmpty = 0x44BD2BD473CCF799ull;
uint64_t packet_guard(const uint32_t* words, uint32_t count);
// The guard of the first `count` words of the executing command, computed once per packet and count.
uint64_t cmd_guard(uint32_t count);

// ---- Tag tables --------------------------------------------------------------------------------------------
struct TagEntry {
  uint32_t key, stamp;
  int32_t anchor_x, tile_period, tile_width;
  uint32_t kind;  // 0 sprite tag, 1 screen tag
  uint32_t guard_count;
  uint64_t guard_hash;
  int32_t src_left, src_right, target_left, target_right;
};
struct AnchorEntry {
  uint32_t key, stamp;
  int8_t side;
  uint8_t used, projected;
  uint32_t guard_count;
  uint64_t guard_hash;
};
struct RadialEntry : AnchorEntry {
  float scale;
};
struct RectTagEntry {
  uint32_t key, stamp;
  int32_t value;
  uint8_t used;
  uint32_t guard_count;
  uint64_t guard_hash;
};
struct RoleEntry {
  uint32_t key, stamp;
  int8_t hud_side;
  uint8_t world;
};
struct TagTables {
  TagEntry tags[4096];
  AnchorEntry hud[4096], background[4096], reveal_clear[4096], screen_mask[4096];
  RadialEntry radial[4096];
  RectTagEntry repeat[256], feedback[256];
  RoleEntry roles[4096];
};
extern TagTables g_tags;
extern uint32_t g_tags_gen;    // advances with every change of g_tags.tags (memo of the tagged lookup)
extern uint32_t g_hud_gen;     // advances with every change of the anchor-form tables (memo of the HUD lookup)
void tags_clear_resettable();  // the anchor-form, radial, repeat and feedback tables (GPU reset, snapshot load)

// The anchor-form lookup: 1 hit, 0 absent, -1 stale, -2 guard mismatch.
int anchor_lookup(const AnchorEntry* table, uint32_t key, uint32_t count, int8_t* side, uint8_t* projected);
// Reads the command words of the guest packet whose first command word is at `addr`; the count, 0 on failure.
int packet_words(uint32_t addr, uint32_t* out);
bool guest_range_ok(uint32_t addr, uint32_t bytes);

// ---- UI prepass ----------------------------------------------------------------------------------------------
struct UiItem {
  uint32_t group_key;
  int32_t x, w, y, h, anchor_x;
  uint32_t root, source_key;
  uint16_t rank;
  int32_t y2, h2, x_delta;
  uint8_t opcode, full_width, shared, shape;
  int32_t anchor_y;
  uint32_t word_count;
  uint64_t guard;
};
struct UiNode {
  uint32_t key, header, count;
  uint64_t guard;
};
constexpr int kUiMaxItems = 2048, kUiMaxNodes = 8192;
struct Prepass {
  UiItem items[kUiMaxItems];
  UiNode nodes[kUiMaxNodes];
  int count = 0, node_count = 0;
  uint16_t rank = 0xFFFF;
  int dense = 0;
  uint32_t gen = 0;
  uint16_t order[kUiMaxNodes];
  uint32_t order_gen;
  int order_count;
  uint64_t reject[9];
  uint32_t stale_why[6];
  uint32_t stale_addr;
  uint64_t candidate_count, transform_count;
  struct Drop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t opcode;
  } rankdrop[8];
  int rankdrop_count;
};
extern Prepass g_ui;
void prepass_reset_counts();
void prepass_index_rebuild();  // the candidate index by source key; after compaction and restores
const UiItem* ws_auto_ui_item();

}  // namespace ws

extern "C" {
// The screen tag (kind 1) of the executing command in stretch mode, or null.
const ws::TagEntry* ws_screen_tag_entry(void);
// The HUD side (-1, 0, +1) of the executing command's role mark; 0 also when unmarked.
int ws_tagged_hud_side(void);
}
