// The runtime's overlay service table: filled once with every slot but 7, its data slots on the runtime's own
// variables, slot 43 on the five PGXP hooks and, after them, the view shard bodies read the runtime's switches in;
// a shard bound to it reaches the runtime (PGXP through slot 43, nothing through the null call-entry log) and makes
// no call at a safe point or a RAM load only while no call could do anything there. And the smallest forms of the loader's wrappers: the cycle sink charges as the
// inline charge of generated code does, the bad-entry report is recorded.
#include <cstring>
#include <thread>

#include "core/psx_devices.h"
#include "cpu/pgxp_api.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "psx_contract.h"
#include "psx_safe_point.h"
#include "psx_view_slow.h"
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

// What a body decides from the view, with 100 cycles left before the next device deadline: a safe point is quiet
// (no report, no gate) while the cycles it holds stay below that and nothing else could happen there; a RAM load is
// made in the body under the same deadline unless loads are shut or the timed-load model is not on; a byte load also
// needs the poll wait known to be 0. Every switch that changes a service's answer closes the budget it concerns.
TEST(OverlayTable, ABodySkipsAServiceOnlyWhereItCouldDoNothing) {
  tovrik_boot_guest_machine();
  const PsxOverlayShardView& v = reinterpret_cast<const PsxOverlayPgxpHooksView*>(
      overlay_loader_callbacks()->pgxp_hooks)->view;
  EXPECT_EQ(v.tag, PSX_OVERLAY_VIEW_TAG);
  EXPECT_EQ(v.cycle_count, &psx_cycle_count);
  EXPECT_EQ(v.icache_tags, g_psx_icache_tv);
  struct Case {
    const char* name;
    void (*set)();
    uint32_t acc, budget, lbudget, bbudget, quiet;
  } cases[] = {
      {"nothing on", [] {}, 99, 100, 100, 100, 1},
      {"the held cycles reach the deadline", [] {}, 100, 100, 100, 100, 0},
      {"the deadline passed", [] { psx_next_service_cycle = psx_cycle_count; }, 0, 0, 0, 0, 0},
      {"an interrupt pending", [] { i_stat = i_mask = 1; }, 0, 0, 100, 100, 0},
      {"the gate suppressing checks", [] { overlay_loader_set_irq_suppress(1, 0); }, 0, 0, 100, 100, 0},
      {"a batch open", [] { g_psx_cyc_batch = 3; }, 0, 0, 0, 0, 0},
      {"a cycle scale", [] { psx_view_slow_mark(PSX_VIEW_SLOW_SCALE, 1); }, 0, 0, 0, 0, 0},
      {"a DMA transfer running", [] { psx_view_slow_mark(PSX_VIEW_SLOW_DMA, 1); }, 0, 100, 0, 0, 1},
      {"the timed-load model off", [] { g_psx_load_delay = 0; }, 0, 100, 0, 0, 1},
      {"the poll wait not known yet", [] { psx_load_timing_env_reset(); g_psx_load_delay = 1; }, 0, 100, 100, 0, 1},
  };
  for (const std::string& path : probe_shards()) {
    LoadedShard shard;
    ASSERT_TRUE(shard.open(path)) << dlerror();
    ASSERT_NE(shard.body, nullptr);
    shard.init(overlay_loader_callbacks());
    for (const Case& c : cases) {
      SCOPED_TRACE(shard_label(path) + ": " + c.name);
      psx_cycle_count = 5000;
      psx_next_service_cycle = 5100;
      i_stat = i_mask = 0;
      g_psx_cyc_batch = 0;
      overlay_loader_set_irq_suppress(0, 0);
      psx_view_slow_refold();
      g_psx_load_delay = 1;
      psx_cyc_poll_proof_wait();
      c.set();
      uint64_t quiet0 = 0, quiet1 = 0;
      overlay_loader_get_ci_skip_diag(nullptr, nullptr, &quiet0, nullptr, nullptr, nullptr);
      ProbeBody b{};
      shard.body(c.acc, &b);
      overlay_loader_get_ci_skip_diag(nullptr, nullptr, &quiet1, nullptr, nullptr, nullptr);
      EXPECT_EQ(b.runtime_view, 1u);
      EXPECT_EQ(b.budget, c.budget);
      EXPECT_EQ(b.lbudget, c.lbudget);
      EXPECT_EQ(b.bbudget, c.bbudget);
      EXPECT_EQ(b.quiet, c.quiet);
      EXPECT_EQ(quiet1 - quiet0, c.quiet) << "a quiet safe point counts as the gate counts it";
    }
    i_stat = i_mask = 0;
    g_psx_cyc_batch = 0;
    overlay_loader_set_irq_suppress(0, 0);
    psx_view_slow_refold();

    // Bound to a table whose slot 43 record has no view after its hooks, every safe point reaches the gate.
    PsxOverlayCallbacks bare = *overlay_loader_callbacks();
    PsxOverlayPgxpHooksView bare_hooks{};
    bare_hooks.hooks = *bare.pgxp_hooks;
    bare.pgxp_hooks = &bare_hooks.hooks;
    shard.init(&bare);
    ProbeBody b{};
    shard.body(0, &b);
    EXPECT_EQ(b.runtime_view, 0u);
    EXPECT_EQ(b.budget | b.lbudget | b.bbudget | b.quiet, 0u) << shard_label(path) << ": the stand-in view";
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
