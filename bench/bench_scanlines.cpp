// The demo's overlay scene (its disc mastered again with "scene=5" on the boot line) played by tovrik-game as it
// ships: the build's program linked into a scratch folder with its BIOS and the overlay toolchain beside it, the
// demo's own game.toml, OpenGL in an offscreen window at the program's own pacing. One run of 600 frames with
// scanlines off and one with them on (PSX_SCANLINES), after a first run that compiles the overlay shards: frames per
// second of each and their ratio, which should stay within 10 % of 1.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/demo_scene_disc.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder under the temporary one with the program, its BIOS, the overlay toolchain and the scene's disc;
// removed at the end.
struct Install {
  fs::path root, disc;
  std::string error;
  Install() {
    std::string tmpl = (fs::temp_directory_path() / "tovrik-bench-scanlines-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      error = "no scratch folder";
      return;
    }
    root = tmpl;
    const fs::path build = fs::path(TOVRIK_GAME).parent_path();
    std::error_code ec;
    fs::create_hard_link(TOVRIK_GAME, root / "tovrik-game", ec);
    if (ec) fs::copy_file(TOVRIK_GAME, root / "tovrik-game");
    fs::copy(build / "bios", root / "bios", fs::copy_options::recursive);
    if (fs::exists(build / "overlay_toolchain"))
      fs::create_directory_symlink(build / "overlay_toolchain", root / "overlay_toolchain");
    disc = demo_scene_disc(root, "scene=5", &error);
  }
  ~Install() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // Frames per second of a `frames`-frame run ("tovrik: frames=N seconds=S fps=F"), -1 when it failed.
  double run(int frames, bool scanlines) const {
    PlatSpawnOptions opt;
    opt.cwd = root;
    opt.env_set = {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "DISPLAY=",
                   std::string("PSX_SCANLINES=") + (scanlines ? "1" : "0")};
    double fps = -1;
    const PlatRunResult r = plat_run(
        {(root / "tovrik-game").string(), "--game", TOVRIK_DEMO_TOML, "--disc", disc.string(), "--renderer",
         "opengl", "--memcard-dir", (root / "cards").string(), "--frames", std::to_string(frames)},
        opt,
        [&](std::string_view l) {
          const size_t at = l.find(" fps=");
          if (l.rfind("tovrik: frames=", 0) == 0 && at != std::string_view::npos)
            fps = std::atof(std::string(l.substr(at + 5)).c_str());
        },
        nullptr, 300000);
    return r.timed_out || r.exit_code != 0 ? -1 : fps;
  }
};

void BM_OverlaySceneScanlines(benchmark::State& state) {
  Install in;
  if (!in.error.empty()) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  if (in.run(300, false) < 0) {  // the first run captures the overlays and compiles their shards before it ends
    state.SkipWithError("the first run did not end with status 0");
    return;
  }
  double off = 0, on = 0;
  for (auto _ : state) {
    off = in.run(600, false);
    on = in.run(600, true);
    if (off <= 0 || on <= 0) {
      state.SkipWithError("a run did not end with status 0");
      return;
    }
  }
  state.counters["fps_off"] = off;
  state.counters["fps_on"] = on;
  state.counters["on_over_off"] = on / off;
}

}  // namespace

BENCHMARK(BM_OverlaySceneScanlines)->Iterations(1)->Unit(benchmark::kSecond);
