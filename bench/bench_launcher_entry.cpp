// The launcher's start as the player waits for it, under xvfb-run (or any X display): from the entry to the window
// with its GL context ready, and to the first presented frame, read from the boot-timing marks of the entry driver
// (a process per start, since the marks' clock starts once per process). A script that quits at once keeps each
// start short. Without a display the benchmark reports an error.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/plat_process.h"

namespace {

void BM_LauncherEntryStart(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display: run under xvfb-run -a");
    return;
  }
  // A scratch folder for the window size file the entry writes beside its config.ini.
  std::string dir = (std::filesystem::temp_directory_path() / "tovrik-bench-entry-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string cfg = dir + "/config.ini";
  double gl_ms = 0, frame_ms = 0;
  for (auto _ : state) {
    std::map<std::string, double> total;  // mark name -> ms since the first mark
    PlatSpawnOptions opt;
    opt.env_set = {"VTQ_SCRIPT=quit", "SDL_VIDEODRIVER=x11", "PSX_LAUNCHER_BOOT_TIMING=1"};
    const PlatRunResult r = plat_run({LAUNCHER_ENTRY_DRIVER, "run", cfg}, opt,
                                     [&](std::string_view l) {
                                       double step = 0, t = 0;
                                       char name[96];
                                       if (std::sscanf(std::string(l).c_str(), "[boot-timing] +%lf ms  total %lf ms  %95s",
                                                       &step, &t, name) == 3)
                                         total[name] = t;
                                     },
                                     nullptr, 60000);
    if (r.exit_code != 0 || !total.count("rui:first_swap")) {
      state.SkipWithError("the entry driver did not present a frame");
      break;
    }
    gl_ms += total["rui:platform_open:window+gl_ready"] - total["rui:run_window:enter"];
    frame_ms += total["rui:first_swap"] - total["rui:run_window:enter"];
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  const double n = double(state.iterations());
  state.counters["to_gl_ready_ms"] = gl_ms / n;
  state.counters["to_first_frame_ms"] = frame_ms / n;
}
BENCHMARK(BM_LauncherEntryStart)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
