// The shard loader: BM_ManifestParse (a 20,000-record manifest from memory and from a file), BM_CacheScan4096 (one
// cache folder of 4096 libraries indexed), BM_ShardBind (one fixture shard of one function bound: manifest read,
// library mapped, exports checked and registered).
// Native dispatch: BM_DispatchFastPath (overlay_loader_dispatch of a valid candidate whose pages were not written:
// a hash probe, a generation sum, the run of an empty shard function and its bookkeeping; no CRC),
// BM_DispatchFromDirtyRam (the same call as the CPU's dirty-RAM dispatcher makes it), BM_DispatchMissCache (a
// repeated miss outside game text), BM_Rehash16 (a candidate of 16 ranges of 256 bytes
// rehashed after a write), BM_GuestLoop (a guest loop calling our CRC-32 shard function through the interpreter's
// JAL, native and interpreted; BM_GuestLoopRatio reports interpreted / native).
// Shadow comparison: BM_ShadowCompare (one call of ov_crc32 compared against the interpreter, and run natively;
// BM_ShadowCompareRatio reports compared / native). Datashards: BM_DatashardCopy (a 4 KiB guest copy interpreted,
// and replayed from its datashard; BM_DatashardCopyRatio reports run / replay).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "disc/disc_checksum.h"
#include "overlay/datashard.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_api.h"
#include "ov_window_layout.h"
#include "psx_bios_backend.h"
#include "psx_game_dispatch.h"
#include "support/guest_machine.h"
#include "support/mips_asm.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir(const char* name) {
  fs::path d = fs::temp_directory_path() / ("tovrik-bench-overlay-" + std::to_string(getpid())) / name;
  fs::create_directories(d);
  ::chmod(d.c_str(), 0755);
  return d;
}

struct Cleanup {
  ~Cleanup() { fs::remove_all(fs::temp_directory_path() / ("tovrik-bench-overlay-" + std::to_string(getpid()))); }
} s_cleanup;

std::string big_manifest(int records) {
  std::string s = "# tovrik overlay provenance hosted-v1\nS 80000000\nP 0123456789ABCDEF\n";
  char line[96];
  for (int k = 0; k < records; k++) {
    const uint32_t a = 0x80010000u + 0x100u * uint32_t(k);
    std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 80\nR %08X 40\n", a + 8, 0x1234567u * uint32_t(k), a,
                  a + 0x80);
    s += line;
  }
  return s;
}

void BM_ManifestParse(benchmark::State& state) {
  const std::string text = big_manifest(20000);
  const bool from_file = state.range(0) != 0;
  const fs::path file = bench_dir("manifest") / "00010000_00000000.ranges";
  std::ofstream(file, std::ios::binary) << text;
  int count = 0;
  for (auto _ : state) {
    uint32_t seg = 0;
    ovl::OverlayManifestEntry* recs =
        from_file ? ovl::parse_manifest(file.c_str(), &count, nullptr, nullptr, nullptr, &seg)
                  : ovl::parse_manifest_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &count,
                                               nullptr, nullptr, nullptr, &seg);
    if (!recs) {
      state.SkipWithError("the manifest was rejected");
      break;
    }
    benchmark::DoNotOptimize(recs);
    std::free(recs);
  }
  state.counters["records"] = count;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ManifestParse)->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CacheScan4096(benchmark::State& state) {
  const fs::path dir = bench_dir("scan");
  for (int i = 0; i < 4096; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x_00000000.so", 0x10000 + 4 * i);
    std::ofstream(dir / name);
  }
  for (auto _ : state) {
    ovl::s_cache_idx_count = 0;
    ovl::scan_one_cache_dir(dir.c_str(), 2);
    if (ovl::s_cache_idx_count != 4096) {
      state.SkipWithError("not every library was indexed");
      break;
    }
  }
  ovl::s_cache_idx_count = 0;
}
BENCHMARK(BM_CacheScan4096)->Unit(benchmark::kMillisecond);

