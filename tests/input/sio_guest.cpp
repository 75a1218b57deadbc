// SIO0 end to end: the sio_pad guest program polls pad 1 and the empty port 2 through the registers, with its own
// interrupt handler, run by the guest session on the real bus, clock and interrupt delivery.
#include <gtest/gtest.h>

#include "guest_results.h"
#include "host/guest_session.h"
#include "input/sio.h"

namespace {

uint32_t peek(uint32_t addr) {
    uint32_t v = 0xDEADBEEFu;
    EXPECT_TRUE(Tovrik::guest_session_peek(addr, &v)) << std::hex << addr;
    return v;
}

TEST(SioGuest, ProgramPollsPadOneThroughTheRegistersWithInterruptSeven) {
    // The session resets memory and the clock, not the port: the host plugs the pad as the front end does.
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xBFFF);  // Cross held (bit 14 clear)
    Tovrik::GuestSessionOptions o;
    o.title = Tovrik::GuestTitleMode::Off;
    o.max_cycles = 20000000;
    const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(TOVRIK_GUEST_DIR "/sio_pad.exe", o);
    ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error << " after " << r.cycles << " cycles";
    ASSERT_EQ(peek(GUEST_SIO_DONE), GUEST_DONE_MAGIC);
    const uint32_t want[5] = {0xFF, 0x41, 0x5A, 0xFF, 0xBF};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(peek(GUEST_SIO_REPLIES + 4 * i), want[i]) << "reply " << i;
    EXPECT_EQ(peek(GUEST_SIO_P1_IRQS), 4u) << "one interrupt per acknowledged byte, none after the last";
    EXPECT_EQ(peek(GUEST_SIO_P2_REPLY), 0xFFu) << "nothing answers on port 2";
    EXPECT_EQ(peek(GUEST_SIO_P2_IRQS), 0u);
}

}  // namespace
