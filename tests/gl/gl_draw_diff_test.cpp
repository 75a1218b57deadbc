// The drawing core against the software rasteriser: the same calls from the same start image into GL and into a
// second VRAM, compared word by word over all of VRAM (bit 15 included) at scale 1, and at scales 2 and 4 through
// the packed 1x image (the top-left sample of each block). Differences are classed from each fixture's own vertex
// list (edge / colour step); the comparator itself is checked first.
#include "draw_fixture.h"

namespace {
using drw::Classes;
using drw::Dual;

// ---- The comparator ------------------------------------------------------------------------------------------------
TEST(GlDrawComparator, ClassesEveryDifferenceFromTheVertexList) {
  std::vector<uint16_t> a(drw::kWords, 0x1234), b(drw::kWords, 0x1234);
  const std::vector<drw::Seg> edges = {{100, 100, 200, 100}};
  EXPECT_EQ(drw::classify(a, b, edges).fail, 0);
  struct Case {
    int x, y;
    uint16_t word;
    int edge, step, fail;
  } cases[] = {
      {500, 300, 0x1235, 0, 1, 0},           // one step away from the edges
      {150, 101, 0x7FFF, 1, 0, 0},           // within 1.0 pixel of the edge
      {150, 102, 0x1235, 0, 1, 0},           // 2 away but one step
      {150, 102, 0x1236, 0, 0, 1},           // 2 away from every edge, a component off by 2
      {150, 102, 0x1234 | 0x8000, 0, 0, 1},  // bit 15 flipped
      {700, 10, 0x5234, 0, 0, 1},            // blue off by 16: a changed word in an equal fixture
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> g = a;
    g[c.y * 1024 + c.x] = c.word;
    const Classes k = drw::classify(g, b, edges);
    EXPECT_EQ(k.edge, c.edge) << c.x << "," << c.y;
    EXPECT_EQ(k.step, c.step) << c.x << "," << c.y;
    EXPECT_EQ(k.fail, c.fail) << c.x << "," << c.y;
  }
}

// ---- Fixtures ------------------------------------------------------------------------------------------------------
// A scene, with the bounds its differences must keep to at scale 1 and above. Bounds are numbers fixed beside each
// fixture.
struct Fixture {
  const char* name;
  void (*draw)(Dual& d);
  int max_edge, max_step;        // words of the edge and colour-step classes allowed at scale 1
  int max_edge_hi, max_step_hi;  // and above (the packed image's top-left samples); -1: drawn at scale 1 only
  // Above scale 1 a shaded or textured polygon's pixel samples its planes at its centre's place on the native grid,
  // so a block's top-left sample is not its native pixel's own: such a fixture is compared there with the software
  // rasteriser drawing at the same scale, its high-resolution image's top-left samples.
  bool same_scale = false;
  // Words there whose texel the OpenGL renderer's float planes picked on the other side of a tie (scattered single
  // words, not a shifted polygon, which would be thousands).
  int max_tie_hi = 0;
};

void flat_rects(Dual& d) {
  d.flat_rect(10, 10, 100, 60, 0x7C1F);
  for (int m = 0; m < 4; ++m) {
    glb_set_semi_transparency(1, m);
    d.flat_rect(40 + m * 130, 40, 120, 90, (uint16_t)(0x1234 + m * 0x0421));
    d.flat_rect(60 + m * 130, 200, 100, 40, 0x7FFF);
  }
  glb_set_semi_transparency(0, 0);
  // Set-mask, then the mask check over the area it marked (and over the start image's own bit-15 words).
  glb_set_mask_bits(1, 0);
  d.flat_rect(600, 300, 80, 50, 0x03E0);
  glb_set_mask_bits(0, 1);
  d.flat_rect(560, 280, 200, 120, 0x001F);
  glb_set_semi_transparency(1, 1);
  glb_set_mask_bits(1, 1);
  d.flat_rect(520, 420, 200, 60, 0x2108);
}

void raw_sprites(Dual& d) {
  glb_set_color_modulation(128, 128, 128, 1);
  // 15-bit from page 5, 8-bit and 4-bit with palettes at (0, 480) and (256, 490) over the start image.
  const uint16_t p15 = 5 | (2 << 7), p8 = 6 | (1 << 7), p4 = 7 | 16;
  for (int m = -1; m < 4; ++m) {
    if (m < 0)
      glb_set_semi_transparency(0, 0);
    else
      glb_set_semi_transparency(1, m);
    const int y = 20 + (m + 1) * 90;
    d.sprite(20, y, 64, 64, 10, 20, 0, 480, p15);
    d.sprite(100, y, 80, 70, 30, 40, 0, 480, p8);
    d.sprite(200, y, 64, 80, 100, 5, 256, 490, p4);
  }
  glb_set_semi_transparency(0, 0);
  glb_set_texture_window(3 | (2 << 5) | (1 << 10) | (3 << 15));
  d.sprite(600, 300, 96, 96, 0, 0, 0, 480, p15);
  d.sprite(720, 300, 96, 96, 0, 0, 256, 490, p4);
  glb_set_texture_window(0);
}

void mixed_batch(Dual& d) {
  glb_set_color_modulation(128, 128, 128, 1);
  const uint16_t p15 = 5 | (2 << 7);
  const int modes[] = {-1, 0, 1, 3, 0, -1, 3};
  for (int i = 0; i < 7; ++i) {
    if (modes[i] < 0)
      glb_set_semi_transparency(0, 0);
    else
      glb_set_semi_transparency(1, modes[i]);
    d.sprite(30 + i * 40, 30 + i * 25, 64, 64, i * 7, i * 11, 0, 480, p15);
  }
  glb_set_semi_transparency(0, 0);
}

void flat_triangles(Dual& d) {
  d.flat_tri(10, 10, 200, 30, 60, 180, 0x7C00);
  d.flat_tri(300, 50, 250, 200, 420, 160, 0x03FF);
  glb_set_semi_transparency(1, 1);
  d.flat_tri(100, 100, 330, 120, 180, 260, 0x0C63);
  glb_set_semi_transparency(0, 0);
  d.flat_tri(500, 400, 700, 300, 650, 500, 0x4210);
}

// Gouraud triangles shaded along both axes and rotated, from 24-bit colours (their low bits matter).
void gouraud_triangles(Dual& d) {
  d.gouraud_tri(10, 10, 0x000000, 10, 200, 0xFFFFFF, 200, 200, 0x07F3A1);
  d.gouraud_tri(300, 20, 0x0D0E0F, 520, 60, 0xF7001F, 340, 230, 0x10FF85);
  glb_set_semi_transparency(1, 0);
  d.gouraud_tri(100, 250, 0x1C6333, 330, 270, 0x5A0DB6, 140, 450, 0xC0C0C0);
  glb_set_semi_transparency(0, 0);
  d.gouraud_tri(700, 300, 0xFF0000, 610, 480, 0x00FF00, 900, 420, 0x0000FF);
}

// Modulated textured triangles sample a texture whose neighbouring texels differ by one step.
void textured_triangles(Dual& d) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) d.put(640 + x, y, (uint16_t)(((x / 4) & 31) | (((y / 4) & 31) << 5) | (8 << 10)));
  up_add(640, 0, 703, 63);
  const uint16_t page = 10 | (2 << 7);
  glb_set_color_modulation(128, 128, 128, 0);
  d.tex_tri(20, 20, 0, 0, 180, 40, 60, 0, 50, 200, 0, 60, 0, 0, page);
  glb_set_color_modulation(200, 100, 64, 0);
  d.tex_tri(300, 30, 0, 0, 420, 30, 63, 0, 300, 150, 0, 63, 0, 0, page);
  glb_set_color_modulation(128, 128, 128, 1);
  d.tex_tri(500, 30, 0, 0, 620, 30, 63, 0, 500, 150, 0, 63, 0, 0, page);
}

