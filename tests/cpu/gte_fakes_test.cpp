// Recording fakes of the GTE's neighbours (guest clock latencies, netplay, host frame counter, overlay loader,
// last-store PC) and the GTE test fixture's reset. Test thread only.
#include "gte_fakes.h"
#include "psx_store_slow.h"

#include <cstring>

#include "cpu/pgxp_api.h"
#include "host/host_values.h"
#include "psx_contract.h"
#include "psx_helpers.h"

#include "gte_neighbour_fakes.h"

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
  pgxp_set_enabled(false);
  pgxp_set_cpu_mode(false);
  pgxp_set_projection_tracking(false);
  pgxp_set_tolerance(0.5f);
  pgxp_set_position_fallback(true);
  pgxp_set_preserve_projection(false);
  pgxp_set_culling(false);
  while (pgxp_test_suppress_depth()) pgxp_suppress_end();
  psx_pgxp_session_reset();
  g_psx_render_pass_active = 0;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
}

void GteTest::SetUp() {
  ctx = CPUState{};
  g_fake_netplay_active = 0;
  g_fake_precise_nclip = false;
  g_fake_native_43 = false;
  g_fake_ws_projections = 0;
  g_fake_ws_sxy_notes = 0;
  s_frame_count = 0;
  g_debug_last_store_pc = 0;
  reset_gte_side();
}

void GteTest::TearDown() { reset_gte_side(); }
