// Runs the scenarios of test_debug_child in a scratch folder and reads what they leave: output, exit code, report.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"

struct ChildRun {
  uint32_t exit_code = PLAT_EXIT_CANNOT_START;
  std::string output;
};

inline std::vector<std::string> child_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TOVRIK_DEBUG_CHILD};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs a scenario to its end (at most `timeout_ms`).
inline ChildRun run_child(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          int timeout_ms = 30000) {
  PlatSpawnOptions opt;
  opt.cwd = dir;
  std::string out;
  PlatRunResult r = plat_run(
      child_argv(args), opt, [&](std::string_view l) { out.append(l).append("\n"); }, nullptr, timeout_ms);
  return ChildRun{r.exit_code, out};
}

// A scenario left running: its output is read until a line holding `text` appears (or `timeout_ms` pass).
struct LiveChild {
  PlatProcess* p = nullptr;
  std::string output;
  LiveChild(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    PlatSpawnOptions opt;
    opt.cwd = dir;
    std::string err;
    p = plat_process_start(child_argv(args), opt, &err);
  }
  ~LiveChild() { plat_process_free(p); }
  bool wait_for(const std::string& text, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      char buf[4096];
      int n = plat_process_read(p, buf, sizeof buf, 100);
      if (n == 0) return output.find(text) != std::string::npos;
      if (n > 0) output.append(buf, size_t(n));
    }
    return true;
  }
  uint32_t wait(int timeout_ms = 30000) {
    char buf[4096];
    for (int n; (n = plat_process_read(p, buf, sizeof buf, timeout_ms)) > 0;) output.append(buf, size_t(n));
    return plat_process_wait(p, timeout_ms);
  }
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The run report a scenario left, parsed; a report that is not valid JSON fails the calling test.
inline nlohmann::json read_report(const std::filesystem::path& dir) {
  const std::string text = read_file(dir / "psx_last_run_report.json");
  EXPECT_FALSE(text.empty()) << "no report in " << dir;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "report is not JSON:\n" << text.substr(0, 2000);
  return j;
}
