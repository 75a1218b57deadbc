// The SPU snapshot: its sizes, the mixer clock across a save and load, a round trip that reproduces a second of
// output, the private voices of the two forms, the fields a restore refuses, and the part digests.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Exercises saving and restoring the SPU as a flat byte image. snapshot() sizes a buffer from the
// current state and fills it, put32() patches a field in such a buffer, and busy() sets up sound
// with noise, reverb and a volume sweep so that a faulty restore shows. The tests then read images
// back through spu_snapshot_read() and compare output, fields or a second image. Sound RAM is not
// part of the image, and a restore takes up the frame clock from the psx_cycle_count of that
// moment, so a test that replays output has to put both back itself.
class SpuSnapshot : public SpuTest {
 protected:
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    return s;
  }
  static void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = uint8_t(v >> (8 * i));
  }
  // Eight looping voices on varied blocks (one of them noise), reverb on.
  static void busy() {
    uint32_t seed = 99;
    for (uint32_t a = 0x1000; a < 0x3000; a += 16) {
      std::vector<uint8_t> b(16);
      for (auto& x : b) x = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
      // The mask keeps bit 6 and bits 0, 1 and 3: filter 0 or 4 and a shift of at most 11, so no
      // header falls into the clamped range.
      b[0] &= 0x4B;
      // Eight blocks form a loop: the first carries loop start (0x04), the eighth loop end with
      // repeat (0x03). Voices start 0x400 bytes, or 64 blocks, apart, so they begin on a loop
      // start.
      b[1] = (a & 0x70) == 0x70 ? 0x03 : (a & 0x70) == 0 ? 0x04 : 0x00;
      ram(a, b);
    }
    // The right volume 0x8030 has bit 15 set and is therefore a sweep, which adds changing volume
    // state to what the snapshot must carry.
    for (uint32_t v = 0; v < 8; v++) voice(v, 0x1000 + 0x400 * v, uint16_t(0x0700 + 0x2A3 * v), 0x0F0F, 0x8AC7, 0x3000, 0x8030);
    w(kNonLo, 0x04);
    w(kEonLo, 0xF3);
    w(kMbase, 0xC000);
    for (uint32_t i = SPU_REG_DAPF1; i <= SPU_REG_VRIN; i++) w(reverb_reg(i), uint16_t(0x0101 * (i - SPU_REG_DAPF1 + 1) + 0x20));
    w(kRevVolL, 0x3000);
    w(kRevVolR, 0x3000);
    w(kMainVolL, 0x3FFF);
    w(kMainVolR, 0x3FFF);
    // SPU on, reverb on, noise shift 10 and noise step 1.
    w(kSpucnt, 0x8000 | 0x80 | (10 << 10) | (1 << 8));
    key_on(0xFF);
  }
};

TEST_F(SpuSnapshot, SizesAndAcceptedLengths) {
  EXPECT_EQ(spu_snapshot_bytes(), 3316u);
  // The four lengths are the small and the large form, with and without the trailing 4-byte cycle
  // remainder: 3312 + 4 = 3316 and 6456 + 4 = 6460.
  for (size_t n : {3312u, 3316u, 6456u, 6460u}) EXPECT_EQ(spu_snapshot_len_ok(n), 1) << n;
  for (size_t n : {0u, 3311u, 3313u, 3320u, 6459u, 6461u}) EXPECT_EQ(spu_snapshot_len_ok(n), 0) << n;
  auto s = snapshot();
  EXPECT_EQ(s.size(), 3316u);
  auto short_form = std::vector<uint8_t>(s.begin(), s.begin() + 3312);
  EXPECT_EQ(spu_snapshot_read(short_form.data(), 3312), 1);
  EXPECT_EQ(spu_snapshot_read(s.data(), 3315), 0);
  EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
}

