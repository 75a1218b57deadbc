// The host front end's side of a netplay session (netplay_glue.h): mod commit, start failure, session end, vsync
// release, local viewport, the admission barrier, the present path's netplay views, and the OpenXR load record.
// Called by start-up, the game-session start, the host frame, the pause service and the event drain. Main (guest)
// thread; the barrier blocks it while it waits and keeps the window answering.
//
// Contents: records and texts; mods and start; session end and vsync; local viewport; barrier; present views.
#include "host/netplay_glue.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_sched.h"
#include "debug/crash_trace.h"
#include "debug/freeze_watchdog.h"
#include "gl/gl_renderer.h"
#include "gpu/ws_engine.h"
#include "host/host_frame.h"
#include "host/host_mod_setters.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/pause_loops.h"
#include "host/host_hooks.h"
#include "input/input_config.h"
#include "input/mod_pad.h"
#include "input/pad_capture.h"
#include "input/player_devices.h"
#include "mods/mod_netplay.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_time.h"
#include "state/lobby.h"
#include "state/netplay.h"
#include "state/netplay_texts.h"
#include "state/savestate.h"

// Couples the front end to the netplay layer around one blocking loop, the admission barrier. Each
// pass pumps the link, tests for reasons to end, stages this peer's pad and polls for admission,
// and the guest goes on once the frame is admitted. Whatever ends a session here, be it a timeout,
// a disconnect, a closed window or Escape, goes through netplay_soft_exit, which restores the
// vsync released earlier, shuts the session down and then picks lobby or program exit from
// g_netplay_from_lobby. The remaining functions choose mods and aspect for a session or answer the
// present path from the netplay layer's current state.
std::string g_netplay_exit_reason_text;
// Sequence 0 and slot -1 stand for "nothing requested yet".
OpenxrReadyLoadRequest g_openxr_ready_load_request = {0, 0, 0, -1, nullptr};
uint8_t g_netplay_from_lobby = 0;

namespace {

// ---- Netplay timing (diagnostics, PSX_NETPLAY_TIMING) ---------------------------------------------------------------
int s_np_timing_enabled = -1;
// Performance-counter sums: guest ticks run from the end of one admission to the next entry into
// the barrier, admit ticks from that entry to the admission. s_np_last_admit_end at 0 means no
// admission has been timed, so the first entry adds no guest time.
uint64_t s_np_timing_frames = 0, s_np_guest_ticks = 0, s_np_admit_ticks = 0, s_np_last_admit_end = 0;
uint64_t s_np_present_gaps = 0;
uint32_t s_np_present_gap_max_ms = 0;

// The environment is read on the first call only; -1 marks "not read yet". Unset, empty, or any
// text starting with 0 means off, so "1" turns timing on and "0" leaves it off.
bool timing_on() {
  if (s_np_timing_enabled < 0) {
    const char* v = std::getenv("PSX_NETPLAY_TIMING");
    s_np_timing_enabled = v && *v && *v != '0';
  }
  return s_np_timing_enabled != 0;
}

// The admit stall limit, read once.
uint32_t admit_stall_limit_ms() {
  static const uint32_t ms = netplay_admit_stall_ms_from(std::getenv("PSX_NET_ADMIT_STALL_MS"));
  return ms;
}

}  // namespace

// The whole text must be a decimal number: "2500" gives 2500, while "2500ms" leaves characters
// behind at `end` and "1999" is below the range, so both give 20000. Text too large for strtoul
// saturates above 600000 and also falls back.
uint32_t netplay_admit_stall_ms_from(const char* text) {
  char* end = nullptr;
  const unsigned long v = text && *text ? std::strtoul(text, &end, 10) : 0;
  return text && *text && end && !*end && v >= 2000 && v <= 600000 ? uint32_t(v) : 20000;
}

// ---- Mods and start ---------------------------------------------------------------------------------------------------
int ae_np_launch_is_ice_hub(const RecompLauncherCNetplayLaunch* launch) {
  // The launch record is only tested for null; the answer itself comes from the lobby's join
  // information, which must be marked valid before its hub flag counts.
  if (!launch) return 0;
  const PsxLobbyJoinInfo* j = psx_lobby_join_info();
  return j && j->valid != 0 && j->relay_hub != 0;
}

