// The SPU's clock and register file: what catch-up mixes for elapsed guest time, what each register reads back,
// what key on and key off do, and the address-hit interrupt (line 9) with its latch.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

class SpuClock : public SpuTest {};

TEST_F(SpuClock, WholeFramesOfElapsedCyclesAreMixedAndTheRemainderWaits) {
  struct Case {
    const char* name;
    uint64_t cycles;
    uint64_t frames;
  } cases[] = {{"767 cycles: nothing yet", 767, 0}, {"768 cycles: one frame", 768, 1}, {"1600 cycles: two", 1600, 2}};
  for (const Case& c : cases) {
    // SetUp is called again by hand so that a case starts with no frames and no leftover cycles
    // from the one before. After the last case 64 cycles are still waiting, and the lines below
    // build on them.
    SetUp();
    advance(c.cycles);
    spu_catch_up();
    EXPECT_EQ(g_spu_mix.render_frames, c.frames) << c.name;
  }
  // 1600 = 2 x 768 + 64: 704 more cycles complete the third frame, 703 would not.
  advance(703);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, 2u) << "64 + 703 cycles are not a frame";
  advance(1);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, 3u) << "the 64 left over count towards the next frame";
}

TEST_F(SpuClock, AClockGoingBackResynchronisesWithoutFrames) {
  // 13 frames take 9984 cycles and leave 16 waiting.
  advance(10000);
  spu_catch_up();
  ASSERT_EQ(g_spu_mix.render_frames, 13u);
  psx_cycle_count = 5000;
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, 13u) << "going back mixes nothing";
  // The 16 cycles left from before the jump must be forgotten: if they still counted, 16 + 767 =
  // 783 would already make a frame.
  advance(767);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, 13u) << "frames count from the new position";
  advance(1);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, 14u);
}

uint64_t s_frames_seen_in_gate;
// The gate runs inside spu_catch_up, after the due frames are worked out and before they are
// counted. That makes it the place to try a nested call, and the count it stores must still be 0.
int nested_gate(uint64_t, uint64_t, uint64_t) {
  psx_cycle_count += 768 * 10;  // more time passes while the gate runs ...
  spu_catch_up();               // ... but a nested catch-up must not mix it now
  s_frames_seen_in_gate = g_spu_mix.render_frames;
  return 0;
}

TEST_F(SpuClock, ANestedCatchUpReturnsAtOnce) {
  spu_set_output_gate(nested_gate);
  advance(768 * 3);
  spu_catch_up();
  EXPECT_EQ(s_frames_seen_in_gate, 0u) << "the nested call produced nothing";
  EXPECT_EQ(g_spu_mix.render_frames, 3u) << "the outer call produced what was due when it started";
  // The gate is removed first, as it would add another ten frames of time during the next call.
  // What is left is then exactly 3 + 10 = 13 frames.
  spu_set_output_gate(nullptr);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, 13u) << "the time that passed meanwhile is mixed by the next call";
}

class SpuRegisters : public SpuTest {};

// Both registers count units of 8 bytes and the low bit of the unit is dropped: 0x0101 x 8 = 0x808
// becomes 0x800, and 0x0203 x 8 = 0x1018 becomes 0x1010.
TEST_F(SpuRegisters, KeyOnStartsAtTheStartRegisterAlignedTo16Bytes) {
  w(voice_reg(0, SPU_VR_START), 0x0101);
  w(voice_reg(0, SPU_VR_REPEAT), 0x0203);
  key_on(1);
  EXPECT_EQ(g_spu.voices[0].cur_addr, 0x800u);
  EXPECT_EQ(g_spu.voices[0].repeat_addr, 0x1010u);
  EXPECT_EQ(g_spu.voices[0].index, 28) << "the next sample decodes the first block";
  EXPECT_EQ(g_spu.voices[0].active, 1);
  auto on = events_of(SPU_EVENT_KEYON);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].addr, 0x800u);
  EXPECT_EQ(on[0].voice, 0u);
  EXPECT_EQ(g_spu.key_on_count, 1u);
  EXPECT_EQ(r(kKonLo), 1u) << "the key-on register reads as written";
}

