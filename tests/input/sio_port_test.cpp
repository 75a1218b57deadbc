// SIO0 port: byte timing of the paced model, the transmit buffer, STAT acknowledge visibility, the CTRL bits that
// reset, acknowledge, discard and deselect, the next-event query, register decoding and the byte trace.
#include "sio_fixture.h"

#include "core/machine_hooks.h"

using namespace siotest;

namespace {
// Runs on from test to test, so a test takes its value first and compares differences.
int g_debug_polls = 0;

// The debug server's poll as the SIO calls it (the machine's report table), counted in place of the real one.
void counted_poll(void) { ++g_debug_polls; }

// Puts a pad on port 0 and routes the SIO's debug poll to the counter. The hook sits in a table
// that outlives the fixture, so the old pointer is saved before the swap and put back in TearDown;
// otherwise later tests would still count here.
class SioPort : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_set_pad_connected(0, 1);
        saved_poll = g_psx_reports.debug_server_poll;
        g_psx_reports.debug_server_poll = counted_poll;
    }
    void TearDown() override { g_psx_reports.debug_server_poll = saved_poll; }
    void (*saved_poll)(void) = nullptr;
};

TEST_F(SioPort, AcknowledgedByteIsAnsweredAfterItsShiftAndInterruptsAfterTheDelay) {
    // 0x1003 sets bit 0 (transmit enable), bit 1 (select) and bit 12 (acknowledge interrupt). The
    // tests below clear one of these at a time from this value.
    ctrl(0x1003);
    EXPECT_EQ(sio_read(kCtrl), 0x1003u);
    tx(0x01);
    // The argument is the I_MASK value to assume. The next event is the end of the shift at 1088;
    // the acknowledge follows 170 cycles later, so the interrupt comes at 1088 + 170 = 1258.
    EXPECT_EQ(sio_cycles_to_irq(255), 1088u);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu) << "I_MASK bit 7 clear: no event while the byte shifts";
    EXPECT_EQ(stat() & 0x07u, 0u) << "transmitter busy, nothing received";
    sio_advance(1087);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu) << "reset value: the pad has not answered yet";
    EXPECT_EQ(bytes_seen(), 0u);
    sio_advance(1);
    EXPECT_EQ(bytes_seen(), 1u) << "the pad got the byte at T+1088";
    // The mask takes bits 0, 1, 2, 7 and 9 together, so 0x07 also proves that bits 7 and 9 are
    // still clear.
    EXPECT_EQ(stat() & 0x287u, 0x07u) << "reply present, acknowledge not visible yet";
    EXPECT_EQ(sio_cycles_to_irq(255), 170u);
    sio_advance(169);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0u);
    sio_advance(1);
    EXPECT_EQ(i_stat & 0x80u, 0x80u) << "interrupt 7 at T+1258";
    // Peeking leaves the acknowledge's limited number of visible reads unspent, which a stat()
    // here would not.
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0x280u);
    EXPECT_EQ(sio_cycles_to_irq(255), 0xFFFFFFFFu);
    EXPECT_EQ(g_sio_timing_active, 0) << "nothing outstanding: device service rests";
}

TEST_F(SioPort, SecondByteWaitsInTheBufferAndAThirdIsDropped) {
    ctrl(0x1003);
    // The pace counters are compared as differences from this copy, so their starting values do
    // not matter.
    SioPaceState before;
    sio_get_pace_state(&before);
    tx(0x01);
    sio_advance(500);
    tx(0x42);
    tx(0x00);
    SioPaceState ps;
    sio_get_pace_state(&ps);
    EXPECT_EQ(ps.v[4], 1) << "buffered flag";
    EXPECT_EQ(ps.v[9] - before.v[9], 1) << "one buffered write";
    EXPECT_EQ(ps.v[10] - before.v[10], 1) << "one write dropped while shift and buffer were busy";
    // 500 + 588 = 1088: the writes made in mid-shift must not have lengthened the first byte.
    sio_advance(588);
    EXPECT_EQ(bytes_seen(), 1u);
    EXPECT_EQ(sio_cycles_to_irq(255), 170u) << "the first byte's acknowledge comes before the second shift ends";
    sio_advance(170);
    // The buffered byte starts shifting at T+1088, not when the acknowledge fires at T+1258. By
    // then 170 of its 1088 cycles are gone and 918 remain, stepped below as 917 + 1.
    EXPECT_EQ(sio_cycles_to_irq(255), 1088u - 170u) << "the promoted byte shifts its own 1088 cycles";
    sio_advance(917);
    EXPECT_EQ(bytes_seen(), 1u);
    sio_advance(1);
    EXPECT_EQ(bytes_seen(), 2u);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u) << "the buffered 0x42 reached the pad";
    sio_get_pace_state(&ps);
    EXPECT_EQ(ps.v[12] - before.v[12], 1) << "one promotion";
}

