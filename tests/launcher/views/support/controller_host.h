// The test host on the controller page as the controller tests drive it: run from a scratch folder (the binding
// stores' files land there), taking one command a frame through its command file and answering with its model
// state, plus readers for the stores' ini files and the state's fields. Test thread only.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "views_harness.h"

namespace views_test {

namespace fs = std::filesystem;
using test_x::xdotool;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of `key` in `[section]` of an ini text, spaces around it trimmed; "<none>" when absent.
inline std::string ini_value(const std::string& text, const std::string& section, const std::string& key) {
  std::istringstream in(text);
  std::string line, current;
  auto trim = [](std::string s) {
    const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && line[0] == '[') {
      current = line;
      continue;
    }
    const size_t eq = line.find('=');
    if (current == "[" + section + "]" && eq != std::string::npos && trim(line.substr(0, eq)) == key)
      return trim(line.substr(eq + 1));
  }
  return "<none>";
}

// A field of the host's state line ("name=value ...").
inline std::string field(const std::string& state, const std::string& name) {
  const size_t at = (" " + state).find(" " + name + "=");
  if (at == std::string::npos) return "<none>";
  const size_t from = at + name.size() + 1;
  return state.substr(from, state.find(' ', from) - from);
}

// The host on the controller page, run from a scratch folder (its binding files land there), taking commands.
struct ControllerHost : HostRun {
  fs::path dir;
  int sent = 0;
  // `files` (name, text) are written into the folder first, as binding files a player left there.
  bool start(std::vector<std::string> keys, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    dir = tovrik_test_dir(TestDirPlace::scratch);
    for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << text;
    const fs::path exe = dir / "launcher_views_host";
    fs::copy_file(host_path(), exe, fs::copy_options::overwrite_existing);
    fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(dir / "cmd").flush();
    keys.insert(keys.end(), {"view=2", "cmd=" + (dir / "cmd").string(), "report=" + (dir / "report").string()});
    return HostRun::start("idle", keys, {}, exe.string(), dir.string()) && window() != 0;
  }
  // Runs one command in the host; the state line after it ("" when the host did not answer in 10 s).
  std::string send(const std::string& command) {
    {
      std::ofstream out(dir / "cmd", std::ios::app);
      out << command << "\n";
    }
    const std::string tag = std::to_string(++sent) + " ";
    for (int i = 0; i < 200; ++i) {
      std::istringstream report(read_file(dir / "report"));
      for (std::string line; std::getline(report, line);)
        if (line.rfind(tag, 0) == 0) return line.substr(tag.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  // The state once `ok` holds (asked again every 50 ms for up to 5 s); the last state when it never did.
  std::string state_until(const std::function<bool(const std::string&)>& ok) {
    std::string s;
    for (int i = 0; i < 100; ++i) {
      s = send("state");
      if (ok(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return s;
  }
  std::string idle_state() {
    return state_until([](const std::string& s) { return field(s, "capturing") == "0" && field(s, "hk") == "0"; });
  }
  // A few frames' worth of states in which `still` must hold throughout.
  bool holds_for(const std::function<bool(const std::string&)>& still) {
    for (int i = 0; i < 6; ++i)
      if (!still(send("state"))) return false;
    return true;
  }
  // xdotool with the window focused: keys go where the player's would.
  bool keys(const std::vector<std::string>& args) {
    xdotool({"windowfocus", "--sync", id()});
    return xdotool(args);
  }
  // One key held across frames, `times` over: ImGui 1.86's back end drops a key pressed and released within one
  // frame, which a loaded machine's slow frames make likely.
  bool press(const std::string& key, int times = 1) {
    xdotool({"windowfocus", "--sync", id()});
    for (int i = 0; i < times; ++i) {
      if (!test_x::hold_key(key)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
  }
  std::string file(const char* name) { return read_file(dir / name); }
  std::string close() {
    request_close(display(), window());
    finish();
    return output();
  }
};

}  // namespace views_test
