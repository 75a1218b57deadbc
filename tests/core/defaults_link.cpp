// The machine's group linked alone, without the floors above it: every name the core calls resolves, and with its
// hook tables empty nothing pretends a device did something.
#include <gtest/gtest.h>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "support/guest_machine.h"

TEST(MachineAlone, CoreRunsWithoutTheFloorsAbove) {
    tovrik_boot_guest_machine();

    // The GPU exists and stands in for itself: GPUSTAT shows its always-ready bits.
    EXPECT_EQ(psx_read_word(0x1F801814u) & 0x14000000u, 0x14000000u);
    // So does the CD-ROM: its status byte shows an empty parameter FIFO and no response.
    EXPECT_EQ(psx_read_byte(0x1F801800u), 0x18u);
    EXPECT_EQ(psx_read_half(0x1F801C00u), 0u);
    psx_write_word(0x1F801810u, 0xE1000000u);
    // A CD-ROM DMA without a drive waits instead of completing.
    psx_write_word(0x1F8010F0u, 0x0FEDCBA9u);
    psx_write_word(0x1F8010B8u, 0x11000000u);
    psx_advance_cycles(100000);
    psx_devices_service_to_now();
    EXPECT_NE(psx_read_word(0x1F8010B8u) & (1u << 24), 0u);
    // Frames still come from the core's own vblank.
    psx_advance_cycles(g_psx_vblank_cycles);
    psx_devices_service_to_now();
    EXPECT_GE(g_vblank_raise_count, 1u);
}
