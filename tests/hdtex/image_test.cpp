// Replacement image probing and decoding: every refusal in its order with its text, exact PNG and lossless WebP
// pixels, JPEG within its loss, packed rows, the reset record after a failure, and stb's allocations bounded by
// the image's own header (a PNG whose data inflates past its rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "hdtex/texture_image.h"
#include "hdtex/texture_image_stb.h"
#include "image_fixture.h"
#include "support/test_tmp.h"
#include "texture_image_fuzz_one.h"

using namespace imgfix;

namespace {

constexpr uint64_t k64MiB = 64ull << 20;

std::atomic<size_t> s_largest_request{0}, s_largest_granted{0};
void record_alloc(size_t n, bool granted) {
  size_t cur = s_largest_request.load();
  while (n > cur && !s_largest_request.compare_exchange_weak(cur, n)) {
  }
  if (!granted) return;
  cur = s_largest_granted.load();
  while (n > cur && !s_largest_granted.compare_exchange_weak(cur, n)) {
  }
}

struct AllocWatch {
  AllocWatch() {
    s_largest_request = 0;
    s_largest_granted = 0;
    texture_stb_set_alloc_observer(&record_alloc);
  }
  ~AllocWatch() { texture_stb_set_alloc_observer(nullptr); }
};

}  // namespace

TEST(TextureImage, ProbeRefusalsInTheirOrder) {
  fs::path dir = tovrik_test_dir();
  Bytes png16 = png_rgba(16, 16, noise_rgba(16, 16, 1), dir / "a.png");
  Bytes at_limit = png16;
  at_limit.resize(k64MiB, 0);
  Bytes over_limit = at_limit;
  over_limit.push_back(0);
  Bytes jpeg7 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J'};
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  Bytes broken_webp = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ',
                       18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  Bytes broken_png_header = png16;
  std::memset(broken_png_header.data() + 12, 'x', 4);  // the IHDR type
  struct Case {
    const char* what;
    Bytes data;
    uint64_t budget;
    const char* error;  // null: accepted
    uint32_t w, h, format;
  } cases[] = {
      {"no bytes", {}, k64MiB, "texture image is empty", 0, 0, 0},
      {"exactly 64 MiB (a PNG and padding)", at_limit, k64MiB, nullptr, 16, 16, kTextureImagePng},
      {"one byte over 64 MiB", over_limit, k64MiB, "texture image exceeds 64 MiB encoded limit", 0, 0, 0},
      {"7 bytes sniffed as JPEG", jpeg7, k64MiB, "malformed JPEG texture image header", 0, 0, 0},
      {"1 byte", {0xFF}, k64MiB, "texture image must be PNG, JPEG, or WebP", 0, 0, 0},
      {"a GIF", gif, k64MiB, "texture image must be PNG, JPEG, or WebP", 0, 0, 0},
      {"a PNG signature without IHDR", broken_png_header, k64MiB, "malformed PNG texture image header", 0, 0, 0},
      {"8192 x 2048", png_header_only(8192, 2048), k64MiB, nullptr, 8192, 2048, kTextureImagePng},
      {"8192 x 2049", png_header_only(8192, 2049), k64MiB,
       "texture image exceeds decoded RGBA budget (maximum 64 MiB)", 0, 0, 0},
      {"8193 x 1", png_header_only(8193, 1), k64MiB, "texture image dimensions exceed 8192 pixels per side", 0, 0, 0},
      {"1 x 8193", png_header_only(1, 8193), k64MiB, "texture image dimensions exceed 8192 pixels per side", 0, 0, 0},
      {"16 x 16, budget 1023", png16, 1023, "texture image exceeds decoded RGBA budget (maximum 64 MiB)", 0, 0, 0},
      {"16 x 16, budget 1024", png16, 1024, nullptr, 16, 16, kTextureImagePng},
      {"animated WebP", webp_animated(8, 8), k64MiB, "animated WebP texture images are unsupported", 0, 0, 0},
      {"RIFF/WEBP with a broken bitstream header", broken_webp, k64MiB, "malformed WebP texture image header", 0, 0, 0},
      {"JPEG", jpeg_rgb(24, 8, noise_rgba(24, 8, 2)), k64MiB, nullptr, 24, 8, kTextureImageJpeg},
      {"lossy WebP", webp_rgba(20, 12, noise_rgba(20, 12, 3), false), k64MiB, nullptr, 20, 12, kTextureImageWebp},
  };
  for (const Case& c : cases) {
    TextureImageProbe p{9, 9, 9};
    std::string err = "stale";
    bool ok = texture_image_probe(c.data.empty() ? nullptr : c.data.data(), c.data.size(), c.budget, p, err);
    EXPECT_EQ(ok, c.error == nullptr) << c.what << ": " << err;
    EXPECT_EQ(err, c.error ? c.error : "") << c.what;
    EXPECT_EQ(p.width, c.w) << c.what;
    EXPECT_EQ(p.height, c.h) << c.what;
    EXPECT_EQ(p.format, c.format) << c.what;
    // Decoding refuses the same inputs with the same texts, before any pixel memory.
    if (c.error) {
      AllocWatch watch;
      DecodedTextureImage img;
      EXPECT_FALSE(texture_image_decode(c.data.data(), c.data.size(), c.budget, img, err)) << c.what;
      EXPECT_EQ(err, c.error) << c.what;
      EXPECT_LT(s_largest_granted.load(), 65536u) << c.what;  // header parsing only
    }
  }
  // A null pointer with a size is empty too.
  TextureImageProbe p;
  std::string err;
  EXPECT_FALSE(texture_image_probe(nullptr, 100, k64MiB, p, err));
  EXPECT_EQ(err, "texture image is empty");
}

