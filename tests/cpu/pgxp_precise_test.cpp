// PGXP ends of the pipeline: RTPS precision carried to a GPU packet, vertex acceptance, precise NCLIP culling
// and the once-per-run feature decision.
#include <cstdlib>

#include "pgxp_fixture.h"

namespace {

constexpr uint32_t A = 0x80001000, P = 0x80003000;

class PgxpPrecise : public PgxpTest {
 protected:
  // Returned by value, so a test can hold a copy from before an action and subtract it from a
  // later one.
  PgxpStats stats() {
    PgxpStats s;
    pgxp_get_stats(&s);
    return s;
  }
};

TEST_F(PgxpPrecise, RtpsPrecisionReachesAPacketWord) {
  // The guest sequence RTPS; SWC2 SXY2 -> A; LW r5, A; SW r5 -> packet, as the interpreter hooks it.
  const PgxpStats before = stats();
  // Depth and projection distance are equal, so the scale is 1 and vertex (10, 20) lands on 10 and
  // 20 plus the screen offset.
  camera(0x100, 0x100);
  // The offsets are 16.16 fixed point. They put the exact position at (10.5, 20.25), while the
  // guest's SXY word can hold only (10, 20); the fractions checked below can come only from the
  // shadow.
  ctc2(24, 0x8000);  // OFX 0.5
  ctc2(25, 0x4000);  // OFY 0.25
  vertex(0, 10, 20, 0);
  cmd(RTPS | GTE_SF);
  const uint32_t w = gte_read_data(&ctx, 14);
  ASSERT_EQ(w, sxy_word(10, 20));
  // From here the fraction moves with the word: GTE register 14 to memory at A, on to CPU register
  // 5, then to the packet at P. A break in any step would make the lookup at P return 0.
  gte_precision_store_word(A, 14);
  psx_pgxp_cop2(&ctx, itype(OP_SWC2, 0, 14, 0), w, A);
  load(OP_LW, 5, A, w);
  store(OP_SW, 5, P);

  // A negative tolerance switches the distance check off, so only the word and the integer part
  // decide.
  pgxp_set_tolerance(-1);
  int32_t x = 0, y = 0;
  uint16_t z = 0;
  // A result of 2 means that the precise position was used, and 0 that the caller got the GPU's
  // integer coordinates shifted to 16.16.
  EXPECT_EQ(pgxp_get_precise_vertex(P, w, 10, 20, &x, &y, &z), 2);
  EXPECT_EQ(x, fx(10.5));
  EXPECT_EQ(y, fx(20.25));
  EXPECT_EQ(z, 0x100);
  EXPECT_EQ(stats().dataflow_hit - before.dataflow_hit, 1u);
  EXPECT_EQ(stats().swc2_stores - before.swc2_stores, 1u);

  // The shadow at P still describes w. A lookup with w + 1 must not use it and falls back to the
  // integer x of 11.
  EXPECT_EQ(pgxp_get_precise_vertex(P, w + 1, 11, 20, &x, &y, &z), 0) << "the packet word changed";
  EXPECT_EQ(stats().value_mismatch - before.value_mismatch, 1u);
  EXPECT_EQ(x, 11 << 16);
}

TEST_F(PgxpPrecise, VertexAcceptance) {
  struct {
    const char* name;
    uint32_t word;
    double precise_x;
    int32_t gpu_x;
    float tolerance;
    bool preserve;
    int result;
    double out_x;
  } cases[] = {
      {"within tolerance", sxy_word(10, 5), 10.25, 10, 0.5f, false, 2, 10.25},
      {"0.6 beyond a 0.5 tolerance", sxy_word(10, 5), 10.6, 10, 0.5f, false, 0, 10.0},
      {"preserve window passes but tolerance fails", sxy_word(10, 5), 10.6, 10, 0.5f, true, 0, 10.0},
      {"integer part disagrees", sxy_word(10, 5), 11.25, 10, -1, false, 0, 10.0},
      {"flag bit 11 wraps 3072.25 to -1023.75", sxy_word(0x0C00, 5), 3072.25, -1024, -1, false, 2, -1023.75},
      {"0x0400 is not moved", sxy_word(0x0400, 5), 1024.25, -1024, -1, false, 0, -1024.0},
  };
  // The statistics are process-wide and never reset: compare differences.
  const PgxpStats before = stats();
  for (auto c : cases) {
    // The shadow word always equals the word looked up, so no case can fail for a stale value;
    // only the position checks are exercised.
    seed_word(A, c.word, fx(c.precise_x), fx(5.0));
    pgxp_set_tolerance(c.tolerance);
    pgxp_set_preserve_projection(c.preserve);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    // For 0x0C00 the x field is 3072, which the GPU reads as an 11-bit signed number, -1024. The
    // precise 3072.25 moves by the same 4096 to -1023.75, whose integer part is again -1024. For
    // 0x0400 the GPU also reads -1024, but 1024.25 stays where it is and is refused.
    EXPECT_EQ(pgxp_probe_precise_vertex(A, c.word, c.gpu_x, 5), c.result) << c.name;
    EXPECT_EQ(pgxp_get_precise_vertex(A, c.word, c.gpu_x, 5, &x, &y, &z), c.result) << c.name;
    EXPECT_EQ(x, fx(c.out_x)) << c.name;
  }
  const PgxpStats s = stats();
  // Each case calls both the probe and the lookup, yet six cases give six lookups. Cases two and
  // three fail the tolerance, cases four and six the integer part, and these four together make up
  // the native count.
  EXPECT_EQ(s.lookups - before.lookups, 6u) << "probes are not counted";
  EXPECT_EQ(s.tolerance_reject - before.tolerance_reject, 2u);
  EXPECT_EQ(s.trunc_reject - before.trunc_reject, 2u);
  EXPECT_EQ(s.native - before.native, 4u);
}

TEST_F(PgxpPrecise, DepthBeyondTheFifoKeepsItsUnclampedProjection) {
  // S3 = 0x10000 << 12 saturates SZ3 at 0xFFFF; with preserve-projection the precise position comes from the true
  // depth (H / S3 = 1/4096 of a unit per 16.16 step: x = 100 * 4096 * 256 * 65536 / 2^28 = 25600 = 0.390625 px).
  const uint32_t w_address = 0x80004000;
  for (bool preserve : {true, false}) {
    pgxp_set_preserve_projection(preserve);
    pgxp_set_tolerance(-1);
    camera(0x10000, 0x100);
    vertex(0, 100, 0, 0);
    cmd(RTPS | GTE_SF);
    // The guest sees only the saturated depth, so the true one of 0x10000 can be recovered only
    // through the shadow.
    ASSERT_EQ(mfc2(19), 0xFFFFu);
    const uint32_t w = mfc2(14);
    gte_precision_store_word(w_address, 14);
    EXPECT_EQ(pgxp_get_unclamped_depth(w_address, w), preserve ? 0x10000u : 0u) << "preserve " << preserve;
    if (preserve) {
      EXPECT_EQ(mem(w_address).flags & PGXP_UNCLAMPED, PGXP_UNCLAMPED);
      int32_t x = 0, y = 0;
      uint16_t z = 0;
      // The GPU coordinates are taken from the word itself, so the integer part agrees: 25600 /
      // 65536 = 0.39 truncates to 0.
      EXPECT_EQ(pgxp_get_precise_vertex(w_address, w, sx(w), sy(w), &x, &y, &z), 2);
      EXPECT_EQ(x, 25600);
      EXPECT_EQ(pgxp_get_unclamped_depth(w_address, w + 1), 0u) << "another word";
    }
  }
}

TEST_F(PgxpPrecise, ProjectionTrackingStoresHomogeneousCoordinates) {
  pgxp_set_projection_tracking(true);
  camera(0x100, 0x100);
  // Offsets of 160 and 120 pixels in 16.16. At scale 1 the vertex lands on 10 + 160 = 170 and 20 +
  // 120 = 140.
  ctc2(24, 160u << 16);
  ctc2(25, 120u << 16);
  vertex(0, 10, 20, 0);
  cmd(RTPS | GTE_SF);
  const uint32_t w = mfc2(14);
  gte_precision_store_word(A, 14);
  PgxpProjection p{};
  ASSERT_TRUE(pgxp_load_projection(A, w, &p));
  EXPECT_FLOAT_EQ(p.z, 256.0f);
  // x and y are stored multiplied by the depth, so x is 170 * 256 = 43520 and the screen position
  // comes back only after dividing by z.
  EXPECT_FLOAT_EQ(p.x / p.z, 170.0f);
  EXPECT_FLOAT_EQ(p.y / p.z, 140.0f);
  EXPECT_FLOAT_EQ(p.w, 128.0f) << "H' / 2";
  // Flipping bit 16 changes y by one; a record is returned only for the exact word it was stored
  // with.
  EXPECT_FALSE(pgxp_load_projection(A, w ^ 0x10000, &p)) << "another word";
  cmd(RTPS | GTE_SF | GTE_LM);  // lm set: no projection record
  gte_precision_store_word(A + 4, 14);
  EXPECT_FALSE(pgxp_load_projection(A + 4, mfc2(14), &p));
  // The record at A was readable a few lines above with the same word, so the refusal comes from
  // the switch alone.
  pgxp_set_projection_tracking(false);
  EXPECT_FALSE(pgxp_load_projection(A, w, &p)) << "tracking off";
}

TEST_F(PgxpPrecise, PreciseWordLoadForPerspectiveTexturing) {
  const uint32_t W = sxy_word(10, 20);
  seed_word(A, W, fx(10.5), fx(20.25), 300);
  // The same position with depth 0. It would be good enough for a vertex, but perspective needs a
  // depth, so this entry gives reason 4.
  seed_word(A + 4, W, fx(10.5), fx(20.25), 0);
  seed_word(A + 8, W, fx(10.5), fx(20.25), 300);
  ctx.gpr[7] = 0x0B;
  // The byte store turns 0x0014000A into 0x0014000B. The case for A + 8 looks up this new word, so
  // it passes the value check and fails only for its missing parts.
  store(OP_SB, 7, A + 8);  // the low half changes: x and z are lost
  const struct {
    const char* name;
    uint32_t address, word;
    bool hit;
    uint8_t reason;
  } cases[] = {
      {"hit", A, W, true, 0},
      {"untracked", A + 0x100, W, false, 1},
      {"another value", A, W + 1, false, 2},
      {"partial", A + 8, (W & 0xFFFF0000) | 0x0B, false, 3},
      {"no depth", A + 4, W, false, 4},
  };
  for (const auto& c : cases) {
    const PgxpWordMiss* ring = nullptr;
    // The return value is a running count of misses. It is read before each lookup so that the
    // case can show it added exactly one record.
    const uint32_t misses = pgxp_word_miss_ring(&ring, nullptr);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(gte_precision_load_word(c.address, c.word, &x, &y, &z), c.hit) << c.name;
    if (c.hit) {
      EXPECT_EQ(x, fx(10.5));
      EXPECT_EQ(z, 300);
      continue;
    }
    uint32_t capacity = 0;
    ASSERT_EQ(pgxp_word_miss_ring(&ring, &capacity), misses + 1) << c.name;
    // The newest record can be in any slot of the ring, so it is found by the highest sequence
    // number rather than by position.
    const PgxpWordMiss* newest = &ring[0];
    for (uint32_t i = 1; i < capacity; ++i)
      if (ring[i].sequence > newest->sequence) newest = &ring[i];
    EXPECT_EQ(newest->reason, c.reason) << c.name;
    EXPECT_EQ(newest->address, c.address) << c.name;
  }
  gte_precision_speculative_begin();
  // The first case got a hit from this same address and word, which leaves the speculative region
  // as the only reason for the refusal.
  EXPECT_FALSE(gte_precision_load_word(A, W, nullptr, nullptr, nullptr)) << "never inside a speculative region";
  gte_precision_speculative_end();
}

TEST_F(PgxpPrecise, PreciseNclipCulling) {
  gte_geometry_correction_set(true);
  pgxp_set_tolerance(-1);
  // Three points on one diagonal: the integer area is exactly 0, and a game would take the
  // triangle for degenerate.
  const uint32_t w[3] = {sxy_word(0, 0), sxy_word(5, 5), sxy_word(10, 10)};
  for (bool culling : {true, false}) {
    pgxp_set_culling(culling);
    // Registers 12 to 14 hold the three screen words and 15 mirrors the last of them. They must
    // equal the words seeded below, or the shadows would not belong to the registers.
    for (int i = 0; i < 3; ++i) ctx.cop2_data[12 + i] = w[i];
    ctx.cop2_data[15] = w[2];
    pgxp_test_seed_gte_sxy(0, w[0], 0, 0, 0, true);
    // An offset of 0x100 is 1/256 pixel. The precise area is then (5 + 1/256) * 10 - 10 * 5 =
    // 0.039, positive but below one unit, so the corrected result is 1 to keep the sign.
    pgxp_test_seed_gte_sxy(1, w[1], fx(5.0) + 0x100, fx(5.0), 0, true);  // slightly right: a sliver of area
    pgxp_test_seed_gte_sxy(2, w[2], fx(10.0), fx(10.0), 0, true);
    const PgxpStats before = stats();
    cmd(NCLIP);
    EXPECT_EQ((int32_t)mfc2(24), culling ? 1 : 0) << "culling " << culling;
    const PgxpStats after = stats();
    EXPECT_EQ(after.nclip_disagree - before.nclip_disagree, 1u) << "counted either way";
    // With culling off the guest keeps its integer 0 and only the disagreement is recorded.
    EXPECT_EQ(after.nclip_corrected - before.nclip_corrected, culling ? 1u : 0u);
  }
}

class PgxpDecision : public PgxpTest {
 protected:
  void TearDown() override {
    // Environment variables outlive a test within one process, and a leftover would override the
    // configuration of the next one.
    for (const char* v : {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                          "PSX_PGXP_CULLING"})
      unsetenv(v);
    PgxpTest::TearDown();
  }
  // Arming does more than fill the returned settings: it also sets the process-wide switches,
  // which the tests read back through calls such as pgxp_cpu_mode().
  PgxpSessionSettings arm(PgxpSessionConfig cfg, PgxpSessionInputs* in = nullptr) {
    PgxpSessionSettings out{};
    psx_pgxp_session_arm(&out, &cfg, in);
    return out;
  }
};

TEST_F(PgxpDecision, EnvironmentPluginsAndNetplay) {
  PgxpSessionConfig cfg{};
  cfg.geometry_correction = 1;
  cfg.pgxp_cpu_mode = 1;

  // The request stays in force for the later arm() calls, which is why culling comes back once
  // netplay is cleared.
  pgxp_mod_request(true, true, true);
  setenv("PSX_PGXP_CPU_MODE", "0", 1);
  PgxpSessionInputs in{};
  PgxpSessionSettings s = arm(cfg, &in);
  EXPECT_EQ(s.cpu_mode, 0u) << "the variable wins over the plugin and the configuration";
  EXPECT_EQ(s.culling, 1u) << "the plugin asked for culling";
  EXPECT_EQ(in.env_cpu_mode, 0);
  EXPECT_EQ(in.mod_request, 1u);
  EXPECT_FALSE(pgxp_cpu_mode());
  EXPECT_TRUE(gte_geometry_correction_enabled());
  EXPECT_EQ(pgxp_tolerance(), -1.0f) << "no tolerance configured: none applied";
  EXPECT_FALSE(pgxp_position_fallback());

  setenv("PSX_PGXP_CPU_MODE", "", 1);
  EXPECT_EQ(arm(cfg).cpu_mode, 0u) << "an empty value counts as 0";
  // Unsetting differs from setting 0: with no variable present, the configured mode of 1 takes
  // effect again.
  unsetenv("PSX_PGXP_CPU_MODE");
  EXPECT_EQ(arm(cfg).cpu_mode, 1u);

  setenv("PSX_PGXP_CULLING", "1", 1);
  // Netplay is stronger than both the variable and the plugin, which ask for culling here. The
  // next call clears it and gets 1, so each arm decides afresh from its inputs.
  cfg.netplay_requested = 1;
  EXPECT_EQ(arm(cfg).culling, 0u) << "netplay keeps culling off";
  cfg.netplay_requested = 0;
  EXPECT_EQ(arm(cfg).culling, 1u);

  cfg.pgxp_tolerance_set = 1;
  cfg.pgxp_tolerance = 0.75f;
  // The configuration still has geometry correction at 1, so the 0 below comes from this flag. The
  // configured tolerance is applied all the same.
  cfg.pgxp_mod_only = 1;
  s = arm(cfg);
  EXPECT_EQ(pgxp_tolerance(), 0.75f);
  EXPECT_EQ(s.geometry_correction, 0u) << "mod-only ignores the configuration";
}

}  // namespace
