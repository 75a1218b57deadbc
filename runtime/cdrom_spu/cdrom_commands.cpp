// The CD-ROM command set: what each command byte written to 0x1F801801 (bank 0) does, its first response and
// interrupt, the second response some commands schedule, and the positions they keep. Called by the register writes
// and the device service of cdrom_regs.cpp. Guest thread only.
//
// Index: positions and BCD · responses · stopping · commands · second responses
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "core/machine_hook_calls.h"
#include "disc/iso_flat.h"

// ---- Positions and BCD ------------------------------------------------------------------------------------------
static inline int bcd_valid(uint8_t b) { return (b & 0x0F) <= 9; }
// A high digit counts 16 in the byte but stands for 10, so 6 is taken off for each one: 0x59 is
// 89, less 5 * 6, gives 59. Nothing is checked here, so a byte such as 0x1F comes out as 25;
// callers test the byte or the result.
static inline uint8_t from_bcd(uint8_t b) { return uint8_t(b - (b >> 4) * 6); }
// Wraps at 100 so that the result fits two digits: 74 gives 7 * 16 + 4 = 0x74, and 100 gives 0x00.
static inline uint8_t to_bcd(uint32_t n) {
    n %= 100;
    return uint8_t(n / 10 * 16 + n % 10);
}

// Takes binary values, not BCD. There are 75 sectors in a second and 4500 in a minute, and LBA 0
// sits at 00:02:00: 2 * 75 - 150 = 0. Times before that give negative results, down to -150 for
// 00:00:00.
int32_t cdrom_msf_to_lba(int32_t minute, int32_t second, int32_t sector) {
    return minute * 4500 + second * 75 + sector - 150;
}

// The BCD minute, second and sector of the absolute time of `lba` (LBA + 150; 0 before the disc's start).
static void lba_to_bcd_msf(int32_t lba, uint8_t out[3]) {
    // Clamped before the cast, because a negative sum would wrap to a huge unsigned number and
    // yield a meaningless time.
    const uint32_t p = lba < -149 ? 0u : uint32_t(lba + 150);
    // For LBA 16, p is 166: minute 0, second 166 / 75 = 2, sector 166 % 75 = 16, so the bytes are
    // 00 02 16.
    out[0] = to_bcd(p / 4500);
    out[1] = to_bcd(p % 4500 / 75);
    out[2] = to_bcd(p % 75);
}

static inline int32_t read_position_lba(void) {
    const CdromController& c = g_cdrom;
    return cdrom_msf_to_lba(c.read_min, c.read_sec, c.read_sect);
}

// ---- Responses --------------------------------------------------------------------------------------------------------
static void respond(int irq, const uint8_t* bytes, int count) {
    cdrom_set_response(bytes, count);
    set_irq(irq);
}

// Sends the status as it stands at the call. A handler that changes stat_reg first shows the new
// value in its response; one that changes it afterwards shows the old value.
static void respond_stat(int irq) { respond(irq, &g_cdrom.stat_reg, 1); }

// INT5 with the status OR'ed with `err` and, when `second` is not negative, a second byte.
static void respond_error(uint8_t err, int second) {
    // The error bits go into the response alone and stat_reg keeps its value, so the next status
    // no longer carries them. A negative `second` still fills r[1], but the count of 1 leaves it
    // out.
    const uint8_t r[2] = {uint8_t(g_cdrom.stat_reg | err), uint8_t(second)};
    respond(5, r, second < 0 ? 1 : 2);
}

// There is one slot, so a new entry replaces whatever it held. The due time is absolute, in the
// units of cdrom_now(). A probe of -1 leaves the delay out of the statistics; otherwise it is
// counted now, even if a later command cancels the response.
static void schedule_second_response(uint8_t cmd, uint32_t delay, int probe) {
    CdromSecondResponse& p = g_cdrom.pending;
    p.command = cmd;
    p.active = 1;
    p.armed = 1;
    p.due = cdrom_now() + delay;
    if (probe >= 0) cd_probe_note(probe, delay);
}

// ---- Stopping ---------------------------------------------------------------------------------------------------------
void cdrom_stop_data_read(void) {
    // Ends the stream but keeps the last_sector_* fields, so GetlocL can still answer from them
    // afterwards. The status bits are left too: callers adjust stat_reg themselves. With
    // s_cd_timing_next_due at 0, the next timing record takes its own start as its schedule.
    CdromController& c = g_cdrom;
    c.reading = 0;
    c.read_cmd = 0;
    c.read_delay = 0;
    c.s_cd_timing_next_due = 0;
    c.pending_dataready = 0;
    c.pending_present_due = 0;
}

