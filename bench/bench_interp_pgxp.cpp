// Interpreter speed per guest instruction on a loop of ALU, shift, load and store instructions (the mix PGXP
// hooks follow), with PGXP off (each hook one test of g_pgxp_active) and on, in CPU mode; and the same loop with
// the widescreen margin 0 (every rewrite one margin test) and positive (the site lookups run). BM_InterpreterNoHooks
// runs the same loop on a copy of the interpreter built with the hooks compiled out (bench/interp_pgxp.cmake):
// its ratio to BM_InterpreterLoop/pgxp_on:0 is the price of the hooks with PGXP off (goal: under 3%).
#include <benchmark/benchmark.h>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "cpu/interp_ws.h"
#include "gpu/ws_engine.h"

// The hooks-free copy of the interpreter's entry point.
extern "C" int nohooks_exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next);

namespace {

using ExecFn = int (*)(CPUState*, uint32_t, uint32_t, uint32_t*);

constexpr uint32_t CODE = 0x80050000, DATA = 0x80051000;
// a0 = DATA. lw t0,0(a0); lh t1,2(a0); addiu t2,t0,16; sll t3,t1,16; andi t4,t0,0xFFFF; or t5,t3,t4;
// addu t6,t5,t2; sw t5,8(a0); sh t2,12(a0); slt t7,t0,t1; lui t8,0x1234; ori t8,t8,0x5678; xor t9,t8,t0;
// srl v0,t9,3; sw t6,16(a0); bne zero,zero,0 (never taken: the loop is the benchmark's); nop
constexpr uint32_t kLoop[] = {
    0x8C880000, 0x84890002, 0x250A0010, 0x00095C00, 0x310CFFFF, 0x016C6825, 0x01AA7021, 0xAC8D0008,
    0xA48A000C, 0x0109782A, 0x3C181234, 0x37185678, 0x0308C826, 0x001910C2, 0xAC8E0010,
};
constexpr uint32_t kCount = sizeof kLoop / 4;

void run_loop(benchmark::State& state, bool pgxp, ExecFn exec = exec_one_fetched) {
  for (uint32_t i = 0; i < kCount; ++i) psx_write_word_raw(CODE + 4 * i, kLoop[i]);
  psx_write_word_raw(DATA, 0x0014000A);
  pgxp_set_enabled(pgxp);
  pgxp_set_cpu_mode(pgxp);
  CPUState ctx;
  psx_cpu_state_init(&ctx);
  ctx.gpr[4] = DATA;
  uint32_t words[kCount];
  for (uint32_t i = 0; i < kCount; ++i) words[i] = fetch_word(CODE + 4 * i);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kCount; ++i) {
      uint32_t next;
      exec(&ctx, CODE + 4 * i, words[i], &next);
    }
    benchmark::DoNotOptimize(ctx.gpr[2]);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  pgxp_set_enabled(false);
  pgxp_set_cpu_mode(false);
}

void BM_InterpreterLoop(benchmark::State& state) { run_loop(state, state.range(0) != 0); }

void BM_InterpreterNoHooks(benchmark::State& state) { run_loop(state, false, nohooks_exec_one_fetched); }

void BM_InterpreterWidescreen(benchmark::State& state) {
  gpu_ws_set_margin_override((int)state.range(0));
  ++s_frame_count;  // the interpreter reads the margin once per host frame
  run_loop(state, false);
  gpu_ws_set_margin_override(-1);
  ++s_frame_count;
}

}  // namespace

BENCHMARK(BM_InterpreterLoop)->Arg(0)->Arg(1)->ArgName("pgxp_on");
BENCHMARK(BM_InterpreterNoHooks);
BENCHMARK(BM_InterpreterWidescreen)->Arg(0)->Arg(16)->ArgName("margin");
