// What plugins' disc data costs the title's reads and the plugins' own: iso_read_sector over the image's sectors
// with no extent and with 16 one-sector extents appended (every read asks the extent hook first), and
// psx_mod_read_disc_file of a 64 MiB file replaced during activation (appended sectors, the rewritten record).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_fixture.h"
#include "disc/iso_flat.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_plan.h"
#include "mods/psx_mod_plugin.h"

// Measures disc access after a plugin has changed the disc's contents. Both benchmarks go through
// activate(), which installs a plan with one plugin and one resource, then runs the plugin's
// callback through this function. The callback takes no arguments, so activate() passes the
// request in g_extents and g_replace, which must be set before activation. The image and both
// buffers live in a static fixture, so they stay valid until process exit.
extern "C" void mod_runtime_activate_plugins(void);

namespace {

namespace fs = std::filesystem;
namespace df = disc_fixture;
constexpr uint32_t kImageSectors = 64;
constexpr uint32_t kBigFile = 64u << 20;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-mods-disc-" + std::to_string(::getpid()));
  fs::path image = dir / "disc.bin";
  std::shared_ptr<std::vector<uint8_t>> resource = std::make_shared<std::vector<uint8_t>>(16 * 2336, 0);
  std::vector<uint8_t> big = std::vector<uint8_t>(kBigFile);
  Fixture() {
    fs::create_directories(dir);
    // The original file is 100 bytes; its 64 MiB replacement needs 32768 sectors of 2048 bytes and
    // cannot fit in its place.
    df::write_file(image, df::raw_sectors(df::iso_image({{"BIG.BIN", std::vector<uint8_t>(100, 1)}}), 0, 2));
    // A 2336-byte Mode 2 sector opens with a 4-byte subheader stored twice, so the submode byte is
    // set in both copies: for sector 1 at offsets 2338 and 2342.
    for (size_t s = 0; s < 16; ++s) (*resource)[s * 2336 + 2] = (*resource)[s * 2336 + 6] = 0x08;
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31 >> 5);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

int g_extents = 0;
bool g_replace = false;
void on_activation() {
  uint32_t lba = 0;
  // Extent k is one sector at k * 2336 in the resource. The last, k = 15, starts at 35040 and ends
  // at 37376, the resource's full length, so g_extents must not exceed 16.
  for (int k = 0; k < g_extents; ++k) psx_mod_append_disc_extent("data", uint64_t(k) * 2336, 1, &lba);
  if (g_replace) psx_mod_replace_disc_file("BIG.BIN", fixture().big.data(), kBigFile, &lba);
}

void activate(int extents, bool replace) {
  // The static initializer registers the plugin once per process, however often activate() runs.
  static const bool registered = psx_mod_register_activation_plugin("bench.disc", on_activation) == 1;
  (void)registered;
  Fixture& f = fixture();
  TovrikV4::RuntimeMods& m = mods_test::plan_with_plugin("bench.disc", "bench");
  TovrikV4::ModResolution::Resource r;
  r.package = "bench";
  r.feature = "main";
  r.id = "data";
  r.data = f.resource;
  m.plan.resources = {r};
  m.source_disc_path = f.image;
  m.disc_patches_enabled = true;
  g_extents = extents;
  g_replace = replace;
  mod_runtime_activate_plugins();
}

void BM_IsoReadSector(benchmark::State& state) {
  activate(int(state.range(0)), false);
  void* h = iso_open(fixture().image.c_str());
  uint8_t buf[2048];
  int32_t lba = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iso_read_sector(h, lba, buf, sizeof buf));
    lba = (lba + 1) % int32_t(kImageSectors);
  }
  iso_close(h);
  state.SetItemsProcessed(int64_t(state.iterations()));
  // Shows in the results how many extents were really in place, since the callback ignores the
  // append result.
  state.counters["extents"] = double(TovrikV4::runtime_mods().disc_extents.size());
}
BENCHMARK(BM_IsoReadSector)->Arg(0)->Arg(16);

void BM_ReplacedFileRead(benchmark::State& state) {
  activate(0, true);
  // Without this check, reads of the 100-byte original would be reported as 64 MiB each.
  if (TovrikV4::runtime_mods().file_images.size() != 1) {
    state.SkipWithError("the replacement was refused");
    return;
  }
  std::vector<uint8_t> out(kBigFile);
  for (auto _ : state) {
    uint32_t n = 0;
    benchmark::DoNotOptimize(psx_mod_read_disc_file("BIG.BIN", out.data(), kBigFile, &n));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBigFile);
}
BENCHMARK(BM_ReplacedFileRead)->Unit(benchmark::kMillisecond);

}  // namespace
