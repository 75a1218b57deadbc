// Automatic capture: once per host frame decides whether interpreted overlay code runs often enough to be worth a
// compile, snapshots every executed page, writes the snapshot on the thread "overlay-capture-write" and asks the code
// provider for a run, pacing itself by samples, a cool-down, write and request retries and a futility back-off.
// Also the first half of the capture shutdown. Main thread; the writer thread touches only its job and the state.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "cdrom_spu/cdrom.h"
#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "host/host_values.h"
#include "overlay/capture_internal.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_controls.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"

namespace {

// Either limit opens the next sample: the gate in the tick holds only while both the frame count
// and the milliseconds fall short. At 30 frames per second the 2000 ms pass after about 60 frames,
// well before 120.
constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;
constexpr uint64_t kCooldownFrames = 300, kCooldownMs = 5000;
// Reaching one of the two is enough. A few long-running blocks show up in the instruction count,
// many short ones in the dispatches.
constexpr uint64_t kMinDispatches = 128, kMinInsns = 100000;
// Largest factor on the cool-down after futile rounds: 128 * 300 = 38400 frames or 128 * 5000 =
// 640000 ms, whichever passes first.
constexpr uint32_t kMaxBackoff = 128;

// Indexed directly by s_autocap_gate_hit, so the order must match the numbers 0 to 6 that the tick
// stores.
const char* const kGateNames[] = {"none", "write-join", "write-retry", "provider-pending",
                                  "disabled", "write-busy", "interval"};

bool s_autocap_enabled = false;
std::atomic<int> s_autocap_write_state{0};  // 0 idle, 1 writing, 2 done (set by the writer thread)
// Set from the start of a write until its key is non-zero, through failed writes and their waits.
// The tick takes no new sample while it is set, so there is one snapshot in flight at most.
CaptureSnapshot* s_autocap_write_job = nullptr;
PlatThread* s_autocap_write_thread = nullptr;
int s_autocap_gate_hit = 0;
// Frame and time of the last sample taken, not of the last tick.
uint64_t s_autocap_last_check = 0, s_autocap_last_check_ms = 0, s_autocap_last_sample_ms = 0;
uint64_t s_autocap_last_disp = 0, s_autocap_last_insns = 0;
uint64_t s_autocap_last_delta = 0, s_autocap_last_insns_delta = 0;
uint64_t s_autocap_next_ok = 0, s_autocap_next_ok_ms = 0;
// Key of a stored snapshot that still owes the provider a request; 0 means nothing is owed.
uint64_t s_autocap_provider_sig_pending = 0;
uint64_t s_autocap_provider_retry_frame = 0;
uint32_t s_autocap_provider_attempts = 0;
uint32_t s_autocap_backoff = 1;
uint32_t s_autocap_futile = 0;
uint32_t s_autocap_triggers = 0;
// Evidence key and registered shard count at the last accepted request. Both must match again for
// a request to count as futile.
uint64_t s_autocap_sig_at_req = 0;
uint32_t s_autocap_reg_at_req = 0xFFFFFFFFu;

std::atomic<const PsxCodeProvider*> s_provider_override{nullptr};
std::atomic<uint64_t (*)(void)> s_clock_hook{nullptr};

uint64_t now_ms() {
    if (auto hook = s_clock_hook.load()) return hook();
    return plat_perf_counter() * 1000 / plat_perf_frequency();
}

const PsxCodeProvider* provider() {
    if (const PsxCodeProvider* p = s_provider_override.load()) return p;
    return code_provider_active();
}

// A null provider, or one without a busy callback, counts as not busy.
bool provider_busy(const PsxCodeProvider* p) { return p && p->busy && p->busy(); }

// A key of 0 after the write means that nothing was stored; the main thread reads it only after it
// has seen state 2.
void autocap_write_thread_main(void* arg) {
    plat_thread_set_below_normal_priority();
    auto* job = static_cast<CaptureSnapshot*>(arg);
    job->key = write_and_commit_snapshot(job->words, job->page_bitmap, job->entry_bitmap, job->segment_bitmaps,
                                         job->exec_bitmap, job->ram, job->ram_size, "autocap", job->sequence);
    // Must stay the last step: the release store pairs with the acquire load in the tick, which
    // makes job->key visible there.
    s_autocap_write_state.store(2, std::memory_order_release);
}

// The caller sets the state to 1 before this call. Done afterwards, that store could overwrite the
// 2 of a writer that had already finished, and the job would wait for ever.
bool start_writer(CaptureSnapshot* job) {
    std::string err;
    s_autocap_write_thread = plat_thread_start("overlay-capture-write", autocap_write_thread_main, job, &err);
    return s_autocap_write_thread != nullptr;
}

// Retries follow at 6, 12, ... 60 frames.
uint64_t retry_delay(uint32_t attempts_before) {
    // For example, 0 earlier attempts give 6 frames, 4 give 30, and 9 or more give 60.
    const uint64_t d = uint64_t(attempts_before + 1) * 6;
    return d < 60 ? d : 60;
}

// Needs a job in s_autocap_write_job. The delay is taken from the attempts before this one, so the
// counter goes up after it.
void schedule_write_retry(uint64_t frame) {
    CaptureSnapshot* j = s_autocap_write_job;
    j->retry_frame = frame + retry_delay(j->attempts);
    j->attempts++;
}

void clear_live_bitmaps() {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    // Runs after the four clears, so that the rebuild starts from the emptied bitmaps.
    code_tracking_plain_rebuild();
}

// May be called with no thread running; the handle is then simply left null.
void join_writer() {
    if (s_autocap_write_thread) plat_thread_join(s_autocap_write_thread);
    s_autocap_write_thread = nullptr;
}

}  // namespace

