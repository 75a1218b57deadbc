// The per-vblank host frame: the GPU's vblank callback and its body, which polls tools and devices, handles window
// events, hotkeys and menus, samples the pads, drives rumble and audio, keeps the display aspect, paces to the wall
// clock and presents; and the end of a --frames run. Main (guest) thread, inside the vblank callback; the pause and
// menu loops it enters block the guest until they close.
//
// Contents: state; direct shortcuts; display aspect; fast-forward buttons; input; the body; the callback; --frames.
#include "host/host_frame.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "core/psx_sched.h"
#include "cpu/interp_api.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/debug_traces.h"
#include "debug/freeze_watchdog.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_engine.h"
#include "host/disc_tray.h"
#include "host/frame_readouts.h"
#include "host/host_hooks.h"
#include "host/host_mod_setters.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "host/host_values.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "host/osd.h"
#include "host/pause_loops.h"
#include "host/post_load_probe.h"
#include "input/gamepad_eval.h"
#include "input/host_hotkeys.h"
#include "input/input_config.h"
#include "input/input_sdl.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/mod_pad.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "mods/mod_hooks.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "platform/plat_time.h"
#include "present/blend.h"
#include "present/fg_settings.h"
#include "present/present_entries.h"
#include "present/present_swap.h"
#include "present/present_vulkan.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/selfcheck.h"

// ---- State ----------------------------------------------------------------------------------------------------------
FramePacer s_frame_pacer = {0};
bool s_digital_pad_injected_frame = false;
uint32_t g_p1_claim_latched = 0;
bool runtime_menu_chord_was = false;
int32_t s_turbo_present_skip = 0, s_fmv_skip_present_skip = 0;
int32_t turbo_skip = 0;
bool turbo_was_down = false;
bool g_manual_turbo_latched = false;
int32_t s_net_fmv_present_skip = 0;
uint64_t g_frame_report_wait_ticks = 0;
uint64_t g_dynres_pacer_wait_ticks = 0;

