// GTE side controls: aspect and field-of-view settings, the post-effect projection sequence lock, the
// geometry-correction grid with checkpoints, the frame-generation source grid and the replay sandbox.
#include <atomic>
#include <fstream>
#include <thread>

#include "cpu/gte_state.h"
#include "cpu/pgxp_api.h"
#include "gte_fakes.h"
#include "host/host_values.h"
#include "support/test_tmp.h"

namespace {

using namespace Tovrik::GTE;

// Drives the GTE's side tables through real RTPS commands and reads them back through their own
// query functions. Most tests switch a service on, call project() and look up the screen word that
// it produced. The tables live outside the CPU context, so the fixture's reset, not the zeroed
// context, keeps one test from affecting the next.
class GteSide : public GteTest {
 protected:
  // One RTPS of vertex (x, y, 0) at depth = H (factor 1.0) with OFX/OFY in 16.16.
  void project(int16_t x, int16_t y, int32_t ofx = 0, int32_t ofy = 0) {
    // With translation Z and H both 0x100 and vertex Z 0, the screen position is simply (x, y)
    // plus the offset: x = 10 with ofx = 0x4000 lands at 10.25.
    camera(0x100, 0x100);
    ctc2(24, (uint32_t)ofx);
    ctc2(25, (uint32_t)ofy);
    vertex(0, x, y, 0);
    cmd(RTPS | GTE_SF);
  }
  // The casts through uint16_t keep a negative x from sign-extending over the y half.
  static uint32_t word(int16_t x, int16_t y) { return (uint16_t)x | ((uint32_t)(uint16_t)y << 16); }
};

TEST_F(GteSide, DisplayAspectResult) {
  // The expected results equal 3w / gcd(3w, 4h): 16:9 gives 48 / 12 = 4 and 21:9 gives 63 / 9 = 7.
  // A zero height gives 48 / 48 = 1 and a zero width gives 0.
  const struct { int w, h, result; } cases[] = {{16, 9, 4}, {4, 3, 1}, {0, 9, 0}, {16, 0, 1}, {21, 9, 7}};
  for (auto c : cases) EXPECT_EQ(gte_set_display_aspect(c.w, c.h), c.result) << c.w << ":" << c.h;
}

TEST_F(GteSide, FieldOfViewSetting) {
  // The accepted range includes 8 but not 0. NaN and infinity are valid TOML floats, so they get
  // the range message and not the type message. The UTF-8 position counts from 0: the table line
  // takes 8 bytes and the text up to the opening quote 5, which puts the bad byte at 13.
  const struct {
    const char* name;
    const char* text;  // null: no file at all
    double value;
    const char* message;  // expected part of the one stderr line, null for silence
  } cases[] = {
      {"no file", nullptr, 1.0, nullptr},
      {"no video table", "[audio]\nvolume = 3\n", 1.0, nullptr},
      {"no key", "[video]\nvsync = true\n", 1.0, nullptr},
      {"float", "[video]\nfov_scale = 1.25\n", 1.25, nullptr},
      {"integer", "[video]\nfov_scale = 2\n", 2.0, nullptr},
      {"upper bound", "[video]\nfov_scale = 8\n", 8.0, nullptr},
      {"zero", "[video]\nfov_scale = 0\n", 1.0, "(must be > 0 and <= 8)"},
      {"too large", "[video]\nfov_scale = 8.5\n", 1.0, "(must be > 0 and <= 8)"},
      {"infinite", "[video]\nfov_scale = inf\n", 1.0, "(must be > 0 and <= 8)"},
      {"string", "[video]\nfov_scale = \"wide\"\n", 1.0, "(must be a number)"},
      {"syntax error", "[video\nfov_scale = 1\n", 1.0, "fov_scale ignored ("},
      {"not a number", "[video]\nfov_scale = +nan\n", 1.0, "(must be > 0 and <= 8)"},
      // The TOML library reads past its buffer on this; the pre-check refuses it first.
      {"invalid UTF-8 in a literal string", "[video]\nx = '\xff'\n", 1.0, "(not valid UTF-8 at byte 13)"},
      {"nested too deep", "[video]\nx = [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]"
       "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\n", 1.0, "(nested deeper than 64 levels)"},
  };
  const auto dir = tovrik_test_dir();
  for (auto c : cases) {
    const auto path = dir / (std::string(c.name) + ".toml");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader opens the file.
    if (c.text) std::ofstream(path) << c.text;
    ::testing::internal::CaptureStderr();
    const double v = psx_projection_scale_load_config(path.string().c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, c.value) << c.name;
    if (!c.message) {
      EXPECT_EQ(err, "") << c.name;
      continue;
    }
    EXPECT_EQ(err.rfind("tovrik: [video] fov_scale ignored (", 0), 0u) << c.name << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << c.name << ": " << err;
    // An empty string would pass this check, since npos equals 0 - 1 in size_t; the prefix check
    // above is what demands a message.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": one line";
  }
}

TEST_F(GteSide, PostEffectProjectionIsPublishedByRtps) {
  GtePostfxProjection p{};
  EXPECT_FALSE(gte_postfx_projection_read(&p)) << "publication off";
  gte_postfx_projection_enable(true);
  EXPECT_FALSE(gte_postfx_projection_read(&p)) << "nothing published since enabling";
  project(1, 1, 160 << 16, 120 << 16);
  ASSERT_TRUE(gte_postfx_projection_read(&p));
  EXPECT_EQ(p.h, 0x100u);
  EXPECT_EQ(p.ofx, 160 << 16);
  EXPECT_EQ(p.ofy, 120 << 16);
  // Switching off and on again must not bring back the values from the RTPS above.
  gte_postfx_projection_enable(false);
  gte_postfx_projection_enable(true);
  EXPECT_FALSE(gte_postfx_projection_read(&p)) << "toggling invalidates the earlier publication";
  EXPECT_FALSE(gte_postfx_projection_read(nullptr));
}

TEST_F(GteSide, PostEffectProjectionIsNeverTorn) {
  // The writer publishes (k, 3k, 7k) triples; a reader on another thread must never see a mixed triple.
  gte_postfx_projection_enable(true);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    GtePostfxProjection p{};
    // Refused reads count as attempts too, so the loop ends even if the reader rarely gets a
    // value.
    for (int i = 0; i < 1000000; ++i) {
      if (!gte_postfx_projection_read(&p)) continue;
      if (p.ofx != (int32_t)p.h * 3 || p.ofy != (int32_t)p.h * 7) {
        ADD_FAILURE() << "torn read h " << p.h << " ofx " << p.ofx << " ofy " << p.ofy;
        break;
      }
    }
    done = true;
  });
  camera(0x100, 0x100);
  // The writer runs until the reader is finished, so reads keep meeting writes. k cycles through 1
  // to 0x7000: it is never 0, and H stays below 0x8000, where it would read back as negative.
  for (uint32_t k = 1; !done; k = k % 0x7000 + 1) {
    ctc2(26, k);
    ctc2(24, k * 3);
    ctc2(25, k * 7);
    cmd(RTPS | GTE_SF);
  }
  // A std::thread that is still joinable when destroyed ends the process, so the join must come
  // before the scope closes.
  reader.join();
}

