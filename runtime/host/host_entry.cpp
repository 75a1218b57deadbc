// Program entry: the run switches `main` keeps, the executable-folder and runtime-file rules, the warning report,
// the special modes (plugin audit, help, version), the title configuration's look-up and load, game options and
// mods, the launcher's disc check and the launcher decision. Called by main() in start-up order; main thread.
//
// Contents: run switches; entry helpers; special modes; phase C (configuration); phase E (game options, mods,
// overlay worker); phase F (disc check, game mode, launcher); the phase sequence C to F.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "config/game_config.h"
#include "config/game_options.h"
#include "host/guest_session.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/disc_choice.h"
#include "host/host_frontend2.h"
#include "host/host_regional.h"
#include "host/host_sdl.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/psx_host_enh.h"
#include "platform/plat_file.h"
#include "recomp_launcher.h"  // the launcher's boot timing

#ifndef TOVRIK_BUILD_IDENTITY
// Used only when the build does not define the macro. host_build_identity returns it as a const
// char*, so a definition passed in by the build has to be a quoted string literal.
#define TOVRIK_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif
#ifndef TOVRIK_VERSION_STRING
#define TOVRIK_VERSION_STRING "0.0.0"
#endif

namespace fs = std::filesystem;

// ---- Run switches ------------------------------------------------------------------------------------------------
bool g_headless_opengl = false;
// These stay zero and null until start-up fills them, so host_launcher_disc_check tests both
// before it takes g_main_argv[0] and otherwise falls back to the context's copy.
int g_main_argc = 0;
char** g_main_argv = nullptr;
// Null means that no configuration file is active. host_locate_game_config sets it, and it borrows
// the buffer of s_active_config_path rather than owning any text.
const char* g_active_config_path = nullptr;

namespace {
// g_active_config_path points here, so the text outlives every start-up record.
std::string s_active_config_path;

// Any kind of entry counts, a folder as well as a file. The error_code overload keeps status from
// throwing, so a path that cannot be queried is reported as absent. Links are followed, which
// makes a link to a missing target absent too.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}
}  // namespace

// ---- Entry helpers -----------------------------------------------------------------------------------------------
fs::path resolve_existing_runtime_path(const std::string& name, const char* argv0) {
  // An empty result is the one failure signal here, whether the name is empty, nothing was found
  // or the path could not be made absolute. Callers test for empty and need no exception handling
  // for a missing file.
  if (name.empty()) return {};
  const fs::path p = plat_path_from_utf8(name);
  // An absolute name is taken literally: it either exists or the answer is empty. It never falls
  // through to the search around the executable.
  if (TovrikV4::host_path_is_absolute(p)) return exists_any(p) ? p : fs::path();
  const fs::path exe = exe_dir_from_argv(argv0);
  std::error_code ec;
  // The executable's own folder is tried before the upward search, so a file beside the program
  // wins over one of the same name in a folder above it.
  if (exists_any(exe / p)) {
    fs::path abs = TovrikV4::host_absolute(exe / p, ec);
    return ec ? fs::path() : abs;
  }
  const fs::path folder = find_upward(exe, p);
  if (folder.empty()) return {};
  fs::path abs = TovrikV4::host_absolute(folder / p, ec);
  return ec ? fs::path() : abs;
}

void host_notice(HostNoticeIcon icon, const std::string& title, const std::string& text) {
  // The text goes to stderr in every mode, so a headless or hidden run still leaves a record. It
  // is flushed before the box is opened, so the console already shows it while the box is up.
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  if (!g_headless && !g_hidden_window)
    host_sdl_message_box(icon == HostNoticeIcon::warning, title.c_str(), text.c_str());
}

void launcher_warning(const char* title, const std::string& text) { host_notice(HostNoticeIcon::warning, title, text); }

const char* host_build_identity() { return TOVRIK_BUILD_IDENTITY; }

