// The run report in child processes, for every way out: a normal exit with its origin, fatal stops with and
// without a listener, a null read, abort, soft signals and console events, and a death during the stack walk.
#include <gtest/gtest.h>

#include <csignal>

#include "debug/child_process.h"
#include "debug/debug_client.h"
#include "support/test_tmp.h"

using nlohmann::json;

// The child records "menu_quit" as its origin, then passes null, then calls std::exit(0), so the
// report is written on the way out of a clean exit. It never hands over a CPU state, which is why
// "cpu" is null here.
TEST(CrashReport, NormalExitReportsTheOriginWithoutCpu) {
  const auto dir = tovrik_test_dir();
  ChildRun r = run_child(dir, {"exit", "menu_quit"});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  json j = read_report(dir);
  EXPECT_EQ(j["reason"], "atexit");
  EXPECT_EQ(j["exit_origin"], "menu_quit") << "a null origin keeps the previous one";
  EXPECT_TRUE(j["cpu"].is_null());
  // With no CPU state there is no register to follow, so the peeks at the jump target and return
  // address stay empty or zero. The scratchpad needs no register and is still dumped whole, all
  // 1024 bytes.
  EXPECT_EQ(j["ram_peeks"]["jal_target"]["len"], 0);
  EXPECT_EQ(j["ram_peeks"]["ra"]["addr"], "0x00000000");
  EXPECT_EQ(j["ram_peeks"]["scratchpad"]["len"], 1024);
  EXPECT_FALSE(j.contains("seh"));
  EXPECT_EQ(j["interp_unsupported"]["reason"], "(none)");
  EXPECT_EQ(j["unknown_dispatch_tail"]["total"], 0);
  EXPECT_TRUE(j["native_stack"].is_object());
  EXPECT_GE(j["native_stack"]["total_frames"].get<int>(), 1) << "the dump's own callers are on the stack";
  EXPECT_TRUE(j.contains("dirty_block_tail"));
  EXPECT_EQ(j["frame"], 0);
  ASSERT_TRUE(j["frame_gen"].is_object()) << "frame generation's status, on or off";
  EXPECT_EQ(j["frame_gen"]["enabled"], 0);
  EXPECT_EQ(j["frame_gen"]["generated"], 0);
  EXPECT_TRUE(j["frame_gen"].contains("noplan_why"));
}

// The reason is compared after the report is parsed, so quotes and a backslash match only if they
// were escaped on writing. The child turns "-" into a null reason.
TEST(CrashReport, FatalHaltWithoutListenerExitsOneWithItsReasonEscaped) {
  struct Case {
    const char* name;
    const char* arg;
    const char* reason;
  };
  for (const Case& c :
       {Case{"quotes and backslash", "bad \"thing\"\\", "bad \"thing\"\\"}, Case{"null reason", "-", "(fatal)"},
        Case{"control characters only", "\x01\x02", "(unknown)"}}) {
    // A folder for each case keeps one case from reading the report another left behind.
    const auto dir = tovrik_test_dir() / c.name;
    std::filesystem::create_directories(dir);
    ChildRun r = run_child(dir, {"fatal", c.arg});
    EXPECT_EQ(r.exit_code, 1u) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find("FATAL: "), std::string::npos) << c.name << ": " << r.output;
    json j = read_report(dir);
    EXPECT_EQ(j["reason"], c.reason) << c.name;
    EXPECT_TRUE(j["cpu"].is_object()) << c.name;
    EXPECT_EQ(j["cpu"]["gpr"].size(), 32u);
  }
}