void BM_ShardBind(benchmark::State& state) {
  tovrik_boot_guest_machine();
  const fs::path dir = bench_dir("gcc");
  const uint32_t crc = crc32_compute(g_psx_ram + 0x84000, 0x100);
  char manifest[128];
  std::snprintf(manifest, sizeof manifest, "F 80084000 %08X\nR 80084000 100\n", crc);
  const int n = int(state.max_iterations);
  std::vector<std::string> paths;
  for (int i = 0; i < n; i++) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%08x_%08x", 0x84000, i);
    const fs::path so = dir / (std::string(stem) + ".so");
    fs::copy_file(FIXTURE_NOPAIR, so, fs::copy_options::overwrite_existing);
    ::chmod(so.c_str(), 0755);
    std::ofstream(dir / (std::string(stem) + ".ranges")) << manifest;
    ::chmod((dir / (std::string(stem) + ".ranges")).c_str(), 0644);
    paths.push_back(so.string());
  }
  int i = 0;
  for (auto _ : state) {
    if (ovl::load_one_dll(paths[size_t(i++)].c_str(), nullptr) != 1) {
      state.SkipWithError(ovl::s_last_msg);
      break;
    }
  }
  state.counters["last_us"] = double(ovl::s_load_last_us);
}
BENCHMARK(BM_ShardBind)->Iterations(300)->Unit(benchmark::kMicrosecond);

// ---- Native dispatch ---------------------------------------------------------------------------------------------
void backend_dispatch_call(CPUState* c, uint32_t target, uint32_t ret) {
  uint32_t pc = target;
  for (int i = 0; i < 1000000; i++) {
    if (!dirty_ram_dispatch(c, pc, ret)) break;
    pc = c->pc;
    if (!pc || pc == ret) break;
  }
}
void backend_dispatch(CPUState* c, uint32_t target) { backend_dispatch_call(c, target, 0); }
const PsxBiosImage kImage = {0, 0, 0, 0, 0, PSX_BIOS_ROM_BYTES, 0, 0, "", "overlay-bench", 0};
const PsxBiosBackend kBackend = {&kImage, backend_dispatch, backend_dispatch_call, nullptr, 0, nullptr, 0, 0};

// The machine, the window and ALU words for the fixture bodies in RAM, the loader started on an empty cache; one
// context for every benchmark (the bus keeps pointers into it).
CPUState& dispatch_machine() {
  static CPUState ctx;
  static bool started = false;
  if (started) return ctx;
  started = true;
  tovrik_boot_guest_machine();
  psx_icache_reset();
  g_text_image_lo = 0;
  g_overlay_region_floor = 0x10000;
  code_check_words_take();
  psx_cpu_state_init(&ctx);
  memory_set_sr_ptr(&ctx.cop0[12]);
  psx_irq_set_cause_ptr(&ctx.cop0[13]);
  dirty_ram_dispatch_env_reset();
  psx_game_module_install(nullptr);
  psx_bios_activate(&kBackend);
  std::vector<uint8_t> window(OV_WINDOW_SIZE);
  if (FILE* f = std::fopen(WINDOW_BIN, "rb")) {
    if (std::fread(window.data(), 1, window.size(), f) != window.size()) window.assign(window.size(), 0);
    std::fclose(f);
  }
  std::memcpy(g_psx_ram + (OV_WINDOW_BASE & 0x1FFFFF), window.data(), window.size());
  for (uint32_t a = 0x84000; a < 0x88000; a += 4) {
    const uint32_t w = 0x21u | (((a >> 2) & 31) << 11);
    std::memcpy(g_psx_ram + a, &w, 4);
  }
  const fs::path root = bench_dir("cache");
  setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
  overlay_loader_init(root.c_str(), "BENCH", 0);
  return ctx;
}

fs::path fixture_with(const std::string& stem, const std::string& manifest) {
  const fs::path dir = bench_dir("gcc");
  const fs::path so = dir / (stem + ".so"), tmp = dir / (stem + ".so.tmp");
  // Renamed into place: a library of that name may still be mapped, and writing over it would change its code.
  fs::copy_file(FIXTURE_NOPAIR, tmp, fs::copy_options::overwrite_existing);
  ::chmod(tmp.c_str(), 0755);
  fs::rename(tmp, so);
  std::ofstream(dir / (stem + ".ranges")) << manifest;
  ::chmod((dir / (stem + ".ranges")).c_str(), 0644);
  return so;
}

