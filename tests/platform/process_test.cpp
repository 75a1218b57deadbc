// Outside programs: start failures, exit codes, merged output order, line splitting, whole-group kill, time-out,
// and the fork-and-exec start of a program that dies with its parent.
#include "platform/plat_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Replaces *res on each call and copies each line, since the callback receives only a view. The 20
// s default keeps a hung program from stalling the test run.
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
  // The program name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the search runs from the end. The state letter comes two characters later: in "123 (sleep)
  // S" the parenthesis is at index 10 and the S at index 12. A line too short to hold a state
  // counts as alive.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(PlatformProcess, MissingProgramReportsCannotStart) {
  std::string err;
  EXPECT_EQ(plat_process_start({"/no/such/program"}, {}, &err), nullptr);
  EXPECT_NE(err.find("/no/such/program"), std::string::npos) << err;
  PlatRunResult res;
  // A bare name goes through the PATH search. Through plat_run the failure arrives as an exit code
  // plus an error text, where plat_process_start returns null.
  run_lines({"tovrik-no-such-program-on-path"}, &res);
  EXPECT_EQ(res.exit_code, PLAT_EXIT_CANNOT_START);
  EXPECT_FALSE(res.error.empty());
  // An empty argument list is reported as a failed start too.
  run_lines({}, &res);
  EXPECT_EQ(res.exit_code, PLAT_EXIT_CANNOT_START);
}

TEST(PlatformProcess, ExitCodesAndMergedOutputInOrder) {
  PlatRunResult res;
  // Covers four things at once: standard error joins standard output in the order written, the CR
  // before a line feed is dropped, the last piece without a line end is still delivered, and the
  // exit code passes through.
  auto lines = run_lines({"/bin/sh", "-c", "echo one; echo two >&2; printf 'three\\r\\n'; printf tail; exit 7"}, &res);
  EXPECT_EQ(res.exit_code, 7u);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "tail"}));
  run_lines({"/bin/sh", "-c", "kill -9 $$"}, &res);
  // Death by signal is reported the way shells do it, as 128 plus the signal number: 137 for
  // SIGKILL.
  EXPECT_EQ(res.exit_code, 128u + 9u);
  // Arguments arrive as given, with no shell in between.
  lines = run_lines({"/bin/echo", "a;b", "$HOME", "'q'"}, &res);
  // A shell would have split at the semicolon and expanded $HOME. The single line comes from echo
  // joining its arguments with spaces.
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
  // Six characters over the cut at 1024, so the expected pieces are 1024 and 6 long.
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
    // finish delivers what is left without a line end, such as the lone "x". It must add nothing
    // after a terminated line, or "a\r\n" would give a second, empty line.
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
  // One read may return only part of the output, so reading goes on until both ids have arrived
  // with their line ends.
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
  // The sleeps are children of the shell, not of this test, so waitpid cannot be used on them.
  // Their end is polled instead, for about 2 s at most.
  for (int i = 0; i < 200 && !(process_dead(g1) && process_dead(g2)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process_dead(g1));
  EXPECT_TRUE(process_dead(g2));
}

TEST(PlatformProcess, TimeoutKillsTheGroup) {
  PlatRunResult res;
  run_lines({"/bin/sh", "-c", "echo started; sleep 60"}, &res, 300);
  EXPECT_TRUE(res.timed_out);
  // A time-out shares its exit code with a failed start, so timed_out is what tells the two apart.
  EXPECT_EQ(res.exit_code, PLAT_EXIT_CANNOT_START);
  std::string err;
  PlatProcess* p = plat_process_start({"/bin/sleep", "60"}, {}, &err);
  ASSERT_NE(p, nullptr);
  bool to = false;
  // A wait that times out leaves the handle valid, and it still has to be freed.
  EXPECT_EQ(plat_process_wait(p, 50, &to), PLAT_EXIT_CANNOT_START);
  EXPECT_TRUE(to);
  plat_process_free(p);  // still running: killed, not left behind
}

TEST(PlatformProcess, DieWithParentStartsLikeTheOthers) {
  PlatSpawnOptions opt;
  opt.die_with_parent = true;
  opt.below_normal_priority = true;
  opt.cwd = "/";
  opt.env_set = {"TOVRIK_PROBE=v2"};
  std::vector<std::string> got;
  // The bare name sh makes this start search PATH as well. The nice command without arguments
  // prints the current niceness, which is 10 here provided the test itself runs at 0.
  PlatRunResult res = plat_run({"sh", "-c", "echo $TOVRIK_PROBE; pwd; echo err >&2; nice; exit 5"}, opt,
                               [&](std::string_view l) { got.emplace_back(l); }, nullptr, 20000);
  EXPECT_EQ(res.exit_code, 5u) << res.error;
  EXPECT_EQ(got, (std::vector<std::string>{"v2", "/", "err", "10"})) << "environment, folder, merged output, nice 10";
  struct Case {
    const char* name;
    std::string program, cwd;
  } cases[] = {
      {"missing path", "/no/such/program", ""},
      {"not on PATH", "tovrik-no-such-program-on-path", ""},
      {"not executable", "/etc/passwd", ""},
      {"bad folder", "/bin/true", "/no/such/folder"},
  };
  // These failures happen on the way to running the program, yet each must come back from the
  // start call as null with the program named, not later as an exit code.
  for (const Case& c : cases) {
    PlatSpawnOptions o;
    o.die_with_parent = true;
    o.cwd = c.cwd;
    std::string err;
    EXPECT_EQ(plat_process_start({c.program}, o, &err), nullptr) << c.name;
    EXPECT_NE(err.find(c.program), std::string::npos) << c.name << ": " << err;
  }
}

TEST(PlatformProcess, DieWithParentEndsWhenItsParentIsKilled) {
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {  // a parent that starts a long program and is then killed without any clean-up
    PlatSpawnOptions opt;
    opt.die_with_parent = true;
    opt.capture_output = false;
    std::string err;
    PlatProcess* p = plat_process_start({"/bin/sleep", "60"}, opt, &err);
    // A failed start sends -1 through the pipe, which the parent's check for a positive id turns
    // into a test failure.
    const int pid = p ? plat_process_pid(p) : -1;
    if (::write(pids[1], &pid, sizeof pid) != sizeof pid) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(pids[1]);
  int child = -1;
  // The parent has closed its own write end by now, so if the middle process dies before writing,
  // this read returns 0 instead of blocking for good.
  ASSERT_EQ(::read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(pids[0]);
  ASSERT_GT(child, 0);
  // Without this check a program that had ended early by itself would pass for one that died with
  // its parent.
  EXPECT_FALSE(process_dead(child));
  ::kill(middle, SIGKILL);
  int status = 0;
  ::waitpid(middle, &status, 0);
  for (int i = 0; i < 300 && !process_dead(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process_dead(child)) << "the program outlived the parent that was killed";
  // Clean-up for the failing case only, so that a surviving sleep does not linger.
  if (!process_dead(child)) ::kill(child, SIGKILL);
}
