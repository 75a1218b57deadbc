// Package archive costs: inflate_deflate of one 64 MiB raw DEFLATE stream (zlib's default level over mixed text
// and binary data) in MB/s of output, beside zlib's own inflate of the same stream, with the ratio of the two from
// one run (ours / zlib's time); and install_archive of a 200 MiB package of 100 files (seconds), every entry
// decoded, checked, written and committed to disk before the one rename.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "disc/disc_checksum.h"
#include "modpkg/mod_archive.h"
#include "modpkg/mod_package_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text runs mixed with noise and repeats: compresses about 3:1, every block kind of zlib's encoder in use.
Bytes mixed_data(size_t n, uint32_t seed) {
  // A fixed seed makes the data repeat from run to run.
  std::mt19937 rng(seed);
  static const char* words[] = {"package ", "archive ", "feature ", "option ", "the ", "\n", "overlay ", "disc "};
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    // One draw in four gives 64 noise bytes, one in four a run of 100 to 299 equal bytes, and the
    // other half 40 words of text.
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(rng()));
        break;
      case 1: b.insert(b.end(), 100 + rng() % 200, static_cast<uint8_t>(rng())); break;
      default:
        for (int i = 0; i < 40; ++i) {
          const char* w = words[rng() % 8];
          while (*w) b.push_back(static_cast<uint8_t>(*w++));
        }
    }
  }
  // The last chunk may overshoot n, so the tail is cut off.
  b.resize(n);
  return b;
}

Bytes raw_deflate(const Bytes& data, int level) {
  z_stream z{};
  // Negative window bits select raw DEFLATE with no zlib header or trailer, the form that ZIP
  // entries hold and that zlib_inflate expects.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. With this much room a single Z_FINISH call
  // completes, so no output loop is needed; the excess is trimmed by total_out.
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `out` must already have the plain size, as nothing here grows it. The result is true only if the
// end of the stream was reached, so a stream that does not fit returns false.
bool zlib_inflate(const Bytes& in, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Members initialise in declaration order, so `plain` must stay before `packed`, which is
// compressed from it.
struct Stream {
  Bytes plain, packed;
  Stream() : plain(mixed_data(64u << 20, 1)), packed(raw_deflate(plain, Z_DEFAULT_COMPRESSION)) {}
};

// Built on the first call and then shared by both inflate benchmarks, which call it before their
// timed loops.
const Stream& stream() {
  static const Stream s;
  return s;
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_InflateDeflate(benchmark::State& state) {
  const Stream& s = stream();
  Bytes out;
  for (auto _ : state) {
    if (!TovrikV4::inflate_deflate(s.packed.data(), s.packed.size(), s.plain.size(), out))
      state.SkipWithError("inflate_deflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.plain.size()));
  Bytes zout(s.plain.size());
  // Each decoder is timed once more, back to back, outside the measured loop. 300 ms against 200
  // ms would give a ratio of 1.5, so above 1 means slower than zlib.
  const double ours = seconds_of([&] { TovrikV4::inflate_deflate(s.packed.data(), s.packed.size(), s.plain.size(), out); });
  const double theirs = seconds_of([&] { zlib_inflate(s.packed, zout); });
  state.counters["ratio_vs_zlib"] = ours / theirs;
  state.counters["compression"] = static_cast<double>(s.plain.size()) / static_cast<double>(s.packed.size());
}
BENCHMARK(BM_InflateDeflate)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const Stream& s = stream();
  Bytes out(s.plain.size());
  for (auto _ : state) {
    if (!zlib_inflate(s.packed, out)) state.SkipWithError("zlib inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.plain.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// Low byte first, as ZIP requires: put32 of 0x04034B50 writes 50 4B 03 04.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A ZIP of `files` deflated entries (zlib level 1) plus the manifest.
Bytes package_zip(int files, size_t file_size) {
  Bytes out, central;
  int count = 0;
  // Appends one entry to `out` (local header, name, data) and its matching record to `central`,
  // which is held back until all entries are written.
  auto add = [&](const std::string& name, const Bytes& data) {
    const Bytes packed = raw_deflate(data, 1);
    const uint32_t crc = crc32_compute(data.data(), data.size());
    // Taken before anything is appended, so it points at this entry's local header; the central
    // record stores it below.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // The two headers share most fields in the same order, so one loop writes both and `c` adds
    // what only the central record has.
    for (Bytes* b : {&out, &central}) {
      const bool c = b == &central;
      put32(*b, c ? 0x02014B50 : 0x04034B50);
      // The high byte 3 marks a Unix creator, which gives the file mode written further down its
      // meaning.
      if (c) put16(*b, 0x031E);
      put16(*b, 20);
      put16(*b, 0);
      // Method 8 is DEFLATE; the next 32 bits are the time and date, left at zero.
      put16(*b, 8);
      put32(*b, 0);
      put32(*b, crc);
      put32(*b, static_cast<uint32_t>(packed.size()));
      put32(*b, static_cast<uint32_t>(data.size()));
      put16(*b, static_cast<uint32_t>(name.size()));
      put16(*b, 0);
      if (c) {
        // Comment length, disk number and internal attributes, 16 bits each.
        put16(*b, 0);
        put16(*b, 0);
        put16(*b, 0);
        // The upper half of the external attributes holds the Unix mode: a regular file,
        // rw-r--r--.
        put32(*b, 0100644u << 16);
        put32(*b, offset);
      }
      b->insert(b->end(), name.begin(), name.end());
      if (!c) b->insert(b->end(), packed.begin(), packed.end());
    }
    ++count;
  };
  const std::string manifest = "format_version = 11\nid = \"big\"\nversion = \"1.0.0\"\nname = \"Big\"\n"
                               "[[target]]\ngame_id = \"SLUS-00001\"\n";
  add("manifest.toml", Bytes(manifest.begin(), manifest.end()));
  // A seed per file gives each entry different contents.
  for (int i = 0; i < files; ++i) add("data/file" + std::to_string(i) + ".bin", mixed_data(file_size, 100 + i));
  // The central directory starts where the last entry ends; the end record needs this offset, so
  // it is read before `central` is appended.
  const uint32_t dir_offset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054B50);
  // Two 16-bit disk numbers written as one zero word.
  put32(out, 0);
  // Entries on this disk, then in total: 101 for 100 files and the manifest, well within 16 bits.
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

void BM_InstallArchive200MiB(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id keeps simultaneous runs in separate folders.
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-archive-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 100 files of 2 MiB make the 200 MiB of unpacked data; building the archive stays outside the
  // timed loop.
  const Bytes zip = package_zip(100, 2u << 20);
  const fs::path zip_path = dir / "big.zip";
  if (std::FILE* f = std::fopen(zip_path.c_str(), "wb")) {
    std::fwrite(zip.data(), 1, zip.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    // Every pass must install into an empty root, so removing the previous install and creating
    // the manager are kept off the clock.
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dir / "mods", ec);
    TovrikV4::ModPackageManager m(dir / "mods");
    state.ResumeTiming();
    std::string error;
    if (!m.install_archive(zip_path, nullptr, nullptr, &error)) state.SkipWithError(error.c_str());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
// The count is fixed at two, since each pass writes the whole package to disk.
BENCHMARK(BM_InstallArchive200MiB)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
