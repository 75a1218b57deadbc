// Resident reads for mods: a mod that holds a file's sectors in memory may finish the title's plain data read at
// once (the whole run) or hand the stream its next sector early. Both accept only a quiet double-speed ReadN
// stream and only bytes equal to the mounted disc's, so the guest sees exactly what the drive would have given it.
// Called by the mod runtime's plugin functions. Guest thread only; every refusal is silent and changes nothing.
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "core/psx_devices.h"
#include "disc/iso_flat.h"
#include "host/host_values.h"

static constexpr uint32_t kMaxLba = 0x7FFFFF00u;

static inline uint8_t to_bcd(uint32_t n) {
    n %= 100;
    return uint8_t(n / 10 * 16 + n % 10);
}

// A plain ReadN data stream positioned at `lba`, with nothing else going on in the controller.
static bool stream_quiet_at(uint32_t lba) {
    const CdromController& c = g_cdrom;
    if (!cdrom_has_disc() || lba >= iso_sector_count(c.iso_handle) || lba > kMaxLba) return false;
    if (!c.reading || c.read_cmd != 0x06 || (c.mode_reg != 0x80 && c.mode_reg != 0xA0)) return false;
    if (c.xa_stream_active || c.cdda_playing || c.setloc_pending) return false;
    if (int64_t(c.read_min) * 4500 + int64_t(c.read_sec) * 75 + c.read_sect != int64_t(lba) + 150) return false;
    return c.irq_flag == 0 && !c.pending.active && !c.queued_cmd.queued && !c.pending_dataready &&
           c.pending_present_due == 0 && c.param_count == 0 && c.response_read >= c.response_count &&
           !dma_cdrom_transfer_active();
}

static inline bool data_fifo_empty(void) {
    const CdromDataFifo& f = g_cdrom.s_data_fifo;
    return f.size <= 0 || f.position >= f.size;
}

// Reads `lba` raw into `raw` and tells whether it is a plain mode-2 data sector whose user bytes are `data`.
static bool matching_disc_sector(uint32_t lba, const uint8_t* data, uint8_t raw[2352]) {
    if (!iso_read_raw_sector(g_cdrom.iso_handle, int32_t(lba), raw, 2352)) return false;
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0 || (raw[18] & 0x6E) != 0x08) return false;
    return std::memcmp(raw + 24, data, 2048) == 0;
}

extern "C" int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* run, int (*commit)(void*),
                                            void* ctx) {
    CdromController& c = g_cdrom;
    if (count == 0 || !run || !commit || !stream_quiet_at(lba) || int64_t(lba) != c.s_setloc_lba) return 0;
    const uint64_t end = uint64_t(lba) + count;
    if (end > kMaxLba || end > iso_sector_count(c.iso_handle) || !data_fifo_empty()) return 0;
    // Every sector of the run, not only the last: the guest must get exactly what the disc holds.
    static uint8_t s_raw[2352];
    for (uint32_t i = 0; i < count; ++i)
        if (!matching_disc_sector(lba + i, run + size_t(i) * 2048, s_raw)) return 0;
    if (!commit(ctx)) return 0;

    cdrom_stop_data_read();
    clear_sector_buffer();
    const int32_t slot = int32_t(count % 8);
    c.s_ring_read = c.s_ring_write = slot;
    // The last sector sits in the FIFO with its header (and in 2048-byte mode its data) already taken.
    CdromRingSlot& s = c.s_sector_ring[slot];
    std::memset(s.data, 0, sizeof s.data);
    int32_t size, position;
    if (c.mode_reg & 0x20) {
        std::memcpy(s.data, s_raw + 12, 2340);
        size = 2340;
        position = 2060;
    } else {
        std::memcpy(s.data, s_raw + 24, 2048);
        size = position = 2048;
    }
    s.size = s.loaded = size;
    std::memcpy(c.s_data_fifo.data, s.data, sizeof s.data);
    c.s_data_fifo.size = size;
    c.s_data_fifo.position = position;
    c.request_reg |= 0x80;

    const uint32_t last = uint32_t(end - 1);
    c.last_sector_lba = int32_t(last);
    c.last_sector_size = size;
    c.last_sector_frame = uint32_t(s_frame_count);
    c.last_sector_mode = c.mode_reg;
    c.last_sector_have_raw = 1;
    c.last_sector_raw_mode = 2;
    c.last_sector_xa_file = s_raw[16];
    c.last_sector_xa_channel = s_raw[17];
    c.last_sector_xa_submode = s_raw[18];
    c.last_sector_xa_coding = s_raw[19];
    c.last_sector_header_stale = 0;
    std::memcpy(c.last_sector_buffer, s.data, sizeof c.last_sector_buffer);

    const uint32_t p = uint32_t(end + 150);
    c.read_min = int32_t(p / 4500);
    c.read_sec = int32_t(p % 4500 / 75);
    c.read_sect = int32_t(p % 75);
    c.setloc_pending = 0;

    const uint8_t header[8] = {2, s_raw[16], s_raw[17], s_raw[18], s_raw[19], 1, 0, 0};
    record_sector_history(int32_t(last), size, c.mode_reg, 1, c.last_sector_buffer, header);
    trace_cdrom('H', lba, count, 0);
    return 1;
}

extern "C" int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* data) {
    CdromController& c = g_cdrom;
    if (!data || !stream_quiet_at(lba) || c.xa_data_end_pending || c.cdda_data_end_pending) return 0;
    // The FIFO may still hold the previous raw sector with its header and data taken (2060 of 2340).
    const CdromDataFifo& f = c.s_data_fifo;
    const bool previous_taken = f.size == 2340 && f.position == 2060 && c.mode_reg == 0xA0 &&
                                c.last_sector_mode == 0xA0 && c.last_sector_have_raw && lba >= 1 &&
                                c.last_sector_lba == int32_t(lba - 1);
    if (!data_fifo_empty() && !previous_taken) return 0;
    static uint8_t s_raw[2352];
    if (!matching_disc_sector(lba, data, s_raw)) return 0;
    const uint32_t p = lba + 150;
    if (s_raw[12] != to_bcd(p / 4500) || s_raw[13] != to_bcd(p % 4500 / 75) || s_raw[14] != to_bcd(p % 75)) return 0;

    const uint64_t seq = cd_timing_begin_sector(int32_t(lba));
    deliver_read_sector_with_raw(s_raw);
    cd_timing_mark(seq, CD_TIMING_DATA);
    cd_timing_arm_irq(seq);
    c.s_accel_block_accum = 0;
    c.read_delay = int32_t(sector_delay_cycles());
    c.s_cd_timing_next_due = cdrom_now() + uint32_t(c.read_delay);
    trace_cdrom('H', lba, 1, 0);
    return 1;
}
