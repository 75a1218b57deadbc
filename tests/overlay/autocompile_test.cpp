// Autocompile against stand-in compiler scripts and counting loader operations: the result-line protocol, the
// command splitter, configuration checks, failed runs and their back-off, a hung compiler at shutdown, the status
// JSON, the publication hand-off (one commit per poll after its prepare, prepare retries, shutdown mid-prepare), the
// compile a run leaves at its exit (finished then, or resumed at the next start, unless the compiler failed), the
// failure line of a run, and the run a damaged shard makes due.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "capture_fixture.h"
#include "overlay/autocompile.h"
#include "overlay/loader_internal.h"

namespace {

using namespace capfix;

// Feeds shell scripts to autocompile as its compiler and checks what it makes of their output and
// exit status. A test writes a script, configures it, starts a run with autocompile_request and
// calls autocompile_poll_main until the run is collected. A published-shard line in the output
// leads to a prepare off the test thread and then to a commit from a later poll, both through
// kOps. The tests share a settable clock, which decides when back-off ends, and an event log
// guarded by s_ops_mutex. The module keeps global state, so the fixture resets it before
// configuring and shuts it down before taking its hooks away.
TEST(AutocompileProtocol, ResultLines) {
  struct {
    const char* line;
    bool valid;
  } cases[] = {
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 time_ms=8123", true},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", true},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 \t\r", true},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 a_1=2 B=0", true},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 note=fast", false},
      {"PSX_SHARD_RESULT ok=3 failed=0", false},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1x", false},
      {"PSX_SHARD_RESULT ok=3  failed=0 skipped=1", false},
      {"PSX_SHARD_RESULT ok=-1 failed=0 skipped=1", false},
  };
  for (const auto& c : cases) {
    uint32_t ok = 9, failed = 9, skipped = 9;
    // The three counts must come in this order with single spaces between them. Blanks, tabs and a
    // carriage return may follow, as may further name=digits fields; a value that is not all
    // digits spoils the whole line.
    EXPECT_EQ(autocompile_parse_result_line(c.line, std::strlen(c.line), &ok, &failed, &skipped) == 1, c.valid)
        << c.line;
    if (c.valid) {
      // Packs the counts into one number, 3 x 100 + 0 x 10 + 1 = 301. An output left at its
      // initial 9 would change the sum.
      EXPECT_EQ(ok * 100 + failed * 10 + skipped, 301u) << c.line;
    }
  }
}

TEST(AutocompileProtocol, CommandsSplitAsAShellWouldWithoutExpanding) {
  std::vector<std::string> argv;
  std::string err;
  ASSERT_TRUE(autocompile_split_command("python3  'a b' \"c\\\"d $X\" e\\ f '$HOME' \"\\q\"", &argv, &err));
  EXPECT_EQ(argv, (std::vector<std::string>{"python3", "a b", "c\"d $X", "e f", "$HOME", "\\q"}));
  // An unclosed quote is an error, and so is a command without a single word.
  EXPECT_FALSE(autocompile_split_command("python3 'open", &argv, &err));
  EXPECT_FALSE(autocompile_split_command("   ", &argv, &err));
}

