// Mod package manager costs: read_manifest of a large feature-style manifest (50 features of 10 options each, in
// microseconds per manifest: every start reads every catalogued package), beside the TOML library's parse of the
// same text alone, which is most of it; and read_manifest of a package with one 64 MiB file overlay, whose payload
// is read and hashed at every read, beside psx_sha256_compute alone over the same bytes (the ratio is the cost of
// reading the file and the manifest around the hash); scan of a mods root of 200 packages in 3 versions each,
// save_state of 1,000 selections, and effective_selections over 200 packages of 10 requirements each, which the
// launcher asks for on every query (milliseconds each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <toml.hpp>

#include "disc/disc_checksum.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"

namespace {

// A scratch folder of this process, removed at exit.
struct BenchDir {
  std::filesystem::path dir;
  BenchDir() {
    dir = std::filesystem::temp_directory_path() / ("tovrik-bench-modpkg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

BenchDir& bench_dir() {
  static BenchDir d;
  return d;
}

void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Ten options per feature, cycling through the four types so every reader path runs.
std::string wide_manifest(int features, int options_per_feature) {
  std::string t = "format_version = 11\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\n"
                  "[[target]]\ngame_id = \"SLUS-00001\"\n";
  for (int f = 0; f < features; ++f)
    t += "[[feature]]\nid = \"f" + std::to_string(f) + "\"\nname = \"Feature " + std::to_string(f) +
         "\"\ndescription = \"A feature of the benchmark\"\ndefault_enabled = true\n";
  for (int f = 0; f < features; ++f) {
    for (int o = 0; o < options_per_feature; ++o) {
      t += "[[option]]\nfeature = \"f" + std::to_string(f) + "\"\nid = \"o" + std::to_string(o) +
           "\"\nlabel = \"Option " + std::to_string(o) + "\"\n";
      switch (o % 4) {
        case 0: t += "type = \"boolean\"\ndefault = \"true\"\n"; break;
        case 1: t += "type = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = 50\n"; break;
        case 2: t += "type = \"decimal\"\nmin = 0\nmax = 4\ndefault = \"1.5\"\n"; break;
        default:
          t += "type = \"choice\"\ndefault = \"mid\"\nchoices = [{ value = \"low\", label = \"Low\" }, "
               "{ value = \"mid\", label = \"Mid\" }, { value = \"high\", label = \"High\" }]\n";
      }
    }
  }
  return t;
}

void BM_ReadManifest50x10(benchmark::State& state) {
  const auto path = bench_dir().dir / "wide" / "manifest.toml";
  write(path, wide_manifest(50, 10));
  std::string error;
  for (auto _ : state) {
    TovrikV4::ModPackage p;
    if (!TovrikV4::ModPackageManager::read_manifest(path, p, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(p.options.data());
  }
}
BENCHMARK(BM_ReadManifest50x10)->Unit(benchmark::kMicrosecond);

void BM_TomlParseOnly50x10(benchmark::State& state) {
  const std::string text = wide_manifest(50, 10);
  for (auto _ : state) {
    std::istringstream in(text);
    const auto root = toml::parse<toml::discard_comments, std::map, std::vector>(in, "manifest.toml");
    benchmark::DoNotOptimize(&root);
  }
}
BENCHMARK(BM_TomlParseOnly50x10)->Unit(benchmark::kMicrosecond);

constexpr size_t kOverlayBytes = 64u << 20;

std::string overlay_payload() {
  std::string bytes(kOverlayBytes, '\0');
  uint32_t x = 0x12345678;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

void BM_ReadManifest64MiBOverlay(benchmark::State& state) {
  const auto dir = bench_dir().dir / "overlay";
  const std::string payload = overlay_payload();
  write(dir / "big.bin", payload);
  const std::string disc(64, 'd');
  write(dir / "manifest.toml",
        "format_version = 11\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\n[[target]]\n"
        "game_id = \"SLUS-00001\"\ndisc_sha256 = \"" + disc + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
        "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"big.bin\"\nsha256 = \"" +
            TovrikV4::fingerprint_text(payload) + "\"\n");
  std::string error;
  for (auto _ : state) {
    TovrikV4::ModPackage p;
    if (!TovrikV4::ModPackageManager::read_manifest(dir / "manifest.toml", p, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(p.overlays.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kOverlayBytes));
}
BENCHMARK(BM_ReadManifest64MiBOverlay)->Unit(benchmark::kMillisecond);

void BM_Sha256Alone64MiB(benchmark::State& state) {
  const std::string payload = overlay_payload();
  uint8_t digest[32];
  for (auto _ : state) {
    psx_sha256_compute(payload.data(), payload.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kOverlayBytes));
}
BENCHMARK(BM_Sha256Alone64MiB)->Unit(benchmark::kMillisecond);

// A small feature-style manifest, as most installed packages are.
std::string small_manifest(const std::string& id, const std::string& version) {
  return "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
         "\"\n[[target]]\ngame_id = \"SLUS-00001\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
         "default_enabled = true\n[[feature]]\nid = \"extra\"\nname = \"Extra\"\n"
         "[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\n"
         "max = 10\ndefault = 5\n"
         "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\n"
         "replace_from = { option = \"level\", encoding = \"u8\" }\n";
}

void BM_Scan200x3(benchmark::State& state) {
  const auto root = bench_dir().dir / "scan";
  if (!std::filesystem::exists(root)) {
    for (int i = 0; i < 200; ++i) {
      const std::string id = "pkg" + std::to_string(i);
      for (const char* v : {"1.0.0", "1.1.0", "2.0.0"})
        write(root / "installed" / id / v / "manifest.toml", small_manifest(id, v));
    }
  }
  TovrikV4::ModPackageManager m(root);
  std::string error;
  for (auto _ : state) {
    if (!m.scan(&error) || m.catalog.size() != 200) {
      state.SkipWithError("scan failed");
      break;
    }
  }
}
BENCHMARK(BM_Scan200x3)->Unit(benchmark::kMillisecond);

void BM_SaveState1000(benchmark::State& state) {
  TovrikV4::ModPackageManager m(bench_dir().dir / "save");
  for (int i = 0; i < 1000; ++i) {
    TovrikV4::ModSelection& s = m.selections["pkg" + std::to_string(i)];
    s.enabled = true;
    s.version = "1.0.0";
    TovrikV4::ModFeatureSelection& f = s.features["main"];
    f.enabled = true;
    f.enabled_set = true;
    f.values["level"] = std::to_string(i % 10);
  }
  std::string error;
  for (auto _ : state) {
    if (!m.save_state(&error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}
BENCHMARK(BM_SaveState1000)->Unit(benchmark::kMillisecond);

// 200 catalogued packages whose default-on feature requires one feature in each of the next ten packages (by id
// order), so every call switches 2,000 features on implicitly; the feature that each requirement reaches also
// needs a sibling by constraint. Built in memory: only the computation is timed.
void BM_EffectiveSelections200x10(benchmark::State& state) {
  TovrikV4::ModPackageManager m;
  auto id_of = [](int i) { return "pkg" + std::to_string(1000 + i % 200); };
  for (int i = 0; i < 200; ++i) {
    TovrikV4::ModPackage p;
    p.format_version = 11;
    p.id = id_of(i);
    p.version = "1." + std::to_string(i % 7) + ".0";
    TovrikV4::ModFeature main;
    main.id = "main";
    main.name = "Main";
    main.default_enabled = true;
    p.features.push_back(main);
    for (int k = 0; k < 10; ++k) {
      TovrikV4::ModFeature f;
      f.id = "r" + std::to_string(k);
      f.name = f.id;
      p.features.push_back(f);
      TovrikV4::ModFeatureRequirement r;
      r.feature = "main";
      r.package = id_of(i + 1 + k);
      r.version = "^1.0.0";
      r.requires_feature = "r" + std::to_string(k);
      p.requirements.push_back(r);
    }
    TovrikV4::ModFeature side;
    side.id = "side";
    side.name = "Side";
    p.features.push_back(side);
    TovrikV4::ModConstraint c;
    c.feature = "r0";
    c.kind = TovrikV4::kModConstraintRequiresFeature;
    c.requires_feature = "side";
    p.constraints.push_back(c);
    m.catalog[p.id][p.version] = p;
    m.selections[p.id].version = p.version;
  }
  std::vector<TovrikV4::ModResolution::ImplicitFeature> implicit;
  std::vector<TovrikV4::ModResolution::Diagnostic> diagnostics;
  for (auto _ : state) {
    implicit.clear();
    diagnostics.clear();
    const auto effective = m.effective_selections(&implicit, &diagnostics, nullptr);
    benchmark::DoNotOptimize(effective.size());
    if (implicit.size() != 2000 || !diagnostics.empty()) {
      state.SkipWithError("unexpected effective selections");
      break;
    }
  }
}
BENCHMARK(BM_EffectiveSelections200x10)->Unit(benchmark::kMillisecond);

}  // namespace
