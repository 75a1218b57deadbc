// Sample banks and private voices: registration rules, the epoch, a bank binding that serves one key on, and what
// private voices do and do not touch.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Registers small looping ADPCM banks and plays them through hardware and private voices, checking
// return codes and the mixer's shared state. A test registers the bytes from bank_data under a
// bank number, then binds that bank to a hardware voice before its key on or passes a setup to
// spu_private_voice_play. Registration must come first, because binding or playing an empty bank
// returns 0. Private voice n appears in the shared state as voices[24 + n].
class SpuBanks : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    w(kSpucnt, 0x8000);
  }
  // A bank of two blocks: samples of nibble `n` (shift 12: the value n itself), looping on itself.
  static std::vector<uint8_t> bank_data(int n) {
    // Flag 0x04 marks the loop start and 0x03 means end and repeat, so the 32 bytes decode to 56
    // equal samples, played over and over.
    std::vector<uint8_t> d = block_all(0x0C, 0x04, n);
    std::vector<uint8_t> b = block_all(0x0C, 0x03, n);
    d.insert(d.end(), b.begin(), b.end());
    return d;
  }
  static SpuPrivateVoiceSetup setup(uint16_t pitch = 0x1000) {
    SpuPrivateVoiceSetup s{};
    s.vol_l = 0x3FFF;
    s.vol_r = 0x3FFF;
    s.pitch = pitch;
    // Sustain level 15 is the highest, so the envelope stays at its maximum after the attack; the
    // exact noise result in the mode test depends on it.
    s.adsr1 = 0x000F;  // fast attack, sustain
    s.adsr2 = 0x0000;
    return s;
  }
};

TEST_F(SpuBanks, RegistrationAcceptsTheSameBytesAgainAndRefusesOthers) {
  auto d = bank_data(3);
  EXPECT_EQ(spu_register_sample_bank(5, d.data(), uint32_t(d.size())), 1);
  EXPECT_EQ(spu_register_sample_bank(5, d.data(), uint32_t(d.size())), 1) << "the same bytes again";
  auto changed = d;
  changed[20] ^= 1;
  EXPECT_EQ(spu_register_sample_bank(5, changed.data(), uint32_t(changed.size())), 0);
  ASSERT_NE(spu_bank_block(5, 16), nullptr);
  EXPECT_EQ(spu_bank_block(5, 16)[4], d[20]) << "the first data stays";

  std::vector<uint8_t> big(0x80010, 0), small(24, 0);
  // Each row breaks a rule: the 0x80000 size limit, whole 16-byte blocks, a nonzero length, a data
  // pointer, a bank number other than 0 and below 32. Bank 6 must stay empty through them for its
  // later registration to succeed.
  struct Case {
    const char* name;
    uint32_t index;
    const void* data;
    uint32_t length;
  } bad[] = {{"0x80010 bytes", 6, big.data(), 0x80010}, {"24 bytes", 6, small.data(), 24},
             {"no bytes", 6, small.data(), 0}, {"no data", 6, nullptr, 16},
             {"bank 0 is sound RAM", 0, small.data(), 16}, {"bank 32", 32, small.data(), 16}};
  for (const Case& c : bad) EXPECT_EQ(spu_register_sample_bank(c.index, c.data, c.length), 0) << c.name;
  EXPECT_EQ(spu_bank_block(6, 0), nullptr);
  EXPECT_EQ(spu_register_sample_bank(6, big.data(), 0x80000), 1) << "the whole of sound RAM's size fits";
  // Offset 17 leaves 15 of the 32 bytes, one short of a block.
  EXPECT_EQ(spu_bank_block(5, 32 - 15), nullptr) << "a block past the bank's end";
}

TEST_F(SpuBanks, ResetFreesTheBanksAndMovesTheEpoch) {
  auto d = bank_data(3);
  ASSERT_EQ(spu_register_sample_bank(1, d.data(), uint32_t(d.size())), 1);
  const uint32_t epoch = spu_sample_bank_epoch();
  EXPECT_NE(epoch, 0u);
  auto s = setup();
  ASSERT_EQ(spu_private_voice_play(0, 1, &s, 0), 1);
  spu_init();
  EXPECT_NE(spu_sample_bank_epoch(), epoch);
  EXPECT_NE(spu_sample_bank_epoch(), 0u);
  EXPECT_EQ(spu_private_voice_play(0, 1, &s, 0), 0) << "bank 1 is empty again";
}

TEST_F(SpuBanks, ABindingServesOneKeyOn) {
  auto d = bank_data(5);
  ASSERT_EQ(spu_register_sample_bank(2, d.data(), uint32_t(d.size())), 1);
  ram(0x1000, block_all(0x0C, 0x04, 1));
  voice(3, 0, 0x1000, 0x000F, 0);
  w(voice_reg(3, SPU_VR_START), 0);  // start 0: the bank's first block, or sound RAM address 0
  EXPECT_EQ(spu_bind_next_voice_bank(3, 4), 0) << "an empty bank";
  EXPECT_EQ(spu_bind_next_voice_bank(24, 2), 0) << "not a hardware voice";
  EXPECT_EQ(spu_bind_next_voice_bank(3, 32), 0);
  ASSERT_EQ(spu_bind_next_voice_bank(3, 2), 1);
  key_on(1u << 3);
  frames(1);
  EXPECT_EQ(g_spu.voices[3].samples[0], 5) << "the first key on reads the bank";
  EXPECT_EQ(g_spu.voices[3].bank, 2u);
  // No frame is mixed before the next check, so the key-on write itself has to pick the bank.
  key_on(1u << 3);
  EXPECT_EQ(g_spu.voices[3].bank, 0u) << "the next reads sound RAM again";
  ASSERT_EQ(spu_bind_next_voice_bank(3, 2), 1);
  EXPECT_EQ(spu_bind_next_voice_bank(3, 0), 1) << "binding back to sound RAM";
  key_on(1u << 3);
  EXPECT_EQ(g_spu.voices[3].bank, 0u);
}

