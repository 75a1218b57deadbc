// Texture replacement end to end on llvmpipe: GP0 words through the real GPU port into the OpenGL back end at
// internal scale 2, a Beetle-style pack of a real PNG named by zlib's crc32, and the drawn pixels read back at the
// internal resolution. Every case runs twice: drawn directly, and with the render thread running, where frames
// without an upload are recorded and their VRAM events and draw lookups replayed on the render thread (uploads in
// HD mode take the context back and run here, as the renderer does with HD textures on).
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gl/coh_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_rth.h"
#include "gpu/gpu_backend.h"
#include "hdtex/hdtex_fixture.h"
#include "hdtex/image_fixture.h"
#include <xxhash.h>
#include "hdtex/gpu_hd_textures.h"
#include "support/test_tmp.h"

// The coherence fixture resets what the renderer's netplay question answers; these tests never run netplay.
int g_coh_test_netplay = 0;
extern "C" int psx_netplay_active(void) { return g_coh_test_netplay; }

namespace {
namespace fs = std::filesystem;

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;  // RGBA8 bytes R, G, B, A little-endian
constexpr uint16_t kGreen = 0x03E0;                          // the texture's own colour (palette entry 1)

uint32_t crc_words(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return uint32_t(crc32(0, b.data(), uInt(b.size())));
}

struct Scene {
  std::vector<uint16_t> texture = std::vector<uint16_t>(16 * 64, 0x1111);  // every texel palette entry 1
  std::vector<uint16_t> palette = std::vector<uint16_t>(16, 0);
  Scene() { palette[1] = kGreen; }
};

// Columns x0 .. x0 + w - 1 of a 128 x 128 checkerboard of 4 x 4-pixel cells, red at the top left.
std::vector<uint8_t> checkerboard_rgba(int x0 = 0, int w = 128) {
  std::vector<uint8_t> rgba(size_t(w) * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = (((x0 + x) / 4 + y / 4) & 1) ? kBlue : kRed;
      memcpy(&rgba[size_t(y * w + x) * 4], &c, 4);
    }
  return rgba;
}
void write_checkerboard(const fs::path& file) { ASSERT_TRUE(hdfix::write_png(file, 128, 128, checkerboard_rgba())); }

uint64_t xxh(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return XXH3_64bits(b.data(), b.size());
}

// Columns of the texture's words (16 wide) from `x`, `w` wide.
std::vector<uint16_t> columns(const std::vector<uint16_t>& texture, int x, int w) {
  std::vector<uint16_t> out;
  for (int r = 0; r < 64; ++r)
    for (int c = x; c < x + w; ++c) out.push_back(texture[size_t(r) * 16 + c]);
  return out;
}

// The PNG files directly in `folder`.
std::vector<fs::path> pngs_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") out.push_back(e.path());
  return out;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const fs::path& file) {
  const imgfix::Bytes b = imgfix::read_bytes(file);
  if (b.size() < 24) return {0, 0};
  auto be = [&](size_t o) { return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3]; };
  return {be(16), be(20)};
}

void upload_words(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
  for (size_t i = 0; i < words.size(); i += 2)
    gpu_write_gp0(uint32_t(words[i]) | (i + 1 < words.size() ? uint32_t(words[i + 1]) << 16 : 0u));
}

// The texture at (640, 0) (texture page 10, 4-bit), its palette at (0, 480), drawn raw as a 64 x 64 sprite at
// the origin.
void draw_sprite() {
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
  gpu_write_gp0(0xE5000000u);
  gpu_write_gp0(0xE2000000u);
  gpu_write_gp0(0xE100000Au);
  gpu_write_gp0(0x65808080u);
  gpu_write_gp0(0);
  gpu_write_gp0(uint32_t(480 * 64) << 16);
  gpu_write_gp0(64u << 16 | 64u);
  // Recorded draws are the render thread's to flush.
  if (!rth_recording_possible()) gl_flush_batches(1, 1);
}

