// The SIO section of a state image: the protocol and timing state of SIO0, of both pads' protocol side and of the
// memory-card protocol in one fixed little-endian layout of 565 bytes (older layouts of 561, 557 and 541 bytes are
// still read). Host inputs and card images are not part of it. Called by savestates, rewind, render-pass
// checkpoints and the netplay self-check. Guest thread.
//
// One list of fields (sio_snap_visit) serves every pass: sizing, writing, section ends and reading.
#include <cstring>

#include "input/memcard.h"
#include "input/sio_internal.h"
#include "psx_helpers.h"

namespace {

// Moves the live SIO, pad and memory-card protocol globals to and from a packed byte image by way
// of the plain SioSnapshot struct. Saving fills the struct with capture and walks it with a
// SioSnapshotCursor. Restoring runs parse, which overlays the bytes on a captured copy through a
// SioSnapshotReader and checks ranges, and only then does apply write the globals, so a refused
// image changes nothing live. Cursor and reader offer the same method names, which lets the
// sio_snap_* templates compile against either and keeps the read order equal to the write order.
constexpr size_t kSnapshotBytes = 565;
// Each older length is a prefix of the current layout: 541 bytes end after irq_byte_seq, 16 rumble
// bytes make 557, 4 jogcon bytes make 561, and mode_locked with analog_device make 565. A new
// field therefore has to go at the very end of sio_snap_visit, with the previous length added here
// and kSnapshotBytes raised to match, or known_length would refuse what sio_snapshot_write
// produces.
constexpr size_t kOlderLengths[3] = {561, 557, 541};

// One card context, used for g_mc and for both entries of g_mc_slots. It has no frame_ok member
// because apply_mc works that out again on restore.
struct McSnap {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum, flag;
};

// Every stored field as plain integers, in layout order.
struct SioSnapshot {
    // Padding between these members never reaches the image, since the visitor passes the fields
    // one at a time.
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    uint8_t analog[2], connected;
    int32_t pad_state, selected_slot;
    uint8_t response[8], response_len, response_idx, current_cmd;
    uint8_t in_config[2];
    uint16_t type_req[2];  // sign-extended: 0xFFFF = no request
    McSnap mc;
    // Held outside mc because the image stores it between mc.state and mc.cmd.
    int32_t mc_slot;
    McSnap ctx[2];
    int32_t active_device;
    int32_t timing_active, shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining, tx_buffered;
    uint8_t tx_buffer;
    int32_t shift_ack_irq_en, tx_buffer_ack_irq_en, pending_ack, ack_remaining, pending_ack_irq_en, bus_owner;
    uint32_t bus_byte_index;
    int32_t irq_pending, irq_countdown, ack_visible_reads;
    uint8_t irq_source, irq_slot, irq_delay, irq_mc_state;
    uint32_t irq_byte_seq;
    uint8_t rumble_map[2][6], rumble_small[2], rumble_large[2], jogcon_last_steering[2], jogcon_motor_command[2],
        mode_locked[2], analog_device[2];
};

// A serialised McSlotContext (143 bytes): state, command, frame number and its two bytes, data, frame byte
// index, checksum or end status, FLAG.
template <class V>
void sio_w_mcslot(V& v, McSnap& c) {
    v.i32(c.state);
    v.u8(c.cmd);
    v.u16(c.sector);
    v.u8(c.msb);
    v.u8(c.lsb);
    v.bytes(c.data, 128);
    v.i32(c.data_idx);
    v.u8(c.checksum);
    v.u8(c.flag);
}

// Fields are passed by reference because the same calls fill s when V is the reader. This part
// takes 28 bytes.
template <class V>
void sio_snap_emit_pads(V& v, SioSnapshot& s) {
    v.bytes(s.analog, 2);
    v.u8(s.connected);
    v.i32(s.pad_state);
    v.i32(s.selected_slot);
    v.bytes(s.response, 8);
    v.u8(s.response_len);
    v.u8(s.response_idx);
    v.u8(s.current_cmd);
    v.bytes(s.in_config, 2);
    v.u16(s.type_req[0]);
    v.u16(s.type_req[1]);
}

// The live context takes 147 bytes: the 143 that sio_w_mcslot would write plus four for mc_slot,
// which sits right behind the state. Replacing these lines with a sio_w_mcslot call would shift
// every later byte of the image. With both slots and active_device the part comes to 147 + 286 + 4
// = 437 bytes.
template <class V>
void sio_snap_emit_mc(V& v, SioSnapshot& s) {
    v.i32(s.mc.state);
    v.i32(s.mc_slot);
    v.u8(s.mc.cmd);
    v.u16(s.mc.sector);
    v.u8(s.mc.msb);
    v.u8(s.mc.lsb);
    v.bytes(s.mc.data, 128);
    v.i32(s.mc.data_idx);
    v.u8(s.mc.checksum);
    v.u8(s.mc.flag);
    sio_w_mcslot(v, s.ctx[0]);
    sio_w_mcslot(v, s.ctx[1]);
    v.i32(s.active_device);
}

// Fourteen four-byte fields and two single bytes, 58 bytes in all.
template <class V>
void sio_snap_emit_fsm_pace(V& v, SioSnapshot& s) {
    v.i32(s.timing_active);
    v.i32(s.shift_active);
    v.u8(s.shift_byte);
    v.i32(s.shift_remaining);
    v.i32(s.tx_buffered);
    v.u8(s.tx_buffer);
    v.i32(s.shift_ack_irq_en);
    v.i32(s.tx_buffer_ack_irq_en);
    v.i32(s.pending_ack);
    v.i32(s.ack_remaining);
    v.i32(s.pending_ack_irq_en);
    v.i32(s.bus_owner);
    v.u32(s.bus_byte_index);
    v.i32(s.irq_pending);
    v.i32(s.irq_countdown);
    v.i32(s.ack_visible_reads);
}

// The order of the calls below is the file format, so moving a line breaks existing images. The
// five section() marks fall at 10, 38, 475, 533 and 565 bytes.
template <class V>
void sio_snap_visit(V& v, SioSnapshot& s) {
    v.u8(s.tx_data);
    v.u8(s.rx_data);
    v.u16(s.stat);
    v.u16(s.mode);
    v.u16(s.ctrl);
    v.u16(s.baud);
    v.section();
    sio_snap_emit_pads(v, s);
    v.section();
    sio_snap_emit_mc(v, s);
    v.section();
    sio_snap_emit_fsm_pace(v, s);
    v.section();
    v.u8(s.irq_source);
    v.u8(s.irq_slot);
    v.u8(s.irq_delay);
    v.u8(s.irq_mc_state);
    v.u32(s.irq_byte_seq);
    // A 541-byte image ends just before this field. The reader then leaves the rest as capture
    // filled it, and apply chooses the replacement values by length.
    v.bytes(s.rumble_map[0], 6);
    v.bytes(s.rumble_map[1], 6);
    v.bytes(s.rumble_small, 2);
    v.bytes(s.rumble_large, 2);
    v.bytes(s.jogcon_last_steering, 2);
    v.bytes(s.jogcon_motor_command, 2);
    v.bytes(s.mode_locked, 2);
    v.bytes(s.analog_device, 2);
    v.section();
}

// The emitter: a sizing pass without a write position, else writes each field that fits before the end and
// stops at the first that does not.
struct SioSnapshotCursor {
    uint8_t* pos;
    const uint8_t* end;
    uint32_t count;
    uint32_t sections[5];
    int section_count;
    bool stopped;