TEST(CrashReport, FatalHaltWithListenerKeepsServing) {
  const auto dir = tovrik_test_dir();
  const int port = debug_free_port();
  LiveChild child(dir, {"fatal_listen", std::to_string(port)});
  // This is the end of the message, so the whole line has arrived before it is compared below.
  ASSERT_TRUE(child.wait_for("for post-mortem ring queries.")) << child.output;
  EXPECT_NE(
      child.output.find("FATAL: halted \"here\" \xE2\x80\x94 emulation halted; TCP debug server stays live on port " +
                        std::to_string(port) + " for post-mortem ring queries."),
      std::string::npos)
      << child.output;
  // The JSON ping is answered by the I/O thread and shows only that the listener lives. The bare
  // "ping" after it must get past that thread to the halted main thread, whose reply carries the
  // frame number.
  EXPECT_EQ(debug_send(port, "{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  const std::string r = debug_send(port, "ping\n");
  EXPECT_EQ(r.rfind("{\"id\":0,\"ok\":true,\"frame\":0,", 0), 0u) << "the halt loop runs commands: " << r;
  json j = read_report(dir);
  EXPECT_EQ(j["reason"], "halted \"here\"");
  // The halt never returns, so the test has to end the child itself.
  plat_process_kill(child.p);
}

TEST(CrashReport, NullReadEndsBySegvWithTheFaultRecord) {
  const auto dir = tovrik_test_dir();
  ChildRun r = run_child(dir, {"segv"});
  // A death by signal shows as 128 plus its number: SIGSEGV is 11, giving 139 here and 0x0000000B
  // as the record's code.
  EXPECT_EQ(r.exit_code, 128u + SIGSEGV) << r.output;
  json j = read_report(dir);
  EXPECT_EQ(j["reason"], "seh");
  ASSERT_TRUE(j["seh"].is_object());
  EXPECT_EQ(j["seh"]["code"], "0x0000000B");
  EXPECT_EQ(j["seh"]["access"], "read");
  EXPECT_EQ(j["seh"]["fault_addr"], "0x0000000000000000");
  EXPECT_NE(j["seh"]["module"].get<std::string>().find("test_debug_child"), std::string::npos) << j["seh"];
  EXPECT_TRUE(j["seh"]["stack_scan"].is_array());
  // The child stored these two values just before the fault, so they prove that the report shows
  // the state handed over.
  EXPECT_EQ(j["cpu"]["pc"], "0x80010000");
  EXPECT_EQ(j["cpu"]["gpr"][31], "0x80010010");
}

TEST(CrashReport, AbortReportsSignalSix) {
  const auto dir = tovrik_test_dir();
  ChildRun r = run_child(dir, {"abort"});
  EXPECT_EQ(r.exit_code, 128u + SIGABRT) << r.output;
  EXPECT_EQ(read_report(dir)["reason"], "signal_6");
}

TEST(CrashReport, SoftSignalsAndConsoleEventsExitNormally) {
  struct Case {
    int sig;
    const char* origin;
  };
  for (const Case& c : {Case{SIGTERM, "signal_sigterm"}, Case{SIGINT, "signal_sigint"}, Case{SIGHUP, "console_close"},
                        Case{SIGQUIT, "console_ctrl_break"}}) {
    const auto dir = tovrik_test_dir() / c.origin;
    std::filesystem::create_directories(dir);
    LiveChild child(dir, {"wait"});
    // The child prints "ready" after installing its handlers. A signal sent sooner would meet the
    // default action and kill it.
    ASSERT_TRUE(child.wait_for("ready")) << c.origin;
    ::kill(plat_process_pid(child.p), c.sig);
    // Code 0 tells a handled signal from a fatal one: an unhandled SIGTERM would give 128 + 15 =
    // 143.
    EXPECT_EQ(child.wait(), 0u) << c.origin;
    json j = read_report(dir);
    EXPECT_EQ(j["reason"], "atexit") << c.origin;
    EXPECT_EQ(j["exit_origin"], c.origin);
  }
}

TEST(CrashReport, DeathDuringTheStackWalkLeavesACompleteReport) {
  const auto dir = tovrik_test_dir();
  ChildRun r = run_child(dir, {"kill_in_walk"});
  // SIGKILL cannot be caught, so no handler can finish the report. What read_report parses was
  // already on disk before the walk began.
  EXPECT_EQ(r.exit_code, 128u + SIGKILL) << r.output;
  json j = read_report(dir);
  EXPECT_EQ(j["reason"], "walk");
  EXPECT_TRUE(j.contains("native_stack"));
  // The first write holds the key with null in place of the walk's result, so the file is valid
  // JSON at that moment.
  EXPECT_TRUE(j["native_stack"].is_null());
  EXPECT_TRUE(j.contains("ce_profile"));
  EXPECT_FALSE(j.contains("dispatch_tail"));
}
