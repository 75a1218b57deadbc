// The shader programs drawn into small targets at scale 1 and read back: the packer in both colour bases, the
// textured fetch (4-bit palettes, limits and texture window, bilinear transparency, the two semi-transparency
// passes) and the console dither pattern.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_state.h"
#include "support/gl_fixture.h"

namespace {
constexpr float kMarker[4] = {0.2f, 0.4f, 0.6f, 1.0f};  // what a discarded fragment leaves behind

struct Target {
  GLuint tex = 0, fbo = 0;
  int w = 0, h = 0;
};

class GlPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    s_accurate_blend = 1;
    accurate_apply_uniforms();
  }
  void TearDown() override {
    for (Target& t : targets_) {
      p_glDeleteFramebuffers(1, &t.fbo);
      glDeleteTextures(1, &t.tex);
    }
    glDisable(GL_BLEND);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }

  // A target addressed in VRAM pixels: the drawing programs' full 1024 x 512 viewport maps pixel (x, y) of VRAM
  // to pixel (x, y) of the target.
  Target target(int w, int h, GLenum ifmt = GL_RGBA8, GLenum fmt = GL_RGBA, GLenum type = GL_UNSIGNED_BYTE) {
    Target t;
    t.w = w;
    t.h = h;
    t.tex = make_tex(ifmt, w, h, fmt, type);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(make_fbo(&t.fbo, t.tex, 0), 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, 1024, 512);
    glDisable(GL_SCISSOR_TEST);
    if (ifmt == GL_RGBA8) {
      glClearColor(kMarker[0], kMarker[1], kMarker[2], kMarker[3]);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    targets_.push_back(t);
    return t;
  }
  std::vector<uint8_t> read_rgba(const Target& t) {
    std::vector<uint8_t> px((size_t)t.w * t.h * 4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.w, t.h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // VRAM words into the raw image the textured program samples.
  void put_words(int x, int y, int w, int h, const uint16_t* words) {
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // A textured sprite x0..x1 by y0..y1 in VRAM pixels sampling u0..u1 by v0..v1, drawn with s_tex_prog.
  void sprite(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, const GlTexVertex& base,
              int semipass = 0) {
    GlTexVertex q[6];
    const float xs[6] = {x0, x1, x0, x1, x0, x1}, ys[6] = {y0, y0, y1, y0, y1, y1};
    const float us[6] = {u0, u1, u0, u1, u0, u1}, vs[6] = {v0, v0, v1, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
      q[i] = base;
      q[i].x = xs[i];
      q[i].y = ys[i];
      q[i].u = us[i];
      q[i].v = vs[i];
    }
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(s_uSemipass, semipass);
    p_glUniform1i(s_uSemimode, 0);
    p_glUniform1i(s_uMaskset, 0);
    p_glUniform1i(s_tex_uBcls, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
  }
  static GlTexVertex tex_base(int depth, float tpage_x, float tpage_y, float clut_x, float clut_y,
                              float lim_u1, float lim_v1) {
    GlTexVertex v{};
    v.r = v.g = v.b = 0.5f;
    v.a = 1.0f;
    v.tpage_x = tpage_x;
    v.tpage_y = tpage_y;
    v.clut_x = clut_x;
    v.clut_y = clut_y;
    v.depth = (float)depth;
    v.raw = 1;
    v.lim_u1 = lim_u1;
    v.lim_v1 = lim_v1;
    return v;
  }
  static bool is_marker(const uint8_t* p) {
    return p[0] == 51 && p[1] == 102 && p[2] == 153;  // kMarker in bytes
  }
  std::vector<Target> targets_;
};

// k x 8 / 255 (accurate basis) and k / 31 (full basis) in bytes.
uint8_t accurate_byte(int k) { return (uint8_t)(k * 8); }
uint8_t full_byte(int k) { return (uint8_t)((k * 255 + 15) / 31); }

TEST_F(GlPrograms, PackRecoversBothColourBasesAndTheMask) {
  // A 2x source: each native pixel's top-left sample holds the value, the three others noise the packer skips.
  constexpr int kS = 2;
  std::vector<uint8_t> src((size_t)32 * kS * 2 * kS * 4, 0xEE);
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 32; ++k) {
      uint8_t* p = &src[(((size_t)row * kS) * 32 * kS + (size_t)k * kS) * 4];
      const int g = (k + 7) & 31, b = (k + 13) & 31;
      auto byte = row == 0 ? accurate_byte : full_byte;
      p[0] = byte(k);
      p[1] = byte(g);
      p[2] = byte(b);
      p[3] = ((k + row) & 1) ? 255 : 0;
    }
  }
  GLuint hr = make_tex(GL_RGBA8, 32 * kS, 2 * kS, GL_RGBA, GL_UNSIGNED_BYTE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32 * kS, 2 * kS, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  target(32, 2, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  glViewport(0, 0, 32, 2);
  p_glUseProgram(s_pack_prog);
  p_glUniform1i(s_uPackHr, 0);
  p_glUniform1i(s_uPackScale, kS);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, hr);
  p_glBindVertexArray(s_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  p_glBindVertexArray(0);
  p_glUseProgram(0);
  uint16_t words[64] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(0, 0, 32, 2, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
  glDeleteTextures(1, &hr);
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 32; ++k) {
      const uint16_t want = (uint16_t)(k | ((k + 7) & 31) << 5 | ((k + 13) & 31) << 10 | (((k + row) & 1) << 15));
      EXPECT_EQ(words[row * 32 + k], want) << (row == 0 ? "accurate" : "full") << " basis, k " << k;
    }
}

TEST_F(GlPrograms, FourBitPaletteTransparencyAndBlackWithStp) {
  // Palette at (0, 256): 0 and 1 transparent, 2 black with STP, 3 pure red. Texels u 0..3 use indices 0..3.
  const uint16_t palette[4] = {0x0000, 0x0000, 0x8000, 0x001F};
  put_words(0, 256, 4, 1, palette);
  const uint16_t texels = 0 | 1 << 4 | 2 << 8 | 3 << 12;
  put_words(64, 0, 1, 1, &texels);
  Target t = target(8, 2);
  sprite(0, 0, 4, 1, 0, 0, 4, 1, tex_base(0, 64, 0, 0, 256, 255, 255));
  const std::vector<uint8_t> px = read_rgba(t);
  EXPECT_TRUE(is_marker(&px[0])) << "palette word 0 is transparent";
  EXPECT_TRUE(is_marker(&px[4])) << "palette word 0 is transparent";
  EXPECT_EQ(px[8], 0);
  EXPECT_EQ(px[9], 0);
  EXPECT_EQ(px[10], 0);
  EXPECT_EQ(px[11], 255) << "0x8000 is drawn black with the mask bit";
  EXPECT_EQ(px[12], 248);
  EXPECT_EQ(px[13], 0);
  EXPECT_EQ(px[15], 0);
  EXPECT_TRUE(is_marker(&px[16])) << "nothing beyond the sprite";
}

TEST_F(GlPrograms, LimitsClampAndTheTextureWindowReplaces) {
  // 15-bit page at (128, 0): u 15 green, u 16 blue, u 0 red.
  std::vector<uint16_t> row(32, 0x7FFF);
  row[0] = 0x001F;
  row[15] = 0x03E0;
  row[16] = 0x7C00;
  put_words(128, 0, 32, 1, row.data());
  Target t = target(8, 4);
  // Window mask 0: u = 255 of a 0..15 primitive reads u = 15.
  sprite(0, 0, 2, 1, 255, 0, 255, 0, tex_base(2, 128, 0, 0, 0, 15, 0));
  // Window mask x 2 (16 pixels) with offset 3: u 0 becomes (0 & ~16) | (3 & 2) x 8 = 16.
  GlTexVertex w = tex_base(2, 128, 0, 0, 0, 15, 0);
  w.twin = (float)(2 | 3 << 10);
  sprite(0, 2, 2, 3, 0, 0, 0, 0, w);
  const std::vector<uint8_t> px = read_rgba(t);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 248) << "clamped to u 15";
  EXPECT_EQ(px[2], 0);
  const uint8_t* r2 = &px[(size_t)2 * 8 * 4];
  EXPECT_EQ(r2[0], 0);
  EXPECT_EQ(r2[1], 0);
  EXPECT_EQ(r2[2], 248) << "windowed to u 16";
}

TEST_F(GlPrograms, BilinearDiscardsTransparentNearestAndKeepsEdgeColour) {
  // u: 0 red, 1 transparent, 2..3 blue, 4..5 green; drawn at 2x magnification (u 0..5 over 10 pixels).
  const uint16_t row[6] = {0x001F, 0x0000, 0x7C00, 0x7C00, 0x03E0, 0x03E0};
  put_words(192, 0, 6, 1, row);
  Target t = target(12, 1);
  GlTexVertex b = tex_base(2, 192, 0, 0, 0, 5, 0);
  b.filter = 1;
  sprite(0, 0, 10, 1, 0, 0, 5, 0.5f, b);
  const std::vector<uint8_t> px = read_rgba(t);
  auto at = [&](int x) { return &px[(size_t)x * 4]; };
  EXPECT_EQ(at(1)[0], 248) << "red beside a transparent texel keeps its own colour";
  EXPECT_EQ(at(1)[2], 0);
  EXPECT_TRUE(is_marker(at(2))) << "nearest texel transparent: discarded";
  EXPECT_TRUE(is_marker(at(3))) << "nearest texel transparent: discarded";
  EXPECT_EQ(at(4)[2], 248) << "blue beside a transparent texel keeps its own colour";
  EXPECT_EQ(at(4)[0], 0);
  EXPECT_GT(at(7)[1], 64) << "blue next to green blends";
  EXPECT_GT(at(7)[2], 64) << "blue next to green blends";
}

TEST_F(GlPrograms, SemiPassesCoverEachOpaqueTexelOnce) {
  // Mid grey without and with STP, and transparent texels, in a repeating row.
  std::vector<uint16_t> row(16);
  for (int i = 0; i < 16; ++i) row[i] = (i % 3 == 0) ? 0x4210 : (i % 3 == 1) ? 0xC210 : 0x0000;
  put_words(256, 0, 16, 1, row.data());
  Target t = target(16, 1);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
  const GlTexVertex b = tex_base(2, 256, 0, 0, 0, 15, 0);
  sprite(0, 0, 16, 1, 0, 0, 16, 0, b, 1);
  sprite(0, 0, 16, 1, 0, 0, 16, 0, b, 2);
  glDisable(GL_BLEND);
  const std::vector<uint8_t> px = read_rgba(t);
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = &px[(size_t)i * 4];
    const int want = (i % 3 == 2) ? 0 : 128;  // 16 x 8
    EXPECT_EQ(p[0], want) << "texel " << i;
    EXPECT_EQ(p[3], (i % 3 == 1) ? 255 : 0) << "texel " << i;
  }
}

TEST_F(GlPrograms, DitherMatrixOnTheNativeGrid) {
  // 16 blocks of 4 x 4 pixels; block j has grey level 8m - 4 + j + 0.5, so the first block whose component
  // reaches m tells each pixel's offset: offset = 4 - j.
  constexpr int kM = 12;
  std::vector<GlFlatVertex> v;
  for (int j = 0; j < 16; ++j) {
    const float c = (8.0f * kM - 4.0f + (float)j + 0.5f) / 255.0f;
    const float x0 = 4.0f * j, x1 = x0 + 4.0f;
    const float xs[6] = {x0, x1, x0, x1, x0, x1}, ys[6] = {0, 0, 4, 0, 4, 4};
    for (int i = 0; i < 6; ++i) v.push_back({xs[i], ys[i], c, c, c, 2.0f * 131072.0f, {}, {}});  // dither-eligible
  }
  Target t = target(64, 4);
  p_glUseProgram(s_geo_prog);
  p_glUniform1i(s_geo_uDither, 1);
  p_glUniform1i(s_geo_uBcls, 0);
  p_glBindVertexArray(s_geo_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof v[0]), v.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
  p_glBindVertexArray(0);
  p_glUniform1i(s_geo_uDither, s_dither_mode);
  p_glUseProgram(0);
  const std::vector<uint8_t> px = read_rgba(t);
  const int kWant[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      int first = -1;
      for (int j = 0; j < 16 && first < 0; ++j)
        if (px[((size_t)y * 64 + (size_t)(4 * j + x)) * 4] / 8 >= kM) first = j;
      EXPECT_EQ(4 - first, kWant[y][x]) << "offset at native (" << x << ", " << y << ")";
    }
}
}  // namespace