TEST_F(SioPort, AcknowledgeIsVisibleOnExactlyTwoStatReadsAndCtrlBitsClearOrResetIt) {
    ctrl(0x1003);
    tx(0x01);
    // One call covers the shift and the acknowledge delay (1088 + 170), so device service has to
    // carry the time left over from the first event into the second.
    sio_advance(1258);
    EXPECT_EQ(stat() & 0x80u, 0x80u);
    EXPECT_EQ(stat() & 0x80u, 0x80u);
    EXPECT_EQ(stat() & 0x80u, 0u) << "third read";
    EXPECT_EQ(sio_peek_stat() & 0x200u, 0x200u) << "the interrupt request stays until acknowledged";
    // 0x1013 is 0x1003 with bit 4 added. Enable and select stay set, so the pad conversation
    // continues with the 0x42 below.
    ctrl(0x1013);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0u) << "CTRL bit 4 clears bits 7 and 9";

    // A fresh acknowledge, cleared at once by CTRL bit 4 before it was read.
    tx(0x42);
    sio_advance(1258);
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0x280u);
    ctrl(0x1013);
    EXPECT_EQ(stat() & 0x280u, 0u);

    // CTRL bit 6 mid-conversation: STAT 5, registers 0, pad protocol idle.
    tx(0x00);
    sio_advance(500);
    // MODE gets a nonzero value so that reading 0 after the reset proves something. The 500 cycles
    // before it leave a byte in mid-shift for the reset to drop.
    sio_write(kMode, 0x0D);
    ctrl(0x1043);
    EXPECT_EQ(stat(), 5u);
    // The enable and select bits written together with bit 6 are not kept either.
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(sio_read(kMode), 0u);
    EXPECT_EQ(sio_cycles_to_irq(255), 0xFFFFFFFFu) << "the shift was dropped";
    EXPECT_EQ(g_pad.state, 0);
    EXPECT_EQ(g_sio.active_device, 0);
}

TEST_F(SioPort, LoweringTransmitEnableDiscardsTheShift) {
    ctrl(0x1003);
    tx(0x01);
    sio_advance(1000);
    // Only bit 0 falls, with 88 cycles of the shift left. The 5000 cycles that follow are far more
    // than the 1258 a live byte would need.
    ctrl(0x1002);
    EXPECT_EQ(sio_peek_stat() & 0x05u, 0x05u);
    sio_advance(5000);
    EXPECT_EQ(bytes_seen(), 0u) << "no device call";
    EXPECT_EQ(i_stat, 0u) << "no acknowledge";
    EXPECT_EQ(g_sio.bus_byte_index, 1u) << "select still high: the period keeps its owner";
}

TEST_F(SioPort, DeselectDropsAPendingAcknowledgeButKeepsAVisibleOne) {
    ctrl(0x1003);
    tx(0x01);
    // The shift is over and 70 of the 170 delay cycles remain, so the acknowledge is scheduled but
    // not yet visible when select falls.
    sio_advance(1088 + 100);
    ctrl(0x1001);
    sio_advance(5000);
    EXPECT_EQ(i_stat, 0u) << "the pending acknowledge went with the conversation";
    EXPECT_EQ(sio_peek_stat() & 0x80u, 0u);

    // Selecting again starts a new conversation, so 0x01 is once more taken as the pad's address
    // byte.
    ctrl(0x1003);
    tx(0x01);
    sio_advance(1258);
    EXPECT_EQ(stat() & 0x80u, 0x80u) << "first of two reads";
    ctrl(0x1001);
    EXPECT_EQ(stat() & 0x80u, 0x80u) << "the visible acknowledge keeps its last read";
    EXPECT_EQ(stat() & 0x80u, 0u);
}

