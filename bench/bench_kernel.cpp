// Our BIOS kernel booted from its ROM image: the cost of one A0h call (vector, dispatcher, table slot, the unfilled
// function's return), of printf with a 40-character line and of memcpy of 64 KiB, each with the kernel compiled
// and interpreted, in host time and guest cycles; and the boot from the reset vector to the shell's entry (boot
// skip marks the moment). Links the built-in backend.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/bios_hle.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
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
    ctx->gpr[9] = 0x0B;  // an unfilled A0h function (atof): returns 0, told once
    ctx->gpr[29] = kStack;
    ctx->gpr[31] = kReturn;
    psx_dispatch_call(ctx, 0xA0, kReturn);
    benchmark::DoNotOptimize(ctx->gpr[2]);
  }
  state.SetLabel(state.range(0) ? "interpreted kernel" : "compiled kernel");
}
BENCHMARK(BM_KernelA0Call)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

uint64_t guest_now() { return psx_cycle_count + g_psx_cyc_batch; }

void put_string(uint32_t address, const char* s) {
  std::memcpy(g_psx_ram + (address & g_psx_ram_mask), s, std::strlen(s) + 1);
}

// One A0h call per iteration with the arguments `set` gives; the guest cycles of the last call as a counter.
template <typename Set>
void kernel_call(benchmark::State& state, uint32_t function, Set set) {
  const auto kernel = state.range(0) ? Tovrik::GuestKernel::Interpreted : Tovrik::GuestKernel::Compiled;
  if (boot_without_shell(kernel).exit != Tovrik::GuestExit::Returned) {
    state.SkipWithError("the kernel did not boot");
    return;
  }
  CPUState* ctx = Tovrik::guest_session_context();
  psx_bios_hle_configure(0, 0);
  uint64_t cycles = 0;
  for (auto _ : state) {
    set(ctx);
    ctx->gpr[9] = function;
    ctx->gpr[29] = kStack;
    ctx->gpr[31] = kReturn;
    const uint64_t c0 = guest_now();
    psx_dispatch_call(ctx, 0xA0, kReturn);
    cycles = guest_now() - c0;
    benchmark::DoNotOptimize(ctx->gpr[2]);
  }
  state.counters["guest_cycles"] = double(cycles);
  state.SetLabel(state.range(0) ? "interpreted kernel" : "compiled kernel");
}

constexpr uint32_t kFormat = 0x80110000u, kText = 0x80110100u;

// The line is 40 characters with its line feed; the TTY's "tty: " echo on standard error goes to /dev/null meanwhile.
void BM_KernelPrintfLine(benchmark::State& state) {
  const int saved = dup(2), null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  kernel_call(state, 0x3F, [](CPUState* ctx) {
    put_string(kFormat, "line %4d of %-12s checksum %08x\n");
    put_string(kText, "the kernel");
    ctx->gpr[4] = kFormat;
    ctx->gpr[5] = 1234;
    ctx->gpr[6] = kText;
    ctx->gpr[7] = 0xC0FFEE42u;
  });
  dup2(saved, 2);
  close(saved);
  close(null);
}
BENCHMARK(BM_KernelPrintfLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_KernelMemcpy64K(benchmark::State& state) {
  kernel_call(state, 0x2A, [](CPUState* ctx) {
    ctx->gpr[4] = 0x80100000u;
    ctx->gpr[5] = 0x80140000u;
    ctx->gpr[6] = 65536;
  });
}
BENCHMARK(BM_KernelMemcpy64K)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
    // The scheduler run alone, which after the shell's entry goes on into the kernel's try to boot a disc (the
    // drive is empty), so the host time covers that too; the guest cycles stop at the shell's entry.
    state.SetIterationTime(r.run_seconds);
  }
  state.counters["guest_cycles"] = double(cycles);
}
BENCHMARK(BM_KernelResetToShell)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