void cdrom_stop_cdda(void) {
    CdromController& c = g_cdrom;
    c.cdda_playing = c.cdda_track = c.cdda_delay = 0;
    c.cdda_data_end_pending = 0;
    // Drops bit 7, which cmd_play sets; the other status bits stay.
    c.stat_reg &= 0x7F;
}

// Stop, Pause, Init, seeks: the drive goes quiet and the audio paths forget what they held.
static void stop_everything(void) {
    cdrom_stop_data_read();
    cdrom_stop_cdda();
    cdrom_xa_reset();
    spu_cd_audio_reset();
}

// ---- Commands -----------------------------------------------------------------------------------------------------------
// Pause's second response waits for the drive to come to rest: longer the further out the head is, twice as long
// at single speed.
static uint32_t pause_delay(int32_t lba) {
    // At LBA 4500 this gives 42596 + 1124584 = 1167180, doubled to 2334360 when mode bit 7 is
    // clear. The product needs 64 bits, since it passes 32 bits a little beyond LBA 100,800. A
    // negative position counts as 0.
    const uint64_t s = uint64_t(lba < 0 ? 0 : lba);
    uint64_t d = s * 42596 / 4500 + 1124584;
    if (!(g_cdrom.mode_reg & 0x80)) d <<= 1;
    return uint32_t(d);
}

static void cmd_setloc(const uint8_t* p, int n) {
    CdromController& c = g_cdrom;
    // With too few parameters the command is still acknowledged, but the target stays as it was.
    if (n < 3) {
        respond_stat(3);
        return;
    }
    // bcd_valid looks at the low digit only; the upper limits take care of the high one. A second
    // of 0x5A fails the first test and 0x60 the second. Sector 0x74 is the last of the 75 in a
    // second.
    if (!bcd_valid(p[0]) || !bcd_valid(p[1]) || !bcd_valid(p[2]) || p[0] > 0x99 || p[1] > 0x59 || p[2] > 0x74) {
        respond_error(0x01, 0x10);
        return;
    }
    // Read before s_setloc_lba is overwritten below. The distance runs from the last sector if
    // there is one, otherwise from the previous target.
    const int32_t previous = c.last_sector_lba >= 0 ? c.last_sector_lba : c.s_setloc_lba;
    c.seek_min = from_bcd(p[0]);
    c.seek_sec = from_bcd(p[1]);
    c.seek_sect = from_bcd(p[2]);
    c.s_setloc_lba = cdrom_msf_to_lba(c.seek_min, c.seek_sec, c.seek_sect);
    c.s_stream_generation++;
    c.setloc_pending = 1;
    const int32_t distance = c.s_setloc_lba - previous;
    // Decides the delay of a later cmd_seek. From LBA 1000, a target of 1016 is near and 1017 is
    // far, and so is 983 going backwards.
    c.setloc_seek_far = (distance < 0 ? -distance : distance) > 16;
    warm_route_on_setloc(c.s_setloc_lba);
    respond_stat(3);
}