// ---- Special modes -----------------------------------------------------------------------------------------------
int host_audit_mode(int argc, char** argv) {
  // -1 marks the switch as not seen. The scan starts at 1 to pass over the program name and stops
  // at the first match, so a repeated switch has no effect on where the package list begins.
  int at = -1;
  for (int i = 1; i < argc && at < 0; ++i)
    if (!std::strcmp(argv[i], "--audit-mod-plugins")) at = i;
  if (at < 0) return kHostContinue;
  std::vector<fs::path> roots;
  // Packages are the arguments after the switch up to the next one that starts with two dashes.
  // For "--audit-mod-plugins a b --headless c" the roots are a and b, and c is not looked at.
  for (int j = at + 1; j < argc && std::strncmp(argv[j], "--", 2) != 0; ++j) roots.push_back(plat_path_from_utf8(argv[j]));
  const TovrikV4::ModPluginAudit audit = TovrikV4::mod_audit_registered_plugins(roots);
  const std::vector<std::string> registered = TovrikV4::mod_registered_plugin_ids();
  std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifests,
              audit.declared.size(), registered.size());
  for (const std::string& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
  for (const std::string& id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
  // An empty package list fails, so a script that passes no packages by mistake does not get a
  // pass. The declared and registered totals are printed for information and do not enter the
  // verdict.
  const bool pass = !roots.empty() && audit.errors.empty() && audit.undeclared.empty();
  std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
  std::fflush(stdout);
  // This is a process exit status, 0 for a pass and 1 for a failure. kHostContinue is returned
  // only when the switch is absent.
  return pass ? 0 : 1;
}

void host_print_help(FILE* out) {
  // fputs writes the text without interpreting it, so a percent sign added to the help needs no
  // doubling. The stream is not flushed here; host_help_or_version does that for its own call.
  std::fputs(
      "usage: tovrik-game [options] [BIOS]\n"
      "       tovrik-game --exe FILE.exe [--kernel [--interpret-bios]] [--max-cycles N] [--peek ADDR[:COUNT]]...\n"
      "                   [--interpret] [--vram-dump FILE.png] [--debug-port N] [--memcard-dir DIR]\n"
      "       tovrik-game --disc FILE --kernel [--interpret] [--interpret-bios] [--max-cycles N] [--peek ...]\n"
      "                   [--vram-dump FILE.png] [--debug-port N] [--memcard-dir DIR]\n"
      "       tovrik-game --audit-mod-plugins PACKAGE...\n"
      "Runs the title compiled into this program: reads game.toml (beside the program or in a folder above it)\n"
      "and settings.toml (beside the program), then starts the game session.\n"
      "The game session ignores an option it does not know without a message (launch scripts pass options of\n"
      "other builds of the program): --interpret, --interpret-bios, --max-cycles, --peek and --vram-dump belong to\n"
      "the EXE mode, so to interpret a disc boot it with --disc FILE --kernel --interpret.\n"
      "\n"
      "files and start-up:\n"
      "  --bios PATH            BIOS image (default bios/OpenBIOS.BIN; a first positional argument does the same)\n"
      "  --game PATH            the title's game.toml\n"
      "  --disc PATH            disc image to run (skips the remembered disc and the disc search)\n"
      "  --memcard-dir DIR      folder for both memory cards (created when missing)\n"
      "  --renderer NAME        software, opengl or vulkan\n"
      "  --window-title TEXT    window title\n"
      "  --debug-port N         debug server port (1..65535)\n"
      "  --debug-any-path       let debug commands write files outside the working folder\n"
      "launcher:\n"
      "  --launcher             show the launcher before the game\n"
      "  --no-launcher          start the game without the launcher\n"
      "  --launcher-disc-check  print the launcher's verdict on the configured disc and exit (0: the title's disc)\n"
      "  --netplay-query X      show the launcher (the value is ignored)\n"
      "  --game-mode            fullscreen game mode on; --no-game-mode: off (default: detected)\n"
      "window:\n"
      "  --headless             no window and no audio device (also PSX_HEADLESS=1)\n"
      "  --headless-opengl      headless, validating the OpenGL renderer in a hidden window\n"
      "  --hidden-window        create the window hidden (also PSX_HIDDEN_WINDOW=1)\n"
      "  --frames N             end after N host frames through the orderly shutdown (0: no limit)\n"
      "  --screenshot FILE.png  write the displayed picture to FILE.png at that end, or when the title ends\n"
      "  --save-state-at F:S    save slot S (0-12) at the start of host frame F (repeatable)\n"
      "netplay:\n"
      "  --netplay              start a netplay session\n"
      "  --net-slot N, --net-input-player N, --net-delay N, --net-session-id N\n"
      "  --net-bind HOST:PORT, --net-peer HOST:PORT\n"
      "EXE mode (runs a PS-X EXE from its entry until it returns, then prints one summary line):\n"
      "  --exe FILE             the PS-X EXE to run\n"
      "  --max-cycles N         stop after N guest cycles (default 1000000000; 0 = no limit)\n"
      "  --peek ADDR[:N]        print N words (default 1) of RAM, scratchpad or ROM from ADDR after the run\n"
      "  --interpret            interpret everything, even the title compiled into this program: the same\n"
      "                         TTY and VRAM, but guest cycles differ (the compiled title charges a block's\n"
      "                         cost up front, the interpreter each load by region and width) and the title's\n"
      "                         unaligned loads and stores raise address errors only when interpreted\n"
      "  --kernel               boot the built-in BIOS, which runs the EXE with its own Exec; its TTY goes to\n"
      "                         standard output, the summary counts from the EXE's entry to its return\n"
      "  --interpret-bios       with --kernel: interpret the kernel too\n"
      "  --disc FILE            with --kernel and no --exe: the kernel boots this disc (its boot file compiled\n"
      "                         when it is the title compiled in); the summary counts the whole boot\n"
      "  --vram-dump FILE.png   write the whole 1024x512 VRAM to FILE.png after the run\n"
      "  --memcard-dir DIR      with --debug-port: the folder of both cards (default: the settings' folder,\n"
      "                         else memcards/ beside the program)\n"
      "other:\n"
      "  --audit-mod-plugins PACKAGE...  check the registered plugins against the packages' manifests\n"
      "  --help                 show this text and exit\n"
      "  --version              show the version and exit\n"
      "\n"
      "exit status: 0 after a normal end or a quit, 1 when start-up refuses or the EXE did not return,\n"
      "2 for a bad command line\n",
      out);
  // Both values are printed only when guest_session_title reports a title. A start of 0x80010000
  // and a size of 2048 would print as "0x80010000, 2048 bytes of text".
  uint32_t start = 0, size = 0;
  if (Tovrik::guest_session_title(&start, &size))
    std::fprintf(out, "\ncompiled title: 0x%08X, %u bytes of text\n", start, size);
  else
    std::fprintf(out, "\nno title is compiled into this program\n");
}

int host_help_or_version(int argc, char** argv) {
  // The first matching argument decides and ends the scan, so "--version --help" prints only the
  // version. The 0 returned is the exit status of a successful run, and the caller has to tell it
  // apart from kHostContinue.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      host_print_help(stdout);
      std::fflush(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("tovrik-game %s\n", TOVRIK_VERSION_STRING);
      std::fflush(stdout);
      return 0;
    }
  }
  return kHostContinue;
}

