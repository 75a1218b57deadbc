// Autocompile and the shard publication hand-off: the compiler run (command split, environment, process group at
// nice 10), the watch thread that reads its output, the prepare thread that readies announced shards, the main
// thread's commit and completion step, failure back-off, the degraded reason, the status JSON and the code provider.
// Main thread (configure, request, poll, status, shutdown); the watch and prepare threads of a run.
//
// Sections: state - protocol - configuration - publication - run - status - provider.
#include "overlay/autocompile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "overlay/overlay_capture.h"
#include "platform/plat_process.h"
#include "platform/plat_span_calls.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"

namespace {

// ---- State ----------------------------------------------------------------------------------------------------------

constexpr size_t kCmdMax = 8191, kPathMax = 511, kTail = 8192, kLineMax = 1023, kPublishPathMax = 767;

std::string s_cmd, s_cwd, s_cache_dir, s_captures;  // main thread (set once at set-up)
std::mutex s_degraded_mutex;
std::string s_degraded;  // under s_degraded_mutex; only its first value is kept

// Guards the output, the protocol results and the publish queues, which the main, watch and
// prepare threads share. Slow work (prepare, commit, discard, joins) is done with it released.
std::mutex s_out_lock;
std::condition_variable s_publish_cv;
// The main thread sets 1 and goes back to 0; the prepare thread sets 2 once the input has ended
// and the raw queue is empty. One prepared shard may still wait for its commit at that moment.
std::atomic<int> s_state{0};  // 0 idle, 1 running, 2 done
PlatProcess* s_proc = nullptr;  // under s_out_lock; cleared by the watch thread when the compiler ended
PlatThread* s_watch_thread = nullptr;
PlatThread* s_prepare_thread = nullptr;
std::string s_out;  // under s_out_lock: the last kTail bytes of output
// The current line, carried over from one read to the next, since a read may end in the middle of
// a line.
std::string s_child_line;
bool s_child_line_overflow = false;
// Under s_out_lock, per run: the compiler's first output line that is not a protocol line, and the first that says
// "error"; the failure line of a run names the second, else the first.
std::string s_first_line, s_first_error_line;
// -1 while no exit status is known, and also when the program could not be started.
std::atomic<int> s_exit_code{-1};
int s_shard_result_seen = 0;  // under s_out_lock
uint32_t s_shard_ok = 0, s_shard_fail = 0, s_shard_skipped = 0;
uint32_t s_shard_fail_total = 0;
uint32_t s_runs = 0, s_fails = 0, s_consecutive_fails = 0, s_rescans = 0;
// Earliest time for another run after a failure; 0 means no wait.
uint64_t s_retry_not_before_ms = 0;
bool s_reported_broken = false;
// The capture history's versions a run was started with, and those the last clean run compiled: what is left at
// exit is the difference (overlay_capture_new_versions).
uint64_t s_versions_at_start = 0, s_versions_compiled = 0;
uint32_t s_published_total = 0;  // under s_out_lock: shards announced by every run of this process
bool s_resume_pending = false;   // a run is due at the next poll (a compile left at the last exit, shards set aside)
uint32_t s_set_aside_seen = 0;   // the loader's count of shards set aside that a due run was noted for
std::string s_toolchain_note;    // the bundled toolchain's line for the three-failures warning; empty: none
constexpr const char* kPendingMarker = "/overlay_compile_pending";

// One announced shard. It sits in the raw list with prepared null, then in the ready slot with its
// record set. Whoever unlinks it must delete it, and commit or discard the record.
struct PublishItem {
    PublishItem* next;
    OverlayPublished* prepared;
    std::string path;
};
// Everything below is under s_out_lock.
PublishItem *s_publish_raw_head = nullptr, *s_publish_raw_tail = nullptr;
// Built as a list, but the prepare thread fills it only when it is empty, so it holds one item at
// most.
PublishItem *s_publish_ready_head = nullptr, *s_publish_ready_tail = nullptr;
uint32_t s_publish_ready_count = 0, s_publish_preparing = 0, s_publish_commit_active = 0;
// input_done lets the prepare thread finish what is queued and then end; stop makes it leave
// without emptying the queue.
bool s_publish_input_done = false, s_publish_stop = false;
uint32_t s_publish_ready_highwater = 0, s_publish_prepare_count = 0, s_publish_prepare_fail = 0;
uint32_t s_publish_prepare_retry = 0, s_publish_prepare_giveup = 0;
uint64_t s_publish_prepare_total_us = 0, s_publish_prepare_max_us = 0, s_publish_prepare_last_us = 0;
// Any of these above zero makes the run count as failed, even if the compiler exited with 0.
uint32_t s_publish_drops_run = 0, s_publish_parse_fail_run = 0, s_publish_load_fail_run = 0;

// Replacements for the loader calls, the clock and the sleep; null selects the real ones.
std::atomic<const AutocompileLoaderOps*> s_ops{nullptr};
std::atomic<uint64_t (*)(void)> s_clock{nullptr};
std::atomic<void (*)(uint32_t)> s_sleep{nullptr};

uint64_t now_ms() {
    if (auto c = s_clock.load()) return c();
    return plat_perf_counter() * 1000 / plat_perf_frequency();
}
void sleep_ms(uint32_t ms) {
    if (auto s = s_sleep.load()) return s(ms);
    plat_sleep_us(uint64_t(ms) * 1000);
}
OverlayPublished* op_prepare(const char* p) {
    const AutocompileLoaderOps* o = s_ops.load();
    return o ? o->prepare(p) : overlay_loader_prepare_published(p);
}
int op_commit(OverlayPublished* r) {
    const AutocompileLoaderOps* o = s_ops.load();
    return o ? o->commit(r) : overlay_loader_commit_published(r);
}
void op_discard(OverlayPublished* r) {
    const AutocompileLoaderOps* o = s_ops.load();
    return o ? o->discard(r) : overlay_loader_discard_prepared(r);
}

bool file_exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// A program name as the platform's spawn looks it up: a name with "/" as it stands, else each PATH folder.
std::string resolve_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string all = path;
    size_t at = 0;
    // The bound includes size() so that the last entry, which has no colon after it, is handled
    // like the rest: for "/a:/b" the starts are 0 and 3, and 6 ends the loop.
    while (at <= all.size()) {
        size_t end = all.find(':', at);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(at, end - at);
        // Empty PATH entries are skipped, not read as the current folder.
        if (!dir.empty()) {
            const std::string cand = dir + "/" + name;
            struct stat st;
            if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0)
                return cand;
        }
        at = end + 1;
    }
    return {};
}

