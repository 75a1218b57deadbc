// The runtime's overlay service table: filled once with every slot but 7, its data slots on the runtime's own
// variables, slot 43 on the five PGXP hooks; a shard bound to it reaches the runtime (PGXP through slot 43, nothing
// through the null call-entry log). And the smallest forms of the loader's wrappers: the cycle sink charges as the
// inline charge of generated code does, the bad-entry report is recorded.
#include <cstring>
#include <thread>

#include "core/psx_devices.h"
#include "cpu/pgxp_api.h"
#include "overlay/overlay_api.h"
#include "psx_contract.h"
#include "shard_fixture.h"
#include "support/guest_machine.h"

namespace {

void* const* slots(const PsxOverlayCallbacks* t) { return reinterpret_cast<void* const*>(t); }

TEST(OverlayTable, FilledOnceWithEverySlotButTheCallEntryLog) {
  const PsxOverlayCallbacks* t = overlay_loader_callbacks();
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < PSX_OVERLAY_SLOT_COUNT; ++i) {
    if (i == 7)
      EXPECT_EQ(slots(t)[i], nullptr) << "slot 7: the runtime offers no call-entry log";
    else
      EXPECT_NE(slots(t)[i], nullptr) << "slot " << i;
  }
  const PsxOverlayCallbacks copy = *t;
  EXPECT_EQ(overlay_loader_callbacks(), t) << "one table";
  EXPECT_EQ(std::memcmp(&copy, t, sizeof copy), 0) << "asking again writes nothing new";

  // The data slots are the runtime's own variables; 0-3 and 16 the loader's wrappers; the timed word and halfword
  // loads are the slow forms, which time and read in one call.
  EXPECT_EQ(t->call_bail, &g_psx_call_bail);
  EXPECT_EQ(t->bail_first, &g_psx_bail_first);
  EXPECT_EQ(t->bail_resolved, &g_psx_bail_resolved);
  EXPECT_EQ(t->last_store_pc, &g_debug_last_store_pc);
  EXPECT_EQ(t->psx_dispatch_call, overlay_dispatch_call_probed);
  EXPECT_EQ(t->psx_check_interrupts, overlay_ci_wrapper);
  EXPECT_EQ(t->psx_check_interrupts_at, overlay_ci_at_wrapper);
  EXPECT_EQ(t->cpu_charge, overlay_cpu_charge);
  EXPECT_EQ(t->psx_native_bad_entry, psx_native_bad_entry);
  EXPECT_EQ(t->psx_cyc_load_word, psx_cyc_load_word_slow);
  EXPECT_EQ(t->psx_cyc_load_half, psx_cyc_load_half_slow);
  EXPECT_EQ(t->psx_icache_fetch, psx_icache_fetch_fn);

  // Slot 43: the five hooks in the order load, store, alu, muldiv, cop2.
  ASSERT_NE(t->pgxp_hooks, nullptr);
  EXPECT_EQ(t->pgxp_hooks->load, psx_pgxp_load);
  EXPECT_EQ(t->pgxp_hooks->store, psx_pgxp_store);
  EXPECT_EQ(t->pgxp_hooks->alu, psx_pgxp_alu);
  EXPECT_EQ(t->pgxp_hooks->muldiv, psx_pgxp_muldiv);
  EXPECT_EQ(t->pgxp_hooks->cop2, psx_pgxp_cop2);
}

// Both fillers (module loading, loader start-up) may race to the first fill; each gets the complete table.
TEST(OverlayTable, FirstFillFromTwoThreadsNeverTorn) {
  const PsxOverlayCallbacks* seen[2] = {};
  int complete[2] = {};
  std::thread a([&] {
    seen[0] = overlay_loader_callbacks();
    complete[0] = seen[0]->psx_mod_try_function_replacement != nullptr && seen[0]->psx_dispatch_call != nullptr;
  });
  std::thread b([&] {
    seen[1] = overlay_loader_callbacks();
    complete[1] = seen[1]->psx_mod_try_function_replacement != nullptr && seen[1]->psx_dispatch_call != nullptr;
  });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(complete[0] + complete[1], 2);
}