// ---- Phase C: the title's configuration ------------------------------------------------------------------------------
int host_locate_game_config(HostStartup& ctx) {
  // A disc chosen by the regional selection applies only when the command line named none; it then
  // replaces whatever disc_path held.
  if (!ctx.disc_given && !TovrikV4::regional::selected_disc.empty()) ctx.disc_path = TovrikV4::regional::selected_disc;
  if (!ctx.game_given) {
    // With regional profiles present, game.toml has to sit beside regional::self and no other
    // folder is searched. Its absence ends start-up, while in the branch below a missing file is
    // accepted.
    if (!TovrikV4::regional::profiles.empty()) {
      const fs::path g = TovrikV4::regional::self.parent_path() / "game.toml";
      std::error_code ec;
      // The entry has to be a regular file, so a folder named game.toml is refused as well. A
      // query error also gives false instead of throwing.
      if (!fs::is_regular_file(g, ec)) {
        std::fputs("Missing regional backend game.toml\n", stderr);
        return 1;
      }
      ctx.game_config_path = plat_path_to_utf8(g);
    } else {
      const fs::path found = resolve_existing_runtime_path("game.toml", ctx.argv0.c_str());
      // When nothing is found, game_config_path keeps its earlier value. If that is empty,
      // host_load_game_config skips the load and start-up goes on without a title configuration.
      if (!found.empty()) ctx.game_config_path = plat_path_to_utf8(found);
    }
  } else if (!TovrikV4::host_path_is_absolute(plat_path_from_utf8(ctx.game_config_path))) {
    const fs::path found = resolve_existing_runtime_path(ctx.game_config_path, ctx.argv0.c_str());
    // A relative name that cannot be resolved is left as typed, so the load that follows is
    // attempted with that text and its failure message shows what the user wrote.
    if (!found.empty()) ctx.game_config_path = plat_path_to_utf8(found);
  }
  // The copy is made before the pointer is taken, because assigning to the string may move its
  // buffer. Any later change to s_active_config_path would need g_active_config_path to be set
  // again.
  s_active_config_path = ctx.game_config_path;
  g_active_config_path = s_active_config_path.empty() ? nullptr : s_active_config_path.c_str();
  return kHostContinue;
}

