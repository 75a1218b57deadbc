// The overlay pipeline set-up: where the capture file lives (environment, .tovrik.env / .env files), the capture
// store and its history, the loader, the toolchain probe, the compile command and autocompile. The front end runs
// the worker on its own thread while the launcher shows and joins it before boot; the helpers are pure.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct HostStartup;

namespace TovrikV4::overlay_setup {

// What the worker is handed, taken from the front end's start-up record.
struct Inputs {
  std::filesystem::path exe_dir, project_root, game_toml;  // game_toml empty: none
  std::string game_id;
  bool history = false;
  std::string persist_dir;  // project-relative
  uint32_t config_hash = 0;
  std::vector<uint32_t> native_block;
  std::string backend;
  bool has_gcc_cmd = false, has_tcc_cmd = false;
  std::string gcc_cmd, tcc_cmd;
};

// An absolute value as it stands, any other joined to `base`.
std::filesystem::path resolve_overlay_capture_path(const std::string& value, const std::filesystem::path& base);

// The capture path before its folder is made: PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT from the environment,
// else from the first environment file that names one (project .tovrik.env, project .env, then .tovrik.env in the
// exe folder and up to seven folders above it), else the exe folder's overlay_captures.json.
std::filesystem::path capture_path_for(const Inputs& in);

// The compile command for "gcc" or "tcc" with the toolchain folder beside the executable. Every path is put in
// double quotes with the characters a POSIX shell would read specially escaped, so the command splitter gets each
// value back exactly.
std::string build_command(const Inputs& in, const std::string& compiler, const std::filesystem::path& capture_path,
                          const std::string& gcc_path);

// The whole set-up (Part of the front end's start-up); throws std::runtime_error when no capture path can be used.
void run(const Inputs& in);

}  // namespace TovrikV4::overlay_setup
