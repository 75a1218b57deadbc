// TovrikV4::regional::identify on a 700 MB payload: the boot serial is read, then the payload is hashed once per
// catalog profile with that serial and size. Reported as payload megabytes per second of identification.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "disc_fixture.h"
#include "host/host_regional.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPayloadBytes = 700ull * 1000 * 1000;

// A 2048-byte-sector image whose first sectors are a PS1 data track booting SLUS_000.01, padded with patterned
// bytes (not a sparse hole, which would read for free) to 700 MB; removed at exit.
struct Payload {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-regional-" + std::to_string(::getpid()));
  fs::path iso = dir / "big.iso";
  Payload() {
    fs::create_directories(dir);
    std::ofstream out(iso, std::ios::binary);
    const std::vector<uint8_t> head = disc_fixture::iso_user_sectors(disc_fixture::kMinSectors);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 131 + 7);
    for (uint64_t at = head.size(); at < kPayloadBytes;) {
      const uint64_t n = std::min<uint64_t>(chunk.size(), kPayloadBytes - at);
      out.write(chunk.data(), std::streamsize(n));
      at += n;
    }
  }
  ~Payload() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// `profiles` entries with the payload's serial and size; only the last carries the right digest, so each one
// before it costs a whole hash too.
void BM_IdentifyPayload(benchmark::State& state) {
  static Payload payload;
  namespace rg = TovrikV4::regional;
  rg::root = payload.dir;
  rg::profiles.clear();
  const int count = int(state.range(0));
  for (int i = 0; i < count; ++i)
    rg::profiles.push_back({"SLUS-00001", std::string(64, i + 1 == count ? 'f' : 'e'), int64_t(kPayloadBytes),
                            payload.dir / ("backend" + std::to_string(i))});
  for (auto _ : state) benchmark::DoNotOptimize(rg::identify(payload.iso, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
  state.SetLabel(std::to_string(count) + " profile(s) pass serial and size; MB/s of payload identified");
}
BENCHMARK(BM_IdentifyPayload)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
