// The CD-ROM controller's savestate section: a base block of 4935 bytes, then the "CDF2" block (the sector ring and
// the held data-ready interrupt) and the "CDF4" block (two flags), 23745 bytes in all, little-endian. Writing,
// validating and reading all walk the one field list of cdrom_snap_emit, so the three can never disagree on the
// layout. Due cycles travel as distances from the current cycle. Called by the savestate writer and loader, the
// state hash and the netplay digests. Guest thread only; the scratch image is static.
//
// Index: the image · the field list · capture and apply · interfaces
#include <cstring>
#include <initializer_list>

#include "cdrom_spu/cdrom_internal.h"

// Turns the live controller state into a flat byte section and back through one static scratch
// image. Writing captures the controller into the image and walks the fields into the caller's
// buffer. Reading walks the fields into the image, checks them and only then applies them, so a
// refused section has changed the scratch image but not the controller. The size of a section
// alone selects its level, and each level contains the ones below it. Since captures and parses
// share the one image, its contents hold only within a single call.
static constexpr uint32_t kBaseBytes = 4935;
// The base plus 18804 bytes: a 4-byte tag, four 4-byte numbers and eight slots of 2340 + 4 + 4
// bytes (20 + 8 * 2348). Parsing compares the walk's byte count with these totals, so a change to
// the field list has to change them too.
static constexpr uint32_t kCdf2Bytes = 23739;
// Six bytes more than the level before: a 4-byte tag and two one-byte flags.
static constexpr uint32_t kSectionBytes = 23745;
// Two seconds of guest time at 33868800 cycles a second.
static constexpr uint64_t kLidOpenCycles = 67737600;
// The largest value that stays positive as a signed 32-bit number, because apply reads the pending
// command's distance back through int32_t.
static constexpr uint32_t kMaxDistance = 0x7FFFFFFFu;
// The held data-ready interrupt waits 500 cycles after an acknowledge; its stored form is the distance + 1.
static constexpr uint32_t kMaxHeldDelay = 501;

// ---- The image --------------------------------------------------------------------------------------------------------
// The section's values in host form, one member per field in the order of the layout.
struct CdromSnapImage {
    // The compiler may pad this struct freely: the section is built field by field, never by
    // copying the struct whole, so only the walk's order and each member's width shape the layout.
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    int32_t intc_request_latched, irq_generation, intc_latched_generation;
    // Cycles until the interrupt is presented; 0 stands for none.
    uint32_t present_distance;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    uint8_t fifo_data[2340];
    int32_t fifo_position;
    // Derived from the FIFO when captured. Apply does not read it, since position and size already
    // carry the restored state.
    uint32_t fifo_unread;
    int32_t fifo_size;
    uint8_t last_sector_buffer[2340];
    int32_t last_sector_lba, last_sector_size;
    // Keeps its 16 bytes in the layout: written as zeros and ignored on restore.
    uint8_t reserved[16];
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba, setloc_seek_far, reading, read_min, read_sec, read_sect;
    uint8_t mode_reg, read_cmd;
    int32_t read_delay;
    uint8_t filter_file, filter_channel, cd_muted;
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending, xa_data_end_pending;
    uint64_t cdda_sectors_played;
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_stream_active;
    // These three live in globals of the speed code, not in the controller record, yet they are
    // saved and restored with it.
    int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
    uint8_t pending_command;
    int32_t pending_active;
    uint32_t pending_distance;
    int32_t pending_armed;
    uint8_t queued_command;
    uint8_t queued_params[16];
    int32_t queued_count, queued_flag;
    uint8_t pending_dataready, pending_dataready_stat;
    // "CDF2"
    uint8_t tag2[4];
    int32_t ring_read, ring_write, pending_dataready_slot;
    // 0 means no held interrupt, and n means due in n - 1 cycles, so "due right now" (1) stays
    // distinct from "none".
    uint32_t held_delay;
    // A slot is accepted only when 0 <= loaded <= size <= 2340.
    struct {
        uint8_t data[2340];
        int32_t loaded, size;
    } slots[8];
    // "CDF4"
    uint8_t tag4[4];
    uint8_t setloc_pending, last_sector_header_stale;
};