// Both countdowns reach zero on the same cycle. If the acknowledge were served first, its record
// would carry the byte count from before this byte, and an acknowledged byte would raise a second
// interrupt 170 cycles later.
TEST_F(SioPort, ShiftEndingOnTheCycleOfAnOlderAcknowledgeReachesTheDeviceFirst) {
    struct Case {
        const char* name;
        int port;            // 1: empty port, the byte is not acknowledged
        uint32_t ack_after;  // when the old acknowledge then fires, after the shift
    } cases[] = {{"unacknowledged byte: the old acknowledge fires on the same cycle", 1, 0},
                 {"acknowledged byte: its own acknowledge replaces the old one", 0, 170}};
    for (const Case& c : cases) {
        // Each case starts from a fresh port. The pad is connected again after the init, and
        // i_stat is cleared by hand so that an interrupt from the previous case cannot satisfy the
        // checks.
        sio_init();
        sio_set_pad_connected(0, 1);
        i_stat = 0;
        // Bit 13 picks the second port, giving 0x3003 for the case without a pad.
        ctrl(uint16_t(0x1003 | (c.port ? 0x2000 : 0)));
        // An acknowledge still pending from before (a restored state can carry one) due with the shift.
        g_sio.pending_ack = 1;
        g_sio.ack_remaining = 1088;
        g_sio.pending_ack_irq_en = 1;
        uint32_t irq_idx0;
        // The index is the slot the next interrupt will fill, so ring[irq_idx0] below is the
        // record this case produces.
        const uint32_t irq_seq0 = sio_get_irq_ring(nullptr, &irq_idx0);
        const uint32_t s0 = sio_get_seq();
        tx(0x01);
        sio_advance(1087);
        EXPECT_EQ(i_stat & 0x80u, 0u) << c.name;
        sio_advance(1);
        EXPECT_EQ(sio_get_seq() - s0, 1u) << c.name;
        EXPECT_EQ(i_stat & 0x80u, c.ack_after ? 0u : 0x80u) << c.name;
        if (c.ack_after) {
            sio_advance(c.ack_after - 1);
            EXPECT_EQ(i_stat & 0x80u, 0u) << c.name;
            sio_advance(1);
            EXPECT_EQ(i_stat & 0x80u, 0x80u) << c.name;
        }
        const SioIrqRecord* ring;
        ASSERT_EQ(sio_get_irq_ring(&ring, nullptr), irq_seq0 + 1) << c.name << ": one interrupt";
        EXPECT_EQ(ring[irq_idx0].byte_seq, sio_get_seq()) << c.name << ": its context was captured after the device call";
        EXPECT_EQ(ring[irq_idx0].port, c.port) << c.name;
    }
}

TEST_F(SioPort, RegisterDecodingAndBytesNoDeviceClaims) {
    sio_write(kMode, 0x000D);
    sio_write(kBaud, 0x0088);
    ctrl(0x1003);
    EXPECT_EQ(sio_read(kMode), 0x0Du);
    EXPECT_EQ(sio_read(kBaud), 0x88u);
    sio_write(kStat, 0xFFFF);
    EXPECT_EQ(stat(), 5u) << "STAT ignores writes";
    // Odd addresses, a gap between the two ports, and SIO1's empty receive data and unwritten
    // BAUD.
    for (uint32_t a : {0x1F801041u, 0x1F801045u, 0x1F80104Bu, 0x1F80104Cu, 0x1F801050u, 0x1F80105Eu})
        EXPECT_EQ(sio_read(a), 0u) << std::hex << a;
    // The second port has no pad: its address byte reads back 0xFF without acknowledge.
    EXPECT_EQ(talk(1, {0x01, 0x42}), "FF. FF.");
    EXPECT_EQ(talk(0, {0x55}), "FF.") << "a first byte no device claims";
    EXPECT_EQ(i_stat, 0u);
}

// MODE and CTRL read back the bits the console keeps (CTRL's acknowledge and reset act on the write and read 0);
// SIO1 keeps what is written, its transmitter ready and idle, and its reset clears MODE, CTRL and BAUD.
TEST_F(SioPort, ModeAndCtrlReadBackTheConsolesBitsOnBothPorts) {
    constexpr uint32_t kMode1 = 0x1F801058u, kCtrl1 = 0x1F80105Au, kMisc1 = 0x1F80105Cu, kBaud1 = 0x1F80105Eu;
    struct Case {
        const char* name;
        uint32_t addr, write, read;
    } cases[] = {
        {"SIO0 MODE keeps bits 0-5 and 8", kMode, 0xFFFF, 0x013F},
        {"SIO0 CTRL keeps bits 0-3, 5 and 8-13", kCtrl, 0xFFAF, 0x3F2F},
        {"SIO1 MODE as written", kMode1, 0x0078, 0x0078},
        {"SIO1 MODE keeps bits 0-7", kMode1, 0xFFFF, 0x00FF},
        {"SIO1 CTRL keeps bits 0-3, 5 and 8-12", kCtrl1, 0xFFAF, 0x1F2F},
        {"SIO1 MISC as written", kMisc1, 0x1234, 0x1234},
        {"SIO1 BAUD as written", kBaud1, 0x00DC, 0x00DC},
    };
    // The CTRL cases write 0xFFAF, which is 0xFFFF without bits 4 and 6, so they neither
    // acknowledge nor reset. The cases share the ports and leave their values behind; the reset
    // checks after the loop rely on that.
    for (const Case& c : cases) {
        sio_write(c.addr, c.write);
        EXPECT_EQ(sio_read(c.addr), c.read) << c.name;
    }
    ctrl(0);
    EXPECT_EQ(sio_read(0x1F801054u), 5u) << "SIO1 STAT: ready, idle, nothing received";
    EXPECT_EQ(sio_read(0x1F801050u), 0u);
    sio_write(kCtrl1, 0x0040);
    // The OR is 0 only if all three registers are. The loop left nonzero values in them.
    EXPECT_EQ(sio_read(kMode1) | sio_read(kCtrl1) | sio_read(kBaud1), 0u) << "SIO1 reset";
    EXPECT_EQ(sio_read(kMode), 0x013Fu) << "SIO0 untouched by SIO1's reset";
}