namespace {

// Runs one of the loops that hold the guest still (pause, menus, save states, rewind, the netplay barrier) with the
// freeze watchdog told: a guest that stands still there is waiting for the player, not frozen.
void held_still(void (*loop)(void)) {
  // The flag stays up for the whole call, because `loop` returns only once the player or the
  // session ends the stop. Code that needs to pass arguments to a blocking call, as netplay_tail
  // does, sets and clears the flag itself.
  freeze_heartbeat_set_paused(1);
  loop();
  freeze_heartbeat_set_paused(0);
}

// Press edges of the gamepad shortcuts and the fast-forward buttons, kept between vblanks.
bool s_pad_savestate_was = false, s_pad_rewind_was = false;
bool s_ff_hold_was = false, s_ff_toggle_was = false;
// Time of the last controller refresh after a detach (SDL milliseconds).
uint64_t s_controller_retry_ms = 0;
// The wall clock of the first frame body, for the --frames report.
uint64_t s_first_frame_ticks = 0;
// The render thread's start is tried on the first vblank only.
bool s_render_thread_tried = false;

uint64_t sdl_ms() { return host_sdl_ticks_ms(); }

// Stamps latency mark `m`: 1 after pacing, 2 before and 3 after the software present.
void mark(int m) { latency_ring_mark(m); }

// Sleeps on the host pacer for `period_ms`, counting the ticks for the readouts that report them.
void pace(double period_ms) {
  // One measured sleep feeds three separate totals, so the readouts agree on how long the host
  // waited. A vblank can sleep twice here, when fast-forward and a turbo load run together, and
  // the sums then hold both waits.
  const uint64_t slept = frame_pacer_wait(&s_frame_pacer, period_ms);
  g_frame_report_wait_ticks += slept;
  if (g_dynres.enabled) g_dynres_pacer_wait_ticks += slept;
  host_runtime_perf_add_pacer(slept);
  mark(1);
}

bool title_started() { return fntrace_is_game_started() != 0; }

// A null window counts as focused, so shortcuts keep working when there is nothing that could hold
// the focus.
bool window_focused_or_none() { return !sdl_window || input_sdl_window_focused(sdl_window); }

// Player 1's gamepad buttons 0..25 held now (bit n = button n); 0 without a gamepad.
uint32_t p1_buttons_held() {
  SDL_GameController* pad = g_players[0].gamepad;
  if (!pad) return 0;
  uint32_t held = 0;
  for (int b = 0; b < 26; ++b)
    if (input_sdl_gamepad_button(pad, b)) held |= 1u << b;
  return held;
}

// The Turbo host key held, with keys bound to pad controls masked out; only with input focus or no window.
bool turbo_key_held() {
  // The focus test comes first, so a key held while another window is in front cannot speed the
  // guest up. The masked copy is static and reused by each call, which is fine only because this
  // runs on one thread.
  if (!window_focused_or_none()) return false;
  static uint8_t masked[kInputScancodeCount];
  psx_keybinds_host_keys(input_sdl_device_state()->keyboard_state(), masked);
  return host_keymap_down(kHostKeyTurbo, masked, host_sdl_key_mods());
}

void local_mouse_begin(int override) {
  const PadExtLiveFlags flags = pad_ext_live_flags(override);
  psx_local_mouse_begin(sdl_window, pad_ext_live(&flags));
}

// ---- Direct shortcuts ----------------------------------------------------------------------------------------------
void update_shortcut_claims() {
  // The order is a contract: index 0 rewind, 1 save-state menu, 2 fast-forward hold, 3
  // fast-forward toggle. It matches the bits of g_direct_shortcut_allowed and the first argument
  // of hotkey_shortcut_down in the polls below.
  const int32_t codes[4] = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                            g_hotkey_pad_fast_forward_toggle};
  const bool rewind_ok = g_rewind_enabled && !psx_rewind_title_blocked();
  const uint32_t claims = host_direct_shortcut_claims(codes, g_direct_shortcut_allowed, rewind_ok);
  const uint32_t held = p1_buttons_held();
  // A claimed button stays claimed until it is released, even if its shortcut stops being allowed
  // meanwhile. With claim 0x10 and the button held, the latch becomes 0x10; if the claim then
  // drops to 0, held & latch still gives 0x10. On release both become 0, so the tail of a shortcut
  // press does not turn into a game press.
  const uint32_t latch = g_p1_claim_latched;
  g_p1_claim_latched = held & (claims | latch);
  g_p1_claimed_buttons = (held & latch) | claims;
}

// ---- Runtime-menu chord, detached controllers, gamepad shortcuts ----------------------------------------------------
constexpr int kPadBack = 4, kPadLeftStick = 7;  // SDL's gamepad button numbers

// Opens the menu on the press edge of the left stick while Back is held. Releasing Back clears the
// edge, so pressing the stick first and Back second also opens it. A press refused because another
// menu is open is still recorded and does not fire later, until the stick or Back is let go.
void runtime_menu_chord() {
  SDL_GameController* pad = g_players[0].gamepad;
  const bool back = pad && input_sdl_gamepad_button(pad, kPadBack);
  if (!back) {
    runtime_menu_chord_was = false;
    return;
  }
  const bool stick = input_sdl_gamepad_button(pad, kPadLeftStick);
  if (stick && !runtime_menu_chord_was && window_focused_or_none() && !savestate_menu_open && !psx_rewind_is_open())
    psx_runtime_menu_open();
  runtime_menu_chord_was = stick;
}

// Refreshes the devices at most once per vblank and returns at once, since a refresh covers both
// players and may change the slots being walked. A pad just found detached is handled immediately;
// a slot that stays empty is retried every 500 ms, so a loss at 10000 ms is tried again from 10500
// ms.
void recover_disconnected_controllers() {
  const uint64_t now = sdl_ms();
  for (int p = 0; p < 2; ++p) {
    PlayerInput& player = g_players[p];
    if (player.source != 2) continue;
    if (player.gamepad && !input_sdl_gamepad_connected(player.gamepad)) {
      std::printf("tovrik input: detached controller slot=%d instance=%d; recovering\n", p + 1, player.instance_id);
      refresh_player_devices();
      s_controller_retry_ms = now;
      return;
    }
    if (!player.gamepad && now - s_controller_retry_ms >= 500) {
      refresh_player_devices();
      s_controller_retry_ms = now;
      return;
    }
  }
}