    // Writes the low n bytes of v, lowest first, so 0x1234 becomes 34 12 on any host. A field is
    // never split: with three bytes left, a four-byte field writes nothing and sets stopped, which
    // also keeps a later, smaller field from landing in the gap. In a sizing pass only count
    // moves.
    void put(uint64_t v, uint32_t n) {
        if (pos && !stopped) {
            if (size_t(end - pos) < n) {
                stopped = true;
            } else {
                for (uint32_t i = 0; i < n; ++i) *pos++ = uint8_t(v >> (8 * i));
            }
        }
        if (!stopped) count += n;
    }
    void u8(uint8_t& x) { put(x, 1); }
    void u16(uint16_t& x) { put(x, 2); }
    void u32(uint32_t& x) { put(x, 4); }
    void i32(int32_t& x) { put(uint32_t(x), 4); }
    void bytes(uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) put(p[i], 1);
    }
    void section() {
        // Stores the running byte count, so each entry is the end offset of its section and not
        // its length.
        if (section_count < 5) sections[section_count++] = count;
    }
};

// The reader: takes each field while the data hold it (an older layout simply ends early).
struct SioSnapshotReader {
    const uint8_t* pos;
    size_t left;

    // On failure neither *v nor the position changes. The callers leave their local v
    // uninitialised and may use it only after a true result.
    bool take(uint64_t* v, uint32_t n) {
        if (left < n) return false;
        uint64_t x = 0;
        for (uint32_t i = 0; i < n; ++i) x |= uint64_t(pos[i]) << (8 * i);
        pos += n;
        left -= n;
        *v = x;
        return true;
    }
    void u8(uint8_t& x) {
        uint64_t v;
        if (take(&v, 1)) x = uint8_t(v);
    }
    void u16(uint16_t& x) {
        uint64_t v;
        if (take(&v, 2)) x = uint16_t(v);
    }
    void u32(uint32_t& x) {
        uint64_t v;
        if (take(&v, 4)) x = uint32_t(v);
    }
    void i32(int32_t& x) {
        uint64_t v;
        if (take(&v, 4)) x = int32_t(uint32_t(v));
    }
    void bytes(uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) u8(p[i]);
    }
    // Does nothing, but sio_snap_visit calls it and would not compile for the reader without it.
    void section() {}
};

