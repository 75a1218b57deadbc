// VRAM coherence on a real context (llvmpipe): the upload queue, primitive marking, the sampling check, read-back,
// the round trip of every word value at scales 1, 2 and 4 in both colour bases, who wins between CPU and GPU
// writes, the authority modes and the 24-bit display policy.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gl/coh_fixture.h"
#include "host/host_values.h"

// Netplay is an inert interface in this build; the tests decide what it answers.
int g_coh_test_netplay = 0;
extern "C" int psx_netplay_active(void) { return g_coh_test_netplay; }

namespace {
using coh::at;

std::vector<GlUploadRect> queue() { return std::vector<GlUploadRect>(s_up_rects, s_up_rects + s_up_nrects); }

std::string str(const std::vector<GlUploadRect>& q) {
  std::string s;
  for (const GlUploadRect& r : q) {
    char b[64];
    snprintf(b, sizeof b, "(%d,%d)-(%d,%d) ", r.x1, r.y1, r.x2, r.y2);
    s += b;
  }
  return s;
}

class GlCoherence : public coh::Fixture {};

// ---- Upload queue ----------------------------------------------------------------------------------------------
struct QueueCase {
  const char* name;
  std::vector<GlUploadRect> before, add;
  int raster_ok;
  std::vector<GlUploadRect> after;
};

TEST_F(GlCoherence, UploadQueueMergesAndBounds) {
  std::vector<GlUploadRect> sixteen, seventeen_bound;
  for (int i = 0; i < 16; ++i) sixteen.push_back({i * 40, i * 20, i * 40 + 10, i * 20 + 5});
  const QueueCase cases[] = {
      {"inside a queued rectangle: unchanged", {{10, 10, 100, 50}}, {{20, 20, 30, 30}}, 1, {{10, 10, 100, 50}}},
      {"a queued rectangle inside the new one is replaced", {{20, 20, 30, 30}}, {{10, 10, 100, 50}}, 1,
       {{10, 10, 100, 50}}},
      {"same rows touching at a column: merged", {{10, 10, 20, 30}}, {{21, 10, 40, 30}}, 1, {{10, 10, 40, 30}}},
      {"same rows one column apart: kept apart", {{10, 10, 20, 30}}, {{22, 10, 40, 30}}, 1,
       {{10, 10, 20, 30}, {22, 10, 40, 30}}},
      {"same columns touching at a row: lengthened", {{10, 10, 20, 30}}, {{10, 31, 20, 60}}, 1, {{10, 10, 20, 60}}},
      {"corners past VRAM are clamped", {}, {{1000, 500, 1100, 600}}, 1, {{1000, 500, 1023, 511}}},
      {"inverted or outside VRAM: nothing", {}, {{30, 10, 20, 20}, {1030, 0, 1040, 5}, {-4, 0, 3, 3}}, 1, {}},
      {"17th disjoint rectangle without a GL pipeline: one bounding rectangle", sixteen, {{1000, 500, 1010, 505}}, 0,
       {{0, 0, 1010, 505}}},
      {"17th disjoint rectangle: the queue is uploaded, then it is the only entry", sixteen,
       {{1000, 500, 1010, 505}}, 1, {{1000, 500, 1010, 505}}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    s_up_nrects = (int)c.before.size();
    for (size_t i = 0; i < c.before.size(); ++i) s_up_rects[i] = c.before[i];
    const uint64_t seq = s_coh_seq;
    s_raster_ok = c.raster_ok;
    for (const GlUploadRect& r : c.add) up_add(r.x1, r.y1, r.x2, r.y2);
    s_raster_ok = 1;
    const std::vector<GlUploadRect> q = queue();
    ASSERT_EQ(q.size(), c.after.size()) << str(q);
    for (size_t i = 0; i < q.size(); ++i)
      EXPECT_TRUE(memcmp(&q[i], &c.after[i], sizeof q[i]) == 0) << "entry " << i << ": " << str(q);
    // Only the flush of a full queue writes upload records, one per uploaded rectangle.
    const uint64_t uploads = c.raster_ok && c.before.size() == 16 ? 16u : 0u;
    EXPECT_EQ(s_coh_seq - seq, uploads);
  }
  s_up_nrects = 0;
}

TEST_F(GlCoherence, TransferQueueWrapsInFourParts) {
  s_up_nrects = 0;
  up_add_transfer(1000, 500, 100, 30);
  EXPECT_EQ(str(queue()), "(1000,500)-(1023,511) (0,500)-(75,511) (1000,0)-(1023,17) (0,0)-(75,17) ");
  s_up_nrects = 0;
  up_add_transfer(5000, 700, 2000, 10);  // x and y wrap first, w is held to 1024
  EXPECT_EQ(str(queue()), "(0,188)-(1023,197) ") << "the wrapped part touches the main one: merged";
  s_up_nrects = 0;
  up_add_transfer(0, 0, 0, 5);
  up_add_transfer(0, 0, 5, -1);
  EXPECT_EQ(s_up_nrects, 0);
}

// ---- Primitive marking -----------------------------------------------------------------------------------------
struct PrimCase {
  const char* name;
  int32_t xs[3], ys[3];
  int n;
  bool precise;
  int area[4];
  GlDirtyRect pack;      // expected s_pack_dirty (valid 0: none)
  int record[4];         // expected kind-5 rectangle
};

TEST_F(GlCoherence, PrimitiveMarkingClipsToTheDrawingArea) {
  const PrimCase cases[] = {
      {"triangle inside", {10, 40, 20}, {5, 8, 30}, 3, false, {0, 0, 1023, 511}, {10, 5, 40, 30, 1}, {10, 5, 40, 30}},
      {"line ignores the third vertex", {10, 40, 900}, {5, 8, 300}, 2, false, {0, 0, 1023, 511}, {10, 5, 40, 8, 1},
       {10, 5, 40, 8}},
      {"precise vertices reach one pixel further", {10, 40, 20}, {5, 8, 30}, 3, true, {0, 0, 1023, 511},
       {10, 5, 41, 31, 1}, {10, 5, 41, 31}},
      {"clipped to the drawing area", {-50, 200, 60}, {-10, 20, 90}, 3, false, {16, 0, 99, 63}, {16, 0, 99, 63, 1},
       {16, 0, 99, 63}},
      {"box outside the drawing area: record only", {200, 300, 250}, {200, 260, 210}, 3, false, {0, 0, 99, 99},
       {0, 0, 0, 0, 0}, {200, 200, 99, 99}},
      {"area past VRAM: the rectangle stops at VRAM, the record does not", {1000, 1100, 1050}, {10, 12, 20}, 3, false,
       {0, 0, 2047, 511}, {1000, 10, 1023, 20, 1}, {1000, 10, 1100, 20}},
  };
  for (const PrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    s_pack_dirty.valid = s_cpu_dirty.valid = 0;
    s_gpu_dirty = 0;
    memset(s_present_dirty, 0, sizeof s_present_dirty);
    const uint64_t marks = s_probe_dirty_marks, prims = s_scene_prims;
    s_pc_valid = c.precise;
    s_area_x1 = c.area[0];
    s_area_y1 = c.area[1];
    s_area_x2 = c.area[2];
    s_area_y2 = c.area[3];
    mark_prim_dirty(c.xs, c.ys, c.n);
    EXPECT_EQ(s_scene_prims, prims + 1);
    EXPECT_EQ(s_gpu_dirty, 1) << "set even for an empty box";
    ASSERT_EQ(s_pack_dirty.valid, c.pack.valid);
    ASSERT_EQ(s_cpu_dirty.valid, c.pack.valid);
    const GlCohRecord& r = s_coh_ring[(s_coh_seq - 1) % kGlCohRing];
    EXPECT_EQ(r.kind, kCohPrim);
    EXPECT_EQ(r.x1, c.record[0]);
    EXPECT_EQ(r.y1, c.record[1]);
    EXPECT_EQ(r.x2, c.record[2]);
    EXPECT_EQ(r.y2, c.record[3]);
    uint64_t any = 0;
    for (uint64_t w : s_present_dirty) any |= w;
    if (!c.pack.valid) {
      EXPECT_EQ(any, 0u) << "no tile for an empty box";
      EXPECT_EQ(s_probe_dirty_marks, marks);
      continue;
    }
    EXPECT_EQ(s_pack_dirty.x1, c.pack.x1);
    EXPECT_EQ(s_pack_dirty.y1, c.pack.y1);
    EXPECT_EQ(s_pack_dirty.x2, c.pack.x2);
    EXPECT_EQ(s_pack_dirty.y2, c.pack.y2);
    EXPECT_EQ(memcmp(&s_pack_dirty, &s_cpu_dirty, sizeof s_cpu_dirty), 0);
    EXPECT_EQ(s_probe_dirty_marks, marks + 1);
    // Tiles: exactly the 16 x 16 cells the box touches.
    for (int row = 0; row < 32; ++row)
      for (int col = 0; col < 64; ++col) {
        const bool want = row >= c.pack.y1 / 16 && row <= c.pack.y2 / 16 && col >= c.pack.x1 / 16 &&
                          col <= c.pack.x2 / 16;
        ASSERT_EQ((s_present_dirty[row] >> col) & 1, want ? 1u : 0u) << "tile " << col << "," << row;
      }
  }
  s_pack_dirty.valid = s_cpu_dirty.valid = 0;
  s_gpu_dirty = 0;
}

TEST_F(GlCoherence, PrimitiveMarkingUnderAuthorityAndScale) {
  const int32_t xs[3] = {10, 40, 20}, ys[3] = {5, 8, 30};
  // At 1x no stale stencil is tracked; a CPU-authority mode or the 24-bit skip leaves the CPU side alone.
  int* const modes[] = {&s_cpu_auth_dual, &s_hd_native_authority, &s_depth24_skip_up};
  for (int* m : modes) {
    s_pack_dirty.valid = s_cpu_dirty.valid = s_stencil_stale.valid = 0;
    s_gpu_dirty = 0;
    *m = 1;
    mark_prim_dirty(xs, ys, 3);
    *m = 0;
    EXPECT_EQ(s_pack_dirty.valid, 1);
    EXPECT_EQ(s_cpu_dirty.valid, 0);
    EXPECT_EQ(s_gpu_dirty, 0);
    EXPECT_EQ(s_stencil_stale.valid, 0);
  }
  const int keep = s_out_scale;
  s_out_scale = 2;
  mark_prim_dirty(xs, ys, 3);
  s_out_scale = keep;
  EXPECT_EQ(s_stencil_stale.valid, 1);
  EXPECT_EQ(s_stencil_stale.x2, 40);
  s_stencil_stale.valid = 0;
}

// ---- Sampling check --------------------------------------------------------------------------------------------
TEST_F(GlCoherence, SamplingPacksOnlyWhatOverlaps) {
  struct Case {
    const char* name;
    int page_x, page_y, depth, clut_x, clut_y;
    bool packs;
  };
  // The drawn rectangle is column 1023, rows 0..10.
  const Case cases[] = {
      {"4-bit page at 960 reaches column 1023", 960, 0, 0, 0, 511, true},
      {"4-bit page at 896 ends at 959", 896, 0, 0, 0, 511, false},
      {"15-bit page at 768 covers 256 columns", 768, 0, 2, 0, 511, true},
      {"15-bit page at 767 ends at 1022", 767, 0, 2, 0, 511, false},
      {"page rows below the rectangle", 960, 256, 0, 0, 511, false},
      {"8-bit palette of 256 entries reaches it", -1, 0, 1, 800, 5, true},
      {"4-bit palette of 16 entries does not", -1, 0, 0, 800, 5, false},
      {"palette on a row outside", -1, 0, 1, 800, 11, false},
      {"15-bit textures have no palette", -1, 0, 2, 800, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_pack_dirty = GlDirtyRect{1023, 0, 1023, 10, 1};
    const uint64_t seq = s_coh_seq;
    flush_pack_if_sampling(c.page_x, c.page_y, c.depth, c.clut_x, c.clut_y);
    EXPECT_EQ(s_pack_dirty.valid, c.packs ? 0 : 1);
    EXPECT_EQ(s_coh_seq - seq, c.packs ? 1u : 0u);
    if (c.packs) {
      EXPECT_EQ(s_coh_ring[seq % kGlCohRing].kind, kCohPack);
    }
  }
  s_pack_dirty.valid = 0;
}

// ---- Read-back -------------------------------------------------------------------------------------------------
TEST_F(GlCoherence, ReadBackIsBoundedAndLazy) {
  // GPU-dirty without a CPU rectangle: the whole VRAM is read, one kind-7 record.
  s_gpu_dirty = 1;
  s_cpu_dirty.valid = 0;
  uint64_t seq = s_coh_seq;
  ensure_cpu();
  ASSERT_EQ(s_coh_seq - seq, 1u);
  const GlCohRecord r = s_coh_ring[seq % kGlCohRing];
  EXPECT_EQ(r.kind, kCohReadBack);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.y1, 0);
  EXPECT_EQ(r.x2, 1023);
  EXPECT_EQ(r.y2, 511);
  EXPECT_EQ(s_gpu_dirty, 0);
  // Not GPU-dirty: nothing at all.
  seq = s_coh_seq;
  ensure_cpu();
  EXPECT_EQ(s_coh_seq, seq);
  // Only the stale rectangle is read: words outside it keep what the CPU holds.
  coh::gpu_fill(100, 100, 109, 104, 0x1234);
  at(50, 50) = 0x4321;  // differs from the GPU copy, outside the rectangle
  ensure_cpu();
  EXPECT_EQ(at(100, 100), 0x1234);
  EXPECT_EQ(at(109, 104), 0x1234);
  EXPECT_EQ(at(50, 50), 0x4321);
  const GlCohRecord& last = s_coh_ring[(s_coh_seq - 1) % kGlCohRing];
  EXPECT_EQ(last.x1, 100);
  EXPECT_EQ(last.y2, 104);
}

TEST_F(GlCoherence, RingRecordsCarryTheFrame) {
  s_frame_count = 0x123456789ull;
  coh::gpu_fill(0, 0, 15, 15, 0x0421);
  ensure_cpu();
  EXPECT_EQ(coh::last_kinds(2), (std::vector<int>{kCohPack, kCohReadBack}));
  uint16_t w[4];
  ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 2, 2, w), 1);
  EXPECT_EQ(coh::last_kinds(2), (std::vector<int>{kCohPack, kCohPeek}));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(s_coh_ring[(s_coh_seq - i) % kGlCohRing].frame, 0x23456789u);
  s_frame_count = 0;
}