// The previous state is stored even when the press is refused, and before the blocking loops run
// later in the body. A button still held when such a loop returns is therefore not a new edge and
// does not reopen what was just closed.
void gamepad_shortcuts() {
  const bool state = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
  if (state && !s_pad_savestate_was && !psx_rewind_is_open()) savestate_menu_toggle(0);
  s_pad_savestate_was = state;
  const bool rewind = hotkey_shortcut_down(0, g_hotkey_pad_rewind);
  if (rewind && !s_pad_rewind_was && !psx_rewind_is_open()) {
    psx_local_mouse_reset();
    psx_rewind_toggle();
  }
  s_pad_rewind_was = rewind;
}

// ---- Fast-forward buttons and state --------------------------------------------------------------------------------
bool ff_hold_down() { return turbo_key_held() || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward); }

void fast_forward_toggle_poll_buttons() {
  const bool toggle = hotkey_shortcut_down(3, g_hotkey_pad_fast_forward_toggle);
  const bool hold = ff_hold_down();
  // In toggle mode the hold button acts as a second toggle. It is ignored while the real toggle is
  // down, because two flips in one vblank would cancel each other.
  if (g_fast_forward_toggle_mode && hold && !s_ff_hold_was && !toggle) {
    fast_forward_toggle_flip();
  }
  if (toggle && !s_ff_toggle_was) fast_forward_toggle_flip();
  s_ff_hold_was = hold;
  s_ff_toggle_was = toggle;
}

// The hold button counts by itself only outside toggle mode; in toggle mode its press has already
// gone through the latch.
bool fast_forward_active() { return g_manual_turbo_latched || (!g_fast_forward_toggle_mode && ff_hold_down()); }

// ---- Input ----------------------------------------------------------------------------------------------------------
void sample_input(int override, int override2) {
  // The multitap is plugged in only after the title has started and only for more than two offline
  // pads, so whatever runs before the title sees plain ports.
  if (g_offline_pad_count > 2 && title_started() && !sio_get_multitap()) sio_set_multitap(1);
  for (int port = 0; port < 2; ++port) {
    // Repeated every vblank before sampling, so a port behind a multitap without analog support
    // goes back to type 0 with all four axes at mid-range, whatever it was set to earlier.
    if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) {
      sio_set_pad_config_capable(port, 0);
      sio_set_pad_type(port, 0, 0x80, 0x80, 0x80, 0x80);
    }
  }
  mod_controller_source_begin_frame();
  // A self-check replay supplies the input itself; live pads, overrides and held buttons must all
  // stay out of it, or the replay would diverge from its recording.
  if (!psx_selfcheck_replay_input()) {
    if (g_headless) {
      // Without a window the debug override wins, then the self-check's mash pattern. With
      // neither, both pads get 0xFFFF, which is no button pressed, because a pad button reads 0
      // while it is down.
      uint16_t mash = 0;
      if (override >= 0) {
        apply_input_override_to_sio(override);
      } else if (psx_selfcheck_mash_override(&mash)) {
        apply_input_override_to_sio(mash);
      } else {
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
      }
    } else {
      sample_pad_into_sio(override);
    }
    // Applied after port 1 and the physical pads, so the port-2 override and the environment's
    // held buttons land on top of what was sampled. low_latency_resample repeats the same order.
    apply_input_override_port2(override2);
    env_pad_hold_apply();
  }
  psx_selfcheck_finish_frame(g_offline_pad_count >= 3 && !sio_get_multitap());
}

