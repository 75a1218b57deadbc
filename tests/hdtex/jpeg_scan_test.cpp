// JPEG scans and the tables they decode with: a scan that would use a Huffman table no DHT defined is refused
// whatever the heap holds, what stb leaves unwritten decodes the same on every run, and well-formed files of every
// kind libjpeg-turbo writes decode byte for byte as stb_image decodes them on its own (a copy of the library
// compiled into this file, with its own plain allocator, is the reference).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "hdtex/texture_image.h"
#include "hdtex/texture_image_stb.h"
#include "image_fixture.h"
#include "support/test_tmp.h"

#include "stb_reference.h"

using namespace imgfix;

namespace {

constexpr uint64_t k64MiB = 64ull << 20;

// One grey level everywhere: the scans' data then holds no 0xFF, so a decoder that reads garbage tables runs
// through it to the end instead of stopping at a stuffed byte.
Bytes flat(uint32_t w, uint32_t h, uint8_t v) {
  Bytes b(size_t(w) * h * 4, v);
  for (size_t i = 3; i < b.size(); i += 4) b[i] = 0xFF;
  return b;
}

// `j` with the table selectors of component `k` (from 0) of its `n`th scan header set to `tables` (Td << 4 | Ta).
Bytes with_scan_tables(Bytes j, int n, int k, uint8_t tables) {
  const size_t sos = jpeg_segment_at(j, 0xDA, n);
  EXPECT_NE(sos, std::string::npos);
  if (sos != std::string::npos) j[sos + 6 + 2 * size_t(k)] = tables;
  return j;
}

// Decodes under three fillings of fresh heap memory (glibc's perturb byte): the verdicts and pixels it gave.
struct Runs {
  std::vector<std::string> errors;
  std::vector<Bytes> pixels;
};
Runs decode_under_heaps(const Bytes& j) {
  Runs r;
  for (int perturb : {0x11, 0x5A, 0xC3}) {
    mallopt(M_PERTURB, perturb);
    DecodedTextureImage img;
    std::string err;
    texture_image_decode(j.data(), j.size(), k64MiB, img, err);
    r.errors.push_back(err);
    r.pixels.push_back(img.rgba);
  }
  mallopt(M_PERTURB, 0);
  return r;
}

}  // namespace

TEST(JpegScans, AScanUsingATableNoDhtDefinedIsRefusedWhateverTheHeapHolds) {
  const Bytes base = jpeg_encode(128, 128, flat(128, 128, 128), {});
  JpegOptions prog;
  prog.progressive = true;
  const Bytes progressive = jpeg_encode(64, 64, noise_rgba(64, 64, 3), prog);
  // The progressive file's third scan is luma's first AC band; libjpeg's DC scans name AC table 0 without one
  // defined, which stb never uses there.
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"a sequential scan's chroma naming AC table 2", with_scan_tables(with_scan_tables(base, 0, 1, 0x12), 0, 2, 0x12)},
      {"a sequential scan's luma naming DC table 2", with_scan_tables(base, 0, 0, 0x20)},
      {"a progressive AC scan naming AC table 3", with_scan_tables(progressive, 1, 0, 0x03)},
      {"a progressive first DC scan naming DC table 3", with_scan_tables(progressive, 0, 1, 0x30)},
  };
  for (const auto& c : cases) {
    const Runs r = decode_under_heaps(c.data);
    for (size_t i = 0; i < r.errors.size(); ++i) {
      EXPECT_EQ(r.errors[i], "malformed PNG/JPEG texture image payload") << c.name << ", heap " << i;
      EXPECT_TRUE(r.pixels[i].empty()) << c.name << ", heap " << i;
    }
    int w = 0, h = 0;
    uint8_t* px = texture_stb_load_rgba(c.data.data(), c.data.size(), 1u << 24, &w, &h);
    EXPECT_EQ(px, nullptr) << c.name << ": every caller of the build's stb is refused it";
    texture_stb_free(px);
    TextureImageProbe probe;
    std::string err;
    EXPECT_TRUE(texture_image_probe(c.data.data(), c.data.size(), k64MiB, probe, err)) << c.name << ": " << err;
  }
}