// ---- Protocol (watch thread, under s_out_lock) ------------------------------------------------------------------

void publish_enqueue_locked(const std::string& path) {
    auto* item = new (std::nothrow) PublishItem{nullptr, nullptr, path};
    if (!item) {
        s_publish_drops_run++;
        return;
    }
    if (s_publish_raw_tail) s_publish_raw_tail->next = item;
    else s_publish_raw_head = item;
    s_publish_raw_tail = item;
    s_publish_cv.notify_one();
}

bool mentions_error(const std::string& line) {
    // The bound keeps five characters available at i; a line shorter than "error" does not enter
    // the loop.
    for (size_t i = 0; i + 5 <= line.size(); i++)
        if (strncasecmp(line.c_str() + i, "error", 5) == 0) return true;
    return false;
}

// The caller holds s_out_lock and passes one complete line without its line end. Lines that start
// with PSX_SHARD_ are kept out of the two message lines, so the failure report quotes the
// compiler's own words.
void handle_line_locked(const std::string& line) {
    if (line.rfind("PSX_SHARD_", 0) != 0 && line.find_first_not_of(" \t") != std::string::npos) {
        if (s_first_line.empty()) s_first_line = line;
        if (s_first_error_line.empty() && mentions_error(line)) s_first_error_line = line;
    }
    if (line.rfind("PSX_SHARD_PUBLISHED ", 0) == 0) {
        // 20 is the length of the marker including its trailing space; the rest of the line,
        // spaces included, is the path.
        const std::string path = line.substr(20);
        if (path.size() > kPublishPathMax) s_publish_parse_fail_run++;
        else if (!path.empty()) publish_enqueue_locked(path), s_published_total++;
    } else if (line.rfind("PSX_SHARD_RESULT", 0) == 0) {
        uint32_t ok, failed, skipped;
        // A malformed result line leaves s_shard_result_seen at 0, and complete_run then searches
        // the kept output. Of several valid lines the last one counts.
        if (autocompile_parse_result_line(line.data(), line.size(), &ok, &failed, &skipped)) {
            s_shard_ok = ok, s_shard_fail = failed, s_shard_skipped = skipped;
            s_shard_result_seen = 1;
        }
    }
}

// Counts a failed run and sets the earliest time for the next. The caller must not hold
// s_out_lock, which is taken below for the output tail.
void note_failure() {
    s_fails++;
    if (s_consecutive_fails <= 30) s_consecutive_fails++;
    const uint32_t n = s_consecutive_fails;
    // The wait doubles from one second: 1 s after the first failure, 4 s after the third, 256 s
    // after the ninth, and 300 s from the tenth on. The cap on the shift keeps the value far from
    // overflowing.
    const uint32_t shift = n - 1 < 18 ? n - 1 : 18;
    uint64_t delay = 1000ull << shift;
    if (delay > 300000) delay = 300000;
    s_retry_not_before_ms = now_ms() + delay;
    // The long warning is printed once per process, at the third failure in a row; a clean run in
    // between does not arm it again.
    if (n >= 3 && !s_reported_broken) {
        s_reported_broken = true;
        const int last = s_exit_code.load();
        autocompile_set_degraded(
            "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, "
            "so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: "
            "every path in it must resolve from the process working directory.",
            n, last);
        std::string tail;
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            tail = s_out.size() > 8191 ? s_out.substr(s_out.size() - 8191) : s_out;
        }
        std::printf("tovrik: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                    "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                    "  frame times will be far worse than this build is capable of.\n"
                    "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                    "  process working directory, and the recompiler and tools/compile_overlays.py it names must "
                    "exist.\n%s  Last compiler output:\n",
                    n, last, s_toolchain_note.c_str());
        if (tail.empty()) std::printf("    (no output captured)\n");
        else std::printf("%s%s", tail.c_str(), tail.back() == '\n' ? "" : "\n");
        std::fflush(stdout);
    }
}

// ---- Publication ----------------------------------------------------------------------------------------------------