// Who wins: the last writer of a word, whichever side it is on.
TEST_F(GlCoherence, LastWriterWins) {
  // An upload after a GL-side write of the same rectangle wins.
  coh::gpu_fill(0, 0, 31, 31, 0x001F);
  coh::cpu_fill(0, 0, 31, 31, 0x83E0);
  ensure_cpu();
  EXPECT_EQ(at(0, 0), 0x83E0);
  EXPECT_EQ(at(31, 31), 0x83E0);
  EXPECT_EQ(coh::peek_all()[31 * 1024 + 31], 0x83E0);
  // A GL-side write after it wins after read-back.
  coh::cpu_fill(64, 0, 95, 31, 0x8001);
  coh::gpu_fill(64, 0, 95, 31, 0x7C00);
  ensure_cpu();
  EXPECT_EQ(at(64, 0), 0x7C00);
  EXPECT_EQ(at(95, 31), 0x7C00);
  // A read-back with an upload queued loses nothing: the queued words overlap and outlast the GL write.
  coh::gpu_fill(128, 0, 191, 31, 0x0210);
  coh::cpu_fill(160, 16, 223, 47, 0x8421);
  ASSERT_EQ(s_up_nrects, 1);
  ensure_cpu();
  EXPECT_EQ(at(128, 0), 0x0210);
  EXPECT_EQ(at(159, 31), 0x0210);
  EXPECT_EQ(at(160, 16), 0x8421);
  EXPECT_EQ(at(223, 47), 0x8421);
  const std::vector<uint16_t> g = coh::peek_all();
  EXPECT_EQ(memcmp(g.data(), coh::vram(), g.size() * 2), 0) << "both copies agree afterwards";
}

