// The demo title booted from its disc by our kernel, headless with the software renderer: 600 frames of guest time
// each way in every iteration, the title module compiled into this program against the title interpreted, with
// frames and guest cycles per host second of the scheduler run and their ratio; each scene ("scene=N" on the boot
// line of a disc mastered again) for 600 frames compiled, with its frames per host second, its real-time multiple
// and the guest CPU's share of a frame (the scan lines from a frame's work to its wait, as the demo counts them).
// The device service alone (BM_DeviceService): service calls per second, each a few cycles after the last as the
// bus's register syncs make them, with every device idle after a reset and with the devices as the demo left them
// after 300 frames; and the host instructions per call where the processor's counter can be read.
// And mkdisc mastering a folder of 8 MiB, in MiB of user data per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "demo_symbols.h"
#include "gpu/gpu.h"
#include "host/guest_session.h"
#include "host_instructions.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "platform/plat_process.h"
#include "platform/plat_time.h"
#include "psx_game_dispatch.h"

extern "C" {
extern const uint8_t k_psx_game_text_image[];
extern const uint32_t k_psx_game_text_start;
extern const uint32_t k_psx_game_text_size;
}

namespace fs = std::filesystem;

namespace {

// The module this program's constructor installed.
const PsxGameModule* title_module() {
  static const PsxGameModule* const m = psx_game_module_installed();
  return m;
}

bool s_compiled = false;
int s_vblank = 0;

// The program's start-up installs the title module before the boot; the session leaves a disc boot's title out, so
// it goes in while the shell counts its frames.
void on_vblank() {
  if (++s_vblank == 1 && s_compiled) {
    psx_game_module_install(title_module());
    g_text_image_lo = k_psx_game_text_start & 0x1FFFFFFFu;
    g_overlay_region_floor = (k_psx_game_text_start + k_psx_game_text_size) & 0x1FFFFFFFu;
    code_check_words_take();
    dirty_ram_register_text_image(k_psx_game_text_start & 0x1FFFFFFFu, k_psx_game_text_image, k_psx_game_text_size);
  }
}

Tovrik::GuestBootResult boot_demo(bool compiled, const fs::path& cards, const fs::path& disc = TOVRIK_DEMO_CUE,
                                  uint64_t frames = 600, uint64_t extra_cycles = 0) {
  title_module();  // taken before the first boot, which takes the module out until it ends
  sio_init();
  sio_connect_pad(0);
  memcard_init_slots(cards.string().c_str(), nullptr);
  s_compiled = compiled;
  s_vblank = 0;
  gpu_set_vblank_callback(on_vblank);
  Tovrik::GuestBootOptions o;
  o.disc = disc;
  o.max_cycles = frames * 564480u + extra_cycles;
  Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, o);
  gpu_set_vblank_callback(nullptr);
  return r;
}

uint32_t guest_word(uint32_t addr) {
  uint32_t v = 0;
  std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 4);
  return v;
}

// The demo's disc folder mastered again with "scene=N" on its boot line into `dir`/scene.cue; empty on failure.
fs::path scene_disc(const fs::path& dir, int scene) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  fs::copy(fs::path(TOVRIK_DEMO_DIR) / "disc", dir / "stage", fs::copy_options::recursive, ec);
  if (ec) return {};
  std::ifstream in(dir / "stage" / "SYSTEM.CNF", std::ios::binary);
  std::string cnf((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::string boot = "cdrom:\\TVRK_000.01;1";
  const size_t at = cnf.find(boot);
  if (at == std::string::npos) return {};
  cnf.insert(at + boot.size(), " scene=" + std::to_string(scene));
  std::ofstream(dir / "stage" / "SYSTEM.CNF", std::ios::binary | std::ios::trunc) << cnf;
  const PlatRunResult r =
      plat_run({PYTHON3, MKDISC, (dir / "stage").string(), "--out", (dir / "scene").string(), "--volume", "TOVRIK_DEMO",
                "--audio", std::string(TOVRIK_DEMO_DIR) + "/media/music.wav", "--mode2", "MOVIE.STR"},
               PlatSpawnOptions{}, nullptr, nullptr, 60000);
  return r.exit_code == 0 ? dir / "scene.cue" : fs::path();
}

}  // namespace

