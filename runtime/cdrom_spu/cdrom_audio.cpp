// CD audio of the CD-ROM controller: XA-ADPCM sectors met by a read stream (accepted by the filter, decoded,
// resampled from 37800 or 18900 Hz to 44100 Hz) and CD-DA sectors played by Play, both sent through the CD volume
// matrix into the SPU's CD audio input. Called by the sector stream (each mode-2 sector), the commands (resets)
// and the device service (the CD-DA step). Guest thread only; one sector is worked in fixed buffers, nothing here
// allocates.
//
// Index: tables · XA decoding · resampling · volume matrix · XA sectors · CD-DA playback · debug view
#include <cstdint>
#include <cstring>

#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "disc/iso_flat.h"

// ---- Tables -----------------------------------------------------------------------------------------------------------
// The four prediction filters of XA-ADPCM in 64ths; the fifth pair exists in the tables but a 2-bit filter number
// never reaches it.
static const int32_t kXaK0[5] = {0, 60, 115, 98, 122};
static const int32_t kXaK1[5] = {0, 0, -52, -55, -60};

// The resampler's seven phases of 29 taps, tap 0 for the newest frame: 6 frames in, 7 frames out.
static constexpr int16_t xa_zigzag[7][29] = {
    {0, 0, 0, 0, 0, -2, 10, -34, 65, -84, 52, 9, -266, 1024, -2680, 9036, 26516, -6016, 3021, -1571, 848, -365, 107,
     10, -16, 17, -8, 3, -1},
    {0, 0, 0, -2, 0, 3, -19, 60, -75, 162, -227, 306, -67, -615, 3229, 29883, -4532, 2488, -1471, 882, -424, 166, -27,
     5, 6, -8, 3, -1, 0},
    {0, 0, -1, 3, -2, -5, 31, -74, 179, -402, 689, -926, 1272, -1446, 31033, -1446, 1272, -926, 689, -402, 179, -74, 31,
     -5, -2, 3, -1, 0, 0},
    {0, -1, 3, -8, 6, 5, -27, 166, -424, 882, -1471, 2488, -4532, 29883, 3229, -615, -67, 306, -227, 162, -75, 60, -19,
     3, 0, -2, 0, 0, 0},
    {-1, 3, -8, 17, -16, 10, 107, -365, 848, -1571, 3021, -6016, 26516, 9036, -2680, 1024, -266, 9, 52, -84, 65, -34,
     10, -1, 0, 1, 0, 0, 0},
    {2, -8, 16, -35, 43, 26, -235, 635, -1352, 2810, -5882, 21472, 15367, -4681, 2062, -839, 347, -68, -23, 70, -35, 17,
     -5, 0, 0, 0, 0, 0, 0},
    {-5, 17, -35, 70, -23, -68, 347, -839, 2062, -4681, 15367, 21472, -5882, 2810, -1352, 635, -235, 26, 43, -35, 16,
     -8, 2, 0, 0, 0, 0, 0, 0},
};

// CD-DA runs at 75 sectors per second whatever the drive speed.
static constexpr int32_t kCddaSectorCycles = 0x6E400;
static constexpr int kCddaFramesPerSector = 588;
// A longer run of silent frames than this is worth an audio-trace event.
static constexpr int kSilentRunReport = 63;
static constexpr uint32_t kAudioEventXaZero = 9;

static inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

static inline uint8_t to_bcd(uint32_t n) {
    n %= 100;
    return uint8_t(n / 10 * 16 + n % 10);
}

// ---- XA decoding ------------------------------------------------------------------------------------------------------
// The 28 samples of sound unit `u` of a 128-byte sound group, through the channel history `h`.
static void decode_unit(const uint8_t* group, int u, int32_t h[2], int16_t* out, int stride) {
    const uint8_t param = group[4 + u];
    const int range = param & 0x0F;
    const int filter = (param >> 4) & 3;
    const int shift = range > 12 ? 0 : 12 - range;
    const int32_t f0 = kXaK0[filter], f1 = kXaK1[filter];
    const uint8_t* words = group + 16 + u / 2;
    const int high = u & 1;
    for (int k = 0; k < 28; ++k) {
        const uint8_t b = words[4 * k];
        const int32_t nibble = int32_t(high ? b >> 4 : b & 0x0F);
        int32_t s = (nibble >= 8 ? nibble - 16 : nibble) * (int32_t(1) << shift);
        s += (f0 * h[0] + f1 * h[1] + 32) >> 6;
        s = clamp16(s);
        h[1] = h[0];
        h[0] = s;
        out[k * stride] = int16_t(s);
    }
}

