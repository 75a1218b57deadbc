// Recording fakes of the GTE's neighbours (guest clock latencies, netplay, host frame counter, overlay loader,
// last-store PC) and the GTE test fixture's reset. Test thread only.
#include "gte_fakes.h"

#include "cpu/pgxp_api.h"

std::vector<GteFakeCharge> g_fake_gte_charges;
int g_fake_netplay_active = 0;
int g_fake_shadow_diff_active = 0;

extern "C" {
uint64_t s_frame_count = 0;
uint32_t g_debug_last_store_pc = 0;
// The latency a command would be charged: distinct per operation so a test can tell which one was charged.
uint32_t psx_gte_cmd_latency(uint32_t command) { return 100 + (command & 0x3F); }
void psx_gte_set(CPUState*, uint32_t latency) { g_fake_gte_charges.push_back({latency}); }
int psx_netplay_active(void) { return g_fake_netplay_active; }
int psx_overlay_shadow_diff_active(void) { return g_fake_shadow_diff_active; }
}

// Every side setting back to its start-up value, so tests do not leak into each other.
static void reset_gte_side() {
  gte_set_fov_scale(1, 1);
  gte_set_display_aspect(0, 0);
  gte_ws_set_suppress(false);
  gte_ws_set_far_threshold(900);
  gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
  gte_ws_set_dome_expand(false, 0, 0);
  gte_ws_configure_dome_sites(nullptr, 0);
  gte_dome_probe(false, 4000);
  GteRenderPose pose{};
  gte_render_pose_set(&pose);
  gte_postfx_projection_enable(false);
  gte_geometry_correction_set(false);
  gte_fg_source_set(false);
  gte_nclip_exact_set_enabled(true);
  gte_nclip_stats_reset();
  gte_replay_side_effects_end();
  while (gte_precision_speculative_active()) gte_precision_speculative_end();
  g_psx_projection_command.store(nullptr);
}

void GteTest::SetUp() {
  ctx = CPUState{};
  g_fake_gte_charges.clear();
  g_fake_netplay_active = 0;
  g_fake_shadow_diff_active = 0;
  s_frame_count = 0;
  g_debug_last_store_pc = 0;
  reset_gte_side();
}

void GteTest::TearDown() { reset_gte_side(); }
