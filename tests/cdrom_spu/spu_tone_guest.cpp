// spu_tone.exe end to end: a bare-metal guest program uploads and reads back one ADPCM sine block by DMA channel 4,
// arms the SPU interrupt inside it, keys a voice on and counts SPU interrupts in its own handler. The real bus,
// clock, interrupt controller, DMA controller and interpreter run it; the test then drains the SPU's output ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cdrom_spu/spu.h"
#include "guest_results.h"
#include "host/guest_session.h"
#include "spu_tone.h"
#include "support/guest_machine.h"

namespace {

uint32_t peek(uint32_t addr) {
  uint32_t v = 0;
  EXPECT_TRUE(Tovrik::guest_session_peek(addr, &v)) << std::hex << addr;
  return v;
}

TEST(SpuToneGuest, TheGuestsToneIsHeardAtItsPitchAndLevelWithItsInterrupts) {
  tovrik_boot_guest_machine();
  spu_init();
  Tovrik::GuestSessionOptions opt;
  opt.max_cycles = 400000000ull;  // ~12 s of guest time: far more than the program needs
  const auto run = Tovrik::guest_session_run(std::string(TOVRIK_GUEST_DIR) + "/spu_tone.exe", opt);
  ASSERT_EQ(run.exit, Tovrik::GuestExit::Returned) << run.error;
  ASSERT_EQ(peek(SPU_TONE_DONE), GUEST_DONE_MAGIC);

  const uint8_t block[16] = {SPU_TONE_BLOCK};
  for (uint32_t i = 0; i < 4; i++) {
    uint32_t want;
    std::memcpy(&want, block + 4 * i, 4);
    EXPECT_EQ(peek(SPU_TONE_READBACK + 4 * i), want) << "read-back word " << i;
  }
  EXPECT_GT(peek(SPU_TONE_IRQ_COUNT), 0u) << "the guest's handler saw the SPU interrupt";
  EXPECT_EQ(peek(SPU_TONE_ENDX) & 1u, 1u) << "the loop-end block set voice 0's end flag";

  std::vector<uint32_t> out(spu_output_available());
  out.resize(spu_output_pop(out.data(), uint32_t(out.size())));
  size_t onset = 0;
  while (onset < out.size() && out[onset] == 0) onset++;
  ASSERT_GT(out.size(), onset + 2000) << "too little sound: " << out.size() << " frames, onset " << onset;
  // The envelope settles within a few samples; the last frames may belong to the program's exit.
  const size_t from = onset + 200, to = out.size() - 10;
  int peak = 0, crossings = 0;
  for (size_t i = from; i < to; i++) {
    const int l = int16_t(out[i] & 0xFFFF);
    peak = std::max(peak, std::abs(l));
    if (i > from && int16_t(out[i - 1] & 0xFFFF) < 0 && l >= 0) crossings++;
  }
  const double hz = crossings * 44100.0 / double(to - from);
  EXPECT_NEAR(hz, 44100.0 / 28, 44100.0 / 28 * 0.005) << crossings << " rising zero crossings";

  std::ifstream f(std::string(SPU_GOLDEN_DIR) + "/tone_peak.txt");
  int model_l = -1, model_r = -1;
  f >> model_l >> model_r;
  EXPECT_EQ(peak, model_l) << "the steady peak of the plain voice model for this block and these registers";
}

}  // namespace
