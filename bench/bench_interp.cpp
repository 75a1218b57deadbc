// Interpreter speed: a 10^7-iteration guest loop (three instructions an iteration: decrement, branch, and an add in
// the delay slot) run from changed RAM through the dirty-RAM dispatcher, with every per-instruction duty of the
// tests' build on: coverage bitmaps, the instruction cache, the step charge with load-use countdowns, PGXP and mod
// hook tests, interrupt pumps at every taken branch. Reported as guest instructions per host second (items/s).
// Also: arming nothing, the function-trace ring takes no storage however many dispatches are recorded.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "support/guest_machine.h"

namespace {

void boot(CPUState& ctx) {
  tovrik_boot_guest_machine();
  psx_icache_reset();
  g_overlay_region_floor = 0x10000;  // the loop's page counts as changed: it is interpreted
  code_check_words_take();
  psx_cpu_state_init(&ctx);
  ctx.cop0[12] = 0x401;
}

constexpr uint32_t kLoop = 0x80030000u;

void put(uint32_t addr, std::initializer_list<uint32_t> words) {
  uint32_t m = addr & 0x1FFFFF;
  for (uint32_t w : words) {
    std::memcpy(g_psx_ram + m, &w, 4);
    m += 4;
  }
}

// Dispatches from start until control reaches end, adding the instructions run; false (with the error set) when
// the dispatcher refused the code.
bool run_interpreted(benchmark::State& state, CPUState& ctx, uint32_t start, uint32_t end, uint64_t& insns) {
  const uint64_t n0 = g_dirty_ram_insns_run;
  for (uint32_t pc = start; pc != end; pc = ctx.pc) {
    if (!dirty_ram_dispatch(&ctx, pc, end)) {
      state.SkipWithError("the loop was not interpreted");
      return false;
    }
  }
  insns += g_dirty_ram_insns_run - n0;
  return true;
}

void report(benchmark::State& state, uint64_t insns) {
  state.SetItemsProcessed(int64_t(insns));
  state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
}

void BM_InterpLoop(benchmark::State& state) {
  CPUState ctx;
  boot(ctx);
  const uint32_t kIterations = uint32_t(state.range(0));
  put(kLoop, {0x3C080000u | (kIterations >> 16),         // lui   t0, hi
              0x35080000u | (kIterations & 0xFFFF),      // ori   t0, t0, lo
              0x2508FFFFu,                               // loop: addiu t0, t0, -1
              0x1500FFFEu,                               // bne   t0, zero, loop
              0x24420001u,                               // addiu v0, v0, 1 (delay slot)
              0x00000000u, 0x00000000u});
  const uint32_t end = kLoop + 20;
  uint64_t insns = 0;
  for (auto _ : state) {
    ctx.gpr[2] = 0;
    if (!run_interpreted(state, ctx, kLoop, end, insns)) return;
    if (ctx.gpr[2] != kIterations) state.SkipWithError("wrong iteration count");
  }
  report(state, insns);
}
BENCHMARK(BM_InterpLoop)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// A short run for instruction-level profilers.
BENCHMARK(BM_InterpLoop)->Name("BM_InterpLoopShort")->Arg(100000)->Iterations(1);

// Runs a counted loop program from changed RAM until it reaches kLoop + end: a0 = 0x80051000 (data), s0 = the
// benchmark's argument, then body.
void run_counted(benchmark::State& state, std::initializer_list<uint32_t> body, uint32_t end) {
  CPUState ctx;
  boot(ctx);
  const uint32_t n = uint32_t(state.range(0));
  put(kLoop, {0x3C048005u, 0x34841000u,        // a0 = 0x80051000
              0x3C100000u | (n >> 16),         // lui   s0, hi
              0x36100000u | (n & 0xFFFF)});    // ori   s0, s0, lo
  put(kLoop + 16, body);
  uint64_t insns = 0;
  for (auto _ : state)
    if (!run_interpreted(state, ctx, kLoop, kLoop + end, insns)) return;
  report(state, insns);
}

// The same through a loop of loads, stores and ALU forms with a counted branch: most instructions leave the plain
// stretch, so this is the price of entering and leaving it.
void BM_InterpMixed(benchmark::State& state) {
  run_counted(state,
              {0x8C880000u, 0x84890002u, 0x250A0010u, 0x00095C00u, 0x310CFFFFu, 0x016C6825u, 0x01AA7021u,
               0xAC8D0008u, 0xA48A000Cu, 0x0109782Au, 0x3C181234u, 0x37185678u, 0x0308C826u, 0x001910C2u,
               0xAC8E0010u,
               0x2610FFFFu,                               // addiu s0, s0, -1
               0x1600FFEFu,                               // bne   s0, zero, loop (the lw)
               0x00000000u, 0x00000000u, 0x00000000u},
              22 * 4);
}
BENCHMARK(BM_InterpMixed)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// A short run for instruction-level profilers.
BENCHMARK(BM_InterpMixed)->Name("BM_InterpMixedShort")->Arg(20000)->Iterations(1);

// Byte loads and calls: a loop of LB/LBU and ALU forms calling a leaf through JAL and one through JALR, each
// back through JR ra.
void BM_InterpBytesCalls(benchmark::State& state) {
  run_counted(state,
              {0x3C198003u, 0x37390050u,                  // t9 = leaf b (kLoop + 0x50)
               0x80880000u,                               // loop: lb    t0, 0(a0)
               0x90890001u,                               // lbu   t1, 1(a0)
               0x01095021u,                               // addu  t2, t0, t1
               0x0C00C011u,                               // jal   leaf a (kLoop + 0x44)
               0x000A5840u,                               // sll   t3, t2, 1 (slot)
               0x0320F809u,                               // jalr  ra, t9
               0x2610FFFFu,                               // addiu s0, s0, -1 (slot)
               0x1600FFF8u,                               // bne   s0, zero, loop
               0x016C6821u,                               // addu  t5, t3, t4 (slot)
               0x08000000u | ((kLoop + 0x5C) >> 2 & 0x03FFFFFFu),  // j end
               0x00000000u,
               0x03E00008u, 0x258C0001u,                  // leaf a: jr ra; addiu t4, t4, 1
               0x00000000u,
               0x03E00008u, 0x01A87021u,                  // leaf b: jr ra; addu t6, t5, t0
               0x00000000u, 0x00000000u, 0x00000000u},
              0x5C);
}
BENCHMARK(BM_InterpBytesCalls)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// A short run for instruction-level profilers.
BENCHMARK(BM_InterpBytesCalls)->Name("BM_InterpBytesCallsShort")->Arg(20000)->Iterations(1);

// Unaligned word loads: a loop of LWL/LWR pairs (how compilers read a word of unknown alignment) and ALU forms.
void BM_InterpUnaligned(benchmark::State& state) {
  run_counted(state,
              {0x88880004u,                               // loop: lwl   t0, 4(a0)
               0x98880001u,                               // lwr   t0, 1(a0)
               0x88890006u,                               // lwl   t1, 6(a0)
               0x98890003u,                               // lwr   t1, 3(a0)
               0x01095021u,                               // addu  t2, t0, t1
               0x000A5840u,                               // sll   t3, t2, 1
               0x016C6021u,                               // addu  t4, t3, t4
               0x2610FFFFu,                               // addiu s0, s0, -1
               0x1600FFF7u,                               // bne   s0, zero, loop
               0x01886826u,                               // xor   t5, t4, t0 (slot)
               0x00000000u, 0x00000000u, 0x00000000u},
              14 * 4);
}
BENCHMARK(BM_InterpUnaligned)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// A short run for instruction-level profilers.
BENCHMARK(BM_InterpUnaligned)->Name("BM_InterpUnalignedShort")->Arg(20000)->Iterations(1);

void BM_FnTraceUnarmed(benchmark::State& state) {
  CPUState ctx;
  boot(ctx);
  dispatch_diag_reset();
  uint32_t t = 0x80010000u;
  for (auto _ : state) {
    fntrace_record(&ctx, t);
    t = (t + 4) & 0x801FFFFCu;
  }
  if (g_fntrace_ring || g_fntrace_seq) state.SkipWithError("an unarmed trace touched its ring");
}
BENCHMARK(BM_FnTraceUnarmed);

}  // namespace
