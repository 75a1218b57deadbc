// The code-generation host: project paths, setup files, Python and toolchain discovery and activation, which the
// launcher uses to regenerate and rebuild the title from the player's disc. Called from the main thread during
// launcher set-up and from the launcher's job thread, one job at a time; the state below is process-wide and
// unlocked except the environment overlay, which the job thread writes while other threads may start children.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen_host_config.h"
#include "recomp_launcher.h"

namespace codegen_host {

// Capacities in characters, terminator included. A path that does not fit counts as not found, never truncated.
constexpr size_t kRootCap = 1024;
constexpr size_t kPathCap = 1100;
constexpr size_t kToolCap = 512;
constexpr size_t kBinCap = 1400;
constexpr int kMaxDiscs = 8;
constexpr int kMaxCacheBases = 12;

extern const CodegenHostConfig* g_cfg;
extern char g_project_root[kRootCap];
extern char g_exe_path[kPathCap];
extern int g_relaunch_is_helper;
extern int g_ready;
extern char g_cli_path[kPathCap];
extern char g_game_toml[kPathCap];
extern char g_python[kToolCap];
extern char g_cmake[kToolCap];
extern char g_build_dir[kPathCap];
extern char g_helper_path[kPathCap];
extern char g_toolchain_bin[kBinCap];
extern char g_cli_toolchain_bin[kBinCap];
extern char g_display[128];
extern char g_cmake_target[256];
extern char g_exe_basename[256];
extern int g_num_discs;
extern char g_disc_paths[kMaxDiscs][kRootCap];
extern char g_tc_repair_note[320];
extern char g_wizard_bios[kPathCap];
extern int g_wizard_bios_explicit;
extern int g_wizard_disc_count;
extern char g_wizard_discs[kMaxDiscs][kRootCap];
extern char g_loop_breaker_note[kRootCap];

// Clears every host variable and the environment overlay (tests start each case from process-start state).
void host_reset_state();

// Field `index` (0-13) of g_cfg, or its default where the record's rule selects one; "" when there is none.
const char* cfg_text(int index);

// ---- text and path rules ----
// Copies `src` into `dst` (capacity `cap`); 0, leaving `dst` empty, when it does not fit.
int copy_fit(char* dst, size_t cap, const char* src);
int join_path(char* out, size_t size, const char* a, const char* b);
int parent_dir(char* out, size_t size, const char* path);
const char* last_component(const char* path, char* buf, size_t size);
int file_exists(const char* path);
int dir_exists(const char* path);
int path_exists(const char* path);
// Case-insensitive (ASCII) comparisons the Parts call "without case".
int text_ieq(const char* a, const char* b);

// ---- environment overlay ----
// Variables the host sets for itself and its children. The host's own lookups read the overlay first; every child
// the host starts receives it; the process environment itself is never changed (setenv is not thread-safe).
const char* host_getenv(const char* name, std::string* keep);
void host_setenv(const char* name, const char* value);
std::vector<std::string> host_env_overlay();
// Finds a program named without "/" on the overlay's PATH; a name with "/" is returned as it is when executable.
std::string host_which(const std::string& name);

// ---- project paths ----
int discover_project_root();
int looks_like_project_root(const char* dir);
int walk_up_for_project_root(const char* start);
int try_ondrel_src_current(const char* start);
int resolve_host_exe_dir(char* out);
// Test seam: when set, the folder resolve_host_exe_dir answers instead of the executable's (test programs live
// inside the build folder, which is itself a project).
extern char g_exe_dir_override[kRootCap];
int resolve_cli_path(const char* root, char* out);
int absolutize_existing_file(char* out, const char* name);
void write_sidecar_near_exe(const char* exe_path, const char* file_name, const char* value);
// Writes `value` and a line feed into `path`; an empty or null value deletes the file instead. A name that is no
// regular file (a named pipe would hold the write until someone reads it) is left alone, with a line on standard
// error (plat_side_file_tell: once a run).
void write_line_file(const char* path, const char* value);
int mkdir_p(const char* path);
int path_is_under_dir(const char* path, const char* dir);

// ---- processes (argument vectors, never a shell) ----
// Runs a program with the caller's standard streams and waits without a limit; 1 when it started (then *code holds
// its exit code), 0 leaving *code untouched when it could not start.
int run_cmdline_wait(const std::vector<std::string>& argv, uint32_t* code);
// Same, with the program's output discarded.
int run_quiet_wait(const std::vector<std::string>& argv, uint32_t* code, const std::vector<std::string>& extra_env = {});
// Runs a program and returns the first line of its standard output (at most kPathCap - 1 characters) in `out`.
// After the output ends it waits at most 8000 ms, then kills the program's whole process group. 1 when the line
// is non-empty.
int capture_cmd_first_line(const std::vector<std::string>& argv, char* out);

// ---- setup files ----
int host_persist_setup(void* user, const char* disc, const char* bios);
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);
// The path a setup file (bios.cfg) remembers: its first line without the blanks and carriage return at its end,
// whole into `out` (kPathCap). 0 when the file is missing or the line empty; a line too long to keep is refused,
// never cut (its first characters could name another file), with a message on standard error. A name that is no
// regular file (a link to one counts) is never opened and reads as missing, with a line on standard error (once a
// run).
int setup_file_path(const char* path, char* out);
// The BIOS to generate with: the wizard's choice, else the first setup file (project root, executable's folder,
// working folder) naming an existing file; its absolute path into `out` (kPathCap), 0 for none.
int resolve_bios_arg(char* out);
int bios_backends_missing();