// A VRAM fill (GP0 02) of one 16 x 16 block: an overwrite event for the packs.
void fill_block(int x, int y, uint16_t colour) {
  const uint32_t r = (colour & 31u) << 3, g = ((colour >> 5) & 31u) << 3, b = ((colour >> 10) & 31u) << 3;
  gpu_write_gp0(0x02000000u | b << 16 | g << 8 | r);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(16u << 16 | 16u);
}

class HdTexturesGl : public ::testing::TestWithParam<bool> {
 public:
 protected:
  fs::path dir;
  char msg[512] = {0};
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(2), 1) << gl_test_log();
    coh::reset_state();
    gpu_hd_textures_bind_vram(coh::vram());
    gr_use_table_for_tests(&GL_BACKEND, 1);
    dir = tovrik_test_dir();
    if (threaded()) {
      ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    }
  }
  static bool threaded() { return GetParam(); }
  // The end of a guest frame: with the render thread running, a held context goes back to it.
  static void boundary() { gl_renderer_render_thread_frame_boundary(); }
  // With the render thread running, what was just sent was recorded for it (not drawn here).
  static void expect_recorded(const char* what) {
    if (threaded()) {
      EXPECT_EQ(rt_held(), 0) << what;
    }
  }
  void scene() {
    upload_words(0, 480, 16, 1, sc.palette);
    upload_words(640, 0, 16, 64, sc.texture);
    draw_sprite();
  }
  // A Beetle-style pack: the checkerboard named by the CRCs of the scene's texture and palette, as a PNG or as
  // the `file` given.
  fs::path beetle_pack(const std::vector<uint8_t>& file = {}) {
    const fs::path pack = dir / "pack";
    fs::create_directories(pack);
    char name[64];
    snprintf(name, sizeof name, "%08x-%08x.png", crc_words(sc.texture), crc_words(sc.palette));
    if (file.empty())
      write_checkerboard(pack / name);
    else
      imgfix::write_bytes(pack / name, file);
    return pack;
  }
  int configure(const fs::path& folder, int repl, int dump) {
    return gpu_hd_textures_configure(folder.c_str(), repl, dump, msg, sizeof msg);
  }
  GpuHdTextureDiag diag() {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    return d;
  }
  void expect_checkerboard(const char* what) {
    std::string why;
    const std::vector<uint32_t> px = read_back();
    EXPECT_TRUE(checkerboard(px, &why)) << what << ": " << why;
  }
  void expect_own_colour(const char* what) {
    const std::vector<uint32_t> px = read_back();
    for (uint32_t p : px) ASSERT_EQ(colour_of(p), 'g') << what;
  }
  Scene sc;
  void TearDown() override {
    gl_renderer_render_thread_stop();
    gpu_hd_textures_shutdown();
    gr_use_table_for_tests(nullptr, 0);
    s_hd_native_authority = 0;
  }
  std::vector<uint32_t> read_back() {
    std::vector<uint32_t> px(128 * 128);
    int w = 0, h = 0;
    EXPECT_GT(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), int(px.size()), &w, &h), 0);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    return px;
  }
  static int colour_of(uint32_t argb) {
    const int r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    if (r > 200 && g < 60 && b < 60) return 'r';
    if (b > 200 && r < 60 && g < 60) return 'b';
    if (g > 200 && r < 60 && b < 60) return 'g';
    return '?';
  }
  // 1 when every cell's 2 x 2 centre has the checkerboard colour.
  static bool checkerboard(const std::vector<uint32_t>& px, std::string* why) {
    for (int cy = 0; cy < 32; ++cy)
      for (int cx = 0; cx < 32; ++cx)
        for (int k = 0; k < 4; ++k) {
          const int x = cx * 4 + 1 + (k & 1), y = cy * 4 + 1 + (k >> 1);
          const int want = ((cx + cy) & 1) ? 'b' : 'r';
          const int got = colour_of(px[size_t(y) * 128 + x]);
          if (got != want) {
            *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + char(got);
            return false;
          }
        }
    return true;
  }
};

