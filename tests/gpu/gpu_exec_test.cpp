// GP0 command execution: packets in, back-end calls out.
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// One packet and the calls it must produce. An empty want under a non-empty prefix rules out calls
// of that kind alone; state calls may still have been made.
struct ExecCase {
  const char* name;
  std::vector<uint32_t> words;
  // Compared with the start of each recorded call, so "draw_" takes in every primitive. An empty
  // string switches the check to "no back-end call of any sort".
  const char* prefix;               // which calls to compare
  std::vector<std::string> want;
};

TEST(GpuExec, PacketsBecomeBackEndCalls) {
  // Vertex coordinates are 11-bit signed, which the rejected rows rely on. 0x600 is 1536 - 2048 =
  // -512, so with 0x200 (512) the triangle spans 1024 columns. 0xFF00 keeps 0x700 = -256, so with
  // 0x100 (256) it spans 512 lines. In the line row 0x400 is -1024, which puts the ends 2047
  // columns apart.
  const ExecCase cases[] = {
      {"fill at x=13, w=1 clears 0-15", {0x020000FF, (2u << 16) | 13u, (3u << 16) | 1u}, "fill_rect",
       {"fill_rect(0,2,16,3,0x001f)"}},
      {"fill of height 0 still reaches the back end with h 0", {0x02000000, 0, 16u}, "fill_rect",
       {"fill_rect(0,0,16,0,0x0000)"}},
      {"E5h with 7FFh gives offset -1", {0xE5000000u | (0x7FFu << 11) | 0x7FFu}, "set_draw_offset",
       {"set_draw_offset(-1,-1)"}},
      {"E3h keeps 10 bits of top", {0xE3000000u | (600u << 10)}, "set_draw_area", {"set_draw_area(0,600,1023,511)"}},
      {"copy with size 0 copies 1024 x 512", {0x80000000, 0x00100020, 0x00300040, 0}, "copy_rect",
       {"copy_rect(32,16,64,48,1024,512)"}},
      {"triangle 1023 wide is drawn", {0x20000000, 0, 1023u, 0x00100000}, "draw_flat_triangle",
       {"draw_flat_triangle(0,0,1023,0,0,16,0x0000)"}},
      {"triangle 1024 wide is rejected", {0x20000000, 0x00000600, 0x00000200, 0x00100000}, "draw_flat_triangle", {}},
      {"triangle 512 tall is rejected", {0x20000000, 0xFF000000u, 0x00000010u, 0x01000000u}, "draw_flat_triangle",
       {}},
      {"1Eh and E7h do nothing", {0x1E000000, 0xE7000000}, "", {}},
      {"opaque flat quad draws two triangles", {0x28000000, 0, 16u, 16u << 16, (16u << 16) | 16u},
       "draw_", {"draw_flat_triangle(0,0,16,0,0,16,0x0000)", "draw_flat_triangle(0,16,16,0,16,16,0x0000)"}},
      {"semi-transparent axis-aligned flat quad draws one rectangle",
       {0x2A000000, 0, 16u, 16u << 16, (16u << 16) | 16u}, "draw_", {"draw_flat_rect(0,0,16,16,0x0000)"}},
      {"line beyond 1023 columns is skipped", {0x40000000, 0x00000400u, 0x000003FFu}, "draw_line", {}},
      {"shaded line keeps both colours", {0x500000FF, 0, 0x00FF0000, 0x00050005}, "draw_shaded_line",
       {"draw_shaded_line(0,0,0x001f,5,5,0x7c00)"}},
      {"60h size 02000800h is clamped to 1023 x 511", {0x60000000, 0, 0x02000800}, "draw_flat_rect",
       {"draw_flat_rect(0,0,1023,511,0x0000)"}},
      {"64h of height 0 draws nothing", {0x64000000, 0, 0, 0x00000010}, "draw_", {}},
  };
  for (const auto& c : cases) {
    reset_gpu_recording();
    // Opens the drawing area to (0,0)-(1023,511). The E3h row depends on it, since its expected
    // call repeats the 1023,511 set here, and the clear that follows keeps these setup calls out
    // of the exact comparison.
    gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u});
    backend_calls().clear();
    for (uint32_t w : c.words) gpu_write_gp0(w);
    if (*c.prefix)
      EXPECT_EQ(calls_starting(c.prefix), c.want) << c.name;
    else
      EXPECT_TRUE(backend_calls().empty()) << c.name;
  }
}

// The size limit is applied to each half, not to the quad's four vertices together: a check on the
// whole quad would drop the first half too, although it spans just 100 columns.
TEST(GpuExec, QuadHalvesAreRejectedSeparately) {
  reset_gpu_recording();
  gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u});
  backend_calls().clear();
  // Vertices 0 (0,0), 1 (100,0), 2 (0,100), 3 (1100 -> sext11 = -948, 100): the second half spans 1048 columns.
  gp0({0x28000000, 0, 100u, 100u << 16, (100u << 16) | 1100u});
  // The whole list is compared, so a second triangle would fail the test as surely as a missing
  // first one.
  EXPECT_EQ(calls_starting("draw_"), std::vector<std::string>{"draw_flat_triangle(0,0,100,0,0,100,0x0000)"});
}