// Fixture that starts each test from a reset module, with its clock at 1000000 ms and a directory
// for the script. The clock moves when a test adds to s_now, so back-off never ends by itself.
class Autocompile : public ::testing::Test {
 protected:
  void SetUp() override {
    autocompile_reset_for_test();
    dir_ = tovrik_test_dir();
    autocompile_set_clock(clock);
    s_now = 1000000;
  }
  // Shutdown comes first because a run still in progress may be using the loader operations, the
  // clock or the sleep function.
  void TearDown() override {
    autocompile_shutdown();
    autocompile_set_loader_ops(nullptr);
    autocompile_set_clock(nullptr);
    autocompile_set_sleep(nullptr);
  }
  static uint64_t clock() { return s_now.load(); }
  // A stand-in compiler: a shell script with `body`, configured as the command.
  void script(const std::string& body) {
    // Each call overwrites the same file and configures the command again. The quotes around the
    // path keep a directory name with spaces in one argument.
    const fs::path p = dir_ / "compiler.sh";
    std::ofstream(p) << body;
    autocompile_configure(("/bin/sh '" + p.string() + "'").c_str(), dir_.c_str());
  }
  // Polls until the run is collected.
  static void finish_run() {
    // Polling is what moves a run forward: it commits prepared shards and collects the exit. Busy
    // also covers shards that still wait, so all commits are done when this returns. It fails
    // after 5000 rounds, about 10 s.
    for (int i = 0; i < 5000 && autocompile_busy(); i++) {
      autocompile_poll_main();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(autocompile_busy());
  }
  static json status() {
    char buf[8192];
    autocompile_status_json(buf, sizeof buf);
    return json::parse(buf);
  }
  static std::atomic<uint64_t> s_now;
  fs::path dir_;
};
std::atomic<uint64_t> Autocompile::s_now{0};

TEST_F(Autocompile, ConfigurationChecksOnlyReport) {
  ::testing::internal::CaptureStderr();
  // "true " is 5 characters, so 5 + 8186 = 8191 is the longest command accepted; one more x below
  // turns autocompile off.
  autocompile_configure(("true " + std::string(8186, 'x')).c_str(), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(autocompile_configured(), 1) << "8191 characters";
  ::testing::internal::CaptureStderr();
  autocompile_configure(("true " + std::string(8187, 'x')).c_str(), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "tovrik: overlay autocompile command is 8192 chars, over the 8191-char limit; autocompile DISABLED."),
            std::string::npos);
  EXPECT_EQ(autocompile_configured(), 0);
  // With the command rejected, a request starts nothing and returns 0.
  EXPECT_EQ(autocompile_request(), 0);

  ::testing::internal::CaptureStdout();
  // Two things are wrong at once: the interpreter and the --recompiler path, which is resolved
  // against the given directory. Both are printed, the first one is kept as the degraded reason,
  // and neither disables the command.
  autocompile_configure("no-such-interpreter-here x.py --recompiler missing/codegen.py", dir_.c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: overlay autocompile interpreter 'no-such-interpreter-here' does not resolve on PATH"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("tovrik: WARNING: overlay autocompile --recompiler \"missing/codegen.py\" does not exist "
                     "(resolved to \"" + dir_.string() + "/missing/codegen.py\")."),
            std::string::npos)
      << out;
  ASSERT_NE(autocompile_degraded_reason(), nullptr);
  EXPECT_NE(std::string(autocompile_degraded_reason()).find("does not resolve on PATH"), std::string::npos)
      << "the first reason stays";
  EXPECT_EQ(autocompile_configured(), 1) << "the command stays in use";
}