// Leaves out the slot number, which only g_mc stores; capture copies that one itself.
void capture_mc(McSnap& out, const McContext& c) {
    out.state = c.state;
    out.cmd = c.cmd;
    out.sector = c.sector;
    out.msb = c.sector_msb;
    out.lsb = c.sector_lsb;
    std::memcpy(out.data, c.data, 128);
    out.data_idx = c.data_idx;
    out.checksum = c.checksum;
    out.flag = c.flag;
}

void capture(SioSnapshot& s) {
    std::memset(&s, 0, sizeof s);
    s.tx_data = g_sio.tx_data;
    s.rx_data = g_sio.rx_data;
    s.stat = g_sio.stat;
    s.mode = g_sio.mode;
    s.ctrl = g_sio.ctrl;
    s.baud = g_sio.baud;
    std::memcpy(s.analog, g_pad.analog, 2);
    s.connected = g_pad.connected;
    s.pad_state = g_pad.state;
    s.selected_slot = g_sio.selected_slot;
    std::memcpy(s.response, g_pad.response, 8);
    s.response_len = g_pad.response_len;
    s.response_idx = g_pad.response_idx;
    s.current_cmd = g_pad.current_cmd;
    std::memcpy(s.in_config, g_pad.in_config, 2);
    // The step through int8_t turns the byte 0xFF into -1 and so into 0xFFFF, the stored form of
    // no request, while a value such as 2 stays 2.
    for (int p = 0; p < 2; ++p) s.type_req[p] = uint16_t(int16_t(int8_t(g_pad.type_req[p])));
    capture_mc(s.mc, g_mc);
    s.mc_slot = g_mc.slot;
    capture_mc(s.ctx[0], g_mc_slots[0]);
    capture_mc(s.ctx[1], g_mc_slots[1]);
    s.active_device = g_sio.active_device;
    s.timing_active = g_sio_timing_active;
    s.shift_active = g_sio.shift_active;
    s.shift_byte = g_sio.shift_byte;
    s.shift_remaining = g_sio.shift_remaining;
    s.tx_buffered = g_sio.tx_buffered;
    s.tx_buffer = g_sio.tx_buffer;
    s.shift_ack_irq_en = g_sio.shift_ack_irq_en;
    s.tx_buffer_ack_irq_en = g_sio.tx_buffer_ack_irq_en;
    s.pending_ack = g_sio.pending_ack;
    s.ack_remaining = g_sio.ack_remaining;
    s.pending_ack_irq_en = g_sio.pending_ack_irq_en;
    s.bus_owner = g_sio.bus_owner;
    s.bus_byte_index = g_sio.bus_byte_index;
    s.irq_pending = g_sio.irq_pending;
    s.irq_countdown = g_sio.irq_countdown;
    s.ack_visible_reads = g_sio.ack_visible_reads;
    s.irq_source = g_sio.irq_pending_source;
    s.irq_slot = g_sio.irq_pending_slot;
    s.irq_delay = g_sio.irq_pending_delay;
    s.irq_mc_state = g_sio.irq_pending_mc_state;
    s.irq_byte_seq = g_sio.irq_pending_byte_seq;
    // Twelve bytes cover both pads' maps of six.
    std::memcpy(s.rumble_map, g_pad.rumble_map, 12);
    std::memcpy(s.rumble_small, g_pad.rumble_small, 2);
    std::memcpy(s.rumble_large, g_pad.rumble_large, 2);
    std::memcpy(s.jogcon_last_steering, g_pad.jogcon_last_steering, 2);
    std::memcpy(s.jogcon_motor_command, g_pad.jogcon_motor_command, 2);
    std::memcpy(s.mode_locked, g_pad.mode_locked, 2);
    std::memcpy(s.analog_device, g_pad.analog_device, 2);
}

bool known_length(size_t length) {
    if (length == kSnapshotBytes) return true;
    for (size_t n : kOlderLengths)
        if (length == n) return true;
    return false;
}

