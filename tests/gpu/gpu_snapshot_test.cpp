// The register snapshot stream and the render-pass checkpoint.
#include <cstring>

#include "gpu/gpu_state.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// Drives the GPU port into chosen states with GP0 and GP1 words, saves that state as bytes and
// checks what reading the bytes back does. Equal buffers stand for equal state, so a refused
// stream must leave a fresh snapshot identical to the earlier one. Bad streams are made by
// patching fields at fixed byte offsets, which must follow the stream's layout. The later tests
// cover the pass checkpoint, the state hash and the text dump. The state is global, so every test
// starts from a reset.
std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> b(gpu_snapshot_bytes());
  gpu_snapshot_write(b.data());
  return b;
}

// Stores the low byte first whatever the host's byte order: 0x303 becomes 03 03 00 00. The caller
// keeps off + 4 within the buffer.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}

TEST(GpuSnapshot, SizeRoundTripAndRefusals) {
  reset_gpu_recording();
  EXPECT_EQ(gpu_snapshot_bytes(), 288u);
  // Gives the stream nonzero content: draw offset (7, 5) and a 2 x 2 upload with two of its four
  // pixels sent.
  gp0({0xE1000123, 0xE5000000u | (5u << 11) | 7u, 0xA0000000, 0, 0x00020002, 0x11112222});  // upload in progress
  const auto a = snapshot();
  EXPECT_EQ(gpu_snapshot_read(a.data(), a.size()), 1);
  EXPECT_EQ(snapshot(), a) << "write, read, write gives identical bytes";

  std::vector<uint8_t> other = a;
  // Differs from the 3 that E1h set above, so a stream applied in spite of its refusal would show
  // up in the next snapshot.
  put32(other, 0, 9);  // texpage_x
  for (size_t n : {287u, 289u}) {
    std::vector<uint8_t> b = other;
    b.resize(n);
    EXPECT_EQ(gpu_snapshot_read(b.data(), b.size()), 0) << n << " bytes";
    EXPECT_EQ(snapshot(), a) << "nothing changed after refusing " << n << " bytes";
  }
}

TEST(GpuSnapshot, CraftedStreamsAreRefusedWithoutApplyingAnything) {
  // Each row breaks one field of a stream taken after reset. The last sets just the active flag,
  // as the width is already 0 there.
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"port state 5", 140, 5},
      {"collected count past the command buffer", 208, 40},
      {"needed count past the command buffer", 212, 17},
      {"read active with width 0", 260, 1},
  };
  for (const auto& c : cases) {
    reset_gpu_recording();
    const auto good = snapshot();
    auto bad = good;
    // A valid change placed ahead of the bad field: if fields were applied before the whole stream
    // was checked, this 7 would remain.
    put32(bad, 0, 7);
    put32(bad, c.offset, c.value);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0) << c.name;
    EXPECT_EQ(snapshot(), good) << c.name;
  }
  // An upload cursor beyond its rectangle.
  reset_gpu_recording();
  gp0({0xA0000000, 0, 0x00020002});
  auto bad = snapshot();
  // The rectangle is 2 wide, so column 5 lies outside it. One byte is enough, being the low byte
  // of the field.
  bad[252] = 5;  // vram_write_col
  EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
  // Stale read fields while no read is active are accepted.
  auto stale = snapshot();
  stale[268] = 0;  // vram_read_w
  stale[272] = 9;  // vram_read_col
  EXPECT_EQ(gpu_snapshot_read(stale.data(), stale.size()), 1);
}

TEST(GpuSnapshot, EveryStateThePortLeavesIsAccepted) {
  // The gp0 words are sent before the gp1 words. Size word 0x00020003 means 3 x 2, so one data
  // word leaves the upload open, while 0x00010002 means 2 x 1 and one word completes it.
  struct Case {
    const char* name;
    std::vector<uint32_t> gp0, gp1;
  } cases[] = {
      {"after reset", {}, {}},
      {"mid packet", {0x20000000, 0}, {}},
      {"upload after its first word", {0xA0000000, 0, 0x00020003, 0x11112222}, {}},
      {"after an upload committed", {0xA0000000, 0, 0x00010002, 0x11112222}, {}},
      {"after GP1 01h closed an upload", {0xA0000000, 0, 0x00020002, 0x1}, {0x01000000}},
      {"flat polyline after two vertices", {0x48000000, 0, 0x00100010}, {}},
      {"shaded polyline waiting for a colour", {0x58000000, 0, 0x00FF0000, 0x00100010}, {}},
      {"read active", {0xC0000000, 0, 0x00020003}, {}},
  };
  for (const auto& c : cases) {
    reset_gpu_recording();
    for (uint32_t w : c.gp0) gpu_write_gp0(w);
    for (uint32_t w : c.gp1) gpu_write_gp1(w);
    const auto a = snapshot();
    // Without this reset the state would match even if the read did nothing.
    reset_gpu_recording();
    EXPECT_EQ(gpu_snapshot_read(a.data(), a.size()), 1) << c.name;
    EXPECT_EQ(snapshot(), a) << c.name;
  }
}