// PSX_NET_FMV_PRESENT_DIV, read once: 1..8, default 2.
int net_fmv_present_div() {
  // Zero means not read yet, which works because the result is never 0. The whole text must be a
  // number in range: "3" gives 3, while "0", "9" and "3x" give the default 2.
  static int div = 0;
  if (!div) {
    const char* env = std::getenv("PSX_NET_FMV_PRESENT_DIV");
    char* end = nullptr;
    const unsigned long v = env && *env ? std::strtoul(env, &end, 10) : 0;
    div = env && *env && end && !*end && v >= 1 && v <= 8 ? int(v) : 2;
  }
  return div;
}

bool rumble_trace_on() {
  static int on = -1;
  if (on < 0) {
    const char* env = std::getenv("PSX_RUMBLE_TRACE");
    // Only the first character is looked at: "0" and "01" leave the trace off, any other non-empty
    // text turns it on.
    on = env && *env && *env != '0';
  }
  return on == 1;
}

// The end of every body: the readouts' end stamp and the post-load probe's step.
void frame_end(bool turbo, bool reached) {
  host_readouts_frame_end();
  post_load_probe_frame_end(turbo, reached);
}

// Low-latency input: pads read again after the pacer's wait. False when the netplay session was left.
bool low_latency_resample(int override, int override2) {
  // True here means carry on with the sample taken before the wait, not that the pads were read
  // again.
  if (!g_low_latency_input || psx_selfcheck_input_locked()) return true;
  host_sdl_update_gamepads();
  // With a local mouse the queue has to be drained rather than just pumped, and draining can open
  // a menu or a pause. Those loops are therefore served here too, before the guest gets its input.
  if (psx_local_mouse_installed()) {
    local_mouse_begin(override);
    if (!drain_host_events()) return false;
    host_pause_service();
    if (savestate_menu_open) held_still(savestate_menu_host_pause_loop);
    if (psx_rewind_is_open()) held_still(rewind_host_pause_loop);
    if (psx_host_pause_depth() > 0) held_still(host_pause_loop);
    local_mouse_begin(override);
  } else {
    // Pumping updates SDL's device state but leaves the window events queued for the next body's
    // drain.
    host_sdl_pump_events();
    // A hotkey made with a modifier during the wait is still queued, while SDL's key state, which the pads read,
    // shows its key held already: the pads keep their sample from before the wait, and the next drain keeps the key
    // from them until it is released.
    if (host_modified_hotkey_queued()) return true;
  }
  sample_pad_into_sio(override);
  apply_input_override_port2(override2);
  env_pad_hold_apply();
  // The latency record must count from this later read, not from the sample it replaces.
  latency_ring_restamp_input();
  return true;
}

}  // namespace

// ---- Direct shortcuts and display aspect (pure rules) ---------------------------------------------------------------
uint32_t host_direct_shortcut_claims(const int32_t codes[4], uint32_t allowed, bool rewind_ok) {
  uint32_t claims = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(allowed & (1u << i))) continue;
    if (i == 0 && !rewind_ok) continue;
    // Widened to 64 bits so that subtracting from a very negative code cannot overflow. Code 1016
    // leaves 16, a single bit, and is claimed as 0x10; 1048 leaves 48, two bits, and is not
    // claimed, so chords stay with the game. Code 1000 is kept out by the test above 1000, since 0
    // would pass the single-bit test.
    const int64_t bits = int64_t(codes[i]) - 1000;
    if (codes[i] > 1000 && bits <= 0xFFFFFFFFll && (bits & (bits - 1)) == 0) claims |= uint32_t(bits);
  }
  return claims;
}