static void cmd_play(const uint8_t* p, int n) {
    CdromController& c = g_cdrom;
    if (!cdrom_has_disc()) {
        respond_error(0x01, -1);
        return;
    }
    void* h = c.iso_handle;
    const int32_t tracks = iso_cdda_track_count(h);
    int32_t track = 0, start = 0;
    // A track number of 0 means the same as no parameter: play from the Setloc position.
    const int explicit_track = n >= 1 && p[0] != 0;
    if (explicit_track) {
        // The byte is not checked as BCD, so the range test below has to reject what does not name
        // an existing track.
        track = from_bcd(p[0]);
        if (track < 1 || track > tracks || !iso_cdda_track_is_audio(h, track)) {
            respond_error(0x01, 0x10);
            return;
        }
        start = int32_t(iso_cdda_track_start_lba(h, track));
    } else {
        // -1 marks a target that is not set. The time 00:01:74 also works out to -1, but the
        // fallback then computes that same value from the seek fields.
        start = c.s_setloc_lba != -1 ? c.s_setloc_lba : cdrom_msf_to_lba(c.seek_min, c.seek_sec, c.seek_sect);
        // The loop has no early exit, so the last track whose pregap begins at or before `start`
        // wins. The pregap is used so that a position inside it belongs to the track that follows.
        // With no match `track` stays 0 and no audio is started below.
        for (int32_t t = 1; t <= tracks; ++t)
            if (start >= 0 && int64_t(iso_cdda_track_pregap_lba(h, t)) <= start) track = t;
    }
    cdrom_stop_data_read();
    if (track >= 1 && iso_cdda_track_is_audio(h, track)) {
        spu_cd_audio_reset();
        c.cdda_playing = 1;
        c.cdda_lba = start;
        c.cdda_track = track;
        // 0x6E400 is 451,584 cycles, the figure the timing summary uses for one sector at single
        // speed.
        c.cdda_delay = 0x6E400;
        c.cdda_data_end_pending = 0;
    }
    // Bits 5 to 7 and bit 1 are cleared, then 7 and 1 are set: 0x22 becomes 0x82, so a drive that
    // was reading data no longer says so.
    c.stat_reg = uint8_t((c.stat_reg & 0x1D) | 0x82);
    respond_stat(3);
}

static void cmd_read(uint8_t cmd) {
    CdromController& c = g_cdrom;
    if (!cdrom_has_disc()) {
        respond_error(0x01, -1);
        return;
    }
    const int at_target = c.read_min == c.seek_min && c.read_sec == c.seek_sec && c.read_sect == c.seek_sect;
    // A repeated read command must not restart a running stream. It goes on if no Setloc came in
    // between, or if the new target is exactly where the stream already stands; any other target
    // falls through to a fresh start.
    if (c.reading && (!c.setloc_pending || at_target)) {
        c.setloc_pending = 0;
        respond_stat(3);
        return;
    }
    start_read_stream(cmd);
    respond_stat(3);
}

static void cmd_getloc_l(void) {
    const CdromController& c = g_cdrom;
    if (c.last_sector_header_stale) {
        respond_error(0x01, 0x80);
        return;
    }
    // A negative last_sector_lba means no sector is recorded, and the read position stands in for
    // it.
    const int32_t l = c.last_sector_lba >= 0 ? c.last_sector_lba : read_position_lba();
    uint8_t r[8];
    lba_to_bcd_msf(l, r);
    // A recorded mode of 0 is reported as 2.
    r[3] = c.last_sector_raw_mode ? c.last_sector_raw_mode : 2;
    r[4] = c.last_sector_xa_file;
    r[5] = c.last_sector_xa_channel;
    r[6] = c.last_sector_xa_submode;
    r[7] = c.last_sector_xa_coding;
    respond(3, r, 8);
}

static void cmd_getloc_p(void) {
    const CdromController& c = g_cdrom;
    int32_t sector, track, start;
    if (c.cdda_playing) {
        sector = c.cdda_lba;
        track = c.cdda_track;
        start = int32_t(iso_cdda_track_start_lba(c.iso_handle, track));
    } else {
        sector = read_position_lba();
        track = 1;
        start = 0;
    }
    // Inside the pregap the sector lies before the track's start, so the relative time is held at
    // 0 instead of going negative.
    const uint32_t rel = sector > start ? uint32_t(sector - start) : 0u;
    // The first five bytes are track, index and relative time; the last three are filled in below
    // with the absolute time. Sector 1000 in a track starting at 850 gives 00:02:00 relative and
    // 00:15:25 absolute.
    uint8_t r[8] = {to_bcd(uint32_t(track)), 0x01, to_bcd(rel / 4500), to_bcd(rel % 4500 / 75), to_bcd(rel % 75)};
    lba_to_bcd_msf(sector, r + 5);
    respond(3, r, 8);
}

static void cmd_get_tn(void) {
    const CdromController& c = g_cdrom;
    int32_t tracks = c.iso_handle ? iso_cdda_track_count(c.iso_handle) : 1;
    // At least one track is reported, even with no disc, where GetTD answers with an error.
    if (tracks < 1) tracks = 1;
    const uint8_t r[3] = {c.stat_reg, 0x01, to_bcd(uint32_t(tracks))};
    respond(3, r, 3);
}