TEST_F(Autocompile, FailedRunsBackOffAndWarnOnceAfterTheThird) {
  script("echo some output\nexit 0\n");  // no result line: a failed run
  autocompile_set_toolchain_note("  The bundled toolchain line.");
  std::string out;
  for (int i = 1; i <= 5; i++) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(autocompile_request(), 1) << i;
    finish_run();
    out += ::testing::internal::GetCapturedStdout();
    const json st = status();
    EXPECT_EQ(st["fails"], i);
    // The wait doubles with each consecutive failure: 1000, 2000, 4000, 8000 and 16000 ms.
    EXPECT_EQ(st["retry_ms"], 1000u << (i - 1)) << i;
    EXPECT_EQ(autocompile_request(), 0) << "back-off holds";
    // Moves the clock by exactly the wait. The request at the top of the next round must succeed,
    // so the back-off is over at its last millisecond, not after it.
    s_now += 1000u << (i - 1);
    // The reason appears with the third failure and stays for the later ones.
    EXPECT_EQ(i >= 3, autocompile_degraded_reason() != nullptr) << i;
  }
  EXPECT_EQ(status()["retry_ms"], 0u);
  size_t warnings = 0;
  // The output of all five runs is searched, so a warning repeated by the fourth or fifth failure
  // would be counted.
  for (size_t at = out.find("has failed"); at != std::string::npos; at = out.find("has failed", at + 1)) warnings++;
  EXPECT_EQ(warnings, 1u) << out;
  EXPECT_NE(out.find("tovrik: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 0).\n"),
            std::string::npos);
  EXPECT_NE(out.find("  process working directory, and the recompiler and tools/compile_overlays.py it names must "
                     "exist.\n  The bundled toolchain line.\n  Last compiler output:\nsome output\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("overlay compile failed with exit status"), std::string::npos) << "every run exited 0";
}

// A run whose compiler exits non-zero says so in one line: its exit status and the first line of its output that
// says "error", else its first line that is not a protocol line. A failed count under exit 0 gives no such line.
TEST_F(Autocompile, AFailingCompilerSaysItsExitStatusAndFirstErrorLine) {
  // The first script writes its errors to stderr, so both streams are searched. In the second the
  // protocol line contains "errors=1" and is still passed over, as is the empty line after it.
  struct {
    const char* name;
    std::string body;
    std::string line;
  } cases[] = {
      {"the first error of its output",
       "echo 'building 00180000'\necho 'x.c:3:1: error: expected ;' >&2\necho 'x.c:4:1: error: again' >&2\n"
       "echo 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0'\nexit 1\n",
       "tovrik: overlay compile failed with exit status 1: x.c:3:1: error: expected ;\n"},
      {"no line says error: its first",
       "echo 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0 errors=1'\necho ''\necho 'boom: cannot go on'\n"
       "echo 'then this'\nexit 3\n",
       "tovrik: overlay compile failed with exit status 3: boom: cannot go on\n"},
      {"no output", "exit 2\n", "tovrik: overlay compile failed with exit status 2 (no output)\n"},
      {"a failed count under exit 0", "echo 'an error here'\necho 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0'\n", ""},
  };
  for (const auto& c : cases) {
    s_now += 1000000;  // past any back-off
    script(c.body);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(autocompile_request(), 1) << c.name;
    finish_run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::string lines;
    // Collects each failure line with its newline, so a second report of the same run would show
    // up in the comparison.
    for (size_t at = out.find("tovrik: overlay compile failed"); at != std::string::npos;
         at = out.find("tovrik: overlay compile failed", at + 1))
      lines += out.substr(at, out.find('\n', at) + 1 - at);
    EXPECT_EQ(lines, c.line) << c.name;
  }
  // The module is not reset between cases, so the count adds up. The case that exits 0 prints no
  // line but is still a failed run.
  EXPECT_EQ(status()["fails"], 4);
}

TEST_F(Autocompile, RunResultsAndTheStatusKeyOrder) {
  // A run succeeds when it exits 0 and its result line reports no failures, with no broken line in
  // the output. The last two cases print a good result and fail all the same, one for a line of
  // 1024 zeros and one for a final line without a newline.
  struct {
    const char* name;
    std::string body;
    bool failed;
  } cases[] = {
      {"a valid result", "echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 time_ms=8123'\n", false},
      {"exit 0 without a result line", "echo done\n", true},
      {"a failed count", "echo 'PSX_SHARD_RESULT ok=1 failed=2 skipped=0'\n", true},
      {"a non-zero exit", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nexit 3\n", true},
      {"a line of 1024 characters", "printf '%01024d\\n' 0\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n",
       true},
      {"an unterminated last line", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nprintf tail\n", true},
  };
  uint32_t fails = 0;
  for (const auto& c : cases) {
    s_now += 1000000;  // past any back-off
    script(c.body);
    ASSERT_EQ(autocompile_request(), 1) << c.name;
    finish_run();
    // Adds 1 for a case marked failed, so the expected total goes 0, 1, 2, 3, 4, 5 over the six
    // cases.
    fails += c.failed;
    EXPECT_EQ(status()["fails"], fails) << c.name;
  }
  char buf[8192];
  autocompile_status_json(buf, sizeof buf);
  std::vector<std::string> keys;
  const std::string text = buf;
  // The keys are taken from the raw text, because a parsed object need not keep the order in which
  // they were written.
  const std::regex key("\"([a-z_]+)\":");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
    keys.push_back((*it)[1]);
  const std::vector<std::string> expected = {
      "degraded", "degraded_reason", "configured", "state", "runs", "fails", "rescans", "last_exit",
      "consecutive_fails", "retry_ms", "shard_ok", "shard_fail", "shard_skipped", "shard_fail_total",
      "shard_result_seen", "publish_ready", "publish_ready_highwater", "publish_preparing", "publish_prepare_count",
      "publish_prepare_fail", "publish_prepare_retry", "publish_prepare_giveup", "publish_prepare_total_us",
      "publish_prepare_max_us", "publish_prepare_last_us", "output_tail"};
  EXPECT_EQ(keys, expected) << text;
  // Just one case reports failed shards, failed=2. The other failed runs add nothing to this
  // total, which counts shards and not runs.
  EXPECT_EQ(status()["shard_fail_total"], 2u);
  // The tail holds the last run's output, including the piece that had no newline.
  EXPECT_EQ(status()["output_tail"], "PSX_SHARD_RESULT ok=1 failed=0 skipped=0\ntail");
}

TEST_F(Autocompile, AHungCompilerAndItsChildrenAreGoneAfterShutdown) {
  const fs::path pids = dir_ / "pids";
  // The script leaves a sleeping child and then waits for it, so it would not end by itself. Both
  // process ids go to a temporary file that is renamed when complete; a reader that sees the final
  // name therefore finds two ids, the child's and the shell's.
  script("sleep 1000 &\necho $! > '" + pids.string() + ".tmp'\necho $$ >> '" + pids.string() + ".tmp'\nmv '" +
         pids.string() + ".tmp' '" + pids.string() + "'\nwait\n");
  ASSERT_EQ(autocompile_request(), 1);
  for (int i = 0; i < 5000 && !fs::exists(pids); i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::vector<int> ids;
  std::ifstream f(pids);
  for (int id; f >> id;) ids.push_back(id);
  ASSERT_EQ(ids.size(), 2u);
  // Signal 0 delivers nothing and just tests whether the process exists.
  for (int id : ids) EXPECT_EQ(::kill(id, 0), 0) << "running: " << id;
  autocompile_shutdown();
  EXPECT_FALSE(autocompile_busy());
  for (int id : ids) {
    bool gone = false;
    // Signalled processes may take a moment to disappear, so each id gets up to 2000 tries, about
    // 4 s.
    for (int i = 0; i < 2000 && !gone; i++) {
      gone = ::kill(id, 0) != 0;
      // A killed child of the script is reaped by init; until then it is a zombie, which counts as gone too.
      if (!gone) {
        std::ifstream st("/proc/" + std::to_string(id) + "/stat");
        std::string s;
        std::getline(st, s);
        // The stat line reads like "123 (sleep) S ...". The name in parentheses may itself contain
        // a parenthesis, so the state letter is looked for two characters after the last one.
        const size_t rp = s.rfind(')');
        gone = rp != std::string::npos && rp + 2 < s.size() && s[rp + 2] == 'Z';
      }
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone) << id;
  }
}

// ---- Publication ------------------------------------------------------------------------------------------------------

std::mutex s_ops_mutex;
// Signalled when s_in_prepare or s_block_prepare changes. This lets a test wait until a prepare
// has begun and lets a held prepare go on.
std::condition_variable s_ops_cv;
std::vector<std::string> s_events;  // "prepare <path>", "commit <path>", "discard <path>"
int s_fail_first = 0;               // prepares that fail before one succeeds
bool s_block_prepare = false, s_in_prepare = false;

// Runs off the test thread. It announces itself, then waits while s_block_prepare is set; the wait
// releases the mutex, so the test can read the flags meanwhile. The record it returns belongs to
// the caller until test_commit or test_discard deletes it.
OverlayPublished* test_prepare(const char* path) {
  std::unique_lock<std::mutex> lock(s_ops_mutex);
  s_in_prepare = true;
  s_ops_cv.notify_all();
  s_ops_cv.wait(lock, [] { return !s_block_prepare; });
  s_in_prepare = false;
  // A null result means the prepare failed. The countdown makes the first s_fail_first calls fail
  // and later ones succeed, and each failure is logged so that retries can be counted.
  if (s_fail_first > 0) {
    s_fail_first--;
    s_events.push_back(std::string("fail ") + path);
    return nullptr;
  }
  s_events.push_back(std::string("prepare ") + path);
  auto* r = new OverlayPublished{};
  std::snprintf(r->path, sizeof r->path, "%s", path);
  return r;
}
// Takes over the record and frees it, so it must not be discarded afterwards.
int test_commit(OverlayPublished* r) {
  std::lock_guard<std::mutex> lock(s_ops_mutex);
  s_events.push_back(std::string("commit ") + r->path);
  delete r;
  return 1;
}
// Accepts null, which is what a failed prepare returns.
void test_discard(OverlayPublished* r) {
  if (!r) return;
  std::lock_guard<std::mutex> lock(s_ops_mutex);
  s_events.push_back(std::string("discard ") + r->path);
  delete r;
}
const AutocompileLoaderOps kOps = {test_prepare, test_commit, test_discard};

// Adds the logging loader operations to the fixture. The log and its switches are globals and are
// cleared for each test, and the sleep function does nothing, so prepare retries take no real
// time.
class Publication : public Autocompile {
 protected:
  void SetUp() override {
    Autocompile::SetUp();
    std::lock_guard<std::mutex> lock(s_ops_mutex);
    s_events.clear();
    s_fail_first = 0;
    s_block_prepare = false;
    autocompile_set_loader_ops(&kOps);
    autocompile_set_sleep([](uint32_t) {});
  }
  // Returns a copy made under the lock, because a prepare may add to the log while a test is
  // reading.
  static std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(s_ops_mutex);
    return s_events;
  }
};

TEST_F(Publication, QuickAnnouncementsCommitOnePerPollEachAfterItsPrepare) {
  // The three lines arrive in one burst, so nothing in the script spaces the commits out. Just the
  // first ends in a carriage return and a newline.
  script("printf 'PSX_SHARD_PUBLISHED /c/a.so\\r\\nPSX_SHARD_PUBLISHED /c/b.so\\nPSX_SHARD_PUBLISHED /c/c.so\\n'\n"
         "echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=0'\n");
  ASSERT_EQ(autocompile_request(), 1);
  std::vector<size_t> commits_per_poll;
  for (int i = 0; i < 5000 && autocompile_busy(); i++) {
    const size_t before = events().size();
    // Read before the poll, while the prepared shard is still waiting for its commit.
    const bool ready = status()["publish_ready"] == 1;
    if (ready) {
      EXPECT_EQ(autocompile_request(), 0) << "no run starts while a shard waits";
    }
    autocompile_poll_main();
    const std::vector<std::string> ev = events();
    size_t commits = 0;
    // Looks just at the events added since the poll began; rfind at position 0 is a prefix test.
    for (size_t k = before; k < ev.size(); k++) commits += ev[k].rfind("commit ", 0) == 0;
    EXPECT_LE(commits, 1u) << "at most one commit per poll";
    if (commits) commits_per_poll.push_back(commits);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(commits_per_poll, (std::vector<size_t>{1, 1, 1}));
  // Besides one commit per poll, this shows that the next prepare starts after the previous
  // commit, although all paths were announced together.
  EXPECT_EQ(events(), (std::vector<std::string>{"prepare /c/a.so", "commit /c/a.so", "prepare /c/b.so",
                                                "commit /c/b.so", "prepare /c/c.so", "commit /c/c.so"}))
      << "the carriage return is dropped from the path";
  EXPECT_EQ(status()["fails"], 0);
}

TEST_F(Publication, APrepareFailingTwiceIsRetriedAndCommitted) {
  s_fail_first = 2;
  script("echo 'PSX_SHARD_PUBLISHED /c/a.so'\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n");
  ASSERT_EQ(autocompile_request(), 1);
  finish_run();
  const json st = status();
  // Failed tries that are followed by a success count as retries. The fail counter stays at 0, and
  // the run itself is not a failed one.
  EXPECT_EQ(st["publish_prepare_retry"], 2);
  EXPECT_EQ(st["publish_prepare_count"], 1);
  EXPECT_EQ(st["publish_prepare_fail"], 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"fail /c/a.so", "fail /c/a.so", "prepare /c/a.so", "commit /c/a.so"}));
  EXPECT_EQ(st["fails"], 0);
}

TEST_F(Publication, ShutdownDuringAPrepareCommitsNothing) {
  {
    std::lock_guard<std::mutex> lock(s_ops_mutex);
    s_block_prepare = true;
  }
  script("echo 'PSX_SHARD_PUBLISHED /c/a.so'\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n");
  ASSERT_EQ(autocompile_request(), 1);
  {
    std::unique_lock<std::mutex> lock(s_ops_mutex);
    // Shutdown has to find the prepare in progress, so the test waits until it is inside, for at
    // most 10 s.
    ASSERT_TRUE(s_ops_cv.wait_for(lock, std::chrono::seconds(10), [] { return s_in_prepare; }));
  }
  EXPECT_EQ(autocompile_request(), 0) << "no run starts while a shard is being prepared";
  // This thread is about to enter shutdown, so another one must lift the block. The 50 ms let
  // shutdown begin while the prepare is still held.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(s_ops_mutex);
    s_block_prepare = false;
    s_ops_cv.notify_all();
  });
  autocompile_shutdown();
  release.join();
  // The record was finished after shutdown had begun. Further polls must not commit it, and the
  // log shows that it was discarded instead.
  for (int i = 0; i < 5; i++) autocompile_poll_main();
  EXPECT_EQ(events(), (std::vector<std::string>{"prepare /c/a.so", "discard /c/a.so"}));
  EXPECT_FALSE(autocompile_busy());
}