bool host_adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den) {
  if (w <= 0 || h <= 0) return false;
  int n = 4, d = 3;
  // Comparing with w - 1 forgives a rounding pixel: at height 768 both 1024 and 1025 wide stay
  // 4:3, and 1026 is the first wide size. Cross-multiplying in 64 bits avoids fractions and
  // overflow.
  if (int64_t(h) * 4 < int64_t(w - 1) * 3) {
    // For a 2560 x 1080 window and a 16:9 maximum, 2560 * 9 = 23040 is at least 1080 * 16 = 17280,
    // so the result is 16:9. Without a maximum the gcd of 40 gives 64:27.
    if (max_num >= 1 && max_den >= 1 && int64_t(w) * max_den >= int64_t(h) * max_num) {
      n = max_num;
      d = max_den;
    } else {
      const int g = std::max(1, std::gcd(w, h));
      n = w / g;
      d = h / g;
    }
  }
  *num = n;
  *den = d;
  return true;
}

void host_apply_display_aspect(int num, int den) {
  g_video_aspect_num = num;
  g_video_aspect_den = den;
  gl_renderer_set_display_aspect(num, den);
  vk_renderer_set_display_aspect(num, den);
  if (sdl_renderer) {
    const int s = std::max(1, g_video_scale);
    // Multiplying before dividing keeps the precision: 16:9 at scale 2 gives 16 * 2 * 480 / 9 =
    // 1706 by 960, rounded down. `den` must not be 0.
    g_logical_w = num * s * 480 / den;
    host_sdl_renderer_logical_size(sdl_renderer, g_logical_w, s * 480);
  }
  refresh_widescreen_projection();
}

namespace {
void update_display_aspect() {
  if (g_ws_adaptive_view && sdl_window) {
    int w = 0, h = 0;
    host_sdl_window_size(sdl_window, &w, &h, nullptr, nullptr);
    int num = 4, den = 3;
    if (host_adaptive_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den)) {
      // When the game itself renders wide, the window's ratio is fitted to the width the game
      // really displays. 16:9 passes the test, as 48 is more than 36; 4:3 does not.
      if (ws_native_wide_active() && int64_t(num) * 3 > int64_t(den) * 4)
        gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
      if (num != g_video_aspect_num || den != g_video_aspect_den) host_apply_display_aspect(num, den);
    }
  }
  // Looked at last, so a mod's request has the final word over the adaptive view, but only in
  // anamorphic mode.
  if (g_mod_aspect_req_den > 0 && g_mod_aspect_req_num > 0 && g_ws_anamorphic &&
      (g_mod_aspect_req_num != g_video_aspect_num || g_mod_aspect_req_den != g_video_aspect_den))
    host_apply_display_aspect(g_mod_aspect_req_num, g_mod_aspect_req_den);
}
}  // namespace

// After this the modulo-30 counters skip their next frame, as they step from 0 to 1 before the
// test, while the netplay movie counter at 0 presents its next frame at once.
void host_frame_reset_counters() {
  s_turbo_present_skip = s_fmv_skip_present_skip = 0;
  turbo_skip = 0;
  s_net_fmv_present_skip = 0;
}