// Parses `data` over the live state (so fields an older layout lacks keep a defined value) and refuses values
// that would index outside the state they restore.
bool parse(const uint8_t* data, size_t length, SioSnapshot& s) {
    if (!data || !known_length(length)) return false;
    capture(s);
    SioSnapshotReader r{data, length};
    sio_snap_visit(r, s);
    auto kind_ok = [](uint8_t k) { return k <= 3; };
    auto req_ok = [](uint16_t q) { return q <= 3 || q == 0xFFFF; };
    // 128 is accepted because an index may stand just past the last of the 128 data bytes; -1 and
    // 129 are refused.
    auto idx_ok = [](int32_t i) { return i >= 0 && i <= 128; };
    // response_len and selected_slot are not checked here because apply copes with odd values: a
    // length above 8 idles the pad protocol, and a slot other than 0 or 1 gives no active pad.
    return kind_ok(s.analog[0]) && kind_ok(s.analog[1]) && req_ok(s.type_req[0]) && req_ok(s.type_req[1]) &&
           s.pad_state >= 0 && s.pad_state <= 2 && s.response_idx <= 8 && idx_ok(s.mc.data_idx) &&
           idx_ok(s.ctx[0].data_idx) && idx_ok(s.ctx[1].data_idx) && (s.mc_slot == 0 || s.mc_slot == 1) &&
           s.active_device >= 0 && s.active_device <= 2;
}

void apply_mc(McContext& c, const McSnap& in, int port) {
    c.state = in.state;
    c.cmd = in.cmd;
    c.sector = in.sector;
    c.sector_msb = in.msb;
    c.sector_lsb = in.lsb;
    std::memcpy(c.data, in.data, 128);
    c.data_idx = in.data_idx;
    c.checksum = in.checksum;
    c.flag = in.flag;
    // Derived and not stored, because it depends on the card present now: a saved sector that was
    // in range yields false if the port holds no card at restore time.
    c.frame_ok = in.sector < MEMCARD_FRAMES && memcard_is_present(port);
}

