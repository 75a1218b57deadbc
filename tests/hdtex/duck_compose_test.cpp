// Composition of DuckStation-style parts, every pixel checked against the composition formulas written out here
// (base colour from VRAM, nearest and bilinear sampling within an alpha class, the alpha rules), the cache (hits,
// rebuilds after VRAM changes, partial parts, least recently used eviction by count and bytes, keys), the size
// limits; and the preload of PNG, JPEG and WebP replacements into the pack worker's cache.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "duck_fixture.h"
#include "hdtex/decoded_image.h"
#include "hdtex/duckstation_texture_pack_compose.h"
#include "hdtex/duckstation_texture_pack_internal.h"
#include "image_fixture.h"

using namespace duckfix;
using duckpack::CompositionCache;
using duckpack::DecodedParts;
using duckpack::SharedComposition;

namespace {

// The duckfix:: prefix is needed: this overload hides the fixture's function of the same name for
// unqualified calls here. The area is counted in 16-bit VRAM words, not texels, so 12 texels of P4
// are 3 words wide.
uint64_t xxh_words(const hdfix::Vram& v, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return duckfix::xxh_words(area_words(v, x, y, w, h));
}

// The texel bounds are inclusive, and page_y stays 0 unless a test sets it. The query points into
// `v` without copying it, so `v` must outlive the query, and a later write to VRAM shows through
// the same query. The palette position, row 480 from column 0, is also fixed in `expected`; change
// both together.
HdTextureDrawQuery query(const hdfix::Vram& v, uint16_t page_x, uint8_t format, uint8_t u0, uint8_t u1, uint8_t v0,
                         uint8_t v1) {
  HdTextureDrawQuery q{};
  q.page_x = page_x, q.texture_format = format;
  q.u_min = u0, q.u_max = u1, q.v_min = v0, q.v_max = v1;
  q.clut_x = 0, q.clut_y = 480;
  q.vram = v.data();
  q.vram_words = 524288;
  return q;
}

// ---- The composition formulas, from the test's side ----

struct Part {
  DuckTextureMatch m;
  const hdtex::DecodedImage* img;  // null: not decoded
};

// Scales 5 bits to 8 and rounds: 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
uint8_t expand(uint32_t c) { return uint8_t((c * 255 + 15) / 31); }

std::array<uint8_t, 4> vram_colour(uint16_t w) {
  return {expand(w & 31), expand((w >> 5) & 31), expand((w >> 10) & 31), uint8_t(w == 0 ? 0 : (w & 0x8000) ? 128 : 255)};
}

// Sorts a replacement pixel into an alpha class. For semi-transparent parts, all zero is -1, alpha
// below 243 is 128, and from 243 up a coloured pixel is 255 and a black one 0. So {10, 20, 30,
// 100} gives 128 and {0, 0, 0, 250} gives 0. Other parts just split at 128. The caller clears the
// pixel for any class of 0 or less.
int cls_of(const uint8_t* p, bool st) {
  const bool colour = p[0] || p[1] || p[2];
  if (st) {
    if (!colour && !p[3]) return -1;
    return p[3] < 243 ? 128 : colour ? 255 : 0;
  }
  return p[3] >= 128 ? 255 : 0;
}

// Works out the wanted image in two passes: the VRAM colours for the whole draw, then each decoded
// part painted over them in the order given. It is written apart from compose() so that the two
// can be compared; calling the tested code from here would defeat that.
std::vector<uint8_t> expected(const HdTextureDrawQuery& q, const std::vector<Part>& parts, bool linear, int* w_out,
                              int* h_out) {
  // The output scale is the largest image-to-part ratio on each axis, and at least 1. Undecoded
  // parts have no say in it.
  double sx = 1, sy = 1;
  for (const Part& p : parts)
    if (p.img) sx = std::max(sx, double(p.img->width) / p.m.width), sy = std::max(sy, double(p.img->height) / p.m.height);
  const int tw = q.u_max - q.u_min + 1, th = q.v_max - q.v_min + 1;
  const int W = int(std::ceil(sx * tw)), H = int(std::ceil(sy * th));
  *w_out = W, *h_out = H;
  const int per = q.texture_format == 0 ? 4 : q.texture_format == 1 ? 2 : 1;
  std::vector<uint8_t> out(size_t(W) * H * 4);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // Integer form of taking the texel under the pixel's centre. With 32 texels over 64 pixels,
      // pixel 3 gives (7 * 32) / 128 = 1.
      const int col = q.u_min + ((2 * x + 1) * tw) / (2 * W), row = q.v_min + ((2 * y + 1) * th) / (2 * H);
      uint16_t word = q.vram[size_t(q.page_y + row) * 1024 + q.page_x + col / per];
      // A P4 word holds four texels, lowest bits first. In 0x6565, column 12 shifts by 0 and reads
      // entry 5, and column 13 shifts by 4 and reads entry 6.
      if (per == 4) word = q.vram[480 * 1024 + ((word >> (col % 4 * 4)) & 15)];
      if (per == 2) word = q.vram[480 * 1024 + ((word >> (col % 2 * 8)) & 255)];
      const auto c = vram_colour(word);
      std::copy(c.begin(), c.end(), &out[(size_t(y) * W + x) * 4]);
    }
  for (const Part& p : parts) {
    if (!p.img) continue;
    const DuckTextureMatch& m = p.m;
    const bool st = m.key.semi_transparent;
    const int iw = int(p.img->width), ih = int(p.img->height);
    auto px = [&](int x, int y) {
      // Clamping repeats the edge pixels, so bilinear reads at a border stay inside the image.
      x = std::clamp(x, 0, iw - 1), y = std::clamp(y, 0, ih - 1);
      return &p.img->rgba[(size_t(y) * iw + x) * 4];
    };
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        // The pixel's centre in texel units. The cover rectangle decides whether the part paints
        // here and is half open, so two adjoining parts do not both claim a centre.
        const double K = (x + 0.5) * tw / W + q.u_min, L = q.v_min + (y + 0.5) * th / H;
        if (K < m.cover_u || K >= m.cover_u + m.covered_width || L < m.cover_v || L >= m.cover_v + m.covered_height)
          continue;
        // The position in the image comes from the part's origin and full size, not from the
        // covered area. For a 24-pixel image over 12 texels from 20, a centre at 20.25 gives 0.5,
        // which is pixel 0.
        const double Ks = iw * (K - m.origin_u) / m.width, Ls = ih * (L - m.origin_v) / m.height;
        const uint8_t* n = px(int(std::floor(Ks)), int(std::floor(Ls)));
        uint8_t* o = &out[(size_t(y) * W + x) * 4];
        const int c = cls_of(n, st);
        if (c <= 0) {
          // A transparent replacement pixel erases the VRAM colour beneath it rather than letting
          // it show.
          o[0] = o[1] = o[2] = o[3] = 0;
          continue;
        }
        o[3] = uint8_t(c);
        double sum[3] = {0, 0, 0}, total = 0;
        if (linear) {
          // Pixel centres lie at half units, so half a pixel is taken off before picking the four
          // neighbours. Neighbours of another alpha class are skipped, which keeps the colour of
          // cut-out areas from bleeding over an edge, and dividing by the weights that were used
          // makes up for them.
          const double fx = Ks - 0.5, fy = Ls - 0.5;
          const int bx = int(std::floor(fx)), by = int(std::floor(fy));
          for (int dy = 0; dy < 2; dy++)
            for (int dx = 0; dx < 2; dx++) {
              const uint8_t* s = px(bx + dx, by + dy);
              if (cls_of(s, st) != c) continue;
              const double w = (dx ? fx - bx : 1 - (fx - bx)) * (dy ? fy - by : 1 - (fy - by));
              for (int k = 0; k < 3; k++) sum[k] += w * s[k];
              total += w;
            }
        }
        for (int k = 0; k < 3; k++)
          o[k] = total > 0 ? uint8_t(std::clamp(sum[k] / total + 0.5, 0.0, 255.0)) : n[k];
      }
  }
  return out;
}

