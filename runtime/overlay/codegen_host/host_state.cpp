// Code-generation host ground: the host's state, the configuration defaults, path rules, project root discovery,
// the environment overlay, child processes and the setup files disc.cfg / bios.cfg. Called by the launcher set-up
// (main thread) and its job thread; only the environment overlay is locked.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "overlay/codegen_host/codegen_host.h"
#include "platform/plat_process.h"
#include "platform/plat_side_file.h"

namespace codegen_host {

// These globals are the host's whole working state, and the functions below fill them in stages:
// configuration, project root, then the paths and tools found from it. Path helpers report failure
// with 0 and mostly leave an empty string, so a first byte of zero means "not known" throughout.
// Tools are looked up on the overlay's PATH and run under a time limit. Setup choices are written
// to several places and searched for again in a fixed order, so that they are found from whichever
// folder the program starts in.
const CodegenHostConfig* g_cfg = nullptr;
char g_project_root[kRootCap];
char g_exe_path[kPathCap];
int g_relaunch_is_helper;
int g_ready;
char g_cli_path[kPathCap];
char g_game_toml[kPathCap];
char g_python[kToolCap];
char g_cmake[kToolCap];
char g_build_dir[kPathCap];
char g_helper_path[kPathCap];
char g_toolchain_bin[kBinCap];
char g_cli_toolchain_bin[kBinCap];
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
int g_num_discs;
char g_disc_paths[kMaxDiscs][kRootCap];
char g_tc_repair_note[320];
char g_wizard_bios[kPathCap];
int g_wizard_bios_explicit;
int g_wizard_disc_count;
char g_wizard_discs[kMaxDiscs][kRootCap];
char g_loop_breaker_note[kRootCap];

static std::mutex s_env_lock;
static std::map<std::string, std::string> s_env;  // guarded by s_env_lock

// Returns the host to its state before any configuration was seen, including the executable folder
// override and the overlay. Only the overlay is cleared under a lock, so no job may be using the
// other globals at this time.
void host_reset_state() {
  g_cfg = nullptr;
  g_project_root[0] = g_exe_path[0] = g_cli_path[0] = g_game_toml[0] = 0;
  g_python[0] = g_cmake[0] = g_build_dir[0] = g_helper_path[0] = 0;
  g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_display[0] = g_cmake_target[0] = g_exe_basename[0] = 0;
  g_relaunch_is_helper = g_ready = g_num_discs = g_wizard_bios_explicit = g_wizard_disc_count = 0;
  std::memset(g_disc_paths, 0, sizeof g_disc_paths);
  std::memset(g_wizard_discs, 0, sizeof g_wizard_discs);
  g_tc_repair_note[0] = g_wizard_bios[0] = g_loop_breaker_note[0] = 0;
  g_exe_dir_override[0] = 0;
  std::lock_guard<std::mutex> lk(s_env_lock);
  s_env.clear();
}

// ---- configuration ----

static const char* const k_defaults[14] = {
    "Game", "TOVRIK_PROJECT_ROOT", "TOVRIK_BUILD_DIR", "TOVRIK_FORCE_SETUP", "tovrik/tovrik_cli.py", "game.toml",
    "game.toml", "generated/SLZZ_562.08_dispatch.c", "build", nullptr, nullptr, nullptr,
    "Uses your disc with the local tovrik SDK to regenerate generated/, then quits and rebuilds via a helper so the "
    "running program is not locked.",
    "Regenerates generated/ with the local tovrik SDK. Build dir could not be resolved — rebuild manually, then "
    "relaunch."};

// Index is the position of a text in k_defaults, and an index outside 0 to 13 gives an empty
// string. The result is not null for any index, so callers can use it directly.
const char* cfg_text(int index) {
  if (index < 0 || index > 13) return "";
  const char* v = nullptr;
  if (g_cfg) {
    // The configuration is read as an array starting at display_name. Its text members must
    // therefore stay adjacent and in the same order as k_defaults.
    const char* const* fields = &g_cfg->display_name;
    v = fields[index];
  }
  // For the two long texts an empty string in the configuration is kept and shows nothing; for the
  // other entries an empty string means "use the default".
  if (index >= 12) return v ? v : k_defaults[index];
  if (v && v[0]) return v;
  return k_defaults[index] ? k_defaults[index] : "";
}

// ---- text and path rules ----

int copy_fit(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return 0;
  dst[0] = 0;
  if (!src) return 0;
  size_t n = std::strlen(src);
  // Text is copied whole or not at all, because a shortened path could name another file. With cap
  // 4, "abc" fits with its terminator and "abcd" leaves dst empty and returns 0.
  if (n + 1 > cap) return 0;
  std::memcpy(dst, src, n + 1);
  return 1;
}

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// Joins with one '/' unless a already ends in a separator; an empty a adds none, so b stays
// relative. Neither input may be out itself, which is emptied before they are read.
int join_path(char* out, size_t size, const char* a, const char* b) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  std::string s = a ? a : "";
  if (!s.empty() && !is_sep(s.back())) s += '/';
  s += b ? b : "";
  if (s.empty() || s.size() + 1 > size) return 0;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return 1;
}