// ---- The field list ---------------------------------------------------------------------------------------------------
// Moves one field between the image and the buffer: counts it (no cursor, no input), writes it while it fits, or
// reads it while it is there. The first field that does not fit stops the walk.
static void snap_bytes(CdromSnapCtx* x, void* field, uint32_t size) {
    // Once stopped, every later call does nothing, so the walk needs no check after each field;
    // the caller looks at the flag or the count at the end.
    if (x->stopped) return;
    if (x->cursor) {
        // The subtraction relies on the cursor never passing the end, which holds because it
        // advances only after this test. A field is moved whole or not at all.
        if (uint32_t(x->end - x->cursor) < size) {
            x->stopped = 1;
            return;
        }
        std::memcpy(x->cursor, field, size);
        x->cursor += size;
    } else if (x->in) {
        if (uint32_t(x->end - x->in) < size) {
            x->stopped = 1;
            return;
        }
        std::memcpy(field, x->in, size);
        x->in += size;
    }
    // Reached in all three modes, but not by a field that did not fit, so the total is exactly the
    // bytes moved or, without buffers, the bytes needed.
    x->bytes += size;
}

// Numbers are little-endian in the section whatever the host's order.
template <typename T>
static void snap_num(CdromSnapCtx* x, T& v) {
    uint8_t b[sizeof(T)];
    // A negative value sign-extends here, but only the low sizeof(T) bytes are kept. An int32_t of
    // -2 is stored as FE FF FF FF and comes back as -2 through the final cast.
    uint64_t u = uint64_t(v);
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(u >> (8 * i));
    // The cursor has priority over the input, matching the order of the tests in snap_bytes.
    const int reading = x->in != nullptr && x->cursor == nullptr;
    snap_bytes(x, b, sizeof(T));
    // When writing or counting, the field stays as it was. A read that ran out of input also
    // leaves it alone instead of storing a half-built number.
    if (!reading || x->stopped) return;
    u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= uint64_t(b[i]) << (8 * i);
    v = T(u);
}

