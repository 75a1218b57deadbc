// The present-shot mailbox: which paths a request accepts, the presenter taking the path (cut to its buffer), and
// the result a requester reads once the sequence has advanced.
#include <gtest/gtest.h>

#include <string>

#include "host/host_frame.h"
#include "host/host_state.h"

namespace {
TEST(PresentShot, RequestTakeAndDone) {
  char buf[600];
  ASSERT_EQ(present_shot_take(buf, sizeof buf), 0) << "nothing pending";
  EXPECT_EQ(present_shot_request(nullptr), 0);
  EXPECT_EQ(present_shot_request(""), 0);
  const std::string at_limit(511, 'a'), over(512, 'b');
  EXPECT_EQ(present_shot_request(over.c_str()), 0) << "a cut path would write another file";
  EXPECT_EQ(psx_video_telemetry_capture(over.c_str()), 0);
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
  ASSERT_EQ(present_shot_request(at_limit.c_str()), 1);
  EXPECT_EQ(present_shot_take(nullptr, 10), 0);
  EXPECT_EQ(present_shot_take(buf, 0), 0);
  ASSERT_EQ(present_shot_take(buf, 8), 1);
  EXPECT_STREQ(buf, "aaaaaaa") << "cut to the taker's buffer";
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0) << "taken once";
  ASSERT_EQ(psx_video_telemetry_capture("/tmp/x.png"), 1);
  ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/tmp/x.png");
  const uint32_t seq = present_shot_seq();
  present_shot_done(0);
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 0);
  present_shot_done(7);
  EXPECT_EQ(present_shot_ok(), 1);
  const bool was = g_headless;
  g_headless = true;
  EXPECT_EQ(present_shot_request("/tmp/y.png"), 0) << "no window to read";
  g_headless = was;
}
}  // namespace