TEST(TextureImage, DecodedPixelsEqualTheSource) {
  fs::path dir = tovrik_test_dir();
  const uint32_t w = 37, h = 23;
  Bytes src = noise_rgba(w, h, 7);
  struct Case {
    const char* what;
    Bytes file;
  } exact[] = {{"PNG", png_rgba(w, h, src, dir / "n.png")}, {"lossless WebP", webp_rgba(w, h, src, true)}};
  for (const Case& c : exact) {
    DecodedTextureImage img;
    std::string err;
    ASSERT_TRUE(texture_image_decode(c.file.data(), c.file.size(), k64MiB, img, err)) << c.what << ": " << err;
    EXPECT_EQ(img.width, w) << c.what;
    EXPECT_EQ(img.height, h) << c.what;
    ASSERT_EQ(img.rgba.size(), size_t(w) * h * 4) << c.what;
    EXPECT_TRUE(img.rgba == src) << c.what;
  }
  // JPEG: flat 16 x 16 blocks come back within 2 of each channel, alpha opaque.
  const uint32_t jw = 64, jh = 32;
  Bytes flat(size_t(jw) * jh * 4);
  for (uint32_t y = 0; y < jh; y++)
    for (uint32_t x = 0; x < jw; x++) {
      uint32_t block = (y / 16) * 4 + x / 16;
      uint8_t* p = &flat[(size_t(y) * jw + x) * 4];
      p[0] = uint8_t(block * 29 + 10), p[1] = uint8_t(255 - block * 17), p[2] = uint8_t(block * 53), p[3] = 255;
    }
  Bytes jpg = jpeg_rgb(jw, jh, flat);
  DecodedTextureImage img;
  std::string err;
  ASSERT_TRUE(texture_image_decode(jpg.data(), jpg.size(), k64MiB, img, err)) << err;
  ASSERT_EQ(img.rgba.size(), size_t(jw) * jh * 4);
  int worst = 0;
  for (size_t i = 0; i < flat.size(); i++) worst = std::max(worst, std::abs(int(img.rgba[i]) - int(flat[i])));
  EXPECT_LE(worst, 2);
  // Lossy WebP: the right size, rows packed.
  Bytes lossy = webp_rgba(w, h, src, false);
  ASSERT_TRUE(texture_image_decode(lossy.data(), lossy.size(), k64MiB, img, err)) << err;
  EXPECT_EQ(img.rgba.size(), size_t(w) * h * 4);
}