void publish_prepare_thread_main(void*) {
    plat_thread_set_below_normal_priority();
    std::unique_lock<std::mutex> lock(s_out_lock);
    for (;;) {
        // With work queued, the thread also waits for the ready slot to be empty and for no commit
        // to be running; a prepare therefore does not start while the main thread commits. With
        // nothing queued it wakes only for the end of the input or a stop.
        s_publish_cv.wait(lock, [] {
            if (s_publish_stop) return true;
            if (s_publish_raw_head) return !s_publish_ready_head && !s_publish_commit_active;
            return s_publish_input_done;
        });
        if (s_publish_stop) return;
        if (!s_publish_raw_head) {  // input done and nothing left
            // The thread's last act. It does not mean that the run is complete: complete_run still
            // waits for the ready slot and the commit.
            s_state.store(2);
            return;
        }
        PublishItem* item = s_publish_raw_head;
        s_publish_raw_head = item->next;
        if (!s_publish_raw_head) s_publish_raw_tail = nullptr;
        item->next = nullptr;
        // Marks the item that is in neither list while the lock is released, so that
        // publish_discard_all and complete_run know about it.
        s_publish_preparing++;
        lock.unlock();
        OverlayPublished* rec = nullptr;
        uint64_t last_us = 0;
        bool stop = false;
        // Up to three tries with 100 ms between them, so a shard that cannot be read yet gets a
        // second and a third chance. A stop request ends the tries early.
        for (int attempt = 1; attempt <= 3 && !stop; attempt++) {
            const uint64_t span = host_span_begin();
            const uint64_t t0 = plat_perf_counter();
            rec = op_prepare(item->path.c_str());
            // Overwritten by each try, so the statistics hold the time of the last one and leave
            // out the pauses.
            last_us = (plat_perf_counter() - t0) * 1000000 / plat_perf_frequency();
            host_span_end(11, span, rec ? 1 : 0);
            // The third failure leaves here before the retry counter, so one shard adds two
            // retries at most.
            if (rec || attempt == 3) break;
            {
                std::lock_guard<std::mutex> g(s_out_lock);
                s_publish_prepare_retry++;
                stop = s_publish_stop;
            }
            if (!stop) sleep_ms(100);
        }
        lock.lock();
        s_publish_preparing--;
        s_publish_prepare_count++;
        s_publish_prepare_total_us += last_us;
        s_publish_prepare_last_us = last_us;
        if (last_us > s_publish_prepare_max_us) s_publish_prepare_max_us = last_us;
        // Given up after the tries: the item is dropped, the run will count as failed, and the
        // thread goes on with the next shard.
        if (!rec) {
            s_publish_prepare_fail++;
            s_publish_prepare_giveup++;
            s_publish_load_fail_run++;
            s_publish_cv.notify_all();
            lock.unlock();
            delete item;
            lock.lock();
            continue;
        }
        // Only this thread fills the slot and it was empty before the prepare, so in practice this
        // line catches a stop that arrived while the lock was released.
        s_publish_cv.wait(lock, [] { return s_publish_stop || !s_publish_ready_head; });
        if (s_publish_stop) {
            s_publish_cv.notify_all();
            lock.unlock();
            // The record was not put in the ready slot, so nobody else can discard it. This is
            // done with the lock released.
            op_discard(rec);
            delete item;
            return;
        }
        item->prepared = rec;
        s_publish_ready_head = s_publish_ready_tail = item;
        s_publish_ready_count = 1;
        if (s_publish_ready_highwater < 1) s_publish_ready_highwater = 1;
    }
}

// Returns 0 and changes nothing while a commit or a prepare is under way, because that item is in
// neither list. Otherwise both lists are detached under the lock and freed outside it.
int publish_discard_all() {
    PublishItem *raw, *ready;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (s_publish_commit_active || s_publish_preparing) return 0;
        raw = s_publish_raw_head;
        ready = s_publish_ready_head;
        s_publish_raw_head = s_publish_raw_tail = nullptr;
        s_publish_ready_head = s_publish_ready_tail = nullptr;
        s_publish_ready_count = 0;
        s_publish_cv.notify_all();
    }
    while (raw) {
        PublishItem* n = raw->next;
        delete raw;
        raw = n;
    }
    while (ready) {
        PublishItem* n = ready->next;
        // Only ready items carry a prepared record; raw ones have nothing to discard.
        op_discard(ready->prepared);
        delete ready;
        ready = n;
    }
    return 1;
}

// ---- Run ------------------------------------------------------------------------------------------------------------

void watch_thread_main(void* arg) {
    auto* proc = static_cast<PlatProcess*>(arg);
    char buf[1024];
    for (;;) {
        const int n = plat_process_read(proc, buf, sizeof buf, -1);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(s_out_lock);
        for (int i = 0; i < n; i++) {
            const char c = buf[i];
            // Dropped so that lines ending in CR LF match the protocol like plain ones.
            if (c == '\r') continue;
            if (c == '\n') {
                // A line longer than 1023 characters is thrown away whole. A cut-off shard path
                // would name the wrong file, so the line counts as a parse failure instead.
                if (s_child_line_overflow) s_publish_parse_fail_run++;
                else handle_line_locked(s_child_line);
                s_child_line.clear();
                s_child_line_overflow = false;
                continue;
            }
            if (s_child_line.size() < kLineMax) s_child_line.push_back(c);
            else s_child_line_overflow = true;
        }
        // Appended first and trimmed from the front afterwards, so the newest 8192 bytes remain.
        s_out.append(buf, size_t(n));
        if (s_out.size() > kTail) s_out.erase(0, s_out.size() - kTail);
    }
    bool timed_out = false;
    const uint32_t code = plat_process_wait(proc, -1, &timed_out);
    const int exit_code = code == PLAT_EXIT_CANNOT_START ? -1 : int(code);
    const uint64_t span = host_span_begin();
    host_span_end(12, span, exit_code);
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Output that ends without a line end counts as a parse failure: the last line may be
        // incomplete and is not acted on.
        if (!s_child_line.empty() || s_child_line_overflow) s_publish_parse_fail_run++;
        s_child_line.clear();
        s_child_line_overflow = false;
        // Cleared under the lock before the handle is freed. autocompile_shutdown kills through
        // s_proc under the same lock and so cannot reach a freed process.
        if (s_proc == proc) s_proc = nullptr;
    }
    plat_process_free(proc);
    // Stored before input_done is set, so the exit status is already there when the state becomes
    // 2.
    s_exit_code.store(exit_code);
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_publish_input_done = true;
        s_publish_cv.notify_all();
    }
}

// For a run whose watch thread could not be started: without it nobody would set input_done, and
// the prepare thread would wait for ever. The handle is null if the prepare thread itself did not
// start.
void stop_prepare_thread() {
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_publish_stop = true;
        s_publish_cv.notify_all();
    }
    if (s_prepare_thread) plat_thread_join(s_prepare_thread);
    s_prepare_thread = nullptr;
}