// ---- The body -------------------------------------------------------------------------------------------------------
extern "C" void sdl_vblank_present_body(HostFrameOutcome* out) {
  // The outcome is filled with defaults before anything can return, and a null `out` is allowed.
  // Each return below goes through frame_end, which must stay so for the readouts' begin and end
  // stamps to pair up.
  HostFrameOutcome local;
  HostFrameOutcome& o = out ? *out : local;
  o = HostFrameOutcome{0, 0, -1};
  psx_scheduler_top_level_resume_clear();
  host_soft_exit_poll();

  debug_server_poll();
  host_frame_savestate_requests(s_frame_count + 1);  // --save-state-at counts frames from 1
  PSX_RELAXED_ADD(s_frame_count, 1);
  const int override = debug_server_get_input_override();
  const int override2 = debug_server_get_input_override_port2();
  s_digital_pad_injected_frame = override >= 0;
  host_frame_stamp(s_frame_count, g_dirty_ram_insns_run, 0);

  local_mouse_begin(override);
  host_readouts_frame_begin();

  uint64_t t = host_span_begin();
  uint64_t c0 = plat_perf_counter();
  overlay_autocapture_tick();
  host_span_end(1, t, 0);
  host_runtime_perf_add_autocapture(plat_perf_counter() - c0);
  t = host_span_begin();
  c0 = plat_perf_counter();
  code_provider_poll();
  host_span_end(2, t, 0);
  host_runtime_perf_add_provider_poll(plat_perf_counter() - c0);

  int requested = 0;
  const int disc = mod_runtime_disc_request(&requested);
  if (psx_disc_tray_auto_poll(disc, requested) > 0)
    host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);

  if (g_headless && psx_runtime_menu_is_open()) held_still(runtime_menu_host_loop);

  // Claims are settled before the shortcuts are polled and before the pads are sampled, so both
  // work from this vblank's claims.
  update_shortcut_claims();

  if (!g_headless) {
    local_mouse_begin(override);
    // This return comes before netplay_active is set, so the callback sees 0 and does not enter
    // the netplay tail for a session that was just left.
    if (!drain_host_events()) {
      frame_end(false, false);
      return;
    }
    host_pause_service();
    runtime_menu_chord();
    recover_disconnected_controllers();
    gamepad_shortcuts();
    fast_forward_toggle_poll_buttons();
    psx_rewind_note_frame();
    psx_rewind_present_tick(host_loop_ticks_ms());
    // The loops run after the shortcuts that may open them and before the pads are sampled. A menu
    // opened this vblank stops the guest right away, and the guest then gets the buttons as they
    // are after it closes.
    if (psx_runtime_menu_is_open()) held_still(runtime_menu_host_loop);
    if (savestate_menu_open) held_still(savestate_menu_host_pause_loop);
    if (psx_rewind_is_open()) held_still(rewind_host_pause_loop);
  }
  // Outside the windowed block, so a pause holds a headless run as well.
  if (psx_host_pause_depth() > 0) held_still(host_pause_loop);

  o.netplay_active = psx_netplay_active() ? 1 : 0;
  o.input_override = override;
  // In a netplay session the netplay layer finishes the frame's input, and local sampling is left
  // out entirely.
  if (o.netplay_active)
    psx_netplay_finish_frame();
  else
    sample_input(override, override2);

  if (!g_headless || rumble_trace_on()) update_controller_rumble();

  latency_ring_frame_begin();
  const bool resim = psx_netplay_is_resimulating() != 0;
  // A resimulated frame repeats time already counted, so it must not advance the boost again.
  if (!resim) cdrom_savestate_boost_vblank();

  const bool turbo = host_turbo_loads_step();
  const bool loading = title_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  load_transition_note(cdrom_data_read_active() != 0, loading, turbo);
  const bool fmv_skipping = host_fmv_skip_step();
  const bool ff = fast_forward_active();
  // A negative speed means no limit: no sleep, and a fixed one frame in four presented.
  const double ff_speed = ff ? manual_fast_forward_multiplier() : 1.0;
  host_audio_step(turbo, fmv_skipping, ff, ff_speed);

  s_presentation_fast_forward = turbo || fmv_skipping;
  // Hooks run before the aspect update, so an aspect request made in one takes effect in the same
  // vblank.
  for (void (*hook)(void) : mod_frame_hooks()) hook();

  update_display_aspect();
  if (!g_ws_engaged) {
    refresh_widescreen_projection();
  } else if (title_started()) {
    g_ws_engaged = 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
  }

  // Headless runs leave here, after the work the guest can notice and before any of this body's
  // sleeps or presenting.
  if (g_headless) {
    o.presentation_skipped = 1;
    frame_end(turbo, false);
    return;
  }

  refresh_host_display_cadence(0, 0);

  bool paced = false;
  if (ff) {
    const double speed = ff_speed;
    int divisor = 4;
    if (speed < 0) {
      s_presentation_fast_forward = true;
      if (!turbo_was_down && !g_manual_turbo_latched) host_osd_push("Fast forward: max", 900);
    } else {
      // Rounding up keeps presents at or below the normal rate. With a 20 ms period at 2.5x the
      // body sleeps to 8 ms steps and presents one frame in 3, that is one every 24 ms.
      divisor = std::max(1, int(std::ceil(speed)));
      if (!turbo_was_down && !g_manual_turbo_latched) {
        char text[48];
        std::snprintf(text, sizeof text, "Fast forward: %.1fx", speed);
        host_osd_push(text, 900);
      }
    }
    turbo_was_down = true;
    if (speed >= 1.0 && g_frame_period_ms > 0) {
      pace(g_frame_period_ms / speed);
      paced = true;
    }
    // Counted after the sleep, so frames that are not shown are still paced.
    turbo_skip = (turbo_skip + 1) % divisor;
    if (turbo_skip != 0) {
      o.presentation_skipped = 1;
      frame_end(turbo, false);
      return;
    }
  } else {
    turbo_skip = 0;
    turbo_was_down = false;
  }
  if (turbo) {
    // Reached only by vblanks that fast-forward did not skip, so this count and the modulo below
    // see just those. With a fast-forward divisor of 3, one vblank in 3 * 30 = 90 gets through
    // both.
    ++g_turbo_loads_frames;
    if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) {
      pace(g_frame_period_ms / g_turbo_load_wall_multiplier);
      paced = true;
    }
    s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
    if (s_turbo_present_skip != 0) {
      o.presentation_skipped = 1;
      frame_end(turbo, false);
      return;
    }
  }

  if (fmv_skipping) {
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
    if (s_fmv_skip_present_skip != 0) {
      o.presentation_skipped = 1;
      frame_end(turbo, false);
      return;
    }
  }

  if (o.netplay_active && gpu_display_is_depth24() && mdec_recently_active(8)) {
    // presentation_skipped stays 0 here, unlike in the skips above, so netplay_tail still admits
    // and paces this vblank. With the default 2 the counter goes 1, 0, 1, 0 and every second movie
    // frame is shown.
    if (s_net_fmv_present_skip > 0) {
      --s_net_fmv_present_skip;
      frame_end(turbo, false);
      return;
    }
    s_net_fmv_present_skip = net_fmv_present_div() - 1;
  } else {
    s_net_fmv_present_skip = 0;
  }

  // Netplay frames are paced in netplay_tail instead, after the barrier. Elsewhere the sleep comes
  // first and the pads are read again after it, so the wait does not age the input.
  if (!o.netplay_active && !psx_selfcheck_resim_active()) {
    if (!ff && !paced && present_should_wall_pace()) pace(g_frame_period_ms);
    if (!low_latency_resample(override, override2)) {
      frame_end(turbo, false);
      return;
    }
  }

  const bool reached = host_present_frame();
  frame_end(turbo, reached);
}