int cdrom_xa_decode_sector(const uint8_t* raw, int16_t (*out)[2]) {
    CdromController& c = g_cdrom;
    const int stereo = raw[19] & 1;
    int n = 0;
    for (int g = 0; g < 18; ++g) {
        const uint8_t* group = raw + 24 + 128 * g;
        if (stereo) {
            for (int pair = 0; pair < 4; ++pair, n += 28) {
                decode_unit(group, 2 * pair, c.xa_hist_l, &out[n][0], 2);
                decode_unit(group, 2 * pair + 1, c.xa_hist_r, &out[n][1], 2);
            }
        } else {
            for (int u = 0; u < 8; ++u, n += 28) {
                decode_unit(group, u, c.xa_hist_l, &out[n][0], 2);
                for (int k = 0; k < 28; ++k) out[n + k][1] = out[n + k][0];
            }
        }
    }
    if (!stereo) {
        c.xa_hist_r[0] = c.xa_hist_l[0];
        c.xa_hist_r[1] = c.xa_hist_l[1];
    }
    return n;
}

// ---- Resampling -------------------------------------------------------------------------------------------------------
// The taps in time order (oldest first), so that a window of the frames in the order they were written meets them
// directly.
struct XaTapsInTimeOrder {
    int16_t t[7][29];
    constexpr XaTapsInTimeOrder() : t{} {
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 29; ++i) t[j][i] = xa_zigzag[j][28 - i];
    }
};
static constexpr XaTapsInTimeOrder kXaTaps;

// `window` ends with the newest frame. Each product is divided on its own, truncating toward zero.
static inline int16_t zigzag_tap_sum(const int16_t* window, int phase) {
    const int16_t* taps = kXaTaps.t[phase];
    int32_t sum = 0;
    for (int i = 0; i < 29; ++i) sum += int32_t(window[i]) * taps[i] / 32768;
    return int16_t(clamp16(sum));
}

int cdrom_xa_resample(const int16_t (*in)[2], int count, int half_rate, int16_t (*out)[2]) {
    CdromController& c = g_cdrom;
    // The ring as one straight run per channel: its 32 frames oldest first, then this sector's writes. The filter
    // then reads contiguous memory; the ring is written back from the run's end.
    static int16_t s_line[2][32 + 2 * CDROM_XA_MAX_DECODED];
    const int writes = half_rate ? 2 : 1;
    if (count > CDROM_XA_MAX_DECODED) count = CDROM_XA_MAX_DECODED;
    const uint32_t pos0 = c.xa_zz_pos;
    for (int ch = 0; ch < 2; ++ch) {
        for (uint32_t t = 0; t < 32; ++t) s_line[ch][t] = c.xa_zz_ring[ch][(pos0 + t) & 31];
        int16_t* line = s_line[ch] + 32;
        for (int i = 0; i < count; ++i)
            for (int w = 0; w < writes; ++w) *line++ = in[i][ch];
    }
    const int total = count * writes;

    int phase_counter = 6, produced = 0;
    for (int k = 0; k < total; ++k) {
        if (phase_counter != 1) {
            phase_counter--;
            continue;
        }
        phase_counter = 6;
        const int newest = 32 + k;
        for (int j = 0; j < 7 && produced < CDROM_XA_MAX_OUTPUT; ++j, ++produced) {
            out[produced][0] = zigzag_tap_sum(&s_line[0][newest - 28], j);
            out[produced][1] = zigzag_tap_sum(&s_line[1][newest - 28], j);
        }
    }

    const uint32_t pos1 = pos0 + uint32_t(total);
    for (int ch = 0; ch < 2; ++ch)
        for (uint32_t t = 0; t < 32; ++t) c.xa_zz_ring[ch][(pos1 + t) & 31] = s_line[ch][uint32_t(total) + t];
    c.xa_zz_pos = pos1;
    return produced;
}

// ---- Volume matrix ----------------------------------------------------------------------------------------------------
void cdrom_audio_apply_volume(int16_t (*frames)[2], int count, const uint8_t vol[4]) {
    if (vol[0] == 0x80 && vol[1] == 0 && vol[2] == 0 && vol[3] == 0x80) return;
    const int32_t ll = vol[0], lr = vol[1], rl = vol[2], rr = vol[3];
    for (int i = 0; i < count; ++i) {
        const int32_t l = frames[i][0], r = frames[i][1];
        frames[i][0] = int16_t(clamp16(((ll * l) >> 7) + ((rl * r) >> 7)));
        frames[i][1] = int16_t(clamp16(((lr * l) >> 7) + ((rr * r) >> 7)));
    }
}