// Main thread, called with each poll. It acts once the compiler has ended and each announced shard
// has been committed or given up; until then it returns at once.
void complete_run() {
    if (s_state.load() != 2) return;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (s_publish_raw_head || s_publish_ready_head || s_publish_preparing || s_publish_commit_active) return;
    }
    const uint64_t span = host_span_begin();
    // Both threads have done their last step by now, so the joins are short.
    if (s_prepare_thread) plat_thread_join(s_prepare_thread);
    if (s_watch_thread) plat_thread_join(s_watch_thread);
    s_prepare_thread = s_watch_thread = nullptr;
    host_span_end(10, span, 0);
    uint32_t ok = 0, failed = 0, skipped = 0;
    bool seen, publish_failed;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        seen = s_shard_result_seen != 0;
        publish_failed = s_publish_drops_run || s_publish_parse_fail_run || s_publish_load_fail_run;
    }
    // Second chance for the result line. The line handler accepts the marker only at the start of
    // a line; this search finds it anywhere in the kept output, for instance behind other text.
    if (!seen && parse_shard_result(&ok, &failed, &skipped)) {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_shard_ok = ok, s_shard_fail = failed, s_shard_skipped = skipped;
        s_shard_result_seen = 1;
        seen = true;
    }
    uint32_t fail_count;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        fail_count = s_shard_fail;
    }
    if (seen && fail_count) s_shard_fail_total += fail_count;
    // Back to idle before the verdict, so that a request is possible again once the back-off
    // allows it.
    s_state.store(0);
    // Done after failed runs too, since a run may have produced some shards before it failed.
    overlay_loader_rescan();
    s_rescans++;
    if (const int code = s_exit_code.load(); code != 0) {
        std::string first;
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            first = !s_first_error_line.empty() ? s_first_error_line : s_first_line;
        }
        if (first.empty()) std::printf("tovrik: overlay compile failed with exit status %d (no output)\n", code);
        else std::printf("tovrik: overlay compile failed with exit status %d: %s\n", code, first.c_str());
        std::fflush(stdout);
    }
    // Exit status 0 is not enough: a run without a result line, with failed shards or with a lost
    // publication also backs off. Skipped shards are no failure.
    if (s_exit_code.load() != 0 || !seen || fail_count || publish_failed) {
        note_failure();
    } else {
        s_consecutive_fails = 0;
        s_retry_not_before_ms = 0;
        // A clean run read every version of the capture history there was when it started.
        s_versions_compiled = s_versions_at_start;
        if (!s_cache_dir.empty()) ::unlink((s_cache_dir + kPendingMarker).c_str());
    }
}

}  // namespace

// ---- Protocol -------------------------------------------------------------------------------------------------------

int autocompile_parse_result_line(const char* line, size_t len, uint32_t* ok, uint32_t* failed,
                                  uint32_t* skipped) {
    size_t i = 0;
    // Moves past the text only if it matches; i does not exceed len, so the subtraction cannot
    // wrap.
    auto lit = [&](const char* s) {
        const size_t n = std::strlen(s);
        if (len - i < n || std::memcmp(line + i, s, n) != 0) return false;
        i += n;
        return true;
    };
    // Needs at least one digit and refuses values above 32 bits. The check follows each digit, so
    // the 64-bit sum cannot overflow.
    auto num = [&](uint32_t* out) {
        const size_t start = i;
        uint64_t v = 0;
        while (i < len && line[i] >= '0' && line[i] <= '9') {
            v = v * 10 + uint64_t(line[i] - '0');
            if (v > 0xFFFFFFFFull) return false;
            i++;
        }
        if (out) *out = uint32_t(v);
        return i > start;
    };
    uint32_t a, b, c;
    if (!lit("PSX_SHARD_RESULT ok=") || !num(&a) || !lit(" failed=") || !num(&b) || !lit(" skipped=") || !num(&c))
        return 0;
    while (i < len) {
        const char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            i++;
            continue;
        }
        const size_t name_start = i;
        while (i < len && ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z') ||
                           (line[i] >= '0' && line[i] <= '9') || line[i] == '_'))
            i++;
        // A field needs a name of letters, digits or underscores and an equals sign directly after
        // it.
        if (i == name_start || i >= len || line[i] != '=') return 0;
        i++;
        if (!num(nullptr)) return 0;
        // The number must be followed by a blank or the end of the line.
        if (i < len && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') return 0;
    }
    if (ok) *ok = a;
    if (failed) *failed = b;
    if (skipped) *skipped = c;
    return 1;
}

// Splits in the manner of a shell, but without variables, wildcards or operators, which stay plain
// characters. For example, py "a b"c gives the two words py and a bc. On failure it returns false
// with a reason, and argv may hold the words found so far.
bool autocompile_split_command(const std::string& text, std::vector<std::string>* argv, std::string* err) {
    argv->clear();
    std::string cur;
    bool in_word = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) argv->push_back(cur), cur.clear(), in_word = false;
            continue;
        }
        // Set before the quotes are looked at, so that '' or "" on its own yields an empty
        // argument instead of vanishing.
        in_word = true;
        if (c == '\\') {
            if (i + 1 < text.size()) {
                if (text[i + 1] != '\n') cur.push_back(text[i + 1]);
                i++;
            }
            continue;
        }
        if (c == '\'') {
            // Inside single quotes every character stands for itself, the backslash included.
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) {
                if (err) *err = "unterminated single quote";
                return false;
            }
            cur.append(text, i + 1, end - i - 1);
            // Stops on the closing quote, not after a word: text that follows without a blank
            // joins the same argument.
            i = end;
            continue;
        }
        if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; j++) {
                // In double quotes the backslash escapes only a quote, a backslash, $, a backtick
                // or a line end. Before any other character it is kept, so "a\d" stays a\d.
                if (text[j] == '\\' && j + 1 < text.size() &&
                    (text[j + 1] == '"' || text[j + 1] == '\\' || text[j + 1] == '$' || text[j + 1] == '`' ||
                     text[j + 1] == '\n')) {
                    if (text[j + 1] != '\n') cur.push_back(text[j + 1]);
                    j++;
                    continue;
                }
                cur.push_back(text[j]);
            }
            if (j >= text.size()) {
                if (err) *err = "unterminated double quote";
                return false;
            }
            i = j;
            continue;
        }
        cur.push_back(c);
    }
    if (in_word) argv->push_back(cur);
    if (argv->empty()) {
        if (err) *err = "empty command";
        return false;
    }
    return true;
}