TEST(TextureImage, AFailedDecodeLeavesTheRecordReset) {
  fs::path dir = tovrik_test_dir();
  Bytes png = png_rgba(32, 32, noise_rgba(32, 32, 4), dir / "t.png");
  // Cut inside the IDAT: the header reads, the payload does not.
  Bytes truncated(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
  Bytes webp = webp_rgba(32, 32, noise_rgba(32, 32, 5), true);
  Bytes webp_cut(webp.begin(), webp.begin() + std::ptrdiff_t(webp.size() * 2 / 3));
  struct Case {
    const char* what;
    Bytes data;
    const char* error;
  } cases[] = {
      {"PNG with a truncated IDAT", truncated, "malformed PNG/JPEG texture image payload"},
      {"WebP with a truncated payload", webp_cut, "malformed WebP texture image payload"},
  };
  for (const Case& c : cases) {
    DecodedTextureImage img;
    img.width = 5;
    img.height = 5;
    img.rgba.assign(100, 1);
    std::string err;
    TextureImageProbe p;
    ASSERT_TRUE(texture_image_probe(c.data.data(), c.data.size(), k64MiB, p, err)) << c.what << ": " << err;
    EXPECT_FALSE(texture_image_decode(c.data.data(), c.data.size(), k64MiB, img, err)) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
    EXPECT_EQ(img.width, 0u) << c.what;
    EXPECT_EQ(img.height, 0u) << c.what;
    EXPECT_TRUE(img.rgba.empty()) << c.what;
    EXPECT_EQ(img.rgba.capacity(), 0u) << c.what;
  }
}

TEST(TextureImage, StbAllocationsStayWithinWhatTheHeaderDeclares) {
  // 16 x 16 RGBA declared; the data inflates to 64 MiB. Without a ceiling stb doubles its buffer up to that.
  Bytes bomb = png_header_only(16, 16, zlib_compress(Bytes(64u << 20, 0)));
  ASSERT_LT(bomb.size(), 200000u);
  AllocWatch watch;
  DecodedTextureImage img;
  std::string err;
  EXPECT_FALSE(texture_image_decode(bomb.data(), bomb.size(), k64MiB, img, err));
  EXPECT_EQ(err, "malformed PNG/JPEG texture image payload");
  EXPECT_LE(s_largest_granted.load(), texture_stb_alloc_ceiling(16, 16));
  EXPECT_GT(s_largest_request.load(), texture_stb_alloc_ceiling(16, 16));  // it did try

  // Sound images decode under the same ceiling, the 16-bit RGBA one (the largest rows) included.
  fs::path dir = tovrik_test_dir();
  for (const Bytes& png : {png_rgba(300, 200, noise_rgba(300, 200, 9), dir / "s.png"), png_rgba16(300, 200, dir / "d.png")}) {
    s_largest_granted = 0;
    ASSERT_TRUE(texture_image_decode(png.data(), png.size(), k64MiB, img, err)) << err;
    EXPECT_EQ(img.rgba.size(), 300u * 200u * 4u);
    EXPECT_LE(s_largest_granted.load(), texture_stb_alloc_ceiling(300, 200));
    EXPECT_GT(s_largest_granted.load(), 300u * 200u * 4u);
  }
}

// Short slice of the libFuzzer target (scripts/fuzz runs it for longer and takes the seeds this test leaves
// in its scratch folder): mutated PNG, JPEG and WebP files never crash the decoders and every answer keeps the
// record's promises.
TEST(TextureImage, MutatedImagesNeverCrashTheDecoders) {
  fs::path dir = tovrik_test_dir();
  std::vector<Bytes> seeds = {
      png_rgba(24, 16, noise_rgba(24, 16, 1), dir / "seed-rgba.png"),
      png_rgba16(9, 7, dir / "seed-rgba16.png"),
      jpeg_rgb(24, 16, noise_rgba(24, 16, 2), 90),
      webp_rgba(24, 16, noise_rgba(24, 16, 3), true),
      webp_rgba(24, 16, noise_rgba(24, 16, 4), false),
      webp_animated(8, 8),
  };
  write_bytes(dir / "seed-rgb.jpg", seeds[2]);
  write_bytes(dir / "seed-lossless.webp", seeds[3]);
  write_bytes(dir / "seed-lossy.webp", seeds[4]);
  write_bytes(dir / "seed-animated.webp", seeds[5]);
  std::mt19937 rng(105);
  for (const Bytes& seed : seeds) {
    texture_image_fuzz_one(seed.data(), seed.size());
    for (int round = 0; round < 300; round++) {
      Bytes b = seed;
      switch (rng() % 4) {
        case 0:
          for (int k = 0, n = 1 + int(rng() % 4); k < n; k++) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:  // the headers, where sizes live
          for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) b[rng() % std::min<size_t>(b.size(), 40)] = uint8_t(rng());
          break;
        case 2:
          b.resize(rng() % b.size());
          break;
        default:
          b[rng() % b.size()] = uint8_t(rng());
          break;
      }
      texture_image_fuzz_one(b.data(), b.size());
    }
  }
}