// Works on the text alone and ignores trailing separators: "/a/b/" gives "/a", and a bare "x"
// gives ".". Callers that climb must stop when the result equals the input, as it does for "/" and
// ".".
int parent_dir(char* out, size_t size, const char* path) {
  std::string s = path ? path : "";
  while (!s.empty() && is_sep(s.back())) s.pop_back();
  while (!s.empty() && !is_sep(s.back())) s.pop_back();
  // A path directly under "/" keeps the root, so the parent of "/x" is "/" and the parent of "/" is "/".
  bool absolute = path && is_sep(path[0]);
  while (!s.empty() && is_sep(s.back())) s.pop_back();
  if (s.empty()) s.assign(1, absolute ? '/' : '.');
  return copy_fit(out, size, s.c_str());
}

// The result is buf, so it lives only as long as the caller's buffer. A name that does not fit
// gives an empty string.
const char* last_component(const char* path, char* buf, size_t size) {
  std::string s = path ? path : "";
  while (!s.empty() && is_sep(s.back())) s.pop_back();
  size_t k = s.find_last_of("/\\");
  std::string last = k == std::string::npos ? s : s.substr(k + 1);
  if (!copy_fit(buf, size, last.c_str())) buf[0] = 0;
  return buf;
}

// Accepts anything that is not a directory and follows symbolic links, so a dangling link counts
// as absent.
int file_exists(const char* path) {
  struct stat st;
  return path && path[0] && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int dir_exists(const char* path) {
  struct stat st;
  return path && path[0] && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int path_exists(const char* path) {
  struct stat st;
  return path && path[0] && ::stat(path, &st) == 0;
}

int text_ieq(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 0;
  // The loop ends at the shorter text, so both must be at their terminator here: "abc" and "abcd"
  // are not equal.
  return *a == *b;
}

// ---- environment overlay ----

const char* host_getenv(const char* name, std::string* keep) {
  {
    std::lock_guard<std::mutex> lk(s_env_lock);
    auto it = s_env.find(name);
    if (it != s_env.end()) {
      *keep = it->second;
      return keep->c_str();
    }
  }
  return std::getenv(name);
}

// Changes only the overlay, not the process environment. Readers must use host_getenv, and child
// processes must be given host_env_overlay, to see the value. Null is stored as an empty string
// and does not remove the name.
void host_setenv(const char* name, const char* value) {
  std::lock_guard<std::mutex> lk(s_env_lock);
  s_env[name] = value ? value : "";
}

std::vector<std::string> host_env_overlay() {
  std::lock_guard<std::mutex> lk(s_env_lock);
  std::vector<std::string> out;
  for (const auto& [k, v] : s_env) out.push_back(k + "=" + v);
  return out;
}

std::string host_which(const std::string& name) {
  if (name.empty()) return "";
  // A name with a slash is tested as a path and is not searched for on PATH.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  std::string keep;
  const char* path = host_getenv("PATH", &keep);
  std::string p = path ? path : "";
  size_t at = 0;
  for (;;) {
    size_t colon = p.find(':', at);
    std::string dir = p.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // Empty PATH entries are skipped, so a leading, trailing or doubled colon does not bring in
    // the current directory.
    if (!dir.empty()) {
      std::string cand = dir + "/" + name;
      if (file_exists(cand.c_str()) && ::access(cand.c_str(), X_OK) == 0) return cand;
    }
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return "";
}

// Child processes look their program up on the overlay's PATH, which posix_spawnp would not read.
static std::vector<std::string> resolved_argv(const std::vector<std::string>& argv) {
  std::vector<std::string> a = argv;
  if (!a.empty() && a[0].find('/') == std::string::npos) {
    std::string full = host_which(a[0]);
    // A program that is not found keeps its name, so the start of the process deals with the
    // failure.
    if (!full.empty()) a[0] = full;
  }
  return a;
}

static std::vector<std::string> child_env(const std::vector<std::string>& extra) {
  std::vector<std::string> env = host_env_overlay();
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// ---- project paths ----

int looks_like_project_root(const char* dir) {
  char marker[kPathCap];
  char cli[kPathCap];
  return dir && dir[0] && join_path(marker, sizeof marker, dir, cfg_text(5)) && file_exists(marker) &&
         resolve_cli_path(dir, cli);
}

// The configured CLI is tried first, then the standard location. out must hold kPathCap bytes.
int resolve_cli_path(const char* root, char* out) {
  char cand[kPathCap];
  if (join_path(cand, sizeof cand, root, cfg_text(4)) && file_exists(cand)) return copy_fit(out, kPathCap, cand);
  if (join_path(cand, sizeof cand, root, "tovrik/tovrik_cli.py") && file_exists(cand))
    return copy_fit(out, kPathCap, cand);
  return 0;
}

// Tests start itself and then its parents, ten folders at most. g_project_root is set only on
// success.
int walk_up_for_project_root(const char* start) {
  if (!start || !start[0]) return 0;
  char cur[kRootCap];
  if (!copy_fit(cur, sizeof cur, start)) return 0;
  for (int i = 0; i < 10; ++i) {
    if (looks_like_project_root(cur)) return copy_fit(g_project_root, sizeof g_project_root, cur);
    char up[kRootCap];
    // At the top the parent equals the folder itself, which ends the climb before the limit.
    if (!parent_dir(up, sizeof up, cur) || std::strcmp(up, cur) == 0) break;
    std::memcpy(cur, up, sizeof cur);
  }
  return 0;
}

// Finds a source tree that sits beside a "releases" folder. From "/opt/x/releases/v1" the parent's
// last component is "releases", so "/opt/x/src/current" is tried.
int try_ondrel_src_current(const char* start) {
  if (!start || !start[0]) return 0;
  std::string f = start;
  for (int i = 0; i < 8; ++i) {
    char p[kPathCap], lf[kPathCap], lp[kPathCap], cand[kPathCap];
    if (!parent_dir(p, sizeof p, f.c_str())) return 0;
    if (text_ieq(last_component(f.c_str(), lf, sizeof lf), "releases") &&
        join_path(cand, sizeof cand, p, "src/current") && looks_like_project_root(cand))
      return copy_fit(g_project_root, sizeof g_project_root, cand);
    if (text_ieq(last_component(p, lp, sizeof lp), "releases")) {
      char pp[kPathCap];
      if (parent_dir(pp, sizeof pp, p) && join_path(cand, sizeof cand, pp, "src/current") &&
          looks_like_project_root(cand))
        return copy_fit(g_project_root, sizeof g_project_root, cand);
    }
    if (f == p) break;
    f = p;
  }
  return 0;
}

char g_exe_dir_override[kRootCap];

int resolve_host_exe_dir(char* out) {
  if (g_exe_dir_override[0]) return copy_fit(out, kRootCap, g_exe_dir_override);
  char exe[kPathCap];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  // readlink does not write a terminator, and a result that fills the buffer may have been cut
  // short. Refusing that case also leaves room for the zero added next.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof exe) return 0;
  exe[n] = 0;
  return parent_dir(out, kRootCap, exe);
}

// The order is the environment setting, the current directory, then the executable's folder. A
// setting that does not name a project root is passed over and the search goes on.
int discover_project_root() {
  g_project_root[0] = 0;
  std::string keep;
  const char* env = host_getenv(cfg_text(1), &keep);
  if (env && env[0] && looks_like_project_root(env) && copy_fit(g_project_root, sizeof g_project_root, env))
    return 1;
  char cwd[kRootCap];
  if (::getcwd(cwd, sizeof cwd) && cwd[0] && (walk_up_for_project_root(cwd) || try_ondrel_src_current(cwd)))
    return 1;
  char exe_dir[kRootCap];
  if (resolve_host_exe_dir(exe_dir) && (walk_up_for_project_root(exe_dir) || try_ondrel_src_current(exe_dir)))
    return 1;
  g_project_root[0] = 0;
  return 0;
}

// Makes the path absolute and removes "." and ".." by text only. Symbolic links are not resolved,
// and the file need not exist.
static int full_path(char* out, size_t cap, const char* p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  if (ec) return 0;
  return copy_fit(out, cap, a.lexically_normal().string().c_str());
}

// A relative name is tried from the current directory, then from the project root, then from the
// executable's folder, and the first existing file wins. out must hold kPathCap bytes and must not
// be name, because it is emptied first.
int absolutize_existing_file(char* out, const char* name) {
  out[0] = 0;
  if (!name || !name[0]) return 0;
  bool relative = !is_sep(name[0]);
  char cands[3][kPathCap];
  int n = 0;
  // n grows only when the copy fits, so a candidate that is too long is left out and its slot is
  // used by the next one.
  if (copy_fit(cands[n], kPathCap, name)) ++n;
  if (relative && g_project_root[0] && join_path(cands[n], kPathCap, g_project_root, name)) ++n;
  char exe_dir[kPathCap];
  if (relative && g_exe_path[0] && parent_dir(exe_dir, sizeof exe_dir, g_exe_path) &&
      join_path(cands[n], kPathCap, exe_dir, name))
    ++n;
  for (int i = 0; i < n; ++i) {
    if (!file_exists(cands[i])) continue;
    if (!full_path(out, kPathCap, cands[i])) copy_fit(out, kPathCap, cands[i]);
    return out[0] != 0;
  }
  return 0;
}

// An empty value removes the file, so clearing a setting leaves no old line to be read back.
void write_line_file(const char* path, const char* value) {
  if (!value || !value[0]) {
    ::unlink(path);
    return;
  }
  std::string why;
  if (!plat_side_file_writable(path, &why)) return plat_side_file_tell("tovrik-codegen: ", path, why, "not written");
  std::FILE* f = std::fopen(path, "w");
  if (!f) return;
  std::fputs(value, f);
  std::fputs("\n", f);
  std::fclose(f);
}

void write_sidecar_near_exe(const char* exe_path, const char* file_name, const char* value) {
  if (!exe_path || !exe_path[0] || !file_name || !file_name[0]) return;
  char dir[kPathCap], target[kPathCap];
  if (!parent_dir(dir, sizeof dir, exe_path) || !join_path(target, sizeof target, dir, file_name)) return;
  write_line_file(target, value);
}

// Creates each parent in turn and ignores failures on the way, since most parents already exist.
// Only the end result counts: the folder was made now or is already a directory.
int mkdir_p(const char* path) {
  if (!path || !path[0] || std::strlen(path) >= kBinCap) return 0;
  std::string p = path;
  for (size_t i = 1; i < p.size(); ++i)
    if (is_sep(p[i]) && !is_sep(p[i - 1])) ::mkdir(p.substr(0, i).c_str(), 0777);
  if (::mkdir(path, 0777) == 0) return 1;
  return dir_exists(path);
}

// Compares normalised paths without regard to letter case, and a folder counts as being under
// itself.
int path_is_under_dir(const char* path, const char* dir) {
  if (!path || !dir) return 0;
  char fp[kBinCap], fd[kBinCap];
  if (!full_path(fp, sizeof fp, path) || !full_path(fd, sizeof fd, dir)) return 0;
  size_t nd = std::strlen(fd);
  while (nd > 1 && is_sep(fd[nd - 1])) fd[--nd] = 0;
  if (std::strlen(fp) < nd) return 0;
  for (size_t i = 0; i < nd; ++i)
    if (std::tolower(static_cast<unsigned char>(fp[i])) != std::tolower(static_cast<unsigned char>(fd[i]))) return 0;
  // The prefix must end at a component boundary: for dir "/a/b", the path "/a/bc" has 'c' at index
  // 4 and is refused. The root needs its own test because its separator is already part of the
  // prefix.
  return fp[nd] == 0 || is_sep(fp[nd]) || (nd == 1 && is_sep(fd[0]));
}

// ---- processes ----

// The name a stopped tool is reported by: its program's file name.
static std::string tool_name(const std::vector<std::string>& argv) {
  return argv.empty() ? std::string() : std::filesystem::path(argv[0]).filename().string();
}

// The result tells only whether the program started; its exit status goes to code, which may be
// null.
int run_cmdline_wait(const std::vector<std::string>& argv, uint32_t* code) {
  PlatSpawnOptions opt;
  opt.capture_output = false;
  opt.env_set = child_env({});
  PlatProcess* p = plat_process_start(resolved_argv(argv), opt, nullptr);
  if (!p) return 0;
  bool timed_out = false;
  uint32_t rc = plat_process_wait(p, plat_tool_wait_ms(), &timed_out);
  if (timed_out) {
    plat_process_kill(p);
    plat_tool_note_stopped(tool_name(argv));
    // A stopped tool is given the cannot-start value, which becomes exit code 1 below, so callers
    // see it as an ordinary failure.
    rc = PLAT_EXIT_CANNOT_START;
  }
  plat_process_free(p);
  if (code) *code = rc == PLAT_EXIT_CANNOT_START ? 1 : rc;
  return 1;
}

int run_quiet_wait(const std::vector<std::string>& argv, uint32_t* code, const std::vector<std::string>& extra_env) {
  PlatSpawnOptions opt;
  opt.env_set = child_env(extra_env);
  PlatRunResult r = plat_run(resolved_argv(argv), opt, nullptr, nullptr, plat_tool_wait_ms());
  if (r.timed_out) plat_tool_note_stopped(tool_name(argv));
  // A result of 0 is kept for a program that could not be started, which needs both the special
  // exit code and an error text. The code without a text is reported as a run that failed with 1.
  if (r.exit_code == PLAT_EXIT_CANNOT_START && !r.error.empty()) return 0;
  if (code) *code = r.exit_code == PLAT_EXIT_CANNOT_START ? 1 : r.exit_code;
  return 1;
}

// Returns 1 when the first line has text, whatever the program's exit status was. out must hold
// kPathCap bytes.
int capture_cmd_first_line(const std::vector<std::string>& argv, char* out) {
  out[0] = 0;
  PlatSpawnOptions opt;
  opt.capture_stderr = false;
  opt.env_set = child_env({});
  PlatProcess* p = plat_process_start(resolved_argv(argv), opt, nullptr);
  if (!p) return 0;
  std::string line;
  bool done = false;
  char buf[512];
  while (!done) {
    int n = plat_process_read(p, buf, sizeof buf, plat_tool_wait_ms());
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        done = true;
        break;
      }
      // The line stops growing at kPathCap - 1 characters, so the copy_fit at the end has room for
      // it.
      if (buf[i] != '\r' && line.size() < kPathCap - 1) line += buf[i];
    }
  }
  bool timed_out = false;
  // The read loop also ends when no output came within the time limit, so the deadline is tested
  // here before the normal wait for the program's end.
  if (plat_tool_deadline_passed()) {
    plat_process_kill(p);
    plat_tool_note_stopped(tool_name(argv));
  }
  plat_process_wait(p, 8000, &timed_out);
  // A program that closed its output but keeps running is ended with everything it started, not left behind.
  if (timed_out) plat_process_kill(p);
  plat_process_free(p);
  copy_fit(out, kPathCap, line.c_str());
  return out[0] != 0;
}

// ---- setup files ----

// The four places the launcher's setup files live, in the order they are written.
static void write_setup_file_everywhere(const char* file_name, const char* value) {
  char path[kPathCap];
  if (g_project_root[0] && join_path(path, sizeof path, g_project_root, file_name)) write_line_file(path, value);
  // This name has no folder, so the file goes to the current directory. Places may coincide, in
  // which case the same text is written again.
  write_line_file(file_name, value);
  if (g_exe_path[0]) write_sidecar_near_exe(g_exe_path, file_name, value);
  char exe_in_build[kPathCap];
  // This path is built only so that its parent can be taken: a product name such as "bin/game"
  // puts the file in the build folder's bin.
  if (g_build_dir[0] && join_path(exe_in_build, sizeof exe_in_build, g_build_dir, g_exe_basename[0] ? g_exe_basename : cfg_text(10)))
    write_sidecar_near_exe(exe_in_build, file_name, value);
}

// Null leaves the BIOS choice alone. An empty path, or one that names no existing file, clears the
// choice and so removes bios.cfg from the setup places.
static void persist_bios(const char* bios) {
  if (!bios) return;
  g_wizard_bios_explicit = 1;
  char abs[kPathCap];
  if (bios[0] && absolutize_existing_file(abs, bios))
    copy_fit(g_wizard_bios, sizeof g_wizard_bios, abs);
  else
    g_wizard_bios[0] = 0;
  write_setup_file_everywhere("bios.cfg", g_wizard_bios);
}

int host_persist_setup(void*, const char* disc, const char* bios) {
  persist_bios(bios);
  // An empty disc keeps the remembered one, whereas an empty BIOS path has already cleared its
  // setting above.
  if (!disc || !disc[0]) return 0;
  write_setup_file_everywhere("disc.cfg", disc);
  return 0;
}

int host_persist_setup_discs(void*, const char* const* discs, int count, const char* bios) {
  persist_bios(bios);
  if (!discs || count <= 0) return 0;
  int n = count < kMaxDiscs ? count : kMaxDiscs;
  g_wizard_disc_count = 0;
  std::string joined;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const char* d = discs[i] ? discs[i] : "";
    if (!copy_fit(g_wizard_discs[i], kRootCap, d)) g_wizard_discs[i][0] = 0;
    if (g_wizard_discs[i][0]) {
      // The count reaches to the last filled slot and not to the number of filled slots: "a.cue",
      // "" and "c.cue" give 3 and are joined with an empty line between them, so each disc keeps
      // its position.
      g_wizard_disc_count = i + 1;
      any = true;
    }
    if (i) joined += '\n';
    joined += g_wizard_discs[i];
  }
  // With no disc at all, or with text over the limit, disc.cfg keeps its earlier content, although
  // the wizard state above has already changed.
  if (!any || joined.size() > 8237) return 0;
  write_setup_file_everywhere("disc.cfg", joined.c_str());
  return 0;
}

// Reads the path remembered on the file's first line and trims trailing blanks. Only a refused
// file is reported; other results without a line quietly give 0. The path is not checked for
// existence here.
int setup_file_path(const char* path, char* out) {
  out[0] = 0;
  std::string line, why;
  const PlatSideFile got = plat_side_file_first_line(path, kPlatSideFileLineMax, &line, &why);
  if (got == PlatSideFile::Refused) plat_side_file_tell("tovrik-codegen: ", path, why, "read as if it were missing");
  if (got != PlatSideFile::Line) return 0;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  // A path that is too long is reported and refused, since a shortened one could name a different
  // file.
  if (line.size() >= kPathCap) {
    std::fprintf(stderr, "tovrik-codegen: %s: the path it remembers is longer than the %zu characters the "
                         "code-generation host keeps; not used\n", path, kPathCap - 1);
    return 0;
  }
  return copy_fit(out, kPathCap, line.c_str()) && out[0];
}

// The wizard's choice comes first, then bios.cfg in the project root, beside the executable and in
// the current directory. out is empty when none of them leads to an existing file.
int resolve_bios_arg(char* out) {
  char abs[kPathCap];
  if (g_wizard_bios[0] && absolutize_existing_file(abs, g_wizard_bios)) {
    copy_fit(g_wizard_bios, sizeof g_wizard_bios, abs);
    return copy_fit(out, kPathCap, abs);
  }
  char files[3][kPathCap];
  int n = 0;
  if (g_project_root[0] && join_path(files[n], kPathCap, g_project_root, "bios.cfg")) ++n;
  char exe_dir[kPathCap];
  if (g_exe_path[0] && parent_dir(exe_dir, sizeof exe_dir, g_exe_path) &&
      join_path(files[n], kPathCap, exe_dir, "bios.cfg"))
    ++n;
  copy_fit(files[n++], kPathCap, "bios.cfg");
  for (int i = 0; i < n; ++i) {
    char line[kPathCap];
    // A bios.cfg whose file no longer exists does not end the search; the next place is tried.
    if (setup_file_path(files[i], line) && absolutize_existing_file(abs, line))
      return copy_fit(out, kPathCap, abs);
  }
  out[0] = 0;
  return 0;
}

static int file_has_line_with(const char* path, const char* needle) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[4096];
  int found = 0;
  while (!found && std::fgets(line, sizeof line, f)) found = std::strstr(line, needle) != nullptr;
  std::fclose(f);
  return found;
}

