// The archive codec: the packing rules on inputs built to hit each one, malformed streams and archives with their
// messages, a forged unpacked size under an address-space limit, and both directions against the reference's
// packer and unpacker (cfs_ref.py) on empty, block-edge, text, random and run inputs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "cfs_fixture.h"
#include "title/cfs_archive.h"
#include "title/title_error.h"

namespace {

using namespace TovrikV4::title;
using namespace cfs_test;

Bytes distinct(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}
// Runs of `min_len` to `max_len` bytes of `values` different values.
Bytes runs(size_t n, uint32_t min_len, uint32_t max_len, uint32_t values) {
  Bytes b;
  std::mt19937 rng(9);
  while (b.size() < n) b.insert(b.end(), min_len + rng() % (max_len - min_len + 1), uint8_t(rng() % values));
  b.resize(n);
  return b;
}
// Words of a small vocabulary: text with many equal keys and long candidate lists.
Bytes text_bytes(size_t n) {
  static const char* words[] = {"the", "club", "goal", "team", "league", "match", "player", "keeper", "cup", "final"};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s += std::string(words[rng() % 10]) + " ";
  s.resize(n);
  return bytes_of(s);
}

// Full blocks never carry a token byte or operand at offsets 2046 and 2047.
void expect_trailers_free(const Bytes& packed, const std::string& what) {
  for (size_t at = 0; at + kCfsBlockBytes <= packed.size(); at += kCfsBlockBytes) {
    EXPECT_EQ(packed[at + 2046], 0) << what << ": block " << at / kCfsBlockBytes;
    EXPECT_EQ(packed[at + 2047], 0) << what << ": block " << at / kCfsBlockBytes;
  }
}

}  // namespace