TEST_F(GteSide, GeometryCorrectionRecordsPrecisePositions) {
  gte_geometry_correction_set(true);
  ASSERT_TRUE(gte_geometry_correction_enabled());
  project(10, 20, 0x4000, 0x2000);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(gte_geometry_correction_lookup(word(10, 20), &x, &y));
  EXPECT_EQ(x, (10 << 16) + 0x4000);
  EXPECT_EQ(y, (20 << 16) + 0x2000);

  project(10, 20, 0x8000, 0x2000);  // same cell, another sub-pixel position
  EXPECT_FALSE(gte_geometry_correction_lookup(word(10, 20), &x, &y)) << "ambiguous cell";

  project(2000, 0);  // saturates to SX 1023: never recorded
  EXPECT_FALSE(gte_geometry_correction_lookup(word(1023, 0), &x, &y));
  EXPECT_FALSE(gte_geometry_correction_lookup(word(1024, 0), &x, &y)) << "outside the grid: not even a lookup";

  uint64_t lookups, hits, stale, ambiguous;
  gte_geometry_correction_stats(&lookups, &hits, &stale, &ambiguous);
  // The three counted lookups are the first hit, the ambiguous cell and the empty cell at 1023,
  // which counts as stale. The one at 1024 is not counted.
  EXPECT_EQ(lookups, 3u);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(stale, 1u);
  EXPECT_EQ(ambiguous, 1u);

  gte_precision_timeline_invalidate();
  EXPECT_FALSE(gte_geometry_correction_lookup_probe(word(10, 20), &x, &y)) << "a new generation drops it";
}

TEST_F(GteSide, CheckpointRollbackRestoresTheGrid) {
  gte_geometry_correction_set(true);
  project(10, 20, 0x4000, 0);
  const uint32_t generation = gte_precision_generation();
  gte_precision_checkpoint_begin();
  gte_precision_checkpoint_begin();  // nested: only the outermost acts
  project(10, 20, 0x8000, 0);        // makes the cell ambiguous
  project(30, 40, 0, 0);
  gte_precision_timeline_invalidate();
  // This closes only the nested level, so the cell stays unusable: it is ambiguous and its
  // generation has passed.
  gte_precision_checkpoint_rollback();
  int32_t x = 0, y = 0;
  EXPECT_FALSE(gte_geometry_correction_lookup_probe(word(10, 20), &x, &y)) << "inner rollback restores nothing";
  // The outermost rollback undoes all three changes: the generation number returns, cell (10, 20)
  // holds 10.25 again and cell (30, 40) is empty.
  gte_precision_checkpoint_rollback();
  EXPECT_EQ(gte_precision_generation(), generation);
  ASSERT_TRUE(gte_geometry_correction_lookup_probe(word(10, 20), &x, &y));
  EXPECT_EQ(x, (10 << 16) + 0x4000);
  EXPECT_FALSE(gte_geometry_correction_lookup_probe(word(30, 40), &x, &y));
}

