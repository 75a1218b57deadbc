// The overlay capture store: copies of the blocks DMA writes once the game has started, snapshots of RAM and the
// execution bitmaps, and the preserve path that saves executed code before DMA overwrites it (a bounded queue
// written by the thread "overlay-preserve-write", with a synchronous fallback). DMA hooks, snapshots and the
// synchronous writes run on the main (guest) thread; the preserve writer works on its queued copies.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "disc/disc_checksum.h"
#include "overlay/capture_internal.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "platform/plat_span_calls.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "psx_contract.h"

namespace {

constexpr uint32_t kMaxEntries = 4096;
constexpr size_t kPathMax = 768;

struct CaptureEntry {
    uint32_t address;
    uint32_t length;
    uint8_t* bytes;
};

CaptureEntry s_entries[kMaxEntries];
std::atomic<uint32_t> s_count{0};
std::atomic<bool> s_enabled{false};
std::atomic<bool> s_active{false};
std::atomic<uint64_t> s_hook_calls{0};

std::mutex s_path_mutex;
std::string s_capture_path;  // under s_path_mutex

struct PreserveNode {
    CaptureSnapshot* snap;
    PreserveNode* next;
    uint32_t attempts;
};

// Never destroyed: a start-up refusal may end the process with the writer still waiting on them, and destroying a
// condition variable that has a waiter blocks exit for ever.
std::mutex& s_preserve_mutex = *new std::mutex;
std::condition_variable& s_preserve_cond = *new std::condition_variable;
PreserveNode* s_preserve_head = nullptr;  // under s_preserve_mutex
PreserveNode* s_preserve_tail = nullptr;
uint32_t s_preserve_count = 0;
size_t s_preserve_bytes = 0;
bool s_preserve_stop = false;
PlatThread* s_preserve_thread = nullptr;  // main thread only
std::atomic<bool> s_preserve_running{false};

std::atomic<void (*)(uint32_t)> s_sleep_hook{nullptr};

size_t snapshot_bytes(uint32_t ram_size, uint32_t words) {
    return size_t(ram_size) + 5u * OVERLAY_CAPTURE_BITMAP_BYTES + size_t(words) * 4;
}

bool any_exec_bit(uint32_t first_page, uint32_t last_page) {
    const uint8_t* b = g_dirty_ram_exec_pc_bitmap + size_t(first_page) * 128;
    const size_t n = size_t(last_page - first_page + 1) * 128;
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v;
        std::memcpy(&v, b + i, 8);
        if (v) return true;
    }
    return false;
}

void set_capture_path(const std::string& p) {
    std::lock_guard<std::mutex> lock(s_path_mutex);
    s_capture_path = p;
}

// ---- Preserve writer ------------------------------------------------------------------------------------------------

void preserve_thread_main(void*) {
    plat_thread_set_below_normal_priority();
    std::unique_lock<std::mutex> lock(s_preserve_mutex);
    for (;;) {
        s_preserve_cond.wait(lock, [] { return s_preserve_head || s_preserve_stop; });
        if (!s_preserve_head) break;  // stop asked and the queue drained
        PreserveNode* n = s_preserve_head;
        s_preserve_head = n->next;
        if (!s_preserve_head) s_preserve_tail = nullptr;
        n->next = nullptr;
        lock.unlock();
        CaptureSnapshot* s = n->snap;
        s->key = write_and_commit_snapshot(s->words, s->page_bitmap, s->entry_bitmap, s->segment_bitmaps,
                                           s->exec_bitmap, s->ram, s->ram_size, "preserve-outgoing", s->sequence);
        lock.lock();
        if (s->key != 0) {
            s_preserve_count--;
            s_preserve_bytes -= snapshot_bytes(s->ram_size, s->words);
            lock.unlock();
            capture_snapshot_free(s);
            delete n;
            lock.lock();
            continue;
        }
        n->attempts++;
        if (!s_preserve_stop || n->attempts <= 4) {
            if (s_preserve_tail) s_preserve_tail->next = n;
            else s_preserve_head = n;
            s_preserve_tail = n;
            const uint32_t ms = n->attempts < 4 ? n->attempts * 100u : 1000u;
            lock.unlock();
            capture_sleep_ms(ms);
            lock.lock();
            continue;
        }
        s_preserve_count--;
        s_preserve_bytes -= snapshot_bytes(s->ram_size, s->words);
        lock.unlock();
        std::fprintf(stderr, "tovrik: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
        capture_snapshot_free(s);
        delete n;
        lock.lock();
    }
}

}  // namespace

std::string capture_path_copy() {
    std::lock_guard<std::mutex> lock(s_path_mutex);
    return s_capture_path;
}