// The size checks are ASSERTs so that the loop cannot run past either buffer. They end this
// function but not the test that called it, so callers must check the composition themselves
// before using it. At most 8 wrong channels are listed.
void expect_image(const SharedComposition& c, const std::vector<uint8_t>& want, int W, int H, int tolerance = 0) {
  ASSERT_TRUE(c);
  ASSERT_EQ(c->width, W);
  ASSERT_EQ(c->height, H);
  ASSERT_EQ(c->pixels.size(), want.size());
  size_t bad = 0;
  for (size_t i = 0; i < want.size() && bad < 8; i++)
    if (std::abs(int(c->pixels[i]) - int(want[i])) > tolerance) {
      ADD_FAILURE() << "pixel " << (i / 4) % size_t(W) << "," << (i / 4) / size_t(W) << " channel " << i % 4 << ": "
                    << int(c->pixels[i]) << " want " << int(want[i]);
      bad++;
    }
}

std::shared_ptr<hdtex::DecodedImage> image_of(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  auto img = std::make_shared<hdtex::DecodedImage>();
  img->width = w, img->height = h, img->rgba = rgba;
  return img;
}

// Polls the worker until the entry is decoded; then leases it.
bool lease(DuckTexturePack* p, uint64_t id, HdTexturePixels* out) {
  // Asks again up to 5000 times with a pause of at least 1 ms, because decoding runs on the pack's
  // worker. A negative answer gives up at once, and 1 means the pixels can be leased.
  for (int i = 0; i < 5000; i++) {
    const int r = duck_texture_pack_request_decode(p, id);
    if (r < 0) return false;
    if (r == 1) return duck_texture_pack_acquire_decoded(p, id, out) == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Searches, leases every part and composes, as the draw lookup does.
struct Lookup {
  std::vector<DuckTextureMatch> matches;
  SharedComposition c;
};
Lookup look_up(DuckTexturePack* p, CompositionCache* cache, const HdTextureDrawQuery& q) {
  Lookup l;
  l.matches.resize(64);
  size_t count = 0;
  EXPECT_EQ(duck_texture_pack_match_parts(p, &q, 0, l.matches.data(), 64, &count), 1);
  l.matches.resize(count);
  DecodedParts parts;
  for (size_t i = 0; i < count; i++) EXPECT_TRUE(lease(p, l.matches[i].entry_id, &parts.parts[i]));
  uint16_t palette[256];
  // The signature has to be made first, in a statement of its own: it is handed the uninitialised
  // palette that compose() receives next. The leased parts stay at the same index as their
  // matches.
  auto sig = duckpack::composition_signature(q, l.matches.data(), count, duck_texture_pack_linear_filter(p), palette);
  l.c = duckpack::compose(cache, q, l.matches.data(), parts, count, std::move(sig), palette,
                          duck_texture_pack_linear_filter(p));
  return l;
}

// Pairs each match with the image at the same index. The result borrows raw pointers, so `images`
// must outlive it.
std::vector<Part> parts_of(const Lookup& l, const std::vector<std::shared_ptr<hdtex::DecodedImage>>& images) {
  std::vector<Part> out;
  for (size_t i = 0; i < l.matches.size(); i++) out.push_back({l.matches[i], images[i].get()});
  return out;
}

// Noise whose alpha runs over the whole range, so both alpha outcomes of a key appear.
std::vector<uint8_t> noise(uint32_t w, uint32_t h, uint32_t seed) { return imgfix::noise_rgba(w, h, seed); }

TEST(DuckCompose, TwoHalvesOverVramAndTheCache) {
  const fs::path root = tovrik_test_dir();
  hdfix::Vram v;
  v.words = hdfix::upload_words(1024, 512, 9);
  v.at(5, 480) = 0x0000;
  v.at(6, 480) = 0x8000 | 0x1234;
  for (uint32_t r = 0; r < 16; r++) v.at(64 + 3, r) = 0x6565;  // texels 12..15 use entries 5 and 6
  // Names carry hashes of the VRAM contents, so they have to be built after the writes above.
  // Hashing the palette before entries 5 and 6 were set would give names that the lookup does not
  // find.
  const std::string pal = hex16(xxh_words(v, 0, 480, 16, 1));
  fs::create_directories(root / "replacements");
  const std::string left = "texpage-P4-" + hex16(xxh_words(v, 64, 0, 3, 16)) + "-" + pal + "-64x256-0-0-12x16-P0-15";
  const std::string right =
      "texpage-P4-" + hex16(xxh_words(v, 69, 0, 3, 16)) + "-" + pal + "-64x256-20-0-12x16-P0-15";
  auto li = image_of(24, 32, noise(24, 32, 1)), ri = image_of(24, 32, noise(24, 32, 2));
  ASSERT_TRUE(hdfix::write_png(root / "replacements" / (left + ".png"), 24, 32, li->rgba));
  ASSERT_TRUE(hdfix::write_png(root / "replacements" / (right + ".png"), 24, 32, ri->rgba));
  PackPtr p = open(root);
  ASSERT_TRUE(p);
  CompositionCache cache;
  const HdTextureDrawQuery q = query(v, 64, 0, 0, 31, 0, 15);
  Lookup l = look_up(p.get(), &cache, q);
  ASSERT_EQ(l.matches.size(), 2u);
  std::vector<std::shared_ptr<hdtex::DecodedImage>> imgs;
  // The order of the matches is not assumed; each image is picked by where its part starts.
  for (const DuckTextureMatch& m : l.matches) imgs.push_back(m.origin_u == 0 ? li : ri);
  int W, H;
  std::vector<uint8_t> want = expected(q, parts_of(l, imgs), false, &W, &H);
  // Both images have two pixels per texel: 24 / 12 = 2 and 32 / 16 = 2, so 32 x 16 texels become
  // 64 x 32 pixels.
  EXPECT_EQ(W, 64);
  EXPECT_EQ(H, 32);
  expect_image(l.c, want, W, H);
  ASSERT_TRUE(l.c);
  EXPECT_EQ(l.c->parts_mask, 3u);
  EXPECT_NE(l.c->key & (uint64_t(1) << 63), 0u);
  EXPECT_EQ(cache.composition_builds, 1u);
  EXPECT_EQ(cache.composition_pixels, 64u * 32);
  // Texels 12 and 13, covered by neither part, keep their VRAM colours: palette entries 5 (word 0) and 6 (bit 15).
  EXPECT_EQ(l.c->pixels[(size_t(3) * 64 + 24) * 4 + 3], 0);
  EXPECT_EQ(l.c->pixels[(size_t(3) * 64 + 26) * 4 + 3], 128);

  Lookup again = look_up(p.get(), &cache, q);
  // Compares pointers: the second lookup must hand back the very same image, not an equal copy.
  EXPECT_EQ(again.c, l.c);
  EXPECT_EQ(cache.composition_hits, 1u);
  EXPECT_EQ(cache.composition_builds, 1u);

  // One word under the draw but outside both parts changes: a new image with the new base colour.
  v.at(64 + 4, 7) = 0x1111;
  duck_texture_pack_invalidate(p.get(), 64 + 4, 7, 1, 1);
  Lookup changed = look_up(p.get(), &cache, q);
  ASSERT_TRUE(changed.c);
  EXPECT_NE(changed.c, l.c);
  EXPECT_NE(changed.c->key, l.c->key);
  EXPECT_EQ(cache.composition_builds, 2u);
  want = expected(q, parts_of(changed, imgs), false, &W, &H);
  expect_image(changed.c, want, W, H);
}

TEST(DuckCompose, MixedScalesNearestAndLinear) {
  for (int linear = 0; linear < 2; linear++) {
    SCOPED_TRACE(linear);
    const fs::path root = tovrik_test_dir() / std::to_string(linear);
    hdfix::Vram v;
    v.words = hdfix::upload_words(1024, 512, 4);
    fs::create_directories(root / "replacements");
    if (linear) hdfix::write_text(root / "config.yaml", "ReplacementScaleLinearFilter: true\n");
    const std::string a = "texpage-C16-" + hex16(xxh_words(v, 0, 0, 8, 8)) + "-256x256-0-0-8x8";
    const std::string b = "texpage-C16-" + hex16(xxh_words(v, 8, 0, 8, 8)) + "-256x256-8-0-8x8";
    auto ai = image_of(16, 16, noise(16, 16, 7)), bi = image_of(32, 32, noise(32, 32, 8));
    ASSERT_TRUE(hdfix::write_png(root / "replacements" / (a + ".png"), 16, 16, ai->rgba));
    ASSERT_TRUE(hdfix::write_png(root / "replacements" / (b + ".png"), 32, 32, bi->rgba));
    PackPtr p = open(root);
    ASSERT_TRUE(p);
    CompositionCache cache;
    const HdTextureDrawQuery q = query(v, 0, 2, 0, 15, 0, 7);
    Lookup l = look_up(p.get(), &cache, q);
    ASSERT_EQ(l.matches.size(), 2u);
    std::vector<std::shared_ptr<hdtex::DecodedImage>> imgs;
    for (const DuckTextureMatch& m : l.matches) imgs.push_back(m.origin_u == 0 ? ai : bi);
    int W, H;
    const std::vector<uint8_t> want = expected(q, parts_of(l, imgs), linear != 0, &W, &H);
    EXPECT_EQ(W, 64);  // the 4x part sets the scale
    EXPECT_EQ(H, 32);
    // Nearest sampling copies pixels and must agree exactly. Linear sampling may differ by 1 per
    // channel through rounding.
    expect_image(l.c, want, W, H, linear ? 1 : 0);
  }
}

TEST(DuckCompose, AlphaRulesLimitsAndPartialParts) {
  hdfix::Vram v;
  v.words = hdfix::upload_words(1024, 512, 2);
  CompositionCache cache;
  // Builds a match by hand, without a pack, whose cover is the whole part starting at row 0. This
  // lets compose() be tested on chosen pixels and ids.
  auto synthetic = [](int32_t u, uint16_t w, uint16_t h, bool st, uint64_t id) {
    DuckTextureMatch m{};
    m.key.kind = 1, m.key.texture_format = 2, m.key.semi_transparent = st;
    m.entry_id = id;
    m.origin_u = u, m.width = w, m.height = h;
    m.cover_u = u, m.covered_width = w, m.covered_height = h;
    return m;
  };
  auto run = [&](const HdTextureDrawQuery& q, const std::vector<DuckTextureMatch>& ms,
                 const std::vector<std::shared_ptr<hdtex::DecodedImage>>& imgs) {
    DecodedParts parts;
    // A null image leaves its slot empty, which is how a part that is not decoded yet looks to
    // compose().
    for (size_t i = 0; i < ms.size(); i++)
      if (imgs[i]) {
        EXPECT_TRUE(hdtex::lease_pixels(imgs[i], &parts.parts[i]));
      }
    uint16_t palette[256];
    auto sig = duckpack::composition_signature(q, ms.data(), ms.size(), false, palette);
    return duckpack::compose(&cache, q, ms.data(), parts, ms.size(), std::move(sig), palette, false);
  };

  // "ST": all zero, bright, black and bright, dim; opaque: alpha 127 and 128.
  const HdTextureDrawQuery q = query(v, 0, 2, 0, 5, 0, 0);
  auto st = image_of(4, 1, {0, 0, 0, 0, 10, 20, 30, 250, 0, 0, 0, 250, 10, 20, 30, 100});
  auto op = image_of(2, 1, {40, 50, 60, 127, 40, 50, 60, 128});
  SharedComposition c = run(q, {synthetic(0, 4, 1, true, 1), synthetic(4, 2, 1, false, 2)}, {st, op});
  ASSERT_TRUE(c);
  // At one pixel per texel the six results read off directly. The semi-transparent part gives
  // clear, 255, clear for black with alpha 250, and 128 for alpha 100. The opaque part clears
  // alpha 127 and turns 128 into 255.
  const std::vector<uint8_t> want = {0, 0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0, 10, 20, 30, 128, 0, 0, 0, 0, 40, 50, 60, 255};
  EXPECT_EQ(c->pixels, want);
  const uint64_t first_key = c->key;

  // A 40x part over a 256 x 256 draw: 10240 per side is refused.
  const HdTextureDrawQuery wide = query(v, 0, 2, 0, 255, 0, 255);
  EXPECT_FALSE(run(wide, {synthetic(0, 1, 1, false, 3)}, {image_of(40, 40, std::vector<uint8_t>(6400, 255))}));
  EXPECT_EQ(cache.composition_builds, 1u);
  // A draw past the last VRAM row.
  HdTextureDrawQuery low = query(v, 0, 2, 0, 5, 0, 0);
  // Page row 256 plus v 255 is row 511, the last of the 512, and is accepted. With page_y at 300
  // the draw would end at row 555 and is refused.
  low.page_y = 256, low.v_min = 200, low.v_max = 255;
  EXPECT_TRUE(run(low, {synthetic(0, 4, 1, true, 1)}, {st}));
  low.page_y = 300;
  EXPECT_FALSE(run(low, {synthetic(0, 4, 1, true, 1)}, {st}));

  // Built while one part is undecoded: a partial mask; the full mask builds the complete image.
  const HdTextureDrawQuery two = query(v, 64, 2, 0, 5, 0, 0);
  const std::vector<DuckTextureMatch> ms = {synthetic(0, 4, 1, true, 1), synthetic(4, 2, 1, false, 2)};
  SharedComposition partial = run(two, ms, {st, nullptr});
  ASSERT_TRUE(partial);
  // Bit i of the mask stands for part i, so 1 means that just the first was decoded.
  EXPECT_EQ(partial->parts_mask, 1u);
  EXPECT_NE(partial->key, first_key);
  uint16_t palette[256];
  const auto sig = duckpack::composition_signature(two, ms.data(), 2, false, palette);
  // The signature does not depend on which parts are decoded; the mask is a separate argument. A
  // search for both parts must not return the partial image, or the second replacement would stay
  // missing once it is ready.
  EXPECT_FALSE(duckpack::find_composition(&cache, sig, 3));
  EXPECT_EQ(duckpack::find_composition(&cache, sig, 1), partial);
  SharedComposition full = run(two, ms, {st, op});
  ASSERT_TRUE(full);
  EXPECT_NE(full, partial);
  EXPECT_EQ(full->parts_mask, 3u);
  EXPECT_TRUE(std::equal(full->pixels.begin() + 16, full->pixels.end(), want.begin() + 16));
  for (uint32_t x = 4; x < 6; x++) {  // the VRAM colour where the undecoded part would go
    const auto base = vram_colour(v.at(64 + x, 0));
    EXPECT_TRUE(std::equal(base.begin(), base.end(), partial->pixels.begin() + x * 4)) << x;
  }

}

TEST(DuckCompose, EvictionByCountAndBytes) {
  hdfix::Vram v;
  v.words = hdfix::upload_words(1024, 512, 3);
  CompositionCache cache;
  // Covers one texel with a square image of `scale` pixels a side, and that sets the scale of the
  // whole draw. Changing the texel bounds gives a new signature, and so a new composition, each
  // time.
  auto one = [&](uint8_t u0, uint8_t u1, uint8_t v1, uint32_t scale) {
    DuckTextureMatch m{};
    m.key.kind = 1, m.key.texture_format = 2;
    m.entry_id = 1, m.origin_u = u0, m.width = 1, m.height = 1, m.cover_u = u0, m.covered_width = 1,
    m.covered_height = 1;
    DecodedParts parts;
    EXPECT_TRUE(hdtex::lease_pixels(image_of(scale, scale, std::vector<uint8_t>(size_t(scale) * scale * 4, 200)),
                                    &parts.parts[0]));
    const HdTextureDrawQuery q = query(v, 0, 2, u0, u1, 0, v1);
    uint16_t palette[256];
    auto sig = duckpack::composition_signature(q, &m, 1, false, palette);
    return duckpack::compose(&cache, q, &m, parts, 1, std::move(sig), palette, false);
  };
  // Holding a reference to each result keeps evicted images alive, so the pointer comparisons
  // below cannot be fooled by a reused address.
  std::vector<SharedComposition> built;
  for (int i = 0; i < 256; i++) built.push_back(one(uint8_t(i), 255, 0, 1));
  EXPECT_EQ(cache.compositions.size(), 256u);
  for (const SharedComposition& c : built) EXPECT_NE(c->key >> 63, 0u);
  // The hit moves entry 0 to the recent end, so the 257th composition pushes out entry 1 instead.
  EXPECT_EQ(one(0, 255, 0, 1), built[0]);  // a hit: now the most recent
  one(0, 254, 0, 1);                       // the 257th
  EXPECT_EQ(cache.compositions.size(), 256u);
  auto held = [&](const SharedComposition& c) {
    return std::find(cache.compositions.begin(), cache.compositions.end(), c) != cache.compositions.end();
  };
  EXPECT_TRUE(held(built[0]));
  EXPECT_FALSE(held(built[1]));
  EXPECT_TRUE(held(built[2]));

  // About 16 MiB each (up to 256 x 256 texels at 8x): four fit in 64 MiB, the fifth evicts the oldest.
  cache = CompositionCache{};
  std::vector<SharedComposition> big;
  // Widths shrink from 256 to 253 texels, so four images take (2048 + 2040 + 2032 + 2024) * 2048 *
  // 4 = 66715648 bytes, under the 67108864 of 64 MiB. The fifth adds 16515072; dropping the first
  // brings the total back to 66453504.
  for (int i = 0; i < 4; i++) big.push_back(one(uint8_t(i), 255, 255, 8));
  ASSERT_TRUE(big[0]);
  EXPECT_EQ(big[0]->pixels.size(), 16ull << 20);
  EXPECT_EQ(cache.compositions.size(), 4u);
  const SharedComposition fifth = one(4, 255, 255, 8);
  ASSERT_TRUE(fifth);
  EXPECT_LE(cache.composition_bytes, 64ull << 20);
  EXPECT_FALSE(held(big[0]));
  EXPECT_TRUE(held(big[1]));
  EXPECT_TRUE(held(fifth));
  // The running byte count must equal the sum over what is held. If it drifted, eviction would
  // start too early or too late.
  uint64_t bytes = 0;
  for (const SharedComposition& c : cache.compositions) bytes += c->pixels.size();
  EXPECT_EQ(bytes, cache.composition_bytes);
}

// ---- Preload ----

struct PreloadPack {
  // The root is declared before the pack, and the pack is opened at the end of the constructor,
  // after all files exist.
  fs::path root = tovrik_test_dir();
  PackPtr p;
  uint64_t bytes = 0;
  explicit PreloadPack(uint32_t extra_small = 0) {
    const fs::path dir = root / "replacements";
    fs::create_directories(dir);
    auto name = [](uint64_t hash) { return "texupload-C16-" + hex16(hash) + "-8x8-0-0-8x8"; };
    imgfix::write_bytes(dir / (name(1) + ".png"), imgfix::png_rgba(16, 8, imgfix::noise_rgba(16, 8, 1), root / "s"));
    imgfix::write_bytes(dir / (name(2) + ".jpg"), imgfix::jpeg_rgb(24, 8, imgfix::noise_rgba(24, 8, 2)));
    imgfix::write_bytes(dir / (name(3) + ".webp"), imgfix::webp_rgba(8, 32, imgfix::noise_rgba(8, 32, 3), true));
    // An ambiguous name: never counted, never preloaded.
    imgfix::write_bytes(dir / (name(4) + ".png"), imgfix::png_rgba(8, 8, imgfix::noise_rgba(8, 8, 4), root / "s"));
    fs::copy_file(dir / (name(4) + ".png"), dir / (name(4) + ".webp"));
    for (uint32_t i = 0; i < extra_small; i++) hdfix::write_small_png(dir / (name(100 + i) + ".png"));
    // Decoded size of the three images at 4 bytes per pixel: (128 + 192 + 256) * 4 = 2304. The
    // small extra files are not part of it.
    bytes = (16 * 8 + 24 * 8 + 8 * 32) * 4;
    p = open(root);
  }
};

TEST(DuckPreload, CapsFormatsAndRepeats) {
  PreloadPack pk;
  ASSERT_TRUE(pk.p);
  HdTexturePreloadStats st;
  // The result is 0 when images were left out for the cap and 1 when all fit. A repeat counts the
  // same bytes once. A cap one byte below what is already loaded gives -1, as does a null pack,
  // yet the three stay loaded.
  EXPECT_EQ(duck_texture_pack_preload(pk.p.get(), 0, 4, &st), 0);
  EXPECT_EQ(st.total, 3);
  EXPECT_EQ(st.loaded, 0);
  EXPECT_EQ(st.over_cap, 3);
  EXPECT_EQ(st.bytes, 0u);
  EXPECT_EQ(duck_texture_pack_preload(pk.p.get(), 1ull << 20, 4, &st), 1);
  EXPECT_EQ(st.loaded, 3);
  EXPECT_EQ(st.failed, 0);
  EXPECT_EQ(st.bytes, pk.bytes);
  EXPECT_EQ(duck_texture_pack_preload(pk.p.get(), 1ull << 20, 4, &st), 1);
  EXPECT_EQ(st.bytes, pk.bytes);
  EXPECT_EQ(duck_texture_pack_preload(pk.p.get(), pk.bytes - 1, 4, &st), -1);
  EXPECT_EQ(st.loaded, 3);
  EXPECT_EQ(duck_texture_pack_preload(nullptr, 1, 1, &st), -1);
  EXPECT_EQ(pk.p->worker.preloaded_count, 3u);
  EXPECT_EQ(info(pk.p.get()).decoded_images, 3u);

  // Preloaded images survive a budget of nothing and lease like any other.
  duck_texture_pack_set_decode_budget(pk.p.get(), 0);
  // Entry ids start at 1, so id N is element N - 1 of `entries`.
  for (uint64_t id = 1; id <= pk.p->entries.size(); id++) {
    if (pk.p->entries[id - 1].ambiguous) continue;
    HdTexturePixels px;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pk.p.get(), id, &px), 1) << id;
    EXPECT_EQ(uint64_t(px.width) * px.height * 4, uint64_t(px.stride) * px.height);
    duck_texture_pixels_release(&px);
  }
}