// A new version of the capture history, as automatic capture or a preserve writes one (version n differs from the
// others by the word it says ran).
void new_capture_version(uint32_t n) {
  // 0x200000 bytes are 512 pages of 4096, and one bit per page makes 16 words of 32 bits.
  constexpr uint32_t kRam = 0x200000, kWords = kRam / 4096 / 32;
  static std::vector<uint8_t> ram(kRam), exec(OVERLAY_CAPTURE_BITMAP_BYTES), entry(OVERLAY_CAPTURE_BITMAP_BYTES),
      seg(3 * OVERLAY_CAPTURE_BITMAP_BYTES);
  const uint32_t off = 0x100000 + 4 * n;
  std::fill(exec.begin(), exec.end(), 0);  // version n differs from every other, in any order of the cases
  set_bit(exec.data(), off);
  std::vector<uint32_t> pages(kWords);
  // Marks the page that holds the executed word. For n = 1 the offset is 0x100004, page 256, which
  // is word 8, bit 0.
  pages[(off >> 12) >> 5] |= 1u << ((off >> 12) & 31);
  // A result of 0 means that nothing was stored, and the tests below rely on a new version being
  // there.
  ASSERT_NE(write_and_commit_snapshot(kWords, pages.data(), entry.data(), seg.data(), exec.data(), ram.data(), kRam,
                                      "autocap", overlay_capture_next_sequence()),
            0u);
}