// Scene N (the argument) for 600 frames after the boot's own, the title compiled.
static void BM_DemoScene(benchmark::State& state) {
  const int scene = int(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-demo-scene" + std::to_string(scene));
  const fs::path disc = scene_disc(dir, scene);
  if (disc.empty()) {
    state.SkipWithError("the scene's disc could not be mastered");
    return;
  }
  double seconds = 0, share = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const Tovrik::GuestBootResult g = boot_demo(true, dir / "cards", disc, 750);
    if (g.exit != Tovrik::GuestExit::CycleLimit) {
      state.SkipWithError("the demo did not run its frames");
      return;
    }
    seconds += g.run_seconds;
    frames += g.vblanks;
    const uint32_t lines = guest_word(DEMO_ADDR_g_demo_busy_lines), counted = guest_word(DEMO_ADDR_g_demo_busy_frames);
    share += counted ? double(lines) / (double(counted) * 263.0) : 0.0;
  }
  const double fps = double(frames) / seconds;
  state.counters["fps"] = fps;
  state.counters["realtime_multiple"] = fps / (60000.0 / 1001.0);
  state.counters["guest_cpu_share"] = share / double(state.iterations());
  fs::remove_all(dir);
}
BENCHMARK(BM_DemoScene)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_DemoGeneratedVsInterpreted(benchmark::State& state) {
  const fs::path cards = fs::temp_directory_path() / "tovrik-bench-demo";
  fs::create_directories(cards);
  double gen_s = 0, int_s = 0;
  uint64_t frames = 0, cycles = 0;
  for (auto _ : state) {
    const Tovrik::GuestBootResult g = boot_demo(true, cards);
    const Tovrik::GuestBootResult i = boot_demo(false, cards);
    if (g.exit != Tovrik::GuestExit::CycleLimit || i.exit != Tovrik::GuestExit::CycleLimit || g.vblanks != i.vblanks) {
      state.SkipWithError("the demo did not run its 600 frames both ways");
      return;
    }
    gen_s += g.run_seconds;
    int_s += i.run_seconds;
    frames += g.vblanks;
    cycles += g.cycles;
  }
  state.counters["generated_fps"] = double(frames) / gen_s;
  state.counters["interpreted_fps"] = double(frames) / int_s;
  state.counters["generated_guest_cycles_per_s"] = double(cycles) / gen_s;
  state.counters["interpreted_guest_cycles_per_s"] = double(cycles) / int_s;
  state.counters["ratio"] = int_s / gen_s;
}
BENCHMARK(BM_DemoGeneratedVsInterpreted)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// `calls` services, each `step` cycles after the last. Out of line so that a profiler can count just this.
__attribute__((noinline)) void device_service_calls(uint32_t calls, uint32_t step) {
  for (uint32_t k = 0; k < calls; ++k) {
    psx_cycle_count += step;
    psx_devices_service_to_now();
  }
}

}  // namespace

// Argument 0: every device idle after a reset; 1: the devices as the demo left them after 300 and a half frames
// (booted again for each iteration, outside the timing; half a frame on, the run stops outside the vblank's
// handler, which would otherwise hold every later vblank). Each iteration makes 20000 calls 32 cycles apart: about
// a frame's worth of the register syncs a title's polling loop makes.
static void BM_DeviceService(benchmark::State& state) {
  constexpr uint32_t kCalls = 20000, kStep = 32;
  const bool demo = state.range(0) != 0;
  const fs::path cards = fs::temp_directory_path() / "tovrik-bench-device-service";
  fs::create_directories(cards);
  HostInstructions counter;
  double seconds = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (demo) {
      if (boot_demo(true, cards, TOVRIK_DEMO_CUE, 300, 564480u / 2).exit != Tovrik::GuestExit::CycleLimit) {
        state.SkipWithError("the demo did not run its frames");
        return;
      }
    } else {
      psx_cycles_reset_for_boot();
      timers_init();
      interrupts_init();
      dma_init();
      sio_init();
      cdrom_init(nullptr);
      spu_init();
    }
    state.ResumeTiming();
    const uint64_t t0 = plat_perf_counter();
    counter.start();
    device_service_calls(kCalls, kStep);
    counter.stop();
    seconds += double(plat_perf_counter() - t0) / double(plat_perf_frequency());
    calls += kCalls;
  }
  state.counters["service_calls_per_s"] = double(calls) / seconds;
  if (counter.ok() && counter.read() != 0)
    state.counters["host_instructions_per_call"] = double(counter.read()) / double(calls);
  fs::remove_all(cards);
}
BENCHMARK(BM_DeviceService)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_MkdiscMaster(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "tovrik-bench-mkdisc";
  fs::remove_all(dir);
  fs::create_directories(dir / "in" / "DATA");
  std::ofstream(dir / "in" / "SYSTEM.CNF") << "BOOT = cdrom:\\MAIN.EXE;1\r\n";
  std::vector<char> data(size_t(8) << 20);
  for (size_t k = 0; k < data.size(); ++k) data[k] = char(k * 131 + (k >> 11));
  std::ofstream(dir / "in" / "DATA" / "BIG.BIN", std::ios::binary).write(data.data(), std::streamsize(data.size()));
  double seconds = 0;
  for (auto _ : state) {
    const uint64_t t0 = plat_perf_counter();
    PlatRunResult r = plat_run({PYTHON3, MKDISC, (dir / "in").string(), "--out", (dir / "disc").string()},
                               PlatSpawnOptions{}, nullptr, nullptr, 600000);
    seconds += double(plat_perf_counter() - t0) / double(plat_perf_frequency());
    if (r.exit_code != 0) {
      state.SkipWithError("mkdisc failed");
      return;
    }
  }
  state.counters["MiB_per_s"] = double(state.iterations()) * 8.0 / seconds;
  fs::remove_all(dir);
}
BENCHMARK(BM_MkdiscMaster)->Unit(benchmark::kMillisecond)->Iterations(2);