// Textures whose neighbouring texels differ by several steps in every channel (a texel chosen one over fails), on
// rotated, mirrored and magnified triangles, modulated flat and shaded, at all three depths and in a texture window.
void many_step_textures(Dual& d) {
  const auto texel = [](int x, int y) {
    return (uint16_t)(((x * 7 + y * 3) & 31) | (((y * 11 + x * 5) & 31) << 5) | ((((x ^ y) * 13) & 31) << 10));
  };
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) d.put(640 + x, y, (uint16_t)(texel(x, y) | 1));  // page 10: 64 texels of 15 bits
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x)  // page 11 as indices: 128 texels of 8 bits, 256 of 4 bits a row
      d.put(704 + x, y, (uint16_t)((x * 37 + y * 101) * 2654435761u >> 16));
  for (int i = 0; i < 256; ++i) d.put(i, 500, (uint16_t)(texel(i, i / 16) | 1));  // the CLUT at (0, 500)
  up_add(0, 500, 255, 500);
  up_add(640, 0, 767, 255);
  const uint16_t p15 = 10 | (2 << 7), p8 = 11 | (1 << 7), p4 = 11;
  glb_set_color_modulation(128, 128, 128, 0);
  d.tex_tri(40, 10, 3, 7, 230, 60, 61, 19, 70, 250, 12, 250, 0, 0, p15);      // rotated, minified in v
  d.tex_tri(260, 40, 60, 5, 300, 200, 2, 40, 420, 90, 40, 60, 0, 0, p15);    // mirrored in u
  d.tex_tri(440, 20, 10, 10, 620, 50, 14, 12, 470, 200, 11, 18, 0, 0, p15);  // magnified: 4 texels over 180 pixels
  d.tex_tri(880, 380, 0, 0, 944, 380, 32, 0, 880, 444, 0, 32, 0, 0, p15);     // doubled: texel edges on pixels
  glb_set_color_modulation(200, 96, 255, 0);
  d.tex_tri(20, 280, 0, 0, 250, 300, 127, 30, 60, 490, 40, 200, 0, 500, p8);
  d.tex_tri(300, 260, 255, 0, 330, 480, 0, 120, 560, 300, 130, 250, 0, 500, p4);
  glb_set_color_modulation(128, 128, 128, 0);
  glb_set_texture_window(3 | (2 << 5) | (1 << 10) | (3 << 15));
  d.tex_tri(600, 260, 0, 0, 760, 270, 90, 9, 610, 420, 5, 100, 0, 500, p4);
  glb_set_texture_window(0);
  d.stex_tri(800, 20, 0, 0, 0x0000FF, 1000, 60, 60, 20, 0x00FF00, 830, 240, 10, 230, 0xFF0000, 0, 0, p15, 0);
  d.stex_tri(780, 280, 5, 3, 0x808080, 1010, 300, 120, 40, 0x1F3F7F, 800, 500, 30, 220, 0xF0E0D0, 0, 500, p8, 0);
}

