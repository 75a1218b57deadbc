// The console's drawing rules end to end: gpu_rules.exe (tests/guest) runs compiled as this test's title module and
// interpreted, and tovrik-game runs it from its command line; the VRAM it leaves must equal the picture that the
// reference below draws from the rules (written here from the rules, in exact rational arithmetic, not from the
// rasteriser): triangles cover the pixels whose integer positions lie inside them (left and top edges in, right and
// bottom edges out), colours and texture coordinates take their plane's value at that position rounded to the
// nearest integer (colours' halves up, texture coordinates' halves down: where a texel edge falls on a pixel the
// console samples the texel before it), and sprites ignore E1h's texture-flip bits.
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codegen/guest_runner.h"
#include "gpu/gpu.h"
#include "gpu_rules.h"
#include "guest_results.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"
#include "support/vram_words.h"

namespace {

const std::string kExe = std::string(TOVRIK_GUEST_DIR) + "/gpu_rules.exe";

// ---- The reference -------------------------------------------------------------------------------------------------
struct Vertex {
  int64_t x, y;
  int64_t a[5];  // u, v, red, green, blue (8-bit)
};

int64_t floor_div(int64_t n, int64_t d) {  // d > 0
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}
int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

struct Reference {
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
  uint32_t page = 0;  // the drawing mode's texture page bits (E1h bits 0-8)

  uint16_t& at(int64_t x, int64_t y) { return vram[(size_t)((y & 511) * 1024 + (x & 1023))]; }

  uint16_t texel(uint32_t tpage, uint32_t clut_x, uint32_t clut_y, int64_t u, int64_t v) {
    u &= 255;
    v &= 255;
    const int64_t px = (tpage & 15) * 64, py = ((tpage >> 4) & 1) * 256 + v;
    const uint32_t depth = (tpage >> 7) & 3;
    if (depth >= 2) return at(px + u, py);
    const uint16_t w = at(px + (depth == 1 ? u / 2 : u / 4), py);
    const uint32_t index = depth == 1 ? (w >> (8 * (u & 1))) & 0xFF : (w >> (4 * (u & 3))) & 0xF;
    return at(clut_x + index, clut_y);
  }

  // A texel's channel c times the colour's top five bits m: 31 from 496 on, else the product's top bits.
  static uint16_t modulate(uint16_t t, int64_t r8, int64_t g8, int64_t b8) {
    const int64_t m[3] = {r8 >> 3, g8 >> 3, b8 >> 3};
    uint16_t out = (uint16_t)(t & 0x8000);
    for (int k = 0; k < 3; ++k) {
      const int64_t c = ((t >> (5 * k)) & 31) * m[k];
      out |= (uint16_t)((c >= 496 ? 31 : c >> 4) << (5 * k));
    }
    return out;
  }

  // The plane through the three vertices' attribute k at (px, py), rounded half up (u and v, k < 2: half down):
  // barycentric weights over the doubled area.
  static int64_t plane(const Vertex* v, int k, int64_t px, int64_t py) {
    const int64_t d = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    const int64_t w0 = (v[1].x - px) * (v[2].y - py) - (v[2].x - px) * (v[1].y - py);
    const int64_t w1 = (v[2].x - px) * (v[0].y - py) - (v[0].x - px) * (v[2].y - py);
    const int64_t w2 = (v[0].x - px) * (v[1].y - py) - (v[1].x - px) * (v[0].y - py);
    int64_t n = 2 * (w0 * v[0].a[k] + w1 * v[1].a[k] + w2 * v[2].a[k]) + d, den = 2 * d;
    if (den < 0) {
      n = -n;
      den = -den;
    }
    return floor_div(k < 2 ? n - 1 : n, den);
  }

  // The pixels of a triangle: rows from the top vertex to the one above the bottom vertex; in each row the integer
  // positions from the left edge (included) to the right edge (excluded), the edges' exact x at the row.
  template <class Pixel>
  static void cover(const Vertex* v, Pixel&& pixel) {
    int t = 0, m = 1, b = 2;
    if (v[m].y < v[t].y) std::swap(t, m);
    if (v[b].y < v[m].y) std::swap(m, b);
    if (v[m].y < v[t].y) std::swap(t, m);
    if (v[t].y >= v[b].y) return;
    // The first integer at or right of edge a-c at row y (dy > 0).
    const auto edge = [&](int a, int c, int64_t y) {
      const int64_t dy = v[c].y - v[a].y;
      return ceil_div(v[a].x * dy + (v[c].x - v[a].x) * (y - v[a].y), dy);
    };
    for (int64_t y = v[t].y; y < v[b].y; ++y) {
      const int64_t xl = edge(t, b, y), xs = y < v[m].y ? edge(t, m, y) : edge(m, b, y);
      for (int64_t x = std::min(xl, xs); x < std::max(xl, xs); ++x)
        if (x >= 0 && x < 1024 && y >= 0 && y < 512) pixel(x, y);
    }
  }

