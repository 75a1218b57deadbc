// The CD-ROM sector stream: ReadN/ReadS streams timed sector by sector, reading each sector from the disc
// interface, the ring of eight delivered sectors, the data FIFO the guest reads through 0x1F801802 or DMA channel 3,
// and the queries about what the drive is doing. Called by the commands, the register block, the device service
// and the DMA controller. Guest thread only; the buffers are static and nothing here allocates.
//
// Index: data path · DMA channel 3 · reading one sector · delivering · the stream · queries · reset
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "disc/iso_flat.h"
#include "host/host_values.h"
#include "platform/plat_env.h"

// ---- Data path --------------------------------------------------------------------------------------------------------
static inline int fifo_unread_bytes(void) {
    // Position is where the next byte comes from and size stays at the full sector length, so a
    // drained FIFO keeps its size: 2048 with position 2044 gives 4, with position 2048 gives 0.
    const CdromDataFifo& f = g_cdrom.s_data_fifo;
    return f.size > 0 && f.position < f.size ? f.size - f.position : 0;
}

int cdrom_data_fifo_unread(void) { return fifo_unread_bytes() > 0; }

void cdrom_note_starvation(void) {
    // s_ring_write names the slot filled last, not the next free one, so equal indices mean that
    // no sector newer than the guest's is waiting.
    if (g_cdrom.s_ring_read != g_cdrom.s_ring_write) g_cdrom_counters.ring_starvations++;
}

void load_data_fifo(int force) {
    CdromController& c = g_cdrom;
    // Unread bytes are never overwritten: a new sector stays in the ring until the FIFO is drained
    // or the guest drops bit 0x80, which empties it.
    if (!(c.request_reg & 0x80) || fifo_unread_bytes() > 0) return;
    CdromRingSlot& s = c.s_sector_ring[c.s_ring_read];
    // Without force a slot is loaded once only, so a drained FIFO does not get the same sector
    // twice. With force the sector can be read again from its first byte. A size of 0 is a slot
    // that was never filled.
    if (s.size <= 0 || (!force && s.loaded >= s.size)) return;
    std::memcpy(c.s_data_fifo.data, s.data, sizeof s.data);
    c.s_data_fifo.size = s.size;
    c.s_data_fifo.position = 0;
    s.loaded = s.size;
}

uint8_t cdrom_data_byte_read(void) {
    CdromDataFifo& f = g_cdrom.s_data_fifo;
    if (!(g_cdrom.request_reg & 0x80)) return 0;
    if (fifo_unread_bytes() == 0) {
        cdrom_note_starvation();
        return 0;
    }
    return f.data[f.position++];
}

void cdrom_request_write(uint8_t value) {
    CdromController& c = g_cdrom;
    c.request_reg = value;
    if (value & 0x80) {
        // Forced, because dropping and setting bit 0x80 again restarts the current sector at byte
        // 0, even when it was loaded before. If unread bytes remain, the write changes nothing in
        // the FIFO.
        load_data_fifo(1);
    } else {
        c.s_data_fifo.size = 0;
        c.s_data_fifo.position = 0;
    }
}

void clear_sector_buffer(void) {
    CdromController& c = g_cdrom;
    std::memset(&c.s_data_fifo, 0, sizeof c.s_data_fifo);
    // Zeroing the sizes is enough to empty the ring, since the loader tests the size before it
    // copies a slot's bytes.
    for (CdromRingSlot& s : c.s_sector_ring) s.size = s.loaded = 0;
    c.s_ring_read = c.s_ring_write = 0;
    // With the request bit cleared, no load can happen until the guest writes 0x80 to the request
    // register again.
    c.request_reg &= 0x7F;
}

// ---- DMA channel 3 ----------------------------------------------------------------------------------------------------
extern "C" int cdrom_dma_ready(void) {
    CdromController& c = g_cdrom;
    // Ready means that at least one whole word can be popped by cdrom_dma_read; one to three
    // leftover bytes count as not ready and are not counted as a starvation.
    if (!(c.request_reg & 0x80)) return 0;
    // A transfer in flight runs on into the next sector as soon as one is waiting.
    if (dma_cdrom_transfer_active() && fifo_unread_bytes() == 0) load_data_fifo(0);
    const int left = fifo_unread_bytes();
    if (left >= 4) return 1;
    if (left == 0) cdrom_note_starvation();
    return 0;
}