// Files the fuzzer found to make Debian's stb_image 2.27 misbehave, refused before stb sees them.
TEST(TextureImage, FilesThatStbCannotTakeSafelyAreRefused) {
  fs::path dir = tovrik_test_dir();
  // A Huffman table of 16 x 255 codes: stb would write past its 256-entry tables. Before the frame header and
  // before the scan.
  Bytes jpg = jpeg_rgb(16, 16, noise_rgba(16, 16, 1));
  Bytes dht = {0xFF, 0xC4, 0x00, 0x13, 0x00};
  dht.insert(dht.end(), 16, 0xFF);
  Bytes early = jpg;
  early.insert(early.begin() + 2, dht.begin(), dht.end());
  Bytes late = jpg;
  const uint8_t sos_marker[2] = {0xFF, 0xDA};
  auto sos = std::search(late.begin(), late.end(), std::begin(sos_marker), std::end(sos_marker));
  ASSERT_NE(sos, late.end());
  late.insert(sos, dht.begin(), dht.end());
  // A PNG whose first IDAT is empty: stb would copy into a null buffer.
  Bytes raw;
  for (int y = 0; y < 4; y++) {
    raw.push_back(0);
    for (int x = 0; x < 16; x++) raw.push_back(uint8_t(x * y));
  }
  Bytes idat = zlib_compress(raw);
  auto png_with = [&](bool empty_first) {
    Bytes b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(&ihdr, 4);
    put_be32(&ihdr, 4);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    png_chunk(&b, "IHDR", ihdr);
    if (empty_first) png_chunk(&b, "IDAT", {});
    png_chunk(&b, "IDAT", idat);
    png_chunk(&b, "IDAT", {});  // an empty one after data is harmless
    png_chunk(&b, "IEND", {});
    return b;
  };
  struct Case {
    const char* what;
    Bytes data;
    const char* error;
  } cases[] = {
      {"oversized Huffman table before the frame", early, "malformed JPEG texture image header"},
      {"oversized Huffman table before the scan", late, "malformed JPEG texture image header"},
      {"empty first IDAT", png_with(true), "malformed PNG/JPEG texture image payload"},
      {"empty IDAT after the data", png_with(false), nullptr},
      {"the JPEG itself", jpg, nullptr},
  };
  for (const Case& c : cases) {
    DecodedTextureImage img;
    std::string err;
    EXPECT_EQ(texture_image_decode(c.data.data(), c.data.size(), k64MiB, img, err), c.error == nullptr) << c.what;
    EXPECT_EQ(err, c.error ? c.error : "") << c.what;
    int w = 0, h = 0;
    uint8_t* px = texture_stb_load_rgba(c.data.data(), c.data.size(), 1u << 20, &w, &h);
    EXPECT_EQ(px != nullptr, c.error == nullptr) << c.what;
    texture_stb_free(px);
  }
}
