// The CD-ROM controller's state and the calls its files make of one another: registers and interrupts
// (cdrom_regs.cpp), commands (cdrom_commands.cpp), the sector stream and DMA (cdrom_read.cpp), speed and warm
// routes (cdrom_speed.cpp), XA and CD-DA (cdrom_audio.cpp), the disc roster and swap (cdrom_roster.cpp), the
// snapshot (cdrom_snapshot.cpp), diagnostics (cdrom_diag.cpp). Included only by those files and by the CD-ROM
// tests. Guest thread only.
#pragma once
#include <stdint.h>

#include "cdrom_spu/cdrom.h"
#include "psx_helpers.h"

// ---- Controller state --------------------------------------------------------------------------------------------
struct CdromSecondResponse {
    uint8_t command;
    int32_t active;
    int32_t armed;  // set with every schedule, cleared only by reset: a second response was ever scheduled
    uint64_t due;
};

struct CdromQueuedCommand {
    uint8_t command;
    uint8_t params[16];
    int32_t count;
    int32_t queued;
};

// The sector the guest is reading: empty when size is 0 or the position has reached it.
struct CdromDataFifo {
    uint8_t data[2340];
    int32_t size;
    int32_t position;
};

// A delivered sector; `loaded` is the size already copied into the data FIFO (0: never seen by the guest).
struct CdromRingSlot {
    uint8_t data[2340];
    int32_t size;
    int32_t loaded;
};

struct CdromLid {
    uint64_t close_cycle;
    uint8_t open;
    uint8_t report_open;  // GetStat still has to show the shell-open bit once
};

// Every field carries the name the controller's documentation gives it.
struct CdromController {
    // Register block.
    uint8_t index_reg, stat_reg, mode_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;

    // Interrupt presentation: a response reaches the interrupt controller once, no earlier than 5000 cycles after
    // it was set; a data-ready interrupt held for a slow guest follows 500 cycles after its acknowledge.
    int32_t cdrom_irq_generation;
    int32_t cdrom_intc_request_latched;
    int32_t cdrom_intc_latched_generation;
    uint64_t cdrom_irq_present_due;  // 0 = no wait
    uint64_t pending_present_due;    // 0 = none
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;

    CdromSecondResponse pending;
    CdromQueuedCommand queued_cmd;

    // Data path.
    CdromDataFifo s_data_fifo;
    CdromRingSlot s_sector_ring[8];
    int32_t s_ring_read, s_ring_write;

    // Shell and disc.
    void* iso_handle;  // null = no disc
    CdromLid s_lid;
    int32_t s_lid_irq_pending;

    // Audio volumes, left-to-left, left-to-right, right-to-left, right-to-right; 0x80 = unity. Reset keeps them.
    uint8_t cd_pending_vol[4], cd_decode_vol[4];

    // Positions of the commands.
    uint8_t seek_min, seek_sec, seek_sect;  // plain numbers
    int32_t s_setloc_lba;                   // -1 when none
    int32_t setloc_pending, setloc_seek_far;
    uint64_t s_stream_generation;
    uint8_t filter_file, filter_channel, cd_muted;

    // Read stream.
    int32_t reading;
    uint8_t read_cmd;  // 0x06 or 0x1B while reading
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    uint64_t s_cd_timing_next_due;  // 0 when not reading
    int32_t s_accel_block_accum;

    // The sector read last, delivered or not.
    int32_t last_sector_lba;
    uint8_t last_sector_header_stale;
    int32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t last_sector_buffer[2340];

    // CD audio (played by cdrom_audio.cpp; started and stopped by the commands).
    int32_t cdda_playing, cdda_track, cdda_delay, cdda_data_end_pending;
    int32_t cdda_lba;
    uint64_t cdda_sectors_played;
    int32_t xa_data_end_pending;

    // XA-ADPCM decoder: the stream being decoded (0xFF after a reset), the histories per channel (element 0 the
    // newest sample) and the resampler's ring of the last 32 decoded frames, left ring then right ring.
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int16_t xa_zz_ring[2][32];
    uint32_t xa_zz_pos;  // frames written since the reset; the ring index is this mod 32
};
extern CdromController g_cdrom;