static void cmd_get_td(const uint8_t* p, int n) {
    const CdromController& c = g_cdrom;
    if (!cdrom_has_disc()) {
        respond_error(0x01, 0x80);
        return;
    }
    const uint8_t t = n >= 1 ? p[0] : 0;
    // Track 0 and 0xAA both ask for the end of the disc. 0xAA has to be tested before the
    // conversion, since from_bcd would turn it into 110.
    const uint32_t lba = (t == 0 || t == 0xAA) ? iso_cdda_sector_count(c.iso_handle)
                                               : iso_cdda_track_start_lba(c.iso_handle, from_bcd(t));
    const uint32_t a = lba + 150;
    // The response has minute and second but no sector: LBA 4400 is 4550 after the offset and
    // reads as 01:00, the 50 left over being dropped.
    const uint8_t r[3] = {c.stat_reg, to_bcd(a / 4500), to_bcd(a % 4500 / 75)};
    respond(3, r, 3);
}

static void cmd_seek(uint8_t cmd) {
    CdromController& c = g_cdrom;
    if (!cdrom_has_disc()) {
        respond_error(0x05, -1);
        return;
    }
    c.s_stream_generation++;
    stop_everything();
    // The read position moves to the target at once, so a GetlocP sent before the seek completes
    // already reports the target.
    c.read_min = c.seek_min;
    c.read_sec = c.seek_sec;
    c.read_sect = c.seek_sect;
    c.stat_reg = uint8_t((c.stat_reg & 0x3F) | 0x40);
    respond_stat(3);
    schedule_second_response(cmd, cdrom_scaled_delay(c.setloc_seek_far ? 0x1B9000u : 2048u), CD_PROBE_SEEK);
}

void exec_command(uint8_t cmd) {
    CdromController& c = g_cdrom;
    trace_cdrom('C', 0, cmd, 0);
    event_ring_record_aux(9, 17, cmd);
    // A new command cancels a second response that is still waiting: its interrupt is never
    // raised, and the trace keeps the cancelled command as an 'X' record.
    if (c.pending.active) {
        trace_cdrom('X', 0, c.pending.command, 0);
        c.pending.active = 0;
        c.pending.due = 0;
    }
    uint8_t p[16];
    // The parameters are copied out and capped at 16, because param_count is cleared below while
    // the handlers and logs still need them.
    const int n = c.param_count < 16 ? c.param_count : 16;
    std::memcpy(p, c.param_fifo, size_t(n));
    c.response_read = c.response_count = 0;

    switch (cmd) {
    case 0x01:  // GetStat
        c.stat_reg |= cdrom_has_disc() ? 0x02 : 0x10;
        // This has to come before the lid test below, so that this response still carries bit 4
        // before it is cleared.
        respond_stat(3);
        // The shell-open bit is reported once after the shell closed.
        if (!c.s_lid.open && c.s_lid.report_open) {
            c.s_lid.report_open = 0;
            c.stat_reg &= uint8_t(~0x10);
        }
        break;
    case 0x02: cmd_setloc(p, n); break;
    case 0x03: cmd_play(p, n); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07:  // MotorOn
        if (c.stat_reg & 0x02) {
            respond_error(0x01, 0x20);
            break;
        }
        respond_stat(3);
        schedule_second_response(cmd, cdrom_xa_stream_active() ? 30000u : cdrom_scaled_delay(30000), CD_PROBE_MOTOR);
        break;
    case 0x08:  // Stop
        stop_everything();
        // Bits 5 to 7 go now; the motor bit (1) stays until the second response clears it.
        c.stat_reg &= 0x1F;
        respond_stat(3);
        schedule_second_response(cmd, cdrom_scaled_delay(30000), CD_PROBE_STOP);
        break;
    case 0x09: {  // Pause
        uint32_t d = 5000;
        // The delay has to be worked out before stop_everything, which clears both `reading` and
        // status bit 7. A drive doing neither keeps the short delay of 5000.
        if (c.reading) d = pause_delay(read_position_lba());
        else if (c.stat_reg & 0xA0) d = pause_delay(c.last_sector_lba);
        stop_everything();
        c.stat_reg &= 0x5F;
        respond_stat(3);
        schedule_second_response(cmd, d, CD_PROBE_PAUSE);
        break;
    }
    case 0x0A:  // Init
        stop_everything();
        // Bit 7 is clear in 0x20, so the drive is back at single speed, and bit 6 (XA audio) is
        // off.
        c.mode_reg = 0x20;
        c.stat_reg = cdrom_has_disc() ? 0x02 : 0x10;
        respond_stat(3);
        schedule_second_response(cmd, 0x20000, -1);
        break;
    case 0x0B:  // Mute
        c.cd_muted = 1;
        respond_stat(3);
        break;
    case 0x0C:  // Demute
        c.cd_muted = 0;
        respond_stat(3);
        break;
    case 0x0D:  // Setfilter
        // An incomplete filter is acknowledged but changes nothing.
        if (n >= 2) {
            c.filter_file = p[0];
            c.filter_channel = p[1];
            cdrom_xa_reset();
        }
        respond_stat(3);
        break;
    case 0x0E:  // Setmode
        if (n >= 1) {
            c.mode_reg = p[0];
            if (!(c.mode_reg & 0x40)) {
                cdrom_xa_reset();
                spu_cd_audio_reset();
            }
        }
        respond_stat(3);
        break;
    case 0x0F: {  // Getparam
        const uint8_t r[5] = {c.stat_reg, c.mode_reg, 0x00, c.filter_file, c.filter_channel};
        respond(3, r, 5);
        break;
    }
    case 0x10: cmd_getloc_l(); break;
    case 0x11: cmd_getloc_p(); break;
    case 0x13: cmd_get_tn(); break;
    case 0x14: cmd_get_td(p, n); break;
    case 0x15:
    case 0x16: cmd_seek(cmd); break;
    case 0x19:  // Test
        // Other subfunctions are acknowledged with the status alone.
        if (n >= 1 && p[0] == 0x20) {
            // The controller's firmware date and version: 94-09-19, version C0.
            const uint8_t r[4] = {0x94, 0x09, 0x19, 0xC0};
            respond(3, r, 4);
        } else {
            respond_stat(3);
        }
        break;
    case 0x1A:  // GetID
        respond_stat(3);
        // The disc is looked at when the second response is delivered, not here, so a change in
        // between shows in the answer.
        schedule_second_response(cmd, 33868, -1);
        break;
    case 0x1E:  // ReadTOC
        respond_stat(3);
        schedule_second_response(cmd, 30000000, -1);
        break;
    default: respond_error(0x01, -1); break;
    }

    c.param_count = 0;
    // present_cdrom_irq runs before the two records below, so they show the controller after the
    // interrupt was presented.
    present_cdrom_irq();
    record_command_history('C', cmd, p, n);
    cd_bisect_cmd_log("ISSUE", cmd, p, n);
}

