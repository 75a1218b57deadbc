// Overlay capture: the capture file the overlay compiler reads (windows of executed RAM, committed atomically, with
// an immutable history folder and an addendum journal), the capture store fed by the DMA hooks, and automatic
// capture, the per-frame step that takes snapshots and asks the code provider to compile them.
// DMA hooks, the store, the tick and the shutdown steps run on the main (guest) thread; the file writer is called
// from the main thread and the two writer threads.
#pragma once
#include <stddef.h>
#include <stdio.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The bitmaps of one view cover 8 MiB of RAM at one bit per 32-bit word.
enum { OVERLAY_CAPTURE_BITMAP_BYTES = 0x40000 };

// One consistent view of RAM and the four bitmaps, owned by whoever holds the pointer; freed together.
typedef struct CaptureSnapshot {
    uint8_t* ram;              // g_psx_ram_size bytes at creation
    uint32_t ram_size;
    uint8_t* entry_bitmap;     // OVERLAY_CAPTURE_BITMAP_BYTES
    uint8_t* segment_bitmaps;  // 3 planes (kuseg, kseg0, kseg1) of OVERLAY_CAPTURE_BITMAP_BYTES
    uint8_t* exec_bitmap;      // OVERLAY_CAPTURE_BITMAP_BYTES
    uint32_t* page_bitmap;     // `words` words
    uint32_t words;
    uint64_t key;              // the write's version key; 0 = not stored yet
    uint64_t sequence;
    uint64_t retry_frame;
    uint32_t attempts;
} CaptureSnapshot;

// ---- The capture file (any thread) ---------------------------------------------------------------------------------
// Fills `words` words of `page_bitmap` (cleared first) with the pages of [start, end) that hold an executed word;
// `widen` adds one page on each side where RAM has one.
void capture_executed_pages(uint32_t* page_bitmap, uint32_t words, const uint8_t* exec_bitmap, uint32_t start,
                            uint32_t end, int widen);
// Writes the windows of pages [first_page, end_page) of `ram` (`ram_size` bytes); `*first` is 1 before the first
// record of a file and cleared by the first record written. `segment_bitmaps` holds three planes.
void write_json_window(FILE* f, uint32_t first_page, uint32_t end_page, int* first, const uint32_t* page_bitmap,
                       const uint8_t* entry_bitmap, const uint8_t* segment_bitmaps, const uint8_t* exec_bitmap,
                       const uint8_t* ram, uint32_t ram_size);
// Writes, commits and journals one view; returns its version key, or 0 when the view is not safely stored.
// `reason` may be null ("snapshot"). Commits are serialised, and the capture file keeps the newest sequence.
uint64_t write_and_commit_snapshot(uint32_t words, const uint32_t* page_bitmap, const uint8_t* entry_bitmap,
                                   const uint8_t* segment_bitmaps, const uint8_t* exec_bitmap, const uint8_t* ram,
                                   uint32_t ram_size, const char* reason, uint64_t sequence);
// Sets up the journal (after the capture path is set): on/off, the folder receiving persistent copies (null or
// empty: none) and the game id (sanitised; empty: "UNKNOWN").
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
// The next view's sequence number (the first is 1).
uint64_t overlay_capture_next_sequence(void);
// Versions this process has added to the history folder (a version already there counts once, when first written).
uint64_t overlay_capture_new_versions(void);
// The capture path in use (empty before one is set).
const char* overlay_capture_path(void);
// The journal path and this run's name (empty before history is configured).
const char* overlay_capture_history_journal(void);
const char* overlay_capture_history_session(void);

// ---- The capture store (main thread unless said otherwise) ---------------------------------------------------------
// Sets the capture file's path (null or empty: "overlay_captures.json") and starts the preserve writer; 0 with a
// message when the path is 768 bytes or longer.
int overlay_capture_set_path(const char* path);
// The capture path "{folder}/overlay_captures.json" (null folder: "."); non-zero when the preserve writer runs.
int overlay_capture_init(const char* folder);
int overlay_capture_set_out_dir(const char* folder);
void overlay_capture_set_enabled(int on);
int overlay_capture_enabled(void);
// Set by the first DMA block after the game started; never cleared.
int overlay_capture_active(void);
uint32_t overlay_capture_count(void);
// DMA hooks: `ram` is main RAM's base; the block lies at `addr` (a RAM offset).
int overlay_capture_on_dma(uint32_t addr, uint32_t length, const uint8_t* ram);
int overlay_capture_before_dma(uint32_t addr, uint32_t length);
// A store is about to overwrite an executed word at RAM offset `addr` (a loader copying an overlay over another with
// the CPU): the run of executed pages around it is preserved and its bitmaps cleared, as before a DMA, at most eight
// times a second of guest time (psx_get_cycle_count). 1 when preserved, 0 when nothing was to be kept or the
// evidence was lost (a patch sooner than that after the last, said once on stderr, or a failed write).
int overlay_capture_before_code_store(uint32_t addr);
// A copy of RAM and the bitmaps with the executed pages of [start, end) selected (widened); null when memory runs out.
CaptureSnapshot* capture_snapshot_create(uint32_t start, uint32_t end);
void capture_snapshot_free(CaptureSnapshot* s);
// Synchronous write of the live state; 0 when capture is not active or the write failed.
uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen);
// The final or manual full write ("shutdown-or-manual").
uint64_t overlay_capture_write_json(void);
uint32_t overlay_capture_get_region_crc(uint32_t start, uint32_t size);
// The preserve writer "overlay-preserve-write": start (non-zero when running), hand over a snapshot (1 when queued;
// the queue then owns it), stop and join (drains the queue first).
int preserve_writer_start(void);
int preserve_writer_enqueue(CaptureSnapshot* s);
void preserve_writer_stop(void);
int preserve_writer_running(void);
// Snapshots waiting in the preserve queue and their bytes (any thread).
uint32_t overlay_capture_preserve_pending(size_t* bytes);
// The queue holds at most this many bytes of snapshots; a snapshot beyond it is written at once instead.
enum { OVERLAY_PRESERVE_QUEUE_MAX_BYTES = 64 * 1024 * 1024 };
// Calls of the loader's cache hook made by the store (for diagnostics).
uint64_t overlay_capture_loader_hook_calls(void);

// ---- Automatic capture (main thread) -------------------------------------------------------------------------------
void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* capture_active, int* writer_state, int* job_pending, uint32_t* job_attempts,
                                   int* request_pending, uint32_t* request_attempts);
int autocap_write_start(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);

// ---- Test seams (atomic; any thread) ---------------------------------------------------------------------------------
// Replaces the writer threads' sleeps (milliseconds); null restores the real sleep.
void overlay_capture_set_sleep_hook(void (*hook)(uint32_t ms));
// Replaces the monotonic millisecond clock of automatic capture; null restores the platform's.
void overlay_autocapture_set_clock(uint64_t (*clock_ms)(void));
// Forgets all capture state (store entries, flags, history, automatic capture pacing); writers must be stopped.
void overlay_capture_reset_for_test(void);

#ifdef __cplusplus
}
#endif