// Counters shown by the diagnostics; never reset.
struct CdromCounters {
    uint64_t dataready_fires, int1_pended, int1_lost, ring_starvations, ring_dropped;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
};
extern CdromCounters g_cdrom_counters;

// Absolute guest time.
static inline uint64_t cdrom_now(void) { return psx_cycle_count; }

// ---- Registers and interrupts (cdrom_regs.cpp) ----------------------------------------------------------------------
// Sets response interrupt `n` (1 data ready, 2 complete, 3 acknowledge, 4 data end, 5 error).
void set_irq(int n);
// Raises line 2 for the current response when it is due, enabled and not raised yet.
void present_cdrom_irq(void);
void present_lid_open_irq_if_ready(void);
// The response FIFO becomes `bytes[0..count)` (at most 16).
void cdrom_set_response(const uint8_t* bytes, int count);
// Opens the shell (a disc swap or forced reinsert): it closes by itself two seconds later.
void cdrom_lid_open(void);
// When CD-DA playing has ended and no interrupt is pending: the response [stat] with INT4, presented.
void deliver_cdda_data_end(void);

// ---- Commands (cdrom_commands.cpp) --------------------------------------------------------------------------------
void exec_command(uint8_t cmd);
void process_pending(void);
// Stops the data read (keeps the ring) and CD audio playback.
void cdrom_stop_data_read(void);
void cdrom_stop_cdda(void);
// The LBA of a plain-number position (absolute time: LBA + 150).
int32_t cdrom_msf_to_lba(int32_t minute, int32_t second, int32_t sector);

// ---- Sector stream and data path (cdrom_read.cpp) -----------------------------------------------------------------
void start_read_stream(uint8_t cmd);
// One step of the stream, `elapsed` cycles after the previous; part of the device service while reading.
void cdrom_read_stream_step(uint32_t elapsed);
int read_sector_at_with_raw(uint32_t minute, uint32_t second, uint32_t sector, const uint8_t* raw);
int deliver_read_sector_with_raw(const uint8_t* raw);
void clear_sector_buffer(void);
void load_data_fifo(int force);
// 1 when the data FIFO holds unread bytes.
int cdrom_data_fifo_unread(void);
// The data register (0x1F801802): the next FIFO byte while the guest asked for data, else 0.
uint8_t cdrom_data_byte_read(void);
// The request register (0x1F801803, bank 0).
void cdrom_request_write(uint8_t value);
// Counts a read of the empty FIFO while a newer sector waits in the ring.
void cdrom_note_starvation(void);
// Clears the ring, the FIFO, the last-sector record and the stream (reset).
void cdrom_read_reset(void);

// ---- Speed (cdrom_speed.cpp) ----------------------------------------------------------------------------------------
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;
// The period of the next sector, and of the first sector of a stream (two real periods when not accelerated).
uint32_t sector_delay_cycles(void);
uint32_t cdrom_first_sector_delay(void);
// A command delay (MotorOn, Stop, seeks) after the divisor or the instant rate; at least 500.
uint32_t cdrom_scaled_delay(uint32_t base);
// The real sector period: 0x37200 at double speed, 0x6E400 single.
uint32_t cdrom_real_sector_period(void);
void warm_route_on_setloc(int32_t lba);
int cdrom_warm_route_active(void);
// The active route's rate (32 when its index is out of range).
int32_t cdrom_warm_route_rate(void);
void cdrom_warm_route_note_sector(void);
void cdrom_warm_route_note_consumer_wait(uint32_t elapsed);
// Forgets an armed or active route (the routes themselves stay): the disc changed.
void cdrom_warm_route_reset_matching(void);
// Removes every route and its counters (reset).
void cdrom_warm_routes_reset(void);
void cdrom_apply_savestate_delay_caps(int log);

