// xdotool for the window tests: keys typed and windows found through the X server, as a player's input arrives.
// Started from an argument vector; ten seconds at most. Test thread.
#pragma once
#include <string>
#include <vector>

#include "platform/plat_process.h"

namespace test_x {

// Runs xdotool with `args`; true when it exits with 0.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat_run(argv, {}, nullptr, nullptr, 10000).exit_code == 0;
}

}  // namespace test_x