// ---- Round trip ------------------------------------------------------------------------------------------------
class GlCoherenceScale : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(GetParam()), 1) << gl_test_log();
    ASSERT_EQ(s_hr_scale, GetParam());
    coh::reset_state();
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    s_accurate_blend = 1;
    accurate_apply_uniforms();
  }
};

TEST_P(GlCoherenceScale, EveryWordSurvivesTheRoundTrip) {
  const int s = GetParam();
  std::vector<uint16_t> want(coh::vram(), coh::vram() + coh::kWords);
  for (int basis = 0; basis < 2; ++basis) {
    SCOPED_TRACE(basis ? "accurate colour basis" : "k / 31 colour basis");
    s_accurate_blend = basis;
    accurate_apply_uniforms();
    memcpy(coh::vram(), want.data(), want.size() * 2);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    // The peek packs the whole surface before it reads.
    std::vector<uint16_t> g = coh::peek_all();
    int bad = 0;
    for (int i = 0; i < coh::kWords && bad < 5; ++i)
      if (g[i] != want[i]) {
        ++bad;
        ADD_FAILURE() << "peek word " << i << ": " << std::hex << g[i] << " for " << want[i];
      }
    // Stencil bit 0 is the mask bit everywhere on the high-resolution surface.
    std::vector<uint8_t> st((size_t)coh::kWords * s * s);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1024 * s, 512 * s, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    size_t stencil_bad = 0;
    for (int y = 0; y < 512 * s; ++y)
      for (int x = 0; x < 1024 * s; ++x)
        stencil_bad += (st[(size_t)y * 1024 * s + x] & 1) != (want[(y / s) * 1024 + x / s] >> 15);
    EXPECT_EQ(stencil_bad, 0u);
    // A forced whole read-back brings every word back into an emptied CPU copy.
    memset(coh::vram(), 0, want.size() * 2);
    s_gpu_dirty = 1;
    s_cpu_dirty.valid = 0;
    ensure_cpu();
    EXPECT_EQ(memcmp(coh::vram(), want.data(), want.size() * 2), 0);
    // A GL-side write in this basis reads back as its word (fills clear the mask bit).
    coh::gpu_fill(8, 8, 40, 20, 0x7FFF);
    coh::gpu_fill(41, 8, 60, 20, 0x2108);
    ensure_cpu();
    EXPECT_EQ(at(8, 8), 0x7FFF);
    EXPECT_EQ(at(60, 20), 0x2108);
  }
}
INSTANTIATE_TEST_SUITE_P(Scales, GlCoherenceScale, ::testing::Values(1, 2, 4));