// Cross-multiplying in 64 bits keeps the test exact and free of overflow. 1920:1080 gives 17280 on
// both sides of the 16:9 test, hence 1; 2560:1080 gives 23040 against 22680 for 21:9, so it is not
// taken as 21:9 and returns 0.
int netplay_aspect_mode(int num, int den) {
  if (num <= 0 || den < 1) return 0;
  if (int64_t(num) * 9 == int64_t(den) * 21) return 2;
  if (int64_t(num) * 9 == int64_t(den) * 16) return 1;
  return 0;
}

bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error) {
  const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
  const bool agreed = caps && caps->valid;
  if (psx_mod_netplay_profile()) {
    // Match capabilities agreed in the lobby take precedence over this machine's own aspect
    // setting, which serves only when there are none.
    const int mode = agreed ? netplay_aspect_mode(caps->aspect_width, caps->aspect_height)
                            : netplay_aspect_mode(g_video_aspect_num, g_video_aspect_den);
    // When the mode is refused, mode 0 is set instead, so the commit below does not depend on the
    // requested aspect being available.
    if (!psx_mod_netplay_set_aspect(uint32_t(mode))) psx_mod_netplay_set_aspect(0);
    return TovrikV4::mod_runtime_commit_netplay(disc, error);
  }
  if (!g_netplay_content_negotiation) return TovrikV4::mod_runtime_commit_netplay_view(disc, error);
  return agreed ? TovrikV4::mod_runtime_commit_for_netplay(disc, error)
                : TovrikV4::mod_runtime_commit_for_direct_netplay(disc, error);
}

void netplay_start_failure(int code, const PsxNetplayConfig& c) {
  // This build has no netplay library, so there is no failing step and no system error to add.
  char reason[256];
  netplay_start_failure_text(code, 0, c.bind, c.peer, 0, 0, "", reason, sizeof reason);
  const char* system_text = "";
  const bool sys = system_text[0] != '\0';
  std::fprintf(stderr, "tovrik: netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
               reason, sys ? " [system: " : "", sys ? system_text : "", sys ? "]" : "", c.slot, c.bind, c.peer);
  std::fflush(stderr);
}

// The record keeps the `reason` pointer, not a copy, so the text must outlive it. The baseline is
// the savestate generation at the time of the request, which lets a later generation be told apart
// from this one.
extern "C" int openxr_ready_record_load_request(int slot, const char* reason) {
  PsxSavestateStatus st{};
  savestate_get_status(&st);
  OpenxrReadyLoadRequest& r = g_openxr_ready_load_request;
  if (++r.sequence == 0) r.sequence = 1;  // 0 means "no request" to the report
  r.execution_generation = g_openxr_ready_execution_generation;
  r.baseline = st.generation;
  r.slot = slot;
  r.reason = reason;
  return int(st.generation);
}

// ---- Session end and vsync ------------------------------------------------------------------------------------------
extern "C" void netplay_host_present_uncap(void) {
  // The flag is what tells netplay_soft_exit that there is a cadence to restore; it is set before
  // the cadence is applied again.
  g_netplay_vsync_forced_off = 1;
  apply_present_cadence();
}