void capture_sleep_ms(uint32_t ms) {
    if (auto hook = s_sleep_hook.load()) return hook(ms);
    plat_sleep_us(uint64_t(ms) * 1000);
}

extern "C" {

void overlay_capture_set_sleep_hook(void (*hook)(uint32_t)) { s_sleep_hook.store(hook); }

int preserve_writer_start(void) {
    if (s_preserve_thread) return 1;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        s_preserve_stop = false;
    }
    std::string err;
    s_preserve_thread = plat_thread_start("overlay-preserve-write", preserve_thread_main, nullptr, &err);
    if (!s_preserve_thread) {
        std::fprintf(stderr, "tovrik: overlay preserve writer could not start: %s\n", err.c_str());
        return 0;
    }
    s_preserve_running.store(true);
    return 1;
}

int preserve_writer_running(void) { return s_preserve_running.load() ? 1 : 0; }

int preserve_writer_enqueue(CaptureSnapshot* s) {
    if (!s || !s_preserve_running.load()) return 0;
    PreserveNode* n = new (std::nothrow) PreserveNode{s, nullptr, 0};
    if (!n) return 0;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        if (s_preserve_tail) s_preserve_tail->next = n;
        else s_preserve_head = n;
        s_preserve_tail = n;
        s_preserve_count++;
        s_preserve_bytes += snapshot_bytes(s->ram_size, s->words);
    }
    s_preserve_cond.notify_one();
    return 1;
}

void preserve_writer_stop(void) {
    if (!s_preserve_thread) return;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        s_preserve_stop = true;
    }
    s_preserve_cond.notify_all();
    plat_thread_join(s_preserve_thread);
    s_preserve_thread = nullptr;
    s_preserve_running.store(false);
}

uint32_t overlay_capture_preserve_pending(size_t* bytes) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    if (bytes) *bytes = s_preserve_bytes;
    return s_preserve_count;
}

// ---- Paths and switches ---------------------------------------------------------------------------------------------

