// The Vulkan entry points: every one answers so that its caller falls back.
#include <gtest/gtest.h>

#include <string.h>

#include "present/present_vulkan.h"

namespace {
TEST(Vulkan, EntriesRefuseAndPerfJsonNeedsRoomForItsTerminator) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(vk_perf_json(buf, 2), 0);
  EXPECT_EQ(buf[0], 'x') << "nothing written";
  EXPECT_EQ(vk_perf_json(nullptr, 8), 0);
  EXPECT_EQ(vk_perf_json(buf, 3), 2);
  EXPECT_STREQ(buf, "[]");
  EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
  EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240), 0);
  EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 1), 0);
  EXPECT_EQ(vk_backend_get(), nullptr);
}
}  // namespace
