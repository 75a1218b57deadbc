// Mod resolution at scale. BM_WriteCollisionCheck: the plan-wide checks over N guarded writes on the main
// executable (4-byte guards side by side, every fourth one shadowed by an agreeing sparse write at the same place,
// so each newcomer has neighbours to compare with); aim under 100 ms for 20,000. BM_Resolve: resolve over 200
// scanned packages, each default-on with two literal patches, an integer option feeding a third, and a dependency
// on its predecessor. Both in ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "modpkg/mod_package_manager.h"
#include "mods/mod_resolve.h"

namespace fs = std::filesystem;
using namespace TovrikV4;

namespace {

ModResolution many_writes(int count) {
  ModResolution plan;
  for (int i = 0; i < count; ++i) {
    ModResolution::Write w;
    w.address = 0x80010000u + uint64_t(i / 2) * 4;
    w.expected = {uint8_t(i), 1, 2, 3};
    w.package = "p" + std::to_string(i % 50);
    w.feature = "f";
    if (i % 2 == 0) {
      w.replacement = {uint8_t(i), 9, 9, 3};
    } else {
      w.fields = {{1, {9, 9}}};  // agrees with the whole write at its address
      w.expected[0] = uint8_t(i - 1);
    }
    plan.writes.push_back(std::move(w));
  }
  return plan;
}

void BM_WriteCollisionCheck(benchmark::State& state) {
  const ModResolution base = many_writes(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ModResolution plan = base;
    state.ResumeTiming();
    mod_check_plan(plan);
    if (!plan.errors.empty()) state.SkipWithError(plan.errors.front().c_str());
    benchmark::DoNotOptimize(plan.writes.size());
  }
}
BENCHMARK(BM_WriteCollisionCheck)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

struct Root {
  fs::path dir = fs::temp_directory_path() / ("tovrik-bench-resolve-" + std::to_string(::getpid()));
  ModPackageManager m{dir};
  Root() {
    for (int i = 0; i < 200; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "pkg%03d", i);
      const fs::path folder = dir / "installed" / id / "1.0.0";
      fs::create_directories(folder);
      std::ofstream out(folder / "manifest.toml");
      const uint32_t base = 0x80100000u + uint32_t(i) * 0x100;
      out << "format_version = 11\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \"" << id << "\"\n"
          << "\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
          << "\n[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
          << "default = 7\n";
      if (i > 0) out << "\n[[dependency]]\nid = \"pkg" << (i < 11 ? "00" : i < 101 ? "0" : "") << i - 1 << "\"\n";
      for (int k = 0; k < 2; ++k)
        out << "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " << base + uint32_t(k) * 16
            << "\nexpected = \"00000000\"\nreplace = \"01020304\"\n";
      out << "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " << base + 64
          << "\nexpected = \"00000000\"\nreplace_from = { option = \"o\", encoding = \"u16le\", offset = 0 }\n";
    }
    std::string error;
    if (!m.scan(&error) || !m.ignored_manifests.empty()) std::fprintf(stderr, "scan failed: %s\n", error.c_str());
  }
  ~Root() { fs::remove_all(dir); }
};

void BM_Resolve(benchmark::State& state) {
  static Root root;
  for (auto _ : state) {
    const ModResolution plan = root.m.resolve("SLUS-00001", "", std::string(64, 'd'), false);
    if (!plan.ok || plan.packages.size() != 200) {
      state.SkipWithError(plan.errors.empty() ? "wrong package count" : plan.errors.front().c_str());
      break;
    }
    benchmark::DoNotOptimize(plan.writes.size());
  }
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond);

}  // namespace
