// The launcher wiring of the code-generation host: apply fills the launcher's game record with the project's setup
// state and the generate, rebuild, optimise and toolchain callbacks; relaunch, after the launcher ended asking for
// it, writes the chosen disc and BIOS into the setup files and starts the rebuild helper or the product, then ends
// this process. Main thread: apply before the launcher window opens, relaunch after it has closed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/codegen_host/codegen_host.h"
#include "platform/plat_process.h"

namespace codegen_host {

// The launcher's record points at this array and its entries point into g_disc_paths, so both need
// storage that outlives apply.
RecompLauncherCDisc g_disc_roster[kMaxDiscs];

namespace {

// The launcher's persist callbacks have no result; the host's report whether every file was written.
void persist_thunk(void* user, const char* media, const char* bios) { host_persist_setup(user, media, bios); }
void persist_discs_thunk(void* user, const char* const* paths, uint32_t count, const char* bios) {
  host_persist_setup_discs(user, paths, static_cast<int>(count), bios);
}

// Unset, empty or starting with '0' means off: "0" and "01" are off, while "1" and "no" are on.
// The test looks at the first character alone.
bool env_flag(const char* name) {
  std::string keep;
  const char* v = host_getenv(name, &keep);
  return v && v[0] && v[0] != '0';
}

void ask_for_setup(RecompLauncherCGameInfo* info) { info->needs_setup = info->setup_forced = 1; }

}  // namespace

}  // namespace codegen_host

// Every path returns 0, so the result does not tell whether set-up worked. The outcome is in
// g_ready and in the fields filled in `info`; the early returns leave the callbacks of the later
// steps unset.
extern "C" int tovrik_codegen_host_apply(RecompLauncherCGameInfo* info, const CodegenHostConfig* cfg) {
  using namespace codegen_host;
  if (!info || !cfg || !cfg->cmake_target || !cfg->exe_basename) return 0;
  // Has to come before the first cfg_text call, which reads its fields through g_cfg.
  g_cfg = cfg;
  g_ready = g_relaunch_is_helper = 0;
  // An empty string means "not found" to the later tests, so values left by an earlier apply must
  // go before discovery starts.
  for (char* s : {g_project_root, g_cli_path, g_game_toml, g_python, g_cmake, g_build_dir, g_exe_path, g_helper_path,
                  g_toolchain_bin, g_cli_toolchain_bin})
    s[0] = 0;
  std::snprintf(g_display, sizeof g_display, "%s", cfg->display_name ? cfg->display_name : "Game");
  // Catches a display name that is present but empty; the line above handles a null one.
  if (!g_display[0]) std::snprintf(g_display, sizeof g_display, "Game");
  std::snprintf(g_cmake_target, sizeof g_cmake_target, "%s", cfg->cmake_target);
  std::snprintf(g_exe_basename, sizeof g_exe_basename, "%s", cfg->exe_basename);
  const bool force = env_flag(cfg_text(3));

  info->setup_wizard = 1;
  // Without a root there is nothing to look for sources in, so setup is requested here on the
  // force flag alone.
  if (!discover_project_root()) {
    if (force) ask_for_setup(info);
    return 0;
  }
  if (!resolve_cli_path(g_project_root, g_cli_path)) {
    if (tovrik_codegen_host_sources_missing(cfg) || force) ask_for_setup(info);
    return 0;
  }
  // The joined path can be filled in although no such file exists, so it is emptied again on
  // failure. g_ready is still 0 at this point, which makes host_prepare_generate refuse to run.
  if (!join_path(g_game_toml, sizeof g_game_toml, g_project_root, cfg_text(6)) || !file_exists(g_game_toml)) {
    g_game_toml[0] = 0;
    return 0;
  }
  g_ready = 1;
  activate_toolchain_path();
  // The result is ignored on purpose: host_prepare_generate searches again and can install a
  // toolchain when Python is still missing.
  find_python();
  info->persist_setup = persist_thunk;
  info->persist_user = nullptr;

  if (read_title_disc_set(g_game_toml) >= 2) {
    // Disc numbers start at 1 while the array starts at 0: with two discs, g_disc_paths[0] and [1]
    // become discs 1 and 2.
    for (int i = 0; i < g_num_discs; ++i) g_disc_roster[i] = {i + 1, nullptr, g_disc_paths[i]};
    info->discs = g_disc_roster;
    info->disc_count = g_num_discs;
    info->persist_setup_discs = persist_discs_thunk;
  } else {
    g_num_discs = 0;
  }

  info->prepare_generate = host_prepare_generate;
  info->generate_available = 1;
  info->generate_label = "Generate BIOS + game C & rebuild";
  info->generate_progress_text = "Generating BIOS + game sources…";
  info->generate_done_text = "Sources ready — building…";

  if (resolve_build_dir_and_exe()) {
    info->prepare_disc_label = "Generate & rebuild…";
    info->prepare_disc_description = cfg_text(12);
    info->rebuild = host_rebuild_game;
    // Building needs the restart: the rebuild callback leaves a job behind, and the helper works
    // on it once this process has ended.
    info->build_after_generate = info->restart_after_build = 1;
    info->rebuild_progress_text = "Scheduling rebuild…";
    info->rebuild_done_text = "Exiting for rebuild — a helper will finish the build…";
    info->pgo_optimize = host_pgo_optimize;
    info->pgo_progress_text = "Scheduling FMV PGO optimize…";
    info->pgo_done_text = "Exiting for PGO train + rebuild…";
    info->toolchain_managed = 1;
    info->toolchain_is_ready = host_toolchain_is_ready;
    info->ensure_toolchain = host_ensure_toolchain_with_progress;
    info->toolchain_update_available = host_toolchain_update_available;
    info->toolchain_repair_note = host_toolchain_repair_note;
  } else {
    // Relaunch tests the first character of both paths, so a half-resolved pair must not remain.
    g_build_dir[0] = g_exe_path[0] = 0;
    info->prepare_disc_label = "Generate sources…";
    info->prepare_disc_description = cfg_text(13);
    // Replaces the "building…" text set above, because no build follows in this case.
    info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
  }

  // Sources are in place and nobody forces setup, so the stamp that host_loop_breaker_note relies
  // on has served its purpose.
  if (!tovrik_codegen_host_sources_missing(cfg) && !force) {
    host_clear_generate_stamp();
    return 0;
  }
  ask_for_setup(info);
  // The note explains missing sources, which a forced setup does not imply, so it is left out
  // then.
  if (!force)
    if (const char* note = host_loop_breaker_note()) info->prepare_disc_description = note;
  return 0;
}

