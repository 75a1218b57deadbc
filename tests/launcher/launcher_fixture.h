// What the launcher-core tests share: a scratch tree outside the build tree that is the working folder while it
// lives, with the program's folder of the side files pointed at its prog/ (launcher_set_program_dir, the seam the
// core offers); small file helpers; and the game records of the PSX runtime and of a cartridge console.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher_jobs.h"
#include "launcher_model.h"
#include "recompui_digest.h"

namespace launcher_test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The SHA-1 of `bytes` as 40 lower-case hex digits.
inline std::string sha1_text(const std::string& bytes) {
  uint8_t d[20];
  char t[41];
  recompui_sha1_compute(bytes.data(), bytes.size(), d);
  recompui_sha1_hex(d, t);
  return t;
}

// A scratch tree: root()/work is the working folder and root()/prog the program's folder until destruction.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "tovrik-launcher-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
    root_ = fs::canonical(tmpl);
    fs::create_directories(work());
    fs::create_directories(prog());
    old_cwd_ = fs::current_path();
    fs::current_path(work());
    launcher_set_program_dir(prog().c_str());
  }
  ~Scratch() {
    launcher_set_program_dir(nullptr);
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path work() const { return root_ / "work"; }
  fs::path prog() const { return root_ / "prog"; }

 private:
  fs::path root_, old_cwd_;
};

// The PSX runtime's record as far as these tests need it: label, noun, the offers whose values the model repairs.
inline RecompLauncherCGameInfo psx_info() {
  RecompLauncherCGameInfo g{};
  g.title = "Tovrik demo";
  g.title_detail = "NTSC-U";
  g.platform_label = "PLAYSTATION";
  g.platform_id = "psx";
  g.media_noun = "Disc";
  g.player_count = 2;
  g.pad_modes_offered = 1;
  g.window_size_offered = 1;
  g.renderer_choice_offered = 1;
  g.bios_selectable = 1;
  g.vsync_offered = 1;
  g.interp_fps_offered = 1;
  g.deadzone_offered = 1;
  g.rewind_offered = 1;
  return g;
}

// A cartridge console's record: ROMs are read whole and identified by their digests.
inline RecompLauncherCGameInfo snes_info() {
  RecompLauncherCGameInfo g{};
  g.title = "Cart Game";
  g.platform_label = "SUPER NINTENDO";
  return g;
}

// Polls the model's background job until it ends (30 seconds at most), as the launcher's frame does.
inline void poll_until_idle(LauncherModel& m) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m.job_running && std::chrono::steady_clock::now() < until) {
    launcher_model_poll_prepare_disc(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(m.job_running, 0) << "the job did not end";
}

}  // namespace launcher_test
