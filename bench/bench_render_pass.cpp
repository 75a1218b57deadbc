// Render-pass costs: the machine checkpoint's save plus restore at 2 and 8 MiB of RAM in GB/s, with a plain
// memcpy of the same bytes there and back for the ratio; the state hash over 8 MiB of RAM in GB/s; and the store
// guard per routed store over 10^7 stores of mixed destinations.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/psx_memory.h"
#include "present/render_pass.h"
#include "support/guest_machine.h"

namespace {

void boot(bool ram_8mb) {
  psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
  tovrik_boot_guest_machine();
}

void BM_CheckpointSaveRestore(benchmark::State& state) {
  boot(state.range(0) == 8);
  CPUState ctx{};
  const uint32_t bytes = memory_get_ram_bytes();
  for (auto _ : state) {
    checkpoint_save(&ctx, 0);
    checkpoint_restore(&ctx);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * bytes);
  state.counters["ram_mib"] = bytes >> 20;
}
BENCHMARK(BM_CheckpointSaveRestore)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_MemcpyThereAndBack(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) << 20;
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    std::memcpy(a.data(), b.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(bytes));
}
BENCHMARK(BM_MemcpyThereAndBack)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_StateHash8MiB(benchmark::State& state) {
  boot(true);
  CPUState ctx{};
  for (auto _ : state) benchmark::DoNotOptimize(state_hash(&ctx));
  state.SetBytesProcessed(int64_t(state.iterations()) * memory_get_ram_bytes());
}
BENCHMARK(BM_StateHash8MiB)->Unit(benchmark::kMillisecond);

void ignore_forward(uint32_t, uint32_t, uint32_t) {}

void BM_StoreTo(benchmark::State& state) {
  static std::vector<uint8_t> ram(0x200000), pad(1024);
  RenderPassStoreTarget t{ram.data(), 0x200000, pad.data(), 1024, 0, ignore_forward};
  const uint32_t addrs[8] = {0x80010000u, 0x1F800010u, 0x80123456u, 0x1F801C00u,
                             0xA0001000u, 0x1F801810u, 0x00201000u, 0x1F801074u};
  for (auto _ : state) {
    int sum = 0;
    for (uint32_t i = 0; i < 10000000u; i++) sum += render_pass_store_to(&t, addrs[i & 7] + (i & 0xFC), i, 4);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000000);
}
BENCHMARK(BM_StoreTo)->Unit(benchmark::kMillisecond);

}  // namespace
