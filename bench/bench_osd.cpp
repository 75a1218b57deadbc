// The on-screen display's costs per presented frame: host_osd_needs_present and host_osd_image with nothing
// changed (the cached picture is handed out again, no rebuild), and one full rebuild of a three-line picture (a
// notification and two diagnostics lines of 63 characters), in microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "host/osd.h"
#include "support/guest_machine.h"

namespace {

uint32_t still() { return 1000; }

void show_three_lines() {
  tovrik_boot_guest_machine();
  host_osd_reset_for_test();
  host_osd_set_clock(still);
  const std::string line(63, 'M');
  host_osd_push(line.c_str(), 60000);
  host_osd_set_diagnostics(line.c_str(), line.c_str());
}

void BM_OsdFrameUnchanged(benchmark::State& state) {
  show_three_lines();
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  host_osd_image(&px, &w, &h);
  for (auto _ : state) {
    benchmark::DoNotOptimize(host_osd_needs_present());
    benchmark::DoNotOptimize(host_osd_image(&px, &w, &h));
  }
}
BENCHMARK(BM_OsdFrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_OsdRebuildThreeLines(benchmark::State& state) {
  show_three_lines();
  const std::string line(63, 'M');
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  for (auto _ : state) {
    host_osd_set_status(nullptr);  // any change marks the picture for a rebuild
    benchmark::DoNotOptimize(host_osd_image(&px, &w, &h));
  }
}
BENCHMARK(BM_OsdRebuildThreeLines)->Unit(benchmark::kMicrosecond);

}  // namespace
