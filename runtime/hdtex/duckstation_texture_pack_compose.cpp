// Composition of DuckStation-style replacement parts over the VRAM texels of a draw, and the composition cache
// (least recently used out first, bounded in count and bytes). The base layer samples VRAM at texel centres in
// integer arithmetic, so the same draw always gives the same base; the parts are sampled at the page position of
// each output pixel, nearest or bilinearly within one alpha class so that edges of cut-outs never bleed. The
// session's thread only.
#include "hdtex/duckstation_texture_pack_compose.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace duckpack {

namespace {

// Turns one draw into one RGBA image. composition_signature must run first, since it fills the
// palette copy that compose later indexes. compose checks the draw, takes its scale from the
// sharpest decoded part, and asks find_composition for an image with the same signature and the
// same set of decoded parts. On a miss it evicts until the new image fits, lays down the VRAM
// texels, lets paint_part overwrite them part by part in match order, and stores the result. The
// cache's byte total must equal the summed pixel sizes, and the serial below is shared by the
// whole process.
std::atomic<uint64_t> s_composition_serial{0};

// Log2 of the texels in one 16-bit VRAM word (4, 2 or 1), so a texel column shifted right by it is
// a word column.
uint32_t shift_of(uint8_t format) { return format == 0 ? 2 : format == 1 ? 1 : 0; }

// Plain C++ division truncates toward zero, which would misplace a part starting left of the draw:
// floor_div(-1, 4) is -1, not 0, and ceil_div(5, 4) is 2. Both need b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Rounds to nearest and hits both ends exactly: 0 gives 0, 1 gives 8, 31 gives 255.
uint8_t expand5(uint32_t c) { return uint8_t((c * 255 + 15) / 31); }

void base_pixel(uint16_t word, uint8_t* px) {
  px[0] = expand5(word & 31);
  px[1] = expand5((word >> 5) & 31);
  px[2] = expand5((word >> 10) & 31);
  px[3] = word == 0 ? 0 : (word & 0x8000) ? 128 : 255;
}

// The alpha class a source pixel falls in: what the output alpha of that pixel would be (0 for transparent black),
// and -1 for an all-zero pixel of an "ST" key, which never lends colour to a neighbour.
int alpha_class(const uint8_t* s, bool semi) {
  const bool colour = s[0] || s[1] || s[2];
  if (semi) {
    if (!colour && s[3] == 0) return -1;
    // Black at alpha 243 or above turns transparent under such a key, while black at alpha 100
    // stays visible with class 128.
    if (s[3] >= 243) return colour ? 255 : 0;
    return 128;
  }
  return s[3] >= 128 ? 255 : 0;
}

// The mask is part of the identity: an image built while a part was still undecoded stops matching
// once that part arrives, so the draw is composed again.
bool same_signature(const Composition& c, const std::vector<uint64_t>& signature, uint64_t mask) {
  return c.parts_mask == mask && c.signature == signature;
}

void paint_part(std::vector<uint8_t>& out, int32_t W, int32_t H, const HdTextureDrawQuery& q,
                const DuckTextureMatch& m, const HdTexturePixels& img, bool linear) {
  const int64_t tw = int64_t(q.u_max) - q.u_min + 1, th = int64_t(q.v_max) - q.v_min + 1;
  // Output pixels the part may touch, rounded outwards and clipped to the image. With 64 texels
  // drawn into 256 pixels, a cover starting 16 texels in and 32 wide gives x0 = 64 and x1 = 192.
  const int64_t x0 = std::max<int64_t>(0, floor_div((int64_t(m.cover_u) - q.u_min) * W, tw));
  const int64_t x1 = std::min<int64_t>(W, ceil_div((int64_t(m.cover_u) + m.covered_width - q.u_min) * W, tw));
  const int64_t y0 = std::max<int64_t>(0, floor_div((int64_t(m.cover_v) - q.v_min) * H, th));
  const int64_t y1 = std::min<int64_t>(H, ceil_div((int64_t(m.cover_v) + m.covered_height - q.v_min) * H, th));
  if (m.width == 0 || m.height == 0 || img.width == 0 || img.height == 0) return;
  const bool semi = m.key.semi_transparent != 0;
  const int64_t iw = img.width, ih = img.height;
  auto src = [&](int64_t x, int64_t y) {
    // Clamping repeats the border pixels, so the bilinear neighbours of an edge sample stay inside
    // the image.
    x = std::clamp<int64_t>(x, 0, iw - 1);
    y = std::clamp<int64_t>(y, 0, ih - 1);
    return img.pixels + size_t(y) * img.stride + size_t(x) * 4;
  };
  for (int64_t y = y0; y < y1; y++) {
    const double L = q.v_min + (double(y) + 0.5) * double(th) / double(H);
    // The rounded range can include pixels whose centre lies outside the cover. The half-open test
    // drops them, so two abutting parts never both claim a pixel.
    if (L < m.cover_v || L >= double(m.cover_v) + m.covered_height) continue;
    // Page position to image row: with origin_v 8, height 16 and an image of 32 rows, L = 10.25
    // gives Ls = 4.5.
    const double Ls = double(ih) * (L - m.origin_v) / m.height;
    for (int64_t x = x0; x < x1; x++) {
      const double K = (double(x) + 0.5) * double(tw) / double(W) + q.u_min;
      if (K < m.cover_u || K >= double(m.cover_u) + m.covered_width) continue;
      const double Ks = double(iw) * (K - m.origin_u) / m.width;
      const uint8_t* near = src(int64_t(std::floor(Ks)), int64_t(std::floor(Ls)));
      uint8_t* o = &out[(size_t(y) * size_t(W) + size_t(x)) * 4];
      const int cls = alpha_class(near, semi);
      // A transparent source pixel erases the base beneath it, so a cut-out in the replacement is
      // a real hole and does not show the old texels.
      if (cls <= 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Alpha comes from the nearest pixel's class and is never interpolated, even with linear
      // filtering.
      o[3] = uint8_t(cls);
      if (!linear) {
        o[0] = near[0], o[1] = near[1], o[2] = near[2];
        continue;
      }
      // Pixel centres sit at half positions, hence the shift: Ks = 4.75 gives bx = 4 and wx =
      // 0.25, three quarters of column 4 and one quarter of column 5.
      const double fx = Ks - 0.5, fy = Ls - 0.5;
      const double bx = std::floor(fx), by = std::floor(fy);
      const double wx = fx - bx, wy = fy - by;
      const int64_t ix = int64_t(bx), iy = int64_t(by);
      double sum[3] = {0, 0, 0}, total = 0;
      for (int k = 0; k < 4; k++) {
        const int64_t dx = k & 1, dy = k >> 1;
        const double w = (dx ? wx : 1 - wx) * (dy ? wy : 1 - wy);
        const uint8_t* s = src(ix + dx, iy + dy);
        // Skipped neighbours leave the weights short of 1, so the sum is divided by `total` below.
        // The nearest pixel is one of the four and has its own class, so it contributes.
        if (alpha_class(s, semi) != cls) continue;
        for (int c = 0; c < 3; c++) sum[c] += w * s[c];
        total += w;
      }
      for (int c = 0; c < 3; c++)
        o[c] = total > 0 ? uint8_t(std::clamp(sum[c] / total + 0.5, 0.0, 255.0)) : near[c];
    }
  }
}

}  // namespace

DecodedParts::~DecodedParts() {
  for (HdTexturePixels& p : parts) hd_texture_pixels_release(&p);
}

uint64_t composition_serial() { return s_composition_serial.load(); }

std::vector<uint64_t> composition_signature(const HdTextureDrawQuery& q, const DuckTextureMatch* matches,
                                            size_t count, bool linear_filter, uint16_t* palette) {
  const uint32_t sh = shift_of(q.texture_format);
  std::vector<uint64_t> sig;
  sig.reserve(5 + count * 10);
  sig.push_back((uint64_t(q.texture_format) << 32) | q.page_x | (uint64_t(q.page_y) << 16));
  sig.push_back(uint64_t(q.u_min) | (uint64_t(q.v_min) << 8) | (uint64_t(q.u_max) << 16) | (uint64_t(q.v_max) << 24));
  const uint32_t x = q.page_x + (uint32_t(q.u_min) >> sh), y = uint32_t(q.page_y) + q.v_min;
  const uint32_t w = (uint32_t(q.u_max) >> sh) - (uint32_t(q.u_min) >> sh) + 1, h = uint32_t(q.v_max) - q.v_min + 1;
  // The bounds are checked here because this runs before compose has validated the draw. For 4-bit
  // texels u 6 to 21 cover words 1 to 5, so w is 5.
  sig.push_back(x < 1024 && y < 512 && w <= 1024 && h <= 512
                    ? duck_texture_hash_rect(q.vram, q.vram_words, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h))
                    : 0);
  const uint32_t entries = q.texture_format == 0 ? 16 : q.texture_format == 1 ? 256 : 0;
  const bool readable = q.vram && q.vram_words >= 1024ull * 512;
  // All 256 entries are written, with zeros past the format's own count. A palette running over
  // the right edge of VRAM continues at column 0 of the same row.
  for (uint32_t i = 0; i < 256; i++)
    palette[i] = i < entries && readable ? q.vram[size_t(q.clut_y % 512) * 1024 + (uint32_t(q.clut_x) + i) % 1024] : 0;
  sig.push_back(duck_texture_hash_words_le(palette, entries));
  sig.push_back(linear_filter ? 1 : 0);
  for (size_t i = 0; i < count; i++) {
    const DuckTextureMatch& m = matches[i];
    // Every placement field enters in match order, because later parts paint over earlier ones.
    // Going through uint32_t keeps a negative origin from being sign-extended.
    for (uint64_t v : {m.entry_id, uint64_t(uint32_t(m.origin_u)), uint64_t(uint32_t(m.origin_v)), uint64_t(m.width),
                       uint64_t(m.height), uint64_t(uint32_t(m.cover_u)), uint64_t(uint32_t(m.cover_v)),
                       uint64_t(m.covered_width), uint64_t(m.covered_height), uint64_t(m.key.semi_transparent)})
      sig.push_back(v);
  }
  return sig;
}