std::string record(uint32_t entry, int ranges, uint32_t len) {
  uint32_t crc = 0xFFFFFFFFu;
  std::string rs;
  char line[48];
  for (int r = 0; r < ranges; r++) {
    const uint32_t s = entry + uint32_t(r) * len;
    crc = crc32_update(crc, g_psx_ram + (s & 0x1FFFFF), len);
    std::snprintf(line, sizeof line, "R %08X %X\n", s, len);
    rs += line;
  }
  std::snprintf(line, sizeof line, "F %08X %08X\n", entry, ~crc);
  return line + rs;
}

// The machine with the fast path's candidate at 0x80084000 bound (an empty shard function), or null with the
// benchmark skipped.
CPUState* dispatch_machine_bound(benchmark::State& state) {
  CPUState& ctx = dispatch_machine();
  static const int bound = ovl::load_one_dll(fixture_with("00084000_d15ba7c0", record(0x80084000u, 1, 0x100)).c_str(),
                                             nullptr);
  if (bound != 1) {
    state.SkipWithError(ovl::s_last_msg);
    return nullptr;
  }
  return &ctx;
}

void BM_DispatchFastPath(benchmark::State& state) {
  CPUState* const machine = dispatch_machine_bound(state);
  if (!machine) return;
  CPUState& ctx = *machine;
  const uint32_t rehashes = ovl::s_rehashes;
  for (auto _ : state) {
    ctx.pc = 0;
    benchmark::DoNotOptimize(overlay_loader_dispatch(&ctx, 0x80084000u));
  }
  if (ovl::s_rehashes != rehashes) state.SkipWithError("a CRC was computed");
}
BENCHMARK(BM_DispatchFastPath);

// The same candidate as the CPU's dispatcher reaches it: dirty_ram_dispatch hands the call to the loader.
void BM_DispatchFromDirtyRam(benchmark::State& state) {
  CPUState* const machine = dispatch_machine_bound(state);
  if (!machine) return;
  CPUState& ctx = *machine;
  const uint32_t rehashes = ovl::s_rehashes;
  const uint64_t native = ovl::s_disp_native;
  for (auto _ : state) {
    ctx.pc = 0;
    benchmark::DoNotOptimize(dirty_ram_dispatch(&ctx, 0x80084000u, 0));
  }
  if (ovl::s_rehashes != rehashes) state.SkipWithError("a CRC was computed");
  if (ovl::s_disp_native - native != uint64_t(state.iterations())) state.SkipWithError("a call did not run the shard");
}
BENCHMARK(BM_DispatchFromDirtyRam);

void BM_DispatchMissCache(benchmark::State& state) {
  CPUState& ctx = dispatch_machine();
  overlay_loader_dispatch(&ctx, 0x80090000u);
  for (auto _ : state) benchmark::DoNotOptimize(overlay_loader_dispatch(&ctx, 0x80090000u));
}
BENCHMARK(BM_DispatchMissCache);

void BM_Rehash16(benchmark::State& state) {
  dispatch_machine();
  static const int bound = ovl::load_one_dll(fixture_with("00085000_d15ba7c1", record(0x80085000u, 16, 0x100)).c_str(),
                                             nullptr);
  const int c = ovl::idx_find(0x85000);
  if (bound != 1 || c < 0 || ovl::s_cand[c].state != 0) {
    state.SkipWithError("no valid candidate of 16 ranges");
    return;
  }
  for (auto _ : state) {
    ovl::s_cand[c].gen_sum ^= 1;  // as after a write to one of its pages
    benchmark::DoNotOptimize(ovl::range_candidate_matches(c, 0x80000000u, 0x85000));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 16 * 0x100);
}
BENCHMARK(BM_Rehash16);

