// The renderer's diagnostic readers on a real context (llvmpipe): the VRAM diff with its samples and refusals, the
// high-resolution display read, the coherence-ring readers, the upload timing record, and the diagnostics and
// widescreen ablation switch.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gl/coh_fixture.h"

namespace {
using coh::at;

class GlReaders : public coh::Fixture {};

// ---- VRAM diff -----------------------------------------------------------------------------------------------------
TEST_F(GlReaders, VramDiffCountsBoxesAndSamples) {
  // Region and box corners are inclusive, so this covers all 1024 x 512 words.
  const int32_t all[4] = {0, 0, 1023, 511};
  uint32_t count = 99;
  int32_t box[4] = {};
  int32_t xy[8][2] = {};
  uint16_t words[8][2] = {};
  const uint64_t seq = s_coh_seq;
  // The result is 1 plus the number of samples taken, so an accepted region without differences
  // gives 1 and a refused one gives 0.
  EXPECT_EQ(gl_renderer_vram_diff(all, &count, box, xy, words), 1);
  EXPECT_EQ(count, 0u);
  // An empty diff leaves the box inverted, minimum past the right and bottom edges and maximum at
  // -1, so callers must test the count before using it.
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{1024, 512, -1, -1}));
  EXPECT_EQ(coh::last_kinds(2), (std::vector<int>{kCohPack, kCohDiff}));
  // One diff adds two ring records, the pack and then the diff itself; the refusal checks below
  // rely on that.
  EXPECT_EQ(s_coh_seq - seq, 2u);

  // 2000 differing words in rows 100.. (CPU side changed, never uploaded): samples are the 1st, 978th, 1955th.
  std::vector<std::pair<int, int>> changed;
  for (int i = 0; i < 2000; ++i) {
    // Each row gets 500 even columns from 10 to 1008, over rows 100 to 103, which gives the box
    // expected below.
    const int x = 10 + (i % 500) * 2, y = 100 + i / 500;
    // Flipping bits with XOR changes the word whatever it held, and the same XOR recovers the GPU
    // value when the samples are checked.
    at(x, y) ^= 0x0101;
    changed.push_back({x, y});
  }
  EXPECT_EQ(gl_renderer_vram_diff(all, &count, box, xy, words), 4);
  EXPECT_EQ(count, 2000u);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{10, 100, 1008, 103}));
  // Samples lie 977 differences apart. Index 977, for example, is x = 10 + 477 * 2 = 964 in row
  // 101.
  const int nth[3] = {0, 977, 1954};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(xy[k][0], changed[nth[k]].first);
    EXPECT_EQ(xy[k][1], changed[nth[k]].second);
    // Slot 1 of a sample holds the CPU word and slot 0 the GPU word.
    EXPECT_EQ(words[k][1], at(xy[k][0], xy[k][1]));
    EXPECT_EQ(words[k][0], at(xy[k][0], xy[k][1]) ^ 0x0101);
  }
  // A region sees only its own words.
  const int32_t row101[4] = {0, 101, 1023, 101};
  // Null sample arrays are accepted and the sample is still counted: 500 differences are fewer
  // than 977, so there is one sample and the result is 2.
  EXPECT_EQ(gl_renderer_vram_diff(row101, &count, box, nullptr, nullptr), 2);
  EXPECT_EQ(count, 500u);
  // Regions outside VRAM or inverted are refused before anything is read.
  const int32_t bad[][4] = {{0, 0, 1024, 511}, {0, 0, 1023, 512}, {-1, 0, 10, 10}, {0, -1, 10, 10}, {20, 0, 10, 10},
                            {0, 20, 10, 10}};
  for (const auto& r : bad) {
    const uint64_t before = s_coh_seq;
    EXPECT_EQ(gl_renderer_vram_diff(r, &count, box, xy, words), 0) << r[0] << "," << r[1] << "," << r[2] << ","
                                                                    << r[3];
    // A refused region must not even cause a pack, which would have advanced the sequence.
    EXPECT_EQ(s_coh_seq, before);
  }
  EXPECT_EQ(gl_renderer_vram_diff(nullptr, &count, box, xy, words), 0);
}

