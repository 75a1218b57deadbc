// The SIO snapshot: its size and sections, a round trip of a busy port, the older layouts and their repairs, the
// countdown interrupt a restored state can carry, and crafted values that would index out of bounds.
#include <cstring>
#include <vector>

#include "debug/debug_traces.h"
#include "memcard_fixture.h"

using namespace cardtest;
using namespace siotest;

namespace {

// Interrupt raises as the core notes them (bit, detail), read back from the diagnostics' device trace.
std::vector<std::pair<int, int>> raises() {
    // Room for 64 events; the returned count then trims the vector to those actually recorded.
    std::vector<DeviceEvent> ev(64);
    ev.resize(device_trace_get(ev.data(), uint32_t(ev.size())));
    std::vector<std::pair<int, int>> out;
    for (const DeviceEvent& e : ev) out.push_back({int(e.source), int(e.detail)});
    return out;
}

}  // namespace

namespace {

// Adds a memory card in the fixture's directory and a pad on port 0. The device trace is reset and
// armed last, so raises() reports what the test itself caused and not the setup.
class SioSnapshot : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        memcard_init(dir.c_str());
        sio_set_pad_connected(0, 1);
        device_trace_reset();
        device_trace_arm(1);
    }
};

// The bytes stand for the whole stored state, so comparing two of them shows whether anything
// stored has changed.
Bytes snapshot() {
    Bytes b(sio_snapshot_bytes());
    sio_snapshot_write(b.data());
    return b;
}