extern "C" [[noreturn]] void tovrik_codegen_host_relaunch_or_exit(const char* disc) {
  using namespace codegen_host;
  char next[512];
  // `next` is the helper's job file when g_relaunch_is_helper is set, otherwise the program to
  // start. Failing here leaves the setup files untouched.
  if (!recomp_launcher_relaunch_exe(next, sizeof next) || !next[0]) {
    std::fputs("tovrik-codegen: relaunch requested but no path\n", stderr);
    std::exit(1);
  }
  const char* anchor = g_exe_path[0] ? g_exe_path : next;
  char path[kPathCap];
  if (disc && disc[0]) {
    write_sidecar_near_exe(anchor, "disc.cfg", disc);
    write_line_file("disc.cfg", disc);
    if (g_project_root[0] && join_path(path, sizeof path, g_project_root, "disc.cfg")) write_line_file(path, disc);
  }

  // Three outcomes: a path in `bios` is written to the setup files, `drop_bios` removes them, and
  // neither leaves them as they are.
  char bios[kPathCap] = "";
  bool drop_bios = false;
  // A wizard choice whose file no longer exists falls through to the branches below.
  if (g_wizard_bios[0] && absolutize_existing_file(bios, g_wizard_bios)) {
    // the wizard's choice, as an absolute path
  } else if (g_wizard_bios_explicit) {
    bios[0] = 0;
    drop_bios = true;
  } else {
    char line[kPathCap];
    // The working folder's file comes first; the project root's is read when that one gives no
    // path.
    if (!setup_file_path("bios.cfg", line) && g_project_root[0] &&
        join_path(path, sizeof path, g_project_root, "bios.cfg"))
      setup_file_path(path, line);
    if (!line[0] || !absolutize_existing_file(bios, line)) bios[0] = 0;
  }
  if (drop_bios) {
    // The wizard chose the built-in BIOS: no setup file may name another one.
    write_sidecar_near_exe(anchor, "bios.cfg", "");
    ::unlink("bios.cfg");
    if (g_project_root[0] && join_path(path, sizeof path, g_project_root, "bios.cfg")) ::unlink(path);
    char in_build[kPathCap];
    // The product's name is appended because write_sidecar_near_exe takes the path of an
    // executable, not of a folder.
    if (g_build_dir[0] && join_path(in_build, sizeof in_build, g_build_dir, g_exe_basename[0] ? g_exe_basename : cfg_text(10)))
      write_sidecar_near_exe(in_build, "bios.cfg", "");
  } else if (bios[0]) {
    copy_fit(g_wizard_bios, sizeof g_wizard_bios, bios);
    write_sidecar_near_exe(anchor, "bios.cfg", bios);
    write_line_file("bios.cfg", bios);
    if (g_project_root[0] && join_path(path, sizeof path, g_project_root, "bios.cfg")) write_line_file(path, bios);
  }

  bool started = false;
  if (g_relaunch_is_helper) {
    std::fputs("tovrik-codegen: starting deferred rebuild helper\n", stderr);
    started = host_start_rebuild_helper(next) != 0;
  } else {
    std::fprintf(stderr, "tovrik-codegen: relaunching %s\n", next);
    PlatSpawnOptions opt;
    opt.cwd = g_project_root[0] ? g_project_root : "";
    // This process ends right after the start, so nobody would be left to read captured output.
    opt.capture_output = false;
    opt.search_path = false;
    opt.env_set = host_env_overlay();
    std::string why;
    // The handle is never released: releasing it would end the program this process hands over to.
    started = plat_process_start({next, "--launcher"}, opt, &why) != nullptr;
    if (!started) std::fprintf(stderr, "tovrik-codegen: %s\n", why.c_str());
  }
  std::fflush(stderr);
  if (!started) {
    std::fputs("tovrik-codegen: could not start the next process\n", stderr);
    std::_Exit(1);
  }
  // _Exit runs no exit handlers or static destructors and need not flush stdio, so both streams
  // are flushed by hand first.
  std::fflush(stdout);
  std::_Exit(0);
}
