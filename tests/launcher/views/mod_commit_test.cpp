// The mod commit job, its change detection and the synchronous commit at PLAY, against scripted providers: the
// result codes, the texts every failure ends as, progress reports, cancellation and the worker's hand-over. The
// cases with a worker thread end in "NeverTorn" and run again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher_mod_commit.h"

namespace {

// A scripted provider: what each entry answers or throws, and what it saw.
struct Script {
  // Nonzero means the commit worked. With 0 the job fails and asks error() for the text; an empty
  // text gives way to the job's default one.
  int commit_result = 1;
  std::string error;
  // 1 answers "prepared already" and 0 "needs preparing"; the tests use 7 for any other answer,
  // which counts as a failure.
  int check_result = 0;
  int revision = 1;
  enum Throw { none, an_int, a_message } revision_throws = none, check_throws = none, commit_throws = none;
  // Atomic because a worker thread writes some of these while the test thread polls or reads them.
  std::atomic<int> commits{0}, checks{0}, revisions{0};
  std::atomic<bool> worker_running{false}, worker_saw_cancel{false};
  // Not atomic, so a test may read it after a commit on its own thread or after joining the
  // worker, but not while the worker runs.
  std::thread::id commit_thread;
};
// The callbacks ignore their user pointer and reach the script through this global. It has to be
// set before a callback runs and stay set until the worker is joined.
Script* g_s = nullptr;

// The int stands for exceptions that do not derive from std::exception and so carry no text; the
// runtime_error has a what() that should reach the user.
void raise(Script::Throw t) {
  if (t == Script::an_int) throw 7;
  if (t == Script::a_message) throw std::runtime_error("disk full");
}
int commit(void*, const char*) {
  // Counted before raise(), so a commit that throws still shows up in the count.
  g_s->commits++;
  g_s->commit_thread = std::this_thread::get_id();
  raise(g_s->commit_throws);
  return g_s->commit_result;
}
// The pointer leads into the script's own string and holds until that string is next changed.
const char* error(void*) { return g_s->error.c_str(); }
int check(void*, const char*) {
  g_s->checks++;
  raise(g_s->check_throws);
  return g_s->check_result;
}
uintptr_t revision(void*) {
  g_s->revisions++;
  raise(g_s->revision_throws);
  return uintptr_t(g_s->revision);
}
// Reports until the launcher cancels (the sink answers 0), then fails as a provider must.
int commit_progress(void*, const char*, RecompLauncherCModProgress report, void* ctx) {
  // Tells a waiting test that the worker is inside the callback, so what follows really meets a
  // running commit.
  g_s->worker_running = true;
  // The bound of 5000 rounds of at least 1 ms lets a lost cancellation end in a failed expectation
  // instead of a hung test.
  for (int i = 0; i < 5000; ++i) {
    if (!report(ctx, 0.5f, "Preparing")) {
      // Set before worker_running is cleared, so whoever sees the worker stopped by a cancel also
      // sees the reason.
      g_s->worker_saw_cancel = true;
      g_s->worker_running = false;
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_s->worker_running = false;
  return 1;
}

RecompLauncherCModProvider provider(bool prepares, bool with_check, bool cancellable) {
  // Value-initialised, so the entries not filled in below stay null, which is how a provider
  // without them looks to the launcher.
  RecompLauncherCModProvider p{};
  p.commit = commit;
  p.error = error;
  p.prepare_supported = prepares;
  if (with_check) {
    p.prepare_check = check;
    p.prepare_revision = revision;
  }
  if (cancellable) p.commit_with_progress = commit_progress;
  return p;
}

// Waits for the worker's done flag and joins it, as the frame loop does.
void finish(LauncherModCommitJob& job) {
  // Gives up after roughly five seconds, so a worker that never finishes fails the test rather
  // than blocking it.
  for (int i = 0; i < 5000 && !job.done.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(job.done.load());
  // The join orders the worker's writes before the caller's reads of plain fields such as
  // succeeded and start_error.
  if (job.thread.joinable()) job.thread.join();
  job.active = false;
}

class ModCommit : public ::testing::Test {
 protected:
  void SetUp() override { g_s = &s; }
  void TearDown() override { g_s = nullptr; }
  Script s;
};

TEST_F(ModCommit, LaunchResultCodes) {
  // All entries are null, so there is nothing to commit and the launch is ready without any call.
  RecompLauncherCModProvider no_commit{};
  const RecompLauncherCModProvider sync = provider(false, false, false);
  const RecompLauncherCModProvider checked = provider(true, true, false);
  struct Case {
    const char* name;
    const RecompLauncherCModProvider* p;
    bool synchronous;
    int check;
    int want;
    const char* want_error;
  } cases[] = {
      {"no provider starts at once", nullptr, false, 0, LAUNCHER_PREP_READY, ""},
      {"no commit entry starts at once", &no_commit, false, 0, LAUNCHER_PREP_READY, ""},
      {"no background preparation commits here", &sync, false, 0, LAUNCHER_PREP_READY, ""},
      {"over a running game commits here", &checked, true, 0, LAUNCHER_PREP_READY, ""},
      {"prepared already", &checked, false, 1, LAUNCHER_PREP_READY, ""},
      {"check fails", &checked, false, 7, LAUNCHER_PREP_FAILED, "The mod operation failed."},
      {"needs preparing: queued", &checked, false, 0, LAUNCHER_PREP_BUSY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.check_result = c.check;
    s.commits = 0;
    // A new object per case: the last case leaves its job active, and an active job would turn
    // away the next launch.
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(c.p, c.synchronous, "/d/disc.cue"), c.want);
    EXPECT_STREQ(prep.error_text, c.want_error);
    EXPECT_EQ(prep.active, c.want == LAUNCHER_PREP_BUSY);
    // A queued launch must remember that PLAY was pressed, so that the game can start once the job
    // is done.
    EXPECT_EQ(prep.launch_after, c.want == LAUNCHER_PREP_BUSY);
    // These two cases must have committed exactly once and on the calling thread before launch()
    // returned.
    if (c.p == &sync || c.synchronous) {
      EXPECT_EQ(s.commits.load(), 1);
      EXPECT_EQ(s.commit_thread, std::this_thread::get_id());
    }
  }
}

TEST_F(ModCommit, ActiveJobRefusesAnotherAndChangesNothing) {
  const RecompLauncherCModProvider p = provider(true, true, false);
  LauncherModPreparation prep;
  // Queued but never started, so this test has no worker thread; being active is enough to refuse
  // the later calls.
  ASSERT_EQ(prep.launch(&p, false, "/d/a.cue"), LAUNCHER_PREP_BUSY);
  // A marker: a refused launch that cleared or rewrote the text would lose it.
  std::strcpy(prep.error_text, "kept");
  EXPECT_EQ(prep.launch(&p, false, "/d/b.cue"), LAUNCHER_PREP_BUSY);
  EXPECT_EQ(prep.path, "/d/a.cue");
  EXPECT_STREQ(prep.error_text, "kept");
  // queue() itself refuses as well, with false, and leaves the first job's path alone.
  EXPECT_FALSE(prep.queue(commit, error, nullptr, "/d/c.cue", nullptr));
  EXPECT_EQ(prep.path, "/d/a.cue");
}

TEST_F(ModCommit, SynchronousFailureTakesTheProvidersTextElseTheDefault) {
  const RecompLauncherCModProvider p = provider(false, false, false);
  s.commit_result = 0;
  LauncherModPreparation prep;
  // A null disc path still gets as far as the provider's commit. The failure leaves no active job
  // behind, so the same object can launch again below.
  EXPECT_EQ(prep.launch(&p, false, nullptr), LAUNCHER_PREP_FAILED);
  EXPECT_STREQ(prep.error_text, "The mod operation failed.");
  s.error = "Texture pack is missing.";
  EXPECT_EQ(prep.launch(&p, false, nullptr), LAUNCHER_PREP_FAILED);
  EXPECT_STREQ(prep.error_text, "Texture pack is missing.");
}

TEST_F(ModCommit, RaisingRevisionIsNotRetriedUntilThePathChanges) {
  const RecompLauncherCModProvider p = provider(true, true, false);
  struct Case {
    const char* name;
    Script::Throw t;
    const char* want;
  } cases[] = {{"an int", Script::an_int, "The mod preparation callback raised an exception."},
               {"a message", Script::a_message, "disk full"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.revision_throws = c.t;
    s.revisions = 0;
    LauncherModPreparation prep;
    // The revision is asked for before anything else can be decided, so an exception there already
    // ends the attempt as a failure.
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/a.cue"), LAUNCHER_PREP_FAILED);
    EXPECT_STREQ(prep.error_text, c.want);
    EXPECT_TRUE(prep.last_failed);
    // The same path after a failure answers NOTHING without calling the provider, which keeps a
    // per-frame caller from raising the same exception again and again.
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/a.cue"), LAUNCHER_PREP_NOTHING);
    EXPECT_EQ(s.revisions.load(), 1) << "retried the raising callback";
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/b.cue"), LAUNCHER_PREP_FAILED);
    EXPECT_EQ(s.revisions.load(), 2);
    // PLAY clears the failure; it raises again there.
    EXPECT_EQ(prep.launch(&p, false, "/d/b.cue"), LAUNCHER_PREP_FAILED);
    EXPECT_TRUE(prep.last_failed);
  }
  s.revision_throws = Script::none;
  // The revision now answers normally and the check raises instead; it must end in the same text
  // and the same remembered failure.
  s.check_throws = Script::an_int;
  LauncherModPreparation prep;
  EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/a.cue"), LAUNCHER_PREP_FAILED);
  EXPECT_STREQ(prep.error_text, "The mod preparation callback raised an exception.");
  EXPECT_TRUE(prep.last_failed);
}

TEST_F(ModCommit, BackgroundPreparationOncePerChange) {
  const RecompLauncherCModProvider p = provider(true, true, false);
  // Has the check and revision entries but does not announce background preparation, so the
  // entries alone must not start any.
  const RecompLauncherCModProvider plain = provider(false, true, false);
  LauncherModPreparation prep;
  EXPECT_EQ(prep.prepare_if_changed(&plain, false, "/d/a.cue"), LAUNCHER_PREP_NOTHING) << "no background support";
  EXPECT_EQ(prep.prepare_if_changed(&p, true, "/d/a.cue"), LAUNCHER_PREP_NOTHING) << "over a running game";
  EXPECT_EQ(prep.prepare_if_changed(&p, false, ""), LAUNCHER_PREP_NOTHING) << "no disc";
  s.check_result = 1;
  EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/a.cue"), LAUNCHER_PREP_READY);
  EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/a.cue"), LAUNCHER_PREP_NOTHING) << "same triple";
  // One check in all: neither the three refused calls above nor the repeated one reached the
  // provider.
  EXPECT_EQ(s.checks.load(), 1);
  s.revision = 2;
  s.check_result = 0;
  EXPECT_EQ(prep.prepare_if_changed(&p, false, "/d/a.cue"), LAUNCHER_PREP_BUSY) << "new revision";
  // Unlike a launch from PLAY, background preparation must not start the game when it finishes.
  EXPECT_FALSE(prep.launch_after);
  // Queuing merely asks for a start; the worker runs once start() is called.
  EXPECT_TRUE(prep.start_requested);
}

TEST_F(ModCommit, ReportStoresFractionsInRangeOnly) {
  LauncherModCommitJob job;
  struct Case {
    // -1 means "no known fraction". Both ends of 0 to 1 are valid, and NaN has to be caught too
    // although it compares false with everything.
    float in, want;
  } cases[] = {{1.5f, -1.0f}, {-0.2f, -1.0f}, {NAN, -1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.25f}};
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherModCommitJob::report(&job, c.in, "step"), 1);
    EXPECT_EQ(job.progress, c.want) << "reported " << c.in;
  }
  EXPECT_EQ(LauncherModCommitJob::report(&job, 0.5f, nullptr), 1);
  EXPECT_STREQ(job.progress_text, "");
  EXPECT_EQ(LauncherModCommitJob::report(&job, 0.5f, "last"), 1);
  // From here a report answers 0 and stores nothing, so the text and the 0.5 of the last accepted
  // report stay.
  job.cancel_requested = true;
  EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "after"), 0);
  EXPECT_STREQ(job.progress_text, "last");
  EXPECT_EQ(job.progress, 0.5f);
  const std::string long_text(3000, 'x');
  job.cancel_requested = false;
  LauncherModCommitJob::report(&job, 0.5f, long_text.c_str());
  // 3000 characters are cut to 1023 plus the terminator.
  EXPECT_EQ(std::strlen(job.progress_text), 1023u);
}

TEST_F(ModCommit, WorkerOutcomesNeverTorn) {
  struct Case {
    const char* name;
    int result;
    std::string error;
    Script::Throw t;
    bool ok;
    const char* want;
  } cases[] = {
      {"success", 1, "", Script::none, true, ""},
      {"failure without a text", 0, "", Script::none, false, "The mod operation failed."},
      {"failure with the provider's text", 0, "No space left.", Script::none, false, "No space left."},
      {"a message exception", 1, "", Script::a_message, false, "disk full"},
      {"another exception", 1, "", Script::an_int, false, "The mod operation raised an exception."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script is filled in before start(), and creating the thread makes these plain fields
    // visible to the worker.
    s.commit_result = c.result;
    s.error = c.error;
    // An exception that left the worker's thread function would end the whole process, so both
    // kinds must come back as a text.
    s.commit_throws = c.t;
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(commit, error, nullptr, "/d/a.cue", nullptr));
    // Nothing has been reported yet, so queuing sets the progress to unknown, not to 0.
    EXPECT_EQ(job.progress, -1.0f);
    job.start();
    EXPECT_FALSE(job.start_requested);
    finish(job);
    EXPECT_EQ(job.succeeded, c.ok);
    EXPECT_STREQ(job.start_error, c.want);
    EXPECT_NE(s.commit_thread, std::this_thread::get_id()) << "the commit ran on the launcher thread";
  }
}

TEST_F(ModCommit, StartOverAnUnjoinedWorkerRefusesNeverTorn) {
  const RecompLauncherCModProvider p = provider(true, false, true);
  LauncherModCommitJob job;
  ASSERT_TRUE(job.queue(p.commit, p.error, nullptr, "/d/a.cue", p.commit_with_progress));
  job.start();
  while (!s.worker_running) std::this_thread::yield();
  // A programming error: a second start before the first worker was joined.
  job.active = false;
  // Together with the cleared active flag this makes the job look idle, so queue() accepts while
  // the first worker is still inside its commit.
  job.done = false;
  ASSERT_TRUE(job.queue(p.commit, p.error, nullptr, "/d/a.cue", nullptr));
  // Assigning to a std::thread that is still joinable calls std::terminate, so start() must notice
  // the old worker and fail the job.
  job.start();
  // Done is set at once, so a caller waiting for the flag picks up the failure instead of waiting
  // for a worker that was never made.
  EXPECT_TRUE(job.done.load());
  EXPECT_FALSE(job.succeeded);
  EXPECT_STRNE(job.start_error, "");
  // Ends the first worker: its next report answers 0. Without this it would run on to its own
  // bound before the join returned.
  job.cancel_requested = true;
  job.thread.join();
  EXPECT_TRUE(s.worker_saw_cancel);
}

TEST_F(ModCommit, DestructionCancelsAndJoinsTheWorkerNeverTorn) {
  const RecompLauncherCModProvider p = provider(true, false, true);
  {
    LauncherModPreparation prep;
    // The provider has no check entry, so the launch cannot find it prepared and queues the commit
    // straight away.
    ASSERT_EQ(prep.launch(&p, false, "/d/a.cue"), LAUNCHER_PREP_BUSY);
    prep.start();
    while (!s.worker_running) std::this_thread::yield();
  }
  // Read after the inner scope has closed: the destructor must have requested the cancel and
  // waited for the worker by then.
  EXPECT_TRUE(s.worker_saw_cancel);
  EXPECT_FALSE(s.worker_running) << "the worker outlived its job";
}

TEST(ModCommitLaunch, SynchronousCommitAtPlay) {
  Script s;
  // This test does not use the fixture, so it sets the global itself and clears it before s goes
  // out of scope.
  g_s = &s;
  // No model means nothing to commit, which counts as success.
  EXPECT_TRUE(mod_commit_launch(nullptr));
  static LauncherModel m;
  std::memset(&m, 0, sizeof m);
  const RecompLauncherCModProvider p = provider(false, false, false);
  m.mods = &p;
  EXPECT_TRUE(mod_commit_launch(&m));
  EXPECT_EQ(s.commits.load(), 1);
  s.commit_result = 0;
  EXPECT_FALSE(mod_commit_launch(&m));
  // The provider gave no text, so the default one lands in the model's status line.
  EXPECT_STREQ(m.mod_status, "The mod operation failed.");
  g_s = nullptr;
}

TEST(LauncherCopyUtf8, CutsOnlyBetweenCharacters) {
  struct Case {
    const char* in;
    // The room includes the terminator: with 4, "abcdef" keeps three bytes.
    size_t cap;
    const char* want;
  } cases[] = {
      {"abc", 8, "abc"},
      {"abcdef", 4, "abc"},
      {"a\xC3\xA9\xC3\xA9", 4, "a\xC3\xA9"},     // the second é would need bytes 3 and 4
      {"ab\xE2\x80\xA6", 4, "ab"},               // "…" does not fit whole
      {"\xF0\x9F\x98\x80x", 4, ""},              // a four-byte emoji in a three-byte room
      {nullptr, 4, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    // Filled with a visible character so that a call that wrote nothing, as it might for null,
    // cannot pass for an empty string.
    std::memset(out, '#', sizeof out);
    launcher_copy_utf8(out, c.cap, c.in);
    EXPECT_STREQ(out, c.want) << "cap " << c.cap;
  }
}

}  // namespace