static int dma_trace_enabled(void) {
    static int s_on = -1;
    // The environment is looked up on the first call only; -1 marks the answer as not known yet.
    if (s_on < 0) s_on = plat_env_set_not_zero("PSX_CD_DMA_TRACE");
    return s_on;
}

extern "C" uint32_t cdrom_dma_read(void) {
    CdromDataFifo& f = g_cdrom.s_data_fifo;
    const int traced = dma_trace_enabled();
    uint32_t w = 0;
    // With fewer than four bytes left, or no data request, the result is 0 and the position stays
    // put. Otherwise bytes are joined lowest first: 01 02 03 04 gives 0x04030201.
    if ((g_cdrom.request_reg & 0x80) && fifo_unread_bytes() >= 4) {
        const uint8_t* p = f.data + f.position;
        w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        f.position += 4;
    }
    if (traced) trace_cdrom('D', 0, w, 4);
    return w;
}

extern "C" uint32_t cdrom_dma_sector_word_count(void) {
    const CdromController& c = g_cdrom;
    // Counts the whole sector, not what is left of it. With an empty FIFO the mode register
    // decides: 2340 bytes are 585 words, 2048 are 512. A header made for a cooked image gives 2060
    // bytes, so 515 words.
    const uint32_t bytes = c.s_data_fifo.size ? uint32_t(c.s_data_fifo.size) : (c.mode_reg & 0x20) ? 2340u : 2048u;
    return (bytes + 3) / 4;
}

// ---- Reading one sector -------------------------------------------------------------------------------------------------
static inline uint8_t to_bcd(uint32_t n) {
    // Two decimal digits fit in the byte, so larger numbers wrap at 100. 59 becomes 5 * 16 + 9 =
    // 0x59.
    n %= 100;
    return uint8_t(n / 10 * 16 + n % 10);
}

