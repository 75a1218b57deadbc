// Start-up of the game session to the first vblank, as a user starts the program: tovrik-game (the product build
// with its bundled kernel) copied into a scratch folder and run with --frames 1, headless and with a window on
// SDL's offscreen video driver (dummy audio). Reported in milliseconds per run, process start and exit included.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/plat_process.h"

namespace fs = std::filesystem;

namespace {

// The program and its bios/ folder in a scratch folder, removed at the end.
struct Install {
  fs::path root;
  Install() {
    std::string tmpl = (fs::temp_directory_path() / "tovrik-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    root = tmpl;
    fs::copy_file(TOVRIK_GAME, root / "tovrik-game");
    fs::copy(TOVRIK_BIOS_DIR, root / "bios", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  ~Install() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

void run_to_first_vblank(benchmark::State& state, bool headless) {
  Install in;
  if (in.root.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  PlatSpawnOptions opt;
  opt.cwd = in.root;
  opt.env_set = {"PSX_NO_LAUNCHER=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "DISPLAY="};
  if (headless) opt.env_set.push_back("PSX_HEADLESS=1");
  const std::vector<std::string> argv = {(in.root / "tovrik-game").string(), "--frames", "1"};
  for (auto _ : state) {
    const PlatRunResult r = plat_run(argv, opt, [](std::string_view) {}, nullptr, 60000);
    if (r.timed_out || r.exit_code != 0) {
      state.SkipWithError("the run did not end with status 0");
      return;
    }
  }
}

void BM_StartupToFirstVblankHeadless(benchmark::State& state) { run_to_first_vblank(state, true); }
void BM_StartupToFirstVblankWindowed(benchmark::State& state) { run_to_first_vblank(state, false); }

}  // namespace

BENCHMARK(BM_StartupToFirstVblankHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToFirstVblankWindowed)->Unit(benchmark::kMillisecond);