int overlay_capture_set_path(const char* path) {
    const char* p = (path && *path) ? path : "overlay_captures.json";
    const size_t n = std::strlen(p);
    if (n >= kPathMax) {
        std::fprintf(stderr, "tovrik: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    set_capture_path(p);
    preserve_writer_start();
    return 1;
}

int overlay_capture_init(const char* folder) {
    std::string p = std::string(folder ? folder : ".") + "/overlay_captures.json";
    if (p.size() > kPathMax - 1) p.resize(kPathMax - 1);
    set_capture_path(p);
    return preserve_writer_start();
}

int overlay_capture_set_out_dir(const char* folder) { return overlay_capture_init(folder); }

const char* overlay_capture_path(void) {
    static thread_local std::string copy;
    copy = capture_path_copy();
    return copy.c_str();
}

void overlay_capture_set_enabled(int on) { s_enabled.store(on != 0); }
int overlay_capture_enabled(void) { return s_enabled.load() ? 1 : 0; }
int overlay_capture_active(void) { return s_active.load() ? 1 : 0; }
uint32_t overlay_capture_count(void) { return s_count.load(); }
uint64_t overlay_capture_loader_hook_calls(void) { return s_hook_calls.load(); }

// ---- DMA hooks ------------------------------------------------------------------------------------------------------

int overlay_capture_on_dma(uint32_t addr, uint32_t length, const uint8_t* ram) {
    if (length == 0 || !s_enabled.load() || !ram) return 0;
    if (!s_active.load()) {
        if (!fntrace_is_game_started()) return 0;
        s_active.store(true);
    }
    const uint32_t off = addr & g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    if (length > g_psx_ram_size - off) length = g_psx_ram_size - off;
    const uint8_t* bytes = ram + off;
    const uint64_t span = host_span_begin();
    const uint32_t count = s_count.load();
    int recorded = 0;
    uint32_t i = 0;
    while (i < count && s_entries[i].address != addr) i++;
    if (i < count) {
        CaptureEntry& e = s_entries[i];
        if (!(e.length == length && std::memcmp(e.bytes, bytes, length) == 0)) {
            auto* copy = static_cast<uint8_t*>(std::malloc(length));
            if (copy) {
                std::memcpy(copy, bytes, length);
                std::free(e.bytes);
                e.bytes = copy;
                e.length = length;
                s_hook_calls.fetch_add(1);
                overlay_loader_check_cache(addr, length);
                recorded = 1;
            }
        }
    } else if (count < kMaxEntries) {
        auto* copy = static_cast<uint8_t*>(std::malloc(length));
        if (copy) {
            std::memcpy(copy, bytes, length);
            s_entries[count] = CaptureEntry{addr, length, copy};
            s_count.store(count + 1);
            s_hook_calls.fetch_add(1);
            overlay_loader_check_cache(addr, length);
            recorded = 1;
        }
    }
    host_span_end(7, span, int32_t(addr));
    return recorded;
}

}  // extern "C"

namespace {

// Keeps the executed code of pages first..last (widened by a page on each side) before it is overwritten: queued for
// the preserve writer when the queue has room, else written at once. Then clears their bitmaps, so that the next
// epoch starts clean whether or not the old one was kept and windows never mix old and new code. 0 when the
// evidence was lost (said on standard error).
int preserve_and_clear(uint32_t first, uint32_t last) {
    const uint32_t words = dirty_ram_get_bitmap_word_count(), range_end = (last + 1) * 4096;
    bool queued = false;
    if (s_preserve_running.load()) {
        size_t pending = 0;
        overlay_capture_preserve_pending(&pending);
        // The queue is bounded: a disk that keeps refusing writes must not grow memory without limit, so a
        // snapshot beyond the bound is written at once instead.
        if (pending + snapshot_bytes(g_psx_ram_size, words) <= OVERLAY_PRESERVE_QUEUE_MAX_BYTES) {
            CaptureSnapshot* s = capture_snapshot_create(first * 4096, range_end);
            if (s && preserve_writer_enqueue(s)) queued = true;
            else capture_snapshot_free(s);
        }
    }
    int result = 1;
    if (!queued && overlay_capture_write_current("preserve-sync-fallback", first * 4096, range_end, 1) == 0) {
        std::fprintf(stderr, "tovrik: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
        result = 0;
    }
    const size_t b0 = size_t(first) * 128, nb = size_t(last - first + 1) * 128;
    std::memset(g_dirty_ram_exec_pc_bitmap + b0, 0, nb);
    std::memset(g_dirty_ram_dispatch_pc_bitmap + b0, 0, nb);
    for (int plane = 0; plane < 3; plane++) std::memset(g_dirty_ram_dispatch_seg_bitmap[plane] + b0, 0, nb);
    for (uint32_t p = first; p <= last; p++) g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
    code_tracking_plain_refresh_pages(first, last);
    return result;
}

bool exec_page(uint32_t page) { return (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1u; }

// Code stores keep at most eight preserves a second of guest time: guest code that patches executed code all the
// time must not turn every patch into a snapshot. Guest time, not the host's: what a run keeps must not depend on
// how fast the host plays it (a headless run may play the seconds between two overlay loads in a few host
// milliseconds).
constexpr uint64_t kCodeStorePreserveSpacingCycles = 33868800 / 8;
uint64_t s_last_code_store_preserve_cycle = 0;
bool s_code_store_preserved = false;
bool s_code_store_loss_said = false;

}  // namespace

extern "C" {

int overlay_capture_before_dma(uint32_t addr, uint32_t length) {
    if (length == 0 || !s_enabled.load() || !s_active.load()) return 0;
    const uint32_t off = addr & g_psx_ram_mask & 0x7FFFFFu;
    if (off >= g_psx_ram_size) return 0;
    const uint32_t first = off / 4096;
    const uint64_t stop = uint64_t(off) + length;
    const uint32_t last_byte = uint32_t((stop < g_psx_ram_size ? stop : g_psx_ram_size) - 1);
    const uint32_t last = last_byte / 4096;
    // The common case, no executed code in the pages: a bitmap scan, no allocation.
    if (!any_exec_bit(first, last)) return 0;
    const uint64_t span = host_span_begin();
    const int result = preserve_and_clear(first, last);
    host_span_end(8, span, int32_t(addr));
    return result;
}

int overlay_capture_before_code_store(uint32_t addr) {
    if (!s_enabled.load() || !s_active.load()) return 0;
    const uint32_t off = addr & g_psx_ram_mask & 0x7FFFFCu;
    if (off >= g_psx_ram_size) return 0;
    const uint32_t bit = 1u << ((off >> 2) & 31);
    if (!(reinterpret_cast<const uint32_t*>(g_dirty_ram_exec_pc_bitmap)[off >> 7] & bit)) return 0;
    const uint64_t now = psx_get_cycle_count();
    if (s_code_store_preserved && now - s_last_code_store_preserve_cycle < kCodeStorePreserveSpacingCycles) {
        // The caller clears the page regardless: the code that ran there before this patch is lost.
        if (!s_code_store_loss_said) {
            s_code_store_loss_said = true;
            std::fprintf(stderr, "tovrik: executed overlay code patched again within 1/8 s of guest time: what ran "
                                 "there before is not kept for the overlay compiler (said once)\n");
        }
        return 0;
    }
    s_code_store_preserved = true;
    s_last_code_store_preserve_cycle = now;
    // The run of executed pages around the store is the code a loader is about to replace, page by page.
    uint32_t first = off / 4096, last = first;
    while (first > 0 && exec_page(first - 1)) first--;
    while ((last + 1) * 4096 < g_psx_ram_size && exec_page(last + 1)) last++;
    const uint64_t span = host_span_begin();
    const int result = preserve_and_clear(first, last);
    host_span_end(8, span, int32_t(addr));
    return result;
}

// ---- Snapshots and synchronous writes -------------------------------------------------------------------------------

void capture_snapshot_free(CaptureSnapshot* s) {
    if (!s) return;
    std::free(s->ram);
    std::free(s->entry_bitmap);
    std::free(s->segment_bitmaps);
    std::free(s->exec_bitmap);
    std::free(s->page_bitmap);
    std::free(s);
}

CaptureSnapshot* capture_snapshot_create(uint32_t start, uint32_t end) {
    auto* s = static_cast<CaptureSnapshot*>(std::calloc(1, sizeof(CaptureSnapshot)));
    if (!s) return nullptr;
    s->ram_size = g_psx_ram_size;
    s->words = dirty_ram_get_bitmap_word_count();
    s->ram = static_cast<uint8_t*>(std::malloc(s->ram_size));
    s->entry_bitmap = static_cast<uint8_t*>(std::malloc(OVERLAY_CAPTURE_BITMAP_BYTES));
    s->segment_bitmaps = static_cast<uint8_t*>(std::malloc(3 * OVERLAY_CAPTURE_BITMAP_BYTES));
    s->exec_bitmap = static_cast<uint8_t*>(std::malloc(OVERLAY_CAPTURE_BITMAP_BYTES));
    s->page_bitmap = static_cast<uint32_t*>(std::calloc(s->words ? s->words : 1, 4));
    if (!s->ram || !s->entry_bitmap || !s->segment_bitmaps || !s->exec_bitmap || !s->page_bitmap) {
        capture_snapshot_free(s);
        return nullptr;
    }
    std::memcpy(s->ram, g_psx_ram, s->ram_size);
    std::memcpy(s->entry_bitmap, g_dirty_ram_dispatch_pc_bitmap, OVERLAY_CAPTURE_BITMAP_BYTES);
    std::memcpy(s->segment_bitmaps, g_dirty_ram_dispatch_seg_bitmap, 3 * OVERLAY_CAPTURE_BITMAP_BYTES);
    std::memcpy(s->exec_bitmap, g_dirty_ram_exec_pc_bitmap, OVERLAY_CAPTURE_BITMAP_BYTES);
    capture_executed_pages(s->page_bitmap, s->words, s->exec_bitmap, start, end, 1);
    s->sequence = overlay_capture_next_sequence();
    return s;
}

uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen) {
    if (!s_active.load()) return 0;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    auto* pages = static_cast<uint32_t*>(std::calloc(words ? words : 1, 4));
    if (!pages) return 0;
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, start, end, widen);
    const uint64_t seq = overlay_capture_next_sequence();
    const uint64_t key = write_and_commit_snapshot(words, pages, g_dirty_ram_dispatch_pc_bitmap,
                                                   &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap,
                                                   g_psx_ram, g_psx_ram_size, reason, seq);
    std::free(pages);
    return key;
}

uint64_t overlay_capture_write_json(void) {
    return overlay_capture_write_current("shutdown-or-manual", 0, g_psx_ram_size, 0);
}

uint32_t overlay_capture_get_region_crc(uint32_t start, uint32_t size) {
    auto* buf = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!buf) return 0;
    const uint32_t count = s_count.load();
    for (uint32_t i = 0; i < count; i++) {
        const CaptureEntry& e = s_entries[i];
        if (e.address < start || uint64_t(e.address) >= uint64_t(start) + size) continue;
        const uint32_t at = e.address - start;
        const uint32_t n = e.length < size - at ? e.length : size - at;
        std::memcpy(buf + at, e.bytes, n);
    }
    const uint32_t crc = crc32_compute(buf, size);
    std::free(buf);
    return crc;
}

void overlay_capture_reset_for_test(void) {
    const uint32_t count = s_count.load();
    for (uint32_t i = 0; i < count; i++) std::free(s_entries[i].bytes), s_entries[i] = CaptureEntry{};
    s_count.store(0);
    s_enabled.store(false);
    s_active.store(false);
    s_hook_calls.store(0);
    s_code_store_preserved = s_code_store_loss_said = false;
    s_last_code_store_preserve_cycle = 0;
    set_capture_path("");
    capture_file_reset_for_test();
    autocapture_reset_for_test();
}

}  // extern "C"
