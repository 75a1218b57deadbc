// The host front end's side of the hook tables the floors below it own: what diagnostics, savestates, presentation
// and the launch layer ask of the front end reaches it here. Main thread, before the guest runs.
#include "host/host_startup.h"

#include "core/machine_hooks.h"
#include "debug/debug_host_hooks.h"
#include "disc/launch/launch_hooks.h"
#include "host/disc_tray.h"
#include "host/host_frame.h"
#include "host/host_mod_setters.h"
#include "host/host_regional.h"
#include "host/host_video.h"
#include "host/menu_host.h"
#include "host/pause_loops.h"
#include "present/present_hooks.h"

// Points the hook tables of launch, presentation, savestates and debugging at the front end's own
// functions, so that the layers below can call up without linking against it. It stores function
// addresses and calls none of them, so it needs nothing of the front end to be set up first. The
// initializer of s_attached in host_at_start.cpp runs it before main. Running it again would store
// the same addresses.
extern "C" void host_attach(void) {
  // Filled by position: the two functions must stay in the order in which LaunchHostHooks declares
  // its members.
  g_launch_host_hooks = LaunchHostHooks{host_notice, TovrikV4::regional::picked};

  // Filled member by member through a reference, so a member not named here keeps the value it
  // already had. A new hook needs its own line.
  PresentHostHooks& p = g_present_host_hooks;
  p.present_shot_take = present_shot_take;
  p.present_shot_done = present_shot_done;
  p.psx_present_vsync_owns_cadence = psx_present_vsync_owns_cadence;
  p.psx_present_every_vblank = psx_present_every_vblank;
  p.psx_host_menu_overlay_image = psx_host_menu_overlay_image;
  p.psx_mod_set_frame_interpolation = psx_mod_set_frame_interpolation;
  p.psx_mod_set_frame_interpolation_blend = psx_mod_set_frame_interpolation_blend;
  p.psx_mod_set_frame_interpolation_source = psx_mod_set_frame_interpolation_source;

  // Also by position, and the whole table is replaced: the savestate handler comes first, the
  // rb_snap handler second.
  g_psx_frontend_hooks = PsxFrontendHooks{psx_frontend_on_savestate_loaded, psx_frontend_on_rb_snap_loaded};
  // Same pattern as the presentation table: writes go straight into the global, and members left
  // out are untouched.
  DebugHostHooks& d = g_debug_host_hooks;
  d.psx_video_current = psx_video_current;
  d.psx_video_apply_live = psx_video_apply_live;
  d.psx_video_resolution_info = psx_video_resolution_info;
  d.psx_video_resolution_applied = psx_video_resolution_applied;
  d.psx_dynres_force = psx_dynres_force;
  d.psx_dynres_summary = psx_dynres_summary;
  d.psx_dynres_status_json = psx_dynres_status_json;
  d.psx_display_timing_json = psx_display_timing_json;
  d.psx_debug_window_size = psx_debug_window_size;
  d.psx_debug_display_aspect = psx_debug_display_aspect;
  d.psx_video_set_scanlines = psx_video_set_scanlines;
  d.psx_video_get_scanlines = psx_video_get_scanlines;
  d.psx_ws_set_native_wide = psx_ws_set_native_wide;
  d.psx_ws_get_native_wide = psx_ws_get_native_wide;
  d.present_shot_request = present_shot_request;
  d.present_shot_seq = present_shot_seq;
  d.present_shot_ok = present_shot_ok;
  d.debug_get_fmv_config = debug_get_fmv_config;
  d.psx_debug_menu_host_json = psx_debug_menu_host_json;
  d.psx_disc_tray_cycle = psx_disc_tray_cycle;
  d.psx_disc_tray_log = psx_disc_tray_log;
  d.psx_disc_tray_mounted_disc = psx_disc_tray_mounted_disc;
  d.psx_disc_tray_origin_name = psx_disc_tray_origin_name;
  d.psx_disc_tray_result_name = psx_disc_tray_result_name;
  d.psx_runtime_menu_open = psx_runtime_menu_open;
  d.psx_runtime_menu_close = psx_runtime_menu_close;
  d.psx_runtime_menu_is_open = psx_runtime_menu_is_open;
  d.psx_runtime_menu_input = psx_runtime_menu_input;
  d.psx_runtime_menu_select_disc = psx_runtime_menu_select_disc;
  d.psx_runtime_menu_selected_disc = psx_runtime_menu_selected_disc;
  d.psx_runtime_menu_insert = psx_runtime_menu_insert;
}