int read_sector_at_with_raw(uint32_t minute, uint32_t second, uint32_t sector, const uint8_t* raw) {
    CdromController& c = g_cdrom;
    const int32_t lba = cdrom_msf_to_lba(int32_t(minute), int32_t(second), int32_t(sector));
    static uint8_t s_raw[2352];
    static uint8_t s_user[2048];

    // Fetch: the whole sector when the image has it, else the user data alone, else zeros (the stream goes on).
    const uint8_t* user = s_user;
    int have_raw = 0;
    if (raw) {
        have_raw = 1;
    } else if (c.iso_handle && iso_read_raw_sector(c.iso_handle, lba, s_raw, sizeof s_raw)) {
        raw = s_raw;
        have_raw = 1;
    } else if (!c.iso_handle || !iso_read_sector(c.iso_handle, lba, s_user, sizeof s_user)) {
        std::memset(s_user, 0, sizeof s_user);
    }
    // In a raw mode-2 sector the user data follows 12 sync, 4 header and 8 subheader bytes.
    if (have_raw) user = raw + 24;
    // A cooked sector reports mode 0 and an empty subheader, so it is never offered to the XA
    // decoder and is always delivered as data.
    const uint8_t raw_mode = have_raw ? raw[15] : 0;
    uint8_t file = 0, channel = 0, submode = 0, coding = 0;
    if (have_raw && raw_mode == 2) {
        file = raw[16];
        channel = raw[17];
        submode = raw[18];
        coding = raw[19];
    }

    // Real-time audio is the XA decoder's, not the guest's: under the filter (or when the decoder refused it for
    // another file or channel) it is withheld.
    const int offer = raw_mode == 2 ? cdrom_xa_offer_sector(raw, lba) : CDROM_XA_NOT_AUDIO;
    int delivered = 1;
    // Both the audio and the real-time bit are needed: submode 0x64 is withheld under the filter,
    // while 0x48, real-time data, still reaches the guest.
    const int realtime_audio = (submode & 0x04) && (submode & 0x40);
    if (offer == CDROM_XA_DECODED) delivered = 0;
    else if ((c.mode_reg & 0x08) || offer == CDROM_XA_REFUSED) delivered = !realtime_audio;

    // End of an audio file.
    if ((submode & 0x80) && (submode & 0x04) &&
        (!(c.mode_reg & 0x08) || (file == c.filter_file && channel == c.filter_channel))) {
        // Only noted here; deliver_read_sector_with_raw turns it into INT4. With the filter on,
        // the end of another file or channel in the interleave does not count.
        c.xa_data_end_pending = 1;
        // This can end the stream in the middle of a step, so cdrom_read_stream_step tests
        // `reading` again before it arms the next sector.
        if (c.mode_reg & 0x02) cdrom_stop_data_read();
    }

    int32_t size = 2048;
    if (delivered) {
        // The index moves on before the write, so the first sector after a clear goes into slot 1
        // and the ring wraps from 7 to 0.
        const int32_t w = (c.s_ring_write + 1) % 8;
        CdromRingSlot& s = c.s_sector_ring[w];
        // The slot about to be overwritten holds a sector that never reached the FIFO; the oldest
        // one gives way and the drive does not stop.
        if (s.size > 0 && s.loaded < s.size) g_cdrom_counters.ring_dropped++;
        std::memset(s.data, 0, sizeof s.data);
        if ((c.mode_reg & 0x20) && have_raw) {
            // Starts after the sync bytes, so the guest sees header, subheader and then user data
            // at offset 12, the same offset the made-up header below uses.
            std::memcpy(s.data, raw + 12, 2340);
            size = 2340;
        } else if (c.mode_reg & 0x20) {
            // No header on a cooked image: made from the position, with an empty subheader.
            s.data[0] = to_bcd(minute);
            s.data[1] = to_bcd(second);
            s.data[2] = to_bcd(sector);
            s.data[3] = 2;
            std::memcpy(s.data + 12, user, 2048);
            size = 2060;
        } else {
            std::memcpy(s.data, user, 2048);
        }
        s.size = size;
        s.loaded = 0;
        c.s_ring_write = w;
        std::memcpy(c.last_sector_buffer, s.data, sizeof c.last_sector_buffer);
        cdrom_burst_note_sector();
        if (cdrom_warm_route_active()) cdrom_warm_route_note_sector();
    } else {
        std::memset(c.last_sector_buffer, 0, sizeof c.last_sector_buffer);
        // A withheld sector leaves the ring alone, but its user data is still kept as the sector
        // read last.
        std::memcpy(c.last_sector_buffer, user, 2048);
    }

    c.last_sector_lba = lba;
    c.last_sector_size = size;
    c.last_sector_frame = uint32_t(s_frame_count);
    c.last_sector_have_raw = uint8_t(have_raw);
    c.last_sector_raw_mode = raw_mode;
    c.last_sector_mode = c.mode_reg;
    c.last_sector_xa_file = file;
    c.last_sector_xa_channel = channel;
    c.last_sector_xa_submode = submode;
    c.last_sector_xa_coding = coding;
    c.last_sector_header_stale = 0;
    const uint8_t header[8] = {raw_mode,          file, channel, submode, coding, uint8_t(delivered),
                               uint8_t(offer == CDROM_XA_DECODED),
                               uint8_t(offer == CDROM_XA_DECODED || (!delivered && realtime_audio))};
    record_sector_history(lba, size, c.mode_reg, delivered, c.last_sector_buffer, header);
    trace_cdrom('S', 0, uint32_t(lba), 0);
    if (!delivered)
        trace_cdrom('s', 0, uint32_t(file) << 24 | uint32_t(channel) << 16 | uint32_t(submode) << 8 | coding, 0);
    return delivered;
}

// Reads the sector at the read position and moves the position on by one.
static int read_and_advance(const uint8_t* raw) {
    CdromController& c = g_cdrom;
    const int delivered = read_sector_at_with_raw(uint32_t(c.read_min), uint32_t(c.read_sec), uint32_t(c.read_sect), raw);
    // 75 sectors make a second and 60 seconds a minute: 0:59:74 is followed by 1:00:00. The
    // position moves on for withheld and unreadable sectors too.
    if (++c.read_sect >= 75) {
        c.read_sect = 0;
        if (++c.read_sec >= 60) {
            c.read_sec = 0;
            c.read_min++;
        }
    }
    return delivered;
}

