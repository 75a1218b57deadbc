// The launcher views' window harness: the test host (launcher_views_host) run as a child in the test's X server,
// found by its window title, driven with xdotool as a player would, and judged from outside: the window's pixels
// read back from the X server, the files the child leaves, its standard error and its exit code. Every views test
// uses it. Test thread only.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"
#include "support/x_picture.h"
#include "support/xdotool.h"

namespace views_test {

constexpr char kTitle[] = "Tovrik Launcher Test";

using test_x::Box;
using test_x::near;
using test_x::request_close;
using test_x::Rgb;
using test_x::rgb01;
using test_x::Shot;
using test_x::text;

// The path of the test host, built beside tovrik-game and its assets.
inline std::string host_path() { return TOVRIK_VIEWS_HOST; }

// The host as a child: started, found, judged.
class HostRun {
 public:
  ~HostRun() {
    if (proc_) plat_process_free(proc_);  // kills a child still running
    if (dpy_) XCloseDisplay(dpy_);
  }
  // Starts `exe` (the host, or a copy of it) with the scenario and keys, `env` added ("NAME=value"), in the folder
  // `cwd` (empty: the test's own).
  bool start(const std::string& scenario, const std::vector<std::string>& keys = {},
             const std::vector<std::string>& env = {}, const std::string& exe = host_path(),
             const std::string& cwd = "") {
    std::vector<std::string> argv = {exe, scenario};
    argv.insert(argv.end(), keys.begin(), keys.end());
    PlatSpawnOptions opt;
    opt.env_set = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
    opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
    opt.stdin_null = true;
    opt.search_path = false;
    opt.cwd = cwd;
    std::string err;
    proc_ = plat_process_start(argv, opt, &err);
    if (!proc_) ADD_FAILURE() << "cannot start " << exe << ": " << err;
    // An X server busy with its other clients can refuse a connection for a moment: asked again until a deadline.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !(dpy_ = XOpenDisplay(nullptr)) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!dpy_) ADD_FAILURE() << "cannot open the display " << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return proc_ != nullptr && dpy_ != nullptr;
  }
  // Waits for the window to be mapped; its X id, 0 when it never came.
  Window window() {
    if (win_) return win_;
    const PlatRunResult r = plat_run({"xdotool", "search", "--sync", "--name", kTitle}, {}, [this](std::string_view l) {
      if (!win_ && !l.empty()) win_ = Window(std::stoul(std::string(l)));
    }, nullptr, 15000);
    (void)r;
    return win_;
  }
  std::string id() { return std::to_string(window()); }
  Display* display() const { return dpy_; }
  // Waits up to `timeout_ms` until `ok` holds for a shot of the region; whether it did.
  bool await(const Box& region, const std::function<bool(const Shot&)>& ok, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      {
        Shot s(dpy_, window(), region.x, region.y, region.w, region.h);
        if (s.ok() && ok(s)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Reads the child's output until it holds `text` (up to `timeout_ms`); whether it did. The output read stays in
  // output().
  bool await_output(const std::string& text, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    while (proc_ && out_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const int n = plat_process_read(proc_, buf, sizeof buf, int(std::min<long>(left.count(), 100)));
      if (n > 0) out_.append(buf, size_t(n));
      if (n == 0) break;
    }
    return out_.find(text) != std::string::npos;
  }
  // The child's exit code after reading all its output (up to `timeout_ms`); -1 when it did not end.
  int finish(int timeout_ms = 30000) {
    if (!proc_) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      const int n = plat_process_read(proc_, buf, sizeof buf, int(left.count()));
      if (n > 0) {
        out_.append(buf, size_t(n));
        continue;
      }
      if (n < 0) return -1;
      break;
    }
    bool timed_out = false;
    const uint32_t code = plat_process_wait(proc_, 5000, &timed_out);
    return timed_out ? -1 : int(code);
  }
  // Standard output and error of the child, read by finish().
  const std::string& output() const { return out_; }

 private:
  PlatProcess* proc_ = nullptr;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::string out_;
};

}  // namespace views_test
