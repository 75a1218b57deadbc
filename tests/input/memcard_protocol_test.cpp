// The memory-card protocol (guest byte scripts through the paced port): reads, writes through to the file, FLAG,
// identify, bad checksums and frames past the card, a card gone mid-read, transactions parked across a pad poll,
// the present hold, and the transaction and hand-off records.
#include "core/psx_memory.h"
#include "memcard_fixture.h"

using namespace cardtest;
using namespace siotest;

namespace {

class MemcardProtocol : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        memcard_init(dir.c_str());
        sio_set_pad_connected(0, 1);
    }
};

// Nothing addressed while a card transaction is open: the port's state a restored snapshot can carry, and the
// only way the guest's bytes reach the routing that parks and resumes a transaction.
void release_bus() { g_sio.active_device = SIO_DEV_NONE; }

std::string send(const Bytes& bytes) {
    std::vector<Exchange> xs;
    for (uint8_t b : bytes) xs.push_back(exchange(b));
    return format(xs);
}

TEST_F(MemcardProtocol, ReadOfBlankFrameZero) {
    Bytes header(128, 0x00);
    header[0] = 0x4D;
    header[1] = 0x43;
    header[127] = 0x0E;
    EXPECT_EQ(talk(0, read_script(0)), read_replies(0x08, 0, header, 'G'));
    EXPECT_EQ(g_mc.state, 0);
}

TEST_F(MemcardProtocol, WriteGoesToTheFileAtOnceAndClearsTheFlag) {
    const Bytes data = pattern(0x11);
    const uint32_t read_done0 = sio_get_mc_read_done();
    EXPECT_EQ(talk(0, write_script(0x0123, data)), write_replies(0x08, 0x0123, 'G'));
    EXPECT_EQ(frame_of(slurp(card1), 0x0123), data) << "the file holds the frame when the end status is sent";
    EXPECT_EQ(talk(0, read_script(0x0123)), read_replies(0x00, 0x0123, data, 'G')) << "FLAG 00 after the write";
    EXPECT_EQ(sio_get_mc_read_done(), read_done0 + 1);
    EXPECT_EQ(talk(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0}), "FF+ 00+ 5A+ 5D+ 04+ 00+ 00+ 80.") << "across deselects";
    EXPECT_EQ(talk(1, {0x81, 0x53, 0, 0, 0, 0, 0, 0}), "FF+ 08+ 5A+ 5D+ 04+ 00+ 00+ 80.") << "the other card's own";
    EXPECT_EQ(frame_of(slurp(card2), 0x0123), frame_of(blank_card(), 0x0123));
}

TEST_F(MemcardProtocol, BadChecksumsAndFramesPastTheCardStoreNothing) {
    const Bytes before = slurp(card1);
    EXPECT_EQ(talk(0, write_script(5, pattern(1), 0x20)), write_replies(0x08, 5, 'N'));
    EXPECT_EQ(slurp(card1), before);
    uint8_t frame[128];
    ASSERT_EQ(memcard_read_sector(0, 5, frame), 0);
    EXPECT_EQ(Bytes(frame, frame + 128), frame_of(before, 5)) << "the image is unchanged too";
    EXPECT_EQ(talk(0, write_script(1024, pattern(2))), write_replies(0x00, 1024, 0xFF)) << "right checksum";
    EXPECT_EQ(talk(0, write_script(0x04FF, pattern(2), 1)), write_replies(0x00, 0x04FF, 0xFF)) << "wrong checksum";
    EXPECT_EQ(slurp(card1), before);
    EXPECT_EQ(talk(0, read_script(1024)), read_replies(0x00, 1024, Bytes(128, 0xFF), 0xFF));

    // The card goes away after the command byte: the frame it cannot supply reads 0xFF and ends 0xFF.
    ctrl(kCtrlTalk);
    const Bytes script = read_script(0);
    std::string got = send({script[0], script[1]});
    memcard_rebind_path(0, "");
    got += " " + send(Bytes(script.begin() + 2, script.end()));
    ctrl(0);
    EXPECT_EQ(got, read_replies(0x00, 0, Bytes(128, 0xFF), 0xFF));
}

