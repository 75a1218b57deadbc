// The launcher's open-file picker with the real zenity on an X server (ctest runs this under xvfb-run), as a
// player uses it: the dialog found by its title, a path typed into it and Return (the file is chosen), or Escape
// (cancelled). The picker blocks, so it runs on a worker thread as the views' caller would see it. Test thread
// and that worker.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher_picker.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

bool xdotool(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatSpawnOptions opt;
  opt.capture_stderr = false;
  return plat_run(argv, opt, [&](std::string_view l) { if (out && out->empty()) *out = l; }, nullptr, 30000)
             .exit_code == 0;
}

// The toolkit keeps recent files and settings under the home folder, or under XDG_DATA_HOME and XDG_CONFIG_HOME
// when they are set: scratch ones for the dialog's life, so the player's own recent-files list never gets the
// test's folders.
class ScratchHome {
 public:
  explicit ScratchHome(const std::filesystem::path& dir) {
    for (size_t i = 0; i < kVars.size(); ++i) {
      const char* v = std::getenv(kVars[i]);
      had_[i] = v != nullptr;
      old_[i] = v ? v : "";
      const std::filesystem::path p = dir / (i == 0 ? "home" : i == 1 ? "home/.local/share" : "home/.config");
      std::filesystem::create_directories(p);
      setenv(kVars[i], p.c_str(), 1);
    }
  }
  ~ScratchHome() {
    for (size_t i = 0; i < kVars.size(); ++i)
      if (had_[i])
        setenv(kVars[i], old_[i].c_str(), 1);
      else
        unsetenv(kVars[i]);
  }

 private:
  static constexpr std::array<const char*, 3> kVars = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::array<std::string, 3> old_;
  std::array<bool, 3> had_{};
};

TEST(LauncherPickerWindow, ThePlayerTypesAPathOrEscapes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  ASSERT_EQ(launcher_native_file_picker_available(), 1) << "zenity is not installed";
  const auto dir = tovrik_test_dir();
  ScratchHome home(dir);
  const std::filesystem::path game = dir / "Game.cue";
  std::ofstream(game) << "FILE \"Game.bin\" BINARY\n";
  const char* patterns[] = {"*.cue"};
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> keys;
    int want;
    std::string path;
  } table[] = {
      // Ctrl+L opens the dialog's location line; Ctrl+A there replaces whatever an earlier try left in it.
      {"a typed path and Return",
       {{"key", "ctrl+l"}, {"key", "ctrl+a"}, {"type", "--delay", "20", game.string()}, {"key", "Return"}},
       1,
       game.string()},
      {"Escape", {{"key", "Escape"}}, 0, ""},
  };
  for (const auto& c : table) {
    const std::string title = std::string("Tovrik picker: ") + c.name;
    char out[1024] = "junk";
    int result = -9;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      result = launcher_try_pick_file(title.c_str(), patterns, 1, "Cue sheets", out, sizeof out);
      done = true;
    });
    std::string win;
    const bool found = xdotool({"search", "--sync", "--name", title}, &win) && !win.empty();
    EXPECT_TRUE(found) << c.name << ": the dialog never appeared";
    // The toolkit may take the keys only a moment after the window maps: a try that changed nothing is repeated.
    for (int attempt = 1; found && attempt <= 3 && !done; ++attempt) {
      xdotool({"windowfocus", "--sync", win});
      std::this_thread::sleep_for(std::chrono::milliseconds(300 * attempt));
      for (const auto& k : c.keys) xdotool(k);
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!done) {
      ADD_FAILURE() << c.name << ": the dialog did not answer the keys";
      if (found) xdotool({"windowkill", win});  // ends zenity, so the picker returns
    }
    worker.join();
    EXPECT_EQ(result, c.want) << c.name;
    EXPECT_EQ(std::string(out), c.path) << c.name;
  }
}

}  // namespace