extern "C" bool present_should_wall_pace(void) {
  if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence()) return false;
  return g_frame_period_ms > 0;
}

// ---- The callback ---------------------------------------------------------------------------------------------------
namespace {
void render_thread_step() {
  if (!g_render_thread) return;
  if (!s_render_thread_tried) {
    // Set before the attempt, so a failed start is reported once and not retried.
    s_render_thread_tried = true;
    gl_renderer_set_present_thread(g_present_thread, g_present_thread_slots);
    if (g_gl_active && gr_backend() == 1 && gl_renderer_render_thread_start(g_render_thread_frames)) {
      // The effective interval is asked for after the thread has started, then given to each
      // active presenter and the latency record, so that they all agree.
      const int s = present_effective_swap_interval();
      gl_renderer_set_swap_interval(s);
      if (g_vk_active) vk_renderer_set_present_mode(s);
      if (sdl_renderer) host_sdl_renderer_set_vsync(sdl_renderer, s != 0);
      latency_ring_set_present_mode(s);
      log_present_cadence();
      std::printf("tovrik: render thread on (OpenGL, %d frame(s) in flight)\n", g_render_thread_frames);
      if (g_frame_generation) {
        gl_renderer_set_frame_generation_method(g_frame_generation_method);
        gl_renderer_set_frame_generation(1);
        std::printf("tovrik: Smooth motion (frame generation) on (render thread, from surplus only)\n");
      }
    } else {
      std::printf("tovrik: render thread requested but not started (needs the OpenGL backend without netplay, frame "
                  "interpolation or a 24-bit display)\n");
      if (g_frame_generation) std::printf("tovrik: Smooth motion (frame generation) needs the render thread; off\n");
    }
    std::fflush(stdout);
  }
  if (g_frame_generation) {
    // Worked out every vblank, as the display or the guest's rate can change during a run. A 20 ms
    // guest period gives 50 Hz; an unknown one gives 0.
    double display_hz = g_host_refresh_hz;
    if (g_video_vsync == 2 && g_host_refresh_max_hz > 0) display_hz = g_host_refresh_max_hz;
    const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
    gl_renderer_frame_gen_configure(display_hz, guest_hz);
  }
  gl_renderer_render_thread_frame_boundary();
}

void netplay_tail(const HostFrameOutcome& o) {
  const bool lobby = psx_return_to_lobby_requested() != 0;
  if (!lobby) {
    freeze_heartbeat_set_paused(1);
    netplay_barrier_admit(o.input_override);
    freeze_heartbeat_set_paused(0);
  }
  psx_netplay_rb_flush_resume();
  // The return to the lobby is asked about again because it may have been requested during the
  // barrier.
  if (o.presentation_skipped || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
      psx_netplay_rb_tip_holding())
    return;
  // Each unit of catch-up budget replaces one sleep: with a budget of 3, the next three vblanks to
  // get this far run on without waiting. A 24-bit display keeps its sleeps.
  if (!gpu_display_is_depth24() && netplay_catchup_budget() >= 1) {
    netplay_catchup_consume();
    return;
  }
  if (present_should_wall_pace()) pace(g_frame_period_ms);
}
}  // namespace

