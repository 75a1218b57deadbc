// Guest entry, run and exit: the last stretch of start-up builds the guest context at the BIOS reset vector,
// chooses between the real BIOS boot and its high-level paths, configures savestates and rewind, honours a
// savestate slot the environment asks for, arms the optional traces and enters the guest scheduler, which returns
// only when the guest stops; then the exit trace, the orderly shutdown and the release of the window. Also the
// "Disc Could Not Be Mounted" exit of the device start-up. Main thread, which runs the guest.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bios_hle.h"
#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_traces.h"
#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "disc/launch/disc_choice.h"
#include "host/guest_session.h"
#include "host/host_frame.h"
#include "host/host_mod_setters.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_values.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "input/host_hotkeys.h"
#include "input/input_config.h"
#include "mods/mod_netplay.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "psx_bios_backend.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/selfcheck.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFnTraceRecords = 0x400000u;  // the ring's size (a power of two)

// Netplay start; kHostContinue or 1. The netplay layer of this build never starts a session, so a netplay run
// ends here with the layer's refusal after the checks a session would need.
int start_netplay(HostStartup& ctx) {
  if (!ctx.run_disc.empty()) {
    const std::string serial = expected_serial_for_disc(plat_path_from_utf8(ctx.run_disc), ctx.title_id);
    const TovrikV4::NetplayDiscExpect expect = netplay_expect_for_disc(plat_path_from_utf8(ctx.run_disc));
    const TovrikV4::DiscIdentity id =
        TovrikV4::identify_disc(plat_path_from_utf8(ctx.run_disc), serial, 0, false, false, &expect);
    g_session_disc_fp = id.toc_fingerprint;
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    if (!g_session_netplay_disc_ok) {
      std::fprintf(stderr, "tovrik: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                   !id.netplay_message.empty() ? id.netplay_message.c_str() : "TOC fingerprint missing or policy failed");
      return 1;
    }
  } else if (!g_session_netplay_disc_ok || g_session_disc_fp.empty()) {
    std::fprintf(stderr, "tovrik: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue "
                         "dump)\n");
    return 1;
  }
  PsxNetplayConfig& c = ctx.netplay;
  if (!c.bind[0]) {
    std::fprintf(stderr, "tovrik: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n", c.bind,
                 c.peer, c.session_id);
    return 1;
  }
  if (c.input_player > 1) {
    const bool p1 = g_players[0].source != 0, p2 = g_players[1].source != 0;
    if (p1) c.input_player = 0;
    else if ((c.slot == 0 || c.slot == 1) && g_players[c.slot].source != 0) c.input_player = c.slot;
    else if (p2) c.input_player = 1;
    else c.input_player = 0;
  }
  c.slots = 2;
  const int code = psx_netplay_start(&c);
  if (code != 0) {
    netplay_start_failure(code, c);
    return 1;
  }
  apply_netplay_local_viewport_aspect(true);
  std::printf("tovrik: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s session=%u\n",
              psx_netplay_transport_name(), c.slot, c.input_player, c.delay, c.force_turn, c.bind,
              !std::strcmp(psx_netplay_transport_name(), "ice") ? "(ice)" : c.peer, c.session_id);
  return kHostContinue;
}

// The first netplay frame waits for every peer; the host then plays in lockstep with vsync released, and nothing
// skips frames or movies on one peer only.
void admit_netplay() {
  host_sdl_pump_events();
  host_sdl_flush_quit_events();
  std::printf("tovrik: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
  std::fflush(stdout);
  netplay_barrier_admit(-1);
  if (psx_return_to_lobby_requested()) return;
  netplay_host_present_uncap();
  if (psx_idle_skip_is_enabled()) std::printf("tovrik: netplay \xE2\x80\x94 idle_skip forced off\n");
  g_idle_skip_enabled = 0;
  psx_idle_skip_timeline_refresh();
  g_auto_skip_fmv = 0;
  std::printf("tovrik: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
  std::fflush(stdout);
}

// On unless empty or starting with '0' (the high-level BIOS switches); `fallback` when unset.
bool env_choice(const char* name, bool fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  return *v && *v != '0';
}

void configure_bios_paths(const HostStartup& ctx) {
  bool hle = env_choice("PSX_BIOS_HLE", ctx.bios_hle);
  bool keep_intro = env_choice("PSX_BIOS_HLE_KEEP_INTRO", ctx.bios_hle_keep_intro);
  bool fast_boot = ctx.fast_boot;
  if (ctx.netplay.enabled) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile && profile->netplay_fast_boot) {
      fast_boot = true;
      hle = keep_intro = false;
    }
  }
  PsxBiosHleRequest req{};
  req.event_hle_requested = hle;
  req.keep_intro = keep_intro;
  req.boot_skip_requested = fast_boot;
  req.has_deliver_event_anchor = psx_bios_image.deliver_event_ret != 0;
  req.has_shell_anchor = psx_bios_image.shell_entry_phys != 0;
  req.boot_skip_permitted = ctx.entry_pc != 0;
  PsxBiosHlePlan plan{};
  psx_bios_hle_plan(&plan, &req);
  const char* image = psx_bios_image.name ? psx_bios_image.name : "?";
  if (plan.event_hle_unavailable)
    std::printf("tovrik: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
                "LLE\n", image);
  if (plan.boot_skip_unavailable)
    std::printf("tovrik: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image);
  psx_bios_hle_configure(int(plan.event_hle_on), int(plan.boot_skip_on));
  std::printf("tovrik: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
              psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

void configure_savestates(const HostStartup& ctx) {
  if (!ctx.entry_pc) return;
  savestate_set_disc_scope(ctx.disc_roster.size() >= 2 ? ctx.selected_disc : 0);
  const std::string folder = plat_path_to_utf8(ctx.has_memcard_dir ? ctx.memcard_dir : ctx.exe_dir / "memcards");
  const bool builtin = psx_bios_image.builtin != 0;
  // The migration recognises the built-in BIOS's states by the word sum their headers carry, not by the image CRC.
  savestate_configure(folder.c_str(), memory_get_bios_checksum(), ctx.entry_pc, builtin ? "openbios" : "scph1001",
                      builtin ? memory_get_bios_checksum() : 0u);
  // The player's rewind from the host look (PSX_REWIND and its companions still win inside rewind).
  psx_rewind_set_enabled(g_rewind_enabled);
  psx_rewind_set_depth(g_rewind_depth);
  psx_rewind_set_interval(g_rewind_interval);
  psx_rewind_configure(memory_get_bios_checksum(), ctx.entry_pc);
}

void load_slot_from_env() {
  const char* v = std::getenv("PSX_LOAD_SLOT");
  if (!v || !*v) return;
  const int slot = host_load_slot_parse(v);
  if (slot < 0) {
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    std::fprintf(stderr, "tovrik: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", v, 11);
    return;
  }
  if (psx_netplay_active()) {
    openxr_ready_record_load_request(slot, "state_load_unavailable_netplay");
    std::printf("tovrik: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
    return;
  }
  if (savestate_request_load(slot)) {
    openxr_ready_record_load_request(slot, nullptr);
    std::printf("tovrik: PSX_LOAD_SLOT=%d staged\n", slot);
  } else {
    openxr_ready_record_load_request(slot, "state_load_request_refused");
    std::fprintf(stderr, "tovrik: PSX_LOAD_SLOT=%d could not be staged\n", slot);
  }
}

void arm_traces() {
  const bool parity = plat_env_set_not_zero("PSX_PARITY_TRACE") != 0;
  if (parity) {
    const HostParityTraceConfig p = host_parity_trace_config_from_env();
    parity_trace_config(p.tcb, p.trigger, 136, 0, p.watch, p.watch_count);
    parity_trace_arm(1);
    std::printf("tovrik: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", p.tcb, p.trigger, p.watch_count);
  }
  if (parity || plat_env_set_not_zero("PSX_DEVTRACE")) {
    device_trace_arm(1);
    std::printf("tovrik: device-event trace ARMED\n");
  }
}

}  // namespace

void host_guest_context_init(CPUState* ctx) {
  psx_cpu_state_init(ctx);
  ctx->pc = 0xBFC00000u;
  ctx->cop0[12] = 0x00400000u;
  psx_store_slow_sr_written();
}

int host_load_slot_parse(const char* text) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < 0 || v > 11) return -1;
  return int(v);
}

bool host_write_exit_trace(const CPUState* ctx, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const uint32_t sp = ctx->gpr[29];
  std::fprintf(f, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n",
               ctx->pc, ctx->gpr[31], sp);
  const uint64_t seq = g_fntrace_seq;
  std::fprintf(f, "  \"fntrace_seq\": %" PRIu64 ",\n  \"tail\": [", seq);
  const uint64_t n = g_fntrace_ring ? (seq < 128 ? seq : 128) : 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t s = seq - n + i;
    const FnTraceRecord& r = g_fntrace_ring[s & (kFnTraceRecords - 1)];
    std::fprintf(f,
                 "%s\n    {\"seq\": %" PRIu64 ", \"frame\": %u, \"target\": \"0x%08X\", \"ra\": \"0x%08X\", "
                 "\"sp\": \"0x%08X\", \"a0\": \"0x%08X\", \"a1\": \"0x%08X\"}",
                 i ? "," : "", s, r.frame, r.target, r.ra, r.sp, r.a0, r.a1);
  }
  std::fprintf(f, "%s],\n  \"stack\": [", n ? "\n  " : "");
  const uint32_t base = (sp & ~3u) - 64u;
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t addr = base + 4 * i;
    const uint32_t val = ctx->read_word ? ctx->read_word(addr) : 0;
    std::fprintf(f, "%s\n    {\"addr\": \"0x%08X\", \"val\": \"0x%08X\"}", i ? "," : "", addr, val);
  }
  std::fprintf(f, "\n  ]\n}\n");
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

int host_disc_not_mounted(const std::string& disc) {
  const TovrikV4::DiscPathResolution r = TovrikV4::resolve_disc_path(plat_path_from_utf8(disc));
  const std::string mounted = plat_path_to_utf8(r.mount_path);
  std::string text =
      "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot with "
      "an empty drive.\n\nSelected:\n" + disc;
  if (!mounted.empty() && mounted != disc) text += "\nMounted as:\n" + mounted;
  if (!r.message.empty()) text += "\n\n" + r.message;
  text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly "
          "also works.";
  launcher_warning("Disc Could Not Be Mounted", text);
  return 1;
}

int host_guest_run(HostStartup& ctx) {
  if (ctx.netplay.enabled) {
    const int rc = start_netplay(ctx);
    if (rc != kHostContinue) return rc;
  }

  // The whole run's guest context: the scheduler, the debug server and the self-check keep pointers to it.
  CPUState cpu;
  host_guest_context_init(&cpu);
  psx_icache_reset();
  configure_bios_paths(ctx);
  load_host_keymap(ctx.argv0.c_str());
  configure_savestates(ctx);
  load_slot_from_env();

  psx_netplay_bind_guest_saves();
  memory_set_sr_ptr(&cpu.cop0[12]);
  psx_irq_set_cause_ptr(&cpu.cop0[13]);
  debug_server_set_cpu(&cpu);
  psx_netplay_bind_cpu(&cpu);
  psx_selfcheck_init(&cpu, memory_get_bios_checksum(), ctx.entry_pc);
  std::printf("tovrik runtime: executing from PC=0x%08X\n", cpu.pc);
  std::printf("tovrik: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  arm_traces();
  std::fflush(stdout);
  std::fflush(stderr);
  if (psx_netplay_active()) admit_netplay();

  const bool lobby_return = psx_return_to_lobby_requested() != 0;
  if (!lobby_return) psx_scheduler_run(&cpu);
  if (psx_return_to_lobby_requested()) {
    teardown_game_session_keep_lobby();
    TovrikV4::mod_runtime_end_netplay();
    psx_lobby_disconnect();
    host_sdl_quit();
    return 0;
  }

  host_write_exit_trace(&cpu, "psx_cps_exit_trace.json");
  if (plat_env_set_not_zero("PSX_EXIT_HALT"))
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
  if (Tovrik::guest_session_kernel_boot_failed()) {
    // The kernel said why on its TTY; ending with 0 here would report a run that never started as a clean one.
    std::fprintf(stderr, "tovrik: the BIOS could not start the disc's program; exiting.\n");
    std::fflush(stdout);
    shutdown_runtime();
    host_release_presentation();
    return 1;
  }
  std::printf("tovrik runtime: execution completed, PC=0x%08X\n", cpu.pc);
  std::printf("tovrik runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
              "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
              (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
              (unsigned long long)g_dirty_ram_insns_run, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
              unsigned(g_slice_exit_dispatchable), unsigned(g_slice_exit_dirty), unsigned(g_slice_exit_in_text),
              g_slice_exit_want);
  // The title ended its own run (a "frames=N" on its boot line): the picture it left is the one asked for.
  const bool shot = host_write_requested_screenshot();
  std::fflush(stdout);
  shutdown_runtime();
  host_release_presentation();
  return shot ? 0 : 1;
}