TEST(OverlayTable, ShardBoundToTheRuntimeReachesPgxpAndNoCallEntryLog) {
  tovrik_boot_guest_machine();
  CPUState ctx{};
  for (const std::string& path : probe_shards()) {
    SCOPED_TRACE(shard_label(path));
    LoadedShard shard;
    ASSERT_TRUE(shard.open(path)) << dlerror();
    shard.init(overlay_loader_callbacks());
    EXPECT_EQ(shard.call(PROBE_LOG_CALL_ENTRY, &ctx, 1, 2, 3, 4), 0u) << "slot 7 is null: nothing happens";

    // ADDU r3, r1, r2 with a precise shadow expected for r3 only while PGXP is on.
    const uint32_t addu = (1u << 21) | (2u << 16) | (3u << 11) | 0x21u;
    bool live = true;
    uint32_t value = 0;
    uint16_t flags = 0, z = 0;
    int32_t x = 0, y = 0;
    pgxp_set_enabled(false);
    pgxp_invalidate_all();
    shard.call(PROBE_PGXP_ALU, &ctx, addu, 30, 10, 20);
    pgxp_debug_shadow(1, 3, &live, &value, &flags, &x, &y, &z);
    EXPECT_FALSE(live) << "the hook records nothing while PGXP is off";
    pgxp_set_enabled(true);
    ASSERT_TRUE(pgxp_active());
    shard.call(PROBE_PGXP_ALU, &ctx, addu, 30, 10, 20);
    pgxp_debug_shadow(1, 3, &live, &value, &flags, &x, &y, &z);
    EXPECT_TRUE(live) << "with PGXP on, the shard's psx_pgxp_alu thunk reached psx_pgxp_alu";
    EXPECT_EQ(value, 30u);
    pgxp_set_enabled(false);
  }
}

// Slot 3 charges the way generated code's inline charge does: scaled through the carried fraction, merging a
// pending batch, through the slow path in a stepping mode.
TEST(OverlayWrappers, CycleSinkChargesAsTheInlineCharge) {
  struct Case {
    const char* name;
    uint32_t scale, batch, frac, cycles;
    int conservative;
    uint64_t want_added;
    uint32_t want_frac;
  } cases[] = {
      {"scale 1", 1, 0, 0, 7, 0, 7, 0},
      {"scale 1 with a batch", 1, 5, 0, 7, 0, 12, 0},
      {"scale 1, nothing, with a batch", 1, 5, 0, 0, 0, 5, 0},
      {"scale 1, nothing", 1, 0, 0, 0, 0, 0, 0},
      {"scale 2", 2, 0, 0, 3, 0, 1, 0x8000},
      {"scale 2 with a carry", 2, 0, 0x8000, 3, 0, 2, 0},
      {"scale 2, nothing keeps the carry", 2, 0, 0x8000, 0, 0, 0, 0x8000},
      {"conservative stepping", 1, 0, 0, 9, 1, 9, 0},
  };
  for (const Case& c : cases) {
    tovrik_boot_guest_machine();
    psx_guest_cycle_scale_set(c.scale);
    g_psx_gcs_frac = c.frac;
    g_psx_cyc_batch = c.batch;
    g_event_step_conservative = c.conservative;
    psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
    const uint64_t before = psx_cycle_count;
    overlay_cpu_charge(c.cycles);
    EXPECT_EQ(psx_cycle_count - before, c.want_added) << c.name;
    EXPECT_EQ(g_psx_cyc_batch, 0u) << c.name;
    EXPECT_EQ(g_psx_gcs_frac, c.want_frac) << c.name;
    g_event_step_conservative = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
    psx_guest_cycle_scale_set(1);
  }
}

TEST(OverlayWrappers, BadEntryIsRecorded) {
  CPUState ctx{};
  uint64_t before = 0;
  overlay_loader_bad_entry_stats(nullptr, nullptr, &before);
  g_native_bad_entry = 0;
  psx_native_bad_entry(&ctx, 0x80100000u, 0x80100044u);
  uint32_t owner = 0, pc = 0;
  uint64_t count = 0;
  overlay_loader_bad_entry_stats(&owner, &pc, &count);
  EXPECT_EQ(g_native_bad_entry, 1u);
  EXPECT_EQ(owner, 0x80100000u);
  EXPECT_EQ(pc, 0x80100044u);
  EXPECT_EQ(count, before + 1);
  g_native_bad_entry = 0;
}

}  // namespace