TEST_F(SpuRegisters, RepeatAddressTakesEffectAtOnce) {
  // 0x1235 x 8 = 0x91A8, aligned down to 0x91A0. The voice takes it without a key on, while the
  // register keeps the unaligned value for reading.
  w(voice_reg(5, SPU_VR_REPEAT), 0x1235);
  EXPECT_EQ(g_spu.voices[5].repeat_addr, 0x91A0u);
  EXPECT_EQ(r(voice_reg(5, SPU_VR_REPEAT)), 0x1235u);
}

TEST_F(SpuRegisters, KeyOffReleasesActiveVoicesOnly) {
  voice(2, 0x1000, 0x1000, 0x0000, 0x0000);
  voice(3, 0x1000, 0x1000, 0x0000, 0x0000);
  // Only voice 2 is started, so the key off below names one playing and one idle voice. The idle
  // one must stay in phase 0 and leave no event, yet the latch keeps both bits (0x0C).
  key_on(1u << 2);
  key_off((1u << 2) | (1u << 3));
  EXPECT_EQ(g_spu.voices[2].env_phase, 3u);
  EXPECT_EQ(g_spu.voices[3].env_phase, 0u);
  auto off = events_of(SPU_EVENT_KEYOFF);
  ASSERT_EQ(off.size(), 1u) << "voice 3 was not playing: nothing recorded";
  EXPECT_EQ(off[0].voice, 2u);
  EXPECT_EQ(off[0].addr, 0x1000u);
  EXPECT_EQ(g_spu.koff_latch, 0x0Cu);
}

// The key registers hold 16 voices in the low half and the rest in the high half, so voice 20 is
// bit 4 of the high one. The latch joins the halves into one mask.
TEST_F(SpuRegisters, HighKeyRegistersReachVoices16To23) {
  voice(20, 0x2000, 0x1000, 0, 0);
  key_on(1u << 20);
  EXPECT_EQ(g_spu.voices[20].active, 1);
  EXPECT_EQ(g_spu.kon_latch, 1u << 20);
  key_off(1u << 20);
  EXPECT_EQ(g_spu.voices[20].env_phase, 3u);
}

TEST_F(SpuRegisters, FixedVolumeIsTheRegisterTimesTwoAsASignedValue) {
  // 0x4000 x 2 = 0x8000, which as a signed 16-bit level is -0x8000. This is the only way a fixed
  // register reaches the full negative volume.
  w(voice_reg(0, SPU_VR_VOL_L), 0x4000);
  EXPECT_EQ(g_spu.sweep_voice_env[0][0].level, -0x8000);
  EXPECT_EQ(r(kCurVoice0), 0x8000u);
  EXPECT_EQ(r(voice_reg(0, SPU_VR_VOL_L)), 0x4000u) << "the volume register reads as stored in fixed mode";
}

TEST_F(SpuRegisters, SweepModeVolumesReadTheirCurrentLevel) {
  w(kSpucnt, 0x8000);
  voice(0, 0x1000, 0x1000, 0, 0, 0x8020, 0x3000);  // left: sweep, linear, increasing, rate 0x20 (+56 a sample)
  w(kMainVolL, 0x8020);
  w(kMainVolR, 0x1234);
  key_on(1);  // a voice must run for the voice sweeps to step
  // Ten steps of +56 from level 0 give the 560 expected from the sweeping registers. The fixed
  // ones beside them do not move.
  frames(10);
  EXPECT_EQ(r(voice_reg(0, SPU_VR_VOL_L)), 560u);
  EXPECT_EQ(r(kCurVoice0), 560u);
  EXPECT_EQ(r(voice_reg(0, SPU_VR_VOL_R)), 0x3000u);
  EXPECT_EQ(r(kCurVoice0 + 2), 0x6000u) << "current volume of a fixed register: the register x 2";
  EXPECT_EQ(r(kMainVolL), 560u);
  EXPECT_EQ(r(kCurMainL), 560u);
  EXPECT_EQ(r(kMainVolR), 0x1234u);
  EXPECT_EQ(r(kCurMainR), 0x2468u);
  // Rewriting a sweep register keeps the level and restarts the counter.
  w(voice_reg(0, SPU_VR_VOL_L), 0x807F);
  EXPECT_EQ(g_spu.sweep_voice_env[0][0].level, 560);
  EXPECT_EQ(g_spu.sweep_voice_env[0][0].counter, 0u);
}