TEST_P(HdTexturesGl, BeetlePackReplacesTheSpriteUntilTheTextureChanges) {
  const Scene& s = sc;
  const fs::path pack = beetle_pack();
  ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 1, 0, msg, sizeof msg), 1) << msg;
  boundary();
  upload_words(0, 480, 16, 1, s.palette);
  upload_words(640, 0, 16, 64, s.texture);
  draw_sprite();
  std::string why;
  const std::vector<uint32_t> px = read_back();
  EXPECT_TRUE(checkerboard(px, &why)) << why;
  for (uint32_t p : px) ASSERT_NE(colour_of(p), 'g') << "the texture's own colour shows";
  GpuHdTextureDiag d;
  gpu_hd_textures_get_diag(&d);
  EXPECT_EQ(d.matched_draws, 2u);
  EXPECT_EQ(d.ready_draws, 2u);
  EXPECT_EQ(d.applied_draws, 2u);
  EXPECT_EQ(d.gl_uploads, 1u);
  boundary();
  draw_sprite();
  expect_recorded("the next frame's draw");
  gpu_hd_textures_get_diag(&d);
  EXPECT_EQ(d.applied_draws, 4u);
  EXPECT_EQ(d.gl_uploads, 1u);

  // One word of the texture changes: the upload no longer hashes to the replacement.
  upload_words(640, 0, 1, 1, {0x1111});
  draw_sprite();
  for (uint32_t p : read_back()) {
    const int c = colour_of(p);
    ASSERT_TRUE(c != 'r' && c != 'b') << "still replaced";
  }
}

// A Beetle-style pack's image passes the image probe as every replacement does: a TGA named .png (stb_image alone
// would decode it) is refused with the probe's message, by the preload and by the decode a draw asks for, and the
// texture's own colour stays; a still WebP under that name is drawn.
TEST_P(HdTexturesGl, BeetlePackImagesArePngJpegOrWebpByTheirSignature) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(configure(beetle_pack(imgfix::tga_rgba(128, 128, checkerboard_rgba())), 1, 0), 1) << msg;
  for (int frame = 0; frame < 3; ++frame) {
    boundary();
    scene();
    expect_own_colour("a TGA named .png");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the decode the draw asked for ends meanwhile
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(".png: texture image must be PNG, JPEG, or WebP"), std::string::npos) << err;

  ASSERT_EQ(configure(beetle_pack(imgfix::webp_rgba(128, 128, checkerboard_rgba(), true)), 1, 0), 1) << msg;
  boundary();
  scene();
  expect_checkerboard("a WebP named .png");
}

TEST_P(HdTexturesGl, ReplacementsOffDrawsTheTexturesOwnColour) {
  const fs::path pack = beetle_pack();
  ASSERT_EQ(configure(pack, 0, 0), 1) << msg;
  boundary();
  scene();
  expect_recorded("uploads and draws without HD mode");
  expect_own_colour("replacements off");
}

TEST_P(HdTexturesGl, DuckStationUploadPartAsLosslessWebp) {
  const fs::path root = dir / "duck";
  fs::create_directories(root / "replacements");
  char name[160];
  snprintf(name, sizeof name, "texupload-P4-%016llX-%016llX-16x64-0-0-64x64-P0-15.webp",
           (unsigned long long)xxh(sc.texture), (unsigned long long)xxh(sc.palette));
  imgfix::write_bytes(root / "replacements" / name, imgfix::webp_rgba(128, 128, checkerboard_rgba(), true));
  ASSERT_EQ(configure(root, 1, 0), 1) << msg;
  boundary();
  scene();
  expect_checkerboard("DuckStation-style upload");
  GpuHdTextureDiag d = diag();
  EXPECT_EQ(d.matched_draws, 2u);
  EXPECT_EQ(d.ready_draws, 2u);
  EXPECT_EQ(d.applied_draws, 2u);
  EXPECT_EQ(d.gl_uploads, 1u);
  boundary();
  draw_sprite();
  expect_recorded("the next frame's draw");
  d = diag();
  EXPECT_EQ(d.applied_draws, 4u);
  EXPECT_EQ(d.gl_uploads, 1u);
}