  void triangle(const Vertex* v, bool textured, bool shaded, bool raw, uint32_t tpage, uint32_t cx, uint32_t cy) {
    cover(v, [&](int64_t x, int64_t y) {
      const int64_t c[3] = {shaded ? plane(v, 2, x, y) : v[0].a[2], shaded ? plane(v, 3, x, y) : v[0].a[3],
                            shaded ? plane(v, 4, x, y) : v[0].a[4]};
      if (!textured) {
        at(x, y) = (uint16_t)((c[0] >> 3) | ((c[1] >> 3) << 5) | ((c[2] >> 3) << 10));
        return;
      }
      const uint16_t t = texel(tpage, cx, cy, plane(v, 0, x, y), plane(v, 1, x, y));
      if (t == 0) return;  // transparent
      at(x, y) = raw ? t : modulate(t, c[0], c[1], c[2]);
    });
  }

  // A polygon packet at `w` (20h-3Fh); returns its word count.
  size_t polygon(const uint32_t* w) {
    const uint32_t cmd = w[0] >> 24;
    const bool shaded = cmd & 0x10, textured = cmd & 4, quad = cmd & 8, raw = cmd & 1;
    Vertex v[4] = {};
    uint32_t tex[4] = {};
    size_t i = 1;
    for (int k = 0; k < (quad ? 4 : 3); ++k) {
      const uint32_t colour = (shaded && k > 0) ? w[i++] : w[0];
      v[k].x = (int32_t)(w[i] << 21) >> 21;
      v[k].y = (int32_t)((w[i] >> 16) << 21) >> 21;
      ++i;
      if (textured) tex[k] = w[i++];
      v[k].a[0] = tex[k] & 0xFF;
      v[k].a[1] = (tex[k] >> 8) & 0xFF;
      for (int c = 0; c < 3; ++c) v[k].a[2 + c] = (colour >> (8 * c)) & 0xFF;
    }
    const uint32_t cx = ((tex[0] >> 16) & 0x3F) * 16, cy = (tex[0] >> 22) & 0x1FF;
    if (textured) page = (tex[1] >> 16) & 0x1FF;
    triangle(v, textured, shaded, raw, page, cx, cy);
    if (quad) {
      const Vertex second[3] = {v[2], v[1], v[3]};
      triangle(second, textured, shaded, raw, page, cx, cy);
    }
    return i;
  }

  // A textured sprite (64h with its size word, 74h 8 x 8, 7Ch 16 x 16) in the drawing mode's page; returns its
  // word count.
  size_t sprite(const uint32_t* w) {
    const uint32_t cmd = w[0] >> 24;
    const int64_t x = (int32_t)(w[1] << 21) >> 21, y = (int32_t)((w[1] >> 16) << 21) >> 21;
    const uint32_t tw = w[2], cx = ((tw >> 16) & 0x3F) * 16, cy = (tw >> 22) & 0x1FF;
    int64_t width = 8, height = 8;
    if ((cmd & 0xFC) == 0x64) {
      width = w[3] & 0x3FF;
      height = (w[3] >> 16) & 0x1FF;
    } else if ((cmd & 0xFC) == 0x7C) {
      width = height = 16;
    }
    for (int64_t i = 0; i < height; ++i)
      for (int64_t j = 0; j < width; ++j) {
        const uint16_t t = texel(page, cx, cy, (tw & 0xFF) + j, ((tw >> 8) & 0xFF) + i);
        if (t) at(x + j, y + i) = (cmd & 1) ? t : modulate(t, w[0] & 0xFF, (w[0] >> 8) & 0xFF, (w[0] >> 16) & 0xFF);
      }
    return (cmd & 0xFC) == 0x64 ? 4 : 3;
  }

