// The CD-ROM controller: the one disc drive of the console behind 0x1F801800-0x1F801803, its interrupt (line 2),
// its sector stream into the data FIFO and DMA channel 3, CD audio (XA-ADPCM and CD-DA) into the SPU, the disc
// roster of multi-disc titles, and the knobs that make loading faster than the real drive. Called by the guest core
// (registers, device service, DMA), the host front end (mount, disc swap, speed settings, per-vblank boost),
// savestates, the mod runtime (resident reads) and the debug server. Guest thread only; nothing here locks or
// allocates.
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
// For a poll loop: whether more reads of the status (0x1F801800) or flag (0x1F801803) byte would change nothing
// while nothing the clock moves reaches the drive (all ones) or the next may (0), with what they read; and whether
// an index write of `value` would change nothing.
uint32_t cdrom_reads_steady(uint32_t addr, uint32_t* value);
int cdrom_index_write_steady(uint32_t value);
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
// 1 while an advance over a span that meets no interrupt of the drive acts the same however the span is split
// (device service may then defer register syncs; see core/psx_devices.h).
int cdrom_defer_safe(void);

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

// ---- Diagnostics -------------------------------------------------------------------------------------------------------
// Static rings and counters for the debug server, the host frame and the DMA controller; none of it affects the
// drive. Records are packed: their byte layout is the debug server's wire form.
#pragma pack(push, 1)
// One trace record (64 bytes): an event, register access or DMA word with the controller state after it.
typedef struct CdromTraceRecord {
    uint64_t seq;
    uint32_t a, b;  // by kind: see the trace kinds
    uint32_t func_addr, last_store_pc, frame, i_stat;
    char kind;
    uint8_t width;  // 1 register access, 4 DMA word, the track for CD-DA sectors, else 0
    uint8_t index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t fifo_unread, request_reg, mode_reg, pending_command, pending_active, reading, read_cmd;
    int32_t fifo_position, fifo_size;
    uint32_t pending_cycles_left;  // 0 when inactive or passed, at most 0x7FFFFFFF
    int32_t read_delay;
} CdromTraceRecord;

// One command (88 bytes): kind 'Q' when it was queued, 'C' after it ran (the response fields hold its first
// response).
typedef struct CdromCommandRecord {
    uint64_t seq, cycle;
    uint32_t frame, func_addr, last_store_pc, i_stat;
    char kind;
    uint8_t command, param_count, params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek[3], read_msf[3];
    uint8_t read_cmd, reading, pending_command, pending_active, queued_command, queued;
    uint8_t response_count, response[16];
    uint8_t zero[3];
} CdromCommandRecord;

// One sector read (160 bytes).
typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    int32_t size;  // bytes placed in the ring slot, 2048 when not delivered
    uint32_t frame;
    uint8_t mode_reg, have_raw, raw_mode;
    uint8_t subheader[4];  // file, channel, submode, coding
    uint8_t delivered, xa_decoded, xa_audio;
    uint16_t captured;   // min(size, 128)
    uint8_t bytes[128];  // the first bytes of what went to the slot (the user data when not delivered)
} CdromSectorRecord;

// One sector's timing (56 bytes). Cycles are absolute guest cycles.
typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t scheduled_cycle;  // the next-sector due cycle, or the actual cycle when none was set
    uint64_t actual_cycle;
    uint64_t arm_cycle;       // its INT1 was set
    uint64_t exposure_cycle;  // that INT1 reached the interrupt controller
    uint32_t frame;
    int32_t lba;
    uint8_t flags;  // CD_TIMING_* of cdrom_internal.h: 0x01 data, 0x02 DMA refill, 0x04 held, 0x08 lost,
                    // 0x10 armed, 0x20 exposed
    uint8_t zero[7];
} CdromTimingRecord;

// The whole controller at a glance (192 bytes).
typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_command, queued_command, queued, queued_param_count;
    uint8_t zero0[3];
    uint32_t has_disc;
    int32_t param_count, response_read, response_count;
    int32_t fifo_position;
    uint32_t fifo_unread;
    int32_t fifo_size;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    uint32_t present_cycles_left;  // until the response's presentation, 0 when none or passed
    int32_t pending_active;
    uint32_t pending_cycles_left;
    int32_t pending_armed;
    int32_t speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint8_t zero1[22];
    uint64_t int1_pended, int1_lost, ring_starvations, ring_dropped, accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
    uint8_t zero2[7];
} CdromDebugSnapshot;

// What cdrom_debug_copy_last_sector says of the FIFO and the last sector (28 bytes).
typedef struct CdromLastSectorInfo {
    uint32_t fifo_unread;
    int32_t fifo_position, fifo_size;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint8_t zero[2];
} CdromLastSectorInfo;
#pragma pack(pop)

// The rings (a pointer to the first record) and their counters; a record of sequence s is at s mod the ring size
// (65536 trace, 8192 command and sector records). The clears zero a ring and its counter.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out);
// Interrupt codes replaced before the guest read them, with the first and last replacement (frame, old and new
// code): this controller never replaces a pending code (a new one waits behind it), so these stay 0.
extern uint32_t g_cd_overwrite_count, g_cd_overwrite_first_frame, g_cd_overwrite_last_frame;
extern uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_trace(void);
// The trace takes register reads and writes (kinds "R" and "W", one per access of polling guest code) only while
// switched on; the debug server, the ring's reader, switches it on as it starts. Events are always traced.
void cdrom_debug_trace_registers(int on);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
// Fills `out` (nothing for null).
void cdrom_debug_snapshot(CdromDebugSnapshot* out);
// Fills `info` (when given), then copies min(`length`, size - `offset`) bytes of the last sector from `offset` into
// `dst` and returns their number; 0 when `dst` is null, no sector was read or `offset` is at or past its size.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* dst, CdromLastSectorInfo* info);

// Timing records written since start; a record by sequence (0 for one no longer kept or a null `out`); the start
// of a new statistics window (probe counters zeroed); the window's summary as JSON members without braces: 1 with
// the whole text and its terminating zero in `buf` when it fits in `size` bytes, else 0 with `buf` untouched.
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
void cdrom_timing_reset(void);
int cdrom_timing_stats_json(char* buf, int32_t size);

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

// ---- Resident reads for mods ------------------------------------------------------------------------------------------
// Finishes the title's pending read of `count` sectors from `lba` at once, from `run` (count x 2048 user bytes, as
// the disc holds them): only for a plain double-speed ReadN stream at `lba` (the Setloc target) in a quiet
// controller, and only when every sector of `run` equals the mounted disc's. `commit(ctx)` then moves the run into
// guest memory; when it answers non-zero the stream ends with the last sector in the data FIFO, its header taken,
// and no interrupt. 0 with nothing changed on any refusal or when `commit` answers 0.
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* run, int (*commit)(void* ctx), void* ctx);
// Delivers sector `lba` now, from `data` (2048 user bytes equal to the disc's), as the stream would: INT1, the
// position on by one and the next sector a period later. Same quiet stream rule; 0 with nothing changed otherwise.
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* data);

#ifdef __cplusplus
}
#endif
