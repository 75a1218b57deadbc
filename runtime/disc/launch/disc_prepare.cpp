// The launcher's disc preparation: finds tools/prepare_disc.py above the executable, runs it with python3 from an
// argument vector on the player's dump, and hands back the converted image. The launcher's job thread.
#include "disc/launch/disc_prepare.h"

#include "disc/launch/bios_choice.h"
#include "disc/launch/cached_path.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void put(char* dst, size_t cap, const std::string& text) {
  if (!dst || cap == 0) return;
  const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

extern "C" int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size) {
  if (!source || !*source || !out || out_size == 0) return 0;
  out[0] = '\0';
  if (err && err_size) err[0] = '\0';
  const fs::path src = plat_path_from_utf8(source);
  if (!is_regular(src)) {
    put(err, err_size, "Source dump not found.");
    return 0;
  }
  const fs::path base = find_upward(exe_dir_from_argv(g_lnch_argv0 ? g_lnch_argv0 : ""), kPrepareDiscScript);
  if (base.empty()) {
    put(err, err_size, "tools/prepare_disc.py not found near the executable.");
    return 0;
  }
  const fs::path script = base / kPrepareDiscScript;
  const fs::path out_dir = base / kPrepareDiscOutDir;
  const fs::path cue = out_dir / (std::string(kPrepareDiscBaseName) + ".cue");
  const fs::path bin = out_dir / (std::string(kPrepareDiscBaseName) + ".bin");
  std::error_code ec;
  fs::create_directories(out_dir, ec);  // the script reports a folder it cannot write to
  // An earlier run's result must never pass for this run's.
  fs::remove(cue, ec);
  fs::remove(bin, ec);

  const std::vector<std::string> argv = {"python3", plat_path_to_utf8(script), source, "--out-dir",
                                         plat_path_to_utf8(out_dir)};
  const PlatRunResult r = plat_run(argv, PlatSpawnOptions{}, nullptr, stdout, plat_tool_wait_ms());
  if (r.timed_out) {
    plat_tool_note_stopped(fs::path(kPrepareDiscScript).filename().string());
    put(err, err_size, plat_tool_take_stopped_message());
    return 0;
  }
  if (r.exit_code == PLAT_EXIT_CANNOT_START && !r.error.empty()) {
    put(err, err_size, "Could not start python3 to run prepare_disc.py: " + r.error);
    return 0;
  }
  if (r.exit_code != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                  int(r.exit_code));
    put(err, err_size, text);
    return 0;
  }
  const fs::path chosen = is_regular(cue) ? cue : bin;
  if (!is_regular(chosen)) {
    put(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
    return 0;
  }
  const std::string launch = plat_path_to_utf8(normalize_disc_path_for_launch(chosen));
  if (launch.size() >= out_size) {
    // A cut path would name another file; the launcher gets the reason instead.
    put(err, err_size, "The converted image's path (" + std::to_string(launch.size()) +
                           " bytes) does not fit the launcher's path field.");
    return 0;
  }
  put(out, out_size, launch);
  return 1;
}
