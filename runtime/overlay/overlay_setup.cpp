// The overlay pipeline set-up worker and its pure helpers (capture path, environment files, command builder), and
// the front end's start/join of the worker. The worker runs on its own thread before boot and touches only the
// overlay pipeline; the front end joins it on the main thread.
#include "overlay/overlay_setup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "host/host_frontend2.h"
#include "host/host_startup.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_loader.h"
#include "psx_contract.h"

namespace fs = std::filesystem;

namespace TovrikV4::overlay_setup {
namespace {

// Prepares overlay capture, the shard loader and the shard compiler on one worker thread before
// boot. host_overlay_worker_start copies the settings into an Inputs value, run works through
// them, and host_overlay_worker_join waits and returns any error text. In run each step feeds the
// next: the capture path goes into the compile command, and the toolchain probe decides the
// backend, which decides the command. Automatic capture is turned on only once a command is
// configured. Environment values are read through env, which makes an unset variable and an empty
// one the same.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Only the first character counts: "1" and "yes" are on, while "0", "01" and an empty value are
// off.
bool env_on(const char* name) {
  const std::string v = env(name);
  return !v.empty() && v[0] != '0';
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// Reads one environment file; true when it named either key.
bool read_env_file(const fs::path& file, std::string* captures, std::string* root) {
  // Returns whether a key was named, not whether it had a value: "PSX_OVERLAY_CAPTURES=" still
  // ends the caller's search. A key the file does not name leaves its output untouched, and of
  // repeated keys the last wins.
  std::ifstream f(file);
  if (!f) return false;
  bool found = false;
  for (std::string line; std::getline(f, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first equals sign, so the value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // Strips one matching pair of quotes; the size test keeps a lone quote character from being
    // taken for a pair. Text after the closing quote leaves the value unstripped.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    if (key == "PSX_OVERLAY_CAPTURES") *captures = value, found = true;
    else if (key == "PSX_OVERLAY_CAPTURE_ROOT") *root = value, found = true;
  }
  return found;
}

// Quoted for the command splitter: inside double quotes only these four characters are special.
std::string quote(const fs::path& p) {
  // A path such as a"b$c becomes "a\"b\$c", so it reaches the command as one argument even with
  // spaces in it.
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

fs::path resolve_overlay_capture_path(const std::string& value, const fs::path& base) {
  const fs::path v(value);
  return v.is_absolute() ? v : base / v;
}

// Precedence is a captures path, then a capture root, then a file beside the executable. If either
// variable is set in the environment, no file is read and relative values resolve against the
// project root.
fs::path capture_path_for(const Inputs& in) {
  std::string captures = env("PSX_OVERLAY_CAPTURES"), root = env("PSX_OVERLAY_CAPTURE_ROOT");
  fs::path base = in.project_root;
  if (captures.empty() && root.empty()) {
    std::vector<fs::path> files;
    if (!in.project_root.empty()) files = {in.project_root / ".tovrik.env", in.project_root / ".env"};
    fs::path dir = in.exe_dir;
    // Climbs at most eight folders, stopping at the root: /opt/game/bin adds the files of
    // /opt/game/bin, /opt/game, /opt and /. A bare relative folder has no parent and adds just
    // one.
    for (int i = 0; i < 8 && !dir.empty(); i++) {
      files.push_back(dir / ".tovrik.env");
      if (dir == dir.root_path() || !dir.has_parent_path() || dir.parent_path() == dir) break;
      dir = dir.parent_path();
    }
    for (const fs::path& f : files) {
      // The first file naming a key wins and later ones are not merged in. Its own folder becomes
      // the base, so a relative value means the same wherever the program is started from.
      if (read_env_file(f, &captures, &root)) {
        base = f.parent_path();
        break;
      }
    }
  }
  if (!captures.empty()) return resolve_overlay_capture_path(captures, base);
  // A root holds one folder per game: "store" with base /p and game id X gives
  // /p/store/X/overlay_captures.json.
  if (!root.empty()) return resolve_overlay_capture_path(root, base) / in.game_id / "overlay_captures.json";
  return in.exe_dir / "overlay_captures.json";
}

// Every path is quoted, but `compiler` goes in bare, so it must be a plain word; run passes "gcc"
// or "tcc".
std::string build_command(const Inputs& in, const std::string& compiler, const fs::path& capture_path,
                          const std::string& gcc_path) {
  const fs::path tc = in.exe_dir / "overlay_toolchain";
  std::string cmd = quote(tc / "python" / "bin" / "python3") + " " + quote(tc / "compile_overlays.py");
  cmd += " --captures " + quote(capture_path);
  cmd += " --game-toml " + (in.game_toml.empty() ? quote("game.toml") : quote(in.game_toml));
  cmd += " --recompiler " + quote(tc / "codegen" / "codegen.py");
  cmd += " --runtime-include " + quote(tc / "include");
  cmd += " --project-root " + quote(tc);
  // Must stay the same folder that run gives to overlay_loader_init, or new shards would land
  // outside the cache the loader scans.
  cmd += " --out-dir " + quote(in.exe_dir / "cache");
  if (g_psx_cps_mode) cmd += " --cps";
  cmd += " --jobs 2 --compiler " + compiler;
  if (compiler == "gcc" && !gcc_path.empty()) cmd += " --gcc " + quote(gcc_path);
  if (compiler == "tcc") cmd += " --tcc " + quote(tc / "tcc" / "tcc");
  return cmd;
}

void run(const Inputs& in) {
  const fs::path fallback = in.exe_dir / "overlay_captures.json";
  // 1. The capture path.
  fs::path capture = capture_path_for(in);
  std::error_code ec;
  fs::create_directories(capture.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "tovrik: cannot create overlay capture store %s: %s\n", capture.parent_path().c_str(),
                 ec.message().c_str());
    capture = fallback;
  } else {
    capture = capture.lexically_normal();
  }
  if (!overlay_capture_set_path(capture.c_str())) {
    capture = fallback;
    // The fallback was refused too, so there is nowhere to capture to; the exception ends the
    // worker's run and its text reaches the front end through the join.
    if (!overlay_capture_set_path(capture.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  overlay_capture_set_enabled(1);
  std::printf("tovrik: additive overlay capture store = %s (+ .d history)\n", capture.c_str());

  // 2. History and loader.
  std::string persist;
  if (in.history && !in.persist_dir.empty()) {
    // An absolute persist_dir replaces the project root in this join. If the folder cannot be
    // created, `persist` stays empty and null is passed below, while the history flag is still
    // handed on.
    const fs::path p = in.project_root / in.persist_dir;
    fs::create_directories(p, ec);
    if (ec) std::fprintf(stderr, "tovrik: cannot create overlay capture history %s: %s\n", p.c_str(), ec.message().c_str());
    else persist = p.string();
  }
  overlay_capture_configure_history(in.history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                    in.game_id.c_str());
  const fs::path cache = in.exe_dir / "cache";
  overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.config_hash);
  for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
  if (!in.native_block.empty())
    std::printf("tovrik: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                in.native_block.size() == 1 ? "y" : "ies");
  // Stays off unless a compile command is configured further down.
  overlay_autocapture_set_enabled(0);

  // 3. Toolchain probe.
  const fs::path tc = in.exe_dir / "overlay_toolchain";
  // The error-code form makes an unreadable path count as absent instead of throwing out of the
  // worker.
  const bool python = fs::exists(tc / "python" / "bin" / "python3", ec);
  const bool hash_ok = autocompile_check_toolchain_hash((tc / "include").c_str(), overlay_loader_codegen_hash()) != 0;
  // The bundled toolchain needs its Python and a hash matching the loader's code generator; the
  // environment switch waives only the hash.
  const bool local = python && (env_on("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") || hash_ok);
  std::string gcc_path;
  {
    // Only the first line is used. A path that does not exist leaves gcc_path empty, and the
    // command then carries no --gcc.
    std::ifstream note(tc / "compiler.txt");
    std::string line;
    if (note && std::getline(note, line)) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (!line.empty() && fs::exists(line, ec)) gcc_path = line;
    }
  }
  // gcc counts as available only with both something to run it, the bundled toolchain or the
  // title's own command, and a compiler that was found.
  const bool native = (local || in.has_gcc_cmd) && (autocompile_toolchain_available() || !gcc_path.empty());
  const int backend = overlay_backend_resolve(in.backend.empty() ? nullptr : in.backend.c_str(), native ? 1 : 0);

  // 4-5. The command. A player on the bundled toolchain has no overlay_autocompile_cmd to check: the failure
  // warning names the compiler the toolchain runs.
  std::string cmd, note;
  // 3 is tcc; the other branch is gcc. In both, the title's own command goes before the bundled
  // toolchain, and `cmd` stays empty when neither can be used.
  if (backend == 3) {
    if (in.has_tcc_cmd) {
      cmd = in.tcc_cmd;
    } else if (local && !fs::exists(tc / "tcc" / "tcc", ec)) {
      // Without gcc the tier falls to tcc; without tcc either, every run would fail.
      std::printf("tovrik: overlay shards cannot be built: no C compiler for them (gcc, or tcc in %s); overlays "
                  "stay interpreted\n",
                  tc.c_str());
    } else if (local) {
      cmd = build_command(in, "tcc", capture, gcc_path);
      note = "  The bundled toolchain compiles with " + (tc / "tcc" / "tcc").string() + ": it must exist and run.";
      std::printf("tovrik: tcc tier using bundled toolchain (%s)\n", tc.c_str());
    } else {
      std::printf("tovrik: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n", tc.c_str());
    }
  } else {
    if (in.has_gcc_cmd) {
      cmd = in.gcc_cmd;
    } else if (local) {
      cmd = build_command(in, "gcc", capture, gcc_path);
      note = "  The bundled toolchain compiles with the C compiler " + (tc / "compiler.txt").string() + " names (" +
             (gcc_path.empty() ? std::string("none that exists: gcc from PATH") : gcc_path) +
             "): it must exist and run.";
      std::printf("tovrik: gcc tier using bundled toolchain (%s) with %s\n", tc.c_str(),
                  gcc_path.empty() ? "gcc from PATH" : gcc_path.c_str());
    } else {
      std::printf("tovrik: overlay shards cannot be built: %s at %s; overlays stay interpreted\n",
                  python && !hash_ok ? "the overlay toolchain is another build's" : "no overlay toolchain",
                  tc.c_str());
    }
  }
  // Replaces whatever was chosen, even nothing, so compiling can be enabled without a bundled
  // toolchain. The note is dropped because it names a compiler this command may not run. The off
  // switch below still wins over it.
  const std::string over = env("PSX_OVERLAY_AUTOCOMPILE_CMD");
  if (!over.empty()) {
    cmd = over;
    note.clear();
    std::printf("tovrik: overlay autocompile command overridden by environment\n");
  }
  if (env_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
    std::printf("tovrik: overlay autocompile disabled by environment\n");
  } else if (!cmd.empty()) {
    autocompile_set_cache_paths(cache.c_str(), capture.c_str());
    const std::string cwd_env = env("PSX_OVERLAY_AUTOCOMPILE_CWD");
    const std::string cwd = !cwd_env.empty() ? cwd_env : in.project_root.string();
    autocompile_configure(cmd.c_str(), cwd.empty() ? nullptr : cwd.c_str());
    autocompile_set_toolchain_note(note.c_str());
    overlay_autocapture_set_enabled(1);
    std::printf("tovrik: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                cache.c_str(), capture.c_str());
    // Comes last so that anything it resumes finds the paths, command, note and capture switch
    // already set.
    autocompile_resume_if_pending();
  }
  std::fflush(stdout);
  // 6. The provider.
  code_provider_init(in.backend.empty() ? nullptr : in.backend.c_str(), native ? 1 : 0);
}

}  // namespace TovrikV4::overlay_setup

namespace {
// Being joinable doubles as the "already started" mark. It must be joined before the program ends,
// since destroying a joinable std::thread terminates the process.
std::thread s_worker;
std::string s_worker_error;  // written by the worker, read after the join
}  // namespace

// Does nothing when the overlay cache is off or an earlier worker has not been joined yet.
void host_overlay_worker_start(HostStartup& ctx) {
  if (!ctx.overlay_cache || s_worker.joinable()) return;
  TovrikV4::overlay_setup::Inputs in;
  in.exe_dir = ctx.exe_dir.empty() ? fs::path(".") : ctx.exe_dir;
  in.project_root = ctx.overlay.project_root;
  in.game_toml = ctx.game_config_path;
  in.game_id = ctx.title_id;
  in.history = ctx.overlay.capture_history;
  in.persist_dir = ctx.overlay.capture_persist_dir;
  in.config_hash = ctx.config_hash;
  in.native_block = ctx.overlay.native_block;
  in.backend = ctx.overlay.backend;
  in.has_gcc_cmd = ctx.overlay.has_autocompile_cmd;
  in.gcc_cmd = ctx.overlay.autocompile_cmd;
  in.has_tcc_cmd = ctx.overlay.has_autocompile_cmd_tcc;
  in.tcc_cmd = ctx.overlay.autocompile_cmd_tcc;
  // Cleared before the thread exists, so the two never write it at the same time.
  s_worker_error.clear();
  // Takes its own copy of the inputs, so it does not depend on `ctx` staying alive or unchanged.
  // The catch is needed because an exception leaving a thread function terminates the process.
  s_worker = std::thread([in] {
    try {
      TovrikV4::overlay_setup::run(in);
    } catch (const std::exception& e) {
      s_worker_error = e.what();
    }
  });
}

// Empty means no error was recorded, or no worker was started. The join makes the worker's write
// visible, so the string needs no lock, and calling again returns the same text.
std::string host_overlay_worker_join() {
  if (s_worker.joinable()) s_worker.join();
  return s_worker_error;
}