  void draw_scene() {
    for (int64_t y = 0; y < 64; ++y)
      for (int64_t x = 0; x < 64; ++x) at(GPU_RULES_T15_X + x, y) = gpu_rules_t15((uint32_t)x, (uint32_t)y);
    for (int64_t y = 0; y < 256; ++y)
      for (int64_t x = 0; x < 64; ++x) at(GPU_RULES_IDX_X + x, y) = gpu_rules_index_word((uint32_t)x, (uint32_t)y);
    for (int64_t y = 0; y < 16; ++y)
      for (int64_t x = 0; x < 8; ++x) at(GPU_RULES_STRIP_X + x, y) = gpu_rules_strip((uint32_t)x);
    for (int64_t y = 0; y < 16; ++y)
      for (int64_t x = 0; x < 16; ++x) at(GPU_RULES_SPRITE_X + x, y) = gpu_rules_sprite((uint32_t)x, (uint32_t)y);
    for (uint32_t i = 0; i < 256; ++i) at(i, GPU_RULES_CLUT_Y + 1) = gpu_rules_clut(i);
    for (uint32_t i = 0; i < 16; ++i) at(i, GPU_RULES_CLUT_Y) = gpu_rules_clut(i);
    const uint32_t c = GPU_RULES_CLEAR;
    const uint16_t clear = (uint16_t)(((c >> 3) & 31) | (((c >> 11) & 31) << 5) | (((c >> 19) & 31) << 10));
    for (int64_t y = 0; y < GPU_RULES_H; ++y)
      for (int64_t x = 0; x < GPU_RULES_W; ++x) at(x, y) = clear;
    for (size_t i = 0; i < GPU_RULES_PACKET_WORDS;) {
      const uint32_t* w = &gpu_rules_packets[i];
      const uint32_t cmd = w[0] >> 24;
      if (cmd == 0xE1) {
        page = w[0] & 0x1FF;  // bits 12-13, the texture flips, are not the console's
        i += 1;
      } else if (cmd >= 0x20 && cmd < 0x40) {
        i += polygon(w);
      } else {
        i += sprite(w);
      }
    }
  }
};

const std::vector<uint16_t>& reference() {
  static const std::vector<uint16_t> v = [] {
    Reference r;
    r.draw_scene();
    return r.vram;
  }();
  return v;
}

// What the picture must show, each in a few pixels of its own (reference words, named by what they prove).
struct Probe {
  const char* what;
  int x, y;
  uint16_t want;
};
const Probe kProbes[] = {
    {"u from texel 0 to 1 over 64 pixels: texel 0 up to the middle, where u is 1/2", 20 + 32, 208, 0x001F},
    {"u from texel 0 to 1 over 64 pixels: texel 1 past the middle", 20 + 33, 208, 0x03E0},
    {"u from texel 0 to 1 over 64 pixels: texel 1 at the right edge", 20 + 63, 208, 0x03E0},
    {"flip bits 00: the sprite's first texel top left", 10, 236, 0x0001},
    {"flip bits 11: the sprite's first texel still top left", 130, 236, 0x0001},
    {"flip bits 01 on a 16 x 16 sprite: its last texel bottom right", 70 + 15, 236 + 15, 0x03DF},
};

// ---- The runs ------------------------------------------------------------------------------------------------------
TEST(GpuRules, TheReferenceShowsWhatTheRulesSay) {
  const std::vector<uint16_t>& want = reference();
  for (const Probe& p : kProbes) EXPECT_EQ(want[(size_t)p.y * 1024 + p.x], p.want) << p.what;
  // Every sprite, whatever its flip bits, is the first one's copy.
  for (int s = 1; s < 4; ++s)
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        ASSERT_EQ(want[(size_t)(236 + i) * 1024 + 10 + 40 * s + j], want[(size_t)(236 + i) * 1024 + 10 + j])
            << "flip setting " << s << " at " << j << "," << i;
}

TEST(GpuRules, CompiledAndInterpretedRunsDrawWhatTheRulesDraw) {
  for (bool native : {true, false}) {
    const char* mode = native ? "compiled" : "interpreted";
    const GuestRun r = run_guest(kExe, native);
    ASSERT_TRUE(r.error.empty()) << mode << ": " << r.error;
    ASSERT_EQ(r.word(GPU_RULES_DONE), GUEST_DONE_MAGIC) << mode << ": the program did not finish";
    if (native)
      EXPECT_GT(r.compiled_dispatches, 0u) << "the program ran as the compiled title";
    else
      EXPECT_EQ(r.compiled_dispatches, 0u);
    EXPECT_EQ(vram_differences(gpu_get_vram(), reference()), "") << mode;
  }
}

// The 15-bit words of the 1024 x 512 RGB picture tovrik-game dumps (each channel widened as c << 3 | c >> 2).
std::vector<uint16_t> read_dump(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint16_t> words;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return words;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const bool ok = image.width == 1024 && image.height == 512 &&
                  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  png_image_free(&image);
  if (!ok) return words;
  for (size_t i = 0; i < rgb.size(); i += 3)
    words.push_back((uint16_t)((rgb[i] >> 3) | ((rgb[i + 1] >> 3) << 5) | ((rgb[i + 2] >> 3) << 10)));
  return words;
}

TEST(GpuRules, TovrikGameDrawsTheSamePicture) {
  const std::filesystem::path png = tovrik_test_dir() / "gpu_rules.png";
  std::string output;
  const PlatRunResult res = plat_run({TOVRIK_GAME, "--exe", kExe, "--vram-dump", png.string(), "--memcard-dir",
                                      (png.parent_path() / "cards").string()},
                                     PlatSpawnOptions{},
                                     [&](std::string_view l) { output += std::string(l) + "\n"; }, nullptr, 120000);
  ASSERT_FALSE(res.timed_out);
  ASSERT_EQ(res.exit_code, 0u) << output;
  const std::vector<uint16_t> got = read_dump(png);
  ASSERT_EQ(got.size(), 1024u * 512u) << png;
  std::vector<uint16_t> want = reference();
  for (uint16_t& w : want) w &= 0x7FFF;  // the picture has no mask bit
  EXPECT_EQ(vram_differences(got.data(), want), "");
}

}  // namespace