// The guest loop at 0x80110000: a0..a3 for a 64-byte CRC, ten calls of ov_crc32 through JAL, then back.
constexpr uint32_t kLoop = 0x80110000u, kReturn = 0x80001000u;
void guest_loop_code() {
  using namespace mips;
  const uint32_t words[] = {ADDU(s0, ra, zero), ORI(s1, zero, 10),
                            LUI(a0, 0x8012), LUI(a1, 0), ORI(a1, a1, 64), LUI(a2, 0x8013), LUI(a3, 0x8013),
                            ORI(a3, a3, 0x4000),
                            JAL(OV_OV_CRC32), NOP, ADDIU(s1, s1, -1), BNE(s1, zero, -9), NOP, JR(s0), NOP};
  std::memcpy(g_psx_ram + (kLoop & 0x1FFFFF), words, sizeof words);
}

double s_loop_ns[2];

// The window's shard from the shard builder, bound once: 3 candidates.
int bind_window() {
  static const int bound = [] {
    for (const auto& e : fs::directory_iterator(BUILT_SHARDS_GCC_KSEG0)) {
      if (e.path().extension() != ".so") continue;
      const fs::path dir = bench_dir("window");
      fs::path ranges = e.path();
      ranges.replace_extension(".ranges");
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
      fs::copy_file(ranges, dir / ranges.filename(), fs::copy_options::overwrite_existing);
      ::chmod((dir / e.path().filename()).c_str(), 0755);
      ::chmod((dir / ranges.filename()).c_str(), 0644);
      return ovl::load_one_dll((dir / e.path().filename()).c_str(), nullptr);
    }
    return 0;
  }();
  return bound;
}

void BM_GuestLoop(benchmark::State& state) {
  CPUState& ctx = dispatch_machine();
  guest_loop_code();
  if (bind_window() != 3) {
    state.SkipWithError("the window's shard did not bind");
    return;
  }
  const bool native = state.range(0) != 0;
  overlay_loader_set_native_exec(native);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ctx.gpr[29] = 0x801FF000u;
    ctx.gpr[31] = kReturn;
    ctx.pc = 0;
    backend_dispatch_call(&ctx, kLoop, kReturn);
    if (ctx.pc != kReturn) {
      state.SkipWithError("the loop did not come back");
      break;
    }
  }
  const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                               .count()) / double(std::max<int64_t>(1, int64_t(state.iterations())));
  s_loop_ns[native ? 1 : 0] = ns;
  overlay_loader_set_native_exec(1);
  state.counters["calls_per_iteration"] = 10;
}
BENCHMARK(BM_GuestLoop)->ArgName("native")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GuestLoopRatio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(s_loop_ns);
  state.counters["interpreted_over_native"] = s_loop_ns[1] > 0 ? s_loop_ns[0] / s_loop_ns[1] : 0;
}
BENCHMARK(BM_GuestLoopRatio)->Iterations(1);

// One call of ov_crc32 (600 bytes) compared against the interpreter, and the same call run natively.
double s_shadow_ns[2];

void crc_call(CPUState& ctx) {
  ctx.gpr[4] = 0x80120000u, ctx.gpr[5] = 600, ctx.gpr[6] = 0x80130000u, ctx.gpr[7] = 0x80134000u;
  ctx.gpr[29] = 0x801FF000u;
  ctx.gpr[31] = kReturn;
  ctx.pc = 0;
  backend_dispatch_call(&ctx, OV_OV_CRC32, kReturn);
}