void lines(Dual& d) {
  d.line(10, 10, 0x7FFF, 300, 10, 0x7FFF);
  d.line(10, 20, 0x001F, 300, 120, 0x7C00);
  d.line(400, 300, 0x03E0, 350, 100, 0x03E0);
  glb_set_semi_transparency(1, 1);
  d.line(20, 300, 0x1084, 600, 320, 0x4210);
  glb_set_semi_transparency(0, 0);
  d.line(700, 200, 0x7FFF, 700, 200, 0x7FFF);
}
}  // namespace

class GlDrawDiff : public ::testing::TestWithParam<int>, public drw::DrawBase {
 protected:
  void SetUp() override { start(GetParam()); }
  void TearDown() override { finish(); }

  void run(const Fixture& f) {
    const int S = GetParam();
    if (S != 1 && f.max_edge_hi < 0) return;
    coh::reset_state();
    begin_scene();
    uint16_t* hr = nullptr;
    int w = 0, h = 0;
    if (S != 1 && f.same_scale) {
      sw_renderer_set_scale(S);
      hr = sw_hires_surface(&w, &h);
      ASSERT_TRUE(hr != nullptr && w == 1024 * S && h == 512 * S) << f.name;
      for (int y = 0; y < h; ++y)  // the start image, as the OpenGL target holds it
        for (int x = 0; x < w; ++x) hr[(size_t)y * w + x] = sw_vram[(y / S) * 1024 + x / S];
    }
    Dual d;
    d.sw = sw_vram.data();
    d.sw_hr = hr;
    d.s_hr = S;
    f.draw(d);
    const std::vector<uint16_t> gl = gl_words();
    std::vector<uint16_t> want = sw_vram;
    if (hr != nullptr) {
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) want[y * 1024 + x] = hr[(size_t)y * S * w + (size_t)x * S];
      sw_renderer_set_scale(1);
    }
    const Classes c = drw::classify(gl, want, d.edges);
    EXPECT_LE(c.fail, S == 1 ? 0 : f.max_tie_hi) << f.name << " at scale " << GetParam() << ": first failing word at " << c.first_fail_x
                         << "," << c.first_fail_y << " GL 0x" << std::hex << c.fail_gl << " software 0x" << c.fail_sw;
    EXPECT_LE(c.edge, GetParam() == 1 ? f.max_edge : f.max_edge_hi) << f.name << " at scale " << GetParam();
    EXPECT_LE(c.step, GetParam() == 1 ? f.max_step : f.max_step_hi) << f.name << " at scale " << GetParam();
  }
};

TEST_P(GlDrawDiff, FlatRectanglesAndSpritesAreEqual) {
  run({"flat rectangles", flat_rects, 0, 0, 0, 0});
  run({"raw sprites", raw_sprites, 0, 0, 0, 0});
  run({"mixed batch", mixed_batch, 0, 0, 0, 0});
}

// At scale 1 the programs cover the pixels the rasteriser covers and evaluate its attribute planes in integers:
// every triangle is equal. Above it both sample a shaded or textured polygon's planes at each pixel's centre on the
// native grid, and the comparison is with the rasteriser at the same scale; the OpenGL renderer rounds there in
// floats, where a tie may land on the other texel (a few hundred words of the many-step textures, about 240 at
// scale 2 and 430 at scale 4). GL lines are not the console's lines: their differences lie on the segments.
TEST_P(GlDrawDiff, TrianglesAreEqualAtScaleOneAndLinesStayOnTheirSegments) {
  run({"flat triangles", flat_triangles, 0, 0, 0, 0});
  run({"gouraud triangles", gouraud_triangles, 0, 0, 0, 100, true});
  run({"textured triangles", textured_triangles, 0, 0, 0, 100, true});
  run({"many-step textures", many_step_textures, 0, 0, 10, 100, true, 600});
  // Lines: every line pixel lies on its own segment (about 1500 pixels drawn).
  run({"lines", lines, 3000, 0, 3000, 0});
}

INSTANTIATE_TEST_SUITE_P(Scales, GlDrawDiff, ::testing::Values(1, 2, 4));