// The run in progress when the program ends was started with older evidence: it ends, one more run reads what came
// after, and the line says the shards were published; with nothing new since, the exit says and runs nothing. Where
// the exit may not wait, the compile is marked for the next start, whose first poll runs it, and a clean run takes
// the mark away.
TEST_F(Publication, TheCompileLeftAtExitFinishesOrResumesAtTheNextStart) {
  const fs::path cache = dir_ / "cache", marker = cache / "overlay_compile_pending";
  fs::create_directories(cache);
  ASSERT_EQ(overlay_capture_set_path((dir_ / "overlay_captures.json").c_str()), 1);
  const std::string runs_file = (dir_ / "runs").string();
  // Each run adds a line to the runs file and publishes a path numbered by the line count, /c/1.so
  // and then /c/2.so. The file outlives a module reset, so it counts runs across the simulated
  // restart.
  const std::string body = "echo x >> '" + runs_file + "'\nn=$(wc -l < '" + runs_file +
                           "')\necho \"PSX_SHARD_PUBLISHED /c/$n.so\"\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n";
  auto runs = [&] { return lines_of(dir_ / "runs").size(); };
  autocompile_set_cache_paths(cache.c_str(), (dir_ / "overlay_captures.json").c_str());
  script(body);

  new_capture_version(1);
  {
    std::lock_guard<std::mutex> lock(s_ops_mutex);
    s_block_prepare = true;
  }
  // The run starts on version 1 and is held inside its prepare, which keeps it in progress while
  // version 2 is written.
  ASSERT_EQ(autocompile_request(), 1);
  {
    std::unique_lock<std::mutex> lock(s_ops_mutex);
    ASSERT_TRUE(s_ops_cv.wait_for(lock, std::chrono::seconds(10), [] { return s_in_prepare; }));
  }
  new_capture_version(2);  // what the exit's last capture writes
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(s_ops_mutex);
    s_block_prepare = false;
    s_ops_cv.notify_all();
  });
  ::testing::internal::CaptureStdout();
  // The limit is in milliseconds, hence "at most 60 s" in the output. The held run has to end
  // first, and a second one then covers version 2.
  EXPECT_EQ(autocompile_finish_before_exit(60000), 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  release.join();
  EXPECT_NE(out.find("tovrik: finishing the overlay compile before exit (at most 60 s)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tovrik: overlay compile finished before exit: 2 shard(s) published this run"), std::string::npos)
      << out;
  EXPECT_EQ(runs(), 2u) << "the run in progress, and one over what it did not read";
  EXPECT_FALSE(fs::exists(marker));

  ::testing::internal::CaptureStdout();
  // The second run has read version 2, so there is no work left: the call returns 0, prints
  // nothing and starts nothing.
  EXPECT_EQ(autocompile_finish_before_exit(60000), 0) << "nothing new";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(runs(), 2u);

  new_capture_version(3);
  ::testing::internal::CaptureStdout();
  // A limit of 0 leaves no time for a run. Version 3 is recorded through the marker file, and the
  // call still returns 1 because there was something to compile.
  EXPECT_EQ(autocompile_finish_before_exit(0), 1);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: overlay compile left unfinished at exit (2 shard(s) published); it resumes at the next "
                     "start\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(runs(), 2u);

  // The next start.
  autocompile_shutdown();
  // Drops what the module holds in memory, as a new process would. The marker in the cache
  // directory is what carries the pending compile over, so the paths must be set again before the
  // resume.
  autocompile_reset_for_test();
  autocompile_set_cache_paths(cache.c_str(), (dir_ / "overlay_captures.json").c_str());
  script(body);
  ::testing::internal::CaptureStdout();
  // Finds the marker, prints the line and makes a run due; the run itself is started by the next
  // poll.
  autocompile_resume_if_pending();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tovrik: overlay compile resumes: the last run ended before the code it captured was compiled\n");
  autocompile_poll_main();
  EXPECT_TRUE(autocompile_busy()) << "the first poll starts the run";
  finish_run();
  EXPECT_EQ(runs(), 3u);
  EXPECT_FALSE(fs::exists(marker)) << "a clean run takes the mark away";
  preserve_writer_stop();
}