// ---- High-resolution display read --------------------------------------------------------------------------------
TEST_F(GlReaders, DisplayReadIsOpaqueAndRefusesBadShapes) {
  coh::cpu_fill(32, 16, 47, 19, 0x001F);  // mask bit clear: alpha must still come back opaque
  const int w = 16, h = 4;
  // Eight spare pixels let the bad pitches below fit the stated capacity: 4 rows of 66 bytes need
  // 66 pixels and 72 are offered, so only the pitch can cause the refusal.
  std::vector<uint32_t> img((size_t)w * h + 8, 0);
  uint32_t ow = 0;
  int32_t oh = 0;
  // Pitch is given in bytes and capacity in pixels; success returns the number of pixels written.
  EXPECT_EQ(gl_read_display_argb(32, 16, w, h, img.data(), w * 4, w * h, &ow, &oh), w * h);
  EXPECT_EQ(ow, (uint32_t)w);
  EXPECT_EQ(oh, h);
  // The low five bits are red: 31 becomes 31 << 3 = 0xF8 in the red byte, without copying high
  // bits into the low ones.
  EXPECT_EQ(img[0], 0xFFF80000u) << std::hex << img[0];
  EXPECT_EQ(img[w * h - 1], 0xFFF80000u);
  // The public form with its implied pitch.
  int pw = 0, ph = 0;
  EXPECT_EQ(gl_renderer_read_display_hires(32, 16, w, h, img.data(), w * h, &pw, &ph), w * h);
  EXPECT_EQ(pw, w);
  struct Bad {
    const char* name;
    int x, y, w, h, pitch, capacity;
  };
  // Each row breaks one rule and keeps the other arguments valid. The edge cases overshoot by two:
  // 1010 + 16 = 1026 and 510 + 4 = 514.
  const Bad bad[] = {
      {"pitch of 4 W + 2", 32, 16, w, h, w * 4 + 2, w * h + 8},
      {"pitch below a row", 32, 16, w, h, w * 4 - 4, w * h + 8},
      {"capacity short by one pixel", 32, 16, w, h, w * 4, w * h - 1},
      {"x + w past 1024", 1010, 16, w, h, w * 4, w * h + 8},
      {"y + h past 512", 32, 510, w, h, w * 4, w * h + 8},
      {"negative x", -1, 16, w, h, w * 4, w * h + 8},
      {"empty", 32, 16, 0, h, w * 4, w * h + 8},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(gl_read_display_argb(b.x, b.y, b.w, b.h, img.data(), b.pitch, b.capacity, nullptr, nullptr), 0)
        << b.name;
  EXPECT_EQ(gl_read_display_argb(0, 0, w, h, nullptr, w * 4, w * h, nullptr, nullptr), 0);
  // The capture reads the GPU while no 24-bit skip runs, and refuses a pitch below a row.
  EXPECT_EQ(gl_renderer_capture_display_hires(img.data(), w * 4, 32, 16, w, h), w * h);
  EXPECT_EQ(img[5], 0xFFF80000u);
  EXPECT_EQ(gl_renderer_capture_display_hires(img.data(), w * 4 - 4, 32, 16, w, h), 0);
}

// ---- Coherence ring ----------------------------------------------------------------------------------------------
TEST_F(GlReaders, RingKeepsTheLast65536Records) {
  // Records are addressed by their absolute number since the start, so the test counts from
  // whatever total it finds.
  const uint64_t start = gl_renderer_coh_total();
  // The loop index is split over x1 (low ten bits) and y1 (the rest), so a record read back tells
  // which write it was: 65539 gives x1 = 3 and y1 = 64.
  for (int i = 0; i < 65540; ++i) coh_record(kCohPresent, i & 1023, i >> 10, i & 1023, 0);
  const uint64_t total = gl_renderer_coh_total();
  ASSERT_EQ(total, start + 65540);
  GlCohRecord r{};
  EXPECT_EQ(gl_renderer_coh_get(total - 65537, &r), 0) << "65537 behind is overwritten";
  ASSERT_EQ(gl_renderer_coh_get(total - 65536, &r), 1);
  EXPECT_EQ(r.kind, kCohPresent);
  EXPECT_EQ(r.x1, 4 & 1023) << "the 5th of the 65540 written";
  ASSERT_EQ(gl_renderer_coh_get(total - 1, &r), 1);
  EXPECT_EQ(r.x1, 65539 & 1023);
  EXPECT_EQ(r.y1, 65539 >> 10);
  // The total is one past the newest record, so it is not a readable index yet.
  EXPECT_EQ(gl_renderer_coh_get(total, &r), 0);
  EXPECT_EQ(gl_renderer_coh_get(total - 1, nullptr), 0);
}

// ---- Upload timing -------------------------------------------------------------------------------------------------
TEST_F(GlReaders, UploadTimingCountsOnlyWhenAsked) {
  s_rt_up_diag = GlUploadDiag{};
  coh::cpu_fill(0, 0, 9, 9, 1);
  flush_cpu_upload();
  EXPECT_EQ(s_rt_up_diag.flushes, 0u) << "off unless PSX_RUNTIME_PERF_DIAG is set";
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  // The switches are reread after each change of the environment, and again after the unset so
  // that later tests run with timing off.
  gl_coh_test_reread_switches();
  coh::cpu_fill(0, 0, 9, 9, 2);
  coh::cpu_fill(100, 100, 119, 104, 3);
  flush_cpu_upload();
  flush_cpu_upload();  // an empty queue is not a flush
  EXPECT_EQ(s_rt_up_diag.flushes, 1u);
  EXPECT_EQ(s_rt_up_diag.rects, 2u);
  // Both corners count: 10 x 10 plus 20 x 5 makes 200 pixels.
  EXPECT_EQ(s_rt_up_diag.pixels, 200u);
  unsetenv("PSX_RUNTIME_PERF_DIAG");
  gl_coh_test_reread_switches();
}

// ---- Diagnostics ---------------------------------------------------------------------------------------------------
TEST_F(GlReaders, DiagnosticsReportTheCoherenceState) {
  int32_t dirty = -1, up[5], pack[5];
  // A nonzero pattern shows that the zeros below were written by the call.
  memset(up, 0x7F, sizeof up);
  gl_renderer_diag(&dirty, up, pack);
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(std::vector<int32_t>(up, up + 5), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(pack[0], 0);
  up_add(10, 20, 30, 40);
  up_add(500, 5, 600, 6);
  coh::gpu_fill(64, 64, 79, 79, 0);
  gl_renderer_diag(&dirty, up, pack);
  EXPECT_EQ(dirty, 1);
  EXPECT_EQ(std::vector<int32_t>(up, up + 5), (std::vector<int32_t>{0, 0, 0, 0, 0})) << "the fill uploaded first";
  up_add(10, 20, 30, 40);
  up_add(500, 5, 600, 6);
  gl_renderer_diag(nullptr, up, pack);
  // The first value is the number of queued rectangles, the other four their union: smallest x 10
  // and y 5, largest x 600 and y 40.
  EXPECT_EQ(std::vector<int32_t>(up, up + 5), (std::vector<int32_t>{2, 10, 5, 600, 40}));
  EXPECT_EQ(std::vector<int32_t>(pack, pack + 5), (std::vector<int32_t>{1, 64, 64, 79, 79}));
  gl_renderer_diag(nullptr, nullptr, nullptr);

  s_scene_prims = s_scene_prims_tex = 0;
  // The -1 shows that the share is written as 0 when there are no primitives to divide by.
  double share = -1.0;
  EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
  EXPECT_EQ(share, 0.0);
  const int32_t xs[3] = {0, 1, 2}, ys[3] = {0, 1, 2};
  // Each call counts one primitive, whatever its vertex count, so one textured out of four gives
  // 0.25.
  for (int i = 0; i < 4; ++i) mark_prim_dirty(xs, ys, 3);
  s_scene_prims_tex = 1;  // as the textured path counts its triangles
  EXPECT_EQ(gl_renderer_perf_prim_split(&share), 4u);
  EXPECT_EQ(share, 0.25);
  uint64_t prims = 0, tex = 0;
  gl_renderer_scene_prim_counts(&prims, &tex);
  EXPECT_EQ(prims, 4u);
  EXPECT_EQ(tex, 1u);

  uint8_t rec[kGlPerfAggregateBytes + 4];
  memset(rec, 0xAB, sizeof rec);
  EXPECT_EQ(gl_renderer_perf_aggregate(60, rec), 0);
  for (size_t i = 0; i < kGlPerfAggregateBytes; ++i) ASSERT_EQ(rec[i], 0) << i;
  EXPECT_EQ(rec[kGlPerfAggregateBytes], 0xAB) << "nothing past the 144 bytes";
  EXPECT_EQ(gl_renderer_perf_aggregate(60, nullptr), 0);
}

TEST_F(GlReaders, WidescreenAblationStoresOnlyKnownModes) {
  // The order matters: 7 follows 3 and 4 follows 1, so an unknown mode has to reset the stored
  // value to 0 and cannot just leave the old one.
  const struct {
    unsigned mode;
    int stored;
  } cases[] = {{3, 3}, {7, 0}, {1, 1}, {4, 0}, {0xFFFFFFFFu, 0}, {2, 2}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(gl_renderer_set_ws_ablate(c.mode), c.stored) << c.mode;
    EXPECT_EQ(gl_renderer_get_ws_ablate(), c.stored) << c.mode;
  }
}
}  // namespace