void apply(const SioSnapshot& s, size_t length) {
    // Inputs are not restored: the press history starts over so the restore counts no press that did not happen.
    if (!g_psx_render_pass_active) {
        pad_reset_history(0);
        pad_reset_history(1);
    }
    g_sio.tx_data = s.tx_data;
    g_sio.rx_data = s.rx_data;
    g_sio.stat = s.stat;
    g_sio.mode = s.mode;
    g_sio.ctrl = s.ctrl;
    g_sio.baud = s.baud;
    std::memcpy(g_pad.analog, s.analog, 2);
    g_pad.connected = s.connected;
    g_pad.state = s.pad_state;
    g_sio.selected_slot = s.selected_slot;
    // Not a stored field. It follows from the selected slot, with -1 for anything but 0 and 1.
    g_pad.active_logical = (s.selected_slot == 0 || s.selected_slot == 1) ? s.selected_slot : -1;
    std::memcpy(g_pad.response, s.response, 8);
    g_pad.response_len = s.response_len;
    g_pad.response_idx = s.response_idx;
    g_pad.current_cmd = s.current_cmd;
    // Has to come after the response fields are copied, since those assignments would otherwise
    // put the oversized length back.
    if (s.response_len > 8) pad_protocol_idle();
    std::memcpy(g_pad.in_config, s.in_config, 2);
    // Reverses the widening done in capture; parse has already limited the other values to 0
    // through 3.
    for (int p = 0; p < 2; ++p) g_pad.type_req[p] = s.type_req[p] == 0xFFFF ? 0xFF : uint8_t(s.type_req[p]);
    g_mc.slot = s.mc_slot;
    // parse has limited mc_slot to 0 or 1, so it can serve as the port for the presence check.
    apply_mc(g_mc, s.mc, s.mc_slot);
    apply_mc(g_mc_slots[0], s.ctx[0], 0);
    apply_mc(g_mc_slots[1], s.ctx[1], 1);
    g_sio.active_device = s.active_device;
    g_sio_timing_active = s.timing_active;
    g_sio.shift_active = s.shift_active;
    g_sio.shift_byte = s.shift_byte;
    g_sio.shift_remaining = s.shift_remaining;
    g_sio.tx_buffered = s.tx_buffered;
    g_sio.tx_buffer = s.tx_buffer;
    g_sio.shift_ack_irq_en = s.shift_ack_irq_en;
    g_sio.tx_buffer_ack_irq_en = s.tx_buffer_ack_irq_en;
    g_sio.pending_ack = s.pending_ack;
    g_sio.ack_remaining = s.ack_remaining;
    g_sio.pending_ack_irq_en = s.pending_ack_irq_en;
    g_sio.bus_owner = s.bus_owner;
    g_sio.bus_byte_index = s.bus_byte_index;
    g_sio.irq_pending = s.irq_pending;
    g_sio.irq_countdown = s.irq_countdown;
    g_sio.ack_visible_reads = s.ack_visible_reads;
    g_sio.irq_pending_source = s.irq_source;
    g_sio.irq_pending_slot = s.irq_slot;
    g_sio.irq_pending_delay = s.irq_delay;
    g_sio.irq_pending_mc_state = s.irq_mc_state;
    g_sio.irq_pending_byte_seq = s.irq_byte_seq;
    // Progress checks continue from the saved byte counter.
    g_sio_trace_seq = s.irq_byte_seq;
    std::memcpy(g_pad.rumble_map, s.rumble_map, 12);
    std::memcpy(g_pad.rumble_small, s.rumble_small, 2);
    std::memcpy(g_pad.rumble_large, s.rumble_large, 2);
    std::memcpy(g_pad.jogcon_last_steering, s.jogcon_last_steering, 2);
    std::memcpy(g_pad.jogcon_motor_command, s.jogcon_motor_command, 2);
    for (int p = 0; p < 2; ++p) {
        // These resets are needed because parse started from the live state: without them a
        // 541-byte image would keep whatever rumble setup was running before the restore.
        if (length == 541) {
            // The oldest layout knew one rumble map: first command byte small motor, second large motor.
            static const uint8_t kMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(g_pad.rumble_map[p], kMap, 6);
            g_pad.rumble_small[p] = g_pad.rumble_large[p] = 0;
        }
        // Both of these layouts end before the jogcon bytes, so steering and motor state start
        // from zero.
        if (length == 541 || length == 557) {
            g_pad.jogcon_last_steering[p] = 0;
            g_pad.jogcon_motor_command[p] = 0;
            g_pad.jogcon_motor_strength[p] = 0;
        }
        // Stored values are normalised: any nonzero lock becomes 1, and any device other than
        // SIO_PAD_JOGCON becomes SIO_PAD_ANALOG.
        if (length == kSnapshotBytes) {
            g_pad.mode_locked[p] = s.mode_locked[p] ? 1 : 0;
            g_pad.analog_device[p] = s.analog_device[p] == SIO_PAD_JOGCON ? SIO_PAD_JOGCON : SIO_PAD_ANALOG;
        } else {
            g_pad.mode_locked[p] = 0;
            // Older images carry no device field, so it is inferred from the restored pad mode:
            // jogcon if the pad was in that mode, analog in every other case.
            g_pad.analog_device[p] = g_pad.analog[p] == SIO_PAD_JOGCON ? SIO_PAD_JOGCON : SIO_PAD_ANALOG;
        }
    }
}

// Walks a zeroed struct with a null position, so no live state is read and the result depends on
// the layout alone.
SioSnapshotCursor sizing_pass() {
    SioSnapshot s;
    std::memset(&s, 0, sizeof s);
    SioSnapshotCursor c{nullptr, nullptr, 0, {}, 0, false};
    sio_snap_visit(c, s);
    return c;
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) { return sizing_pass().count; }

// The caller must supply at least sio_snapshot_bytes() bytes, as no buffer size is passed in. A
// null pointer is ignored.
void sio_snapshot_write(uint8_t* out) {
    if (!out) return;
    const uint32_t n = sio_snapshot_bytes();
    SioSnapshot s;
    capture(s);
    SioSnapshotCursor c{out, out + n, 0, {}, 0, false};
    sio_snap_visit(c, s);
}

// Applies the same checks as sio_snapshot_read and discards the parsed copy, so live state stays
// as it was.
int sio_snapshot_validate(const uint8_t* data, size_t length) {
    SioSnapshot s;
    return parse(data, length, s) ? 1 : 0;
}

// Returns 0 before the first global is written if the length or a value is refused. The length
// goes on to apply because it alone tells which trailing fields the image held.
int sio_snapshot_read(const uint8_t* data, size_t length) {
    SioSnapshot s;
    if (!parse(data, length, s)) return 0;
    apply(s, length);
    return 1;
}

// Fills five cumulative end offsets, the last being the full size: 10, 38, 475, 533 and 565.
void sio_snapshot_section_ends(uint32_t out[5]) {
    if (!out) return;
    const SioSnapshotCursor c = sizing_pass();
    std::memcpy(out, c.sections, sizeof c.sections);
}

}  // extern "C"
