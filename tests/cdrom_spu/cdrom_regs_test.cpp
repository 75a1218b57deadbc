// The register block through the real bus and clock: the status byte, the parameter FIFO, the interrupt flag and
// its delayed, single presentation on line 2, the command queue, the shell, the volume latch and the service
// estimate the scheduler asks for.
#include <cstring>

#include "cdrom_test_util.h"

using namespace cdt;

TEST(CdromRegs, StatusByteShowsTheParameterFifoAndResponse) {
  boot();
  // The low two status bits echo the selected bank, bit 3 says the parameter FIFO is empty and bit
  // 4 that it has room. Empty therefore gives 0x08 + 0x10 = 0x18, a partly filled FIFO 0x10 and a
  // full one 0x00.
  const struct {
    const char* name;
    int params;
    uint8_t want;
  } cases[] = {
      {"empty parameter FIFO", 0, 0x18},
      {"one parameter", 1, 0x10},
      {"fifteen", 15, 0x10},
      {"full at sixteen", 16, 0x00},
      {"a seventeenth is dropped", 17, 0x00},
  };
  for (const auto& c : cases) {
    boot();
    bank(0);
    for (int i = 0; i < c.params; ++i) psx_write_byte(kReg2, uint8_t(i));
    EXPECT_EQ(psx_read_byte(kIndex), c.want) << c.name;
  }
  // The last case ran with 17 writes and no boot follows it, so the count checked here is the one
  // after the dropped byte.
  EXPECT_EQ(g_cdrom.param_count, 16) << "the FIFO holds 16";
  bank(1);
  psx_write_byte(kReg3, 0x40);
  EXPECT_EQ(psx_read_byte(kIndex), 0x18u | 1u) << "acknowledge bit 6 empties the parameter FIFO (bank 1 shown)";

  boot();
  issue(0x01);
  EXPECT_EQ(psx_read_byte(kIndex) & 0x20u, 0x20u) << "a response waits";
  EXPECT_EQ(response(), std::vector<uint8_t>{0x10}) << "GetStat without a disc";
  EXPECT_EQ(psx_read_byte(kIndex) & 0x20u, 0u);
  EXPECT_EQ(psx_read_byte(kReg1), 0u) << "an empty response FIFO reads 0";
}

TEST(CdromRegs, FlagRegisterReadsAndIdleBank1IsE0) {
  boot();
  bank(1);
  // The top three bits of the flag register read as ones, so no interrupt gives 0xE0 and a pending
  // INT3 gives 0xE0 | 3 = 0xE3.
  EXPECT_EQ(psx_read_byte(kReg3), 0xE0u) << "no interrupt";
  bank(0);
  EXPECT_EQ(psx_read_byte(kReg3), 0x1Fu) << "bank 0 shows the enable";
  issue(0x01);
  bank(1);
  EXPECT_EQ(psx_read_byte(kReg3), 0xE3u) << "INT3 pending";
  EXPECT_EQ(cdrom_read(0x1F801804u), 0u) << "outside the drive's four bytes";
}

TEST(CdromRegs, EachResponseIsRaisedOnceNeverBefore5000Cycles) {
  boot();
  const uint64_t t = now();
  command(0x01);
  run_to(t + 4999);
  EXPECT_FALSE(line2()) << "too early";
  run(1);
  EXPECT_TRUE(line2()) << "at t + 5000";
  clear_line2();
  run(200000);
  EXPECT_FALSE(line2()) << "raised only once";
  ack();
  run(200000);
  EXPECT_FALSE(line2()) << "nothing after the acknowledge";
}

TEST(CdromRegs, APartialAcknowledgeKeepsTheLatch) {
  boot();
  ASSERT_EQ(issue(0x01), 3);
  clear_line2();
  // The acknowledge clears just the bits written: 3 & ~1 leaves 2, which still counts as a pending
  // interrupt and holds back the next command.
  ack(0x01);
  EXPECT_EQ(flag(), 2) << "bit 0 of 3 acknowledged";
  clear_line2();
  command(0x19, {0x20});  // queued behind the remaining flag bits
  run(100000);
  EXPECT_FALSE(line2()) << "the latch holds: no second raise for the same response";
  EXPECT_NE(psx_read_byte(kIndex) & 0x80u, 0u) << "the command still waits";
  ack(0x02);
  EXPECT_EQ(wait_irq(), 3) << "the queued command runs once the flag is clear";
  // GetStat's byte was never read, yet only the four bytes of the queued command come out, so its
  // response replaces the old one instead of being appended.
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
}

