// A movie frame end to end, as a title decodes one: the mdec_frame guest program runs in the interpreter against
// the real bus, clock, DMA controller and interrupt delivery. It loads the matrix and tables by register writes,
// sends the decode command by DMA channel 0 in 32-word blocks, takes the output by DMA channel 1 into RAM and
// waits in its own handler for channel 1's completion interrupt; the RAM must equal the model's bytes.
#include <fstream>

#include "cdrom_spu/mdec_device.h"
#include "core/psx_sched.h"
#include "cpu/interp_fixture.h"
#include "mdec_frame.h"
#include "mdec_frame_stream.h"
#include "psx_bios_backend.h"
#include "psx_bios_dispatch.h"

namespace {

// No object with a destructor lives in this frame: a delivery may leave it by longjmp.
void frame_backend_dispatch(CPUState* c, uint32_t target) {
  uint32_t pc = target;
  for (int i = 0; i < 1000 && pc; i++) {
    if (!dirty_ram_dispatch(c, pc, 0)) break;
    pc = c->pc;
  }
}
void frame_backend_dispatch_call(CPUState* c, uint32_t target, uint32_t) { frame_backend_dispatch(c, target); }

const PsxBiosImage kImage = {0, 0, 0, 0, 0, PSX_BIOS_ROM_BYTES, 0, 0, "", "mdec-frame", 0};
const PsxBiosBackend kBackend = {&kImage, frame_backend_dispatch, frame_backend_dispatch_call, nullptr, 0, nullptr,
                                 0, 0};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

class MdecGuestFrame : public InterpTest {
 public:
  const PsxBiosBackend* saved_backend = nullptr;
  void SetUp() override {
    InterpTest::SetUp();
    psx_exc_reset_state();
    saved_backend = psx_bios_active;
    ASSERT_EQ(psx_bios_activate(&kBackend), 1);
    mdec_init();
  }
  void TearDown() override {
    psx_bios_active = saved_backend;
    psx_exc_reset_state();
    i_stat = i_mask = 0;
    InterpTest::TearDown();
  }
};

TEST_F(MdecGuestFrame, DmaDecodedFrameEqualsTheModel) {
  const std::vector<uint8_t> exe = read_file(std::string(TOVRIK_GUEST_DIR) + "/mdec_frame.exe");
  ASSERT_GT(exe.size(), 2048u);
  uint32_t entry, load, size;
  std::memcpy(&entry, exe.data() + 0x10, 4);
  std::memcpy(&load, exe.data() + 0x18, 4);
  std::memcpy(&size, exe.data() + 0x1C, 4);
  std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
  const uint32_t decodes_before = mdec_get_decode_count();

  uint32_t pc = entry;
  for (int i = 0; i < 2000 && ram_word(MDEC_FRAME_DONE) != GUEST_DONE_MAGIC; i++) {
    ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1) << std::hex << pc;
    ASSERT_NE(ctx.pc, 0u);
    pc = ctx.pc;
  }
  ASSERT_EQ(ram_word(MDEC_FRAME_DONE), GUEST_DONE_MAGIC) << "the program did not finish";
  EXPECT_EQ(ram_word(MDEC_FRAME_IRQS), 2u) << "one channel-1 completion interrupt per pass";
  EXPECT_EQ(ram_word(MDEC_FRAME_DICR) & 0x7F000000u, 0u) << "the handler acknowledged the DMA flags";
  EXPECT_EQ(mdec_get_decode_count() - decodes_before, 2u);
  // Both passes leave the decoder idle with nothing pending: depth and bit 15 show the pass.
  EXPECT_EQ(ram_word(MDEC_FRAME_STATUS24) & 0xFF80FFFFu, 0x9400FFFFu);
  EXPECT_EQ(ram_word(MDEC_FRAME_STATUS15) & 0xFF80FFFFu, 0x96800000u | 0xFFFFu);

  const struct {
    const char* name;
    uint32_t at;
  } passes[] = {{"frame_24", MDEC_FRAME_OUT24}, {"frame_15", MDEC_FRAME_OUT15}};
  for (const auto& p : passes) {
    const std::vector<uint8_t> want = read_file(std::string(MDEC_FRAME_EXPECT_DIR) + "/" + p.name + ".bin");
    ASSERT_FALSE(want.empty()) << p.name;
    const uint8_t* got = g_psx_ram + (p.at & 0x1FFFFF);
    for (size_t i = 0; i < want.size(); i++)
      ASSERT_EQ(got[i], want[i]) << p.name << ": byte " << i << " differs from the model";
  }
  MdecDebugState d;
  mdec_debug_get_state(&d);
  EXPECT_EQ(d.decode_macroblocks, 4u);
  EXPECT_EQ(d.dma_out_words, 4u * 512u / 4u) << "the last pass's output words, all read by channel 1";
  EXPECT_EQ(d.dma_read_underflows, 0u);
  EXPECT_EQ(d.dma_in_words, 2u * (1u + MDEC_FRAME_STREAM_WORDS)) << "both passes' input transfers";
}
