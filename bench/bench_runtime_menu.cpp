// The runtime menu's software renderer: microseconds per full redraw (backdrop, panel, rows, hint and status) of
// the host's three-item disc menu open on its page, at 640 x 480 (the host's buffer) and 1920 x 1080. It runs every
// frame the host menu is open.
#include <benchmark/benchmark.h>

#include <vector>

#include "recomp_runtime_ui.h"

namespace {

int value(void*, const RecompRuntimeUiItem*, int* out) {
  *out = 1;
  return 1;
}

void BM_RuntimeMenuRedraw(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  static const RecompRuntimeUiItem items[] = {
      {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
       RECOMP_RUNTIME_UI_RANGE, 1, 2, 1, nullptr, 0, nullptr},
      {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
       RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
      {"system.resume", "Game", "Resume", "Return to your game without changing discs.", RECOMP_RUNTIME_UI_ACTION, 0,
       0, 0, nullptr, 0, nullptr}};
  RecompRuntimeUiDesc d{};
  d.title = "Game menu";
  d.subtitle = "Mounted: Disc 1";
  d.items = items;
  d.item_count = 3;
  d.get_value = value;
  d.theme = "psx";
  RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
  recomp_runtime_ui_open(ui);
  recomp_runtime_ui_enter_section(ui, 0);
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (auto _ : state) {
    std::fill(px.begin(), px.end(), 0xFF10151Cu);
    ui->status_frames = 2;
    recomp_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
    benchmark::DoNotOptimize(px.data());
  }
  recomp_runtime_ui_destroy(ui);
}
BENCHMARK(BM_RuntimeMenuRedraw)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