extern "C" {

// ---- Configuration --------------------------------------------------------------------------------------------------

void autocompile_set_degraded(const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(s_degraded_mutex);
    if (!s_degraded.empty()) return;
    char buf[600];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    s_degraded = buf;
}

// The pointer remains usable after the lock is released because the text, once set, is not changed
// again outside autocompile_reset_for_test.
const char* autocompile_degraded_reason(void) {
    std::lock_guard<std::mutex> lock(s_degraded_mutex);
    return s_degraded.empty() ? nullptr : s_degraded.c_str();
}

// Stores the command and checks in advance what would make each run fail. Except for an over-long
// command, problems are only reported: the command stays configured and requests are still tried.
void autocompile_configure(const char* command, const char* cwd) {
    const std::string cmd = command ? command : "";
    s_cwd = cwd ? cwd : "";
    if (s_cwd.size() > kPathMax) s_cwd.resize(kPathMax);
    // Refused rather than cut, since a shortened command could still run and do something else.
    // Without a command autocompile_configured returns 0.
    if (cmd.size() > kCmdMax) {
        std::fprintf(stderr,
                     "tovrik: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
                     "Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     cmd.size(), kCmdMax);
        s_cmd.clear();
        return;
    }
    s_cmd = cmd;
    if (s_cmd.empty()) return;
    std::vector<std::string> argv;
    std::string err;
    // The command is kept, so each request splits it again, fails the same way and goes through
    // the failure back-off.
    if (!autocompile_split_command(s_cmd, &argv, &err)) {
        autocompile_set_degraded("overlay autocompile command cannot be split (%s); every compile run will fail.",
                                 err.c_str());
        std::printf("tovrik: WARNING: overlay autocompile command cannot be split (%s).\n", err.c_str());
        std::fflush(stdout);
        return;
    }
    std::string first = argv[0].substr(0, 259);
    // Looks the first word up as the spawn would; an empty result means that no executable was
    // found.
    const std::string found = resolve_program(first);
    if (found.empty()) {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
                                 "will fail and overlay execution will stay in the interpreter.",
                                 first.c_str());
        std::printf("tovrik: overlay autocompile interpreter '%s' does not resolve on PATH \xE2\x80\x94 every compile "
                    "run will fail.\n",
                    first.c_str());
    } else {
        std::printf("tovrik: overlay autocompile interpreter: %s\n", found.c_str());
    }
    // Both options name paths that must exist. They are accepted as "--recompiler X" and as
    // "--recompiler=X", and the first occurrence is the one checked.
    for (const char* opt : {"--recompiler", "--runtime-include"}) {
        std::string value;
        bool present = false;
        for (size_t i = 1; i < argv.size() && !present; i++) {
            if (argv[i] == opt && i + 1 < argv.size()) value = argv[i + 1], present = true;
            else if (argv[i].rfind(std::string(opt) + "=", 0) == 0) value = argv[i].substr(std::strlen(opt) + 1), present = true;
        }
        if (!present) continue;
        value = value.substr(0, 259);
        // A relative path is taken from the compiler's working folder, which may differ from that
        // of this process: with the folder /game, tools/rc becomes /game/tools/rc.
        const std::string resolved = (!value.empty() && value[0] == '/') || s_cwd.empty() ? value : s_cwd + "/" + value;
        if (file_exists(resolved)) continue;
        autocompile_set_degraded(
            "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail "
            "and overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, "
            "or build the recompiler where it points.",
            opt, value.c_str(), resolved.c_str());
        std::printf("tovrik: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                    "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                    "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                    "console.\n",
                    opt, value.c_str(), resolved.c_str());
    }
    std::fflush(stdout);
}

// Null becomes empty, and an empty path turns off what depends on it: its environment variable
// and, for the cache folder, the temp folder and the pending marker.
void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    s_cache_dir = cache_dir ? cache_dir : "";
    s_captures = captures ? captures : "";
    if (s_cache_dir.size() > kPathMax) s_cache_dir.resize(kPathMax);
    if (s_captures.size() > kPathMax) s_captures.resize(kPathMax);
}

int autocompile_configured(void) { return s_cmd.empty() ? 0 : 1; }
// State 2 still counts as busy: a finished run must first be completed by a poll on the main
// thread.
int autocompile_busy(void) { return s_state.load() != 0 ? 1 : 0; }

// Returns 0 only if a hash was read and differs. Without a folder, a file, the name or a number
// there is nothing to compare, and the answer is 1.
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t hash) {
    if (!include_dir || !*include_dir || hash == 0) return 1;
    const std::string file = std::string(include_dir) + "/overlay_codegen_hash.h";
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return 1;
    char buf[1024];
    // Only the first 1023 bytes are read, so the definition has to stand near the top of the
    // header. The last byte of the buffer is for the terminator that strstr needs.
    const size_t n = std::fread(buf, 1, 1023, f);
    std::fclose(f);
    buf[n] = 0;
    const char* m = std::strstr(buf, "PSX_OVERLAY_CODEGEN_HASH");
    if (!m) return 1;
    m += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char* end = nullptr;
    // Base 0 accepts hexadecimal with 0x as well as decimal; end == m means that no number follows
    // the name.
    const unsigned long v = std::strtoul(m, &end, 0);
    if (end == m || v == hash) return 1;
    autocompile_set_degraded(
        "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so compiled "
        "shards would land in a cache directory the runtime never reads and every overlay would stay interpreted. "
        "Restage overlay_toolchain/ from the framework this runtime was built against (tovrik_cli.py rebuild, or "
        "tools/release_stage.py).",
        file.c_str(), v, hash);
    return 0;
}