TEST(CdromRegs, ACommandWrittenWhileTheFlagIsSetRunsAfterTheAcknowledgeWithItsOwnParameters) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  ASSERT_EQ(issue(0x01), 3);
  // The parameters are BCD minute, second and frame: (0 * 60 + 2) * 75 + 10 - 150 = 10.
  command(0x02, {0x00, 0x02, 0x10});  // Setloc to LBA 10, queued
  EXPECT_EQ(psx_read_byte(kIndex) & 0x80u, 0x80u) << "status bit 7 while queued";
  EXPECT_EQ(g_cdrom.param_count, 0) << "its parameters went with it";
  bank(0);
  // Written after the command was queued, this byte must stay out of Setloc's parameters. The LBA
  // of 10 below proves that the queue keeps its own copy.
  psx_write_byte(kReg2, 0x99);  // a parameter of a later command
  EXPECT_EQ(cdrom_get_setloc_lba(), -1) << "not yet run";
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02}) << "the first response is still GetStat's";
  ack();
  EXPECT_EQ(psx_read_byte(kIndex) & 0x80u, 0u);
  EXPECT_EQ(cdrom_get_setloc_lba(), 10) << "ran with 00 02 10";
  EXPECT_EQ(wait_irq(), 3);
}

TEST(CdromRegs, DisabledInterruptsRaiseNothingButTheBytesStillRead) {
  boot();
  bank(1);
  psx_write_byte(kReg2, 0x00);
  command(0x01);
  run(50000);
  EXPECT_FALSE(line2());
  EXPECT_EQ(flag(), 3) << "the flag is set all the same";
  EXPECT_EQ(response(), std::vector<uint8_t>{0x10});
}

TEST(CdromRegs, ANewCommandCancelsMotorOnsSecondResponse) {
  for (bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "GetStat before INT2" : "MotorOn alone");
    boot();  // no disc: the motor is off
    exchange(0x07);
    if (interrupted) exchange(0x01);
    // Both variants wait the same 40000 cycles, so the missing INT2 comes from the command in
    // between and not from a shorter wait.
    run(30000 + 10000);
    if (interrupted) {
      EXPECT_FALSE(line2()) << "no INT2 after the cancel";
    } else {
      EXPECT_EQ(flag(), 2);
      EXPECT_EQ(response(), std::vector<uint8_t>{0x12}) << "motor on";
    }
  }
}

TEST(CdromRegs, ServiceEstimate) {
  boot();
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "idle";
  command(0x01);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 5000u) << "until the response is presented";
  // Bit 2 of the mask is the drive's own interrupt line. With it masked off, the drive gives the
  // scheduler no reason to stop early, and the answer is the same 0xFFFFFFFF as when idle.
  EXPECT_EQ(cdrom_cycles_to_irq(~4u), 0xFFFFFFFFu) << "without mask bit 2";
  run(5000);
  ASSERT_TRUE(line2());
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "raised: nothing left to do until the acknowledge";
  ack();
  tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
  setloc(21);
  command(0x06);
  // The acknowledge follows the command without running the clock, so the estimate still shows the
  // whole distance to the first sector.
  ack();
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), uint32_t(2 * kP1)) << "the first sector";
  EXPECT_EQ(cdrom_cycles_to_irq(~4u), 0xFFFFFFFFu) << "without mask bit 2, even while reading";
}

TEST(CdromRegs, ShellOpenInterruptWaitsForTheAcknowledgeAndTheShellBitIsReportedOnce) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  ASSERT_EQ(issue(0x01), 3);
  cdrom_lid_open();
  EXPECT_FALSE(cdrom_has_disc());
  EXPECT_EQ(flag(), 3) << "the open interrupt waits";
  ack();
  EXPECT_EQ(wait_irq(), 5);
  // 0x11 is the shell bit 0x10 with the error bit 0x01, and 0x08 is the error code for an opened
  // shell.
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
  ack();
  run(67737600);
  EXPECT_TRUE(cdrom_has_disc()) << "closed two seconds later";
  EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x12}) << "motor on and the shell bit, once";
  EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x02});
}

TEST(CdromRegs, VolumesTakeEffectOnlyThroughTheApplyBit) {
  boot();
  bank(2);
  psx_write_byte(kReg2, 0x11);  // left to left
  psx_write_byte(kReg3, 0x22);  // left to right
  bank(3);
  psx_write_byte(kReg2, 0x33);  // right to left
  psx_write_byte(kReg1, 0x44);  // right to right
  // The order in memory is left to left, left to right, right to left, right to right, so unity
  // has 0x80 at both ends.
  const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80}, set[4] = {0x11, 0x22, 0x33, 0x44};
  psx_write_byte(kReg3, 0x1F);  // without bit 5
  EXPECT_EQ(std::memcmp(g_cdrom.cd_decode_vol, unity, 4), 0) << "not applied without bit 5";
  psx_write_byte(kReg3, 0x20);
  EXPECT_EQ(std::memcmp(g_cdrom.cd_decode_vol, set, 4), 0) << "applied";
  cdrom_init(nullptr);
  EXPECT_EQ(std::memcmp(g_cdrom.cd_decode_vol, set, 4), 0) << "reset keeps the volumes";
  // Since a reset keeps the volumes, boot alone would carry 11 22 33 44 into later tests of the
  // same process. Both the pending and the applied set have to be put back.
  std::memcpy(g_cdrom.cd_pending_vol, unity, 4);  // the next test starts from the power-on mix
  std::memcpy(g_cdrom.cd_decode_vol, unity, 4);
}