TEST(DuckPreload, PreloadedEntriesStayOutsideTheEntryLimit) {
  // The preload threads race for the cap, so up to 144 small ones (16 bytes each) can take the big ones' room:
  // enough small ones stay behind for 513 leases on demand whichever way the race goes.
  PreloadPack pk(513 + 144);
  ASSERT_TRUE(pk.p);
  HdTexturePreloadStats st;
  ASSERT_EQ(duck_texture_pack_preload(pk.p.get(), pk.bytes, 2, &st), 0);
  ASSERT_EQ(st.loaded + st.over_cap, st.total);
  const uint64_t preloaded = pk.p->worker.preloaded_count;
  ASSERT_GE(preloaded, 1u);
  std::vector<uint64_t> on_demand;
  for (uint64_t id = 1; id <= pk.p->entries.size(); id++) {
    if (pk.p->entries[id - 1].ambiguous) continue;
    // The decode map is shared with the pack's worker, so it is read under the worker's mutex. Ids
    // missing from it were not preloaded.
    std::lock_guard<std::mutex> hold(pk.p->worker.mutex);
    auto it = pk.p->worker.decodes.find(id);
    if (it == pk.p->worker.decodes.end()) on_demand.push_back(id);
  }
  // There are 657 small files and at most 144 can fit into the cap of 2304 bytes, which leaves no
  // fewer than 513.
  ASSERT_GE(on_demand.size(), 513u);
  HdTexturePixels px;
  for (size_t i = 0; i < 512; i++) {
    ASSERT_TRUE(lease(pk.p.get(), on_demand[i], &px)) << i;
    duck_texture_pixels_release(&px);
  }
  {
    // The braces end the lock before the next lease. That lease waits for a decode, and keeping
    // the mutex would block the worker it waits for.
    std::lock_guard<std::mutex> hold(pk.p->worker.mutex);
    EXPECT_EQ(pk.p->worker.decodes.size(), 512u + preloaded);  // nothing evicted yet
  }
  // The 513th image decoded on demand must push out another one of that kind: the total stays at
  // 512 plus the preloaded ones, and all of those are still there.
  ASSERT_TRUE(lease(pk.p.get(), on_demand[512], &px));
  duck_texture_pixels_release(&px);
  // Declared after `pk`, so the lock is released before the pack is destroyed.
  std::lock_guard<std::mutex> hold(pk.p->worker.mutex);
  EXPECT_EQ(pk.p->worker.decodes.size(), 512u + preloaded);
  size_t still_preloaded = 0;
  for (const auto& kv : pk.p->worker.decodes) still_preloaded += kv.second.preloaded;
  EXPECT_EQ(still_preloaded, preloaded);
}

}  // namespace
