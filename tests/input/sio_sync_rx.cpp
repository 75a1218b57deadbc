// The synchronous pad model (PSX_SIO_PAD_SYNC_RX=1): the port reads the switch once, so it runs in a test
// program of its own that sets it before any byte is sent.
#include <cstdlib>

#include "sio_fixture.h"

using namespace siotest;

namespace {

const int s_env = setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);

class SioSyncRx : public SioTest {
protected:
    void SetUp() override {
        ASSERT_EQ(s_env, 0);
        SioTest::SetUp();
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(SioSyncRx, PadRepliesAtOnceAndInterruptsAfterTheFullByteTime) {
    ctrl(0x1003);
    tx(0x01);
    EXPECT_EQ(bytes_seen(), 1u) << "the pad answered inside the write";
    EXPECT_EQ(sio_peek_stat() & 0x85u, 0u) << "acknowledge and transmitter bits wait for the delay";
    EXPECT_EQ(sio_cycles_to_irq(255), 1258u);
    EXPECT_EQ(rx(), 0xFFu);
    tx(0x42);
    EXPECT_EQ(rx(), 0x41u) << "the next pad byte too, without waiting";
    EXPECT_EQ(sio_cycles_to_irq(255), 1258u) << "its acknowledge replaced the first one";
    sio_advance(1257);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    sio_advance(1);
    EXPECT_EQ(i_stat & 0x80u, 0x80u);
    EXPECT_EQ(stat() & 0x280u, 0x280u);

    // Without CTRL bit 12 the acknowledge shows at once and nothing is scheduled.
    uint32_t audit0[21], audit1[21];
    sio_get_card_arm_audit(audit0);
    ctrl(0x0003);
    tx(0x00);
    EXPECT_EQ(rx(), 0x5Au);
    EXPECT_EQ(sio_peek_stat() & 0x85u, 0x85u);
    EXPECT_EQ(sio_cycles_to_irq(255), 0xFFFFFFFFu);
    sio_get_card_arm_audit(audit1);
    EXPECT_EQ(audit1[7] - audit0[7], 1u) << "pad class: one byte";
    EXPECT_EQ(audit1[7 + 3] - audit0[7 + 3], 1u) << "pad class: acknowledged with CTRL bit 12 clear";
    EXPECT_EQ(audit1[7 + 4], 0x0003u) << "CTRL at the write";
}

TEST_F(SioSyncRx, BytesThatAreNotThePadsStayPaced) {
    ctrl(0x1003);
    tx(0x81);
    EXPECT_EQ(bytes_seen(), 0u);
    EXPECT_EQ(sio_cycles_to_irq(255), 1088u);
    sio_advance(1088);
    EXPECT_EQ(bytes_seen(), 1u);
    EXPECT_EQ(rx(), 0xFFu);
}

}  // namespace
