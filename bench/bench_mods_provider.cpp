// A launcher page's worth of listing through the mod provider table: a scratch mods root of 100 packages with 10
// features each, every feature with an integer and a boolean option. One iteration reads what the launcher's mods
// page reads on a refresh: every package record, every feature record and every feature option record (µs per
// refresh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "mods/mod_runtime.h"
#include "recomp_launcher_mod_provider.h"

namespace fs = std::filesystem;
using namespace TovrikV4;

namespace {

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-provider-" + std::to_string(::getpid()));
  fs::path root = dir / "mods";
  bool ok = false;
  Fixture() {
    for (int p = 0; p < 100; ++p) {
      const std::string id = "pkg" + std::to_string(p);
      const fs::path folder = root / "installed" / id / "1.0.0";
      fs::create_directories(folder);
      std::string text = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Package " +
                         std::to_string(p) + "\"\nauthor = \"A\"\n\n[[target]]\ngame_id = \"*\"\n";
      for (int f = 0; f < 10; ++f) {
        const std::string fid = "f" + std::to_string(f);
        text += "\n[[feature]]\nid = \"" + fid + "\"\nname = \"Feature " + fid + "\"\ndefault_enabled = " +
                (f % 2 ? "true" : "false") + "\n";
        text += "\n[[option]]\nfeature = \"" + fid + "\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\n"
                "max = 9\ndefault = 1\n";
        text += "\n[[option]]\nfeature = \"" + fid + "\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n"
                "default = \"false\"\n";
      }
      std::ofstream(folder / "manifest.toml") << text;
    }
    std::string error;
    ok = mod_runtime_initialize(root, "SLUS-00001", 0x80010000u, "", &error);
    if (!ok) std::fprintf(stderr, "bench_mods_provider: %s\n", error.c_str());
  }
  ~Fixture() { fs::remove_all(dir); }
};

void BM_ProviderPageRefresh(benchmark::State& state) {
  static Fixture fixture;
  if (!fixture.ok) {
    state.SkipWithError("start-up failed");
    return;
  }
  const RecompLauncherCModProvider* t = mod_runtime_launcher_provider();
  static RecompLauncherCModPackage package;
  static RecompLauncherCModFeature feature;
  static RecompLauncherCModOption option;
  for (auto _ : state) {
    int filled = 0;
    const int packages = t->package_count(t->user);
    for (int i = 0; i < packages; ++i) filled += t->package_get(t->user, i, &package);
    const int features = t->feature_count(t->user);
    for (int i = 0; i < features; ++i) {
      if (!t->feature_get(t->user, i, &feature)) continue;
      ++filled;
      for (int o = 0; o < feature.option_count; ++o)
        filled += t->feature_option_get(t->user, feature.package_id, feature.id, o, &option);
    }
    benchmark::DoNotOptimize(filled);
  }
}
BENCHMARK(BM_ProviderPageRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