int bios_backends_missing() {
  char dir[kPathCap];
  if (!join_path(dir, sizeof dir, g_project_root, "tovrik/generated")) return 1;
  const std::string list = "OpenBIOS";
  size_t at = 0;
  while (at <= list.size()) {
    size_t bar = list.find('|', at);
    std::string name = list.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    // After the last name, at moves one past the end of the list, which ends the loop.
    at = bar == std::string::npos ? list.size() + 1 : bar + 1;
    if (name.empty() || name.size() > 511) continue;
    char full[kPathCap], disp[kPathCap];
    if (!join_path(full, sizeof full, dir, (name + "_full.c").c_str()) ||
        !join_path(disp, sizeof disp, dir, (name + "_dispatch.c").c_str()))
      return 1;
    if (file_exists(full) && file_has_line_with(disp, (name + "_psx_bios_backend").c_str())) return 0;
  }
  return 1;
}

}  // namespace codegen_host

extern "C" int tovrik_codegen_host_sources_missing(const CodegenHostConfig* cfg) {
  using namespace codegen_host;
  if (!cfg || !cfg->cmake_target || !cfg->exe_basename) return 0;
  // Stored before the root search, because discovery and the path checks read their names through
  // cfg_text.
  g_cfg = cfg;
  // An undiscovered root also gives 0, so a caller that must tell this from "sources present" has
  // to look at g_project_root afterwards, as host_setup_selfcheck does.
  if (!g_project_root[0] && !discover_project_root()) return 0;
  char disp[kPathCap];
  if (!join_path(disp, sizeof disp, g_project_root, cfg_text(7)) || !file_exists(disp)) return 1;
  return bios_backends_missing();
}
