// Video telemetry and the frame readouts: nanoseconds per compose + present, microseconds per cadence analysis over a
// full ring of 4096 intervals, and microseconds of a headless host frame body with every readout off (this program)
// against all on (bench_video_telemetry_readouts, the same source built with TOVRIK_BENCH_READOUTS_ON: the
// switches are read once, so the environment is set before the first frame).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "host/video_telemetry.h"

namespace {

#ifdef TOVRIK_BENCH_READOUTS_ON
// Every readout on, with intervals that keep the output to a line or two a second.
const bool s_env = [] {
  const std::string receipt = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/tovrik-bench-readouts-" + std::to_string(::getpid()) + ".json";
  ::setenv("PSX_OPENXR_READY_FILE", receipt.c_str(), 1);
  ::setenv("PSX_FRAME_REPORT_MS", "1000", 1);
  ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  ::setenv("PSX_RUNTIME_PERF_DIAG_MS", "1000", 1);
  ::setenv("PSX_FPS_TELEMETRY", "1", 1);
  return true;
}();
#else
void BM_ComposePresent(benchmark::State& state) {
  uint64_t t = 0;
  for (auto _ : state) {
    psx_video_telemetry_compose(2, 3, 640, 480, 1920, 1080, 1440, 1080);
    psx_video_telemetry_present_at(1, t += 16667);
  }
}
BENCHMARK(BM_ComposePresent)->Unit(benchmark::kNanosecond);

void BM_CadenceOverAFullRing(benchmark::State& state) {
  uint64_t t = 0;
  for (int k = 0; k <= 4096; ++k) psx_video_telemetry_present_at(1, t += 16000 + uint64_t(k * 7919 % 1500));
  for (auto _ : state) {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(0, 0, &c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CadenceOverAFullRing)->Unit(benchmark::kMicrosecond);
#endif

void BM_HostFrameBodyHeadless(benchmark::State& state) {
  gpu_init();
  g_headless = true;
  present_session_reset();
  for (auto _ : state) {
    HostFrameOutcome out;
    sdl_vblank_present_body(&out);
    benchmark::DoNotOptimize(out);
  }
  g_headless = false;
}
BENCHMARK(BM_HostFrameBodyHeadless)->Unit(benchmark::kMicrosecond);

}  // namespace
