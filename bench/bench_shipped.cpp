// The demo as it ships, through the program: tovrik-game run headless on the demo's own game.toml (idle skip on, as
// the file asks) for 600 frames of each scene ("scene=N" on the boot line of its disc mastered again), beside the
// same runs with PSX_IDLE_SKIP=0, by turns, in a scratch folder of its own. Prints per scene the frames a second of
// the program's frame loop (its own "tovrik: frames=..." line) and their multiple of the console's rate, the whole
// process's multiple (start-up included), each way, and whether the shipped settings were slower; exit status 1
// when a run failed. SHIPPED_ROUNDS=<n> sets the turns (3), the least time of which stands for each run (a loaded
// machine only ever makes a run slower). An argument names another tovrik-game (its BIOS folder beside it) to measure
// the same way, such as another tree's build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/plat_process.h"
#include "platform/plat_time.h"
#include "support/demo_scene_disc.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 600;
constexpr double kConsoleFps = 60000.0 / 1001.0;  // NTSC, the demo's video standard
constexpr double kLeastMultiple = 15.0;            // the speed every scene is to reach as the program ships

// The demo's disc mastered again with "scene=N" on its boot line, in `dir`/discN; empty (with the reason on
// standard error) on failure.
fs::path scene_disc(const fs::path& dir, int scene) {
  const fs::path own = dir / ("disc" + std::to_string(scene));
  std::error_code ec;
  fs::create_directory(own, ec);
  std::string error;
  const fs::path cue = demo_scene_disc(own, "scene=" + std::to_string(scene), &error);
  if (cue.empty()) std::fprintf(stderr, "shipped: scene %d: %s\n", scene, error.c_str());
  fs::remove_all(own / "stage", ec);
  return cue;
}

struct Run {
  double loop_s = 0;     // the program's own figure: first frame to the last
  double process_s = 0;  // spawn to exit
};

// One headless run of the program copied into `dir`; false (with the reason on standard error) when it failed.
bool run_game(const fs::path& dir, const fs::path& disc, bool idle_skip_off, Run* out) {
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.stdin_null = true;
  opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                 "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_CACHE_HOME=" + (dir / "cache-home").string()};
  if (idle_skip_off) opt.env_set.push_back("PSX_IDLE_SKIP=0");
  // The program as a player starts it: no PSX_ switch of the caller's reaches it but the one compared.
  std::vector<std::string> argv = {"env"};
  for (char** e = environ; *e; ++e) {
    const std::string name = std::string(*e).substr(0, std::string(*e).find('='));
    bool ours = false;
    for (const std::string& set : opt.env_set) ours = ours || set.rfind(name + "=", 0) == 0;
    if (name.rfind("PSX_", 0) == 0 && !ours) argv.insert(argv.end(), {"-u", name});
  }
  argv.insert(argv.end(), {(dir / "tovrik-game").string(), "--headless", "--game", TOVRIK_DEMO_TOML, "--disc",
                           disc.string(), "--frames", std::to_string(kFrames), "--memcard-dir", (dir / "cards").string()});
  std::string log;
  double loop = -1;
  const uint64_t t0 = plat_perf_counter();
  const PlatRunResult r = plat_run(argv, opt,
               [&](std::string_view line) {
                 int frames = 0;
                 double seconds = 0;
                 if (std::sscanf(std::string(line).c_str(), "tovrik: frames=%d seconds=%lf", &frames, &seconds) == 2 &&
                     frames == kFrames)
                   loop = seconds;
                 if (log.size() < 8192) (log += line) += '\n';
               },
               nullptr, 600000);
  out->process_s = double(plat_perf_counter() - t0) / double(plat_perf_frequency());
  out->loop_s = loop;
  if (r.exit_code != 0 || loop <= 0) {
    std::fprintf(stderr, "shipped: %s%s exited %u:\n%s\n", disc.filename().c_str(),
                 idle_skip_off ? " with PSX_IDLE_SKIP=0" : "", r.exit_code, log.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path game = argc > 1 ? fs::path(argv[1]) : fs::path(TOVRIK_GAME);
  const char* rounds_env = std::getenv("SHIPPED_ROUNDS");
  const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 3;
  char tmpl[] = "/tmp/tovrik-bench-shipped-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("shipped: scratch folder");
    return 1;
  }
  const fs::path dir = tmpl;
  // A copy of the program with its BIOS and overlay toolchain beside it, so that what a run leaves beside the program (settings, overlay
  // captures and shards, the watchdog's files) stays in the scratch folder; each run starts on the caches the one
  // before left, as a player's second run does.
  std::error_code ec;
  fs::copy_file(game, dir / "tovrik-game", ec);
  const fs::path build = fs::absolute(game).parent_path();
  if (!ec) fs::create_directory_symlink(build / "bios", dir / "bios", ec);
  if (!ec && fs::exists(build / "overlay_toolchain"))
    fs::create_directory_symlink(build / "overlay_toolchain", dir / "overlay_toolchain", ec);
  if (ec) {
    std::fprintf(stderr, "shipped: cannot set up %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<fs::path> discs;
  for (int scene = 1; scene <= 5; ++scene) {
    discs.push_back(scene_disc(dir, scene));
    if (discs.back().empty()) {
      fs::remove_all(dir, ec);
      return 1;
    }
  }
  Run best[5][2];
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round)
    for (int scene = 0; scene < 5 && !failed; ++scene)
      for (int off = 0; off < 2 && !failed; ++off) {
        Run r;
        failed = !run_game(dir, discs[scene], off != 0, &r);
        Run& b = best[scene][off];
        if (!failed && (b.loop_s == 0 || r.loop_s < b.loop_s)) b.loop_s = r.loop_s;
        if (!failed && (b.process_s == 0 || r.process_s < b.process_s)) b.process_s = r.process_s;
      }
  if (!failed) {
    std::printf("\n%d frames a scene, tovrik-game headless; x: multiple of the console's %.2f frames a second\n",
                kFrames, kConsoleFps);
    std::printf("%-6s %13s %8s %11s %15s %8s %11s %9s\n", "scene", "shipped fps", "x", "x process", "idle off fps",
                "x", "x process", "shipped");
    std::string under;
    for (int scene = 0; scene < 5; ++scene) {
      const Run& on = best[scene][0];
      const Run& off = best[scene][1];
      auto x = [](double s) { return double(kFrames) / s / kConsoleFps; };
      std::printf("%-6d %13.1f %8.2f %11.2f %15.1f %8.2f %11.2f %9s\n", scene + 1, kFrames / on.loop_s, x(on.loop_s),
                  x(on.process_s), kFrames / off.loop_s, x(off.loop_s), x(off.process_s),
                  on.loop_s <= off.loop_s ? "faster" : "SLOWER");
      if (x(on.loop_s) < kLeastMultiple) under += " " + std::to_string(scene + 1);
    }
    std::printf("shipped scenes under %.0fx real time:%s\n", kLeastMultiple, under.empty() ? " none" : under.c_str());
  }
  fs::remove_all(dir, ec);
  return failed ? 1 : 0;
}
