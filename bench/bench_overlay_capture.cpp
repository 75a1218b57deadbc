// Overlay capture: BM_CaptureBeforeDmaNoCode (overlay_capture_before_dma over 8 MiB of RAM without executed bits:
// the bitmap scan every CD-ROM DMA pays; it allocates nothing), BM_CaptureSnapshot (one snapshot of 2 MiB RAM and
// the bitmaps, in ms), BM_CaptureWriteWindows (the writer's JSON and Base64 output of 1 MiB of executed windows to
// a file, MB/s), BM_AutocompilePollDuringRun (autocompile_poll_main once per frame while a compiler runs: a lock
// taken briefly, nothing waited for; µs), BM_ShardCompile (one shard of the overlay tests' window through the
// staged toolchain's shard builder, gcc against tcc: generation, compile and publication, in ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "platform/plat_process.h"
#include "support/guest_machine.h"


namespace {

std::string bench_dir() {
  const auto d = std::filesystem::temp_directory_path() / ("tovrik-bench-capture-" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return d.string();
}

void start_capture(const std::string& dir) {
  overlay_capture_reset_for_test();
  overlay_capture_set_path((dir + "/overlay_captures.json").c_str());
  overlay_capture_set_enabled(1);
  fntrace_restore_game_started(1);
  overlay_capture_on_dma(0x1F0000, 4, g_psx_ram);
}

void BM_CaptureBeforeDmaNoCode(benchmark::State& state) {
  tovrik_boot_guest_machine();
  const std::string dir = bench_dir();
  start_capture(dir);
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  const uint32_t saved = g_psx_ram_size;
  g_psx_ram_size = 0x800000;  // the hook scans what the RAM size covers
  code_check_words_take();
  for (auto _ : state) benchmark::DoNotOptimize(overlay_capture_before_dma(0, 0x800000));
  g_psx_ram_size = saved;
  code_check_words_take();
  state.SetBytesProcessed(int64_t(state.iterations()) * 0x800000);
  preserve_writer_stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CaptureBeforeDmaNoCode)->Unit(benchmark::kMicrosecond);

void BM_CaptureSnapshot(benchmark::State& state) {
  tovrik_boot_guest_machine();
  const std::string dir = bench_dir();
  start_capture(dir);
  for (uint32_t off = 0x80000; off < 0x180000; off += 64) g_dirty_ram_exec_pc_bitmap[off >> 5] |= 1;
  for (auto _ : state) {
    CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
    benchmark::DoNotOptimize(s);
    capture_snapshot_free(s);
  }
  preserve_writer_stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CaptureSnapshot)->Unit(benchmark::kMillisecond);

void BM_CaptureWriteWindows(benchmark::State& state) {
  tovrik_boot_guest_machine();
  const std::string dir = bench_dir();
  for (uint32_t i = 0; i < g_psx_ram_size; i++) g_psx_ram[i] = uint8_t(i * 2654435761u >> 24);
  for (uint32_t off = 0x80000; off < 0x180000; off += 16) g_dirty_ram_exec_pc_bitmap[off >> 5] |= uint8_t(1u << ((off >> 2) & 7));
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  std::vector<uint32_t> pages(words);
  capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
  const std::string path = dir + "/windows.json";
  long bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    int first = 1;
    write_json_window(f, 0, words * 32, &first, pages.data(), g_dirty_ram_dispatch_pc_bitmap,
                      &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap, g_psx_ram, g_psx_ram_size);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CaptureWriteWindows)->Unit(benchmark::kMillisecond);

void BM_AutocompilePollDuringRun(benchmark::State& state) {
  autocompile_configure("sleep 30", nullptr);
  if (!autocompile_request()) {
    state.SkipWithError("the stand-in compiler did not start");
    return;
  }
  for (auto _ : state) autocompile_poll_main();
  autocompile_shutdown();
}
BENCHMARK(BM_AutocompilePollDuringRun)->Unit(benchmark::kMicrosecond);

#ifdef BENCH_TOOLCHAIN
void BM_ShardCompile(benchmark::State& state) {
  const bool tcc = state.range(0) == 1;
  if (tcc && !*BENCH_TCC) {
    state.SkipWithError("no tcc on this machine");
    return;
  }
  const std::string tc = BENCH_TOOLCHAIN, out = bench_dir() + "/shards";
  int n = 0;
  for (auto _ : state) {
    const std::string dir = out + "/" + std::to_string(n++);  // a fresh folder: an existing shard is never rebuilt
    const std::vector<std::string> argv = {tc + "/python/bin/python3", tc + "/shard_build.py", BENCH_WINDOW_BIN,
                                           "--base", "0x80100000", "--entries", std::string("@") + BENCH_WINDOW_ENTRIES,
                                           "--segment", "kseg0", "--compiler", tcc ? "tcc" : "gcc", "--cache-dir",
                                           dir, "--gcc", BENCH_CC, "--tcc", tcc ? BENCH_TCC : "tcc"};
    const PlatRunResult r = plat_run(argv, {}, nullptr, nullptr, 120000);
    if (r.exit_code != 0) {
      state.SkipWithError("shard_build failed");
      break;
    }
  }
  std::filesystem::remove_all(out);
}
BENCHMARK(BM_ShardCompile)->ArgName("tcc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace
