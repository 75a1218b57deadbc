// GTE command costs with every extension neutral (1:1 field of view, 4:3 aspect, no pose, PGXP off), and the
// cost of a PGXP hook call with PGXP off and on (the per-instruction price the interpreter and compiled code pay).
// Host instructions: GTE_CALLGRIND=<rtps|rtpt|nclip|mvmva> GTE_CALLS=<n> makes this program run n of that command
// in gte_measured_calls and exit, for bench/gte_callgrind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_main.h"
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
  }
}

constexpr uint32_t kRtps = 0x00080001, kRtpt = 0x00080030, kNclip = 0x00000006;
constexpr uint32_t kMvmva = 0x00080012 | (0u << 17) | (3u << 15) | (0u << 13);

void BM_GteRtps(benchmark::State& s) { run(s, kRtps); }
void BM_GteRtpt(benchmark::State& s) { run(s, kRtpt); }
void BM_GteNclip(benchmark::State& s) { run(s, kNclip); }
void BM_GteMvmva(benchmark::State& s) { run(s, kMvmva); }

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

// GTE_CALLGRIND: n commands on the benchmark's scene, for an instruction counter that collects inside this function.
__attribute__((noinline)) void gte_measured_calls(CPUState* ctx, uint32_t command, int n) {
  for (int k = 0; k < n; k++) gte_execute(ctx, command);
}

namespace {

// The callgrind mode's run; -1 when it is not asked for.
int callgrind_mode() {
  const char* which = std::getenv("GTE_CALLGRIND");
  if (!which) return -1;
  static const struct {
    const char* name;
    uint32_t command;
  } kCommands[] = {{"rtps", kRtps}, {"rtpt", kRtpt}, {"nclip", kNclip}, {"mvmva", kMvmva}};
  const char* calls = std::getenv("GTE_CALLS");
  const int n = calls ? std::atoi(calls) : 1000;
  for (const auto& c : kCommands) {
    if (std::strcmp(which, c.name) != 0) continue;
    if (n <= 0) break;
    CPUState ctx;
    scene(ctx);
    gte_execute(&ctx, c.command);  // the first command warms the caches the count should not see
    gte_measured_calls(&ctx, c.command, n);
    std::printf("gte_callgrind command=%s calls=%d\n", which, n);
    return 0;
  }
  std::fprintf(stderr, "bench_gte: no command %s to measure (rtps, rtpt, nclip, mvmva; GTE_CALLS above 0)\n", which);
  return 2;
}

}  // namespace

BENCHMARK(BM_GteRtps);
BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNclip);
BENCHMARK(BM_GteMvmva);
BENCHMARK(BM_PgxpAluHook)->Arg(0)->Arg(1)->ArgName("pgxp_on");

int main(int argc, char** argv) { return bench_main_with_mode(argc, argv, callgrind_mode); }