extern "C" void sdl_vblank_present(void) {
  if (!s_first_frame_ticks) s_first_frame_ticks = plat_perf_counter();
  sync_guest_cadence_to_video_standard();
  HostFrameOutcome o;
  sdl_vblank_present_body(&o);
  const uint64_t limit = host_frames_limit();
  // Checked after the body, so a limit of 300 still completes frame 300. The call does not return,
  // and the steps below are not run for that last frame.
  if (limit && s_frame_count >= limit) host_frames_end();
  render_thread_step();
  psx_selfcheck_flush_load();
  if (g_dynres.enabled) host_dynres_sample();
  if (o.netplay_active) netplay_tail(o);
}

// ---- The end of a --frames run --------------------------------------------------------------------------------------
bool host_write_requested_screenshot() {
  const std::string& path = host_screenshot_path();
  // No path asked for counts as success, so a run without a screenshot exits with 0.
  if (path.empty()) return true;
  std::string rgb, error;
  int w = 0, h = 0;
  host_display_rgb(&rgb, &w, &h);
  if (!host_png_write_file(path.c_str(), reinterpret_cast<const uint8_t*>(rgb.data()), w, h, &error)) {
    std::fprintf(stderr, "tovrik: screenshot %s not written: %s\n", path.c_str(), error.c_str());
    return false;
  }
  std::printf("tovrik: screenshot %dx%d written to %s\n", w, h, path.c_str());
  return true;
}

void host_frames_end() {
  psx_crash_trace_set_exit_origin("frames_limit");
  // The time is taken before the screenshot and shutdown, which would otherwise lower the reported
  // rate. The screenshot must come before shutdown_runtime, while the display can still be read.
  const double seconds =
      s_first_frame_ticks ? double(plat_perf_counter() - s_first_frame_ticks) / double(plat_perf_frequency()) : 0.0;
  const bool shot = host_write_requested_screenshot();
  shutdown_runtime();
  host_release_presentation();
  std::printf("tovrik: frames=%d seconds=%.2f fps=%.1f\n", int(s_frame_count), seconds,
              seconds > 0 ? double(s_frame_count) / seconds : 0.0);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(shot ? 0 : 1);
}