extern "C" {

void overlay_autocapture_set_provider(const PsxCodeProvider* p) { s_provider_override.store(p); }
void overlay_autocapture_set_clock(uint64_t (*clock_ms)(void)) { s_clock_hook.store(clock_ms); }

// Tries to settle the owed request. It ends in one of three ways: futile (back-off grows), refused
// (kept, with a later retry frame) or accepted (back-off returns to 1). Only the refused one
// leaves the request pending.
void autocap_provider_request_try(const PsxCodeProvider* p, uint64_t frame) {
    if (!s_autocap_provider_sig_pending || frame < s_autocap_provider_retry_frame) return;
    // Waiting for a busy provider is not an attempt, so the retry delay does not grow.
    if (provider_busy(p)) return;
    const uint32_t count = uint32_t(overlay_loader_registered_count());
    if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && count == s_autocap_reg_at_req) {
        // The same evidence was compiled already and no shard became valid since: compiling it again is futile.
        s_autocap_futile++;
        if (s_autocap_backoff < kMaxBackoff) s_autocap_backoff *= 2;
        // Replaces the plain cool-down set when the capture started. The first futile round
        // doubles the factor from 1 to 2, which gives 600 frames or 10000 ms from now.
        s_autocap_next_ok = frame + uint64_t(s_autocap_backoff) * kCooldownFrames;
        s_autocap_next_ok_ms = now_ms() + uint64_t(s_autocap_backoff) * kCooldownMs;
    } else if (!p || !p->request || !p->request()) {
        s_autocap_provider_retry_frame = frame + retry_delay(s_autocap_provider_attempts);
        s_autocap_provider_attempts++;
        return;
    } else {
        s_autocap_backoff = 1;
        s_autocap_sig_at_req = s_autocap_provider_sig_pending;
        s_autocap_triggers++;
        // The count was read before the request, so a shard registered later makes the same
        // evidence worth another run.
        s_autocap_reg_at_req = count;
    }
    s_autocap_provider_sig_pending = 0;
    s_autocap_provider_retry_frame = 0;
    s_autocap_provider_attempts = 0;
}