TEST_F(SpuBanks, PrivateVoicesTouchNoCaptureEndFlagOrRepeatRegister) {
  auto d = bank_data(6);
  ASSERT_EQ(spu_register_sample_bank(1, d.data(), uint32_t(d.size())), 1);
  w(kMainVolL, 0x3FFF);
  auto s = setup();
  s.repeat = 0x0123;
  // Numbers 1 and 3 match the hardware voices captured at 0x800 and 0xC00, so confusing a private
  // voice with its hardware namesake would show up there.
  for (uint32_t n : {1u, 3u}) ASSERT_EQ(spu_private_voice_play(n, 1, &s, 0), 1);
  EXPECT_EQ(spu_private_voice_active(), 0x0Au);
  // At one sample per frame this passes the end of the 56-sample bank, where a hardware voice
  // would set its ENDX bit.
  frames(100);  // through several loops of the bank
  EXPECT_EQ(g_spu.endx_latch, 0u);
  EXPECT_EQ(ram16(0x800 + 2 * 50), 0) << "voice 1's capture stream stays silent";
  EXPECT_EQ(ram16(0xC00 + 2 * 50), 0);
  for (uint32_t v = 0; v < 24; v++) ASSERT_EQ(r(voice_reg(v, SPU_VR_REPEAT)), 0u) << "voice " << v;
  EXPECT_EQ(g_spu.private_regs[1].repeat, 0x0123u) << "nor its own repeat register";
  EXPECT_EQ(g_spu.voices[25].repeat_addr, 0u) << "its repeat address follows its loop-start block, bank offset 0";
  EXPECT_NE(g_spu_mix.nonzero_frames, 0u) << "but they are heard";
  auto on = events_of(SPU_EVENT_KEYON);
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].voice, 25u);
}

TEST_F(SpuBanks, ModeBitsGiveNoiseAndReverbSend) {
  auto d = bank_data(6);
  ASSERT_EQ(spu_register_sample_bank(1, d.data(), uint32_t(d.size())), 1);
  auto s = setup();
  ASSERT_EQ(spu_private_voice_play(0, 1, &s, 1), 1);
  frames(3);  // attack to 0x7FFF
  g_spu.noise_lfsr = 0x4001;
  frames(1);
  // Envelope first: 16385 * 0x7FFF >> 15 = 16384. The volume register counts double, 0x7FFE, and
  // 16384 * 0x7FFE >> 15 = 16383, which is 0x3FFF.
  EXPECT_EQ(g_spu_voice_sum[0][0], 0x3FFF) << "mode 1: the noise level 0x4001 at full envelope, volume 0x3FFF";
  EXPECT_EQ(g_spu.rev_in_hold_l, 0) << "mode 1 sends nothing to reverb";

  ASSERT_EQ(spu_private_voice_play(0, 1, &s, 2), 1);
  // With the 3 + 1 frames above this makes ten, an even count that brings the reverb phase back to
  // 0. Changing any of these counts must keep the sum even.
  frames(6);  // attack
  frames(1);  // a frame of phase 0, alone in its pass: the reverb input is held
  ASSERT_EQ(g_spu.rev_phase, 1u);
  EXPECT_NE(g_spu_voice_sum[0][0], 0);
  EXPECT_EQ(g_spu.rev_in_hold_l, g_spu_voice_sum[0][0]) << "mode 2: the voice's send is its dry contribution";
  EXPECT_EQ(spu_private_voice_play(0, 1, &s, 4), 0) << "a mode above 3";
  EXPECT_EQ(spu_private_voice_play(24, 1, &s, 0), 0);
  EXPECT_EQ(spu_private_voice_play(0, 1, nullptr, 0), 0);
}

TEST_F(SpuBanks, StoppedVoicesEndButThePrivateModeStaysUntilReset) {
  auto d = bank_data(6);
  ASSERT_EQ(spu_register_sample_bank(1, d.data(), uint32_t(d.size())), 1);
  auto s = setup();
  EXPECT_EQ(spu_snapshot_bytes(), 3316u);
  ASSERT_EQ(spu_private_voice_play(2, 1, &s, 0), 1);
  EXPECT_EQ(spu_snapshot_bytes(), 6460u);
  frames(5);
  EXPECT_EQ(spu_private_voice_volume(2, 0x1000, 0x2000), 1);
  EXPECT_EQ(g_spu.sweep_voice_env[26][1].level, 0x4000);
  EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
  spu_private_voice_stop(1u << 2);
  // Read before any mixing: the stop enters the release phase at once, while the voice itself ends
  // in later frames.
  EXPECT_EQ(g_spu.voices[26].env_phase, 3u);
  EXPECT_EQ(events_of(SPU_EVENT_KEYOFF).size(), 1u);
  frames(5);  // release shift 0: gone within two samples
  EXPECT_EQ(spu_private_voice_active(), 0u);
  // The snapshot size follows this flag and not the number of active voices, so it stays 3144
  // bytes larger until spu_init.
  EXPECT_EQ(g_spu.private_enabled, 1) << "still set after the voice ended";
  EXPECT_EQ(spu_snapshot_bytes(), 6460u);
  spu_init();
  EXPECT_EQ(g_spu.private_enabled, 0);
  EXPECT_EQ(spu_snapshot_bytes(), 3316u);
}

}  // namespace