// The order and width of these calls are the stored format: moving, inserting or retyping one
// shifts every field after it and makes existing sections unreadable. Level 0 ends after the base,
// 1 after the ring, 2 after the flags. Returns the bytes counted, which fall short of the full
// size if the walk stopped early.
uint32_t cdrom_snap_emit(CdromSnapCtx* x, int level) {
    CdromSnapImage& m = *x->image;
    snap_num(x, m.index_reg);
    snap_num(x, m.stat_reg);
    snap_num(x, m.request_reg);
    snap_num(x, m.irq_enable);
    snap_num(x, m.irq_flag);
    snap_num(x, m.intc_request_latched);
    snap_num(x, m.irq_generation);
    snap_num(x, m.intc_latched_generation);
    snap_num(x, m.present_distance);
    snap_bytes(x, m.param_fifo, 16);
    snap_num(x, m.param_count);
    snap_bytes(x, m.response_fifo, 16);
    snap_num(x, m.response_read);
    snap_num(x, m.response_count);
    snap_bytes(x, m.fifo_data, 2340);
    snap_num(x, m.fifo_position);
    snap_num(x, m.fifo_unread);
    snap_num(x, m.fifo_size);
    snap_bytes(x, m.last_sector_buffer, 2340);
    snap_num(x, m.last_sector_lba);
    snap_num(x, m.last_sector_size);
    snap_bytes(x, m.reserved, 16);
    snap_num(x, m.last_sector_frame);
    snap_num(x, m.last_sector_mode);
    snap_num(x, m.last_sector_have_raw);
    snap_num(x, m.last_sector_raw_mode);
    snap_num(x, m.last_sector_xa_file);
    snap_num(x, m.last_sector_xa_channel);
    snap_num(x, m.last_sector_xa_submode);
    snap_num(x, m.last_sector_xa_coding);
    snap_num(x, m.seek_min);
    snap_num(x, m.seek_sec);
    snap_num(x, m.seek_sect);
    snap_num(x, m.setloc_lba);
    snap_num(x, m.setloc_seek_far);
    snap_num(x, m.reading);
    snap_num(x, m.read_min);
    snap_num(x, m.read_sec);
    snap_num(x, m.read_sect);
    snap_num(x, m.mode_reg);
    snap_num(x, m.read_cmd);
    snap_num(x, m.read_delay);
    snap_num(x, m.filter_file);
    snap_num(x, m.filter_channel);
    snap_num(x, m.cd_muted);
    snap_num(x, m.cdda_playing);
    snap_num(x, m.cdda_track);
    snap_num(x, m.cdda_lba);
    snap_num(x, m.cdda_delay);
    snap_num(x, m.cdda_data_end_pending);
    snap_num(x, m.xa_data_end_pending);
    snap_num(x, m.cdda_sectors_played);
    snap_num(x, m.xa_hist_l[0]);
    snap_num(x, m.xa_hist_l[1]);
    snap_num(x, m.xa_hist_r[0]);
    snap_num(x, m.xa_hist_r[1]);
    snap_num(x, m.xa_stream_file);
    snap_num(x, m.xa_stream_channel);
    snap_num(x, m.xa_stream_coding);
    snap_num(x, m.xa_stream_active);
    snap_num(x, m.disc_speed_divisor);
    snap_num(x, m.game_divisor);
    snap_num(x, m.instant_max_per_frame);
    snap_num(x, m.pending_command);
    snap_num(x, m.pending_active);
    snap_num(x, m.pending_distance);
    snap_num(x, m.pending_armed);
    snap_num(x, m.queued_command);
    snap_bytes(x, m.queued_params, 16);
    snap_num(x, m.queued_count);
    snap_num(x, m.queued_flag);
    snap_num(x, m.pending_dataready);
    snap_num(x, m.pending_dataready_stat);
    // New state belongs in a block behind a higher level, as here, so that shorter sections still
    // parse with the same walk.
    if (level < 1) return x->bytes;

    snap_bytes(x, m.tag2, 4);
    snap_num(x, m.ring_read);
    snap_num(x, m.ring_write);
    snap_num(x, m.pending_dataready_slot);
    snap_num(x, m.held_delay);
    // Each slot goes out as data, loaded, size, one slot after another, and not as eight data
    // blocks followed by the numbers.
    for (auto& s : m.slots) {
        snap_bytes(x, s.data, 2340);
        snap_num(x, s.loaded);
        snap_num(x, s.size);
    }
    if (level < 2) return x->bytes;

    snap_bytes(x, m.tag4, 4);
    snap_num(x, m.setloc_pending);
    snap_num(x, m.last_sector_header_stale);
    return x->bytes;
}

// ---- Capture and apply ------------------------------------------------------------------------------------------------
static CdromSnapImage s_image;

// Cycles from now until `due`, or 0 when nothing is scheduled or the moment has passed. At cycle
// 1000 a due of 1500 gives 500 and a due of 900 gives 0. Distances too large for the field
// saturate at the ceiling.
static uint32_t distance_to(uint64_t due) {
    const uint64_t now = cdrom_now();
    if (due == 0 || due <= now) return 0;
    return due - now > kMaxDistance ? kMaxDistance : uint32_t(due - now);
}