TEST_F(SpuSnapshot, TheNextFrameComesDueAsAfterTheSaveOrAWholeFrameLaterForTheShortForm) {
  advance(768 * 10 + 300);
  auto s = snapshot();  // 300 cycles since the last frame
  // 7980 cycles are ten frames of 768 and 300 left over. The remainder sits right after the 3312
  // bytes of the short form.
  EXPECT_EQ(s[3312] | s[3313] << 8, 300);
  const uint64_t base = psx_cycle_count + 5000;

  // The clock is moved away from the time of the save, so the test shows that the remainder is
  // counted back from the clock at the read: 768 - 300 = 468 cycles are still to go.
  psx_cycle_count = base;
  ASSERT_EQ(spu_snapshot_read(s.data(), s.size()), 1);
  const uint64_t frames0 = g_spu_mix.render_frames;
  advance(467);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, frames0) << "full form: 468 cycles to the next frame";
  advance(1);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, frames0 + 1);

  psx_cycle_count = base + 10000;
  ASSERT_EQ(spu_snapshot_read(s.data(), 3312), 1);
  const uint64_t frames1 = g_spu_mix.render_frames;
  advance(767);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, frames1) << "short form: a full 768 cycles";
  advance(1);
  spu_catch_up();
  EXPECT_EQ(g_spu_mix.render_frames, frames1 + 1);
}

TEST_F(SpuSnapshot, WriteThenReadReproducesTheFollowingSecond) {
  busy();
  frames(1001);  // an odd number of frames: the reverb is between its two halves
  advance(123);
  ASSERT_EQ(g_spu.rev_phase, 1u);
  const uint64_t at = psx_cycle_count;
  auto s = snapshot();
  // Reverb writes its work area (from 0xC000 * 8 = 0x60000) while it runs, so sound RAM must be
  // copied here, before the first pass changes it.
  std::vector<uint8_t> ram_copy(g_spu.spu_ram, g_spu.spu_ram + SPU_RAM_BYTES);
  // Drops what was rendered before the save, so that the first pass holds just the frames after
  // it.
  pop_all();

  frames(44100);
  const auto first = pop_all();
  const uint16_t noise_after = g_spu.noise_lfsr;
  // Two silent passes would also compare equal; this guards against a test that proves nothing.
  ASSERT_GT(g_spu_mix.nonzero_frames, 40000u) << "the second is not silence";

  // RAM and clock go back before the read, since the replay needs the old reverb contents and the
  // same starting cycle.
  std::memcpy(g_spu.spu_ram, ram_copy.data(), SPU_RAM_BYTES);
  psx_cycle_count = at;
  ASSERT_EQ(spu_snapshot_read(s.data(), s.size()), 1);
  EXPECT_EQ(spu_output_available(), 0u) << "the restore empties the output ring";
  frames(44100);
  const auto second = pop_all();
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); i++) ASSERT_EQ(second[i], first[i]) << "frame " << i;
  EXPECT_EQ(g_spu.noise_lfsr, noise_after);
}

TEST_F(SpuSnapshot, TheSmallFormClearsPrivateVoicesTheLargeOneRestoresThem) {
  // Taken before a private voice is played, so this is the 3316-byte form. Playing one below makes
  // the next snapshot 6460 bytes.
  auto small = snapshot();
  std::vector<uint8_t> d(32, 0x11);
  d[1] = 0x03;
  d[17] = 0x03;
  ASSERT_EQ(spu_register_sample_bank(1, d.data(), 32), 1);
  SpuPrivateVoiceSetup s{};
  s.pitch = 0x1000;
  s.vol_l = 0x1234;
  ASSERT_EQ(spu_private_voice_play(4, 1, &s, 3), 1);
  w(kSpucnt, 0x8000);
  frames(3);
  auto large = snapshot();
  ASSERT_EQ(large.size(), 6460u);

  // Reading the small form over a playing private voice must reset its registers and mode as well
  // as stop it; the snapshot size then drops back too.
  ASSERT_EQ(spu_snapshot_read(small.data(), small.size()), 1);
  EXPECT_EQ(g_spu.private_enabled, 0);
  EXPECT_EQ(spu_private_voice_active(), 0u);
  EXPECT_EQ(g_spu.private_regs[4].vol_l, 0);
  EXPECT_EQ(g_spu.private_modes[4], 0u);
  EXPECT_EQ(spu_snapshot_bytes(), 3316u);

  ASSERT_EQ(spu_snapshot_read(large.data(), 6456), 1) << "the large form without its remainder";
  EXPECT_EQ(g_spu.private_enabled, 1);
  ASSERT_EQ(spu_snapshot_read(large.data(), large.size()), 1);
  EXPECT_EQ(spu_private_voice_active(), 1u << 4);
  EXPECT_EQ(g_spu.private_regs[4].vol_l, 0x1234);
  EXPECT_EQ(g_spu.private_modes[4], 3u);
  // No frame runs between the read and this write, so the bytes must match exactly, the cycle
  // remainder included.
  EXPECT_EQ(snapshot(), large) << "the large form round-trips";
}