// ---- Delivering -----------------------------------------------------------------------------------------------------------
int deliver_read_sector_with_raw(const uint8_t* raw) {
    CdromController& c = g_cdrom;
    const int delivered = read_and_advance(raw);
    // The end of an audio file takes precedence over data ready: this step raises INT4 instead of
    // INT1 and leaves the guest's ring index where it was.
    if (c.xa_data_end_pending) {
        c.xa_data_end_pending = 0;
        cdrom_set_response(&c.stat_reg, 1);
        set_irq(4);
        present_cdrom_irq();
        return 1;
    }
    if (!delivered) return 0;
    cdrom_set_response(&c.stat_reg, 1);
    // The guest jumps to the newest sector, and older unread ones are passed over. The load comes
    // before the interrupt so that the handler finds its data; without a data request it does
    // nothing, and the later write of 0x80 loads this slot.
    c.s_ring_read = c.s_ring_write;
    load_data_fifo(0);
    set_irq(1);
    present_cdrom_irq();
    g_cdrom_counters.dataready_fires++;
    return 1;
}

// ---- The stream -------------------------------------------------------------------------------------------------------------
void start_read_stream(uint8_t cmd) {
    CdromController& c = g_cdrom;
    cdrom_stop_cdda();
    clear_sector_buffer();
    // A data-ready interrupt held from the previous stream would name a ring slot that has just
    // been cleared.
    c.pending_dataready = 0;
    c.pending_present_due = 0;
    if (c.mode_reg & 0x40) {
        cdrom_xa_reset();
        spu_cd_audio_reset();
    }
    // Without a new Setloc the stream goes on from where the last one stopped. The header counts
    // as stale until the first sector of the new position is read.
    if (c.setloc_pending) {
        c.read_min = c.seek_min;
        c.read_sec = c.seek_sec;
        c.read_sect = c.seek_sect;
        c.last_sector_header_stale = 1;
        c.setloc_pending = 0;
    }
    c.read_cmd = cmd;
    const uint32_t first = cdrom_first_sector_delay();
    c.read_delay = int32_t(first);
    c.s_cd_timing_next_due = cdrom_now() + first;
    c.s_accel_block_accum = 0;
    cd_probe_note(CD_PROBE_READ_START, first);
    cd_stream_start_note();
    c.reading = 1;
    c.stat_reg |= 0x20;
    event_ring_record_aux(9, 18, int(first));
    cd_read_start_log(first);
}

void cdrom_read_stream_step(uint32_t elapsed) {
    CdromController& c = g_cdrom;
    // The guest is behind while an interrupt is held or unacknowledged, except that a running DMA
    // shows it is still taking data.
    const int behind = c.pending_dataready || (c.irq_flag && !dma_cdrom_transfer_active());
    if (cdrom_warm_route_active()) {
        // A warm route streams only as fast as the guest takes the sectors.
        if (behind) {
            cdrom_warm_route_note_consumer_wait(elapsed);
            return;
        }
    } else if (!cdrom_xa_stream_active() && !(c.mode_reg & 0x68) && g_disc_speed_divisor != 1) {
        // An accelerated drive waits for a slow guest, but no longer than the real drive would take per sector.
        if (behind && c.s_accel_block_accum < int32_t(cdrom_real_sector_period())) {
            c.s_accel_block_accum += int32_t(elapsed);
            g_cdrom_counters.accel_consumer_waits++;
            g_cdrom_counters.accel_consumer_wait_cycles += elapsed;
            return;
        }
    }

    c.read_delay -= int32_t(elapsed);
    if (c.read_delay > 0) return;

    // Taken before the read, which moves the position on to the next sector.
    const uint64_t seq = cd_timing_begin_sector(cdrom_msf_to_lba(c.read_min, c.read_sec, c.read_sect));
    if (c.irq_flag) {
        // The guest has not acknowledged the previous interrupt: the drive reads on regardless.
        if (read_and_advance(nullptr)) {
            // The transfer in flight continues into this sector without an interrupt of its own;
            // the load takes effect only once the FIFO is empty.
            if (dma_cdrom_transfer_active()) {
                c.s_ring_read = c.s_ring_write;
                load_data_fifo(0);
                cd_timing_mark(seq, CD_TIMING_DATA | CD_TIMING_DMA_REFILL);
            } else {
                // There is room for one held interrupt. A newer sector replaces it, and the older
                // one is counted as lost.
                if (c.pending_dataready) {
                    g_cdrom_counters.int1_lost++;
                    trace_cdrom('P', 0, uint32_t(c.last_sector_lba), 0);
                    cd_timing_mark(cd_timing_pending(), CD_TIMING_LOST);
                }
                c.pending_dataready = 1;
                c.pending_dataready_stat = c.stat_reg;
                c.pending_dataready_slot = c.s_ring_write;
                cd_timing_set_pending(seq);
                cd_timing_mark(seq, CD_TIMING_DATA | CD_TIMING_PENDED);
                g_cdrom_counters.int1_pended++;
            }
        }
    } else {
        // The guest has acknowledged but not finished the last sector; its remaining bytes stay in
        // the FIFO, as the loader does not replace them.
        if (fifo_unread_bytes() > 0) trace_cdrom('O', 0, uint32_t(c.s_data_fifo.position), 0);
        if (deliver_read_sector_with_raw(nullptr)) {
            cd_timing_mark(seq, CD_TIMING_DATA);
            cd_timing_arm_irq(seq);
        }
    }
    // An auto-pause at the end of an audio file stopped the stream.
    if (!c.reading) return;

    // Lateness shortens the next countdown instead of producing a burst.
    c.s_accel_block_accum = 0;
    const int32_t period = int32_t(sector_delay_cycles());
    // A step 500 cycles late leaves -500, so a period of 225792 gives 225292. If the lateness eats
    // the whole period, a full one starts afresh; a step never reads more than one sector.
    c.read_delay += period;
    if (c.read_delay <= 0) c.read_delay = period;
    c.s_cd_timing_next_due = cdrom_now() + uint32_t(c.read_delay);
}

