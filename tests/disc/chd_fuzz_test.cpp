// Bounded, repeatable fuzzing of the CHD open and read paths: real chdman images and a hand-built one, mutated
// (bit flips, header fields set to extremes, truncation) and fed to the reader. The test passes by not crashing;
// CI runs it under AddressSanitizer and UndefinedBehaviorSanitizer. Longer runs: the libFuzzer target in chd_fuzz/.
#include "disc/chd_fuzz_one.h"
#include "disc/chd_test_fixture.h"
#include "support/test_tmp.h"

using namespace chdfix;

TEST(ChdFuzz, MutatedImagesNeverCrashTheReader) {
  fs::path dir = tovrik_test_dir();
  std::mt19937 rng(2024);
  Bytes bin(96 * 2352);
  for (uint32_t i = 0; i < 96; i++) make_data_sector(&bin[i * 2352], i, i < 48 ? 2 : 1, rng);
  Bytes audio(40 * 2352);
  for (uint32_t i = 0; i < 40; i++) make_audio_sector(&audio[i * 2352], i);
  write_file(dir / "d.bin", bin);
  write_file(dir / "a.bin", audio);
  write_file(dir / "d.cue", std::string("FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"a.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                        "    INDEX 01 00:00:02\n"));
  std::vector<Bytes> seeds;
  for (const char* codec : {"cdlz,cdzl,cdfl", "none"}) {
    ASSERT_TRUE(chdman_createcd(dir / "d.cue", dir / "s.chd", {"-c", codec}));
    seeds.push_back(read_file(dir / "s.chd"));
  }
  HandChd h;
  h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 10)}, {"CHTR", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:6"}};
  h.frames = stamped_frames(16);
  seeds.push_back(build_chd(h));

  // Offsets of the header fields worth breaking: version, codecs, sizes, map and metadata offsets, hunk bytes.
  const size_t fields[] = {8, 12, 16, 20, 32, 36, 40, 44, 48, 52, 56, 60};
  const uint32_t extremes[] = {0, 1, 2448, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const Bytes& seed : seeds) {
    chd_fuzz_one(seed.data(), seed.size());
    for (int round = 0; round < 150; round++) {
      Bytes b = seed;
      switch (rng() % 4) {
        case 0:  // a few bit flips anywhere
          for (int k = 0, n = 1 + int(rng() % 4); k < n; k++) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1: {  // bit flips where the structure lives: header and metadata, or the map at the end
          size_t span = std::min<size_t>(b.size(), 600);
          size_t base = (rng() % 2) ? 0 : b.size() - span;
          for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) b[base + rng() % span] ^= uint8_t(1u << (rng() % 8));
          break;
        }
        case 2: {  // a header field set to an extreme
          size_t at = fields[rng() % std::size(fields)];
          put_be(b, at, extremes[rng() % std::size(extremes)], 4);
          break;
        }
        default:  // truncation
          b.resize(rng() % b.size());
          break;
      }
      chd_fuzz_one(b.data(), b.size());
    }
  }
}