TEST_F(SpuRegisters, EnvelopeRegisterReadsTheLiveEnvelope) {
  w(kSpucnt, 0x8000);
  voice(0, 0x1000, 0x1000, 0x2000 /* attack linear, rate 0x20: +56 a sample */, 0);
  // The attack starts from level 0, so five frames at +56 give 280.
  key_on(1);
  frames(5);
  EXPECT_EQ(r(voice_reg(0, SPU_VR_ENV)), 280u);
  w(voice_reg(0, SPU_VR_ENV), 0x1234);
  EXPECT_EQ(g_spu.voices[0].env_level, 280u) << "writing the envelope register has no effect";
  EXPECT_EQ(r(voice_reg(0, SPU_VR_ENV)), 280u);
}

TEST_F(SpuRegisters, SpustatMirrorsControlBitsTheLatchAndTheCaptureHalf) {
  // The low six bits 0x3F are copied, and bit 5 appears once more as bit 7: 0x3F + 0x80 = 0xBF.
  // With 0x801F bit 5 is clear, so bit 7 goes too.
  w(kSpucnt, 0x803F);
  EXPECT_EQ(r(kSpustat), 0x00BFu) << "bits 0-5 from SPUCNT, bit 7 = SPUCNT bit 5";
  w(kSpucnt, 0x801F);
  EXPECT_EQ(r(kSpustat), 0x001Fu);
  // The latch is set by hand, which tests the status bit without an address hit, and put back
  // before the capture part.
  g_spu.irq_flag = 1;
  EXPECT_EQ(r(kSpustat) & 0x40u, 0x40u) << "bit 6 is the interrupt latch";
  g_spu.irq_flag = 0;
  w(kSpucnt, 0x8000);
  // The capture position moves 2 bytes a frame through streams of 0x400 bytes. 255 frames reach
  // byte 510, still the first half; the 256th reaches 512, where the second half begins.
  frames(255);
  EXPECT_EQ(r(kSpustat) & 0x800u, 0u);
  frames(1);
  EXPECT_EQ(r(kSpustat) & 0x800u, 0x800u) << "bit 11 after 256 samples";
  frames(255);
  EXPECT_EQ(r(kSpustat) & 0x800u, 0x800u);
  frames(1);
  EXPECT_EQ(r(kSpustat) & 0x800u, 0u) << "and clear again after 512";
}

TEST_F(SpuRegisters, EndFlagsReadTheLatchAndIgnoreWrites) {
  // Set straight in the state with a different value in each half, so that swapped or merged
  // registers would show.
  g_spu.endx_latch = 0x00ABCDEFu;
  w(kEndxLo, 0);
  EXPECT_EQ(r(kEndxLo), 0xCDEFu);
  EXPECT_EQ(r(kEndxHi), 0x00ABu);
}

TEST_F(SpuRegisters, OutsideTheMapWritesAreIgnoredReadsGiveZeroAndBothCatchUp) {
  // One whole frame is due at the access, so the frame count tells whether a write that stores
  // nothing still brought the SPU up to date.
  advance(768);
  w(kCurVoice0, 0x1234);
  EXPECT_EQ(g_spu_mix.render_frames, 1u) << "the ignored write caught up";
  EXPECT_EQ(r(kCurVoice0), 0u) << "0x1F801E00 is the current volume, not a store";
  advance(768);
  EXPECT_EQ(r(0x1F801E60u), 0u);
  EXPECT_EQ(g_spu_mix.render_frames, 2u) << "the read of an unmapped address caught up";
  EXPECT_EQ(r(0x1F801FFEu), 0u);
}

TEST_F(SpuRegisters, PlainRegistersStoreWhatIsWrittenThroughTheBus) {
  psx_write_half(0x1F801DACu, 0x0004);  // transfer control
  psx_write_half(kCdVolL, 0x7FFF);
  // A word write to a 16-bit register must store its low half, which the half-word read below gets
  // back.
  psx_write_word(reverb_reg(SPU_REG_VLIN), 0x1234);
  EXPECT_EQ(psx_read_half(0x1F801DACu), 0x0004u);
  EXPECT_EQ(psx_read_half(kCdVolL), 0x7FFFu);
  EXPECT_EQ(psx_read_half(reverb_reg(SPU_REG_VLIN)), 0x1234u);
  w(kMbase, 0x1000);
  // mBASE counts units of 8 bytes: 0x1000 x 8 = 0x8000.
  EXPECT_EQ(g_spu.rev_cur, 0x8000u) << "writing mBASE moves the reverb position";
}