// ---- Authority -------------------------------------------------------------------------------------------------
TEST_F(GlCoherence, DualRasterLeavesTheCpuCopyAlone) {
  coh::gpu_fill(0, 0, 63, 63, 0x7C00);
  EXPECT_EQ(gl_renderer_set_cpu_auth_dual(1), 1);
  EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
  EXPECT_EQ(s_gpu_dirty, 0);
  EXPECT_EQ(s_cpu_dirty.valid, 0);
  const uint16_t keep = at(0, 0);
  coh::gpu_fill(0, 0, 63, 63, 0x03E0);  // the fill's book-keeping leaves the CPU side alone in this mode
  ensure_cpu();
  EXPECT_EQ(coh::last_kinds(1), (std::vector<int>{kCohFill})) << "no read-back record";
  EXPECT_EQ(at(0, 0), keep);
  EXPECT_NE(gl_renderer_restage_vram_after_savestate(), 0);
  EXPECT_EQ(coh::peek_all()[0], keep) << "restaging uploads the CPU copy";
  EXPECT_EQ(gl_renderer_set_cpu_auth_dual(0), 0);
  EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 0);
}

TEST_F(GlCoherence, HdTextureModeRefreshesTheRawImageFromTheCpuCopy) {
  for (const char* pbo : {"0", "1"}) {
    SCOPED_TRACE(std::string("PSX_GL_PBO_UPLOAD=") + pbo);
    setenv("PSX_GL_PBO_UPLOAD", pbo, 1);
    gl_coh_test_reread_switches();
    s_fg_broken = 0;
    s_selected_bank_tex = 7;
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_hd_native_authority, 1);
    EXPECT_EQ(s_fg_broken, 1);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    // A change of the CPU copy alone, never queued: the peek sees it because packing refreshes from the CPU.
    for (int y = 3; y < 9; ++y)
      for (int x = 700; x < 720; ++x) at(x, y) = (uint16_t)(0x8000 | (x * 7 + y));
    uint16_t w[20 * 6];
    ASSERT_EQ(gl_renderer_fbo_peek(700, 3, 20, 6, w), 1);
    int bad = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 20; ++x) bad += w[y * 20 + x] != at(700 + x, 3 + y);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(s_raw_pbo != 0, pbo[0] == '1');
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(s_hd_native_authority, 0);
  }
  unsetenv("PSX_GL_PBO_UPLOAD");
  gl_coh_test_reread_switches();
}

