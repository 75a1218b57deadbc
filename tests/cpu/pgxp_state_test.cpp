// PGXP shadow state: allocation, generation validity and wrap, suppression, checkpoints and word snapshots.
#include "pgxp_fixture.h"

namespace {

constexpr uint32_t A = 0x80001000, B = 0x80002000;

class PgxpState : public PgxpTest {};

TEST_F(PgxpState, EnablingTwiceAllocatesOnceAndKeepsShadows) {
  const PgxpStoreRecord* ring = nullptr;
  uint32_t cap = 0;
  // The ring's address stands in for the whole storage: as long as it is unchanged, nothing was
  // allocated anew.
  pgxp_store_ring(&ring, &cap);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(cap, 0x40000u);
  seed_word(A, 0x0014000A, fx(10.5), fx(20.25));
  pgxp_set_enabled(true);
  const PgxpStoreRecord* again = nullptr;
  pgxp_store_ring(&again, nullptr);
  EXPECT_EQ(again, ring) << "no second allocation";
  EXPECT_TRUE(mem(A).live) << "an enable that changes nothing invalidates nothing";

  pgxp_set_enabled(false);
  EXPECT_FALSE(pgxp_active());
  pgxp_store_ring(&again, nullptr);
  EXPECT_EQ(again, ring) << "disabling keeps the storage";
  pgxp_set_enabled(true);
  // The entry is dropped although its storage survived, since guest memory may have changed unseen
  // while tracking was off.
  EXPECT_FALSE(mem(A).live) << "enabling again starts from nothing";
}

TEST_F(PgxpState, InvalidationInsideSuppressionWaitsForTheOutermostEnd) {
  seed_word(A, 0x0014000A, fx(10.5), fx(20.25));
  pgxp_suppress_begin();
  // Two levels are needed to show that suppression nests: the first end must neither reactivate
  // tracking nor carry out the waiting invalidation.
  pgxp_suppress_begin();
  EXPECT_FALSE(pgxp_active());
  pgxp_invalidate_all();
  pgxp_suppress_end();
  // The request made inside the region is still pending here; the second end carries it out before
  // tracking is active again.
  EXPECT_TRUE(mem(A).live);
  EXPECT_FALSE(pgxp_active());
  pgxp_suppress_end();
  EXPECT_FALSE(mem(A).live);
  EXPECT_TRUE(pgxp_active());
}

TEST_F(PgxpState, GenerationWrapClearsEverything) {
  // Set before seeding, so that the entry carries the last generation there is.
  pgxp_test_set_generation(0xFFFFFFFF);
  seed_word(A, 0x0014000A, fx(10.5), fx(20.25));
  ASSERT_TRUE(mem(A).live);
  pgxp_invalidate_all();
  // Adding 1 to 0xFFFFFFFF wraps to 0, and the count resumes at 1. Low numbers are then used a
  // second time, so entries from their first use must not survive the wrap.
  EXPECT_EQ(pgxp_test_generation(), 1u);
  const Shadow s = mem(A);
  EXPECT_FALSE(s.live);
  EXPECT_EQ(s.value, 0u) << "cleared, so an old record cannot look current";
}

TEST_F(PgxpState, ValidationKeepsTheUnchangedHalf) {
  seed_word(A, 0x0014000A, fx(10.5), fx(20.25), 300);
  // The shadow expects 0x0014000A and the load delivers 0x0014000B. The upper half, 0x0014,
  // agrees, so y stays precise; the lower half differs, so x is dropped and the depth with it.
  load(OP_LW, 5, A, 0x0014000B);  // the low half changed behind the shadow's back
  const Shadow r = reg(5);
  EXPECT_TRUE(r.live);
  EXPECT_EQ(r.flags & (PGXP_X_VALID | PGXP_Z_VALID), 0);
  EXPECT_EQ(r.flags & PGXP_Y_VALID, PGXP_Y_VALID);
  EXPECT_EQ(r.y, fx(20.25));
  EXPECT_EQ(mem(A).value, 0x0014000Bu) << "validated back into memory";
}

TEST_F(PgxpState, CheckpointRollbackRestoresMemoryRegistersAndGeneration) {
  seed_word(A, 0x0014000A, fx(10.5), fx(20.25));
  load(OP_LW, 5, A, 0x0014000A);
  const uint32_t generation = pgxp_test_generation();
  pgxp_checkpoint_begin();
  seed_word(A, 0x00300030, fx(48.5), fx(48.5));
  // If the log were replayed oldest first without regard to repeats, the entry would end at 48.5,
  // the contents between the two writes, instead of 10.5.
  seed_word(A, 0x00310031, fx(49.5), fx(49.5));  // the same entry twice: the first contents come back
  seed_word(B, 0x00400040, fx(64.5), fx(64.5));
  load(OP_LW, 5, B, 0x00400040);
  // This moves the generation on, so rollback has to bring back the old number as well; restored
  // entries would otherwise still count as stale.
  pgxp_invalidate_all();
  pgxp_checkpoint_rollback();

  EXPECT_EQ(pgxp_test_generation(), generation);
  Shadow a = mem(A);
  EXPECT_TRUE(a.live);
  EXPECT_EQ(a.value, 0x0014000Au);
  EXPECT_EQ(a.x, fx(10.5));
  // B had no live shadow at begin, and rollback returns it to that state.
  EXPECT_FALSE(mem(B).live);
  const Shadow r = reg(5);
  EXPECT_EQ(r.value, 0x0014000Au);
  EXPECT_EQ(r.x, fx(10.5));
}

// Built on the plain GTE fixture so that the first enabling of PGXP happens in the test itself,
// after the checkpoint has begun.
class PgxpFirstUse : public GteTest {};

TEST_F(PgxpFirstUse, CheckpointThatAllocatedTheShadowInvalidatesEverything) {
  // Storage is allocated once per process, so this needs a process where PGXP was never enabled: ctest runs
  // every case in a process of its own.
  const PgxpStoreRecord* ring = nullptr;
  pgxp_store_ring(&ring, nullptr);
  // A null ring means that no storage exists yet. With storage already there the case cannot be
  // reproduced, so it is skipped rather than failed.
  if (ring) GTEST_SKIP() << "the shadow was allocated by an earlier case in this process";
  // The checkpoint must begin before the enable: the order is what leaves it without any earlier
  // contents to return to.
  pgxp_checkpoint_begin();
  pgxp_set_enabled(true);
  ASSERT_TRUE(pgxp_active());
  pgxp_test_seed_gte_sxy(2, 0x0014000A, fx(10.5), fx(20.25), 0, true);
  psx_pgxp_cop2(&ctx, itype(OP_SWC2, 0, 14, 0), 0x0014000A, A);
  bool live = false;
  ASSERT_TRUE(pgxp_debug_shadow(0, A, &live, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(live);
  pgxp_checkpoint_rollback();
  pgxp_debug_shadow(0, A, &live, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(live) << "nothing was logged for a shadow that did not exist at begin";
  // Rollback drops the shadow contents but does not undo the enabling.
  EXPECT_TRUE(pgxp_active());
}

TEST_F(PgxpState, WordSnapshotRoundTrip) {
  seed_word(A, 0x0014000A, fx(10.5), fx(20.25), 77);
  PGXPWordShadow snap;
  EXPECT_FALSE(pgxp_capture_word_shadow(A + 2, 0x0014000A, &snap)) << "unaligned";
  EXPECT_FALSE(pgxp_capture_word_shadow(0x1F801000, 0, &snap)) << "I/O has no shadow";
  ASSERT_TRUE(pgxp_capture_word_shadow(A, 0x0014000A, &snap));
  // The snapshot holds the physical address: 0x80001000 without its segment bits is 0x1000.
  EXPECT_EQ(snap.address, 0x1000u);
  EXPECT_EQ(snap.valid, 1u);
  EXPECT_FALSE(pgxp_restore_word_shadow(A, 0x0014000A, &snap)) << "only inside a checkpoint";

  pgxp_checkpoint_begin();
  // Captured again inside the checkpoint, where restoring is allowed, and before the entry is
  // overwritten.
  ASSERT_TRUE(pgxp_capture_word_shadow(A, 0x0014000A, &snap));
  seed_word(A, 0x00300030, fx(48.5), fx(48.5));
  EXPECT_FALSE(pgxp_restore_word_shadow(A, 0x00300030, &snap)) << "value differs from the snapshot";
  EXPECT_FALSE(pgxp_restore_word_shadow(B, 0x0014000A, &snap)) << "another address needs the relocated form";
  // The value passed in is compared with the snapshot, not with the current shadow, which holds
  // 0x00300030 at this point. That is what lets an overwritten entry come back.
  ASSERT_TRUE(pgxp_restore_word_shadow(A, 0x0014000A, &snap));
  EXPECT_EQ(mem(A).x, fx(10.5));
  ASSERT_TRUE(pgxp_restore_relocated_word_shadow(B, 0x0014000A, &snap));
  EXPECT_EQ(mem(B).z, 77);
  pgxp_checkpoint_rollback();
}

}  // namespace

namespace {

TEST_F(PgxpState, ProjectiveScopeTurnsOnWhatItNeedsAndRestoresIt) {
  // Both starting states are run because end must put back what it found: switching PGXP off every
  // time would pass the first round and fail the second.
  for (bool was_enabled : {false, true}) {
    pgxp_set_enabled(was_enabled);
    pgxp_set_cpu_mode(false);
    PgxpProjectiveScope scope{};
    ASSERT_TRUE(pgxp_projective_scope_begin(&scope));
    EXPECT_TRUE(pgxp_enabled());
    EXPECT_TRUE(pgxp_cpu_mode());
    // The refused second begin must leave the saved settings alone. Had it recorded the current
    // ones, end would restore CPU mode as on.
    EXPECT_FALSE(pgxp_projective_scope_begin(&scope)) << "already active";
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), was_enabled);
    EXPECT_FALSE(pgxp_cpu_mode());
    EXPECT_EQ(scope.active, 0u);
  }
}

TEST_F(PgxpState, FlaggedScreenWordKeepsThePreciseVertex) {
  // A title ORs flag bits above the 11-bit coordinate into a stored SXY word: the shadow follows it, moved by
  // the integer difference so that the GPU's 11-bit wrap finds the precise position again.
  const uint32_t stored = sxy_word(10, 20);
  const struct {
    const char* name;
    uint32_t flagged;
    uint16_t z;
    bool ok;
  } cases[] = {
      {"bit 11 of x", stored | 0x0800, 300, true},
      {"bits 12-15 of y", stored | 0xF0000000, 300, true},
      {"a changed coordinate", stored + 1, 300, false},
      {"no depth", stored | 0x0800, 0, false},
  };
  for (const auto& c : cases) {
    // Seeded afresh for each case, since the depth differs and an earlier store should not
    // influence the next.
    pgxp_test_seed_gte_sxy(2, stored, fx(10.5), fx(20.25), c.z, true);
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(B, 14, stored, c.flagged), c.ok) << c.name;
    // Only accepted stores are inspected further; a refused one makes no promise here about what B
    // holds.
    if (!c.ok) continue;
    const Shadow s = mem(B);
    EXPECT_EQ(s.value, c.flagged) << c.name;
    // With bit 11 set, x reads 0x080A = 2058, which is 2048 more than 10, so 10.5 becomes 2058.5.
    // In the second case y reads 0xF014 = -4076, a move of -4096, and 20.25 becomes -4075.75. The
    // fraction is the same before and after.
    EXPECT_EQ(s.x, fx(10.5) + (int32_t)((int16_t)(c.flagged & 0xFFFF) - 10) * 65536) << c.name;
    EXPECT_EQ(s.y, fx(20.25) + (int32_t)((int16_t)(c.flagged >> 16) - 20) * 65536) << c.name;
    EXPECT_EQ(s.z, 300) << c.name;
  }
  EXPECT_FALSE(pgxp_store_flagged_gte_sxy(B + 2, 14, stored, stored | 0x0800)) << "unaligned";
  // Register 9 is IR1, an intermediate result that holds no screen position.
  EXPECT_FALSE(pgxp_store_flagged_gte_sxy(B, 9, stored, stored | 0x0800)) << "not a screen register";
}

}  // namespace
