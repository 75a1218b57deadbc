// What plugin hooks cost the guest: psx_mod_function_entry with 0, 1, 100 and 1000 active hooks per dispatch of an
// address none of them holds (the common case), psx_mod_instruction with one hook that fires, and interpreter speed
// on bench_interp's loop with one instruction hook active elsewhere (every instruction looked up, none hooked)
// against none, reported with their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "psx_contract.h"
#include "support/guest_machine.h"

extern "C" void mod_runtime_activate_plugins(void);

namespace {

void entry(CPUState*, uint32_t) {}
void bump(CPUState* ctx, uint32_t) { ctx->gpr[9] += 1; }

// Activates a plan of the ids (registered once per process).
void activate(const std::vector<std::string>& ids) {
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  m.initialized = true;
  m.plan = TovrikV4::ModResolution{};
  m.plan.ok = true;
  for (const std::string& id : ids) {
    TovrikV4::ModResolution::Plugin p;
    p.id = id;
    m.plan.plugins.push_back(p);
  }
  mod_runtime_activate_plugins();
}

void deactivate() {
  TovrikV4::runtime_mods().plan = TovrikV4::ModResolution{};
  mod_runtime_activate_plugins();
}

void BM_FunctionEntry(benchmark::State& state) {
  std::vector<std::string> ids;
  for (int64_t i = 0; i < state.range(0); ++i) {
    ids.push_back("bench.entry" + std::to_string(i));
    psx_mod_register_function_entry_plugin(ids.back().c_str(), 0x80100000u + 16u * uint32_t(i), entry);
  }
  activate(ids);
  CPUState ctx{};
  uint32_t target = 0x80020000u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_psx_mod_function_entry_hooks && psx_mod_function_entry(&ctx, target));
    target ^= 0x40u;
  }
  deactivate();
}
BENCHMARK(BM_FunctionEntry)->Arg(0)->Arg(1)->Arg(100)->Arg(1000);

constexpr uint32_t kHooked = 0x80040000u, kHookedWord = 0x24420001u;

void BM_InstructionHook(benchmark::State& state) {
  tovrik_boot_guest_machine();
  psx_write_word(kHooked, kHookedWord);
  psx_mod_register_instruction_plugin("bench.instruction", kHooked, kHookedWord, bump);
  activate({"bench.instruction"});
  CPUState ctx{};
  for (auto _ : state) psx_mod_instruction(&ctx, kHooked, kHookedWord);
  benchmark::DoNotOptimize(ctx.gpr[9]);
  deactivate();
}
BENCHMARK(BM_InstructionHook);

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

void BM_InterpInstructionHookActive(benchmark::State& state) {
  CPUState ctx;
  tovrik_boot_guest_machine();
  psx_icache_reset();
  g_overlay_region_floor = 0x10000;
  code_check_words_take();
  psx_cpu_state_init(&ctx);
  ctx.cop0[12] = 0x401;
  psx_mod_register_instruction_plugin("bench.interp", kHooked, kHookedWord, bump);
  double none = 0, live = 0;
  for (auto _ : state) {
    deactivate();
    none = loop_rate(ctx, uint32_t(state.range(0)));
    activate({"bench.interp"});
    if (g_psx_mod_instruction_hooks != 1) {
      state.SkipWithError("the hook is not active");
      return;
    }
    live = loop_rate(ctx, uint32_t(state.range(0)));
    if (none == 0 || live == 0) {
      state.SkipWithError("the loop was not interpreted as written");
      return;
    }
  }
  deactivate();
  state.counters["insns_per_s_none"] = none;
  state.counters["insns_per_s_hooked"] = live;
  state.counters["hooked_over_none"] = live / none;
}
BENCHMARK(BM_InterpInstructionHookActive)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