// Searches PATH once and keeps the answer for the life of the process, so a compiler installed
// later is noticed at the next start. -1 stands for not searched yet.
int autocompile_toolchain_available(void) {
    static std::atomic<int> s_cached{-1};
    const int c = s_cached.load();
    if (c == 0 || c == 1) return c;
    int found = 0;
    if (const char* path = std::getenv("PATH")) {
        const std::string all = path;
        size_t at = 0;
        while (!found && at <= all.size()) {
            size_t end = all.find(':', at);
            if (end == std::string::npos) end = all.size();
            const size_t len = end - at;
            if (len > 0 && len < 480) {
                for (const char* name : {"gcc", "cc", "clang"}) {
                    const std::string cand = all.substr(at, len) + "/" + name;
                    if (FILE* f = std::fopen(cand.c_str(), "rb")) {
                        std::fclose(f);
                        found = 1;
                        break;
                    }
                }
            }
            at = end + 1;
        }
    }
    s_cached.store(found);
    return found;
}

// ---- Run ------------------------------------------------------------------------------------------------------------

int autocompile_request(void) {
    if (s_cmd.empty() || s_state.load() != 0) return 0;
    if (s_retry_not_before_ms && now_ms() < s_retry_not_before_ms) return 0;
    // Removes leftovers of an earlier run, so that its shards are not counted for this one.
    if (!publish_discard_all()) return 0;
    const uint64_t span = host_span_begin();
    {
        // Per-run values are reset under the lock and before any thread of the new run exists.
        // Running totals such as s_published_total are left alone.
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_publish_drops_run = s_publish_parse_fail_run = s_publish_load_fail_run = 0;
        s_publish_prepare_count = s_publish_prepare_fail = s_publish_prepare_retry = s_publish_prepare_giveup = 0;
        s_publish_prepare_total_us = s_publish_prepare_max_us = s_publish_prepare_last_us = 0;
        s_publish_ready_highwater = 0;
        s_publish_commit_active = 0;
        s_publish_input_done = false;
        s_publish_stop = false;
        s_child_line.clear();
        s_child_line_overflow = false;
        s_first_line.clear();
        s_first_error_line.clear();
        s_out.clear();
        s_shard_result_seen = 0;
        s_shard_ok = s_shard_fail = s_shard_skipped = 0;
    }
    s_exit_code.store(-1);
    // Read before the compiler starts: versions captured while it runs may be missed by it and
    // must still count as new afterwards.
    s_versions_at_start = overlay_capture_new_versions();
    std::vector<std::string> argv;
    std::string err;
    PlatSpawnOptions opt;
    opt.below_normal_priority = true;
    opt.die_with_parent = true;  // a compiler left running after a crash of ours would hold the cache for nothing
    opt.cwd = s_cwd;
    if (!s_cache_dir.empty()) opt.env_set.push_back("PSX_OVERLAY_CACHE_DIR=" + s_cache_dir);
    if (!s_captures.empty()) opt.env_set.push_back("PSX_OVERLAY_CAPTURES=" + s_captures);
    opt.env_set.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    opt.env_set.push_back("PSX_OVERLAY_FLAVOR=2");
    opt.env_set.push_back("PSX_OVERLAY_ARCH_ABI=linux-x64");
    bool ok = autocompile_split_command(s_cmd, &argv, &err);
    // The compiler's temporary files go inside the cache folder. If that folder cannot be made, no
    // process is started and the run counts as failed.
    if (ok && !s_cache_dir.empty()) {
        const std::string tmp = s_cache_dir + "/tmp";
        std::error_code ec;
        std::filesystem::create_directories(tmp, ec);
        ok = tmp.size() <= 516 && std::filesystem::is_directory(tmp, ec);
        for (const char* v : {"TMPDIR=", "TEMP=", "TMP="}) opt.env_set.push_back(v + tmp);
    }
    PlatProcess* proc = ok ? plat_process_start(argv, opt, &err) : nullptr;
    // The state is still 0 here and s_runs has not been raised, so there is nothing to undo.
    if (!proc) {
        note_failure();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Set before the watch thread exists, because that thread clears it again at the end of
        // the process.
        s_proc = proc;
    }
    // Set before the threads start. Done later, it could overwrite the 2 of a run that ended at
    // once, and the run would not be completed.
    s_state.store(1);
    s_runs++;
    s_prepare_thread = plat_thread_start("overlay-publish", publish_prepare_thread_main, nullptr, &err);
    s_watch_thread = s_prepare_thread ? plat_thread_start("overlay-ac-watch", watch_thread_main, proc, &err) : nullptr;
    // No watch thread owns the process, so it is ended, waited for and freed here. s_proc is
    // cleared first, and the state returns to 0 only after the prepare thread has been joined.
    if (!s_watch_thread) {
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            s_proc = nullptr;
        }
        plat_process_kill(proc);
        plat_process_wait(proc, -1);
        plat_process_free(proc);
        stop_prepare_thread();
        s_state.store(0);
        note_failure();
        return 0;
    }
    host_span_end(9, span, 0);
    return 1;
}