// Texel for pixel a quad samples as a sprite does; scaled or mirrored it is sampled over its plane, as the console
// samples a polygon, so it stays two triangles.
TEST(GpuExec, TexturedQuadsThatAreRectanglesTexelForPixelDrawAsRectangles) {
  // A CLUT word holds y in its bits 6 and up and x / 16 below them, and it travels in the high
  // half of a texture word, hence the shift 6 + 16 = 22.
  const uint32_t tex0 = (16u << 22), page = (0x0085u << 16);  // CLUT (0,16); page x 5, 15-bit depth bit 7
  struct Case {
    const char* name;
    // The quad is 16 pixels wide, so a run from 0 to 16 gives one texel per pixel, 16 to 0 the
    // same step backwards and 0 to 8 half a texel. The v coordinate runs 0 to 16 over 16 lines in
    // each row.
    int u_left, u_right;
    std::vector<std::string> want;
  } cases[] = {
      {"1:1 rectangle", 0, 16, {"draw_textured_rect(0,0,16,16,0,0,0,16,0x085)"}},
      {"mirrored (u decreasing to the right)", 16, 0,
       {"draw_textured_triangle(0,0,16,0,16,0,0,0,0,16,16,16,0,16,0x085)",
        "draw_textured_triangle(0,16,16,16,16,0,0,0,16,16,0,16,0,16,0x085)"}},
      {"stretched", 0, 8,
       {"draw_textured_triangle(0,0,0,0,16,0,8,0,0,16,0,16,0,16,0x085)",
        "draw_textured_triangle(0,16,0,16,16,0,8,0,16,16,8,16,0,16,0x085)"}},
  };
  for (const auto& c : cases) {
    reset_gpu_recording();
    gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u});
    backend_calls().clear();
    const uint32_t ul = (uint32_t)c.u_left, ur = (uint32_t)c.u_right;
    // After the command word come pairs of vertex and texture word. The CLUT rides on the first
    // texture word and the page on the second; the high halves of the other two are left at zero.
    gp0({0x2C808080, 0, tex0 | ul, 16u, page | ur, 16u << 16, (16u << 8) | ul, (16u << 16) | 16u, (16u << 8) | ur});
    EXPECT_EQ(calls_starting("draw_"), c.want) << c.name;
    // One modulation call per packet, also in the rows that end up as two triangles.
    EXPECT_EQ(calls_starting("set_color_modulation"), std::vector<std::string>{"set_color_modulation(128,128,128,0)"})
        << c.name;
  }
}

TEST(GpuExec, ShadedTexturedTriangleWithAModTextureBankIsNotDrawnInSoftware) {
  reset_gpu_recording();
  gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u});
  // Colour, vertex and texture word for each of the vertices (0,0), (16,0) and (0,16), with the
  // command byte sharing the first colour word.
  const std::vector<uint32_t> packet = {0x34FFFFFF, 0, 0, 0x00FFFFFF, 16u, 0, 0x00FFFFFF, 16u << 16, 0};
  fakes().texture_bank = 3;
  backend_calls().clear();
  for (uint32_t w : packet) gpu_write_gp0(w);
  EXPECT_TRUE(calls_starting("draw_").empty());
  // The control run: the same words with bank 0 do draw, so the missing draw above comes from the
  // bank and not from a malformed packet.
  fakes().texture_bank = 0;
  for (uint32_t w : packet) gpu_write_gp0(w);
  EXPECT_EQ(calls_starting("draw_shaded_textured_triangle").size(), 1u);
}