TEST_F(GlCoherence, HdTextureModeWaitsForAnOpenUpload) {
  s_rth_a0_open = 1;
  gl_renderer_set_hd_texture_mode(1);
  EXPECT_EQ(s_hd_native_authority, 0);
  EXPECT_EQ(s_hd_authority_pending, 1);
  s_rth_a0_open = 0;
  gl_renderer_set_hd_texture_mode(1);  // as the proxy calls it when the upload closes
  EXPECT_EQ(s_hd_native_authority, 1);
  EXPECT_EQ(s_hd_authority_pending, 0);
  gl_renderer_set_hd_texture_mode(0);
}

TEST_F(GlCoherence, NetplayNeverOverwritesTheCpuCopy) {
  g_coh_test_netplay = 1;
  coh::gpu_fill(0, 0, 63, 63, 0x7C00);
  const uint16_t keep = at(10, 10);
  const uint64_t seq = s_coh_seq;
  ensure_cpu();
  EXPECT_EQ(at(10, 10), keep);
  EXPECT_EQ(s_gpu_dirty, 0);
  EXPECT_EQ(s_cpu_dirty.valid, 0);
  EXPECT_EQ(s_coh_seq, seq);
}

// ---- 24-bit display ----------------------------------------------------------------------------------------------
TEST_F(GlCoherence, Depth24SkipsMovieFramesAndClearsItsBandOnLeaving) {
  coh::cpu_fill(600, 300, 610, 310, 0x1111);
  ASSERT_EQ(s_up_nrects, 1);
  coh::set_display(true);
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  ASSERT_EQ(d.width, 320);
  ASSERT_EQ(d.height, 240);
  // Entering: the queue is dropped (its words stay in the CPU copy, which is what is displayed now).
  depth24_upload_policy();
  EXPECT_EQ(s_depth24_skip_up, 1);
  EXPECT_EQ(s_up_nrects, 0);
  depth24_mark_scanout_band();
  ASSERT_EQ(s_d24_skip_fb.valid, 1);
  EXPECT_EQ(s_d24_skip_fb.x1, 0);
  EXPECT_EQ(s_d24_skip_fb.y1, 0);
  EXPECT_EQ(s_d24_skip_fb.x2, 479);  // 320 pixels of 1.5 words
  EXPECT_EQ(s_d24_skip_fb.y2, 239);
  // While skipping, the capture is the software scan-out of the CPU copy, not the GPU's picture.
  at(2, 1) = 0x7FFF;
  at(3, 1) = 0x001F;
  uint32_t img[16 * 4];
  ASSERT_EQ(gl_renderer_capture_display_hires(img, 16 * 4, 0, 0, 16, 4), 16 * 4);
  EXPECT_EQ(img[16 + 2], sw_pixel_argb(0x7FFF));
  EXPECT_EQ(img[16 + 3], sw_pixel_argb(0x001F));
  EXPECT_EQ(img[0], sw_pixel_argb(at(0, 0)));
  // Leaving: the band reads 0x0000 on the GPU, and in the CPU copy after read-back; the rest is kept.
  const std::vector<uint16_t> before = coh::peek_all();
  memset(s_present_dirty, 0, sizeof s_present_dirty);
  coh::set_display(false);
  depth24_upload_policy();
  EXPECT_EQ(s_depth24_skip_up, 0);
  EXPECT_EQ(s_d24_skip_fb.valid, 0);
  EXPECT_EQ(s_present_dirty[31], ~0ull) << "the next present redraws everything";
  const std::vector<uint16_t> g = coh::peek_all();
  int band_bad = 0, rest_bad = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      const bool in = x <= 479 && y <= 239;
      if (in)
        band_bad += g[y * 1024 + x] != 0;
      else
        rest_bad += g[y * 1024 + x] != before[y * 1024 + x];
    }
  EXPECT_EQ(band_bad, 0);
  EXPECT_EQ(rest_bad, 0);
  ensure_cpu();
  EXPECT_EQ(at(3, 1), 0);
  EXPECT_EQ(at(479, 239), 0);
  EXPECT_EQ(at(600, 300), 0x1111);
}

TEST_F(GlCoherence, RestagingReentersTheDepth24Skip) {
  coh::set_display(true);
  EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 0);
  EXPECT_EQ(s_depth24_skip_up, 1);
  EXPECT_EQ(s_d24_skip_fb.valid, 1);
  EXPECT_EQ(s_d24_skip_fb.x2, 479);
  coh::set_display(false);
  depth24_upload_policy();
  EXPECT_EQ(s_depth24_skip_up, 0);
}
}  // namespace