// In the lobby case this returns to its caller with the session already shut down, so callers must
// stop using the session and check for the lobby request, as the barrier does.
extern "C" void netplay_soft_exit(const char* reason) {
  static std::string s_reason;  // the run report keeps the pointer
  s_reason = reason ? reason : "";
  // A peer that drops while a boot digest mismatch is on record is reported as the mismatch, since
  // that is the more telling cause. This has to be asked before psx_netplay_shutdown below.
  if (s_reason == "netplay_peer_disconnect" && psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
    s_reason = "netplay_boot_mismatch";
  const char* text = netplay_exit_reason_text(s_reason.c_str());
  g_netplay_exit_reason_text = text ? text : "";
  psx_crash_trace_set_exit_origin(s_reason.c_str());
  if (g_netplay_vsync_forced_off) {
    g_netplay_vsync_forced_off = 0;
    apply_present_cadence();
  }
  psx_netplay_shutdown();
  if (g_netplay_from_lobby) {
    std::printf("tovrik: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", s_reason.empty() ? "?" : s_reason.c_str());
    std::fflush(stdout);
    psx_request_return_to_lobby();
    return;
  }
  if (!g_netplay_exit_reason_text.empty()) std::fprintf(stderr, "tovrik: %s\n", g_netplay_exit_reason_text.c_str());
  host_orderly_exit(s_reason.c_str(), 0);
}

// ---- Local viewport -----------------------------------------------------------------------------------------------------
extern "C" void apply_netplay_local_viewport_aspect(bool netplay) {
  const int mode = g_netplay_local_viewport_aspect;
  // Mode 0 counts as off even with the local viewport enabled. This path clears the viewport only
  // and leaves the display aspect as it was.
  if (!netplay || !g_netplay_local_viewport || mode == 0) {
    gpu_ws_set_netplay_local_viewport(0, 0);
    return;
  }
  gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port());
  // Used by mode 4, which follows the configured aspect: 21:9 gives 189 on both sides and stays
  // 21:9, while 4:3 gives 36 against 63 and becomes 16:9.
  const bool is_21_9 = int64_t(g_video_aspect_num) * 9 == int64_t(g_video_aspect_den) * 21;
  switch (mode) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 4: psx_mod_set_fixed_display_aspect(is_21_9 ? 21 : 16, 9); break;
    case 3:
      psx_mod_set_fixed_display_aspect(16, 9);
      psx_mod_set_adaptive_display_aspect(21, 9);
      break;
    default: break;
  }
}

// ---- Barrier ----------------------------------------------------------------------------------------------------------
namespace {

constexpr uint32_t kBarrierTimeoutMs = 90000, kBootMismatchMs = 3000, kReportEveryMs = 2000;

// The pad this peer contributes to the frame being admitted.
PsxNetPad local_pad(int pad_word) {
  // Any input player other than 1 is treated as player 0, which keeps the g_players index in
  // range.
  const int player = psx_netplay_input_player() == 1 ? 1 : 0;
  const PlayerInput& p = g_players[player];
  PsxNetPad pad = kEmptyNetPad;
  pad.present = 1;
  if (pad_word >= 0) {
    // A fixed word from the debug server or start-up: the player's mode (or a mod's policy) chooses the pad type.
    pad.buttons = uint16_t(pad_word);
    const PadSources sources = {uint8_t(p.source != 0), 1, 0};
    const uint8_t sticks[4] = {128, 128, 128, 128};
    const int mode = controller_policy_resolve_mode(player, player + 1, int(p.mode), sources, p, pad.buttons, sticks);
    pad.type = mode == 1 ? 1 : 0;
  } else if (g_headless) {
    // With content negotiation on, a headless peer keeps the type held in kEmptyNetPad.
    if (!g_netplay_content_negotiation) pad.type = 1;  // neutral: released, centred, analog
  } else {
    // The seat's own devices are tried first, then the other player's, so a pad configured for the
    // other player can still drive this seat. If both fail, the pad is rebuilt from empty, so
    // nothing a failed capture may have written is sent.
    const int other = 1 - player;
    if (!capture_pad_slot_exclusive(player, &pad, psx_netplay_local_port()) &&
        !capture_pad_slot_exclusive(other, &pad, psx_netplay_local_port())) {
      pad = kEmptyNetPad;
      pad.type = 1;
      pad.present = 1;
    }
  }
  // An input plugin of the local seat may rewrite what is sent.
  if (!psx_netplay_is_spectator() && mod_pad_transform_initial_type(unsigned(player)) >= 0) {
    PSXModPadFrame f = {sizeof(PSXModPadFrame), uint32_t(player), pad.buttons,
                        {pad.axis[0], pad.axis[1], pad.axis[2], pad.axis[3]}, pad.type, 0, 0, 0};
    PSXModPadOutput o;
    if (mod_pad_transform_run(unsigned(player), &f, nullptr, &o)) {
      pad.buttons = uint16_t(o.buttons);
      pad.type = uint8_t(o.type);
      for (int i = 0; i < 4; ++i) pad.axis[i] = uint8_t(o.axis[i]);
    }
  }
  // Normalising comes last so that it also covers values rewritten by a plugin.
  psx_netplay_normalize_pad(&pad);
  return pad;
}

// The window while the barrier waits: false when the session ended.
bool barrier_events() {
  // Without a window there are no events to read, and the wait simply goes on.
  if (g_headless) return true;
  HostEvent e;
  while (host_sdl_poll_event(&e)) {
    // An event taken by an input sink goes no further, so it cannot close the session or refresh
    // devices.
    if (psx_host_input_sink_dispatch(e.sdl)) continue;
    if (e.kind == kHostEventQuit) {
      netplay_soft_exit("sdl_window_close");
      return false;
    }
    if (e.kind == kHostEventKeyDown && e.key == kHostKeyEscape) {
      netplay_soft_exit("netplay_barrier_escape");
      return false;
    }
    if (e.kind == kHostEventPadAdded || e.kind == kHostEventPadRemoved) refresh_player_devices();
  }
  host_sdl_update_gamepads();
  return true;
}

// One of the barrier's exits; true when the loop must end (the exit returned to the lobby).
bool barrier_exit(const char* reason) {
  netplay_soft_exit(reason);
  return psx_return_to_lobby_requested() != 0;
}

}  // namespace

