// The two ways out of a running game: the orderly shutdown, which saves what must survive (memory cards, game
// options, overlay capture) and closes the devices before the process ends, and the session teardown of a netplay
// session returning to the launcher's lobby, which closes the session's devices and every presentation object but
// leaves plugins, background compilation, overlay capture and the debug server alone. Main thread.
#include <cstdlib>

#include "cdrom_spu/audio_host.h"
#include "debug/debug_server.h"
#include "debug/freeze_watchdog.h"
#include "gl/gl_renderer.h"
#include "gpu/sw_renderer.h"
#include "core/psx_sched.h"
#include "host/disc_tray.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/menu_host.h"
#include "host/host_video.h"
#include "input/debug_input.h"
#include "input/input_config.h"
#include "input/local_mouse.h"
#include "input/memcard.h"
#include "input/player_devices.h"
#include "mods/psx_host_enh.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "present/present_vulkan.h"
#include "state/lobby.h"
#include "state/rewind.h"

namespace {
// The audio device, when one is open: cleared before it is closed, so its callback sees no further data.
void close_audio() {
  if (!sdl_audio_device) return;
  audio_stream_clears++;
  psx_audio_shutdown();
}
}  // namespace

void shutdown_runtime() {
  // Leaving takes as long as the exit-time compile and the card writes need, however the run ends (a signal, the
  // window, the frames limit, the game's own end, a relaunch): a game that stops drawing for that is not frozen.
  freeze_heartbeat_set_paused(1);
  psx_local_mouse_clear();
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  // Only an exit handler saved the game options, and a relaunch replaces the process without running it.
  game_options_save_now();
  // Overlay capture's last evidence goes to disk first, so that the compile in progress (or one more) builds shards
  // of everything this run met before the program ends and the next run binds them from its start.
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  overlay_capture_write_json();
  autocompile_finish_before_exit(autocompile_exit_limit_ms());
  autocompile_shutdown();
  close_audio();
  close_player(g_players[0]);
  close_player(g_players[1]);
  debug_server_shutdown();
}

void host_release_presentation() {
  if (g_gl_active) gl_renderer_shutdown();
  g_gl_active = 0;
  if (g_vk_active) vk_renderer_shutdown();
  g_vk_active = 0;
  host_sdl_destroy_present_texture();
  host_sdl_destroy_renderer(sdl_renderer);
  sdl_renderer = nullptr;
  psx_debug_set_game_window(nullptr);
  host_sdl_destroy_window(sdl_window);
  sdl_window = nullptr;
  host_sdl_destroy_window(s_headless_gl_window);
  s_headless_gl_window = nullptr;
  std::free(sdl_pixel_buf);
  sdl_pixel_buf = nullptr;
  sdl_pixel_buf_capacity = 0;
  host_sdl_quit();
}

void teardown_game_session_keep_lobby() {
  if (g_netplay_vsync_forced_off) {
    g_netplay_vsync_forced_off = 0;
    apply_present_cadence();
  }
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  close_audio();
  close_player(g_players[0]);
  close_player(g_players[1]);
  if (g_vk_active) vk_renderer_shutdown();
  g_vk_active = 0;
  if (g_gl_active) {
    gl_renderer_render_thread_stop();
    recomp_overlay_detach();
    psx_runtime_menu_set_fallback_enabled(1);
    gl_renderer_shutdown();
  }
  g_gl_active = 0;
  host_sdl_destroy_present_texture();
  host_sdl_destroy_renderer(sdl_renderer);
  sdl_renderer = nullptr;
  psx_debug_set_game_window(nullptr);
  host_sdl_destroy_window(sdl_window);
  sdl_window = nullptr;
  host_sdl_destroy_window(s_headless_gl_window);
  s_headless_gl_window = nullptr;
  std::free(sdl_pixel_buf);
  sdl_pixel_buf = nullptr;
  sdl_pixel_buf_capacity = 0;
  s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
  gl_renderer_set_cpu_auth_dual(0);
  sw_set_faithful_authority(0);
  psx_lobby_set_ready(nullptr);
  psx_lobby_clear_launch_pending();
  psx_clear_return_to_lobby();
}
