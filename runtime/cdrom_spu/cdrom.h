// The CD-ROM controller: the one disc drive of the console behind 0x1F801800-0x1F801803, its interrupt (line 2),
// its sector stream into the data FIFO and DMA channel 3, and the knobs that make loading faster than the real
// drive. Called by the guest core (registers, device service, DMA), the host front end (mount, speed settings,
// per-vblank boost), savestates and the debug server. Guest thread only; nothing here locks or allocates.
//
// Time is guest cycles of `psx_cycle_count` (33868800 per second); 564480 cycles are one 60 Hz frame, the unit of
// the instant and warm-route rates.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Registers, reset and device service ----------------------------------------------------------------------
// The byte at `addr` (0x1F801800-0x1F801803, by the bank in the index register); other addresses read 0.
uint32_t cdrom_read(uint32_t addr);
// Writes the low byte of `value` to `addr` (0x1F801800-0x1F801803); other addresses are ignored.
void cdrom_write(uint32_t addr, uint32_t value);
// Resets the controller. With a `path` the mounted image (if any) is closed and the UTF-8 path opened in its place;
// an image that does not open leaves no disc (and says so on standard error). A null path keeps the mounted image.
// Keeps the audio volumes, the game divisor and the instant rate.
void cdrom_init(const char* path);
// 1 when an image is mounted and the shell is closed.
int cdrom_has_disc(void);
// Device service after the guest clock moved `cycles` forward: presents interrupts, delivers second responses and
// queued commands, and runs the sector stream. Called by the core's device service.
void cdrom_advance(uint32_t cycles);
// cdrom_advance of 33868 cycles (a thousandth of a second).
void cdrom_tick(void);
// Cycles until the controller next needs service, 0xFFFFFFFF when nothing is due or `mask` lacks bit 2 (the
// CD-ROM's interrupt line).
uint32_t cdrom_cycles_to_irq(uint32_t mask);

// ---- Sector stream and DMA channel 3 ----------------------------------------------------------------------------
// 1 when DMA can take a word now (the guest asked for data and at least 4 bytes are unread).
int cdrom_dma_ready(void);
// The next little-endian word of the data FIFO, or 0 without advancing when fewer than 4 bytes are left.
uint32_t cdrom_dma_read(void);
// Words per sector of a block of size 0: the data FIFO's size, or 2340/2048 bytes by the mode, rounded up.
uint32_t cdrom_dma_sector_word_count(void);
// LBA of the sector read last (delivered or not), -1 after reset.
int32_t cdrom_get_delivered_lba(void);
// LBA of the last valid Setloc target, -1 when none; the stream start is the same position.
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_stream_start_lba(void);
// Counts valid Setlocs, seeks and disc changes; starts at 1.
uint64_t cdrom_get_stream_generation(void);
// 1 while a data read (no XA stream) runs.
int cdrom_data_read_active(void);
// 1 while a movie-style stream may be running: an XA stream, or a read with XA filter, raw size or XA audio on.
int cdrom_fmv_stream_pending(void);
// 1 while an XA-ADPCM audio stream is being decoded.
int cdrom_xa_stream_active(void);
// 1 while the title is loading: a read runs, or the newest read burst ended at most 30 host frames ago; 0 while
// an XA stream plays.
int cdrom_load_in_progress(void);
// Data-ready interrupts raised since start.
uint64_t cdrom_get_dataready_fires(void);