// A compiler that fails leaves its code uncompiled, but the run did not end before it: the exit marks nothing and
// takes away a mark an earlier exit left, so the next start does not say that the last run ended early.
TEST_F(Autocompile, AFailedCompileIsNotLeftForTheNextStart) {
  const fs::path cache = dir_ / "cache", marker = cache / "overlay_compile_pending";
  fs::create_directories(cache);
  // Stands for a compile that an earlier exit left unfinished, so the test can see that a failure
  // removes the marker as well as not writing one.
  std::ofstream(marker) << "an earlier exit's\n";
  ASSERT_EQ(overlay_capture_set_path((dir_ / "overlay_captures.json").c_str()), 1);
  autocompile_set_cache_paths(cache.c_str(), (dir_ / "overlay_captures.json").c_str());
  script("echo 'cc: error: the compiler is broken' >&2\nexit 1\n");
  new_capture_version(1);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(autocompile_request(), 1);
  finish_run();
  // The failed run did not read this version, so the exit has a compile due and the call below
  // returns 1, unlike an exit with nothing new.
  new_capture_version(2);  // what the exit's last capture writes
  EXPECT_EQ(autocompile_finish_before_exit(60000), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: overlay compile failed with exit status 1: cc: error: the compiler is broken\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("left unfinished"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(marker));

  // The next start.
  autocompile_shutdown();
  autocompile_reset_for_test();
  autocompile_set_cache_paths(cache.c_str(), (dir_ / "overlay_captures.json").c_str());
  script("exit 1\n");
  ::testing::internal::CaptureStdout();
  autocompile_resume_if_pending();
  // Without a marker the resume stays silent, although the code of the last session was never
  // compiled.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  preserve_writer_stop();
}

// A shard the loader set aside needs no new capture: the next poll starts the run that builds it again.
TEST_F(Autocompile, AShardSetAsideMakesARunDue) {
  const std::string runs = (dir_ / "runs").string();
  script("echo x >> '" + runs + "'\necho 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n");
  // A poll with no shard set aside starts nothing, so the run below can be put down to the
  // counter.
  autocompile_poll_main();
  EXPECT_FALSE(autocompile_busy()) << "nothing is due";
  // Raises the loader's counter directly, as if it had just set a shard aside. No capture is
  // written, so this alone makes the run due.
  ovl::s_set_aside_n++;
  autocompile_poll_main();
  EXPECT_TRUE(autocompile_busy());
  finish_run();
  // The counter still stands at its raised value. The poll must see that this shard has had its
  // run, or a new one would start after each run.
  autocompile_poll_main();
  EXPECT_FALSE(autocompile_busy()) << "one run for one shard";
  EXPECT_EQ(lines_of(dir_ / "runs").size(), 1u);
}

}  // namespace