// With bit 0 clear a data write starts no shift. It still counts as a write, and as a gated one
// too, and the CTRL value it met is recorded.
TEST_F(SioPort, GatedWritesAreCountedAndDropped) {
    const uint32_t gated0 = sio_get_tx_gated(), writes0 = sio_get_tx_writes();
    ctrl(0x1002);
    tx(0x01);
    EXPECT_EQ(sio_get_tx_gated(), gated0 + 1);
    EXPECT_EQ(sio_get_tx_writes(), writes0 + 1);
    EXPECT_EQ(sio_get_last_ctrl_on_tx(), 0x1002u);
    EXPECT_EQ(sio_cycles_to_irq(255), 0xFFFFFFFFu);
    sio_advance(5000);
    EXPECT_EQ(bytes_seen(), 0u);
}

TEST_F(SioPort, DeviceServiceCountsOnlyCallsWithElapsedTime) {
    const uint64_t called0 = sio_get_advance_called(), work0 = sio_get_advance_with_work();
    sio_advance(0);
    sio_advance(100);
    ctrl(0x1003);
    tx(0x01);
    sio_advance(100);
    // The call with 0 cycles is not counted. The one on the idle port counts as called but not as
    // work; only the last, with a byte shifting, counts as both.
    EXPECT_EQ(sio_get_advance_called() - called0, 2u);
    EXPECT_EQ(sio_get_advance_with_work() - work0, 1u);
}

TEST_F(SioPort, ByteTraceWrapsToSlotZeroAndKeepsCounting) {
    const SioTraceRecord* ring;
    uint32_t idx;
    const uint32_t seq0 = sio_get_trace(&ring, &idx);
    // The index depends on what ran before, so the distance to the end is computed. With the index
    // at 5, SIO_TRACE_RING - 5 bytes bring it back to 0.
    const uint32_t to_wrap = SIO_TRACE_RING - idx;
    // Bytes go straight to the devices, with no shift to wait for.
    for (uint32_t i = 0; i < to_wrap; ++i) sio_process_byte(0x55);
    ASSERT_EQ(sio_get_trace(nullptr, &idx), seq0 + to_wrap);
    ASSERT_EQ(idx, 0u);
    ctrl(0x3003);
    sio_process_byte(0x77);
    EXPECT_EQ(sio_get_trace(nullptr, &idx), seq0 + to_wrap + 1);
    EXPECT_EQ(idx, 1u);
    // A record's number is the count before its byte, so the first one after the wrap carries seq0
    // + to_wrap.
    EXPECT_EQ(ring[0].seq, seq0 + to_wrap);
    EXPECT_EQ(ring[0].tx, 0x77u);
    EXPECT_EQ(ring[0].rx, 0xFFu);
    EXPECT_EQ(ring[0].ctrl, 0x3003u);
}

TEST_F(SioPort, EveryThousandTwentyFourthRegisterAccessPollsTheDebugServer) {
    int first = -1;
    const int polls0 = g_debug_polls;
    // The access counter may stand anywhere when the test starts. 2048 accesses still hold exactly
    // two multiples of 1024, and the first comes no later than access 1024. Reads and writes
    // alternate: if only reads counted, there would be 1024 of them and one poll.
    for (int i = 1; i <= 2048; ++i) {
        if (i % 2) sio_read(kStat);
        else sio_write(kMode, 0);
        if (first < 0 && g_debug_polls != polls0) first = i;
    }
    EXPECT_EQ(g_debug_polls - polls0, 2);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 1024);
}

}  // namespace