TEST_F(GteSide, SpeculativeRegionDefersInvalidationAndBlocksLookups) {
  gte_geometry_correction_set(true);
  project(10, 20);
  const uint32_t generation = gte_precision_generation();
  EXPECT_EQ(gte_precision_speculative_begin(), 1u);
  int32_t x, y;
  EXPECT_FALSE(gte_geometry_correction_lookup_probe(word(10, 20), &x, &y));
  // The request is only remembered here; the generation moves once the region ends.
  gte_precision_timeline_invalidate();
  EXPECT_EQ(gte_precision_generation(), generation);
  gte_precision_speculative_end();
  EXPECT_EQ(gte_precision_generation(), generation + 1) << "applied at the outermost end";
}

TEST_F(GteSide, FrameGenerationSourceLivesFourHostFrames) {
  gte_fg_source_set(true);
  ASSERT_TRUE(gte_fg_source_enabled());
  // The return address register identifies the calling function in the record, with its top bits
  // removed: 0x80012348 is stored as 0x00012348.
  ctx.gpr[31] = 0x80012348;
  s_frame_count = 100;
  project(10, 20);
  GteFgSource out[2];
  // The record was made at frame 100, so an age of 4 is still found and an age of 5 at frame 105
  // is not.
  s_frame_count = 104;
  ASSERT_EQ(gte_fg_source_lookup(word(10, 20), out), 1);
  EXPECT_EQ(out[0].function, 0x00012348u);
  EXPECT_EQ(out[0].view_x, 10);
  EXPECT_EQ(out[0].view_z, 0x100);
  EXPECT_EQ(out[0].scaled_h, 0x100u);
  s_frame_count = 105;
  EXPECT_EQ(gte_fg_source_lookup(word(10, 20), out), 0);
  gte_fg_source_set(false);
  EXPECT_EQ(gte_fg_source_lookup(word(10, 20), out), 0);
}

TEST_F(GteSide, ReplaySandboxTouchesNoSideTable) {
  gte_postfx_projection_enable(true);
  gte_geometry_correction_set(true);
  gte_fg_source_set(true);
  pgxp_set_enabled(true);
  pgxp_test_seed_gte_sxy(2, word(7, 7), 7 << 16, 7 << 16, 0, true);
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  project(10, 20);
  EXPECT_EQ(g_fake_ws_projections, 0u) << "widescreen scene detection does not count sandbox projections";
  EXPECT_EQ(g_fake_ws_sxy_notes, 1u) << "screen-position tracking still sees them";
  // These writes go straight to SXY0, SXY1 and SXY2 without a push, and form a triangle whose
  // NCLIP result is 10 * 10 = 100.
  mtc2(12, word(0, 0));
  mtc2(13, word(10, 0));
  mtc2(14, word(0, 10));
  cmd(NCLIP);
  gte_nclip_exact_sign((int32_t)mfc2(24), 0x1234);
  gte_replay_side_effects_end();

  EXPECT_EQ((int32_t)mfc2(24), 100) << "results are computed as usual";
  GtePostfxProjection p;
  EXPECT_FALSE(gte_postfx_projection_read(&p));
  int32_t x, y;
  EXPECT_FALSE(gte_geometry_correction_lookup_probe(word(10, 20), &x, &y));
  GteFgSource out[2];
  EXPECT_EQ(gte_fg_source_lookup(word(10, 20), out), 0);
  EXPECT_EQ(gte_nclip_site_stats(nullptr, 256), 0);
  for (int i : {1, 2}) {  // a push or a register-write note would have moved the seeded SXY2 to SXY1
    uint32_t w = 0;
    bool live = false;
    pgxp_test_get_gte_sxy(i, &w, nullptr, nullptr, nullptr, &live);
    EXPECT_EQ(live && w == word(7, 7), i == 2) << "PGXP screen shadow " << i << " untouched by the sandbox";
  }

  cmd(RTPT | GTE_SF);
  // The count was still 0 after the sandbox, so 3 comes from this one command, one for each
  // vertex.
  EXPECT_EQ(g_fake_ws_projections, 3u) << "outside the sandbox RTPT counts three";
}

}  // namespace
