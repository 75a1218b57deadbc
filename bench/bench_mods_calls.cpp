// What the mod runtime's call tables cost the guest: psx_mod_try_function_replacement with 0, 1 and 64 entries and
// the override hook (as the dispatchers ask it) with 0, 1 and 128 entries, per dispatch of an address none of them
// holds (the common case: every call passes, few are taken over); and interpreter speed on bench_interp's loop
// with 4096 immediate sites live (every fetched word looked up) against none, reported with their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "mods/psx_mod_plugin.h"
#include "psx_contract.h"
#include "support/guest_machine.h"

namespace {

int takes_over(CPUState*, uint32_t) { return 1; }
int body(CPUState*) { return 1; }

void BM_TryFunctionReplacement(benchmark::State& state) {
  psx_mod_clear_function_replacements();
  for (int64_t i = 0; i < state.range(0); ++i) psx_mod_set_function_replacement(0x80100000u + 16u * uint32_t(i), takes_over);
  CPUState ctx{};
  uint32_t target = 0x80020000u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(psx_mod_try_function_replacement(&ctx, target));
    target ^= 0x40u;
  }
  psx_mod_clear_function_replacements();
}
BENCHMARK(BM_TryFunctionReplacement)->Arg(0)->Arg(1)->Arg(64);

void BM_OverrideHook(benchmark::State& state) {
  tovrik_boot_guest_machine();
  func_override_reset_package_armed();
  for (int64_t i = 0; i < state.range(0); ++i)
    func_override_add_package(nullptr, 0x80100000u + 16u * uint32_t(i), body, nullptr, 0, 0);
  func_override_install();
  CPUState ctx{};
  uint32_t target = 0x00020000u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_psx_func_override_hook && g_psx_func_override_hook(&ctx, target));
    target ^= 0x40u;
  }
  func_override_reset_package_armed();
  func_override_install();
}
BENCHMARK(BM_OverrideHook)->Arg(0)->Arg(1)->Arg(128);

void put(uint32_t addr, std::initializer_list<uint32_t> words) {
  uint32_t m = addr & 0x1FFFFF;
  for (uint32_t w : words) {
    std::memcpy(g_psx_ram + m, &w, 4);
    m += 4;
  }
}

// bench_interp's loop: `iterations` rounds of decrement, branch and an add in the delay slot, from changed RAM.
// Returns guest instructions per host second, 0 when the loop did not run as written.
double loop_rate(CPUState& ctx, uint32_t iterations) {
  constexpr uint32_t kLoop = 0x80030000u;
  put(kLoop, {0x3C080000u | (iterations >> 16), 0x35080000u | (iterations & 0xFFFF), 0x2508FFFFu, 0x1500FFFEu,
              0x24420001u, 0x00000000u, 0x00000000u});
  const uint32_t end = kLoop + 20;
  ctx.gpr[2] = 0;
  const uint64_t n0 = g_dirty_ram_insns_run;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t pc = kLoop; pc != end; pc = ctx.pc)
    if (!dirty_ram_dispatch(&ctx, pc, end)) return 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (ctx.gpr[2] != iterations) return 0;
  return double(g_dirty_ram_insns_run - n0) / s;
}

void BM_InterpImmediateSitesLive(benchmark::State& state) {
  CPUState ctx;
  tovrik_boot_guest_machine();
  psx_icache_reset();
  g_overlay_region_floor = 0x10000;
  code_check_words_take();
  psx_cpu_state_init(&ctx);
  ctx.cop0[12] = 0x401;
  // Sites everywhere but in the loop, so that every fetched word is looked up and none is changed.
  static PSXModImmediateSite sites[4096];
  for (uint32_t i = 0; i < 4096; ++i) {
    sites[i] = PSXModImmediateSite{};
    sites[i].address = 0x80100000u + 4 * i;
    sites[i].instruction = 0x24020010u;
    sites[i].count = 1;
    sites[i].values[0] = 1;
  }
  double none = 0, live = 0;
  for (auto _ : state) {
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_begin_session(0);
    none = loop_rate(ctx, uint32_t(state.range(0)));
    psx_mod_immediate_set_sites(sites, 4096);
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(0, 1);
    psx_mod_immediate_end_activation();
    if (!g_psx_mod_immediate_live) {
      state.SkipWithError("the sites are not live");
      return;
    }
    live = loop_rate(ctx, uint32_t(state.range(0)));
    if (none == 0 || live == 0) {
      state.SkipWithError("the loop was not interpreted as written");
      return;
    }
  }
  psx_mod_immediate_set_sites(nullptr, 0);
  psx_mod_immediate_reset();
  state.counters["insns_per_s_none"] = none;
  state.counters["insns_per_s_live"] = live;
  state.counters["live_over_none"] = live / none;
}
BENCHMARK(BM_InterpImmediateSitesLive)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