// ---- Second responses ---------------------------------------------------------------------------------------------------
void process_pending(void) {
    CdromController& c = g_cdrom;
    // Being due is not enough: the response also waits until the guest has acknowledged the
    // previous interrupt, so it cannot overwrite one the guest has not yet seen.
    if (!c.pending.active || cdrom_now() < c.pending.due || c.irq_flag != 0) return;
    // The slot is released before the switch, but its command byte stays readable for the line
    // below and for the trace.
    c.pending.active = 0;
    c.pending.due = 0;
    c.response_read = c.response_count = 0;
    const uint8_t cmd = c.pending.command;
    switch (cmd) {
    case 0x07:  // MotorOn: spun up
        c.stat_reg |= 0x02;
        respond_stat(2);
        break;
    case 0x08:  // Stop: spun down
        c.stat_reg &= 0x1D;
        respond_stat(2);
        break;
    case 0x09:  // Pause
        c.stat_reg &= 0xDF;
        respond_stat(2);
        break;
    case 0x0A:  // Init
    case 0x1E:  // ReadTOC
        respond_stat(2);
        break;
    case 0x15:
    case 0x16:  // SeekL, SeekP: on target
        c.stat_reg = uint8_t((c.stat_reg & 0x9F) | 0x20);
        // Cleared only on completion, so seeking again to the same target takes the short delay,
        // while a seek that was cancelled leaves the flag for the next one.
        c.setloc_seek_far = 0;
        c.setloc_pending = 0;
        respond_stat(2);
        break;
    case 0x1A:  // GetID
        if (!cdrom_has_disc()) {
            respond_error(0x08, 0x80);
        } else {
            // A licensed data disc; the region letters are those of a North American disc.
            const uint8_t r[8] = {c.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
            respond(2, r, 8);
        }
        break;
    // A command without a case here ends quietly: its slot is already free and no interrupt is
    // presented.
    default: return;
    }
    present_cdrom_irq();
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}
