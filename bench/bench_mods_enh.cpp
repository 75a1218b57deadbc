// The debug server's bulk RAM write: one request of 1024 bytes (2048 hex digits) parsed and written to guest RAM.
#include <benchmark/benchmark.h>

#include <string>

#include "mods/psx_host_enh.h"
#include "support/guest_machine.h"

namespace {

void BM_DebugBulkWrite1024(benchmark::State& state) {
  tovrik_boot_guest_machine();
  std::string line = R"({"cmd":"write_bulk","id":1,"addr":"0x80010000","hex":")";
  for (int i = 0; i < 1024; ++i) line += "a5";
  line += "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(debug_bulk_write(line.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_DebugBulkWrite1024)->Unit(benchmark::kMicrosecond);

}  // namespace