// ---- XA and CD audio (cdrom_audio.cpp) ---------------------------------------------------------------------------
enum CdromXaOffer {
    CDROM_XA_NOT_AUDIO = 0,  // not taken: deliver by the usual rules
    CDROM_XA_DECODED = 1,    // decoded as XA-ADPCM: never delivered as data
    CDROM_XA_REFUSED = 2,    // an XA audio sector whose file or channel did not match the filter
};
// Decoded frames of one sector at most (mono), and output frames at 44100 Hz (mono 18900 Hz).
enum { CDROM_XA_MAX_DECODED = 4032, CDROM_XA_MAX_OUTPUT = 9408 };
// Offers a mode-2 sector (2352 raw bytes) at `lba` to the XA decoder.
int cdrom_xa_offer_sector(const uint8_t* raw, int32_t lba);
// Zeroes the resampler ring and the histories and forgets the stream.
void cdrom_xa_reset(void);
// The decode step alone: the 18 sound groups of the raw mode-2 sector `raw` (coding byte at 19: bit 0 stereo) as
// 16-bit stereo frames into `out` (a mono sample in both channels), carrying the channel histories on. Returns the
// frames written: 2016 stereo, 4032 mono.
int cdrom_xa_decode_sector(const uint8_t* raw, int16_t (*out)[2]);
// Resamples `count` decoded frames of a 37800 Hz (`half_rate` 0) or 18900 Hz sector to 44100 Hz through the
// resampler ring into `out` (room for CDROM_XA_MAX_OUTPUT frames); returns the frames written.
int cdrom_xa_resample(const int16_t (*in)[2], int count, int half_rate, int16_t (*out)[2]);
// Applies the CD volume matrix `vol` (left-to-left, left-to-right, right-to-left, right-to-right; 0x80 unity) to
// `count` frames in place; the identity leaves them untouched.
void cdrom_audio_apply_volume(int16_t (*frames)[2], int count, const uint8_t vol[4]);
// The CD-DA step of the device service.
void cdrom_cdda_step(uint32_t elapsed);

// ---- Snapshot (cdrom_snapshot.cpp) ------------------------------------------------------------------------------------
struct CdromSnapImage;
// The walk of cdrom_snap_emit: with neither `cursor` nor `in` it counts bytes; with `cursor` it writes the image's
// fields up to `end`; with `in` it reads them from `in` up to `end` into the image. `stopped` is set at the first
// field that does not fit.
struct CdromSnapCtx {
    uint8_t* cursor;
    const uint8_t* end;
    uint32_t bytes;
    const uint8_t* in;
    CdromSnapImage* image;
    int stopped;
};
// Walks the fields of the base block (level 0), then "CDF2" (1), then "CDF4" (2); returns the bytes walked.
uint32_t cdrom_snap_emit(CdromSnapCtx* ctx, int level);

// ---- Diagnostics (cdrom_diag.cpp): trace, histories and timing records -----------------------------------------------
void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t width);
// Register reads and writes go into the trace only while this is set (cdrom_debug_trace_registers).
extern int g_cdrom_trace_registers;
void record_command_history(char kind, uint8_t cmd, const uint8_t* params, int count);
void record_sector_history(int32_t lba, int32_t size, uint8_t mode, int delivered, const uint8_t* bytes,
                           const uint8_t header[8]);
void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int count);
// Timing records: begin returns the record's sequence (UINT64_MAX when none is kept).
uint64_t cd_timing_begin_sector(int32_t lba);
void cd_timing_arm_irq(uint64_t seq);
enum CdromTimingFlag {
    CD_TIMING_DATA = 0x01,
    CD_TIMING_DMA_REFILL = 0x02,
    CD_TIMING_PENDED = 0x04,
    CD_TIMING_LOST = 0x08,
    CD_TIMING_ARMED = 0x10,
    CD_TIMING_EXPOSED = 0x20,
};
void cd_timing_mark(uint64_t seq, uint8_t flags);
// The held record (for the lost mark when a newer sector replaces it) and the armed one of a held INT1.
void cd_timing_set_pending(uint64_t seq);
uint64_t cd_timing_pending(void);
void cd_timing_arm_pending(void);
// A data-ready interrupt was raised to the interrupt controller: exposure of the last armed record.
void cd_timing_note_exposed(void);
// Probe counters of the command and stream latencies.
enum CdromProbe { CD_PROBE_READ_START, CD_PROBE_PAUSE, CD_PROBE_SEEK, CD_PROBE_MOTOR, CD_PROBE_STOP };
void cd_probe_note(int probe, uint32_t delay);
void cd_stream_start_note(void);
// Optional read-start log.
void cd_read_start_log(uint32_t first_delay);
// The trace and both histories cleared (reset); the timing ring, the bursts and the counters stay.
void cdrom_diag_reset(void);
// Read bursts: a sector delivered as data.
void cdrom_burst_note_sector(void);