// ---- Python ----
int find_python();
int python_env_usable(const char* path);
int python_path_is_store(const char* path);
int python_exe_under_py_root(const char* folder, char* out, size_t size);
int store_python_localcache_mirror(const char* path, char* out);

// ---- toolchain ----
int collect_toolchain_cache_bases(char out[kMaxCacheBases][kBinCap]);
int shared_toolchain_latest_dir(char* out);
int resolve_existing_dir(const char* path, char* out);
int resolve_toolchain_bin_under(const char* folder, char* out, size_t size);
int resolve_toolchain_bin(char* out, size_t size);
int pack_root_has_cmake_direct(const char* folder);
int unwrap_toolchain_pack_root(const char* folder, char* out);
int path_is_toolchain_latest_leaf(const char* path);
int read_pack_version(const char* pack_root, char* out, size_t size);
// Version gate on two version texts (the Part's rule); pack_meets_min_version applies it to a pack's file.
int version_meets(const char* version, const char* minimum);
int pack_meets_min_version(const char* pack_root);
int toolchain_bin_is_healthy(const char* bin);
// The system's own cmake and gcc from PATH, judged by the same test with the system linker.
int system_toolchain_is_healthy();
int find_cmake();
int host_portable_cmake_ready();
void activate_toolchain_path();
int activate_installed_pack_root(const char* folder);
void write_project_toolchain_stamp(const char* bin);

// ---- toolchain repair, installation and updates ----
// Progress of a long job: fraction 0-1 (or -1 for none) and a line for the player. Null is allowed.
using HostProgressFn = void (*)(void* user, float fraction, const char* text);

// Launcher callbacks. Errors are written into `err` (capacity `cap`, the launcher passes 256) with result 0.
int host_toolchain_is_ready();
// mode 0: local packs only; 1: download when nothing local works; 2: update even when a toolchain works.
int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, size_t cap, HostProgressFn fn,
                                        void* user);
int host_toolchain_update_available(char* installed, size_t icap, char* latest, size_t lcap);
const char* host_toolchain_repair_note();

// Makes `link` a symbolic link to the folder `target`. A link already holding a pack stays; only an old link or an
// empty folder is replaced; anything else at `link` is left and the result is 0.
int junction_dir(const char* link, const char* target);
void migrate_legacy_tovrik_toolchain();
void heal_broken_toolchain_pointers();
int harvest_store_python_toolchain(int copy);
int host_install_toolchain_from_zip(const char* zip, HostProgressFn fn, void* user, char* err, size_t cap);
// Downloads the release asset and its .sha256 from the configured release host (https, or http on loopback only)
// and installs the zip only when the digests match.
int host_download_and_install_toolchain(HostProgressFn fn, void* user, char* err, size_t cap);

