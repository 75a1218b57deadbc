// SIO0 diagnostics read from another thread: the freeze watchdog samples the counters and freeze facts while the
// guest thread drives the port, without locks on either side.
#include <atomic>
#include <thread>

#include "sio_fixture.h"

using namespace siotest;

namespace {

using SioDiag = SioTest;

TEST_F(SioDiag, WatchdogReadsOfCountersAndFreezeFactsNeverTorn) {
    sio_set_pad_connected(0, 1);
    std::atomic<bool> done{false};
    std::atomic<int> samples{0}, bad{0};
    const uint32_t writes0 = sio_get_tx_writes();
    std::thread watchdog([&] {
        uint32_t last = 0;
        while (!done.load()) {
            int32_t pending, countdown, card;
            uint16_t st, ct;
            sio_get_freeze_diag(&pending, &countdown, &st, &ct, &card);
            const uint32_t w = sio_get_tx_writes();
            if (w < last || (ct & ~0x3013u) != 0 || (st & ~0x287u) != 0 || card != 0) bad.fetch_add(1);
            last = w;
            (void)sio_get_tx_gated();
            (void)sio_get_advance_called();
            samples.fetch_add(1);
        }
    });
    for (int round = 0; round < 2000 || samples.load() < 100; ++round) {
        talk(round & 1, {0x01, 0x42, 0x00, 0x00, 0x00});
        ctrl(0x1013);
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(sio_get_tx_writes() - writes0, 2000u * 5u);
}

}  // namespace
