// The launcher's "rebuild" and "PGO optimise" actions: the running program cannot be rebuilt in place, so these
// write a job for the rebuild helper (deferred_rebuild.py beside the CLI script) and ask for a relaunch; the
// relaunch starts the helper in a session of its own, which waits for this process to end and then builds and
// starts the product. The launcher's job thread (scheduling) and the main thread (starting the helper).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/codegen_host/codegen_host.h"

// A rebuild request passes through two stages: host_rebuild_game_ex checks its preconditions,
// writes the job as JSON into the build folder and raises g_relaunch_is_helper, and
// host_start_rebuild_helper spawns Python on such a job file. The plain and the PGO entry points
// differ only in the flag they pass. Both stages read the shared codegen_host globals, so the CLI
// path, project root and build folder must be resolved beforehand. Neither stage builds the
// product itself: a result of 1 means that the job was written or the helper was spawned.
extern char** environ;

namespace codegen_host {

static void set_err(char* err, size_t cap, const char* fmt, ...) {
  if (!err || cap == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err, cap, fmt, ap);
  va_end(ap);
}

static void progress(HostProgressFn fn, void* user, float f, const char* text) {
  if (fn) fn(user, f, text);
}

int host_rebuild_game_ex(const char* disc, int pgo, char* out, size_t out_cap, char* err, size_t err_cap,
                         HostProgressFn fn, void* user) {
  // Cleared before the first check, so a request that fails after an earlier success does not
  // leave the relaunch pointed at the old job.
  g_relaunch_is_helper = 0;
  if (!g_ready || !g_build_dir[0]) {
    set_err(err, err_cap, "CMake build environment is not available.");
    return 0;
  }
  // Only PGO needs the generated sources and a disc up front; a plain rebuild ignores the disc
  // argument altogether.
  if (pgo) {
    if (tovrik_codegen_host_sources_missing(g_cfg)) {
      set_err(err, err_cap, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
      return 0;
    }
    if (!disc || !file_exists(disc)) {
      set_err(err, err_cap, "Select a playable disc image before optimizing FMV.");
      return 0;
    }
  }
  if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_cap, fn, user)) return 0;
  activate_toolchain_path();
  if (!find_python()) {
    set_err(err, err_cap,
            "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
            "ONDREL_PYTHON.");
    return 0;
  }
  progress(fn, user, 0.40f, pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
  if (!join_path(g_helper_path, sizeof g_helper_path, g_build_dir, "recomp_deferred_rebuild.json")) {
    set_err(err, err_cap, "Failed to form helper path.");
    return 0;
  }
  // resolve_build_dir_and_exe may name a build folder that does not exist yet, and the job file is
  // the first thing put there.
  if (!mkdir_p(g_build_dir)) {
    set_err(err, err_cap, "Failed to create build dir: %s", g_build_dir);
    return 0;
  }
  // The job is written beside its final name and renamed at the end. Both names are in one folder,
  // so the rename replaces an older job in one step and a half-written file never carries the
  // final name.
  std::string tmp = std::string(g_helper_path) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    set_err(err, err_cap, "Failed to write rebuild helper: %s", g_helper_path);
    return 0;
  }
  // The job's values travel as JSON strings, so '%', '$', quotes and blanks reach the helper unchanged.
  bool first = true;
  // The separator goes out before each member rather than after it, so optional members can be
  // left out below without leaving a trailing comma.
  auto member = [&](const char* key, const char* value) {
    std::fputs(first ? "{\n  " : ",\n  ", f);
    first = false;
    host_json_str(f, key);
    std::fputs(": ", f);
    host_json_str(f, value);
  };
  std::string pid = std::to_string(static_cast<long>(::getpid()));
  std::string title = std::string(g_display[0] ? g_display : cfg_text(0)) + " - " +
                      (pgo ? "PGO optimize" : "rebuilding");
  member("TITLE", title.c_str());
  member("PARENT_PID", pid.c_str());
  member("PYTHON", g_python);
  member("CLI", g_cli_path);
  member("ROOT", g_project_root);
  member("CONFIG", g_game_toml);
  member("BUILD_DIR", g_build_dir);
  member("TARGET", g_cmake_target[0] ? g_cmake_target : cfg_text(9));
  member("EXE_BASE", g_exe_basename[0] ? g_exe_basename : cfg_text(10));
  member("EXE", g_exe_path);
  member("DISPLAY", g_display[0] ? g_display : cfg_text(0));
  char marker[1200];
  if (join_path(marker, sizeof marker, g_project_root, cfg_text(7))) member("GEN_MARKER", marker);
  if (pgo && disc && disc[0]) member("DISC", disc);
  if (g_toolchain_bin[0]) member("TC_BIN", g_toolchain_bin);
  std::fputs("\n}\n", f);
  // Buffered text may fail to reach the disk only at this point, for example when it is full.
  // fclose stands on the left of && so that the file is closed even when the flush has failed.
  bool ok = std::fflush(f) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), g_helper_path) != 0) {
    ::unlink(tmp.c_str());
    set_err(err, err_cap, "Failed to write rebuild helper: %s", g_helper_path);
    return 0;
  }
  // Raised only once the complete job is in place under its final name.
  g_relaunch_is_helper = 1;
  // The caller gets the job's path. If it does not fit, out is left empty and the result is still
  // 1.
  copy_fit(out, out_cap, g_helper_path);
  progress(fn, user, 1.0f, pgo ? "Exiting so the helper can run PGO train + rebuild…"
                               : "Exiting so the helper can rebuild safely…");
  return 1;
}