TEST_P(HdTexturesGl, TwoTexturePageHalvesAreComposed) {
  const fs::path root = dir / "halves";
  fs::create_directories(root / "replacements");
  auto half = [&](int word_x, const char* ext) {
    char name[160];
    snprintf(name, sizeof name, "texpage-P4-%016llX-%016llX-64x256-%d-0-32x64-P0-15%s",
             (unsigned long long)xxh(columns(sc.texture, word_x, 8)), (unsigned long long)xxh(sc.palette),
             word_x * 4, ext);
    return root / "replacements" / name;
  };
  ASSERT_TRUE(hdfix::write_png(half(0, ".png"), 64, 128, checkerboard_rgba(0, 64)));
  imgfix::write_bytes(half(8, ".webp"), imgfix::webp_rgba(64, 128, checkerboard_rgba(64, 64), true));
  ASSERT_EQ(configure(root, 1, 0), 1) << msg;
  boundary();
  scene();
  expect_checkerboard("two halves");
  boundary();
  draw_sprite();
  expect_recorded("the next frame's draw");
  expect_checkerboard("two halves, the next frame");
  GpuHdTextureImage img;
  const int32_t box[4] = {0, 0, 63, 63};
  ASSERT_EQ(gpu_hd_textures_acquire_draw(0x000A, 0, 480, box, 0, 0, &img), 1);
  EXPECT_EQ(img.source, 4);
  EXPECT_EQ(img.width, 128u);
  gpu_hd_textures_release_image(&img);
  EXPECT_GE(diag().composition_builds, 1u);
}

TEST_P(HdTexturesGl, ADumpScaledUpBecomesTheReplacement) {
  const fs::path root = dir / "dumping";
  ASSERT_EQ(configure(root, 1, 1), 1) << msg;
  boundary();
  scene();
  expect_own_colour("while dumping");
  gpu_hd_textures_set_dump_enabled(0);
  const std::vector<fs::path> dumps = pngs_in(root / "dumps");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(png_size(dumps[0]), std::make_pair(64u, 64u));
  write_checkerboard(root / "replacements" / dumps[0].filename());
  ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1) << msg;
  boundary();
  draw_sprite();
  expect_recorded("the draw after the reload");
  expect_checkerboard("after the reload");

  // The software back end offers the same draw through the observation call and writes the same dump.
  const fs::path sw_root = dir / "software";
  gl_renderer_render_thread_stop();
  gr_use_table_for_tests(nullptr, 0);
  sw_renderer_rebind_vram(coh::vram());
  ASSERT_EQ(configure(sw_root, 0, 1), 1) << msg;
  scene();
  gpu_hd_textures_set_dump_enabled(0);
  const std::vector<fs::path> sw_dumps = pngs_in(sw_root / "dumps");
  ASSERT_EQ(sw_dumps.size(), 1u);
  EXPECT_EQ(sw_dumps[0].filename(), dumps[0].filename());
  EXPECT_EQ(imgfix::read_bytes(sw_dumps[0]), imgfix::read_bytes(dumps[0]));
}

TEST_P(HdTexturesGl, AFillOverTheTextureEndsTheReplacement) {
  const fs::path pack = beetle_pack();
  ASSERT_EQ(configure(pack, 1, 0), 1) << msg;
  boundary();
  scene();
  expect_checkerboard("before the fill");
  boundary();
  fill_block(640, 16, 0x1111);
  draw_sprite();
  expect_recorded("the fill and the draw");
  for (uint32_t p : read_back()) {
    const int c = colour_of(p);
    ASSERT_TRUE(c != 'r' && c != 'b') << "still replaced after the fill";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderer, HdTexturesGl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "RenderThreadNeverTorn" : "Direct";
                         });

}  // namespace
