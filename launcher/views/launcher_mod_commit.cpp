// The mod commit job, its change detection and the synchronous commit at PLAY. Launcher thread, except
// LauncherModCommitJob::run and ::report, which run on the job's worker.
#include "launcher_mod_commit.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>


// Runs a mod provider's commit either directly on the launcher thread or on a worker, and brings
// the outcome back as a status or an error text. launcher_play asks launch, which may go through
// request to queue a job; queue only records the work, start creates the thread, and run does the
// commit and stores done last. Progress and its text are shared under a mutex, while the result
// fields count as final once done is seen. When s_launch_commit is null, PLAY falls back to the
// synchronous mod_commit_launch.
LauncherModPreparation* s_launch_commit = nullptr;

namespace {

constexpr char kFailed[] = "The mod operation failed.";
constexpr char kRaised[] = "The mod operation raised an exception.";
constexpr char kCallbackRaised[] = "The mod preparation callback raised an exception.";

// Takes the array by reference so its size is deduced; a plain pointer does not compile here,
// which rules out a wrong capacity.
template <size_t N>
void put(char (&dst)[N], const char* src) {
  launcher_copy_utf8(dst, N, src);
}

// The provider's last-error text when it gives a non-empty one, else the default failure.
const char* provider_error(LauncherModCommitJob::ErrorFn error, void* user) {
  const char* e = error ? error(user) : nullptr;
  return e && *e ? e : kFailed;
}

// An exception's message when it has one, else the default failure.
const char* exception_text(const std::exception& e) {
  const char* w = e.what();
  return w && *w ? w : kFailed;
}

// Inside a catch block: the message of the exception being handled, or the callback's default text.
const char* raised_text() {
  // Rethrows the current exception to find its type, so calling this outside a catch block would
  // terminate the program. The returned text may belong to the exception object: copy it before
  // the caller's catch block ends.
  try {
    throw;
  } catch (const std::exception& e) {
    return exception_text(e);
  } catch (...) {
    return kCallbackRaised;
  }
}

}  // namespace

