// Program entry of tovrik-game: start-up as a fixed sequence of phases, each of which may end the process with
// its exit code. A regional hand-off, then the streams and the banner (A); the plugin audit, help, the EXE mode,
// code-generation forwarding and crash handlers (B); the command line and the title's configuration (C); the
// player's settings and disc discovery (D); game options, mods and the overlay worker (E); the launcher (F); the
// session start (G) and the guest run (H). Main thread, which becomes the guest thread.
#include <cstdio>
#include <cstring>

#include "codegen_host_config.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "host/host_frontend2.h"
#include "host/host_hooks.h"
#include "host/pause_loops.h"
#include "host/host_regional.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "recomp_launcher.h"  // the launcher's boot timing

// The title glue's actions are absent from a program built without a title (codegen_host_config.h).
#pragma weak psx_game_codegen_forward_if_built

int main(int argc, char** argv) {
  // Phase A: entry.
  g_main_argc = argc;
  g_main_argv = argv;
  int rc = TovrikV4::regional::startup(argc, argv);
  if (rc >= 0) return rc;
  static char s_out_buf[512], s_err_buf[512];
  std::setvbuf(stdout, s_out_buf, _IOLBF, sizeof s_out_buf);
  std::setvbuf(stderr, s_err_buf, _IOLBF, sizeof s_err_buf);
  std::fputs("tovrik: main() entered\n", stderr);
  std::fprintf(stderr, "tovrik: execution=%s identity=%s\n", "ENHANCED", host_build_identity());
  std::fflush(stderr);
  launcher_boot_timing_mark("host:main_enter");
  psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);

  // Files the debug server writes on request stay inside the working folder unless the user lifts that here.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--debug-any-path")) debug_set_any_path(1);

  // Phase B: special modes and process services.
  if ((rc = host_audit_mode(argc, argv)) != kHostContinue) return rc;
  if ((rc = host_help_or_version(argc, argv)) != kHostContinue) return rc;
  if ((rc = host_exe_mode(argc, argv)) != kHostContinue) return rc;
  if (psx_game_codegen_forward_if_built) psx_game_codegen_forward_if_built(argc, argv);
  psx_crash_trace_install_handlers();
  launcher_boot_timing_mark("host:crash_handlers");

  // Phases C to F: the command line, the title's configuration and its push, the player's settings and disc
  // discovery, game options and mods, the launcher.
  HostStartup ctx;
  if ((rc = host_startup_to_session(ctx, argc, argv)) != kHostContinue) return rc;

  // Phase G: disc, mods and BIOS of the run; devices, window and presenters.
  if ((rc = host_session_start(ctx)) != kHostContinue) return rc;

  // Phase H: the guest runs until it stops.
  return host_session_run(ctx);
}
