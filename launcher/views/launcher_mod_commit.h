// The mod commit before a game starts: one provider commit on a worker thread with its progress, outcome and
// cancellation (LauncherModCommitJob); change detection for background preparation and the choice, at PLAY, between
// a commit on the launcher thread and a queued job (LauncherModPreparation); and the plain synchronous commit
// (mod_commit_launch). The launcher thread owns every call here except the worker body and `report`, which run on
// the worker.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher_model.h"
#include "recomp_launcher_mod_provider.h"

// Result codes of launch, request and prepare_if_changed.
enum {
  LAUNCHER_PREP_NOTHING = 0,  // prepare_if_changed only: nothing to do
  LAUNCHER_PREP_READY = 1,    // nothing needs preparing, or a synchronous commit succeeded
  LAUNCHER_PREP_BUSY = 2,     // a job is active or was queued: the frame loop shows the modal and reports it
  LAUNCHER_PREP_FAILED = 3,   // the message is in error_text, or in start_error when error_text is empty
};

struct LauncherModCommitJob {
  using CommitFn = int (*)(void* user, const char* disc_path);
  using ErrorFn = const char* (*)(void* user);

  std::thread thread;                      // empty when none was started or after the join
  std::atomic<bool> done{false};           // the worker's very last store (release)
  std::atomic<bool> cancel_requested{false};
  std::mutex progress_mutex;               // guards progress and progress_text
  float progress = -1.0f;                  // 0..1, or -1 when no fraction is known
  char progress_text[1024] = {};
  bool active = false;                     // queued or running: the modal replaces the pages
  bool start_requested = false;            // queued, waiting for start()
  bool succeeded = false;                  // valid once done is seen and the worker joined
  CommitFn commit = nullptr;
  RecompLauncherCModProgressCommitFn commit_with_progress = nullptr;  // present: the commit can be cancelled
  ErrorFn error = nullptr;
  void* user = nullptr;
  std::string path;
  char start_error[1024] = {};

  // Stores the commit for the frame loop to start. False, nothing changed, without a commit or while a job is
  // active; false with start_error set when the path cannot be stored.
  bool queue(CommitFn commit, ErrorFn error, void* user, const char* disc_path,
             RecompLauncherCModProgressCommitFn commit_with_progress);
  // Creates the worker for a queued job. A worker not yet joined, or a thread that cannot be created, ends the job
  // at once: done set, succeeded false, the reason in start_error.
  void start();
  // The provider's progress sink (worker thread): 0 once cancellation was requested (nothing stored), else stores
  // the fraction (-1 outside 0..1, NaN included) and the text, and answers 1.
  static int report(void* context, float progress, const char* text);
  // The worker body: runs the commit, turns every failure and exception into start_error, then sets done.
  void run();
};

struct LauncherModPreparation : LauncherModCommitJob {
  const RecompLauncherCModProvider* last_provider = nullptr;
  std::string last_path;
  uintptr_t last_revision = 0;
  bool has_last = false;
  bool launch_after = false;  // turn a successful job into PLAY
  bool last_failed = false;   // the remembered preparation's callbacks raised
  char error_text[1024] = {};
  bool quit_after = false;    // the frame loop's: the window was closed while a commit ran

  LauncherModPreparation() = default;
  LauncherModPreparation(const LauncherModPreparation&) = delete;
  LauncherModPreparation& operator=(const LauncherModPreparation&) = delete;
  // Requests cancellation of a cancellable worker and waits for it.
  ~LauncherModPreparation();

  // PLAY: commits at once on this thread (synchronous flag, or a provider without background preparation), or
  // queues the job. A result code.
  int launch(const RecompLauncherCModProvider* provider, bool synchronous, const char* disc_path);
  // Asks the provider whether the disc needs preparing and queues the job when it does. A result code.
  int request(const RecompLauncherCModProvider* provider, const char* disc_path, bool launch_after);
  // Once per idle frame: prepares in the background when provider, disc path or revision changed. A result code.
  int prepare_if_changed(const RecompLauncherCModProvider* provider, bool synchronous, const char* disc_path);
  // The failure text the frame loop and PLAY show: error_text, else start_error.
  const char* failure_text() const { return error_text[0] ? error_text : start_error; }
};

// The frame loop's preparation object while it runs (PLAY queues through it); null otherwise. Launcher thread.
extern LauncherModPreparation* s_launch_commit;

// Copies `src` (null as "") into `dst` of `cap` bytes, cut so that no UTF-8 sequence is split.
void launcher_copy_utf8(char* dst, size_t cap, const char* src);

// PLAY: commits the mod selection through s_launch_commit (or synchronously without one) and, when the game may
// start, sets launch_action to 1; a failure lands in mod_status with the mods page shown; a queued job is left to
// the frame loop.
void launcher_play(LauncherModel* m);

extern "C" {
// The synchronous commit of the model's provider for its effective disc path, then the BIOS check; false (the
// reason in mod_status) when the game may not start. True without a model.
bool mod_commit_launch(LauncherModel* m);
}