TEST(CfsCodec, PackingFollowsTheTokenRules) {
  const Bytes x300(300, 'x');
  // Lookahead: at the last "abc" the match "abc" (3) gives way to "bcd..." one byte on only when that is longer by
  // 2 or more.
  const Bytes ahead2 = bytes_of("abcX11bcdefg22abcdefg"), ahead1 = bytes_of("abcX11bcde22abcdeZ");
  struct Case {
    const char* name;
    Bytes input;
    Bytes packed;  // expected exactly
  };
  const std::vector<Case> cases = {
      {"empty input, empty result", {}, {}},
      {"one byte is literal token 1", {0x42}, {1, 0x42}},
      {"two bytes are literal token 2", {0x42, 0x43}, {2, 0x42, 0x43}},
      {"127 distinct bytes are one literal run", distinct(127), cat({{127}, distinct(127)})},
      {"a 128th starts a second run", distinct(128), cat({{127}, distinct(127), {1, 127}})},
      {"a run is a literal, then distance-1 references of 128 (token 0x80)", x300,
       {1, 'x', 0x80, 1, 0, 0x80, 1, 0, 256 - 43, 1, 0}},
      {"a match one on longer by 2 makes the current byte a literal", ahead2,
       cat({{15}, bytes_of("abcX11bcdefg22a"), {256 - 6, 9, 0}})},
      {"a match one on longer by exactly 1 takes the current match", ahead1,
       cat({{12}, bytes_of("abcX11bcde22"), {256 - 3, 12, 0, 3, 'd', 'e', 'Z'}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = cfs_compress(c.input);
    EXPECT_EQ(packed, c.packed);
    EXPECT_EQ(cfs_decompress(packed.data(), packed.size(), c.input.size()), c.input);
  }
  // Across block edges: literal-only, reference-heavy and mixed streams all keep the trailer bytes free and decode,
  // and the linked index packs them as the position lists of an ordered map do.
  for (const auto& [what, input] : std::vector<std::pair<std::string, Bytes>>{
           {"random", random_bytes(9000, 1)}, {"text", text_bytes(30000)}, {"run", Bytes(400000, 7)},
           {"runs of random lengths", [] {
              Bytes b;
              std::mt19937 rng(3);
              while (b.size() < 60000) b.insert(b.end(), 3 + rng() % 200, uint8_t(rng()));
              return b;
            }()}}) {
    const Bytes packed = cfs_compress(input);
    expect_trailers_free(packed, what);
    EXPECT_TRUE(cfs_compress_ordered_index(input) == packed) << what << ": the two indexes disagree";
    EXPECT_EQ(cfs_decompress(packed.data(), packed.size(), input.size()), input) << what;
  }
}

TEST(CfsCodec, DecodingEdgeCases) {
  Bytes zero_filled = {3, 'a', 'b', 'c'};
  zero_filled.resize(kCfsBlockBytes, 0);  // a block ended early, trailer and all
  zero_filled.insert(zero_filled.end(), {256 - 3, 3, 0});
  struct Case {
    const char* name;
    Bytes packed;
    size_t unpacked;
    Bytes expect;
  };
  const std::vector<Case> cases = {
      {"size 0 reads nothing", {0xFF}, 0, {}},
      {"distance 1, length 5 after x repeats x", {1, 'x', 256 - 5, 1, 0}, 6, Bytes(6, 'x')},
      {"zero bytes are skipped, so a zero-filled block decodes", zero_filled, 6, bytes_of("abcabc")},
      {"a last token past the size is cut", {1, 'x', 0x80, 1, 0}, 5, Bytes(5, 'x')},
      {"a literal ending exactly at the area's end", {2, 'p', 'q'}, 2, bytes_of("pq")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cfs_decompress(c.packed.data(), c.packed.size(), c.unpacked), c.expect);
  }
}

TEST(CfsCodec, MalformedStreamsFailWithTheirMessage) {
  Bytes crossing(kCfsBlockBytes, 0);
  crossing[2043] = 3;  // 2043 + 1 + 3 > 2046
  Bytes ref_crossing(kCfsBlockBytes, 0);
  ref_crossing[0] = 1;
  ref_crossing[2044] = 0x80;  // 2044 + 3 > 2046
  struct Case {
    const char* name;
    Bytes packed;
    size_t unpacked;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"output short at the end of the area", {1, 'x'}, 2, "FOOTBALL.CFS: data ends early"},
      {"a literal past the area's end", {5, 'a', 'b'}, 5, "FOOTBALL.CFS: literal past byte 2046"},
      {"a literal across byte 2046", crossing, 3, "FOOTBALL.CFS: literal past byte 2046"},
      {"a reference past the area's end", {1, 'x', 0x80, 1}, 9, "FOOTBALL.CFS: reference past byte 2046"},
      {"a reference across byte 2046", ref_crossing, 200, "FOOTBALL.CFS: reference past byte 2046"},
      {"distance 0", {1, 'x', 0x80, 0, 0}, 9, "FOOTBALL.CFS: bad back reference"},
      {"distance beyond the output", {1, 'x', 0x80, 2, 0}, 9, "FOOTBALL.CFS: bad back reference"},
      {"a reference before any output", {0x80, 1, 0}, 9, "FOOTBALL.CFS: bad back reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { cfs_decompress(c.packed.data(), c.packed.size(), c.unpacked); }), c.error);
  }
}

// An unpacked size of 0xFFFFFFFF over one block of references fails as data ending early, within an address-space
// limit of a gigabyte above what the process already maps (a reservation of the claimed size would fail there).
TEST(CfsCodec, AForgedUnpackedSizeAllocatesNothingOfIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#else
  Bytes block = {1, 'x'};
  while (block.size() + 3 <= kCfsTokenBytes) block.insert(block.end(), {0x80, 1, 0});
  std::ifstream status("/proc/self/status");
  long vm_kib = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) vm_kib = std::stol(line.substr(7));
  ASSERT_GT(vm_kib, 0);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(vm_kib) * 1024 + (1ull << 30);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  std::string error;
  try {
    cfs_decompress(block.data(), block.size(), 0xFFFFFFFFu);
  } catch (const std::exception& e) {
    error = e.what();
  }
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(error, "FOOTBALL.CFS: data ends early");
#endif
}

TEST(CfsArchive, ParsesEntriesAndRejectsWhatIsNoArchive) {
  const fs::path dir = tovrik_test_dir();
  const Bytes good = ref_archive(dir / "a.cfs");
  const CfsArchive parsed(good);
  ASSERT_EQ(parsed.entries().size(), 15u);
  EXPECT_EQ(parsed.entries()[4].name, "stats\\TM2.dat") << "stored names keep their letter case";
  EXPECT_EQ(parsed.find("stats\\tm2.dat").index, 4u) << "looked up lower-cased";
  EXPECT_EQ(error_of([&] { parsed.find("stats\\tm99.dat"); }), "FOOTBALL.CFS: missing stats\\tm99.dat");
  const CfsEntry& list = parsed.find("text\\tnames_e.txt");
  EXPECT_EQ(cfs_decompress_entry(good, list).size(), 16u * 32u);

  // Two names equal but for letter case: the later entry answers.
  Bytes twins = good;
  const CfsEntry& e5 = parsed.entries()[5];  // "stats\tm1.dat", renamed in place to "stats\TM2.dat"'s lower case
  const size_t names_start = cfs_get_u32(good, 40);
  size_t at = names_start;
  for (size_t i = 0; i < e5.index; ++i) at += parsed.entries()[i].name.size() + 1;
  ASSERT_EQ(e5.name.size(), std::string("stats\\tm2.dat").size());
  std::memcpy(twins.data() + at, "stats\\tm2.dat", e5.name.size());
  EXPECT_EQ(CfsArchive(twins).find("stats\\tm2.dat").index, 5u);

  auto with = [&](size_t at_byte, uint32_t value) {
    Bytes b = good;
    cfs_put_u32(b, at_byte, value);
    return b;
  };
  const Bytes short_header(good.begin(), good.begin() + 43);
  Bytes bad_magic = good;
  bad_magic[3] = 'X';
  const size_t first = kCfsHeaderBytes;
  struct Case {
    const char* name;
    Bytes archive;
  };
  const std::vector<Case> cases = {
      {"no bytes", {}},
      {"43 bytes", short_header},
      {"another magic", bad_magic},
      {"an entry table past the end", with(36, 0x10000000)},
      {"a names table past the end", with(32, uint32_t(good.size() + 1))},
      {"a packed area past the end", with(first + 4, uint32_t(good.size()))},
      {"a data offset past the end", with(first + 8, 0xFFFFFFF0u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { CfsArchive a(c.archive); }), "FOOTBALL.CFS: not a CFS archive");
  }
}

// Both ways: the reference packs to our bytes, and each side unpacks the other's output to the input.
TEST(CfsCodec, AgreesWithTheReferenceBothWays) {
  const fs::path dir = tovrik_test_dir();
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"2047 bytes", text_bytes(2047)},
      {"4097 bytes", random_bytes(4097, 2)},
      {"64 KiB of text", text_bytes(64 << 10)},
      {"1 MiB random", random_bytes(1 << 20, 5)},
      {"64 KiB of short runs of four values", runs(64 << 10, 1, 300, 4)},
      {"1 MiB of long runs", runs(1 << 20, 1000, 5000, 256)},
  };
  std::vector<std::vector<std::string>> jobs;
  std::vector<Bytes> ours;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string stem = (dir / ("in" + std::to_string(i))).string();
    write_bytes(stem, inputs[i].second);
    ours.push_back(cfs_compress(inputs[i].second));
    write_bytes(stem + ".ours", ours.back());
    jobs.push_back(ref_args({"compress", stem, stem + ".theirs"}));
    jobs.push_back(ref_args({"decompress", stem + ".ours", stem + ".back", std::to_string(inputs[i].second.size())}));
  }
  const std::vector<ToolRun> runs = run_all(jobs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].first);
    ASSERT_EQ(runs[2 * i].exit_code, 0u) << runs[2 * i].output;
    ASSERT_EQ(runs[2 * i + 1].exit_code, 0u) << runs[2 * i + 1].output;
    const std::string stem = (dir / ("in" + std::to_string(i))).string();
    const Bytes theirs = read_bytes(stem + ".theirs");
    EXPECT_TRUE(theirs == ours[i]) << "packed sizes " << theirs.size() << " (reference) and " << ours[i].size();
    EXPECT_TRUE(read_bytes(stem + ".back") == inputs[i].second) << "the reference unpacks ours";
    EXPECT_TRUE(cfs_decompress(theirs.data(), theirs.size(), inputs[i].second.size()) == inputs[i].second)
        << "we unpack the reference's";
  }
}