int host_load_game_config(HostStartup& ctx) {
  if (!ctx.game_config_path.empty()) {
    try {
      // The record lives only for the push: nothing keeps a reference to it.
      const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(plat_path_from_utf8(ctx.game_config_path));
      // The push is inside the try block too, so a std::exception thrown while the values are
      // applied is reported and ends start-up with 1, just like one thrown by the parser.
      host_push_game_config(ctx, cfg);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tovrik: failed to load --game %s: %s\n", ctx.game_config_path.c_str(), e.what());
      return 1;
    }
  }
  launcher_boot_timing_mark("host:game_config_done");
  return kHostContinue;
}

// ---- Phase E: game options, mods and the overlay worker ------------------------------------------------------------
void host_game_options_and_mods(HostStartup& ctx) {
  if (!ctx.game_config_path.empty()) {
    try {
      // The options file is looked for only in the folder of the active game.toml. An exception
      // from here on is caught below and merely reported: options are optional, unlike the main
      // configuration.
      const fs::path file = plat_path_from_utf8(ctx.game_config_path).parent_path() / "game_options.toml";
      const TovrikV4::GameOptions opts = TovrikV4::load_game_options(file);
      if (!opts.options.empty()) {
        // These are parallel arrays: entry i of each one describes the same option, so every push
        // in the loop below has to happen for every option. The shared length is passed once, as
        // count.
        std::vector<uint32_t> addrs;
        std::vector<uint8_t> sizes;
        std::vector<const char*> names;
        std::vector<float> mins;
        std::vector<int32_t> maxs;
        for (const TovrikV4::GameOption& o : opts.options) {
          addrs.push_back(o.addr);
          sizes.push_back(static_cast<uint8_t>(o.size));
          // The pointer refers to the string inside opts, not to a copy. opts therefore has to
          // stay alive and unchanged until game_options_configure has returned.
          names.push_back(o.name.c_str());
          mins.push_back(o.has_range ? static_cast<float>(o.min) : -0.0f);
          maxs.push_back(o.has_range ? static_cast<int32_t>(o.max) : 2147483647);
        }
        // A title id of ABCD gives ABCD.options beside the executable. Without an id the name is
        // game.options, so all configurations that lack one share that file in this folder.
        const fs::path store = ctx.exe_dir / ((ctx.title_id.empty() ? std::string("game") : ctx.title_id) + ".options");
        const std::string store_text = plat_path_to_utf8(store);
        const int count = static_cast<int>(addrs.size());
        // A negative result means that persistence was not armed. Start-up then goes on and only
        // the confirmation line is left out.
        if (game_options_configure(store_text.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(),
                                   maxs.data(), count) >= 0)
          std::printf("tovrik: game options persistence armed (%d field(s)) -> %s\n", count, store_text.c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tovrik: game_options.toml ignored: %s\n", e.what());
    }
  }
  std::string error;
  // A disc path already in the context takes precedence over the remembered one, the same rule
  // host_launcher_disc_check applies. The result may be empty when neither is set.
  const fs::path disc = !ctx.disc_path.empty() ? plat_path_from_utf8(ctx.disc_path) : ctx.remembered_disc;
  if (!TovrikV4::mod_runtime_initialize(ctx.exe_dir / "mods", ctx.title_id, ctx.entry_pc, disc, &error))
    std::fprintf(stderr, "tovrik: mods unavailable: %s\n", error.c_str());
  launcher_boot_timing_mark("host:pre_overlay_worker");
  // The worker is started last, once options and mods have been handled. From here on, the paths
  // through the next phases join it before they return an exit status or let the session begin.
  host_overlay_worker_start(ctx);
}

// ---- Phase F: the launcher's disc check, game mode and the launcher ----------------------------------------------------
int host_launcher_disc_check(HostStartup& ctx) {
  if (!ctx.launcher_disc_check) return kHostContinue;
  // The worker is joined before the check, but its error is held back and printed after the
  // verdict line. It does not change the exit status, whereas host_launcher_phase treats the same
  // error as fatal.
  const std::string worker_error = host_overlay_worker_join();
  g_lnch_argv0 = g_main_argv && g_main_argc > 0 ? g_main_argv[0] : ctx.argv0.c_str();
  // The expectations are published in globals because ae_disc_verify takes only a path and a
  // result record. They have to be set before that call.
  g_lnch_expected_serial = ctx.title_id;
  g_lnch_expected_crc = ctx.disc_crc;
  g_lnch_has_crc = ctx.has_disc_crc;
  const fs::path chosen = !ctx.disc_path.empty() ? plat_path_from_utf8(ctx.disc_path) : ctx.remembered_disc;
  const std::string disc = chosen.empty() ? std::string() : plat_path_to_utf8(normalize_disc_path_for_launch(chosen));
  RecompLauncherCDiscVerify v{};
  const int answered = ae_disc_verify(disc.c_str(), &v);
  // The serial is a fixed array of 16 characters, so writing index 15 guarantees that the %s below
  // stops inside it, whatever the verifier stored.
  v.serial[sizeof v.serial - 1] = '\0';
  std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
              ctx.title_id.c_str(), v.serial, v.verdict, v.identified, v.regional_handoff, ctx.has_disc_crc ? 1 : 0,
              ctx.game_config_path.c_str());
  std::fflush(stdout);
  if (!worker_error.empty()) std::fprintf(stderr, "tovrik: overlay cache init failed: %s\n", worker_error.c_str());
  return answered && v.identified && v.verdict == 1 && !v.regional_handoff ? 0 : 1;
}

int host_launcher_phase(HostStartup& ctx) {
  bool game_mode_skips = false;
  // The fields are filled by position, so the order has to match PsxGameModeInput. getenv gives
  // null for an unset variable, and the detector receives that null as it is.
  const PsxGameModeInput in{std::getenv("PSX_GAME_MODE"), std::getenv("XDG_CURRENT_DESKTOP"),
                            std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"), ctx.game_mode};
  const char* reason = "";
  if (psx_game_mode_detect(&in, &reason) && !g_headless && !g_hidden_window) {
    std::error_code ec;
    // A disc from the command line counts as set up by being named, and its readability is checked
    // further down. A remembered disc has to exist still, so one that was moved or deleted brings
    // the launcher up first.
    const bool disc_set_up = (ctx.disc_given && !ctx.disc_path.empty()) ||
                             (!ctx.remembered_disc.empty() && fs::exists(ctx.remembered_disc, ec));
    if (disc_set_up) {
      g_fullscreen = 1;
      game_mode_skips = true;
    }
    std::printf("tovrik: game mode (%s): fullscreen, %s\n", reason,
                disc_set_up ? "no launcher" : "launcher first (no disc set up yet)");
  }
  // launcher_forced outranks every reason to skip, game mode included. PSX_NO_LAUNCHER counts by
  // being present, so even a value of 0 skips the launcher.
  const bool skipped = !ctx.launcher_forced && (std::getenv("PSX_NO_LAUNCHER") || ctx.skip_launcher ||
                                                ctx.launcher_suppressed || game_mode_skips);
  // A disc named on the command line is the one the launcher shows and plays: one that cannot be read is refused
  // here as a run without the launcher refuses it, never replaced by the disc remembered from before.
  if (!skipped && ctx.disc_given && !ctx.disc_path.empty()) {
    const fs::path disc = normalize_disc_path_for_launch(plat_path_from_utf8(ctx.disc_path));
    // The second check runs only when the first finds the image unreadable, and start-up is
    // refused only if it fails too. A readable image with another serial is therefore not turned
    // away at this point.
    if (!validate_disc_image(disc, ctx.title_id).readable && !validate_disc_for_launch(disc, ctx.title_id)) {
      std::fprintf(stderr, "tovrik: no disc image selected; exiting.\n");
      host_overlay_worker_join();
      return 1;
    }
  }
  if (!skipped) {
    switch (host_launcher_run(ctx)) {
    // Closing the launcher is a normal end, hence status 0. The worker is joined before SDL is
    // shut down, and the other cases that leave from this switch keep the same order.
    case 1:
      std::printf("tovrik: launcher closed; exiting.\n");
      host_overlay_worker_join();
      host_sdl_quit();
      return 0;
    case 3:
      // The relaunch replaces this process; coming back here means it did not start.
      host_overlay_worker_join();
      host_sdl_quit();
      return 1;
    case 4:
      host_overlay_worker_join();
      host_sdl_quit();
      // The handoff's own result becomes the exit status. It is called last, after the worker and
      // SDL have been wound down.
      return TovrikV4::regional::handoff();
    default:  // 0 play (the launcher's choices are applied), 2 launcher unavailable (play on unchanged)
      break;
    }
  }
  // Reached both when the launcher was skipped and when it chose to play. The session may begin
  // only after the worker has finished without an error, so a failure here ends the run.
  const std::string worker_error = host_overlay_worker_join();
  if (!worker_error.empty()) {
    std::fprintf(stderr, "tovrik: overlay cache init failed: %s\n", worker_error.c_str());
    return 1;
  }
  return kHostContinue;
}

// ---- Phases C to F -------------------------------------------------------------------------------------------------
int host_startup_to_session(HostStartup& ctx, int argc, char** argv) {
  // argc may be 0 and argv[0] may be null, so an empty string stands in for either. It is stored
  // before exe_dir, which is derived from it.
  ctx.argv0 = argc > 0 && argv[0] ? argv[0] : "";
  ctx.exe_dir = exe_dir_from_argv(ctx.argv0.c_str());
  // Defaults come first, then the environment, and the command line is read last, so a later
  // source can override an earlier one. Moving the defaults down would wipe out the values already
  // set.
  psx_netplay_config_defaults(&ctx.netplay);
  psx_netplay_apply_env(&ctx.netplay);
  int rc = host_parse_command_line(ctx, argc, argv);
  // Each step runs only if the one before it returned kHostContinue. The first other value is the
  // exit status and passes through the rest of the chain untouched.
  if (rc == kHostContinue) rc = host_locate_game_config(ctx);
  if (rc == kHostContinue) rc = host_load_game_config(ctx);
  if (rc == kHostContinue) rc = host_player_settings(ctx);
  if (rc != kHostContinue) return rc;
  // This step has no result to test, since its reported problems are warnings. It comes after the
  // early return, so a start-up that stops sooner never starts the overlay worker and has none to
  // join.
  host_game_options_and_mods(ctx);
  rc = host_launcher_disc_check(ctx);
  if (rc == kHostContinue) rc = host_launcher_phase(ctx);
  // kHostContinue tells the caller to go on to the session; anything else is the exit status of
  // the process.
  return rc;
}
