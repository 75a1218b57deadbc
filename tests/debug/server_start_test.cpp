// Start-up in child processes: a restart binds a port whose last connections linger in TIME_WAIT, a second server
// cannot take a port that still listens, programs the server starts inherit none of its descriptors, and a command
// that polls again runs no second request.
#include <gtest/gtest.h>

#include "debug/child_process.h"
#include "debug/debug_client.h"
#include "support/test_tmp.h"

TEST(DebugServerStart, TwoServersInTurnOnOnePortBothBind) {
  const auto dir = tovrik_test_dir();
  const std::string port = std::to_string(debug_free_port());
  {
    LiveChild first(dir, {"serve", port, "1500"});
    ASSERT_TRUE(first.wait_for("serving")) << first.output;
    EXPECT_NE(first.output.find("tovrik: debug server LISTENING on 127.0.0.1:" + port), std::string::npos);
    // A served connection: the server closes first, so it is the side left in TIME_WAIT.
    const std::string r = debug_send(std::stoi(port), "frame\n");
    EXPECT_EQ(r.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << r;
    EXPECT_EQ(first.wait(), 0u) << first.output;
  }
  ChildRun second = run_child(dir, {"serve", port, "100"});
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_NE(second.output.find("tovrik: debug server LISTENING on 127.0.0.1:" + port), std::string::npos)
      << second.output;
}

TEST(DebugServerStart, SecondServerWhileTheFirstListensFailsToBind) {
  const auto dir = tovrik_test_dir();
  const std::string port = std::to_string(debug_free_port());
  LiveChild first(dir, {"serve", port, "5000"});
  ASSERT_TRUE(first.wait_for("serving")) << first.output;
  ChildRun second = run_child(dir, {"serve", port, "100"});
  EXPECT_NE(second.output.find("tovrik: debug server bind(" + port + ") FAILED"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("LISTENING"), std::string::npos) << second.output;
  EXPECT_EQ(debug_send(std::stoi(port), "{\"cmd\":\"ping\"}\n"),
            "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n")
      << "the first still serves";
  plat_process_kill(first.p);
}

TEST(DebugServerStart, StartedProgramsHoldNoServerDescriptor) {
  const auto dir = tovrik_test_dir();
  ChildRun r = run_child(dir, {"spawn", std::to_string(debug_free_port())});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  ASSERT_NE(r.output.find("LISTENING"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("/proc/"), std::string::npos) << "ls listed its descriptors: " << r.output;
  EXPECT_EQ(r.output.find("socket:"), std::string::npos) << r.output;
}

TEST(DebugServerStart, CommandThatPollsAgainRunsNoSecondRequest) {
  const auto dir = tovrik_test_dir();
  const int port = debug_free_port();
  LiveChild child(dir, {"serve", std::to_string(port), "3000"});
  ASSERT_TRUE(child.wait_for("serving")) << child.output;
  EXPECT_EQ(debug_send(port, "{\"cmd\":\"write_bulk\",\"id\":8,\"hex\":\"00\",\"addr\":\"80010000\"}\n"),
            "{\"id\":8,\"ok\":true}\n");
  plat_process_kill(child.p);
}

// Slow group: a handler still running when its client was given up on finishes with its reply dropped, and the
// request that arrived meanwhile gets its own reply.
TEST(DebugServerSlow, LateReplyNeverReachesTheNextClient) {
  const auto dir = tovrik_test_dir();
  const int port = debug_free_port();
  LiveChild child(dir, {"serve", std::to_string(port), "60000"});
  ASSERT_TRUE(child.wait_for("serving")) << child.output;
  EXPECT_EQ(debug_send(port, "{\"cmd\":\"write_bulk\",\"note\":\"slow\"}\n", true, 40000),
            "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
  const std::string next = debug_send(port, "{\"cmd\":\"frame\",\"id\":21}\n", true, 20000);
  EXPECT_EQ(next.rfind("{\"id\":21,\"ok\":true,\"frame\":", 0), 0u) << next;
  EXPECT_EQ(next.find("late reply"), std::string::npos) << next;
  plat_process_kill(child.p);
}