// Stores the low n bytes of v, lowest first: 0x0002 with n = 2 becomes 02 00. Nothing checks the
// range, so off + n must stay within the buffer.
void put(Bytes& b, size_t off, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

uint32_t get(const Bytes& b, size_t off, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(b[off + i]) << (8 * i);
    return v;
}

// A port with something in every part: an analog pad in configuration mode with a rumble map and a request, a
// card read parked on port 0 with a second byte shifting behind a buffered one.
void busy_port() {
    sio_set_pad_type(0, 1, 0x10, 0x20, 0x30, 0x40);
    talk(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
    // The pad takes this command because the 0x43 before it entered configuration mode. Its 0x03
    // locks the mode, which the round trip finds as port 0's lock flag.
    talk(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    talk(0, {0x01, 0x4D, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    talk(0, {0x01, 0x42, 0x00, 0x66, 0x77, 0, 0, 0, 0});
    ctrl(kCtrlTalk);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x09, 0x00}) exchange(b);
    // Forgetting the addressed device without deselecting lets the next byte count as an address
    // byte. The 0x01 then goes to the pad while the unfinished card read is kept in port 0's
    // context.
    g_sio.active_device = SIO_DEV_NONE;
    exchange(0x01);  // parks the read
    sio_request_pad_type(1, 2);
    tx(0x42);
    // 300 of 1088 cycles pass, so a snapshot taken now holds a shift with 788 left. The next write
    // finds the shifter busy and stays in the buffer.
    sio_advance(300);
    tx(0x00);
}

TEST_F(SioSnapshot, SizeAndSections) {
    EXPECT_EQ(sio_snapshot_bytes(), 565u);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    // Each number is the offset just past a section, so the sizes are 10, 28, 437, 58 and 32,
    // which add up to 565. The offsets written as plain numbers in the tests below depend on this
    // layout.
    const uint32_t want[5] = {10, 38, 475, 533, 565};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ends[i], want[i]) << "section " << i;
}

TEST_F(SioSnapshot, RoundTripRestoresEveryFieldAndKeepsTheInputs) {
    busy_port();
    const Bytes saved = snapshot();
    const uint32_t saved_seq = get(saved, 537, 4);
    EXPECT_EQ(get(saved, 479, 4), 1u) << "a shift is active";
    EXPECT_EQ(get(saved, 488, 4), 1u) << "a byte is buffered";
    EXPECT_EQ(get(saved, 185, 4), 7u) << "port 0's context holds the read";
    EXPECT_EQ(get(saved, 563, 2), 0x0101u);
    EXPECT_EQ(get(saved, 36, 2), 0x0002u) << "port 1's request is pending";
    EXPECT_EQ(get(saved, 561, 2), 0x0001u) << "port 0 locked";

    // Everything moves on; the inputs change and must survive the restore.
    sio_advance(100000);
    ctrl(0);
    talk(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    sio_set_pad_state_slot(0, 0x1234);
    sio_set_pad_sticks(0, 1, 2, 3, 4);
    // Bytes no device claims push the byte counter past the saved one, so the later comparison
    // with saved_seq cannot pass by accident.
    for (int i = 0; i < 20; ++i) exchange(0x55);
    const uint32_t gen0 = g_pad.history[0].generation, gen1 = g_pad.history[1].generation;

    ASSERT_EQ(sio_snapshot_validate(saved.data(), saved.size()), 1);
    ASSERT_EQ(sio_snapshot_read(saved.data(), saved.size()), 1);
    // This holds although buttons and sticks now differ from when the snapshot was taken, so
    // neither is part of it.
    EXPECT_EQ(snapshot(), saved) << "every stored field is restored";
    EXPECT_EQ(uint16_t(sio_get_pad_buttons_slot(0)), 0x1234u) << "buttons keep their live value";
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[0] + st[1] + st[2] + st[3], 10) << "sticks keep their live value";
    EXPECT_EQ(sio_get_seq(), saved_seq) << "progress continues from the saved byte counter";
    // The generation must change on a restore, so that history from before it can be told from
    // what follows.
    EXPECT_NE(g_pad.history[0].generation, gen0);
    EXPECT_NE(g_pad.history[1].generation, gen1);
    // Buttons are active low and the history holds pressed bits: ~0x1234 is 0xEDCB. The inner cast
    // keeps the upper half zero.
    EXPECT_EQ(g_pad.history[0].held, uint32_t(uint16_t(~0x1234)));
    EXPECT_EQ(g_pad.active_logical, 0);

    // The restored port goes on where it was: the shifting 0x42 reaches the pad (still in configuration mode)
    // 788 cycles later, and the buffered byte follows.
    sio_advance(787);
    EXPECT_EQ(sio_get_seq(), saved_seq);
    sio_advance(1);
    EXPECT_EQ(sio_get_seq(), saved_seq + 1);
    EXPECT_EQ(sio_peek_rx_data(), 0xF3u);
    EXPECT_EQ(sio_cycles_to_irq(255), 170u);
}

TEST_F(SioSnapshot, UnknownLengthsAreRefusedAndChangeNothing) {
    busy_port();
    const Bytes before = snapshot();
    Bytes other = before;
    // Byte 0 differs from the live state, so a refused read that had applied even the start of the
    // data would show in the comparison.
    put(other, 0, 0x99, 1);
    // One byte short, one byte long, one below the oldest accepted length of 541, and empty.
    for (size_t n : {564u, 566u, 540u, 0u}) {
        Bytes b = other;
        b.resize(n);
        EXPECT_EQ(sio_snapshot_validate(b.data(), n), 0) << n;
        EXPECT_EQ(sio_snapshot_read(b.data(), n), 0) << n;
        EXPECT_EQ(snapshot(), before) << n;
    }
    EXPECT_EQ(sio_snapshot_validate(nullptr, 565), 0);
    EXPECT_EQ(sio_snapshot_read(nullptr, 565), 0);
}

TEST_F(SioSnapshot, OlderLayoutsCompleteThePadTail) {
    // Kind 2 is the JogCon and kind 1 a plain analog pad. The two ports differ because a layout
    // without the stored device has to derive it from the kind.
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_type(1, 1, 0x80, 0x80, 0x80, 0x80);
    Bytes full = snapshot();
    put(full, 541, 0x09090909, 4);          // rumble maps
    put(full, 553, 0x4040, 2);              // small motors
    put(full, 555, 0x8080, 2);              // large motors
    put(full, 557, 0x0505, 2);              // JogCon steering
    put(full, 559, 0x0303, 2);              // JogCon motor commands
    put(full, 561, 0x0101, 2);              // both locked
    put(full, 563, 0x0202, 2);              // both JogCon devices
    struct Case {
        size_t length;
        uint8_t map0, small0, steering0, locked, device0, device1;
    } cases[] = {{565, 0x09, 0x40, 0x05, 1, 2, 2},
                 {561, 0x09, 0x40, 0x05, 0, 2, 1},
                 {557, 0x09, 0x40, 0x00, 0, 2, 1},
                 {541, 0x00, 0x00, 0x00, 0, 2, 1}};
    // The same buffer is read at each length, so a shorter layout is a plain prefix. At 561 the
    // locks and devices are missing, at 557 the JogCon fields too, and at 541 also the rumble maps
    // and motors.
    for (const Case& c : cases) {
        // Set again for each length, because the layouts without JogCon fields clear it while the
        // longer ones leave it alone.
        g_pad.jogcon_motor_strength[0] = 7;
        ASSERT_EQ(sio_snapshot_read(full.data(), c.length), 1) << c.length;
        EXPECT_EQ(g_pad.rumble_map[0][0], c.map0) << c.length;
        EXPECT_EQ(g_pad.rumble_small[0], c.small0) << c.length;
        EXPECT_EQ(uint8_t(g_pad.jogcon_last_steering[0]), c.steering0) << c.length;
        EXPECT_EQ(sio_get_pad_mode_locked(0), c.locked) << c.length;
        EXPECT_EQ(sio_get_pad_mode_locked(1), c.locked) << c.length;
        EXPECT_EQ(g_pad.analog_device[0], c.device0) << c.length;
        EXPECT_EQ(g_pad.analog_device[1], c.device1) << c.length << ": 2 only for a JogCon unless stored";
        EXPECT_EQ(g_pad.jogcon_motor_strength[0], c.length > 557 ? 7 : 0) << c.length << ": strength is live";
        if (c.length == 541) {
            // The map a pad gets when none is stored; it differs from the 0x09 bytes in the
            // buffer, so reading past the given length would show.
            const uint8_t want[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            for (int p = 0; p < 2; ++p) {
                EXPECT_EQ(std::memcmp(g_pad.rumble_map[p], want, 6), 0) << "port " << p;
                EXPECT_EQ(g_pad.rumble_small[p] | g_pad.rumble_large[p], 0) << "port " << p << ": motors off";
            }
        }
    }
}

TEST_F(SioSnapshot, PadFieldsAreRepairedOnTheWayIn) {
    Bytes b = snapshot();
    put(b, 13, 2, 4);      // replying
    // A length of 9 is repaired, while an index of 9 at the next offset makes the whole snapshot
    // refused, as the last test shows. The index of 3 used here is valid by itself and is cleared
    // only as part of the repair.
    put(b, 29, 9, 1);      // reply length 9
    put(b, 30, 3, 1);
    put(b, 31, 0x42, 1);
    put(b, 34, 0xFFFF, 2);
    put(b, 36, 0x0002, 2);
    put(b, 17, 5, 4);      // selected port 5: no pad is talked to
    ASSERT_EQ(sio_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(g_pad.state, 0) << "a reply longer than 8 bytes leaves the pad idle";
    EXPECT_EQ(g_pad.response_len, 0);
    EXPECT_EQ(g_pad.response_idx, 0);
    EXPECT_EQ(g_pad.current_cmd, 0);
    EXPECT_EQ(g_pad.type_req[0], 0xFF) << "0xFFFF: no request";
    EXPECT_EQ(g_pad.type_req[1], 2);
    EXPECT_EQ(g_pad.active_logical, -1);
}

// Offset 521 marks the countdown active and 525 holds its count. It steps once for each register
// access and not with time, so the 100000 cycles leave it at 3 and the third read fires it,
// whichever register is read.
TEST_F(SioSnapshot, RestoredCountdownFiresAtTheThirdRegisterAccess) {
    Bytes b = snapshot();
    put(b, 521, 1, 4);
    put(b, 525, 3, 4);
    ASSERT_EQ(sio_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(sio_cycles_to_irq(255), 3u);
    sio_advance(100000);
    EXPECT_EQ(i_stat & 0x80u, 0u) << "device service does not step it";
    sio_read(kStat);
    sio_read(kMode);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    EXPECT_TRUE(raises().empty());
    sio_read(kCtrl);
    EXPECT_EQ(i_stat & 0x80u, 0x80u);
    const auto r = raises();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], std::make_pair(7, 1)) << "interrupt 7 with detail 1";
    EXPECT_EQ(sio_peek_stat() & 0x285u, 0x285u);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2);
}

// Both functions must refuse, since a caller may read without validating first. The port contexts
// start at 185 and 328, 143 bytes apart, with the frame index at byte 137 of each.
TEST_F(SioSnapshot, ValuesThatWouldIndexOutOfBoundsAreRefusedByBoth) {
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        int bytes;
    } cases[] = {{"card frame index 129", 179, 129, 4},
                 {"card frame index -1", 179, 0xFFFFFFFFu, 4},
                 {"port 0 context frame index 129", 185 + 137, 129, 4},
                 {"port 1 context frame index 4096", 328 + 137, 4096, 4},
                 {"card port 2", 42, 2, 4},
                 {"card port -1", 42, 0xFFFFFFFFu, 4},
                 {"pad kind 4", 10, 4, 1},
                 {"pad kind 0xFF", 11, 0xFF, 1},
                 {"request 4", 34, 4, 2},
                 {"request 0x00FF", 36, 0x00FF, 2},
                 {"addressed device 3", 471, 3, 4},
                 {"pad state 3", 13, 3, 4},
                 {"pad state -1", 13, 0xFFFFFFFFu, 4},
                 {"reply index 9", 30, 9, 1}};
    busy_port();
    const Bytes before = snapshot();
    for (const Case& c : cases) {
        // The bad fields all lie below offset 541, so the oldest layout carries them too and must
        // be checked as strictly as the full one.
        for (size_t length : {565u, 541u}) {
            Bytes b = before;
            put(b, c.offset, c.value, c.bytes);
            EXPECT_EQ(sio_snapshot_validate(b.data(), length), 0) << c.name << ", " << length;
            EXPECT_EQ(sio_snapshot_read(b.data(), length), 0) << c.name << ", " << length;
            EXPECT_EQ(snapshot(), before) << c.name << ": nothing was applied";
        }
    }
    // The two ends of the valid range: 128 is accepted, while 129 is refused above.
    for (uint32_t idx : {0u, 128u}) {
        Bytes b = before;
        put(b, 179, idx, 4);
        EXPECT_EQ(sio_snapshot_validate(b.data(), b.size()), 1) << "frame index " << idx << " is in range";
    }
}

}  // namespace
