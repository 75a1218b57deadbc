// Frame records and the capture mark: one mark until released, the software renderer's missing compositor, and
// the per-frame recorder left to the host frame's own counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug/debug_frames.h"
#include "debug/debug_internal.h"
#include "psx_contract.h"

// Without a wide game frame the software renderer has nothing to compose: no picture, and the rings freeze anyway.
TEST(DebugFrames, CaptureMarkFreezesOnceAndSoftwareRendererWritesNoPicture) {
  s_frame_count = 41;
  s_capture_frozen = 0;
  const uint64_t marks = s_capture_mark_count;
  debug_server_capture_mark();
  s_frame_count = 42;
  debug_server_capture_mark();  // already frozen: nothing
  EXPECT_EQ(s_capture_mark_count, marks + 1);
  EXPECT_EQ(s_capture_mark_frame, 41u);
  EXPECT_EQ(s_capture_frozen, 1);
  EXPECT_EQ(s_capture_wide_ok, 0);
  EXPECT_STREQ(s_capture_wide_path, "capture_mark_41_wide.png");
  EXPECT_FALSE(std::filesystem::exists("capture_mark_41_wide.png"));
  EXPECT_STREQ(write_wide_png("unused.png", nullptr, nullptr),
               "native-wide not engaged (extra=0; need a wide game frame)");
  s_capture_frozen = 0;  // what the release does
  debug_server_capture_mark();
  EXPECT_EQ(s_capture_mark_count, marks + 2);
  EXPECT_STREQ(s_capture_wide_path, "capture_mark_42_wide.png");
  s_capture_frozen = 0;
  s_frame_count = 0;
}

// The host frame advances the frame counter once per frame; a second caller of the recorder would advance it twice.
TEST(DebugFrames, NothingInTheRuntimeCallsTheFrameRecorder) {
  const std::filesystem::path root = std::filesystem::path(TOVRIK_SOURCE_DIR) / "runtime";
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".c" && ext != ".h")) continue;
    if (e.path().filename() == "debug_frames.cpp" || e.path().filename() == "debug_frames.h") continue;
    std::ifstream f(e.path());
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str().find("debug_server_record_frame("), std::string::npos) << e.path();
  }
}

TEST(DebugFrames, RecorderCountsOnlyWhileQuietOrWithoutHistory) {
  const uint64_t f0 = s_frame_count;
  CPUState* cpu = s_cpu;
  s_cpu = nullptr;
  debug_server_record_frame();
  EXPECT_EQ(s_frame_count, f0 + 1);
  s_fmv_quiet = 1;
  debug_server_record_frame();
  EXPECT_EQ(s_frame_count, f0 + 2);
  EXPECT_EQ(s_history_count, f0 + 2);
  s_fmv_quiet = 0;
  s_cpu = cpu;
  s_frame_count = f0;
}