// ---- Loading speed, warm routes and the post-load boost -------------------------------------------------------------
// The active divisor: 1 real speed, n > 1 sector, seek and motor delays divided by n, 0 instant. Stored as given.
void cdrom_set_speed(int32_t divisor);
// The divisor that takes effect at cdrom_notify_game_started (the BIOS boots at real speed until then).
void cdrom_set_game_speed(int32_t divisor);
void cdrom_notify_game_started(void);
// The instant rate in sectors per 60 Hz frame, clamped to 1-4096 (32 at start).
void cdrom_set_instant_rate(int32_t rate);
int32_t cdrom_get_instant_rate(void);
// Registers a warm route: after a Setloc to `arm_lba`, the Setloc targets `lbas[0..count)` in order are streamed at
// `rate` sectors per frame (clamped to 1-4096). Ignored when 16 routes exist, `count` is outside 1-64, `arm_lba` is
// negative or `lbas` is null. The list is copied.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, uint32_t count, int32_t rate);
// Turns route matching on or off (off also forgets an armed or active route).
void cdrom_warm_route_set_enabled(int enabled);
// The route state as JSON members without braces. Returns 1 with the text and its terminating zero in `buf` when it
// fits in `size` bytes; else 0 with `buf` untouched.
int cdrom_warm_route_stats_json(char* buf, int32_t size);
// After a savestate or rewind restore: for 180 vblanks long pending delays are cut to 4096 cycles.
void cdrom_accelerate_after_savestate(void);
// Once per vblank from the host frame: applies the cut while the boost lasts and counts it down.
void cdrom_savestate_boost_vblank(void);
// 1 while the boost lasts and the drive is still working (a second response not yet due, or a data read).
int cdrom_savestate_cd_wait_active(void);
int32_t cdrom_savestate_boost_vblanks_remaining(void);
// Re-bases the next-sector due cycle on the current clock and forgets shell movements.
void cdrom_resync_deadlines_after_restore(void);

// ---- CD audio ------------------------------------------------------------------------------------------------------
// The volume matrix in use (left-to-left, left-to-right, right-to-left, right-to-right) and the XA stream being
// decoded (file, channel and coding 0xFF when none); any output may be null. For the debug server.
void cdrom_audio_debug(uint8_t vol_out[4], uint8_t* file, uint8_t* channel, uint8_t* coding, int32_t* active);

// ---- Multi-disc roster and disc swap ------------------------------------------------------------------------------
// Takes the first min(count, 8) UTF-8 paths in order (null ones and paths over 1023 characters are skipped without
// taking a number); `initial` (1-based) becomes the selected disc when it names a kept path. A null array or a
// count of 0 or less leaves the roster empty. Does not mount anything: the host mounts the initial disc itself.
void cdrom_disc_roster_set(const char* const* paths, uint32_t count, int32_t initial);
int32_t cdrom_disc_roster_count(void);
// Path of disc `n` (1-based), null outside 1..count. Valid until the roster is set again.
const char* cdrom_disc_roster_path(int32_t n);
// The mounted roster disc (1-based), 0 when none.
int32_t cdrom_disc_selected(void);
// Changes the disc: the drive stops, the shell opens (closing two seconds later), the image is closed and disc `n`
// opened. 0 with nothing changed for a number outside the roster; 0 with the drive empty when the image does not
// open. 1 when disc `n` is mounted.
int cdrom_disc_select(int32_t n);
// The same shell cycle with the current image staying mounted.
void debug_force_cd_reinsert(void);
// Sectors and tracks of the mounted image, 0 without one.
int32_t cdrom_mounted_sector_count(void);
int32_t cdrom_mounted_track_count(void);

// ---- Snapshot ---------------------------------------------------------------------------------------------------------
// The controller's savestate section: a 4935-byte base block, the "CDF2" block (ring and held interrupt) and the
// "CDF4" block (two flags). Due cycles travel as distances from the current cycle; the mounted image does not travel.
// Always 23745.
uint32_t cdrom_snapshot_bytes(void);
// Writes the section into `dst` (at least cdrom_snapshot_bytes() bytes); nothing for null.
void cdrom_snapshot_write(uint8_t* dst);
// 1 when `data` of `size` bytes is a section this controller restores: 4935 (base only), 23739 or 23745 bytes with
// every count, index and size in range.
int cdrom_snapshot_validate(const uint8_t* data, uint32_t size);
// Restores a valid section and returns 1; 0 with nothing changed for an invalid one.
int cdrom_snapshot_read(const uint8_t* data, uint32_t size);

// ---- Read bursts ------------------------------------------------------------------------------------------------------
// A run of sectors delivered as data with gaps of at most 30 host frames. Ticks are host milliseconds.
typedef struct CdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick_ms, last_tick_ms;
    uint32_t sectors;
    uint32_t rate;     // the active warm route's rate, else the instant rate
    uint32_t divisor;  // 0 while a warm route is active, else the active divisor
    uint32_t zero;
} CdromBurst;
// Copies up to min(`max`, 128) bursts into `out`, newest first; returns how many.
uint32_t cdrom_get_bursts(CdromBurst* out, uint32_t max);
// Bursts started since start.
uint32_t cdrom_get_burst_total(void);

#ifdef __cplusplus
}
#endif