int host_rebuild_game(const char* disc, char* out, size_t out_cap, char* err, size_t err_cap, HostProgressFn fn,
                      void* user) {
  return host_rebuild_game_ex(disc, 0, out, out_cap, err, err_cap, fn, user);
}

int host_pgo_optimize(const char* disc, char* out, size_t out_cap, char* err, size_t err_cap, HostProgressFn fn,
                      void* user) {
  return host_rebuild_game_ex(disc, 1, out, out_cap, err, err_cap, fn, user);
}

// Returns 1 once the helper has been spawned; its progress and outcome go to the log beside the
// job, and nothing here waits for it.
int host_start_rebuild_helper(const char* job) {
  if (!job || !job[0] || !g_python[0] || !g_cli_path[0]) return 0;
  std::string cli = g_cli_path;
  size_t sep = cli.find_last_of('/');
  // The script is looked for beside the CLI: "/p/tovrik/tovrik_cli.py" gives
  // "/p/tovrik/deferred_rebuild.py", and a CLI path without a slash gives "./deferred_rebuild.py".
  std::string helper = (sep == std::string::npos ? std::string(".") : cli.substr(0, sep)) + "/deferred_rebuild.py";
  char log_dir[kPathCap];
  if (!file_exists(helper.c_str()) || !parent_dir(log_dir, sizeof log_dir, job)) return 0;
  std::string log = std::string(log_dir) + "/recomp_deferred_rebuild.log";
  // posix_spawn does not search PATH, so a bare program name has to be turned into a path first,
  // using the overlay's PATH.
  std::string python = host_which(g_python);
  if (python.empty()) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so stdout is already the log when stderr is
  // made a copy of it.
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  if (g_project_root[0]) posix_spawn_file_actions_addchdir_np(&fa, g_project_root);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // A session of its own: the helper outlives this process and is not ended with its terminal or group.
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const std::string& kv : host_env_overlay()) {
    // The name keeps its '=', so an overlay entry for PATH removes "PATH=..." but not "PATHS=...".
    // Inherited entries go first, which leaves one value for each overlaid name.
    std::string name = kv.substr(0, kv.find('=') + 1);
    for (auto it = env.begin(); it != env.end();)
      it = it->compare(0, name.size(), name) == 0 ? env.erase(it) : it + 1;
    env.push_back(kv);
  }
  // These pointers refer into the strings of env, so env must not change between here and the
  // spawn.
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string job_s = job;
  char* argv[] = {python.data(), helper.data(), job_s.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, python.c_str(), &fa, &at, argv, cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  return rc == 0;
}

}  // namespace codegen_host
