// GTE command costs with every extension neutral (1:1 field of view, 4:3 aspect, no pose, PGXP off), and the
// cost of a PGXP hook call with PGXP off and on (the per-instruction price the interpreter and compiled code pay).
#include <benchmark/benchmark.h>

#include "../tests/cpu/gte_neighbour_fakes.h"
#include "cpu/gte_api.h"
#include "cpu/pgxp_api.h"

namespace {

void scene(CPUState& ctx) {
  ctx = CPUState{};
  const uint32_t ctrl[8] = {0x00000FFF, 0x00000040, 0x0FFE0000, 0x00000000, 0x00000FFF, 10, (uint32_t)-20, 0x1000};
  for (uint32_t r = 0; r < 8; ++r) gte_write_ctrl(&ctx, r, ctrl[r]);
  gte_write_ctrl(&ctx, 24, 160 << 16);
  gte_write_ctrl(&ctx, 25, 120 << 16);
  gte_write_ctrl(&ctx, 26, 0x155);
  gte_write_ctrl(&ctx, 27, 0x100);
  for (uint32_t r = 0; r < 6; r += 2) {
    gte_write_data(&ctx, r, 0x00400020u + r);
    gte_write_data(&ctx, r + 1, 0x80 + r);
  }
}

void run(benchmark::State& state, uint32_t command) {
  CPUState ctx;
  scene(ctx);
  for (auto _ : state) {
    gte_execute(&ctx, command);
    benchmark::DoNotOptimize(ctx.cop2_data[14]);
    g_fake_gte_charges.clear();
  }
}

void BM_GteRtps(benchmark::State& s) { run(s, 0x00080001); }
void BM_GteRtpt(benchmark::State& s) { run(s, 0x00080030); }
void BM_GteNclip(benchmark::State& s) { run(s, 0x00000006); }
void BM_GteMvmva(benchmark::State& s) { run(s, 0x00080012 | (0u << 17) | (3u << 15) | (0u << 13)); }

void BM_PgxpAluHook(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  pgxp_set_enabled(on);
  pgxp_set_cpu_mode(on);
  CPUState ctx{};
  uint32_t v = 1;
  for (auto _ : state) {
    // ADDIU r9, r8, 16 as compiled code hooks it.
    psx_pgxp_alu(&ctx, (0x09u << 26) | (8u << 21) | (9u << 16) | 16u, v + 16, v, 16);
    benchmark::DoNotOptimize(v += 3);
  }
  pgxp_set_enabled(false);
}

}  // namespace

BENCHMARK(BM_GteRtps);
BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNclip);
BENCHMARK(BM_GteMvmva);
BENCHMARK(BM_PgxpAluHook)->Arg(0)->Arg(1)->ArgName("pgxp_on");
