// GPU ports: GP0 packet collection, uploads, polylines, GP1 commands, GPUSTAT, GPUREAD, vblank and display info.
#include <cstdlib>
#include <vector>

#include "gpu/gpu_state.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// Each block runs in a child process that must die. The reset is inside the block so that it
// happens there, and the message is a regular expression, hence the escaped brackets.
TEST(GpuPortFatal, UnknownAndUnimplementedCommandsStopWithTheirMessages) {
  EXPECT_DEATH(
      {
        reset_gpu_recording();
        gpu_write_gp0(0xF5123456);
      },
      "GPU GP0 unknown command 0xF5 \\(word 0xF5123456\\)");
  EXPECT_DEATH(
      {
        reset_gpu_recording();
        gpu_write_gp0(0x1F000000);
      },
      "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

// The console goes on past GP1 09h (allow texture disable) and the unassigned commands: none of them changes a
// register, GPUSTAT or the port's state.
TEST(GpuPortGp1, TextureDisableAllowAndUnassignedCommandsChangeNothing) {
  reset_gpu_recording();
  gp0({0xE1000800u, 0xA0000000u});  // texture disable set, then an upload's first parameter is awaited
  // The snapshot is taken with an upload packet half received, so the comparison also covers the
  // words collected so far.
  std::vector<uint8_t> before(gpu_snapshot_bytes()), after(gpu_snapshot_bytes());
  gpu_snapshot_write(before.data());
  const uint32_t stat = gpu_read_gpustat();
  // Each command is sent with an empty, a small and a full 24-bit parameter, so a bit that was
  // taken for a setting would show. 10h is not in the list: it is the information request and
  // changes the latch.
  for (uint32_t cmd : {0x09u, 0x0Au, 0x0Fu, 0x20u, 0x2Fu, 0x3Fu})
    for (uint32_t low : {0u, 1u, 0xFFFFFFu}) gpu_write_gp1((cmd << 24) | low);
  gpu_snapshot_write(after.data());
  EXPECT_EQ(gpu_read_gpustat(), stat);
  EXPECT_EQ(after, before);
}

// An information request fills the GPUREAD latch and a read does not empty it, so each value
// stands until the next assigned selector replaces it.
TEST(GpuPortGp1, InformationSelectorsAndTheLatch) {
  reset_gpu_recording();
  gp0({0xE3000000u | (20u << 10) | 10u});  // draw area top-left (10, 20)
  gpu_write_gp1(0x10000003);
  EXPECT_EQ(gpu_read_gpuread(), (20u << 10) | 10u);
  gpu_write_gp1(0x10000006);  // unassigned selector: latch unchanged
  EXPECT_EQ(gpu_read_gpuread(), (20u << 10) | 10u);
  gpu_write_gp1(0x10000007);
  EXPECT_EQ(gpu_read_gpuread(), 2u);
  EXPECT_EQ(gpu_read_gpuread(), 2u) << "no transfer: the latch repeats";
  gp0({0xE5000000u | (0x7FFu << 11) | 0x7FFu});  // offset (-1, -1)
  gpu_write_gp1(0x10000005);
  // Both 11-bit halves are all ones and come back as sent: (0x7FF << 11) + 0x7FF = 0x3FFFFF,
  // without sign extension.
  EXPECT_EQ(gpu_read_gpuread(), 0x3FFFFFu);
}

// The second 0 is already in the list and neither adds an entry nor moves the old one to the end.
// 64 fills the fourth slot, and 128 then pushes out 0, the oldest, leaving 320 in front.
TEST(GpuPortGp1, FrameBufferBaseListKeepsTheLastFourDistinctBases) {
  reset_gpu_recording();
  // Empties the list by hand so that the count and the slots below start from a known point.
  g_ws_fb_n = 0;
  for (uint32_t x : {0u, 320u, 0u, 640u, 64u, 128u}) gpu_write_gp1(0x05000000u | x);
  ASSERT_EQ(g_ws_fb_n, 4);
  const int want[4] = {320, 640, 64, 128};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_ws_fb_base[i], want[i]) << "slot " << i;
}

TEST(GpuPortUpload, OddPixelCountCommitsOnTheLastPixelAndDropsTheHighHalf) {
  reset_gpu_recording();
  // 3 x 1 upload at (10, 5): two words; the second carries the last pixel and a stray half.
  gp0({0xA0000000, (5u << 16) | 10u, (1u << 16) | 3u, 0x22221111});
  // The first word brings two of the three pixels, and the transfer must not reach the back end
  // before the last one.
  EXPECT_TRUE(calls_starting("vram_transfer_in").empty());
  gp0({0x77773333});
  EXPECT_EQ(calls_starting("vram_transfer_in"), std::vector<std::string>{"vram_transfer_in(10,5,3,1)"});
  EXPECT_EQ(vram_at(10, 5), 0x1111);
  EXPECT_EQ(vram_at(11, 5), 0x2222);
  EXPECT_EQ(vram_at(12, 5), 0x3333);
  EXPECT_EQ(vram_at(13, 5), 0) << "the trailing half-word is ignored";
  // If the port still waited for pixels, these three words would be swallowed as data and no fill
  // would be recorded.
  gp0({0x02001F00, 0, (1u << 16) | 16u});  // the next word is a command again
  EXPECT_EQ(calls_starting("fill_rect").size(), 1u);

  // The back end sees the upload open, the staged pixels and the close; title translation patches it last.
  reset_gpu_recording();
  gp0({0xA0000000, (5u << 16) | 10u, (1u << 16) | 2u});
  gp0({0x22221111});
  // Compared with the complete log, so an extra call between these steps fails the test as well.
  const std::vector<std::string> want = {"vram_upload_open(1)", "vram_transfer_in(10,5,2,1)", "vram_upload_open(0)",
                                         "text_xlate(10,5,2,1)"};
  EXPECT_EQ(backend_calls(), want);
}

TEST(GpuPortUpload, MaskBitsApplyPerPixelAndZeroSizeMeansWholeVram) {
  reset_gpu_software();
  // Bit 15 marks this pixel as masked. It has to be written before E6h turns the mask check on for
  // the upload.
  vram_set(1, 0, 0x8001);
  gp0({0xE6000003});  // set and check mask
  // Carries the pixels 0x0004 and 0x0005. The first is stored with bit 15 added, 0x8004; the
  // second would fall on the masked pixel and is dropped.
  gp0({0xA0000000, 0, (1u << 16) | 2u, 0x00050004});
  EXPECT_EQ(vram_at(0, 0), 0x8004);
  EXPECT_EQ(vram_at(1, 0), 0x8001) << "a masked pixel is kept";

  reset_gpu_recording();
  gp0({0xA0000000, 0, 0});
  EXPECT_EQ(calls_starting("vram_upload_open"), std::vector<std::string>{"vram_upload_open(1)"});
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // 1024 x 512 pixels: 262144 words; the last one commits.
  for (int i = 0; i < 262143; ++i) gpu_write_gp0(0);
  EXPECT_TRUE(calls_starting("vram_transfer_in").empty());
  gpu_write_gp0(0);
  EXPECT_EQ(calls_starting("vram_transfer_in"), std::vector<std::string>{"vram_transfer_in(0,0,1024,512)"});
}

// 0x5555 keeps 0x555 = 1365 - 2048 = -683 in 11 bits. 0x55605560 also has the 5 in the top digit
// of both halves that marks an end word, yet as second vertex it is drawn to, at 0x560 = -672.
TEST(GpuPortPolyline, EndWordsAreVerticesUntilTwoVerticesExist) {
  reset_gpu_recording();
  // 0x55555555 as the first vertex is (-683, -683); two more vertices, then it ends the line.
  gp0({0x4800FF00, 0x55555555, 0x55605560, 0x05700570, 0x55555555});
  const std::vector<std::string> want = {"draw_line(-683,-683,-672,-672,0x03e0)",
                                         "draw_line(-672,-672,-656,-656,0x03e0)"};
  EXPECT_EQ(calls_starting("draw_line"), want);
  // Without the end word being recognised this zero would be a further vertex at (0,0) and could
  // add a line; the list must stay as it was.
  gp0({0x00000000});  // a command again, not a vertex
  EXPECT_EQ(calls_starting("draw_line"), want);
}

// The same word appears twice where a colour is due. With one vertex received it is the second
// vertex's colour, and after two it ends the line. As a colour each byte 0x55 is 85, and 85 >> 3 =
// 10 gives 10 + (10 << 5) + (10 << 10) = 0x294a.
TEST(GpuPortPolyline, ShadedEndWordWhereAColourIsDueIsAColour) {
  reset_gpu_recording();
  gp0({0x580000FF, 0x00000000, 0x55555555, 0x00100010, 0x55555555});
  auto lines = calls_starting("draw_shaded_line");
  ASSERT_EQ(lines.size(), 1u);
  // Start colour 0xFF red (0x001f); the end word taken as colour 0x555555 -> r=g=b=10.
  EXPECT_EQ(lines[0], "draw_shaded_line(0,0,0x001f,16,16,0x294a)");
  gp0({0x00000000});
  EXPECT_EQ(calls_starting("draw_shaded_line").size(), 1u);
}

TEST(GpuPortPolyline, SegmentsBeyondTheLimitsAreSkippedButMoveTheStart) {
  reset_gpu_recording();
  gp0({0x48000000, 0x00000000, 0x000003FF, 0x03FF03FF});  // 0 -> 1023 (1023 wide: drawn) -> (1023, 1023)
  // Sent in a second call, since the polyline stays open between port writes. 0x400 is -1024 in 11
  // bits, so this segment is 2047 columns wide.
  gp0({0x00000400, 0x55555555});
  auto lines = calls_starting("draw_line");
  // (0,0)-(1023,0) drawn; (1023,0)-(1023,1023) is 1023 lines tall: skipped; (1023,1023)-(-1024,0) skipped.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "draw_line(0,0,1023,0,0x0000)");
}

// The rows run in order on one GPU state with no reset between them, so their order matters: "read
// drained" empties the download started by the row before it, 2 x 1 pixels and therefore a single
// word.
TEST(GpuPortStatus, BitsFollowTheRegisters) {
  reset_gpu_recording();
  struct Case {
    const char* name;
    void (*apply)();
    // The bits to compare and their expected value; want must not have bits outside mask. The
    // first row checks the whole register.
    uint32_t mask, want;
  } cases[] = {
      {"after reset", [] {}, 0xFFFFFFFF, (1u << 23) | (1u << 26) | (1u << 28)},
      {"dma direction 2 sets 25 and 29-30", [] { gpu_write_gp1(0x04000002); }, (1u << 25) | (3u << 29),
       (1u << 25) | (2u << 29)},
      {"dma direction 0 clears 25", [] { gpu_write_gp1(0x04000000); }, 1u << 25, 0},
      {"VRAM read active sets 27", [] { gp0({0xC0000000, 0, 0x00010002}); }, 1u << 27, 1u << 27},
      {"read drained clears 27", [] { gpu_read_gpuread(); }, 1u << 27, 0},
      {"draw mode bits 0-10", [] { gp0({0xE10007FF}); }, 0x7FF, 0x7FF},
      {"display mode", [] { gpu_write_gp1(0x0800007F); }, 0x7F0000, 0x7F0000},
      {"lcf after a vblank", [] { gpu_vblank_tick(); }, 1u << 31, 1u << 31},
  };
  for (const auto& c : cases) {
    c.apply();
    EXPECT_EQ(gpu_read_gpustat() & c.mask, c.want) << c.name;
  }
}

// Both parts run in child processes, so the environment variable and the poll count do not reach
// other tests. The exit code carries the verdict, 0 for success. 999 reads raise nothing; the
// 1000th raises interrupt 0 and itself returns bit 31 set.
TEST(GpuPortStatus, PollHackFakesAVblankAfterAThousandPollsInAFrame) {
  EXPECT_EXIT(
      {
        setenv("PSX_POLLHACK_VBLANK", "1", 1);
        reset_gpu_recording();
        for (int i = 0; i < 999; ++i) gpu_read_gpustat();
        const int before = fakes().irq_raised[0];
        const uint32_t lcf = gpu_read_gpustat() >> 31;
        std::exit(before == 0 && fakes().irq_raised[0] == 1 && lcf == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The counterpart without the variable: twice as many polls raise no interrupt.
  EXPECT_EXIT(
      {
        unsetenv("PSX_POLLHACK_VBLANK");
        reset_gpu_recording();
        for (int i = 0; i < 2000; ++i) gpu_read_gpustat();
        std::exit(fakes().irq_raised[0] == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Three pixels take two words with the left pixel in the low half, so 0x1111 and 0x2222 arrive as
// 0x22221111 and the last word has no second pixel to carry.
TEST(GpuPortRead, DownloadWordsAndTheLastWordsZeroHighHalf) {
  reset_gpu_software();
  vram_set(1020, 3, 0x1111);
  vram_set(1021, 3, 0x2222);
  vram_set(1022, 3, 0x3333);
  gp0({0xC0000000, (3u << 16) | 1020u, (1u << 16) | 3u});
  EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
  EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
  EXPECT_EQ(gpu_read_gpuread(), 0x00003333u) << "after the transfer the latch repeats";
}

TEST(GpuPortVblank, StepsRunInOrderAndTheCallbackRunsOnce) {
  reset_gpu_recording();
  // Static because the callback is a lambda without captures and can reach nothing else of this
  // test. They keep their values between runs, hence the explicit zeroing below.
  static int calls;
  static int irq_at_call;
  calls = 0;
  gpu_set_vblank_callback([] {
    calls++;
    irq_at_call = fakes().irq_raised[0];
  });
  gpu_write_gp1(0x08000020);  // vertical interlace
  for (int i = 0; i < 5; ++i) gpu_read_gpustat();
  gpu_vblank_tick();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(irq_at_call, 1) << "interrupt 0 is raised before the host frame runs";
  EXPECT_EQ(calls_starting("mod_vblank"), std::vector<std::string>{"mod_vblank(irq0=0)"})
      << "plugin vblank hooks run before interrupt 0";
  const uint32_t s = gpu_read_gpustat();
  EXPECT_EQ((s >> 31) & 1, 1u);
  EXPECT_EQ((s >> 13) & 1, 0u) << "interlace field = NOT lcf";

  // A deferred present runs at the safe point, but not inside an exception handler.
  gpu_vblank_arm_deferred_present();
  // The flush inside the handler must neither run the callback nor drop the request: the count
  // stays at 1, and the same request is served by the next flush.
  fakes().in_exception = 1;
  gpu_vblank_flush_present();
  EXPECT_EQ(calls, 1);
  fakes().in_exception = 0;
  gpu_vblank_flush_present();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  // Removes the callback so that a vblank in a later test does not call into this one.
  gpu_set_vblank_callback(nullptr);
}

// The hold is armed by the visible height changing from 256 - 16 = 240 to 240 - 16 = 224 lines in
// 24-bit mode. Each vblank uses up one of its 3 counts, giving three skipped presents and then
// none.
TEST(GpuPortVblank, TwentyFourBitHoldCountsDown) {
  reset_gpu_recording();
  gpu_write_gp1(0x08000010);                            // 24-bit
  gpu_write_gp1(0x07000000u | (256u << 10) | 16u);      // visible 240, recorded
  gpu_write_gp1(0x07000000u | (240u << 10) | 16u);      // visible 224: hold 3
  int skips[5];
  for (int& s : skips) {
    gpu_vblank_tick();
    s = gpu_depth24_present_hold_tick();
  }
  const int want[5] = {1, 1, 1, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(skips[i], want[i]) << "vblank " << i;
}

// The three words are the parameters of GP1 08h, 06h and 07h without their command bytes. A range
// holds its start in the low bits and its end above, from bit 12 for x and from bit 10 for y.
struct DisplayCase {
  const char* name;
  uint32_t gp1_08, x_range, y_range;
  int width, height, frame_height, top, skipped, centre;
};

TEST(GpuPortDisplay, DisplayInformationTable) {
  // The x range 512-3072 is 2560 clocks: at 8 per pixel 320 columns, at 10 per pixel 256. Lines
  // count from 16 on NTSC, so 10-250 shows 250 - 16 = 234. Its middle, 133, lies 3 above the
  // middle of 16-256, 136, hence -3. For 40-256 in 24-bit mode 24 lines are missing at the top and
  // the middle is 148, hence 12.
  const DisplayCase cases[] = {
      {"NTSC 16-256", 0x01, (3072u << 12) | 512u, (256u << 10) | 16u, 320, 240, 240, 0, 0, 0},
      {"PAL 20-308", 0x09, (3072u << 12) | 512u, (308u << 10) | 20u, 320, 288, 288, 0, 0, 1},
      {"hres 0 over the same range gives 256", 0x00, (3072u << 12) | 512u, (256u << 10) | 16u, 256, 240, 240, 0, 0,
       0},
      {"hres2 with an inverted range falls back to 368", 0x40, (512u << 12) | 3072u, (256u << 10) | 16u, 368, 240,
       240, 0, 0, 0},
      {"inverted vertical range shows 240 lines", 0x00, (3072u << 12) | 512u, (16u << 10) | 256u, 256, 240, 240, 0,
       0, 0},
      {"range starting above the first line", 0x00, (3072u << 12) | 512u, (250u << 10) | 10u, 256, 234, 234, 0, 0,
       -3},
      {"480-line mode doubles", 0x04, (3072u << 12) | 512u, (256u << 10) | 16u, 256, 480, 480, 0, 0, 0},
      {"24-bit keeps frame and offset", 0x10, (3072u << 12) | 512u, (256u << 10) | 40u, 256, 216, 240, 24, 0, 12},
  };
  for (const auto& c : cases) {
    // Display registers keep their values, so each row starts from a reset and sets all three
    // itself.
    reset_gpu_recording();
    gpu_write_gp1(0x08000000u | c.gp1_08);
    gpu_write_gp1(0x06000000u | c.x_range);
    gpu_write_gp1(0x07000000u | c.y_range);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    EXPECT_EQ(d.frame_height, c.frame_height) << c.name;
    EXPECT_EQ(d.top_offset, c.top) << c.name;
    EXPECT_EQ(d.skipped_lines, c.skipped) << c.name;
    EXPECT_EQ(d.center_offset_y, c.centre) << c.name;
  }
}

}  // namespace

namespace {

// The upload is 4 x 1 pixels, two words, of which one has been sent when the reset arrives. The
// back end must then see the close, or it would be left with an open upload.
TEST(GpuPortGp1, CommandBufferResetClosesAnUploadButNotADownload) {
  reset_gpu_recording();
  gp0({0xC0000000, 0, 0x00010002});                 // download pending
  gp0({0xA0000000, 0, 0x00010004, 0x11111111});     // upload half sent
  // Drops the open call of the upload, leaving the close from GP1 01h as the one entry to find.
  backend_calls().clear();
  gpu_write_gp1(0x01000000);
  EXPECT_EQ(calls_starting("vram_upload_open"), std::vector<std::string>{"vram_upload_open(0)"});
  // Were the upload still waiting for its second word, it would take the fill command as pixels.
  gp0({0x02000000, 0, 0x00010010});  // the port takes commands again
  EXPECT_EQ(calls_starting("fill_rect").size(), 1u);
  EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u) << "the download survives GP1 01h";
}

}  // namespace
