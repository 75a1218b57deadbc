// The SIO tests' fixture: a booted guest machine with a freshly reset port, register helpers, and byte exchanges
// through the paced model with their replies written as text ("FF+ 41+ 5A." : reply byte, '+' acknowledged).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/psx_devices.h"
#include "input/sio.h"
#include "input/sio_internal.h"
#include "support/guest_machine.h"

namespace siotest {

constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kMode = 0x1F801048u, kCtrl = 0x1F80104Au,
                   kBaud = 0x1F80104Eu;
// Transmit enable, select and acknowledge interrupt enable; bit 13 picks the second port.
constexpr uint16_t kCtrlTalk = 0x1003;

inline void ctrl(uint16_t v) { sio_write(kCtrl, v); }
inline void tx(uint8_t b) { sio_write(kData, b); }
inline uint8_t rx() { return uint8_t(sio_read(kData)); }
inline uint16_t stat() { return uint16_t(sio_read(kStat)); }

struct Exchange {
    uint8_t reply;
    bool ack;
};

// One byte through the paced model: the reply after its shift, then whether the acknowledge shows 170 cycles
// later (which the guest then clears with CTRL bit 4, as its handler does).
inline Exchange exchange(uint8_t b) {
    tx(b);
    sio_advance(kSioShiftCycles);
    const uint8_t reply = rx();
    sio_advance(kSioAckDelayCycles);
    const bool ack = (sio_peek_stat() & SIO_STAT_ACK) != 0;
    if (ack) ctrl(uint16_t(sio_peek_ctrl() | SIO_CTRL_ACK));
    i_stat = 0;
    return {reply, ack};
}

inline std::string format(const std::vector<Exchange>& xs) {
    std::string s;
    for (const Exchange& x : xs) {
        char b[8];
        std::snprintf(b, sizeof b, "%s%02X%c", s.empty() ? "" : " ", x.reply, x.ack ? '+' : '.');
        s += b;
    }
    return s;
}

// One conversation with the device on `port`: select, the bytes, deselect.
inline std::string talk(int port, const std::vector<uint8_t>& bytes) {
    ctrl(uint16_t(kCtrlTalk | (port ? SIO_CTRL_PORT2 : 0)));
    std::vector<Exchange> xs;
    for (uint8_t b : bytes) xs.push_back(exchange(b));
    ctrl(0);
    return format(xs);
}

class SioTest : public ::testing::Test {
protected:
    void SetUp() override {
        tovrik_boot_guest_machine();
        sio_init();
        i_stat = 0;
        i_mask = 0;
        seq0 = sio_get_seq();
    }
    // Bytes given to devices since the test began (the counter lives for the process).
    uint32_t bytes_seen() const { return sio_get_seq() - seq0; }
    uint32_t seq0 = 0;
    void TearDown() override {
        sio_init();
        i_stat = 0;
        i_mask = 0;
    }
};

}  // namespace siotest
