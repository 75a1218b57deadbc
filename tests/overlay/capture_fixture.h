// Overlay capture test fixture: a booted guest machine with 2 MiB RAM, the capture file in a fresh folder, the
// execution bitmaps set by hand, the preserve writer stopped at the end, and python3 as the independent checker of
// keys and journal lines. Test thread (the writer threads only run the code under test).
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "overlay/overlay_capture.h"
#include "platform/plat_process.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

namespace capfix {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline void set_bit(uint8_t* bm, uint32_t off) { bm[off >> 5] |= uint8_t(1u << ((off >> 2) & 7)); }
inline bool get_bit(const uint8_t* bm, uint32_t off) { return (bm[off >> 5] >> ((off >> 2) & 7)) & 1; }
inline void exec_at(uint32_t off) {
  set_bit(g_dirty_ram_exec_pc_bitmap, off);
  code_tracking_exec_page_set(off >> 12);
}
// seg: 0 kuseg, 1 kseg0, 2 kseg1.
inline void entry_at(uint32_t off, int seg) {
  set_bit(g_dirty_ram_dispatch_pc_bitmap, off);
  set_bit(g_dirty_ram_dispatch_seg_bitmap[seg], off);
}
inline void clear_bitmaps() {
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
inline std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream f(p);
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}
inline size_t count_files(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) n++;
  return n;
}

// Runs tests/overlay/capture_check.py with `args` and returns its output (trailing line feed dropped).
inline std::string py(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PYTHON3, CAPTURE_CHECK_PY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  PlatSpawnOptions opt;
  const PlatRunResult r = plat_run(argv, opt, [&](std::string_view l) { out.append(l).push_back('\n'); }, nullptr,
                                   60000);
  EXPECT_EQ(r.exit_code, 0u) << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::vector<uint8_t> b64_decode(const std::string& s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const int v = val(c);
    if (v < 0) break;
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tovrik_boot_guest_machine();
    overlay_capture_reset_for_test();
    clear_bitmaps();
    dir_ = tovrik_test_dir();
    path_ = dir_ / "overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    overlay_capture_set_enabled(1);
  }
  void TearDown() override {
    preserve_writer_stop();
    overlay_capture_set_sleep_hook(nullptr);
    fntrace_restore_game_started(0);
  }
  // Starts capture as the first DMA block after the game started does.
  void activate() {
    fntrace_restore_game_started(1);
    overlay_capture_on_dma(0x1F0000, 4, g_psx_ram);
    ASSERT_TRUE(overlay_capture_active());
  }
  // Writes the live state as one view of all of RAM, selected without widening.
  uint64_t write_view(const char* reason = "test", uint64_t seq = 0) {
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    std::vector<uint32_t> pages(words);
    capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    return write_and_commit_snapshot(words, pages.data(), g_dirty_ram_dispatch_pc_bitmap,
                                     &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap, g_psx_ram,
                                     g_psx_ram_size, reason, seq ? seq : overlay_capture_next_sequence());
  }
  json records() { return json::parse(slurp(path_)); }
  fs::path journal() const { return dir_ / "overlay_captures.addendum.jsonl"; }
  fs::path history() const { return fs::path(path_.string() + ".d"); }

  fs::path dir_, path_;
};

}  // namespace capfix