TEST_F(MemcardProtocol, PadPollParksTheReadAndTheNextByteResumesIt) {
    const Bytes data = pattern(0x40);
    ASSERT_EQ(memcard_write_sector(0, 7, data.data()), 0);
    const Bytes script = read_script(7);
    const std::string want = read_replies(0x08, 7, data, 'G');
    ctrl(kCtrlTalk);
    std::string got = send(Bytes(script.begin(), script.begin() + 8));
    ASSERT_EQ(g_mc.state, 8);
    release_bus();
    EXPECT_EQ(send({0x01, 0x42, 0x00, 0x00, 0x00}), "FF+ 41+ 5A+ FF+ FF.") << "the pad answers in between";
    EXPECT_EQ(g_mc_slots[0].state, 8) << "the read waits in port 0's context";
    EXPECT_EQ(sio_card_protocol_active(), 1);
    release_bus();
    got += " " + send(Bytes(script.begin() + 8, script.end()));
    ctrl(0);
    EXPECT_EQ(got, want) << "the read went on where it stopped";

    // An address byte on a port whose context holds an unfinished transaction abandons it and starts again.
    const uint32_t aborts0 = sio_get_mc_abort_count();
    ctrl(kCtrlTalk);
    send({0x81, 0x52, 0x00});
    release_bus();
    send({0x01});
    release_bus();
    EXPECT_EQ(send({0x81, 0x53, 0x00, 0x00, 0x04}), "FF+ 08+ 5A+ 5D+ 04+");
    EXPECT_EQ(sio_get_mc_abort_count(), aborts0 + 1);
    EXPECT_EQ(sio_get_mc_abort_state(), 3u);
    const SioTraceRecord* trace;
    uint32_t idx;
    sio_get_trace(&trace, &idx);
    EXPECT_EQ(trace[(idx + SIO_TRACE_RING - 5) % SIO_TRACE_RING].card_abort, 1u) << "the 0x81 is marked";
    const SioTxnRecord* txns;
    uint32_t tidx;
    sio_get_card_txns(&txns, &tidx, nullptr);
    EXPECT_EQ(txns[(tidx + SIO_TXN_RING_SIZE - 1) % SIO_TXN_RING_SIZE].outcome, 2u);
    ctrl(0);

    // A transaction parked on port 1, then one of port 0's card parked too: a byte on port 1 can no longer
    // continue port 1's (the card last addressed is port 0's), and the open record closes with the other-port
    // outcome.
    ctrl(kCtrlTalk | SIO_CTRL_PORT2);
    send({0x81, 0x52, 0x00});
    release_bus();
    sio_set_pad_connected(1, 1);
    send({0x01, 0x42});
    release_bus();
    ctrl(kCtrlTalk);
    send({0x81, 0x52, 0x00});
    release_bus();
    send({0x01});
    release_bus();
    ctrl(kCtrlTalk | SIO_CTRL_PORT2);
    EXPECT_EQ(send({0x00}), "FF.");
    int32_t open = 1;
    sio_get_card_txns(&txns, &tidx, &open);
    EXPECT_EQ(txns[(tidx + SIO_TXN_RING_SIZE - 1) % SIO_TXN_RING_SIZE].outcome, 4u);
    EXPECT_EQ(txns[(tidx + SIO_TXN_RING_SIZE - 1) % SIO_TXN_RING_SIZE].port, 1u);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(g_mc_slots[1].state, 0);
    EXPECT_EQ(g_mc_slots[0].state, 3) << "port 0's transaction still waits";
    ctrl(0);
    EXPECT_EQ(sio_card_protocol_active(), 0) << "deselect ends every transaction";
}

TEST_F(MemcardProtocol, PresentHoldGivesUpAfterTenFramesWithoutAByte) {
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "no transaction";
    ctrl(kCtrlTalk);
    send({0x81, 0x52, 0x00});
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "5644800 cycles without a byte";
    send({0x00});
    EXPECT_EQ(sio_hold_present_for_card(), 1) << "a byte was exchanged";
    ctrl(0);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

TEST_F(MemcardProtocol, TransactionAndHandoffRecords) {
    const SioTxnRecord* txns;
    uint32_t idx;
    const uint32_t seq0 = sio_get_card_txns(&txns, &idx, nullptr);
    talk(0, read_script(0x0102));
    ASSERT_EQ(sio_get_card_txns(&txns, &idx, nullptr), seq0 + 1);
    const SioTxnRecord& r = txns[(idx + SIO_TXN_RING_SIZE - 1) % SIO_TXN_RING_SIZE];
    EXPECT_EQ(r.byte_count, 140u);
    EXPECT_EQ(r.outcome, 1u);
    EXPECT_EQ(r.cmd, 0x52u);
    EXPECT_EQ(r.frame, 0x0102u);
    EXPECT_EQ(r.acked_address_bytes, 1u);
    EXPECT_EQ(r.received[139], 'G');
    EXPECT_EQ(r.byte_seq_last - r.byte_seq_open, 139u);
    EXPECT_EQ(sio_get_card_txn_live(), nullptr);

    uint32_t hidx, total0, total;
    sio_get_card_handoff(&hidx, &total0);
    talk(0, {0x81, 0x52, 0x00});
    sio_get_card_txns(&txns, &idx, nullptr);
    EXPECT_EQ(txns[(idx + SIO_TXN_RING_SIZE - 1) % SIO_TXN_RING_SIZE].outcome, 6u) << "cut by select falling";
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    const CardHandoffRecord* h = sio_get_card_handoff(&hidx, &total);
    // Logging is armed by any 0x81 sent while selected: the card bytes (4) and the card's acknowledge
    // interrupts (5), then the cut read itself (1).
    const uint8_t want[6] = {4, 5, 4, 5, 5, 1};
    ASSERT_EQ(total - total0, 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h[(hidx + 256 - 6 + i) % 256].kind, want[i]) << "record " << i;
    EXPECT_EQ(h[(hidx + 255) % 256].value, 0x52u);
    EXPECT_EQ(h[(hidx + 256 - 4) % 256].value, 0x52u) << "the transmitted byte";
    psx_write_word(0x1F801074u, 0x80);  // the core's I_MASK write reports the change
    psx_write_word(0x1F801074u, 0x01);
    h = sio_get_card_handoff(&hidx, &total);
    EXPECT_EQ(h[(hidx + 254) % 256].kind, 2u);
    EXPECT_EQ(h[(hidx + 255) % 256].kind, 3u);
    EXPECT_EQ(h[(hidx + 255) % 256].i_mask, 0x01u);
    EXPECT_EQ(sio_card_handoff_cap(), 256u);
}

}  // namespace
