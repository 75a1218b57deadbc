// The demo's disc mastered again as the build masters it (tools/mkdisc with the CD-DA track and the movie's Form 2
// sectors), with more arguments on its boot line ("scene=5" starts the overlay scene): for the window cases and the
// benchmarks that play one scene through tovrik-game. The including target defines PYTHON3, MKDISC and
// TOVRIK_DEMO_DIR. Test or benchmark thread.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/plat_process.h"

// Masters the build's demo disc folder with `args` after the boot file into `dir`/scene.cue (staging it in
// `dir`/stage) and returns the cue's path; an empty path with the reason in *error when that failed.
inline std::filesystem::path demo_scene_disc(const std::filesystem::path& dir, const std::string& args,
                                             std::string* error) {
  namespace fs = std::filesystem;
  const fs::path stage = dir / "stage";
  std::error_code ec;
  fs::copy(fs::path(TOVRIK_DEMO_DIR) / "disc", stage, fs::copy_options::recursive, ec);
  if (ec) {
    *error = "cannot stage the demo's disc folder: " + ec.message();
    return {};
  }
  std::ifstream in(stage / "SYSTEM.CNF", std::ios::binary);
  std::string cnf((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::string boot = "cdrom:\\TVRK_000.01;1";
  const size_t at = cnf.find(boot);
  if (at == std::string::npos) {
    *error = "no boot line in SYSTEM.CNF:\n" + cnf;
    return {};
  }
  cnf.insert(at + boot.size(), " " + args);
  std::ofstream(stage / "SYSTEM.CNF", std::ios::binary | std::ios::trunc) << cnf;
  std::string log;
  const PlatRunResult r = plat_run({PYTHON3, MKDISC, stage.string(), "--out", (dir / "scene").string(), "--volume",
                                    "TOVRIK_DEMO", "--region", "NTSC-U", "--audio",
                                    std::string(TOVRIK_DEMO_DIR) + "/media/music.wav", "--mode2", "MOVIE.STR"},
                                   PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr, 60000);
  if (r.exit_code != 0) {
    *error = "mkdisc failed:\n" + log;
    return {};
  }
  return dir / "scene.cue";
}