// On the OpenGL back end the bank triangle is drawn with the bank selected around it; its precision trailer, at the
// drawing offset, replaces the precise vertices and the perspective weights the preparation set.
TEST(GpuExec, AModTextureBankTriangleTakesItsPrecisionTrailer) {
  reset_gpu_recording();
  // Has to follow reset_gpu_recording, which installs the same table with 0 as its second
  // argument.
  gr_use_table_for_tests(&RECORDING_BACKEND, 1);
  gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u | (8u << 11) | 4u});  // offset (4, 8)
  const uint32_t packet[9] = {0x34FFFFFF, 0, 0, 0x00FFFFFF, 16u, 0, 0x00FFFFFF, 16u << 16, 0};
  // Gives every word its own guest address before writing it. The precision request must then
  // carry 0x2000, the address of the packet's first word.
  auto send = [&] {
    backend_calls().clear();
    for (int i = 0; i < 9; ++i) {
      gpu_set_gp0_source(0x2000u + 4u * (uint32_t)i);
      gpu_write_gp0(packet[i]);
    }
  };
  fakes().texture_bank = 3;
  fakes().bank_selectable = 1;
  // Three weights, then x,y pairs relative to the drawing offset. The expected vertices are 16.16
  // fixed point after adding (4, 8): x 0.5 + 4 = 4.5 gives 4.5 * 65536 = 294912, and y 1 + 8 = 9
  // gives 589824.
  fakes().bank_trailer = {true, {1.0f, 0.5f, 0.25f}, {0.5f, 1.0f, 16.25f, 0.0f, -2.0f, 15.5f}};
  send();
  const std::vector<std::string> want = {
      "select_texture_bank(3)", "bank_precision(0x2000)",
      "set_precise_triangle(1,294912,589824,1327104,524288,131072,1540096)",
      "set_perspective_triangle(1,1,0.5,0.25)", "draw_shaded_textured_triangle", "select_texture_bank(0)"};
  // Collects several kinds of call in one list so that their relative order is kept, which
  // separate calls_starting lists would lose. The "(1" in two prefixes leaves out calls that clear
  // the values, and the draw is cut down to its name.
  std::vector<std::string> seen;
  for (const std::string& c : backend_calls())
    for (const char* p : {"select_texture_bank", "bank_precision", "set_precise_triangle(1", "set_perspective_triangle(1",
                          "draw_shaded_textured_triangle"})
      if (c.rfind(p, 0) == 0) seen.push_back(c.rfind("draw_", 0) == 0 ? p : c);
  EXPECT_EQ(seen, want) << "the trailer after the preparation, the draw between the selections";

  // Without a trailer the preparation's own values stay; without a selectable bank nothing is drawn.
  fakes().bank_trailer.valid = false;
  send();
  EXPECT_TRUE(calls_starting("set_precise_triangle(1").empty());
  EXPECT_EQ(calls_starting("draw_shaded_textured_triangle").size(), 1u);
  fakes().bank_selectable = 0;
  send();
  EXPECT_TRUE(calls_starting("draw_").empty());
  gr_use_table_for_tests(nullptr, 0);
}

TEST(GpuExec, TextureCorrectionWeightsFromDepths) {
  reset_gpu_recording();
  gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u});
  gpu_texture_correction_set(1);
  // The packet's words at 0x1000: vertex words are 1, 3 and 5.
  fakes().precision = {{0x1004, 100}, {0x100C, 200}, {0x1014, 400}};
  const uint32_t packet[7] = {0x24808080, 0, 0, 16u, 0, 16u << 16, 0};
  backend_calls().clear();
  for (int i = 0; i < 7; ++i) {
    // Words 1, 3 and 5 get the addresses 0x1004, 0x100C and 0x1014, the ones given depth records
    // above.
    gpu_set_gp0_source(0x1000u + 4u * (uint32_t)i);
    gpu_write_gp0(packet[i]);
  }
  auto persp = calls_starting("set_perspective_triangle");
  ASSERT_FALSE(persp.empty());
  // The weights are 100 divided by each depth: 100/100, 100/200 and 100/400. The last call is
  // compared because it is the one left in force.
  EXPECT_EQ(persp.back(), "set_perspective_triangle(1,1,0.5,0.25)");
  // A missing depth leaves the weights cleared.
  fakes().precision.pop_back();
  // pop_back removed the record of 0x1014, so the third vertex now has no depth.
  backend_calls().clear();
  for (int i = 0; i < 7; ++i) {
    gpu_set_gp0_source(0x1000u + 4u * (uint32_t)i);
    gpu_write_gp0(packet[i]);
  }
  EXPECT_EQ(calls_starting("set_perspective_triangle").back(), "set_perspective_triangle(0,0,0,0)");
  gpu_texture_correction_set(0);
}

TEST(GpuExec, TexturedPolygonsStoreTheirPageAndRectanglesUseIt) {
  reset_gpu_recording();
  gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u});
  // Page word: x 3, y 1, blend 2, depth 1 -> 0x0D3.
  gp0({0x24808080, 0, 0, 16u, 0x00D30000u, 16u << 16, 0});
  // 0x0D3 is 3 + (1 << 4) + (2 << 5) + (1 << 7). It was sent in the second vertex's texture word,
  // and the mask keeps GPUSTAT bits 0-8.
  EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x0D3u);
  backend_calls().clear();
  // A sprite packet carries no page of its own, so the 0x0d3 in the expected call can come from
  // the polygon alone.
  gp0({0x7C808080, 0, 0x00000000});  // 16x16 textured sprite
  EXPECT_EQ(calls_starting("draw_"), std::vector<std::string>{"draw_textured_rect(0,0,16,16,0,0,0,0,0x0d3)"});
}

}  // namespace
