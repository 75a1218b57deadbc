// refresh_widescreen_projection as every vblank runs it once the title plays and nothing changed: a 16:9 stretched
// projection already applied (nanoseconds).
#include <benchmark/benchmark.h>

#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "host/host_mod_setters.h"
#include "host/host_state.h"
#include "host/host_video.h"

namespace {

void BM_ProjectionRefreshUnchanged(benchmark::State& state) {
  gpu_init();
  fntrace_restore_game_started(1);
  g_ws_engaged = 0;
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  g_ws_native_wide = 0;
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
  for (auto _ : state) refresh_widescreen_projection();
  fntrace_restore_game_started(0);
}
BENCHMARK(BM_ProjectionRefreshUnchanged)->Unit(benchmark::kNanosecond);

}  // namespace
