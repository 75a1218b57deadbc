// Outside programs: start failures, exit codes, merged output order, line splitting, whole-group kill, time-out.
#include "platform/plat_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

static std::vector<std::string> run_lines(const std::vector<std::string>& argv, PlatRunResult* res,
                                          int timeout_ms = 20000) {
  std::vector<std::string> lines;
  *res = plat_run(argv, {}, [&](std::string_view l) { lines.emplace_back(l); }, nullptr, timeout_ms);
  return lines;
}

// True when the process is gone or only a zombie waiting for a parent that is not us.
static bool process_dead(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (!f) return true;
  std::string stat;
  std::getline(f, stat);
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(PlatformProcess, MissingProgramReportsCannotStart) {
  std::string err;
  EXPECT_EQ(plat_process_start({"/no/such/program"}, {}, &err), nullptr);
  EXPECT_NE(err.find("/no/such/program"), std::string::npos) << err;
  PlatRunResult res;
  run_lines({"tovrik-no-such-program-on-path"}, &res);
  EXPECT_EQ(res.exit_code, PLAT_EXIT_CANNOT_START);
  EXPECT_FALSE(res.error.empty());
  run_lines({}, &res);
  EXPECT_EQ(res.exit_code, PLAT_EXIT_CANNOT_START);
}

TEST(PlatformProcess, ExitCodesAndMergedOutputInOrder) {
  PlatRunResult res;
  auto lines = run_lines({"/bin/sh", "-c", "echo one; echo two >&2; printf 'three\\r\\n'; printf tail; exit 7"}, &res);
  EXPECT_EQ(res.exit_code, 7u);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "tail"}));
  run_lines({"/bin/sh", "-c", "kill -9 $$"}, &res);
  EXPECT_EQ(res.exit_code, 128u + 9u);
  // Arguments arrive as given, with no shell in between.
  lines = run_lines({"/bin/echo", "a;b", "$HOME", "'q'"}, &res);
  EXPECT_EQ(lines, (std::vector<std::string>{"a;b $HOME 'q'"}));
  PlatSpawnOptions opt;
  opt.env_set = {"TOVRIK_PROBE=v1"};
  opt.cwd = "/";
  std::vector<std::string> got;
  res = plat_run({"/bin/sh", "-c", "echo $TOVRIK_PROBE; pwd"}, opt, [&](std::string_view l) { got.emplace_back(l); },
                 nullptr, 20000);
  EXPECT_EQ(got, (std::vector<std::string>{"v1", "/"}));
}

TEST(PlatformProcess, LineSplitterCases) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  std::string long_line(1030, 'x');
  Case cases[] = {
      {"split across chunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {"crlf dropped", {"a\r\n"}, {"a"}},
      {"empty lines kept", {"\n\n"}, {"", ""}},
      {"unterminated tail", {"x"}, {"x"}},
      {"long line cut every 1024", {long_line + "\n"}, {std::string(1024, 'x'), std::string(6, 'x')}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    PlatLineSplitter s([&](std::string_view l) { got.emplace_back(l); });
    for (const auto& ch : c.chunks) s.feed(ch.data(), ch.size());
    s.finish();
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(PlatformProcess, KillEndsGrandchildrenToo) {
  std::string err;
  PlatProcess* p =
      plat_process_start({"/bin/sh", "-c", "sleep 60 & echo $!; sleep 60 & echo $!; wait"}, {}, &err);
  ASSERT_NE(p, nullptr) << err;
  std::string out;
  char buf[128];
  while (std::count(out.begin(), out.end(), '\n') < 2) {
    int n = plat_process_read(p, buf, sizeof buf, 10000);
    ASSERT_GT(n, 0);
    out.append(buf, static_cast<size_t>(n));
  }
  std::istringstream in(out);
  int g1 = 0, g2 = 0;
  in >> g1 >> g2;
  ASSERT_GT(g1, 0);
  ASSERT_GT(g2, 0);
  plat_process_kill(p);
  EXPECT_EQ(plat_process_wait(p, 10000), 128u + 9u);
  plat_process_free(p);
  for (int i = 0; i < 200 && !(process_dead(g1) && process_dead(g2)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process_dead(g1));
  EXPECT_TRUE(process_dead(g2));
}

TEST(PlatformProcess, TimeoutKillsTheGroup) {
  PlatRunResult res;
  run_lines({"/bin/sh", "-c", "echo started; sleep 60"}, &res, 300);
  EXPECT_TRUE(res.timed_out);
  EXPECT_EQ(res.exit_code, PLAT_EXIT_CANNOT_START);
  std::string err;
  PlatProcess* p = plat_process_start({"/bin/sleep", "60"}, {}, &err);
  ASSERT_NE(p, nullptr);
  bool to = false;
  EXPECT_EQ(plat_process_wait(p, 50, &to), PLAT_EXIT_CANNOT_START);
  EXPECT_TRUE(to);
  plat_process_free(p);  // still running: killed, not left behind
}