class SpuInterrupt : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    // Cleared after the base set-up, so a bit raised in an earlier test or case cannot pass for a
    // new interrupt.
    i_stat = 0;
  }
  // 0x200 is bit 9 of the status word, the SPU's interrupt line.
  static bool raised() { return (i_stat & 0x200u) != 0; }
  static uint32_t irq_events() { return uint32_t(events_of(SPU_EVENT_IRQ).size()); }
};

TEST_F(SpuInterrupt, ADmaWordRaisesOnlyWhenItCoversTheIrqUnit) {
  struct Case {
    const char* name;
    int fifo_writes;  // from 0x7F8
    bool raised;
  } cases[] = {{"word at 0x7FC covers unit 0xFF only", 2, false}, {"word at 0x7FE covers 0xFF and 0x100", 3, true}};
  for (const Case& c : cases) {
    SetUp();
    w(kIrqAddr, 0x100);
    w(kSpucnt, 0x8040);
    // Unit 0xFF is byte 0x7F8 and a FIFO write moves on by 2 bytes. Two writes lead to 0x7FC,
    // whose word ends at 0x7FF; three lead to 0x7FE, whose word runs to 0x801 and so enters unit
    // 0x100.
    w(kTransferAddr, 0xFF);
    for (int i = 0; i < c.fifo_writes; i++) w(kFifo, 0);
    ASSERT_FALSE(raised()) << c.name << ": the FIFO writes stay in unit 0xFF";
    spu_dma_write(0x11223344u);
    EXPECT_EQ(raised(), c.raised) << c.name;
    if (c.raised) {
      auto e = events_of(SPU_EVENT_IRQ);
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].addr, 0x800u) << "the detail is the unit's byte address";
      // A transfer belongs to no voice, so the event carries 0xFF in place of a voice number.
      EXPECT_EQ(e[0].voice, 0xFFu);
      EXPECT_EQ(r(kSpustat) & 0x40u, 0x40u);
    }
  }
}

TEST_F(SpuInterrupt, OneInterruptUntilSpucntBit6IsWrittenZero) {
  w(kIrqAddr, 0x100);
  w(kTransferAddr, 0x100);
  w(kSpucnt, 0x8040);
  EXPECT_TRUE(raised()) << "enabling with the transfer address on the unit raises at once";
  EXPECT_EQ(irq_events(), 1u);
  i_stat = 0;
  // Writing bit 6 as 1 again is not an acknowledgement. The latch holds, so neither the address
  // write nor the DMA word on the watched unit raises the line.
  w(kSpucnt, 0x8040);
  w(kTransferAddr, 0x100);
  spu_dma_write(0);
  EXPECT_FALSE(raised()) << "latched: no further interrupt";
  EXPECT_EQ(irq_events(), 1u);
  w(kSpucnt, 0x8000);
  EXPECT_EQ(g_spu.irq_flag, 0u);
  // With bit 6 at 0 this write raises nothing. The check happens at the enabling write after it,
  // which brings the event count to 2.
  w(kTransferAddr, 0x100);
  w(kSpucnt, 0x8040);
  EXPECT_TRUE(raised()) << "acknowledged and enabled again: it raises";
  EXPECT_EQ(irq_events(), 2u);
}

TEST_F(SpuInterrupt, WritingTheIrqAddressChecksTheTransferAddress) {
  // The transfer address is set and the interrupt enabled while the watched address is still
  // elsewhere, so only the later write to the interrupt address can cause the hit.
  w(kTransferAddr, 0x345);
  w(kSpucnt, 0x8040);
  EXPECT_FALSE(raised());
  w(kIrqAddr, 0x345);
  EXPECT_TRUE(raised());
}

// The voice starts at 0x1000, unit 0x200, and a 16-byte block covers two units. At pitch 0x1000
// one sample is used per frame, so the 28 samples of the first block last 28 frames and the fetch
// of unit 0x202 falls in frame 29.
TEST_F(SpuInterrupt, BlockFetchesCheckTheirSixteenBytes) {
  struct Case {
    const char* name;
    uint16_t unit;
    uint32_t frames_to_raise;
  } cases[] = {{"second unit of the first block", 0x201, 1}, {"first unit of the second block", 0x202, 29}};
  for (const Case& c : cases) {
    SetUp();
    // Parked far from the watched units, because enabling the interrupt also checks the transfer
    // address and would raise too early.
    w(kTransferAddr, 0x4000);
    w(kIrqAddr, c.unit);
    w(kSpucnt, 0x8040);
    voice(0, 0x1000, 0x1000, 0, 0);
    key_on(1);
    // For the first case this is zero frames: nothing may be raised by the key on alone.
    frames(c.frames_to_raise - 1);
    EXPECT_FALSE(raised()) << c.name;
    frames(1);
    EXPECT_TRUE(raised()) << c.name;
  }
}