// ---- Queries -----------------------------------------------------------------------------------------------------------------
extern "C" int32_t cdrom_get_delivered_lba(void) { return g_cdrom.last_sector_lba; }
extern "C" int32_t cdrom_get_setloc_lba(void) { return g_cdrom.s_setloc_lba; }
extern "C" int32_t cdrom_get_stream_start_lba(void) { return g_cdrom.s_setloc_lba; }
extern "C" uint64_t cdrom_get_stream_generation(void) { return g_cdrom.s_stream_generation; }
extern "C" int cdrom_data_read_active(void) { return g_cdrom.reading && !cdrom_xa_stream_active(); }
// Mode bits 0x40, 0x20 and 0x08 (XA audio, whole sectors, filter) mark a stream; the same mask
// keeps such reads out of the wait for a slow guest.
extern "C" int cdrom_fmv_stream_pending(void) {
    return cdrom_xa_stream_active() || (g_cdrom.reading && (g_cdrom.mode_reg & 0x68));
}
extern "C" uint64_t cdrom_get_dataready_fires(void) { return g_cdrom_counters.dataready_fires; }

extern "C" int cdrom_load_in_progress(void) {
    // Tested first, because an XA stream also sets `reading` but is playback, not loading.
    if (cdrom_xa_stream_active()) return 0;
    if (g_cdrom.reading) return 1;
    CdromBurst newest;
    if (cdrom_get_bursts(&newest, 1) == 0) return 0;
    // Bridges short gaps between reads: with a last burst at frame 100 the answer stays 1 up to
    // frame 130. Widening before the addition keeps the sum from wrapping.
    return uint64_t(newest.last_frame) + 30 >= s_frame_count;
}

// ---- Reset --------------------------------------------------------------------------------------------------------------------
void cdrom_read_reset(void) {
    CdromController& c = g_cdrom;
    std::memset(c.s_sector_ring, 0, sizeof c.s_sector_ring);
    std::memset(&c.s_data_fifo, 0, sizeof c.s_data_fifo);
    std::memset(c.last_sector_buffer, 0, sizeof c.last_sector_buffer);
    c.s_ring_read = c.s_ring_write = 0;
    // 0 is a valid LBA, so -1 stands for no sector read yet.
    c.last_sector_lba = -1;
    c.last_sector_header_stale = 0;
    c.last_sector_size = 0;
    c.last_sector_frame = 0;
    c.last_sector_mode = c.last_sector_have_raw = c.last_sector_raw_mode = 0;
    c.last_sector_xa_file = c.last_sector_xa_channel = c.last_sector_xa_submode = c.last_sector_xa_coding = 0;
    c.reading = 0;
    c.read_cmd = 0;
    c.read_delay = 0;
    c.s_cd_timing_next_due = 0;
    c.s_accel_block_accum = 0;
    c.read_min = c.read_sec = c.read_sect = 0;
}
