// What a run plays: after the launcher's hand-over and before any guest device exists, start-up fixes the disc
// image, commits the mod plan, starts the game session, applies the command line's late overrides, resolves the
// BIOS, resets the per-run state and loads the BIOS into guest memory. Each choice takes the first source, in a
// fixed order, that yields a usable value; a disc or BIOS the run needs and cannot have ends start-up with 1.
// Main thread.
#include <cstdio>
#include <system_error>

#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/disc_choice.h"
#include "disc/required_disc.h"
#include "host/disc_tray.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"
#include "psx_relaxed.h"
#include "state/netplay.h"
#include "title/text_xlate.h"
#include "recomp_launcher.h"  // the launcher's boot timing

// The run's number as the OpenXR readiness receipt names it: raised for every run this process starts (0 before the
// first).
uint64_t g_openxr_ready_execution_generation = 0;

namespace fs = std::filesystem;

namespace {

int s_emu_session = -1;  // incremented at every run; 0 on the first

bool path_exists_now(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// Step 1: --disc (or the regional choice), else the configured disc, disc.cfg and the dialog; empty for none.
fs::path choose_disc(HostStartup& ctx) {
  if (!ctx.disc_path.empty()) {
    const fs::path disc = normalize_disc_path_for_launch(plat_path_from_utf8(ctx.disc_path));
    return validate_disc_for_launch(disc, ctx.title_id) ? disc : fs::path();
  }
  if (ctx.disc_given) return {};  // an empty --disc: no disc, and no other source
  if (ctx.game_config_path.empty() && ctx.remembered_disc.empty()) return {};
  fs::path configured = ctx.remembered_disc;
  if (!configured.empty() && !TovrikV4::host_path_is_absolute(configured))
    configured = resolve_existing_runtime_path(plat_path_to_utf8(configured), ctx.argv0.c_str());
  if (!configured.empty()) configured = normalize_disc_path_for_launch(configured);
  const fs::path chosen = choose_launch_disc(ctx.argv0.c_str(), path_exists_now(configured) ? configured : fs::path(),
                                             ctx.title_id);
  return chosen.empty() ? chosen : normalize_disc_path_for_launch(chosen);
}

// Step 4: the command line's values after the launcher (which may have changed the settings).
void late_overrides(HostStartup& ctx) {
  text_xlate_set_language(ctx.language.c_str());
  if (ctx.debug_port_override >= 0) ctx.debug_port = ctx.debug_port_override;
  if (ctx.renderer_override >= 0) g_video_renderer = ctx.renderer_override;
  if (ctx.has_window_title_override) ctx.window_title = ctx.window_title_override;
  if (!ctx.memcard_dir_cli.empty()) {
    ctx.has_memcard_dir = true;
    ctx.memcard_dir = host_cli_memcard_dir(ctx.exe_dir, ctx.memcard_dir_cli);
    ctx.card1.clear();
    ctx.card2.clear();
  }
}

// Step 6: what every run starts from.
void run_reset(HostStartup& ctx, const fs::path& disc) {
  ctx.chosen_disc = disc;
  ctx.run_disc = disc.empty() ? std::string() : session_disc_path(disc);
  host_video_run_reset();
  if (++g_openxr_ready_execution_generation == 0) g_openxr_ready_execution_generation = 1;
  TovrikV4::mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
  psx_disc_tray_reset_session();
}

}  // namespace

int host_emu_session_count() { return s_emu_session + 1; }

int host_run_choice(HostStartup& ctx) {
  ++s_emu_session;
  const bool netplay = ctx.netplay.enabled != 0;
  const char* rematch = s_emu_session > 0 ? " (rematch)" : "";

  const fs::path disc = choose_disc(ctx);
  if (!ctx.game_config_path.empty() && disc.empty()) {
    std::fprintf(stderr, "tovrik: no disc image selected; exiting.\n");
    return 1;
  }

  launcher_boot_timing_mark("host:mod_commit_begin");
  std::string error;
  if (netplay ? !netplay_commit_mods(disc, &error) : !TovrikV4::mod_runtime_commit(disc, &error, true)) {
    if (!netplay)
      std::fprintf(stderr, "tovrik: cannot launch with selected mods: %s\n", error.c_str());
    else if (g_netplay_content_negotiation)
      std::fprintf(stderr, "tovrik: cannot apply netplay mods: %s\n", error.c_str());
    else
      std::fprintf(stderr, "tovrik: cannot clear mods for netplay: %s\n", error.c_str());
    return 1;
  }
  launcher_boot_timing_mark("host:mod_commit_end");

  int32_t pad_modes[2] = {ctx.p1_mode, ctx.p2_mode};
  if (!game_session_start(netplay, &ctx.audio_sync_target_ms, int32_t(ctx.audio_buffer_ms), pad_modes)) {
    host_sdl_quit();
    return 1;
  }
  ctx.p1_mode = pad_modes[0];
  ctx.p2_mode = pad_modes[1];

  late_overrides(ctx);

  const bool explicit_bios = ctx.bios_given || ctx.bios_from_settings;
  ctx.run_bios = resolve_bios_for_runtime(explicit_bios ? ctx.bios_path.c_str() : s_bundled_bios_rel,
                                          ctx.argv0.c_str(), explicit_bios);
  if (ctx.run_bios.empty()) {
    std::fprintf(stderr, "tovrik: no BIOS selected; exiting.\n");
    return 1;
  }

  run_reset(ctx, disc);

  std::string reason;
  if (!TovrikV4::required_original_disc_matches(plat_path_from_utf8(ctx.run_disc), &reason)) {
    std::fprintf(stderr, "tovrik: %s\n", reason.c_str());
    return 1;
  }

  const std::string bios = plat_path_to_utf8(ctx.run_bios);
  std::printf("tovrik runtime: loading BIOS from %s%s\n", bios.c_str(), rematch);
  std::fflush(stdout);
  psx_cycles_reset_for_boot();
  starvation_ring_reset();
  present_session_reset();
  psx_netplay_cold_reset();
  PSX_RELAXED_STORE(s_frame_count, 0);
  PSX_RELAXED_STORE(g_debug_current_func_addr, 0);
  PSX_RELAXED_STORE(g_debug_last_store_pc, 0);
  g_call_unit_depth = 0;
  g_psx_dispatch_depth = 0;
  if (!validate_bios_for_launch(ctx.run_bios)) {
    std::fprintf(stderr, "tovrik: BIOS activate failed for %s%s\n", bios.c_str(), rematch);
    return 1;
  }
  if (s_emu_session > 0) {
    std::fprintf(stderr,
                 "tovrik: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
                 psx_bios_image.name ? psx_bios_image.name : "?",
                 psx_bios_active && psx_bios_active == psx_bios_bundled() ? 1 : 0, psx_bios_image.deliver_event_ret,
                 psx_bios_image.shell_entry_phys);
    std::fflush(stderr);
  }
  memory_init(bios.c_str());
  return kHostContinue;
}