static void capture(CdromSnapImage& m) {
    const CdromController& c = g_cdrom;
    // Clears what no assignment below fills, the reserved bytes above all. Otherwise leftovers
    // from an earlier parse would reach the output, and equal controller states could hash
    // differently.
    std::memset(&m, 0, sizeof m);
    m.index_reg = c.index_reg;
    m.stat_reg = c.stat_reg;
    m.request_reg = c.request_reg;
    m.irq_enable = c.irq_enable;
    m.irq_flag = c.irq_flag;
    m.intc_request_latched = c.cdrom_intc_request_latched;
    m.irq_generation = c.cdrom_irq_generation;
    m.intc_latched_generation = c.cdrom_intc_latched_generation;
    m.present_distance = distance_to(c.cdrom_irq_present_due);
    std::memcpy(m.param_fifo, c.param_fifo, 16);
    m.param_count = c.param_count;
    std::memcpy(m.response_fifo, c.response_fifo, 16);
    m.response_read = c.response_read;
    m.response_count = c.response_count;
    std::memcpy(m.fifo_data, c.s_data_fifo.data, 2340);
    m.fifo_position = c.s_data_fifo.position;
    m.fifo_unread = uint32_t(cdrom_data_fifo_unread());
    m.fifo_size = c.s_data_fifo.size;
    std::memcpy(m.last_sector_buffer, c.last_sector_buffer, 2340);
    m.last_sector_lba = c.last_sector_lba;
    m.last_sector_size = c.last_sector_size;
    m.last_sector_frame = 0;  // host frames mean nothing in another run
    m.last_sector_mode = c.last_sector_mode;
    m.last_sector_have_raw = c.last_sector_have_raw;
    m.last_sector_raw_mode = c.last_sector_raw_mode;
    m.last_sector_xa_file = c.last_sector_xa_file;
    m.last_sector_xa_channel = c.last_sector_xa_channel;
    m.last_sector_xa_submode = c.last_sector_xa_submode;
    m.last_sector_xa_coding = c.last_sector_xa_coding;
    m.seek_min = c.seek_min;
    m.seek_sec = c.seek_sec;
    m.seek_sect = c.seek_sect;
    m.setloc_lba = c.s_setloc_lba;
    m.setloc_seek_far = c.setloc_seek_far;
    m.reading = c.reading;
    m.read_min = c.read_min;
    m.read_sec = c.read_sec;
    m.read_sect = c.read_sect;
    m.mode_reg = c.mode_reg;
    m.read_cmd = c.read_cmd;
    m.read_delay = c.read_delay;
    m.filter_file = c.filter_file;
    m.filter_channel = c.filter_channel;
    m.cd_muted = c.cd_muted;
    m.cdda_playing = c.cdda_playing;
    m.cdda_track = c.cdda_track;
    m.cdda_lba = c.cdda_lba;
    m.cdda_delay = c.cdda_delay;
    m.cdda_data_end_pending = c.cdda_data_end_pending;
    m.xa_data_end_pending = c.xa_data_end_pending;
    m.cdda_sectors_played = c.cdda_sectors_played;
    std::memcpy(m.xa_hist_l, c.xa_hist_l, sizeof m.xa_hist_l);
    std::memcpy(m.xa_hist_r, c.xa_hist_r, sizeof m.xa_hist_r);
    m.xa_stream_file = c.xa_stream_file;
    m.xa_stream_channel = c.xa_stream_channel;
    m.xa_stream_coding = c.xa_stream_coding;
    m.xa_stream_active = c.xa_stream_active;
    m.disc_speed_divisor = g_disc_speed_divisor;
    m.game_divisor = g_game_divisor;
    m.instant_max_per_frame = g_instant_max_per_frame;
    m.pending_command = c.pending.command;
    m.pending_active = c.pending.active;
    // An inactive command may still hold an old due cycle; storing 0 keeps that from making two
    // equivalent states differ.
    m.pending_distance = c.pending.active ? distance_to(c.pending.due) : 0;
    m.pending_armed = c.pending.armed;
    m.queued_command = c.queued_cmd.command;
    std::memcpy(m.queued_params, c.queued_cmd.params, 16);
    m.queued_count = c.queued_cmd.count;
    m.queued_flag = c.queued_cmd.queued;
    m.pending_dataready = c.pending_dataready;
    m.pending_dataready_stat = c.pending_dataready_stat;

    std::memcpy(m.tag2, "CDF2", 4);
    m.ring_read = c.s_ring_read;
    m.ring_write = c.s_ring_write;
    m.pending_dataready_slot = c.pending_dataready_slot;
    // Zero has to be told apart from an overdue interrupt here, so distance_to, which returns 0
    // for both, is not enough.
    if (c.pending_present_due == 0) {
        m.held_delay = 0;
    } else {
        const uint64_t now = cdrom_now();
        // An overdue interrupt counts as distance 0 and is stored as 1. One due 500 cycles ahead
        // is stored as 501, the highest value that parsing accepts.
        const uint64_t d = c.pending_present_due > now ? c.pending_present_due - now : 0;
        m.held_delay = d >= kMaxDistance ? 0x80000000u : uint32_t(d) + 1;
    }
    for (int i = 0; i < 8; ++i) {
        std::memcpy(m.slots[i].data, c.s_sector_ring[i].data, 2340);
        m.slots[i].loaded = c.s_sector_ring[i].loaded;
        m.slots[i].size = c.s_sector_ring[i].size;
    }

    std::memcpy(m.tag4, "CDF4", 4);
    m.setloc_pending = uint8_t(c.setloc_pending);
    m.last_sector_header_stale = c.last_sector_header_stale;
}

