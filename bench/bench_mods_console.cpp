// Plugin services per call: the texture-packet bank lookup the GPU front end makes for every shaded textured triangle
// (no arena, and 16 arenas with the packet in the last), a snapshot capture of 64 providers of 64 KiB, and the live
// option value render-pass scheduling asks per frame with 32 live keys.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "mods/mod_live_options.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "mods/psx_mod_plugin.h"
#include "support/guest_machine.h"

namespace {

// Calls three plugin services in tight loops after filling the process-wide tables they work from.
// The snapshot and option benchmarks mark RuntimeMods initialized and its plan ok by hand instead
// of resolving packages, and leave both flags set. The payload functions form one provider shared
// by all 64 snapshot packages, so each package saves the same 64 KiB buffer.
const uint32_t kTriangle[9] = {0x34808080u, 0, 0, 0x07808080u, 0x20, 0x01100000u, 0x01808080u, 0x200000, 0x1F00};

void BM_TexturePacketBank(benchmark::State& state) {
  tovrik_boot_guest_machine();
  psx_mod_memory_begin_session(1);
  mod_texture_banks_reset_session();
  // With no arena this plain RAM address is looked up; otherwise it is overwritten by the address
  // of the last allocation.
  uint32_t last = 0x80010000u;
  for (int i = 0; i < state.range(0); ++i) last = psx_mod_alloc_texture_packet_memory(4096, 16);
  for (auto _ : state) benchmark::DoNotOptimize(mod_texture_packet_bank(last, kTriangle, 9));
  state.SetLabel(std::to_string(state.range(0)) + " arenas");
  mod_texture_banks_reset_session();
}
BENCHMARK(BM_TexturePacketBank)->Arg(0)->Arg(16);

constexpr uint32_t kPayload = 64 * 1024;
std::vector<uint8_t> g_state(kPayload, 0x5C);
uint32_t payload_size() { return kPayload; }
// n must not exceed kPayload, the length of g_state, which is also what payload_size reports.
int payload_write(void* d, uint32_t n) {
  std::memcpy(d, g_state.data(), n);
  return 1;
}
int payload_validate(const void*, uint32_t n) { return n == kPayload; }
void payload_read(const void*, uint32_t) {}

void BM_SnapshotCapture64x64KiB(benchmark::State& state) {
  // Static because the plan still holds raw pointers to these packages after the function returns.
  static std::vector<TovrikV4::ModPackage> packages(64);
  static const PSXModSnapshotProvider provider = {1, payload_size, payload_write, payload_validate, payload_read,
                                                  nullptr};
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  m.initialized = true;
  m.plan.ok = true;
  m.plan.packages.clear();
  for (size_t i = 0; i < packages.size(); ++i) {
    packages[i].id = "bench.provider-" + std::to_string(100 + i);
    psx_mod_register_snapshot_provider(packages[i].id.c_str(), &provider);
    m.plan.packages.push_back(&packages[i]);
  }
  uint32_t size = 0;
  for (auto _ : state) {
    uint32_t* blob = nullptr;
    if (!psx_mod_snapshot_capture(&blob, &size)) state.SkipWithError("capture failed");
    benchmark::DoNotOptimize(blob);
    // The caller owns the blob, so it is freed on each pass and the freeing is timed too; free
    // accepts a blob that is still null.
    std::free(blob);
  }
  // Uses the size from the last capture; the payloads alone come to 64 * 65536 = 4194304 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_SnapshotCapture64x64KiB)->Unit(benchmark::kMillisecond);

void BM_OptionValue32LiveKeys(benchmark::State& state) {
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  m.initialized = true;
  m.plan.ok = true;
  auto& live = TovrikV4::live_option_values();
  live.clear();
  for (int i = 0; i < 32; ++i)
    live[TovrikV4::live_option_key("bench.package", "feature-" + std::to_string(i), "render_scale")] = "2";
  char value[32];
  for (auto _ : state) benchmark::DoNotOptimize(psx_mod_option_value("bench.package", "feature-17", "render_scale",
                                                                     value, sizeof value));
  // The map is process-wide, so the keys are removed again.
  live.clear();
}
BENCHMARK(BM_OptionValue32LiveKeys);

}  // namespace