// Main-thread step of the publication: commits one ready shard at most per call, which spreads
// many shards over several polls, then completes the run if it is due and starts a pending one.
void autocompile_poll_main(void) {
    PublishItem* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (s_publish_ready_head) {
            item = s_publish_ready_head;
            s_publish_ready_head = item->next;
            if (!s_publish_ready_head) s_publish_ready_tail = nullptr;
            s_publish_ready_count--;
            // Tells the prepare thread to hold back and publish_discard_all to refuse while the
            // item is out of the list and the lock is released.
            s_publish_commit_active++;
        }
    }
    if (item) {
        const int r = op_commit(item->prepared);
        delete item;
        std::lock_guard<std::mutex> lock(s_out_lock);
        // A refused commit makes the whole run count as failed.
        if (r <= 0) s_publish_load_fail_run++;
        if (s_publish_commit_active > 0) s_publish_commit_active--;
        // The slot is empty and the commit is over: both conditions the prepare thread waits for.
        s_publish_cv.notify_all();
        s_rescans++;
    }
    complete_run();
    // A shard the loader set aside is built again by the next run: it needs no new capture to be due.
    if (const uint32_t n = overlay_loader_set_aside_count(); n != s_set_aside_seen && !s_cmd.empty()) {
        s_set_aside_seen = n;
        s_resume_pending = true;
    }
    // Stays pending until a request is accepted, so a back-off delays the due run but does not
    // cancel it.
    if (s_resume_pending && s_state.load() == 0 && autocompile_request()) s_resume_pending = false;
}

// The line end is added here because the warning prints the note directly before its last line.
void autocompile_set_toolchain_note(const char* line) {
    s_toolchain_note = line && *line ? std::string(line) + "\n" : std::string();
}

// An unset, non-numeric or too large value gives the default of one minute. An explicit 0 is
// accepted and means that nothing is waited for.
uint32_t autocompile_exit_limit_ms(void) {
    const char* e = std::getenv("PSX_OVERLAY_EXIT_COMPILE_MS");
    if (!e || !*e) return 60000;
    char* end = nullptr;
    const unsigned long v = std::strtoul(e, &end, 10);
    return end != e && v <= 0xFFFFFFFFul ? uint32_t(v) : 60000u;
}

// Only notes that a run is due; the next polls start it. The marker's presence is what counts, its
// content is not read.
void autocompile_resume_if_pending(void) {
    if (s_cmd.empty() || s_cache_dir.empty() || !file_exists(s_cache_dir + kPendingMarker)) return;
    s_resume_pending = true;
    std::printf("tovrik: overlay compile resumes: the last run ended before the code it captured was compiled\n");
    std::fflush(stdout);
}

// Returns 0 if there was nothing to finish, else 1, whether or not all of it was compiled in time.
// A limit of 0 skips the waiting and goes straight to the marker.
int autocompile_finish_before_exit(uint32_t limit_ms) {
    if (s_cmd.empty()) return 0;
    // Work is left while a run is active or when the capture history has versions that no clean
    // run has covered.
    auto left = [] { return s_state.load() != 0 || overlay_capture_new_versions() > s_versions_compiled; };
    if (!left()) return 0;
    uint32_t published0;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        published0 = s_published_total;
    }
    const uint64_t deadline = now_ms() + limit_ms;
    if (limit_ms && s_state.load() != 0) {
        std::printf("tovrik: finishing the overlay compile before exit (at most %u s)\n", (limit_ms + 999) / 1000);
        std::fflush(stdout);
    }
    // The run in progress was started with older evidence: it ends first, then one more reads everything (a run
    // that fails here is not tried again before the next start).
    uint32_t fails_at_request = s_fails;
    // At most three runs are started here, since captures may add versions while one is running. A
    // refusal by the back-off ends the loop as well.
    for (int runs = 0; limit_ms;) {
        while (s_state.load() != 0 && now_ms() < deadline) {
            // The wait has to poll: shards are committed on this thread, and without commits the
            // prepare thread would not go on.
            autocompile_poll_main();
            if (s_state.load() != 0) sleep_ms(10);
        }
        // Leaves when the time is up with a run still active, or when a run started by this loop
        // has failed.
        if (s_state.load() != 0 || (runs && s_fails != fails_at_request)) break;
        if (overlay_capture_new_versions() <= s_versions_compiled || runs == 3) break;
        fails_at_request = s_fails;
        if (!autocompile_request()) break;
        runs++;
    }
    uint32_t published;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        published = s_published_total;
    }
    // A compiler whose last run failed left the code uncompiled, but the run did not end before it: nothing is
    // marked, and the overlays, interpreted at the next start, are captured and compiled then.
    if (s_state.load() == 0 && s_consecutive_fails > 0) {
        // Also removes a marker from an earlier session, so the next start does not resume for a
        // failing compiler.
        if (!s_cache_dir.empty()) ::unlink((s_cache_dir + kPendingMarker).c_str());
    } else if (left()) {
        if (!s_cache_dir.empty()) {
            if (FILE* f = std::fopen((s_cache_dir + kPendingMarker).c_str(), "wb")) {
                std::fprintf(f, "%s\n", s_captures.c_str());
                std::fclose(f);
            }
        }
        std::printf("tovrik: overlay compile left unfinished at exit (%u shard(s) published); it resumes at the next "
                    "start\n",
                    published);
    } else if (published != published0) {
        std::printf("tovrik: overlay compile finished before exit: %u shard(s) published this run, %u at exit\n",
                    published, published - published0);
    }
    std::fflush(stdout);
    return 1;
}

// Stops a run wherever it stands. The order matters: first the stop flag and the kill, which let
// both threads end, then the joins, and then the discard, which would refuse while a shard is
// still being prepared.
void autocompile_shutdown(void) {
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_publish_stop = true;
        s_publish_cv.notify_all();
        // The whole group goes: the compiler and every process it started.
        if (s_proc) plat_process_kill(s_proc);
    }
    if (s_prepare_thread) plat_thread_join(s_prepare_thread);
    if (s_watch_thread) plat_thread_join(s_watch_thread);
    s_prepare_thread = s_watch_thread = nullptr;
    publish_discard_all();
    s_state.store(0);
    // The runs' summary for whoever reads the program's output (tests, players' bug reports).
    if (autocompile_configured()) {
        static char status[2048];
        if (autocompile_status_json(status, sizeof status) > 0) std::printf("tovrik: overlay autocompile status %s\n", status);
        std::fflush(stdout);
    }
}