// Takes 64-bit arguments so that both signed and unsigned 32-bit fields compare without wrapping.
static inline bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Parses `data` into the scratch image and checks it; the level reached (0 base, 1 "CDF2", 2 "CDF4"), or -1.
static int parse_and_check(const uint8_t* data, uint32_t size) {
    if (!data) return -1;
    int level;
    // Only the three exact sizes are accepted; a section one byte short or long is refused before
    // any field is read.
    if (size == kBaseBytes) level = 0;
    else if (size == kCdf2Bytes) level = 1;
    else if (size == kSectionBytes) level = 2;
    else return -1;
    CdromSnapCtx x{};
    x.in = data;
    x.end = data + size;
    x.image = &s_image;
    // Guards against the size constants and the field list drifting apart: the walk has to consume
    // exactly the bytes offered.
    if (cdrom_snap_emit(&x, level) != size || x.stopped) return -1;
    const CdromSnapImage& m = s_image;

    // Values the controller would index, divide or copy by: one out of range refuses the whole section.
    if (m.index_reg > 3 || !in_range(m.param_count, 0, 16) || !in_range(m.queued_count, 0, 16) ||
        !in_range(m.response_count, 0, 16) || !in_range(m.response_read, 0, m.response_count) ||
        !in_range(m.instant_max_per_frame, 1, 4096) || !in_range(m.last_sector_size, 0, 2340))
        return -1;
    // The XA decoder's history must lie within the range of a signed 16-bit sample.
    for (int32_t h : {m.xa_hist_l[0], m.xa_hist_l[1], m.xa_hist_r[0], m.xa_hist_r[1]})
        if (!in_range(h, -32768, 32767)) return -1;
    // A shorter section leaves the later members of the image as an earlier call left them, so
    // they must be neither checked here nor applied.
    if (level < 1) return level;

    if (std::memcmp(m.tag2, "CDF2", 4) != 0 || !in_range(m.ring_read, 0, 7) || !in_range(m.ring_write, 0, 7) ||
        !in_range(m.pending_dataready_slot, 0, 7) || m.held_delay > kMaxHeldDelay)
        return -1;
    // The unsigned cast turns a negative size into a huge one, so one comparison refuses both
    // ends. The loaded count is then bounded by a size known to be valid.
    for (const auto& s : m.slots)
        if (uint32_t(s.size) > 2340 || !in_range(s.loaded, 0, s.size)) return -1;
    if (level < 2) return level;

    if (std::memcmp(m.tag4, "CDF4", 4) != 0 || m.setloc_pending > 1 || m.last_sector_header_stale > 1) return -1;
    return level;
}