TEST_F(SpuInterrupt, CaptureWritesCheckEachOfTheirFourStreams) {
  // cdL, cdR, voice 1 and voice 3 go to +0, +0x400, +0x800, +0xC00; the capture position moves 2 bytes a frame, so
  // the second unit of each stream is first touched by the fifth frame.
  for (uint16_t base : {0x000, 0x400, 0x800, 0xC00}) {
    SetUp();
    w(kTransferAddr, 0x1000);
    // One unit past the start of the stream: base 0x400 gives unit 0x81, byte 0x408. Frames one to
    // four write +0 to +6 and the fifth writes +8.
    w(kIrqAddr, uint16_t(base / 8 + 1));
    w(kSpucnt, 0x8040);
    frames(4);
    EXPECT_FALSE(raised()) << "stream at +0x" << std::hex << base;
    frames(1);
    EXPECT_TRUE(raised()) << "stream at +0x" << std::hex << base;
  }
}

TEST_F(SpuInterrupt, ReverbAccessesCheckInStageOrderAndTheDelayTapAlsoWithReverbOff) {
  // mBASE 0x8000 (0x40000); mLSAME 0x10 writes at 0x40080 (unit 0x8010) after reading 0x4007E (unit 0x800F);
  // dLSAME 0x20 reads 0x40100 (unit 0x8020); mLAPF1 0x30 with dAPF1 0x08 reads 0x40140 (unit 0x8028).
  struct Case {
    const char* name;
    uint16_t unit;
    bool reverb_on, raised;
  } cases[] = {
      {"[mLSAME] is written only with reverb on", 0x8010, true, true},
      {"[mLSAME] is not written with reverb off", 0x8010, false, false},
      {"[mLSAME - 2] is read either way", 0x800F, false, true},
      {"[dLSAME] is checked even with reverb off", 0x8020, false, true},
      {"[mLAPF1 - dAPF1] is read with reverb off", 0x8028, false, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // Reverb registers count units of 8 bytes from the work area's start: 0x8000 x 8 = 0x40000,
    // and mLSAME 0x10 adds 0x80. For the all-pass tap, 0x30 - 0x08 = 0x28 units leads to 0x40140.
    w(kMbase, 0x8000);
    w(reverb_reg(SPU_REG_MLSAME), 0x10);
    w(reverb_reg(SPU_REG_DLSAME), 0x20);
    w(reverb_reg(SPU_REG_MLAPF1), 0x30);
    w(reverb_reg(SPU_REG_DAPF1), 0x08);
    for (uint32_t m : {SPU_REG_MRSAME, SPU_REG_MLDIFF, SPU_REG_MRDIFF, SPU_REG_DRSAME, SPU_REG_DLDIFF,
                       SPU_REG_DRDIFF, SPU_REG_MLCOMB1, SPU_REG_MLCOMB2, SPU_REG_MLCOMB3, SPU_REG_MLCOMB4,
                       SPU_REG_MRCOMB1, SPU_REG_MRCOMB2, SPU_REG_MRCOMB3, SPU_REG_MRCOMB4, SPU_REG_MRAPF1,
                       SPU_REG_MLAPF2, SPU_REG_MRAPF2})
      w(reverb_reg(m), 0x200);  // all elsewhere: 0x41000, reading 0x40FFE, 0x40FC0
    w(reverb_reg(SPU_REG_DAPF2), 0x08);
    w(kTransferAddr, 0x1000);
    w(kIrqAddr, c.unit);
    // Bit 7 switches the reverb's writes on, giving 0x80C0 or 0x8040. The reads and their address
    // checks go on without it.
    w(kSpucnt, uint16_t(0x8040 | (c.reverb_on ? 0x80 : 0)));
    // The reverb steps on every second frame, so an interrupt in the first one would come from
    // some other access.
    frames(1);
    ASSERT_FALSE(raised()) << c.name << ": the first frame only holds the input";
    frames(1);
    EXPECT_EQ(raised(), c.raised) << c.name;
  }
}

}  // namespace