extern "C" void netplay_barrier_admit(int pad_word) {
  if (!psx_netplay_active()) return;
  // Pumping first brings pending events into the queue, so the flush also drops a quit request
  // that arrived before this wait. Only one made during the wait ends the session.
  host_sdl_pump_events();
  host_sdl_flush_quit_events();
  const uint32_t start = host_loop_ticks_ms();
  const uint64_t t0 = plat_perf_counter();
  if (timing_on()) {
    if (s_np_last_admit_end) s_np_guest_ticks += t0 - s_np_last_admit_end;
    ++s_np_timing_frames;
  }
  // The guest makes no progress in here, so the freeze heartbeat is marked paused for the wait.
  // Every way out of the loop is a break, which leads to the matching release at the end.
  freeze_heartbeat_set_paused(1);
  uint32_t wait_began = 0, longest_wait = 0, last_report = start;
  bool first = true, desync_noted = false;
  for (;;) {
    const uint32_t now = host_loop_ticks_ms();
    char stall[64] = "";
    int32_t lead = 0;
    uint32_t stall_ms = 0;
    const bool running = psx_netplay_is_running() != 0;
    if (running) {
      psx_netplay_admit_wait_info(stall, sizeof stall, &lead, &stall_ms);
      if (stall_ms > longest_wait) {
        longest_wait = stall_ms;
        // The start is dated back by the stall already reported: 400 ms seen at 50000 gives 49600,
        // so the default limit of 20000 ms expires at 69600. It is kept until the reported stall
        // returns to 0.
        if (!wait_began) wait_began = now - stall_ms;
      } else if (stall_ms == 0) {
        longest_wait = wait_began = 0;
      }
    }
    psx_netplay_pump();
    // Done once per admission, after the first pump and before the disconnect test below.
    if (first) psx_netplay_touch_peer_liveness();
    first = false;

    const char* exit_reason = nullptr;
    const uint32_t mismatch_since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    if (psx_netplay_peer_disconnected()) {
      exit_reason = "netplay_peer_disconnect";
    } else if (netplay_boot_mismatch_final(mismatch_since, now, kBootMismatchMs)) {
      std::printf("tovrik: netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                  now - mismatch_since);
      exit_reason = "netplay_boot_mismatch";
    } else if (psx_netplay_consume_load_apply_failed()) {
      exit_reason = "netplay_load_failed";
    }
    const char* stall_text = stall[0] ? stall : "?";
    const uint32_t sim = psx_netplay_sim_tick();
    // Barrier and link waits are timed from entry to this call: entered at 10000, they expire at
    // 100000. A running session outside a barrier is timed from wait_began instead. The unsigned
    // differences stay correct when the millisecond counter wraps.
    if (!exit_reason) {
      const bool barrier = psx_netplay_in_load_barrier() != 0;
      const char* what = nullptr;
      if (barrier && now - start >= kBarrierTimeoutMs) {
        what = "state barrier";
        exit_reason = "netplay_load_stall";
      } else if (!running && now - start >= kBarrierTimeoutMs) {
        what = "link stall";
        exit_reason = "netplay_link_stall";
      } else if (running && !barrier && wait_began && now - wait_began >= admit_stall_limit_ms()) {
        what = "admit stall";
        exit_reason = "netplay_admit_stall";
      }
      if (what)
        std::printf("tovrik: netplay %s timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n", what, sim,
                    stall_text, lead);
    }
    if (exit_reason) {
      if (barrier_exit(exit_reason)) break;
      continue;
    }
    if (now - last_report >= kReportEveryMs) {
      last_report = now;
      const uint32_t since = wait_began ? now - wait_began : now - start;
      std::printf("tovrik: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim, stall_text, lead,
                  static_cast<unsigned long long>(since), running ? "" : ", linking");
      if (!running) {
        char diag[128];
        psx_netplay_link_diag(diag, sizeof diag);
        std::printf("tovrik: netplay link not up: %s\n", diag);
      }
      std::fflush(stdout);
    }

    psx_lobby_pump();
    // While inputs disagree, no pad is staged and no admission is polled, so the guest stays held;
    // the exit tests above still run on each pass. The message is printed once per call.
    if (psx_netplay_input_desync()) {
      if (!desync_noted) {
        std::printf("tovrik: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", sim, 0u, 0u);
        desync_noted = true;
      }
      host_sdl_delay(16);
      continue;
    }
    // The sample is staged before the poll below, so an admission in this same pass can already
    // use it.
    if (psx_netplay_needs_local_sample() || psx_netplay_rb_tip_holding()) {
      const PsxNetPad pad = local_pad(pad_word);
      psx_netplay_stage_local(&pad);
    }
    if (psx_netplay_poll_admit()) {
      if (timing_on()) {
        const uint64_t end = plat_perf_counter();
        s_np_admit_ticks += end - t0;
        s_np_last_admit_end = end;
      }
      break;
    }
    // The pause is lifted just for the flush, so work done there is watched again, and is restored
    // before the wait resumes.
    freeze_heartbeat_set_paused(0);
    psx_netplay_rb_flush_resume();
    freeze_heartbeat_set_paused(1);
    // netplay_soft_exit may have run inside the event handling, so the loop ends here before
    // touching the session again.
    if (!barrier_events() || psx_return_to_lobby_requested()) break;
    if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() || psx_netplay_rb_fmv_media_active())
      netplay_hold_last_present_tick();
    psx_netplay_wait_recv(1);
    starvation_watchdog_heartbeat();
  }
  freeze_heartbeat_set_paused(0);
}