// ---- XA sectors -------------------------------------------------------------------------------------------------------
void cdrom_xa_reset(void) {
    CdromController& c = g_cdrom;
    std::memset(c.xa_zz_ring, 0, sizeof c.xa_zz_ring);
    c.xa_zz_pos = 0;
    c.xa_hist_l[0] = c.xa_hist_l[1] = c.xa_hist_r[0] = c.xa_hist_r[1] = 0;
    c.xa_stream_file = c.xa_stream_channel = c.xa_stream_coding = 0xFF;
    c.xa_stream_active = 0;
}

extern "C" int cdrom_xa_stream_active(void) { return g_cdrom.xa_stream_active; }

// Silence that lasts is the usual sign of a stream gone wrong: each run over 63 frames is reported with its length
// (bits 0-13), its start (bits 14-27) and, for the output frames, bit 28.
static void report_silent_runs(const int16_t (*frames)[2], int count, int32_t lba, uint32_t output_bit) {
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && frames[i][0] == 0 && frames[i][1] == 0) continue;
        const int len = i - start;
        if (len > kSilentRunReport) {
            const uint32_t n = uint32_t(len > 0x3FFF ? 0x3FFF : len);
            audio_trace_event(kAudioEventXaZero, lba, n | (uint32_t(start) & 0x3FFF) << 14 | output_bit);
        }
        start = i + 1;
    }
}

int cdrom_xa_offer_sector(const uint8_t* raw, int32_t lba) {
    CdromController& c = g_cdrom;
    if (!raw) return CDROM_XA_NOT_AUDIO;
    const uint8_t file = raw[16], channel = raw[17], submode = raw[18], coding = raw[19];
    if (!(c.mode_reg & 0x40) || c.cd_muted || !(submode & 0x04) || !(submode & 0x40)) return CDROM_XA_NOT_AUDIO;
    const uint32_t id = uint32_t(file) << 16 | uint32_t(channel) << 8 | coding;
    if ((c.mode_reg & 0x08) && (file != c.filter_file || channel != c.filter_channel)) {
        trace_cdrom('a', 0, id, 0);
        return CDROM_XA_REFUSED;
    }
    // 4-bit samples at 37800 or 18900 Hz only; 8-bit samples and the reserved rates stay data.
    if ((coding & 0x30) != 0 || ((coding >> 2) & 3) > 1) {
        trace_cdrom('X', 0, id, 0);
        return CDROM_XA_NOT_AUDIO;
    }
    if (!c.xa_stream_active || file != c.xa_stream_file || channel != c.xa_stream_channel ||
        coding != c.xa_stream_coding) {
        cdrom_xa_reset();
        c.xa_stream_file = file;
        c.xa_stream_channel = channel;
        c.xa_stream_coding = coding;
        c.xa_stream_active = 1;
    }

    static int16_t s_decoded[CDROM_XA_MAX_DECODED][2];
    static int16_t s_output[CDROM_XA_MAX_OUTPUT][2];
    const int decoded = cdrom_xa_decode_sector(raw, s_decoded);
    const int produced = cdrom_xa_resample(s_decoded, decoded, (coding >> 2) & 1, s_output);
    cdrom_audio_apply_volume(s_output, produced, c.cd_decode_vol);
    report_silent_runs(s_decoded, decoded, lba, 0);
    report_silent_runs(s_output, produced, lba, 1u << 28);
    spu_cd_audio_push(&s_output[0][0], produced);
    trace_cdrom('A', 0, uint32_t(file) << 24 | uint32_t(channel) << 16 | uint32_t(coding) << 8 | ((produced / 32) & 0xFF),
                0);
    return CDROM_XA_DECODED;
}

