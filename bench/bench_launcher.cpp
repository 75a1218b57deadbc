// Launcher-core costs on the UI thread: the three digests over a 64 MiB cartridge-sized buffer (ROM identification
// hashes the whole file before the next frame), launcher_model_init for a three-disc PSX set whose chosen disc
// the runtime's ae_disc_verify judges (the launcher's first frame waits for it), the label enumeration the
// settings views run every frame for each choice list, the job poll each frame makes while a job runs, the
// per-frame synchronisation of eight PSX gamepad players with their connected pads, and an IPS patch of 10,000
// records past the ROM's end.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/launch/disc_choice.h"
#include "disc_fixture.h"
#include "launcher_binds.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_settings.h"
#include "recompui_digest.h"
#include "rom_patch.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t>& buffer_64mib() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(64u << 20);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 131 + (i >> 11));
    return d;
  }();
  return data;
}

void BM_Sha1_64MiB(benchmark::State& state) {
  const auto& d = buffer_64mib();
  uint8_t out[20];
  for (auto _ : state) {
    recompui_sha1_compute(d.data(), d.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(BM_Sha1_64MiB)->Unit(benchmark::kMillisecond);

void BM_Sha256_64MiB(benchmark::State& state) {
  const auto& d = buffer_64mib();
  uint8_t out[32];
  for (auto _ : state) {
    recompui_sha256_compute(d.data(), d.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(BM_Sha256_64MiB)->Unit(benchmark::kMillisecond);

void BM_Crc32_64MiB(benchmark::State& state) {
  const auto& d = buffer_64mib();
  for (auto _ : state) benchmark::DoNotOptimize(recompui_crc32_compute(d.data(), d.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(BM_Crc32_64MiB)->Unit(benchmark::kMillisecond);

// Three one-track cue/bin discs booting SLUS_000.01, in a temporary folder removed at exit.
struct DiscSet {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-launcher-" + std::to_string(::getpid()));
  std::string paths[3];
  RecompLauncherCDisc discs[3];
  DiscSet() {
    fs::create_directories(dir);
    const std::vector<uint8_t> user = disc_fixture::iso_user_sectors(disc_fixture::kMinSectors);
    for (int i = 0; i < 3; ++i) {
      const std::string stem = "Game (Disc " + std::to_string(i + 1) + ")";
      disc_fixture::write_file(dir / (stem + ".bin"), disc_fixture::raw_sectors(user, 0, 2));
      disc_fixture::write_text(dir / (stem + ".cue"),
                               "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
      paths[i] = (dir / (stem + ".cue")).string();
      discs[i] = {i + 1, nullptr, paths[i].c_str()};
    }
    launcher_set_program_dir(dir.c_str());
  }
  ~DiscSet() {
    launcher_set_program_dir(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_ModelInitThreeDiscSetWithDiscVerify(benchmark::State& state) {
  static DiscSet set;
  RecompLauncherCGameInfo g{};
  g.title = "Bench";
  g.platform_label = "PLAYSTATION";
  g.media_noun = "Disc";
  g.bios_selectable = 1;
  g.window_size_offered = 1;
  g.vsync_offered = 1;
  g.disc_verify = ae_disc_verify;
  g.discs = set.discs;
  g.disc_count = 3;
  g_lnch_expected_serial = "SLUS-00001";
  RecompLauncherCSettings s{};
  s.disc_number = 2;
  static LauncherModel m;
  for (auto _ : state) {
    launcher_model_init(&m, &s, &g, set.paths[1].c_str());
    benchmark::DoNotOptimize(m.disc_verdict);
  }
  if (m.disc_verdict != 1) state.SkipWithError("the chosen disc was not accepted");
  state.SetLabel("disc 2 of 3 chosen; the verdict reads its header");
}
BENCHMARK(BM_ModelInitThreeDiscSetWithDiscVerify)->Unit(benchmark::kMicrosecond);

// One choice list's labels per call, as the fullscreen and interpolation rows build them every frame: the model is
// copied once per call, the cycle stepped until a label repeats.
void each_label_sink(const char* label, void* user) { *static_cast<size_t*>(user) += label[0]; }

void BM_EachCycleLabel(benchmark::State& state, LauncherCycleFn cycle, LauncherLabelFn label, int labels) {
  RecompLauncherCGameInfo g{};
  g.platform_label = "PLAYSTATION";
  g.interp_fps_offered = 1;
  static LauncherModel m;
  launcher_model_init(&m, nullptr, &g, nullptr);
  size_t sum = 0;
  int n = 0;
  for (auto _ : state) {
    n = launcher_model_each_cycle_label(&m, cycle, label, each_label_sink, &sum);
    benchmark::DoNotOptimize(sum);
  }
  if (n != labels) state.SkipWithError("the cycle's labels were not all enumerated");
  state.SetLabel(std::to_string(n) + " labels, a model of " + std::to_string(sizeof m) + " bytes copied");
}
BENCHMARK_CAPTURE(BM_EachCycleLabel, fullscreen, launcher_model_cycle_fullscreen, launcher_model_fullscreen_label, 3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EachCycleLabel, interpolation, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label,
                  6)
    ->Unit(benchmark::kMicrosecond);

// The poll of one frame while a job runs whose callback reports progress as fast as it can (each poll takes the
// lock against it, and most find a new report to copy).
std::atomic<bool> s_job_release{false};
int reporting_job(const char*, char* out, size_t size, char*, size_t, RecompLauncherCProgressFn progress, void* user) {
  for (unsigned i = 0; !s_job_release; ++i) progress(user, float(i % 1000) / 1000.0f, "Generating the game code");
  std::snprintf(out, size, "/discs/generated.cue");
  return 1;
}

void BM_PollWhileAJobReports(benchmark::State& state) {
  // The finished job records the prepared disc in the working folder's disc.cfg and rom.cfg: a scratch folder keeps
  // a bench run from the checkout out of it.
  struct Scratch {
    fs::path home = fs::current_path();
    char dir[32] = "/tmp/tovrik-bench-jobs-XXXXXX";
    bool made = mkdtemp(dir) != nullptr;
    Scratch() {
      if (made) fs::current_path(dir);
    }
    ~Scratch() {
      std::error_code ec;
      fs::current_path(home, ec);
      if (made) fs::remove_all(dir, ec);
    }
  } scratch;
  if (!scratch.made) {
    state.SkipWithError("no scratch folder");
    return;
  }
  RecompLauncherCGameInfo g{};
  g.platform_label = "PLAYSTATION";
  g.setup_wizard = 1;
  g.prepare_generate = reporting_job;
  static LauncherModel m;
  launcher_model_init(&m, nullptr, &g, nullptr);
  s_job_release = false;
  launcher_model_start_prepare_disc(&m, "/discs/source.cue");
  if (!m.job_running) {
    state.SkipWithError("the job did not start");
    return;
  }
  for (auto _ : state) {
    launcher_model_poll_prepare_disc(&m);
    benchmark::DoNotOptimize(m.job_progress);
  }
  s_job_release = true;
  while (m.job_running) launcher_model_poll_prepare_disc(&m);
  lm_prep_join(&m);
}
BENCHMARK(BM_PollWhileAJobReports)->Unit(benchmark::kNanosecond);

// Eight gamepad players (multitap on), each already bound to one of eight connected pads with a remembered
// profile: what every launcher frame pays after polling. The frame must not write input.ini.
void BM_SyncPsxPadSources8Players(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-pads-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  RecompLauncherCGameInfo g{};
  g.title = "Bench";
  g.platform_label = "PLAYSTATION";
  g.media_noun = "Disc";
  g.player_count = 8;
  RecompLauncherCSettings s{};
  s.multitap = 1;
  static LauncherModel m;
  launcher_model_init(&m, &s, &g, nullptr);
  LauncherGamepadInfo pads[8] = {};
  for (int i = 0; i < 8; ++i) {
    pads[i].instance_id = uint32_t(10 + i);
    std::snprintf(pads[i].name, sizeof pads[i].name, "Pad %d", i + 1);
    std::snprintf(pads[i].guid, sizeof pads[i].guid, "030000005e0400008e020000100100%02d", i);
    m.settings.input_source[i] = 2;
    std::snprintf(m.settings.gamepad_guid[i], sizeof m.settings.gamepad_guid[i], "%s", pads[i].guid);
  }
  launcher_binds_load(&m, (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
  launcher_binds_sync_psx_pad_sources(&m, pads, 8);  // the first frame learns the names
  struct stat before {};
  ::stat((dir / "input.ini").c_str(), &before);
  for (auto _ : state) {
    launcher_binds_sync_psx_pad_sources(&m, pads, 8);
    benchmark::ClobberMemory();
  }
  struct stat after {};
  ::stat((dir / "input.ini").c_str(), &after);
  if (after.st_ino != before.st_ino || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
    state.SkipWithError("a steady frame wrote input.ini");
  if (m.player_pad[7] != 17) state.SkipWithError("player 8 does not follow its pad");
  state.SetLabel("8 players, 8 pads, zero file writes");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SyncPsxPadSources8Players)->Unit(benchmark::kNanosecond);

// 10,000 records of 16 bytes, each past the end the one before left, on a 1 KiB ROM: the output grows by doubling,
// so the cost is the copying, not a reallocation per record.
void BM_IpsTenThousandRecordsPastTheEnd(benchmark::State& state) {
  const std::vector<uint8_t> rom(1024, 0x5A);
  std::vector<uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
  for (uint32_t i = 0; i < 10000; ++i) {
    const uint32_t offset = 1024 + i * 32;
    patch.insert(patch.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 16});
    patch.insert(patch.end(), 16, uint8_t(i));
  }
  patch.insert(patch.end(), {'E', 'O', 'F'});
  uint64_t out_len = 0;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_len)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  if (out_len != 1024 + 9999 * 32 + 16) state.SkipWithError("wrong output length");
  state.SetLabel("output " + std::to_string(out_len) + " bytes");
}
BENCHMARK(BM_IpsTenThousandRecordsPastTheEnd)->Unit(benchmark::kMillisecond);

}  // namespace