// Returns 1 only when a snapshot exists and its writer runs. On a failure everything is rolled
// back and the caller keeps the live bitmaps, so the evidence goes on growing for a later try.
int autocap_write_start(void) {
    CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
    if (!s) return 0;
    s->key = 0;
    s_autocap_write_job = s;
    s_autocap_write_state.store(1);
    if (!start_writer(s)) {
        s_autocap_write_state.store(0);
        s_autocap_write_job = nullptr;
        capture_snapshot_free(s);
        return 0;
    }
    return 1;
}

// Each call takes the first step that applies: finish a write, retry a write, push the owed
// request, and only then look at a new sample. The first three come before the enabled check, so
// work already begun is completed after capture is switched off.
void overlay_autocapture_tick(void) {
    const PsxCodeProvider* p = provider();
    const uint64_t frame = s_frame_count;
    if (s_autocap_write_state.load(std::memory_order_acquire) == 2) {
        s_autocap_gate_hit = 1;
        join_writer();
        s_autocap_write_state.store(0);
        CaptureSnapshot* job = s_autocap_write_job;
        if (!job) return;
        if (job->key != 0) {
            s_autocap_write_job = nullptr;
            // The snapshot's key becomes the signature of the owed request. The retry frame is set
            // to this frame so that the try below is not held back.
            s_autocap_provider_sig_pending = job->key;
            s_autocap_provider_retry_frame = frame;
            s_autocap_provider_attempts = 0;
            autocap_provider_request_try(p, frame);
            capture_snapshot_free(job);
        } else {
            // The write stored nothing. The same snapshot is kept and written again, because its
            // bitmaps were already cleared from the live set.
            schedule_write_retry(frame);
        }
        return;
    }
    if (s_autocap_write_job) {
        s_autocap_gate_hit = 2;
        // Holds both while the writer runs and while the retry frame is still ahead.
        if (s_autocap_write_state.load() != 0 || frame < s_autocap_write_job->retry_frame) return;
        s_autocap_write_job->key = 0;
        s_autocap_write_state.store(1);
        if (!start_writer(s_autocap_write_job)) {
            s_autocap_write_state.store(0);
            schedule_write_retry(frame);
        }
        return;
    }
    if (s_autocap_provider_sig_pending) {
        s_autocap_gate_hit = 3;
        autocap_provider_request_try(p, frame);
        return;
    }
    if (!s_autocap_enabled || !overlay_capture_active()) {
        s_autocap_gate_hit = 4;
        return;
    }
    if (s_autocap_write_state.load() != 0) {
        s_autocap_gate_hit = 5;
        return;
    }
    const uint64_t now = now_ms();
    if (frame - s_autocap_last_check < kSampleFrames && now - s_autocap_last_check_ms < kSampleMs) {
        s_autocap_gate_hit = 6;
        return;
    }
    s_autocap_gate_hit = 0;
    s_autocap_last_check = frame;
    s_autocap_last_check_ms = now;
    s_autocap_last_sample_ms = now;
    // The baselines move with each sample, also when the checks below reject it. Two windows of
    // 100 dispatches each therefore do not add up to reach 128.
    s_autocap_last_delta = g_dirty_window_dispatches - s_autocap_last_disp;
    s_autocap_last_insns_delta = g_dirty_ram_insns_run - s_autocap_last_insns;
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    if ((s_autocap_last_delta < kMinDispatches && s_autocap_last_insns_delta < kMinInsns) || cdrom_load_in_progress())
        return;
    if (provider_busy(p)) return;
    // Blocks only while both limits lie ahead; passing the frame or the time is enough.
    if (frame < s_autocap_next_ok && now < s_autocap_next_ok_ms) return;
    // Charged before the start is tried, so a failed start also waits out the cool-down.
    s_autocap_next_ok = frame + kCooldownFrames;
    s_autocap_next_ok_ms = now + kCooldownMs;
    // A new epoch: the next capture sees only code executed from here on (the snapshot holds this one's).
    if (autocap_write_start()) clear_live_bitmaps();
}

