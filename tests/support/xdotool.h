// xdotool for the window tests: keys typed and windows found through the X server, as a player's input arrives.
// Started from an argument vector; ten seconds at most. Test thread.
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_process.h"

namespace test_x {

// Runs xdotool with `args`; true when it exits with 0.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat_run(argv, {}, nullptr, nullptr, 10000).exit_code == 0;
}

// Holds `key` down across frames: ImGui 1.86's SDL2 back end drops a key pressed and released within one frame.
inline bool hold_key(const std::string& key) {
  if (!xdotool({"keydown", key})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  return xdotool({"keyup", key});
}

}  // namespace test_x
