// tovrik-game copied (support/program_copy.h) and started with its launcher for a window test. The start: from
// `dir`, with no desktop file dialog (PATH on dir/no-bin, or `path` when given: a dialog stand-in's folder ahead of
// the system's), the boot timing lines that tell when the launcher has drawn and when PLAY closed it, the host
// tests' leak suppressions, and `env` on top (an entry there wins over the same name above). `drive` is asked every
// 100 ms, with a test for the output so far, until it answers false or the program ends (280 s at most, within
// ctest's bound: the walks wait on pictures, and llvmpipe beside busy loops takes its time). Test thread, plus the
// thread that waits for the program.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/process_fixture.h"
#include "platform/plat_process.h"
#include "support/program_copy.h"
#include "support/xdotool.h"

template <class Drive>
host_test::ChildRun run_launcher_child(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                                       Drive& drive, const std::string& path = "",
                                       const std::vector<std::string>& env = {}) {
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.env_set = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_LAUNCHER_BOOT_TIMING=1",
                 "PATH=" + (path.empty() ? (dir / "no-bin").string() : path),
                 "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS};
  opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
  host_test::ChildRun r;
  std::mutex mu;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
      std::lock_guard<std::mutex> lock(mu);
      r.lines.emplace_back(l);
    }, nullptr, 280000);
    r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
    done = true;
  });
  auto has = [&](const std::string& s) {
    std::lock_guard<std::mutex> lock(mu);
    return r.has(s);
  };
  while (!done && drive(has)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  waiter.join();
  return r;
}

// PLAY from the keyboard (Backspace puts the focus on it) in the window titled `title`, again until the launcher
// says it closed for the action (a key before the window takes input is lost).
inline void play_until_closed(const char* title, const std::function<bool(const std::string&)>& has) {
  for (int i = 0; i < 10 && !has("rui:action_requested"); ++i) {
    test_x::xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"});
    test_x::hold_key("BackSpace");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    test_x::hold_key("space");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
}

// The demo's game record in the program folder `bin` without its disc line, so that the program knows no disc.
inline void copy_game_record_without_discs(const std::filesystem::path& bin) {
  std::ifstream in(std::filesystem::path(TOVRIK_DEMO_DIR) / "game.toml");
  std::ofstream out(bin / "game.toml");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("discs", 0) != 0) out << line << "\n";
}