// ---- CD-DA playback ---------------------------------------------------------------------------------------------------
// The position report of report mode (Play with mode bit 2): sectors 0, 10, ..., 70 of each second, absolute time
// and time within the track taking turns by the tens digit, with the left channel's peak.
static void cdda_report(const int16_t (*frames)[2]) {
    CdromController& c = g_cdrom;
    const uint32_t p = c.cdda_lba + 150 < 0 ? 0u : uint32_t(c.cdda_lba + 150);
    const uint32_t sector = p % 4500 % 75;
    if (sector % 10 != 0 || c.irq_flag != 0) return;
    const int32_t start = int32_t(iso_cdda_track_start_lba(c.iso_handle, c.cdda_track));
    int32_t peak = 0;
    for (int i = 0; i < kCddaFramesPerSector; ++i) {
        const int32_t v = frames[i][0] < 0 ? -int32_t(frames[i][0]) : frames[i][0];
        if (v > peak) peak = v;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    uint8_t r[8] = {c.stat_reg, to_bcd(uint32_t(c.cdda_track)), uint8_t(c.cdda_lba >= start ? 1 : 0)};
    if ((sector / 10) & 1) {
        const int64_t d64 = int64_t(c.cdda_lba) - start;
        const uint32_t d = uint32_t(d64 < 0 ? -d64 : d64);
        r[3] = to_bcd(d / 4500);
        r[4] = uint8_t(to_bcd(d % 4500 / 75) | 0x80);
        r[5] = to_bcd(d % 75);
    } else {
        r[3] = to_bcd(p / 4500);
        r[4] = to_bcd(p % 4500 / 75);
        r[5] = to_bcd(p % 75);
    }
    r[6] = uint8_t(peak);
    r[7] = uint8_t(peak >> 8);
    cdrom_set_response(r, 8);
    set_irq(1);
    present_cdrom_irq();
}

// 1 while the sector at `cdda_lba` still belongs to the playing track.
static int cdda_track_goes_on(void) {
    const CdromController& c = g_cdrom;
    void* h = c.iso_handle;
    const int32_t t = c.cdda_track;
    if (t > 0 && t < iso_cdda_track_count(h)) {
        const uint32_t next_pregap = iso_cdda_track_pregap_lba(h, t + 1);
        return next_pregap != 0 && int64_t(c.cdda_lba) < int64_t(next_pregap);
    }
    const uint32_t end = iso_cdda_sector_count(h);
    return end != 0 && int64_t(c.cdda_lba) < int64_t(end);
}

static void cdda_play_sector(void) {
    CdromController& c = g_cdrom;
    static uint8_t s_sector[2352];
    static int16_t s_frames[kCddaFramesPerSector][2];
    // An unreadable sector plays as silence; playing goes on.
    if (!c.iso_handle || !iso_read_cdda_sector(c.iso_handle, c.cdda_lba, s_sector, sizeof s_sector))
        std::memset(s_sector, 0, sizeof s_sector);
    for (int i = 0; i < kCddaFramesPerSector; ++i) {
        const uint8_t* b = s_sector + 4 * i;
        s_frames[i][0] = int16_t(uint16_t(b[0] | b[1] << 8));
        s_frames[i][1] = int16_t(uint16_t(b[2] | b[3] << 8));
    }
    if (c.mode_reg & 0x04) cdda_report(s_frames);
    if (c.cd_muted) std::memset(s_frames, 0, sizeof s_frames);
    cdrom_audio_apply_volume(s_frames, kCddaFramesPerSector, c.cd_decode_vol);
    spu_cd_audio_push(&s_frames[0][0], kCddaFramesPerSector);
    c.cdda_sectors_played++;
    trace_cdrom('d', 0, uint32_t(c.cdda_lba), uint8_t(c.cdda_track));
    c.cdda_delay += kCddaSectorCycles;
    c.cdda_lba++;

    if (cdda_track_goes_on()) return;
    const int32_t t = c.cdda_track;
    if ((c.mode_reg & 0x02) || t >= iso_cdda_track_count(c.iso_handle) || !iso_cdda_track_is_audio(c.iso_handle, t + 1)) {
        c.cdda_playing = c.cdda_track = c.cdda_delay = 0;
        c.stat_reg &= 0x7F;
        c.cdda_data_end_pending = 1;
        deliver_cdda_data_end();
    } else {
        c.cdda_track = t + 1;
    }
}

void cdrom_cdda_step(uint32_t elapsed) {
    CdromController& c = g_cdrom;
    if (!c.cdda_playing) return;
    const int64_t left = int64_t(c.cdda_delay) - int64_t(elapsed);
    c.cdda_delay = left < INT32_MIN ? INT32_MIN : int32_t(left);
    if (c.cdda_delay > 0) return;
    for (int n = 0; n < 16 && c.cdda_playing && c.cdda_delay <= 0; ++n) cdda_play_sector();
    // Far behind (a long stall of the guest clock): the backlog is not worth catching up.
    if (c.cdda_playing && c.cdda_delay <= 0) c.cdda_delay = kCddaSectorCycles;
}

// ---- Debug view -------------------------------------------------------------------------------------------------------
extern "C" void cdrom_audio_debug(uint8_t vol_out[4], uint8_t* file, uint8_t* channel, uint8_t* coding,
                                  int32_t* active) {
    const CdromController& c = g_cdrom;
    if (vol_out) std::memcpy(vol_out, c.cd_decode_vol, 4);
    if (file) *file = c.xa_stream_file;
    if (channel) *channel = c.xa_stream_channel;
    if (coding) *coding = c.xa_stream_coding;
    if (active) *active = c.xa_stream_active;
}