// Folder helpers, in-process: links are removed as links, never followed.
int remove_tree(const char* path);
int copy_tree(const char* from, const char* to);
int move_tree(const char* from, const char* to);
// Extracts every entry of a zip below `dest` with its Unix mode bits. Refuses, before writing anything, an archive
// with an absolute entry name, a ".." component or a link entry; `why` says what failed.
int extract_zip_safely(const char* zip_path, const char* dest, std::string* why);
std::string sanitize_tag(const std::string& version);
int url_is_trusted(const std::string& url);
int version_is_older(const char* installed, const char* tag);
std::string parse_latest_tag(const std::string& text);

// ---- source generation ----
// The last line and the last error-like line of a code generator run (each at most 479 characters).
struct CliNotes {
  std::string last;
  std::string last_error;
};
// The launcher's generate callback: runs `{python} {cli} generate ... --json-progress` in the project root on
// `disc`; on success `out` receives the disc path and the generate stamp is written.
int host_prepare_generate(const char* disc, char* out, size_t out_cap, char* err, size_t err_cap, HostProgressFn fn,
                          void* user);
// Has the disc-set tool record the wizard's disc set (two discs or more); never fails generation.
void host_update_disc_set(HostProgressFn fn, void* user);
void handle_progress_line(const std::string& line, HostProgressFn fn, void* user);
void cli_tail_note(CliNotes* notes, const std::string& line);
// Members of a one-line JSON object as the generator prints them: "key":"value" with no blank before the value's
// quote (a backslash makes the next character literal), and "key": number.
std::string json_line_string(const std::string& line, const char* key, size_t max_chars);
bool json_line_number(const std::string& line, const char* key, double* value);

// ---- launcher wiring ----
// The disc set handed to the launcher (numbers from 1, no labels), filled by apply for two discs or more.
extern RecompLauncherCDisc g_disc_roster[kMaxDiscs];
// Writes `text` as a JSON string: quotes and backslashes escaped, control characters as \u00XX; null gives "".
void host_json_str(std::FILE* out, const char* text);
// 1 when {root}/game.toml has an `overlay_cache = true` line (the last such line wins).
int overlay_cache_configured(const char* root);
// Reads the [game] section's `discs` array into g_disc_paths (relative paths joined to the root); the count.
int read_title_disc_set(const char* game_toml);
// Sets g_build_dir and g_exe_path (the product, no suffix) from the variable, the folders present or the default.
int resolve_build_dir_and_exe();
// The note explaining a generate within the last six hours that left sources missing; null otherwise.
const char* host_loop_breaker_note();
void host_clear_generate_stamp();
// The setup self-check report on `out`; returns the exit code (0 ready, 2 sources missing, 1 no root or config).
int host_setup_selfcheck(const CodegenHostConfig* cfg, std::FILE* out);

// ---- deferred rebuild ----
// Writes the helper's job {build folder}/recomp_deferred_rebuild.json (into `out`, g_helper_path) and sets
// g_relaunch_is_helper; the building happens after this process has exited.
int host_rebuild_game_ex(const char* disc, int pgo, char* out, size_t out_cap, char* err, size_t err_cap,
                         HostProgressFn fn, void* user);
int host_rebuild_game(const char* disc, char* out, size_t out_cap, char* err, size_t err_cap, HostProgressFn fn,
                      void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_cap, char* err, size_t err_cap, HostProgressFn fn,
                      void* user);
// Starts `{python} {cli folder}/deferred_rebuild.py {job}` in a new session, the project root as working folder,
// output appended to recomp_deferred_rebuild.log beside the job. 1 when it started.
int host_start_rebuild_helper(const char* job);

}  // namespace codegen_host

extern "C" int tovrik_codegen_host_sources_missing(const CodegenHostConfig* cfg);
// The launcher wiring's entry points (the generated title module forwards to them with its configuration).
extern "C" int tovrik_codegen_host_apply(RecompLauncherCGameInfo* info, const CodegenHostConfig* cfg);
extern "C" [[noreturn]] void tovrik_codegen_host_relaunch_or_exit(const char* disc);