// Always terminates dst, and a null src gives an empty string. With cap 4 and "abé" (4 bytes), n
// starts at 3, byte 3 is a continuation byte, so n drops to 2 and the result is "ab". The memmove
// allows src and dst to overlap.
void launcher_copy_utf8(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return;
  size_t n = src ? std::strlen(src) : 0;
  if (n > cap - 1) {
    n = cap - 1;
    // A cut inside a sequence moves back to the sequence's lead byte, which goes too.
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

bool LauncherModCommitJob::queue(CommitFn commit_fn, ErrorFn error_fn, void* user_ptr, const char* disc_path,
                                 RecompLauncherCModProgressCommitFn with_progress) {
  if (!commit_fn || active) return false;
  try {
    // Copying the path can throw, so it comes before any other field changes; a failure here
    // leaves the job unqueued.
    path = disc_path ? disc_path : "";
  } catch (const std::exception& e) {
    put(start_error, exception_text(e));
    return false;
  }
  commit = commit_fn;
  error = error_fn;
  user = user_ptr;
  commit_with_progress = with_progress;
  cancel_requested.store(false);
  {
    std::lock_guard<std::mutex> lock(progress_mutex);
    progress = -1.0f;
    std::memset(progress_text, 0, sizeof progress_text);
  }
  start_error[0] = '\0';
  succeeded = false;
  done.store(false);
  // From here a second queue call is refused. No thread exists yet: start creates it when it finds
  // start_requested set.
  active = true;
  start_requested = true;
  return true;
}

void LauncherModCommitJob::start() {
  if (!start_requested) return;
  start_requested = false;
  if (thread.joinable()) {
    // The frame loop joins every worker once it sees done; one still here is a programming error, and a second
    // worker over the same fields would race the first.
    put(start_error, "The previous mod operation has not finished.");
    succeeded = false;
    done.store(true, std::memory_order_release);
    return;
  }
  try {
    // The worker uses this object directly, so the job must outlive the thread.
    thread = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    put(start_error, exception_text(e));
    succeeded = false;
    // A thread that could not be created ends like a failed commit, with succeeded false and done
    // set, so whoever waits for done is not left hanging.
    done.store(true, std::memory_order_release);
  }
}

int LauncherModCommitJob::report(void* context, float value, const char* text) {
  auto* job = static_cast<LauncherModCommitJob*>(context);
  // Cancellation is tested here and again after the update, so a cancel arriving in between is
  // reported at once. Returning 0 tells the provider to stop and 1 to carry on.
  if (!job || job->cancel_requested.load()) return 0;
  std::lock_guard<std::mutex> lock(job->progress_mutex);
  // Values outside 0 to 1 become -1, the value queue starts with: 0.5 is kept, 1.5 is not.
  job->progress = (value >= 0.0f && value <= 1.0f) ? value : -1.0f;  // NaN fails both comparisons
  put(job->progress_text, text);
  return job->cancel_requested.load() ? 0 : 1;
}

// Catches everything, because an exception leaving a thread function would terminate the program.
void LauncherModCommitJob::run() {
  try {
    const int r = commit_with_progress ? commit_with_progress(user, path.c_str(), &LauncherModCommitJob::report, this)
                                       : commit(user, path.c_str());
    succeeded = r != 0;
    if (!succeeded) put(start_error, provider_error(error, user));
  } catch (const std::exception& e) {
    succeeded = false;
    put(start_error, exception_text(e));
  } catch (...) {
    succeeded = false;
    put(start_error, kRaised);
  }
  // The release store comes last so that a thread seeing done through an acquire load also sees
  // the result and the error text written before it.
  done.store(true, std::memory_order_release);
}

LauncherModPreparation::~LauncherModPreparation() {
  // Only the commit with progress ever learns of a cancel, through report. In either case the join
  // below blocks until the commit returns.
  if (commit_with_progress) cancel_requested.store(true);
  if (thread.joinable()) thread.join();
}

int LauncherModPreparation::launch(const RecompLauncherCModProvider* provider, bool synchronous,
                                   const char* disc_path) {
  if (active) return LAUNCHER_PREP_BUSY;
  last_failed = false;
  error_text[0] = '\0';
  if (!provider || !provider->commit) return LAUNCHER_PREP_READY;
  const char* p = disc_path ? disc_path : "";
  // Here the commit runs inside this call, so the caller waits for it and gets READY or FAILED,
  // never BUSY.
  if (synchronous || !provider->prepare_supported) {
    if (provider->commit(provider->user, p)) return LAUNCHER_PREP_READY;
    put(error_text, provider_error(provider->error, provider->user));
    return LAUNCHER_PREP_FAILED;
  }
  // Without both callbacks nothing can tell whether the mods changed, so every PLAY queues a full
  // commit.
  if (!provider->prepare_check || !provider->prepare_revision) {
    launch_after = true;
    return queue(provider->commit, provider->error, provider->user, p, provider->commit_with_progress)
               ? LAUNCHER_PREP_BUSY
               : LAUNCHER_PREP_FAILED;
  }
  try {
    // Recorded before the request so that prepare_if_changed, finding the same provider, path and
    // revision, does not ask for the same work again.
    last_revision = provider->prepare_revision(provider->user);
    last_path = p;
    last_provider = provider;
    has_last = true;
    last_failed = false;
  } catch (...) {
    put(error_text, raised_text());
    last_failed = true;
    return LAUNCHER_PREP_FAILED;
  }
  return request(provider, p, true);
}

// The provider's check decides: 0 queues a commit, 1 means already prepared, and any other value
// is a failure with the provider's text. Both callers have already made sure that the provider and
// its callbacks are not null.
int LauncherModPreparation::request(const RecompLauncherCModProvider* provider, const char* disc_path,
                                    bool after) {
  error_text[0] = '\0';
  const char* p = disc_path ? disc_path : "";
  int check = 0;
  try {
    check = provider->prepare_check(provider->user, p);
  } catch (...) {
    put(error_text, raised_text());
    last_failed = true;
    return LAUNCHER_PREP_FAILED;
  }
  if (check == 0) {
    launch_after = after;
    return queue(provider->commit, provider->error, provider->user, p, provider->commit_with_progress)
               ? LAUNCHER_PREP_BUSY
               : LAUNCHER_PREP_FAILED;
  }
  if (check == 1) return LAUNCHER_PREP_READY;
  put(error_text, provider_error(provider->error, provider->user));
  return LAUNCHER_PREP_FAILED;
}

int LauncherModPreparation::prepare_if_changed(const RecompLauncherCModProvider* provider, bool synchronous,
                                               const char* disc_path) {
  if (!provider || synchronous || active || !provider->prepare_supported || !provider->commit ||
      !provider->prepare_check || !provider->prepare_revision || !disc_path || !*disc_path)
    return LAUNCHER_PREP_NOTHING;
  // Callbacks that raised are not asked again until the provider or the disc changes, or PLAY clears the failure.
  if (last_failed && has_last && provider == last_provider && last_path == disc_path) return LAUNCHER_PREP_NOTHING;
  uintptr_t revision = 0;
  try {
    revision = provider->prepare_revision(provider->user);
  } catch (...) {
    put(error_text, raised_text());
    last_provider = provider;
    last_path = disc_path;
    last_revision = 0;
    has_last = true;
    last_failed = true;
    return LAUNCHER_PREP_FAILED;
  }
  // After revision 7 was recorded for a disc, another call with 7 does nothing, while 8, another
  // disc or another provider makes a new request.
  if (has_last && provider == last_provider && last_path == disc_path && revision == last_revision)
    return LAUNCHER_PREP_NOTHING;
  last_provider = provider;
  last_path = disc_path;
  last_revision = revision;
  has_last = true;
  last_failed = false;
  // The false means that a commit queued here, unlike one from PLAY, leaves launch_after unset.
  return request(provider, disc_path, false);
}

void launcher_play(LauncherModel* m) {
  if (!m) return;
  if (!s_launch_commit) {
    if (mod_commit_launch(m)) m->launch_action = 1;
    return;
  }
  LauncherModPreparation& job = *s_launch_commit;
  // A running game makes the commit synchronous, so RESUME gets its answer within this call.
  switch (job.launch(m->mods, m->game_running != 0, launcher_model_effective_rom_path(m))) {
    case LAUNCHER_PREP_READY:
      m->mod_status[0] = '\0';
      m->launch_action = 1;
      break;
    case LAUNCHER_PREP_FAILED:
      launcher_copy_utf8(m->mod_status, sizeof m->mod_status, job.failure_text());
      // Opens the mods page along with the failure text just copied to mod_status.
      launcher_model_set_view(m, 4);
      break;
    default: break;  // queued: the frame loop starts it and shows the modal
  }
}

// Returns false only with a reason copied into mod_status; a null model or a provider without a
// commit does not hold the launch back.
extern "C" bool mod_commit_launch(LauncherModel* m) {
  if (!m) return true;
  const RecompLauncherCModProvider* mods = m->mods;
  if (mods && mods->commit) {
    const char* path = launcher_model_effective_rom_path(m);
    if (!mods->commit(mods->user, path ? path : "")) {
      launcher_copy_utf8(m->mod_status, sizeof m->mod_status, provider_error(mods->error, mods->user));
      return false;
    }
  }
  if (m->bios_selectable == 1 && m->bios_check) {
    // The BIOS status is refreshed right before it is judged, so a file changed since the last
    // check is not accepted on an old result.
    launcher_model_refresh_bios_status(m);
    if (!m->bios_usable) {
      launcher_copy_utf8(m->mod_status, sizeof m->mod_status, m->bios_status);
      return false;
    }
  }
  return true;
}