// ---- Present views ----------------------------------------------------------------------------------------------------
extern "C" int netplay_catchup_budget(void) { return psx_netplay_catchup_budget(); }
extern "C" void netplay_catchup_consume(void) { psx_netplay_catchup_consume_frame(); }

extern "C" bool netplay_game_local_view(const GpuDisplayInfo* info, int* x, int* y, int* w, int* h) {
  // The output rectangle is left unwritten on this path; callers may read it only after true.
  if (!info || info->depth24 || info->disabled || info->width == 0 || info->height == 0) return false;
  return psx_netplay_local_view(x, y, w, h) != 0;
}

extern "C" int netplay_local_viewport_slot(void) {
  // The setting, a live session and a vertically split last frame are all required, so the slot
  // can change from frame to frame.
  if (!g_netplay_local_viewport || !psx_netplay_active() || !gpu_last_frame_vertical_split_screen()) return -1;
  const int port = psx_netplay_local_port();
  return port == 0 || port == 1 ? port : -1;
}
extern "C" int netplay_local_viewport_width(void) { return gpu_ws_netplay_local_viewport_width(); }
extern "C" int netplay_local_viewport_base_x(void) { return gpu_ws_netplay_local_viewport_base_x(); }
extern "C" uint32_t netplay_frames_to_frontier(void) { return uint32_t(psx_netplay_rb_confirmed_remaining()); }

// The present path's gaps between netplay presents (timing diagnostics only).
extern "C" void netplay_present_gap_record(uint32_t gap_ms) {
  ++s_np_present_gaps;
  if (gap_ms > s_np_present_gap_max_ms) s_np_present_gap_max_ms = gap_ms;
}