TEST_F(SpuSnapshot, OutOfRangeFieldsAreRefusedAndChangeNothing) {
  ASSERT_EQ(spu_register_sample_bank(1, std::vector<uint8_t>(16, 0).data(), 16), 1);
  SpuPrivateVoiceSetup ps{};
  // A private voice is started just to get the large form, which has the private sections that the
  // last three cases damage.
  ASSERT_EQ(spu_private_voice_play(0, 1, &ps, 0), 1);
  busy();
  frames(50);
  const auto good = snapshot();
  ASSERT_EQ(good.size(), 6460u);
  // Registers take 512 bytes and a hardware voice 114, so voice 5 starts at 1082. A private voice
  // takes 131: 16 bytes of registers, a mode byte, then the same 114-byte voice layout, hence the
  // + 17 in the cases. Private voice 2 starts at 3574.
  const size_t voice5 = 512 + 5 * 114, private2 = 3312 + 2 * 131;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    int bytes;
  } cases[] = {
      {"index 29", voice5 + 82, 29, 4},           {"index -1", voice5 + 82, 0xFFFFFFFFu, 4},
      {"envelope phase 4", voice5 + 101, 4, 1},   {"bank 32", voice5 + 12, 32, 4},
      {"next bank 32", voice5 + 16, 32, 4},       {"transfer address 0x80000", 3248, 0x80000, 4},
      {"private mode 4", private2 + 16, 4, 1},    {"private voice bank 32", private2 + 17 + 12, 32, 4},
      {"private voice phase 9", private2 + 17 + 101, 9, 1},
  };
  for (const Case& c : cases) {
    auto bad = good;
    for (int i = 0; i < c.bytes; i++) bad[c.at + i] = uint8_t(c.value >> (8 * i));
    bad[0] ^= 0xFF;  // a register the read would have changed first
    const auto before = snapshot();
    EXPECT_EQ(spu_snapshot_read(bad.data(), bad.size()), 0) << c.name;
    EXPECT_EQ(snapshot(), before) << c.name << ": the refused section changed the state";
  }
  // Limits themselves are accepted.
  auto edge = good;
  // Index 28 is a legal state: it means that the 28 samples of the block are used up and the next
  // block is not fetched yet.
  put32(edge, voice5 + 82, 28);
  edge[voice5 + 101] = 3;
  put32(edge, voice5 + 12, 31);
  put32(edge, 3248, 0x7FFFF);
  EXPECT_EQ(spu_snapshot_read(edge.data(), edge.size()), 1);
  EXPECT_EQ(g_spu.transfer_addr, 0x7FFFFu);
}

// Damages a field late in the image, with changed bytes on both sides of it. A reader that applied
// fields while still checking them would leave the register change behind.
TEST_F(SpuSnapshot, ARefusedReadLeavesTheStateAsItWas) {
  busy();
  frames(50);
  auto before = snapshot();
  auto bad = before;
  bad[512 + 114 * 23 + 101] = 7;  // the last hardware voice's phase: found after the registers were decoded
  bad[0] ^= 0xFF;
  bad[3248 + 4] ^= 0xFF;          // and the key-on count
  EXPECT_EQ(spu_snapshot_read(bad.data(), bad.size()), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SpuSnapshot, APitchCounterChangesOnlyTheVoicesDigest) {
  busy();
  frames(20);
  uint32_t a[3], b[3];
  spu_snapshot_part_digests(a);
  // The counter is changed in memory and no frame runs, so the voice state is the one thing that
  // differs between the two digest calls.
  g_spu.voices[4].pitch_counter ^= 0x10;
  spu_snapshot_part_digests(b);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);
  EXPECT_EQ(a[2], b[2]);
  w(kMainVolL, 0x1000);
  spu_snapshot_part_digests(a);
  // Here a[0] is from after the register write and b[0] from before it.
  EXPECT_NE(a[0], b[0]) << "a register write changes the first";
}

}  // namespace