// Searches the kept output for the last result marker. The text is copied so that the parsing runs
// without the lock.
int parse_shard_result(uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        tail = s_out;
    }
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return 0;
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    // Limits the line to 255 characters. If the cut falls inside a field, the parser may refuse
    // the line.
    if (end - at > 255) end = at + 255;
    return autocompile_parse_result_line(tail.data() + at, end - at, ok, failed, skipped);
}

// ---- Status ---------------------------------------------------------------------------------------------------------

void json_escape_into(char* dst, size_t cap, const char* src, size_t len) {
    if (!cap) return;
    size_t o = 0;
    for (size_t i = 0; i < len && o + 8 < cap; i++) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '\t') dst[o++] = '\\', dst[o++] = 't';
        else if (c == '\n') dst[o++] = '\\', dst[o++] = 'n';
        else if (c == '\r') continue;
        else if (c == '"' || c == '\\') dst[o++] = '\\', dst[o++] = char(c);
        else if (c < 0x20 || c >= 0x80) o += size_t(std::snprintf(dst + o, cap - o, "\\u%04x", c));
        else dst[o++] = char(c);
    }
    dst[o] = 0;
}

// Returns the number of characters written, without the terminator. If the buffer is too small,
// the text is cut and the result is size - 1.
int autocompile_status_json(char* buf, size_t size) {
    char reason[720], tail[2048];
    const char* deg = autocompile_degraded_reason();
    const std::string d = deg ? deg : "";
    json_escape_into(reason, sizeof reason, d.data(), d.size());
    uint32_t ready = 0, high = 0, preparing = 0, pc = 0, pf = 0, pr = 0, pg = 0, ok, fail, skipped;
    uint64_t tot = 0, mx = 0, last = 0;
    int seen;
    {
        // Output and counters are copied in one go, so they belong to the same moment. The run
        // counters printed further down belong to the main thread and need no lock.
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Takes the newest 900 bytes. With an escape for each of them, two characters long, they
        // still fit into tail; longer escapes may cut the end.
        const size_t n = s_out.size() > 900 ? 900 : s_out.size();
        json_escape_into(tail, sizeof tail, s_out.data() + s_out.size() - n, n);
        ready = s_publish_ready_count, high = s_publish_ready_highwater, preparing = s_publish_preparing;
        pc = s_publish_prepare_count, pf = s_publish_prepare_fail, pr = s_publish_prepare_retry;
        pg = s_publish_prepare_giveup;
        tot = s_publish_prepare_total_us, mx = s_publish_prepare_max_us, last = s_publish_prepare_last_us;
        ok = s_shard_ok, fail = s_shard_fail, skipped = s_shard_skipped, seen = s_shard_result_seen;
    }
    const int st = s_state.load();
    const uint64_t now = now_ms();
    // What remains of the back-off, or 0 if there is none or it has passed; the comparison keeps
    // the unsigned difference from wrapping.
    const unsigned long long retry =
        s_retry_not_before_ms > now ? (unsigned long long)(s_retry_not_before_ms - now) : 0ull;
    const int n = std::snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        deg ? 1 : 0, reason, autocompile_configured(), st == 1 ? "running" : st == 2 ? "done" : "idle", s_runs, s_fails,
        s_rescans, s_exit_code.load(), s_consecutive_fails, retry, ok, fail, skipped, s_shard_fail_total, seen, ready,
        high, preparing, pc, pf, pr, pg, (unsigned long long)tot, (unsigned long long)mx, (unsigned long long)last,
        tail);
    return n < 0 ? 0 : (size_t(n) < size ? n : int(size ? size - 1 : 0));
}

// ---- Provider -------------------------------------------------------------------------------------------------------

namespace {
// The entries follow the member order of PsxCodeProvider. The automatic capture reaches the run
// functions through this table unless another provider has been set.
const PsxCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                               autocompile_poll_main};
}

const PsxCodeProvider* code_provider_active(void) { return &s_gcc; }

int code_provider_init(const char* backend, int native_usable) {
    // An empty name is passed on as null, so both mean that no backend was chosen.
    return overlay_backend_resolve(backend && *backend ? backend : nullptr, native_usable);
}

void code_provider_poll(void) {
    const PsxCodeProvider* p = code_provider_active();
    if (p && p->poll) p->poll();
}

}  // extern "C"

// These hooks may be read by the run's threads as well, hence the atomics. Passing null brings
// back the real function.
void autocompile_set_loader_ops(const AutocompileLoaderOps* ops) { s_ops.store(ops); }
void autocompile_set_clock(uint64_t (*clock_ms)(void)) { s_clock.store(clock_ms); }
void autocompile_set_sleep(void (*fn)(uint32_t)) { s_sleep.store(fn); }

// Expects that no run is active: threads, the process and the publish queues are not touched here.
void autocompile_reset_for_test() {
    s_cmd.clear(), s_cwd.clear(), s_cache_dir.clear(), s_captures.clear();
    {
        std::lock_guard<std::mutex> lock(s_degraded_mutex);
        s_degraded.clear();
    }
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_state.store(0);
    s_out.clear();
    s_exit_code.store(-1);
    s_shard_result_seen = 0;
    s_shard_ok = s_shard_fail = s_shard_skipped = s_shard_fail_total = 0;
    s_runs = s_fails = s_consecutive_fails = s_rescans = 0;
    s_retry_not_before_ms = 0;
    s_reported_broken = false;
    s_published_total = 0;
    s_resume_pending = false;
    // Takes the loader's present count as already seen; otherwise the next poll would find a
    // difference and note a run as due.
    s_set_aside_seen = overlay_loader_set_aside_count();
    s_toolchain_note.clear();
    s_first_line.clear();
    s_first_error_line.clear();
    s_versions_at_start = s_versions_compiled = overlay_capture_new_versions();  // as a process that read them all
}