// Files stb accepts though it writes only part of its buffers: a frame no scan fills, a component whose
// quantisation table no DQT gave. Their pixels are the same under any heap.
TEST(JpegScans, WhatStbLeavesUnwrittenDecodesTheSameOnEveryRun) {
  const Bytes base = jpeg_encode(32, 32, noise_rgba(32, 32, 5), {});
  Bytes no_scan(base.begin(), base.begin() + std::ptrdiff_t(jpeg_segment_at(base, 0xDA)));
  no_scan.insert(no_scan.end(), {0xFF, 0xD9});
  Bytes no_dqt = base;
  const size_t sof = jpeg_segment_at(no_dqt, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  no_dqt[sof + 10 + 2] = 2;  // the first component's quantisation table: 2, which no DQT defines
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {{"a frame and no scan", no_scan}, {"a quantisation table no DQT defined", no_dqt}};
  for (const auto& c : cases) {
    const Runs r = decode_under_heaps(c.data);
    ASSERT_EQ(r.errors[0], "") << c.name;
    for (size_t i = 1; i < r.pixels.size(); ++i) {
      EXPECT_EQ(r.errors[i], "") << c.name << ", heap " << i;
      EXPECT_TRUE(r.pixels[i] == r.pixels[0]) << c.name << ": heap " << i << " gave other pixels";
    }
  }
}

// Every kind of file a real pack holds, and the byte arrangements stb takes beside them (fill bytes before a
// marker, data after the end): admitted, and the very pixels stb gives alone.
TEST(JpegScans, WellFormedFilesDecodeAsStbAloneDecodesThem) {
  const Bytes rgba = noise_rgba(48, 40, 9);
  auto opts = [](auto set) {
    JpegOptions o;
    set(o);
    return o;
  };
  const Bytes base = jpeg_encode(48, 40, rgba, {});
  Bytes filled = base;
  filled.insert(filled.begin() + std::ptrdiff_t(jpeg_segment_at(filled, 0xC4)), {0xFF, 0xFF});
  Bytes trailing = base;
  trailing.insert(trailing.end(), {0x00, 0x12, 0xFF, 0xD8});
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"baseline 4:2:0", base},
      {"baseline 4:4:4", jpeg_encode(48, 40, rgba, opts([](JpegOptions& o) { o.full_chroma = true; }))},
      {"greyscale", jpeg_encode(48, 40, rgba, opts([](JpegOptions& o) { o.grey = true; }))},
      {"optimised tables", jpeg_encode(48, 40, rgba, opts([](JpegOptions& o) { o.optimize = true; }))},
      {"restart markers every row", jpeg_encode(48, 40, rgba, opts([](JpegOptions& o) { o.restart_rows = 1; }))},
      {"progressive", jpeg_encode(48, 40, rgba, opts([](JpegOptions& o) { o.progressive = true; }))},
      {"progressive, restarts, greyscale", jpeg_encode(48, 40, rgba, opts([](JpegOptions& o) {
         o.progressive = o.grey = true;
         o.restart_rows = 2;
       }))},
      {"fill bytes before a table", filled},
      {"bytes after the end", trailing},
  };
  // Left for the fuzzers (tests/fuzz's texture_image and artwork_scan) as seeds of every scan layout.
  const std::filesystem::path seeds = tovrik_test_dir();
  int seed = 0;
  for (const auto& c : cases) {
    write_bytes(seeds / ("seed-scans-" + std::to_string(seed++) + ".jpg"), c.data);
    int w = 0, h = 0, comp = 0;
    stbi_uc* ref = stbi_load_from_memory(c.data.data(), int(c.data.size()), &w, &h, &comp, 4);
    ASSERT_NE(ref, nullptr) << c.name << ": " << stbi_failure_reason();
    const Bytes want(ref, ref + size_t(w) * size_t(h) * 4);
    stbi_image_free(ref);
    DecodedTextureImage img;
    std::string err;
    ASSERT_TRUE(texture_image_decode(c.data.data(), c.data.size(), k64MiB, img, err)) << c.name << ": " << err;
    EXPECT_EQ(img.width, uint32_t(w)) << c.name;
    EXPECT_EQ(img.height, uint32_t(h)) << c.name;
    EXPECT_TRUE(img.rgba == want) << c.name << ": other pixels than stb's own";
  }
}