void overlay_autocapture_set_enabled(int on) { s_autocap_enabled = on != 0; }

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta) {
    if (enabled) *enabled = s_autocap_enabled ? 1 : 0;
    if (triggers) *triggers = s_autocap_triggers;
    if (last_dispatch_delta) *last_dispatch_delta = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s_autocap_backoff;
    if (futile) *futile = s_autocap_futile;
}

const char* overlay_autocapture_gate_name(void) {
    const int g = s_autocap_gate_hit;
    // A number outside the table reads as "none".
    return g >= 0 && g <= 6 ? kGateNames[g] : kGateNames[0];
}

// Gives 0 before the first sample, and also when the clock does not lie past it.
uint64_t overlay_autocapture_ms_since_sample(void) {
    if (s_autocap_last_sample_ms == 0) return 0;
    const uint64_t now = now_ms();
    return now > s_autocap_last_sample_ms ? now - s_autocap_last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int* capture_active, int* writer_state, int* job_pending, uint32_t* job_attempts,
                                   int* request_pending, uint32_t* request_attempts) {
    if (capture_active) *capture_active = overlay_capture_active();
    if (writer_state) *writer_state = s_autocap_write_state.load();
    if (job_pending) *job_pending = s_autocap_write_job ? 1 : 0;
    if (job_attempts) *job_attempts = s_autocap_write_job ? s_autocap_write_job->attempts : 0;
    if (request_pending) *request_pending = s_autocap_provider_sig_pending ? 1 : 0;
    if (request_attempts) *request_attempts = s_autocap_provider_attempts;
}

// Waits for a writer that runs or has just finished. A job that only waits for its retry has state
// 0 and passes through untouched; overlay_capture_wait_pending takes it up.
void overlay_autocapture_shutdown(void) {
    if (s_autocap_write_state.load() == 0) return;
    join_writer();
    // A snapshot the interrupted write did not store stays for the preserve hand-over of the next step.
    if (s_autocap_write_job && s_autocap_write_job->key != 0) {
        capture_snapshot_free(s_autocap_write_job);
        s_autocap_write_job = nullptr;
    }
    s_autocap_write_state.store(0);
}

void overlay_capture_wait_pending(void) {
    if (CaptureSnapshot* job = s_autocap_write_job) {
        join_writer();
        // Detached before it is handed on: from here the job is either freed below or belongs to
        // the preserve queue.
        s_autocap_write_job = nullptr;
        s_autocap_write_state.store(0);
        if (job->key != 0) {
            capture_snapshot_free(job);
        } else if (!preserve_writer_enqueue(job)) {
            std::fprintf(stderr, "tovrik: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    // Comes after the hand-over, so that a snapshot queued just now is in the queue before the
    // stop. It also runs when there was no job.
    if (preserve_writer_running()) preserve_writer_stop();
}

}  // extern "C"

// Expects that no writer is running, since the handle is dropped without a join. The provider
// override and the clock hook stay as they were set.
void autocapture_reset_for_test() {
    s_autocap_enabled = false;
    s_autocap_write_state.store(0);
    capture_snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_thread = nullptr;
    s_autocap_gate_hit = 0;
    s_autocap_last_check = s_autocap_last_check_ms = s_autocap_last_sample_ms = 0;
    // Baselines start at the live counters, so the first sample measures only work done after the
    // reset.
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    s_autocap_last_delta = s_autocap_last_insns_delta = 0;
    s_autocap_next_ok = s_autocap_next_ok_ms = 0;
    s_autocap_provider_sig_pending = s_autocap_provider_retry_frame = 0;
    s_autocap_provider_attempts = 0;
    s_autocap_backoff = 1;
    s_autocap_futile = 0;
    s_autocap_triggers = 0;
    s_autocap_sig_at_req = 0;
    s_autocap_reg_at_req = 0xFFFFFFFFu;
}
