// CHD reading costs: sequential raw-sector throughput per codec, and the latency of a read that must decode a
// new hunk (a double-speed drive needs 150 sectors a second: one 8-frame hunk every 53 ms is the floor).
// The image is made at start-up by chdman from a synthetic 20-second disc (data and audio).
#include "disc/chd_disc.h"
#include "platform/plat_process.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDataSectors = 1200;
constexpr uint32_t kAudioSectors = 300;

// Removed at exit with everything made in it.
struct BenchDir {
  fs::path path;
  ~BenchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

fs::path bench_dir() {
  static BenchDir dir{[] {
    fs::path d = fs::temp_directory_path() / ("tovrik-bench-chd-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::mt19937 rng(1);
    std::vector<uint8_t> bin(size_t(kDataSectors) * 2352);
    for (uint32_t i = 0; i < kDataSectors; i++) {
      uint8_t* s = &bin[size_t(i) * 2352];
      static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
      std::memcpy(s, sync, 12);
      s[15] = 2;
      // Game data mixes tables and text (compressible) with already-compressed movies and audio (not).
      for (int k = 16; k < 2352; k++) s[k] = (i % 4 == 0) ? uint8_t(rng()) : uint8_t((i * 7 + k / 16) ^ (k & 3));
    }
    std::ofstream(d / "data.bin", std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), bin.size());
    std::vector<uint8_t> audio(size_t(kAudioSectors) * 2352);
    for (size_t i = 0; i + 1 < audio.size(); i += 2) {
      int16_t v = int16_t((i * 37 % 4000) * 4 - 8000);
      audio[i] = uint8_t(v);
      audio[i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    std::ofstream(d / "audio.bin", std::ios::binary).write(reinterpret_cast<const char*>(audio.data()), audio.size());
    std::ofstream(d / "disc.cue") << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                     "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    return d;
  }()};
  return dir.path;
}

// The CHD for `codec` ("cdlz", "cdzl", "cdfl" or "none"), made once.
bool open_chd(const char* codec, PS1::CHDState* s, std::string* err) {
  fs::path chd = bench_dir() / (std::string(codec) + ".chd");
  if (!fs::exists(chd)) {
    PlatRunResult r = plat_run({"chdman", "createcd", "-f", "-c", codec, "-i", (bench_dir() / "disc.cue").string(),
                                "-o", chd.string()},
                               PlatSpawnOptions{}, nullptr, nullptr, 120000);
    if (r.exit_code != 0) {
      *err = "chdman createcd failed " + r.error;
      return false;
    }
  }
  return s->Open(chd, err);
}

const char* const kCodecs[] = {"cdlz", "cdzl", "cdfl", "none"};

// Opens the image of the benchmark's codec argument and labels the run with it; false (run skipped) on failure.
bool open_for(benchmark::State& state, PS1::CHDState* s) {
  const char* codec = kCodecs[state.range(0)];
  state.SetLabel(codec);
  std::string err;
  if (open_chd(codec, s, &err)) return true;
  state.SkipWithError(err.c_str());
  return false;
}

void BM_ChdSequentialRaw(benchmark::State& state) {
  PS1::CHDState s;
  if (!open_for(state, &s)) return;
  uint8_t buf[2352];
  uint64_t sectors = 0;
  for (auto _ : state) {
    for (uint32_t lba = 0; lba < s.total_sectors; lba++)
      if (!s.ReadRawSector(lba, buf)) state.SkipWithError("read failed");
    sectors += s.total_sectors;
    s.cached_hunk = -1;  // start the next pass cold
  }
  state.SetBytesProcessed(int64_t(sectors) * 2352);
  state.counters["sectors/s"] = benchmark::Counter(double(sectors), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChdSequentialRaw)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Every iteration reads from another hunk, so each read pays one hunk decode.
void BM_ChdHunkLatency(benchmark::State& state) {
  PS1::CHDState s;
  if (!open_for(state, &s)) return;
  uint8_t buf[2352];
  uint32_t lba = 0;
  for (auto _ : state) {
    lba = (lba + s.frames_per_hunk * 7) % s.total_sectors;
    if (!s.ReadRawSector(lba, buf)) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_ChdHunkLatency)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