// Expects an image that parse_and_check accepted, together with the level it returned. All
// distances are rebased on a single reading of the current cycle, so their relative order survives
// the restore.
static void apply(const CdromSnapImage& m, int level) {
    CdromController& c = g_cdrom;
    const uint64_t now = cdrom_now();
    c.index_reg = m.index_reg;
    c.stat_reg = m.stat_reg;
    c.request_reg = m.request_reg;
    c.irq_enable = m.irq_enable;
    c.irq_flag = m.irq_flag;
    c.cdrom_intc_request_latched = m.intc_request_latched;
    c.cdrom_irq_generation = m.irq_generation;
    c.cdrom_intc_latched_generation = m.intc_latched_generation;
    // A saved distance of 500 restored at cycle 9000 becomes 9500, while 0 stays 0, meaning no
    // interrupt waits.
    c.cdrom_irq_present_due = m.present_distance ? now + m.present_distance : 0;
    std::memcpy(c.param_fifo, m.param_fifo, 16);
    c.param_count = m.param_count;
    std::memcpy(c.response_fifo, m.response_fifo, 16);
    c.response_read = m.response_read;
    c.response_count = m.response_count;
    std::memcpy(c.s_data_fifo.data, m.fifo_data, 2340);
    // The data FIFO's numbers are repaired here and do not refuse the section: a size outside 0 to
    // 2340 empties the FIFO. The size must be set first, because the position is checked against
    // the repaired value; a size of 3000 becomes 0, and a position of 100 then becomes 0 too.
    c.s_data_fifo.size = m.fifo_size > 2340 || m.fifo_size < 0 ? 0 : m.fifo_size;
    c.s_data_fifo.position =
        m.fifo_position < 0 || m.fifo_position > c.s_data_fifo.size ? 0 : m.fifo_position;
    std::memcpy(c.last_sector_buffer, m.last_sector_buffer, 2340);
    c.last_sector_lba = m.last_sector_lba;
    c.last_sector_size = m.last_sector_size;
    c.last_sector_frame = m.last_sector_frame;
    c.last_sector_mode = m.last_sector_mode;
    c.last_sector_have_raw = m.last_sector_have_raw;
    c.last_sector_raw_mode = m.last_sector_raw_mode;
    c.last_sector_xa_file = m.last_sector_xa_file;
    c.last_sector_xa_channel = m.last_sector_xa_channel;
    c.last_sector_xa_submode = m.last_sector_xa_submode;
    c.last_sector_xa_coding = m.last_sector_xa_coding;
    c.seek_min = m.seek_min;
    c.seek_sec = m.seek_sec;
    c.seek_sect = m.seek_sect;
    c.s_setloc_lba = m.setloc_lba;
    c.setloc_seek_far = m.setloc_seek_far;
    c.reading = m.reading;
    c.read_min = m.read_min;
    c.read_sec = m.read_sec;
    c.read_sect = m.read_sect;
    c.mode_reg = m.mode_reg;
    c.read_cmd = m.read_cmd;
    c.read_delay = m.read_delay;
    c.filter_file = m.filter_file;
    c.filter_channel = m.filter_channel;
    c.cd_muted = m.cd_muted;
    c.cdda_playing = m.cdda_playing;
    c.cdda_track = m.cdda_track;
    c.cdda_lba = m.cdda_lba;
    c.cdda_delay = m.cdda_delay;
    c.cdda_data_end_pending = m.cdda_data_end_pending;
    c.xa_data_end_pending = m.xa_data_end_pending;
    c.cdda_sectors_played = m.cdda_sectors_played;
    std::memcpy(c.xa_hist_l, m.xa_hist_l, sizeof c.xa_hist_l);
    std::memcpy(c.xa_hist_r, m.xa_hist_r, sizeof c.xa_hist_r);
    c.xa_stream_file = m.xa_stream_file;
    c.xa_stream_channel = m.xa_stream_channel;
    c.xa_stream_coding = m.xa_stream_coding;
    c.xa_stream_active = m.xa_stream_active;
    g_disc_speed_divisor = m.disc_speed_divisor;
    g_game_divisor = m.game_divisor;
    g_instant_max_per_frame = m.instant_max_per_frame;
    c.pending.command = m.pending_command;
    c.pending.active = m.pending_active;
    // Read as signed, so a distance above 0x7FFFFFFF counts as negative and the command becomes
    // due at once.
    const int32_t pending_left = int32_t(m.pending_distance);
    c.pending.due = m.pending_active ? now + uint64_t(pending_left > 0 ? pending_left : 0) : 0;
    c.pending.armed = m.pending_armed;
    c.queued_cmd.command = m.queued_command;
    std::memcpy(c.queued_cmd.params, m.queued_params, 16);
    c.queued_cmd.count = m.queued_count;
    c.queued_cmd.queued = m.queued_flag;
    c.pending_dataready = m.pending_dataready;
    c.pending_dataready_stat = m.pending_dataready_stat;

    // An older section without the ring: what the guest was reading is all that survives.
    for (int i = 1; i < 8; ++i) std::memset(&c.s_sector_ring[i], 0, sizeof c.s_sector_ring[i]);
    // Rebuilds slot 0 from the FIFO just restored and repaired above, so this must follow those
    // assignments. It runs at every level; a section with the ring then overwrites it.
    std::memcpy(c.s_sector_ring[0].data, c.s_data_fifo.data, 2340);
    c.s_sector_ring[0].size = c.s_data_fifo.size;
    c.s_sector_ring[0].loaded = c.s_data_fifo.position;
    c.s_ring_read = c.s_ring_write = c.pending_dataready_slot = 0;
    // These three defaults hold for a base section, which has no fields for them, and keep values
    // from before the restore from surviving.
    c.pending_present_due = 0;
    c.last_sector_header_stale = 0;
    c.setloc_pending = 0;
    if (level >= 1) {
        c.s_ring_read = m.ring_read;
        c.s_ring_write = m.ring_write;
        c.pending_dataready_slot = m.pending_dataready_slot;
        // Undoes the + 1 of the stored form: 501 gives now + 500, and 1 gives now.
        c.pending_present_due = m.held_delay ? now + m.held_delay - 1 : 0;
        for (int i = 0; i < 8; ++i) {
            std::memcpy(c.s_sector_ring[i].data, m.slots[i].data, 2340);
            c.s_sector_ring[i].loaded = m.slots[i].loaded;
            c.s_sector_ring[i].size = m.slots[i].size;
        }
    }
    if (level >= 2) {
        c.setloc_pending = m.setloc_pending;
        c.last_sector_header_stale = m.last_sector_header_stale;
    }
    // The sector deadline is not stored but derived from the restored read_delay: none while not
    // reading, and the current cycle when the delay has already run out.
    c.s_cd_timing_next_due = !c.reading ? 0 : c.read_delay > 0 ? now + uint32_t(c.read_delay) : now;

    // The shell: saved open, it closes two seconds after the restore; saved just closed, GetStat shows it once.
    c.s_lid = CdromLid{};
    c.s_lid_irq_pending = 0;
    // Without a disc image the shell state stays at its cleared default, whatever the status byte
    // says.
    if (c.iso_handle && (c.stat_reg & 0x10)) {
        c.s_lid.report_open = 1;
        // Bit 0x10 alone is the just-closed case and only sets report_open; with bit 0x01 as well,
        // the shell counts as open and gets a closing time.
        if (c.stat_reg & 0x01) {
            c.s_lid.open = 1;
            c.s_lid.close_cycle = now + kLidOpenCycles;
        }
    }
}