TEST(GpuSnapshot, HoldWordReadsOldAndNewForms) {
  struct Case {
    // In these rows 0x200 marks the new form, with skip in 0x100 and the hold in the low bits:
    // 0x303 gives 3 and 1, 0x201 gives 1 and 0. The plain 3 is the old form and reads as hold 3
    // with skip set.
    uint32_t word;
    int hold, skip;
  } cases[] = {{3, 3, 1}, {0x200, 0, 0}, {0x303, 3, 1}, {0x301, 1, 1}, {0x201, 1, 0}};
  for (const auto& c : cases) {
    reset_gpu_recording();
    auto b = snapshot();
    put32(b, 280, c.word);
    ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1) << c.word;
    EXPECT_EQ(g_gpu.s_d24_present_hold, c.hold) << c.word;
    EXPECT_EQ(g_gpu.s_d24_present_skip, c.skip) << c.word;
  }
}

TEST(GpuSnapshot, ReadResendsBackEndState) {
  reset_gpu_recording();
  gp0({0xE2012345, 0xE5000000u | (3u << 11) | 2u, 0xE6000003});
  const auto b = snapshot();
  // Clears the calls made by the gp0 words above; each list below expects exactly one, sent by the
  // read.
  reset_gpu_recording();
  ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
  EXPECT_EQ(calls_starting("set_texture_window"), std::vector<std::string>{"set_texture_window(0x12345)"});
  EXPECT_EQ(calls_starting("set_draw_offset"), std::vector<std::string>{"set_draw_offset(2,3)"});
  EXPECT_EQ(calls_starting("set_mask_bits"), std::vector<std::string>{"set_mask_bits(1,1)"});
  EXPECT_EQ(calls_starting("vram_upload_open"), std::vector<std::string>{"vram_upload_open(0)"});
}

TEST(GpuSnapshot, CheckpointResumesAnUploadAndIsRestoredOnce) {
  // Uses the software back end because the test looks at pixels in VRAM.
  reset_gpu_software();
  gp0({0xA0000000, (1u << 16) | 0u, 0x00010004, 0x22221111});  // 4 x 1 at (0, 1), half sent
  ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
  gp0({0x44443333});  // completes the upload
  gp0({0xE1000001});
  gpu_pass_checkpoint_restore();
  EXPECT_EQ(g_gpu.gp0_state, 2u);
  EXPECT_EQ(g_gpu.texpage_x, 0u);
  // The low half goes to x = 2 and the high half to x = 3, where 0x3333 and 0x4444 were sent
  // before the restore.
  gp0({0x66665555});
  EXPECT_EQ(vram_at(2, 1), 0x5555) << "the upload resumed at the saved cursor";
  EXPECT_EQ(vram_at(3, 1), 0x6666);
  // A second restore that still took effect would put the page back to 0 instead of leaving 2.
  gp0({0xE1000002});
  gpu_pass_checkpoint_restore();  // consumed: nothing happens
  EXPECT_EQ(g_gpu.texpage_x, 2u);
}

TEST(GpuSnapshot, StateHashSeesThePollCount) {
  reset_gpu_recording();
  const uint64_t h0 = gpu_pass_state_hash();
  gpu_read_gpustat();
  EXPECT_NE(gpu_pass_state_hash(), h0);
  EXPECT_NE(h0, 0u);
}

TEST(GpuSnapshot, CosimDumpNamesRegisters) {
  reset_gpu_recording();
  char text[4096];
  gpu_cosim_dump(text, sizeof text);
  const std::string s = text;
  EXPECT_EQ(s.rfind(" texpage_x 0 texpage_y 0", 0), 0u) << s.substr(0, 60);
  EXPECT_NE(s.find(" gp0_state 0 gp0_cmd_buf0 00000000"), std::string::npos);
  EXPECT_NE(s.find(" h_display_x1 200 "), std::string::npos);
  // The snapshot carries the s_d24 fields, but this text must not.
  EXPECT_EQ(s.find("s_d24"), std::string::npos);
  EXPECT_EQ(s.back(), '\n');
  // Ten bytes hold nine characters and the terminating zero.
  char small[10];
  gpu_cosim_dump(small, sizeof small);
  EXPECT_EQ(std::strlen(small), 9u) << "a full buffer keeps what fits";
}

}  // namespace
