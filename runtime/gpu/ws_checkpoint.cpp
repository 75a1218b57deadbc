// The widescreen presentation state a render-pass checkpoint carries with the GPU registers: every tag table, the
// UI prepass items and nodes up to their counts, and the scene-detection scalars. One slot, like the register
// checkpoint. Emulation thread only.
#include <cstring>
#include <new>

#include "gpu/ws_internal.h"

namespace ws {
namespace {
// Copies the presentation state from the live globals into one static slot and writes it back, so
// each save replaces the previous one and a restore has to follow a save. Items and nodes travel
// up to their counts. Restoring also advances the generation counters and rebuilds the prepass
// index, because neither is part of the copy. The test reset at the end returns the same globals
// to a start state and leaves the slot alone.
struct PassCopy {
  TagTables tags;
  UiItem items[kUiMaxItems];
  UiNode nodes[kUiMaxNodes];
  int count, node_count;
  uint16_t rank;
  int dense, shared_copy;
  SceneState scene;
  // Raw bytes filled by bdx_save; the size is only known at run time through bdx_state_bytes(), so
  // save and restore both check it against this room.
  alignas(8) unsigned char bdx[8192];
};
PassCopy s_copy;
}  // namespace
}  // namespace ws

using namespace ws;

extern "C" {
extern int ws_shared_ui_copy_index;

int ws_mode(void) { return ld(g_ws_mode); }

void gpu_ws_presentation_save(void) {
  PassCopy& c = s_copy;
  std::memcpy(&c.tags, &g_tags, sizeof g_tags);
  c.count = g_ui.count;
  c.node_count = g_ui.node_count;
  std::memcpy(c.items, g_ui.items, sizeof(UiItem) * (size_t)g_ui.count);
  std::memcpy(c.nodes, g_ui.nodes, sizeof(UiNode) * (size_t)g_ui.node_count);
  c.rank = g_ui.rank;
  c.dense = g_ui.dense;
  c.shared_copy = ws_shared_ui_copy_index;
  c.scene = g_scene;
  static_assert(sizeof c.bdx >= 4096 + 256, "room for the backdrop measurement");
  if (bdx_state_bytes() <= sizeof c.bdx) bdx_save(c.bdx);
}

void gpu_ws_presentation_restore(void) {
  const PassCopy& c = s_copy;
  std::memcpy(&g_tags, &c.tags, sizeof g_tags);
  // The generations move forward and are not taken from the slot; a result cached for the replaced
  // tables can then never carry the current number.
  g_tags_gen++;
  g_hud_gen++;
  g_ui.count = c.count;
  g_ui.node_count = c.node_count;
  std::memcpy(g_ui.items, c.items, sizeof(UiItem) * (size_t)c.count);
  std::memcpy(g_ui.nodes, c.nodes, sizeof(UiNode) * (size_t)c.node_count);
  g_ui.rank = c.rank;
  g_ui.dense = c.dense;
  g_ui.gen++;  // the sorted node order is rebuilt for the restored nodes
  ws_shared_ui_copy_index = c.shared_copy;
  g_scene = c.scene;
  if (bdx_state_bytes() <= sizeof c.bdx) bdx_restore(c.bdx);
  // Runs last because the items, nodes and counts it depends on must already be back.
  prepass_index_rebuild();
}

}  // extern "C"

extern "C" void gpu_ws_reset_for_tests(void) {
  // Rebuilt in place, not assigned: the fields go through ld and st like the atomic g_ws_mode, and
  // a class with atomic members has no copy assignment.
  g_cfg.~Config();
  new (&g_cfg) Config();
  st(g_ws_mode, 0);
  st(g_ws_local_viewport, 0);
  g_lv_gate = StateGate{};
  g_gameplay_gate = StateGate{};
  g_view_camera = g_view_min = g_view_max = g_view_active = 0;
  g_view_bounds_override = g_view_bounds_min = g_view_bounds_max = 0;
  for (int32_t& v : g_view) v = 0;
  g_view_frame = -1;
  std::memset(&g_tags, 0, sizeof g_tags);
  g_tags_gen++;
  g_hud_gen++;
  scene_reset(false);
  g_scene.bg_phase_frame = g_scene.bg_phase_over = g_scene.background_tag_frame = 0;
  scene_reset_predicates();
  g_ui.count = g_ui.node_count = 0;
  g_ui.rank = 0xFFFF;
  g_ui.dense = 0;
  g_ui.gen++;
  std::memset(g_ui.reject, 0, sizeof g_ui.reject);
  std::memset(g_ui.stale_why, 0, sizeof g_ui.stale_why);
  g_ui.candidate_count = g_ui.transform_count = 0;
  prepass_index_rebuild();
  ws_shared_ui_copy_index = -1;
  ws_hud_tag_stats = WsTagStats{};
  ws_background_tag_stats = WsTagStats{};
  gpu_ws_set_gte_sxy_tracking(0);
  g_bg2d_host_base = g_bg2d_host_size = 0;
  g_dbg_mode = 0;
  bdx_reset();
  gpu_ws_set_local_viewport_width_sites(nullptr, 0);
}