// ---- Interfaces -------------------------------------------------------------------------------------------------------
extern "C" uint32_t cdrom_snapshot_bytes(void) {
    // With neither cursor nor input the walk only counts, so this touches no state and returns
    // 23745.
    CdromSnapCtx x{};
    x.image = &s_image;
    return cdrom_snap_emit(&x, 2);
}

// The caller must provide room for the full 23745 bytes, because the end pointer is set from that
// constant and not from a size passed in. A null destination writes nothing.
extern "C" void cdrom_snapshot_write(uint8_t* dst) {
    if (!dst) return;
    capture(s_image);
    CdromSnapCtx x{};
    x.cursor = dst;
    x.end = dst + kSectionBytes;
    x.image = &s_image;
    cdrom_snap_emit(&x, 2);
}

// Leaves the controller alone but overwrites the scratch image.
extern "C" int cdrom_snapshot_validate(const uint8_t* data, uint32_t size) { return parse_and_check(data, size) >= 0; }

// Returns 1 when the state was restored, or 0 with the controller and the speed globals unchanged.
// Validating first is not required, since the same checks run here.
extern "C" int cdrom_snapshot_read(const uint8_t* data, uint32_t size) {
    const int level = parse_and_check(data, size);
    if (level < 0) return 0;
    apply(s_image, level);
    return 1;
}
