// Our BIOS kernel booted from its ROM image: the cost of one A0h call (vector, dispatcher, table slot, the unfilled
// function's return) with the kernel compiled and interpreted, and the boot from the reset vector to the shell's
// entry (boot skip marks the moment) in guest cycles and host time. Links the built-in backend.
#include <benchmark/benchmark.h>

#include "core/bios_hle.h"
#include "host/guest_session.h"
#include "psx_contract.h"

namespace {

constexpr uint32_t kReturn = 0x80100F00u, kStack = 0x801FFF00u;

Tovrik::GuestBootResult boot_without_shell(Tovrik::GuestKernel kernel) {
  Tovrik::GuestBootOptions o;
  o.kernel = kernel;
  o.boot_skip = true;
  return Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, o);
}

void BM_KernelA0Call(benchmark::State& state) {
  const auto kernel = state.range(0) ? Tovrik::GuestKernel::Interpreted : Tovrik::GuestKernel::Compiled;
  if (boot_without_shell(kernel).exit != Tovrik::GuestExit::Returned) {
    state.SkipWithError("the kernel did not boot");
    return;
  }
  CPUState* ctx = Tovrik::guest_session_context();
  psx_bios_hle_configure(0, 0);  // the boot-skip hook would also see every call
  for (auto _ : state) {
    ctx->gpr[9] = 0x00;  // an unfilled A0h function: returns 0
    ctx->gpr[29] = kStack;
    ctx->gpr[31] = kReturn;
    psx_dispatch_call(ctx, 0xA0, kReturn);
    benchmark::DoNotOptimize(ctx->gpr[2]);
  }
  state.SetLabel(state.range(0) ? "interpreted kernel" : "compiled kernel");
}
BENCHMARK(BM_KernelA0Call)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_KernelResetToShell(benchmark::State& state) {
  uint64_t cycles = 0;
  for (auto _ : state) {
    Tovrik::GuestBootResult r = boot_without_shell(Tovrik::GuestKernel::Compiled);
    PsxHleCallRecord rec{};
    if (r.exit != Tovrik::GuestExit::Returned || !psx_hle_ring_entry(0, &rec)) {
      state.SkipWithError("the boot did not reach the shell");
      return;
    }
    cycles = rec.first_cycle;
    // The scheduler run alone; the boot ends a few instructions after the shell's entry.
    state.SetIterationTime(r.run_seconds);
  }
  state.counters["guest_cycles"] = double(cycles);
}
BENCHMARK(BM_KernelResetToShell)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
