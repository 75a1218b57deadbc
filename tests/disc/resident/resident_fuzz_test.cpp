// Bounded, repeatable fuzzing of the resident pack cache reader: real cache files written by a preparation,
// mutated (bit flips, counts and sizes set to extremes, truncation and extension) and read back. The test passes
// by not crashing; CI runs it under AddressSanitizer and UndefinedBehaviorSanitizer. Longer runs: the libFuzzer
// target in resident_fuzz/ (scripts/fuzz-resident).
#include "disc/disc_fixture.h"
#include "disc/resident/resident_fixture.h"
#include "disc/resident/resident_fuzz_one.h"

#include <random>

using namespace resfix;

namespace {
int empty_and_small(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t, int, void*) {
  return psx_resident_emit(sink, file, 1, nullptr, nullptr, 0) && psx_resident_emit(sink, file, 2, nullptr, data, 7);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = uint8_t(v >> (8 * k));
}
}  // namespace

TEST_F(ResidentTest, MutatedCacheFilesNeverCrashTheReader) {
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(3000, 1)}, {"B.BIN", pattern_bytes(100, 2)},
                             {"C.BIN", pattern_bytes(3000, 1)}});
  mount(dir / "d.iso");
  Request r;
  r.files = {{"A.BIN"}, {"B.BIN"}, {"C.BIN"}};
  r.derive = empty_and_small;
  ASSERT_NE(r.prepare(), nullptr);
  Bytes seed;
  for (const auto& e : fs::recursive_directory_iterator(cache))
    if (e.path().extension() == ".pack") seed = disc_fixture::read_file(e.path());
  ASSERT_GT(seed.size(), 300u);
  resident_fuzz_one(seed.data(), seed.size());

  std::mt19937 rng(7);
  const size_t fields[] = {12, 16, 20, 56, 60, 64, 68, 72, 76, 80};  // counts, S, the first file record
  const uint32_t extremes[] = {0, 1, 2047, 2048, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const uint32_t F = seed[12], D = seed[16], B = seed[20];
  ASSERT_EQ(F, 3u);
  ASSERT_EQ(D, 6u);
  ASSERT_EQ(B, 5u) << "A and C share their blobs, the empty blob is stored once";
  const size_t blobs_at = 64 + 20 * F + 28 * D, tables_end = blobs_at + 48 * B + 32;
  for (int round = 0; round < 1500; ++round) {
    Bytes b = seed;
    switch (rng() % 5) {
      case 0:  // a few bit flips anywhere
        for (int k = 0, n = 1 + int(rng() % 4); k < n; k++) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:  // bit flips in the header and tables (the fuzz case reseals their digest)
        for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) b[rng() % tables_end] ^= uint8_t(1u << (rng() % 8));
        break;
      case 2:  // a header or record field set to an extreme
        put32(b, fields[rng() % std::size(fields)], extremes[rng() % std::size(extremes)]);
        break;
      case 3:  // a blob record's offset or size set to an extreme
        put32(b, blobs_at + 48 * (rng() % B) + (rng() % 2 ? 0 : 8), extremes[rng() % std::size(extremes)]);
        break;
      default:  // truncation or extension
        b.resize(rng() % (b.size() + 64));
        break;
    }
    resident_fuzz_one(b.data(), b.size());
  }
}