SharedComposition find_composition(CompositionCache* cache, const std::vector<uint64_t>& signature,
                                   uint64_t parts_mask) {
  for (const SharedComposition& c : cache->compositions) {
    if (!same_signature(*c, signature, parts_mask)) continue;
    cache->composition_hits++;
    c->stamp = ++cache->use_clock;
    return c;
  }
  return nullptr;
}

SharedComposition compose(CompositionCache* cache, const HdTextureDrawQuery& q, const DuckTextureMatch* matches,
                          const DecodedParts& parts, size_t count, std::vector<uint64_t>&& signature,
                          const uint16_t* palette, bool linear_filter) {
  if (!cache || !q.vram || q.vram_words < 1024ull * 512 || q.texture_format > 2 || q.u_max < q.u_min ||
      q.v_max < q.v_min || count > kMaxComposedParts || (count && !matches))
    return nullptr;
  const uint32_t sh = shift_of(q.texture_format);
  // The sampling loop indexes VRAM without wrapping, so the last word column and row must exist:
  // with page_x 960 and 16-bit texels, u_max 63 passes and 64 does not.
  if (q.page_x + (uint32_t(q.u_max) >> sh) > 1023 || uint32_t(q.page_y) + q.v_max > 511) return nullptr;

  double sx = 1.0, sy = 1.0;
  uint64_t mask = 0;
  // The largest image-to-texel ratio on each axis sets the scale, never below 1: a 128-pixel image
  // for 32 texels gives 4, so a draw 20 texels wide becomes 80 pixels. Parts without pixels stay
  // out of the mask and leave the base visible. The count limit of 64 keeps the shift within the
  // mask.
  for (size_t i = 0; i < count; i++) {
    const HdTexturePixels& p = parts.parts[i];
    if (!p.pixels || !p.width || !p.height || !matches[i].width || !matches[i].height) continue;
    mask |= uint64_t(1) << i;
    sx = std::max(sx, double(p.width) / matches[i].width);
    sy = std::max(sy, double(p.height) / matches[i].height);
  }
  if (SharedComposition hit = find_composition(cache, signature, mask)) return hit;

  const int64_t tw = int64_t(q.u_max) - q.u_min + 1, th = int64_t(q.v_max) - q.v_min + 1;
  const double wd = std::ceil(sx * double(tw)), hd = std::ceil(sy * double(th));
  // Compared as doubles, before the casts, so an extreme ratio cannot overflow int32_t.
  if (wd > kMaxCompositionSide || hd > kMaxCompositionSide) return nullptr;
  const int32_t W = int32_t(wd), H = int32_t(hd);
  const uint64_t bytes = uint64_t(W) * uint64_t(H) * 4;
  if (bytes > kMaxCompositionBytes) return nullptr;

  try {
    // Makes room for one more entry. It ends at the latest with an empty cache, where the image
    // fits because its own size was checked above.
    while (!cache->compositions.empty() &&
           (cache->compositions.size() > kMaxCompositions - 1 ||
            cache->composition_bytes + bytes > kMaxCompositionBytes)) {
      auto oldest = cache->compositions.begin();
      for (auto it = cache->compositions.begin(); it != cache->compositions.end(); ++it)
        if ((*it)->stamp < (*oldest)->stamp) oldest = it;
      cache->composition_bytes -= (*oldest)->pixels.size();
      cache->compositions.erase(oldest);
    }
    cache->composition_builds++;
    cache->composition_pixels += uint64_t(W) * uint64_t(H);

    auto c = std::make_shared<Composition>();
    c->pixels.resize(bytes);
    for (int32_t y = 0; y < H; y++) {
      // Integer form of floor((y + 0.5) * th / H). With th = 4 and H = 10, y = 2 reads row 1 and y
      // = 9 row 3; the result never reaches th.
      const uint32_t row = q.v_min + uint32_t(((2 * int64_t(y) + 1) * th) / (2 * int64_t(H)));
      const uint16_t* line = q.vram + size_t(q.page_y + row) * 1024;
      for (int32_t x = 0; x < W; x++) {
        const uint32_t col = q.u_min + uint32_t(((2 * int64_t(x) + 1) * tw) / (2 * int64_t(W)));
        uint16_t word = line[q.page_x + (col >> sh)];
        // The lowest bits are the leftmost texel: column 6 of a 4-bit texture is in word 1,
        // shifted right by 8.
        if (q.texture_format == 0) word = palette[(word >> ((col & 3) * 4)) & 0xF];
        else if (q.texture_format == 1) word = palette[(word >> ((col & 1) * 8)) & 0xFF];
        base_pixel(word, &c->pixels[(size_t(y) * size_t(W) + size_t(x)) * 4]);
      }
    }
    for (size_t i = 0; i < count; i++)
      if (mask & (uint64_t(1) << i)) paint_part(c->pixels, W, H, q, matches[i], parts.parts[i], linear_filter);

    c->signature = std::move(signature);
    c->width = W;
    c->height = H;
    c->parts_mask = mask;
    c->key = (s_composition_serial.fetch_add(1) + 1) | (uint64_t(1) << 63);
    c->stamp = ++cache->use_clock;
    // The byte total grows only after push_back has succeeded, so a failed allocation leaves it in
    // step with the list.
    cache->compositions.push_back(c);
    cache->composition_bytes += bytes;
    return c;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace duckpack
