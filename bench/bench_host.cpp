// Start-up of tovrik-game from main's command line to the session hand-over (phases C to F): the command line,
// the demo title's game.toml loaded and pushed into every subsystem, settings.toml, game options and mods, and
// the launcher decision. Reported in milliseconds per start-up; the phases' own output is discarded.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_startup.h"
#include "host/host_state.h"

namespace fs = std::filesystem;

namespace {

// The demo title (the bench_mix guest program) described as a title's game.toml, with the widescreen and timing
// tables a real title pushes.
const char* kDemoGameToml = R"([game]
name = "Tovrik demo"
id = "TOVR-00001"
region = "NTSC-U"
exe = "bench_mix.exe"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x8000"
stack_base = "0x801FFFF0"
players = 2

[recompiler]
seeds = "seeds.toml"

[runtime]
window_title = "Tovrik demo"
idle_skip = true

[video]
internal_resolution = "1080p"
supersample = 1.5

[timing]
guest_cycle_scale = 2

[controller]
direct_shortcut = "fast_forward"
direct_shortcut_button = "leftshoulder"

[widescreen]
native_wide = true
auto_screen_x = true

[widescreen.cull]
bias_sites = ["0x80011000", "0x80011100", "0x80011200"]
slti_sites = ["0x80012000", "0x80012100"]
screen_w_imms = ["0x140"]
)";

void BM_StartupToSessionHandover(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-host-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "game.toml") << kDemoGameToml;
  std::ofstream(dir / "demo.cue") << "FILE \"demo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  std::vector<std::string> args = {"tovrik-game", "--game", (dir / "game.toml").string(), "--disc",
                                   (dir / "demo.cue").string(), "--headless"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  ::dup2(null_fd, 2);
  int rc = 0;
  for (auto _ : state) {
    host_state_reset();
    HostStartup ctx;
    rc = host_startup_to_session(ctx, static_cast<int>(args.size()), argv.data());
    benchmark::DoNotOptimize(ctx.config_hash);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(null_fd);
  fs::remove_all(dir);
  if (rc != kHostContinue) state.SkipWithError("start-up did not reach the session hand-over");
}
BENCHMARK(BM_StartupToSessionHandover)->Unit(benchmark::kMillisecond);

}  // namespace
