// The mod runtime's donor media loader on a full-size Mode 2 disc: a raw image of 300000 sectors (about 700 MB,
// TOVRIK_BENCH_MODE2_SECTORS for another count) loaded as "psx-mode2" (every sector read and checked, 2336 bytes
// kept, SHA-256 over the result), against SHA-256 alone over the same bytes in memory. Both report MB/s of loaded
// bytes; the difference is what reading and checking the image costs on top of the digest.
#include "disc/disc_checksum.h"
#include "disc/disc_fixture.h"
#include "mods/mod_media.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint32_t sector_count() {
  const char* v = std::getenv("TOVRIK_BENCH_MODE2_SECTORS");
  const long n = v ? std::atol(v) : 0;
  return n >= 17 ? uint32_t(n) : 300000u;
}

// The image, written once in 2352-byte sectors (ISO9660 descriptor at 16, the rest a pattern), with the digest of
// its Mode 2 payload; removed at exit.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-mods-" + std::to_string(::getpid()));
  fs::path image = dir / "donor.bin";
  uint32_t sectors = sector_count();
  std::string sha;
  Fixture() {
    using namespace disc_fixture;
    fs::create_directories(dir);
    std::vector<uint8_t> head = iso_user_sectors(kMinSectors);
    const uint8_t block[4] = {0x00, 0x08, 0x08, 0x00};
    std::memcpy(&head[16 * kUser + 128], block, 4);
    put733(&head[16 * kUser + 80], sectors);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::FILE* f = std::fopen(image.c_str(), "wb");
    std::vector<uint8_t> user(kUser);
    for (uint32_t lba = 0; lba < sectors; ++lba) {
      if (lba < kMinSectors)
        std::memcpy(user.data(), &head[size_t(lba) * kUser], kUser);
      else
        for (uint32_t i = 0; i < kUser; ++i) user[i] = uint8_t(lba * 7 + i * 13);
      const std::vector<uint8_t> raw = raw_sectors(user, lba, 2);
      std::fwrite(raw.data(), 1, raw.size(), f);
      psx_sha256_update(&ctx, raw.data() + 16, kRaw - 16);
    }
    std::fclose(f);
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    sha = hex;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  uint64_t bytes() const { return uint64_t(sectors) * 2336; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LoadModMediaMode2(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    TovrikV4::ModMediaBytes out;
    std::string error;
    if (!TovrikV4::load_mod_media(f.image.string(), "psx-mode2", f.bytes(), f.sha, out, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes()));
}
BENCHMARK(BM_LoadModMediaMode2)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Sha256InMemory(benchmark::State& state) {
  Fixture& f = fixture();
  TovrikV4::ModMediaBytes out;
  std::string error;
  if (!TovrikV4::load_mod_media(f.image.string(), "psx-mode2", f.bytes(), f.sha, out, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  uint8_t d[32];
  for (auto _ : state) {
    psx_sha256_compute(out->data(), out->size(), d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes()));
}
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