void BM_ShadowCompare(benchmark::State& state) {
  CPUState& ctx = dispatch_machine();
  const int c = bind_window() == 3 ? ovl::idx_find(OV_OV_CRC32 & 0x1FFFFFFF) : -1;
  if (c < 0) {
    state.SkipWithError("the window's shard did not bind");
    return;
  }
  const bool compared = state.range(0) != 0;
  overlay_loader_set_diff_mode(compared);
  uint64_t divs0 = 0, divs1 = 0;
  overlay_loader_get_shadow_summary(nullptr, &divs0, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ovl::s_cand[c].diff_passes = 0;  // every call compared
    crc_call(ctx);
    if (ctx.pc != kReturn) {
      state.SkipWithError("the call did not come back");
      break;
    }
  }
  s_shadow_ns[compared ? 1 : 0] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()) /
      double(std::max<int64_t>(1, int64_t(state.iterations())));
  overlay_loader_get_shadow_summary(nullptr, &divs1, nullptr);
  overlay_loader_set_diff_mode(0);
  if (divs1 != divs0 || ovl::s_cand[c].device_touch) state.SkipWithError("a comparison diverged");
  ovl::s_cand[c].diff_passes = 32;
}
BENCHMARK(BM_ShadowCompare)->ArgName("compared")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ShadowCompareRatio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(s_shadow_ns);
  state.counters["compared_over_native"] = s_shadow_ns[0] > 0 ? s_shadow_ns[1] / s_shadow_ns[0] : 0;
}
BENCHMARK(BM_ShadowCompareRatio)->Iterations(1);

// A 4 KiB word copy at 0x80118000 (a0 source, a1 destination, a2 words), interpreted, against replaying its
// datashard.
constexpr uint32_t kCopy = 0x80118000u, kCopySrc = 0x80160000u, kCopyDst = 0x80170000u;
double s_copy_ns[2];

void copy_args(CPUState& ctx) {
  ctx.gpr[4] = kCopySrc, ctx.gpr[5] = kCopyDst, ctx.gpr[6] = 1024, ctx.gpr[7] = 0;
  // The clock a replay credits raises VBlank and timer interrupts this guest has no handler for: masked, so neither
  // half stops at every safe point for them.
  ctx.cop0[12] &= ~1u;
  i_mask = 0;
  ctx.gpr[29] = 0x801FF000u;
  ctx.gpr[31] = kReturn;
  ctx.pc = 0;
}

void BM_DatashardCopy(benchmark::State& state) {
  using namespace mips;
  CPUState& ctx = dispatch_machine();
  const uint32_t words[] = {LW(t0, 0, a0), ADDIU(a0, a0, 4), SW(t0, 0, a1), ADDIU(a2, a2, -1), BNE(a2, zero, -5),
                            ADDIU(a1, a1, 4), JR(ra), NOP};
  std::memcpy(g_psx_ram + (kCopy & 0x1FFFFF), words, sizeof words);
  for (uint32_t k = 0; k < 4096; k++) g_psx_ram[(kCopySrc & 0x1FFFFF) + k] = uint8_t(k * 7);
  const bool replay = state.range(0) != 0;
  ds_set_enabled(replay);
  // Recorded once per process: the replays that follow leave the record's inputs as they were.
  static bool recorded = false;
  if (replay && !recorded) {
    recorded = true;
    copy_args(ctx);
    psx_datashard_enter(&ctx, kCopy);
    backend_dispatch_call(&ctx, kCopy, kReturn);
    psx_datashard_ret(&ctx);
    if (!ovl::ds_bucket_head(kCopy)) {
      state.SkipWithError("nothing recorded");
      return;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    copy_args(ctx);
    if (!replay || !psx_datashard_enter(&ctx, kCopy)) backend_dispatch_call(&ctx, kCopy, kReturn);
    if (ctx.pc != kReturn) {
      state.SkipWithError("the copy did not come back");
      break;
    }
  }
  s_copy_ns[replay ? 1 : 0] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()) /
      double(std::max<int64_t>(1, int64_t(state.iterations())));
  if (replay && ovl::ds_bucket_head(kCopy)->replays == 0) state.SkipWithError("nothing was replayed");
  ds_set_enabled(0);
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_DatashardCopy)->ArgName("replay")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DatashardCopyRatio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(s_copy_ns);
  state.counters["run_over_replay"] = s_copy_ns[1] > 0 ? s_copy_ns[0] / s_copy_ns[1] : 0;
}
BENCHMARK(BM_DatashardCopyRatio)->Iterations(1);

}  // namespace
