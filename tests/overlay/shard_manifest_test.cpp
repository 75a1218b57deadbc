// The `.ranges` manifest: one table of files the strict parser accepts or rejects (records, segment, provenance
// header, line limits, bytes), the structural test that decides the last record at parse time and every record at
// registration, the `.resident` marker, and a bounded slice of the fuzz case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "manifest_fuzz_one.h"
#include "overlay/loader_internal.h"
#include "support/test_tmp.h"

namespace {

using ovl::OverlayManifestEntry;

// Runs the parser on text held in memory and owns the record array it returns, so a test can stop
// at any point without a leak. A rejected text leaves recs null, which free accepts. Don't copy a
// Parsed: both copies would free the same block.
struct Parsed {
  OverlayManifestEntry* recs = nullptr;
  int count = 0, has_pair = 0, kind = 0;
  uint64_t pair = 0;
  uint32_t segment = 0;
  explicit Parsed(const std::string& text) {
    // The size is passed along, so a NUL inside the text reaches the parser as a byte of the file
    // instead of ending it.
    recs = ovl::parse_manifest_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &count, &pair,
                                      &has_pair, &kind, &segment);
  }
  ~Parsed() { std::free(recs); }
};

const std::string kHeader = "# tovrik overlay provenance hosted-v1\n";
// A valid record that many rows append, so that only the text around it decides the result.
// Numbers are hex: the range covers 0x120 bytes from 80084000 and holds the entry 80084010.
const std::string kOne = "F 80084010 1234ABCD\nR 80084000 120\n";

// Makes n ranges of 0x10 bytes that touch without overlapping: rs(3) starts them at 80084000,
// 80084010 and 80084020. In the rows with 16 and 17 ranges the entry 80084010 is the first word of
// the second range, so only the number of ranges decides.
std::string rs(int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    char line[40];
    std::snprintf(line, sizeof line, "R %08X 10\n", 0x80084000u + 0x10u * unsigned(i));
    s += line;
  }
  return s;
}

struct Case {
  const char* name;
  std::string text;
  bool accepted;
  // 1 for a single hosted-v1 header, 2 for orphan-v1, 0 without a header, -1 for a header of
  // another version or a second header.
  int kind;   // checked when accepted
  int count;  // checked when accepted
};

std::vector<Case> cases() {
  // The three lines sit at the length limits, counted without the line feed: 1 + 128 = 129 bytes
  // with no CR is refused, 1 + 99 + 1 + 58 = 159 with a CR after byte 100 passes, and one more
  // byte, 160, is refused.
  const std::string comment129 = std::string(1, '#').append(128, 'c').append("\n");
  const std::string early_cr = std::string(1, '#').append(99, 'c').append("\r").append(58, 'd').append("\n");  // 159
  const std::string long160 = std::string(1, '#').append(99, 'c').append("\r").append(59, 'd').append("\n");
  // One bad line rejects the whole file, so rejected rows expect no records at all. Entries are
  // compared by physical address: 80084010 and A0084010 are both 0x84010 and count as a duplicate.
  // The range 807FFFF0 of 0x20 bytes ends at 80800010, 0x10 past the 8 MiB of RAM. The NUL row
  // gives its length of 6 explicitly, since a plain literal would end at the NUL.
  return {
      {"a full manifest", kHeader + "S 80000000\nP 0123456789ABCDEF\nF 80084010 1234ABCD\nR 80084000 120\n"
                          "R 80090000 40\n", true, 1, 1},
      {"the header alone (no F)", kHeader, false, 0, 0},
      {"S after F", kOne + "S 80000000\n", false, 0, 0},
      {"S 20000000", "S 20000000\n" + kOne, false, 0, 0},
      {"two S", "S 80000000\nS 80000000\n" + kOne, false, 0, 0},
      {"kuseg entry without S", "F 00084010 1234ABCD\nR 80084000 120\n", false, 0, 0},
      {"kuseg entry after S 0", "S 0\nF 00084010 1234ABCD\nR 80084000 120\n", true, 0, 1},
      {"16 R records", "F 80084010 1\n" + rs(16), true, 0, 1},
      {"17 R records", "F 80084010 1\n" + rs(17), false, 0, 0},
      {"R of length 0", "F 80084010 1\nR 80084000 0\nR 80084000 20\n", false, 0, 0},
      {"one physical entry twice", "F 80084010 1\nR 80084000 20\nF A0084010 2\nR 80084000 20\n", false, 0, 0},
      {"an R before any F is ignored", "R 80200000 40\n" + kOne, true, 0, 1},
      {"hosted-v2 header", "# tovrik overlay provenance hosted-v2\n" + kOne, true, -1, 1},
      {"orphan-v1 header", "# tovrik overlay provenance orphan-v1\n" + kOne, true, 2, 1},
      {"header with a CR", "# tovrik overlay provenance hosted-v1\r\n" + kOne, true, 1, 1},
      {"two headers", kHeader + kHeader + kOne, true, -1, 1},
      {"no header", kOne, true, 0, 1},
      {"a 129-byte comment without CR", comment129 + kOne, false, 0, 0},
      {"a 159-byte line with an early CR", early_cr + kOne, true, 0, 1},
      {"a 160-byte line", long160 + kOne, false, 0, 0},
      {"a NUL byte", std::string("# x\0y\n", 6) + kOne, false, 0, 0},
      {"a byte of 0x80", "# caf\x80\n" + kOne, false, 0, 0},
      {"last F with a kuseg-form range", "F 80084010 1\nR 00084000 20\n", false, 0, 0},
      {"earlier F with a kuseg-form range", "F 80084010 1\nR 00084000 20\n" + std::string("F 80090010 2\n"
                                            "R 80090000 20\n"), true, 0, 2},
      {"a letter run into text is no record", "Fxyz 1 2\nRange 1 2\n" + kOne, true, 0, 1},
      {"F without fields", "F\n" + kOne, false, 0, 0},
      {"trailing text after the last field", "F 80084010 1234ABCD x\nR 80084000 120\n", false, 0, 0},
      {"a 9-digit field", "F 80084010 123456789\nR 80084000 120\n", false, 0, 0},
      {"P of 17 digits", "P 10123456789ABCDEF\n" + kOne, false, 0, 0},
      {"two P", "P 1\nP 2\n" + kOne, false, 0, 0},
      {"blanks of every kind and lower case", "\t\vF\f80084010 1234abcd \r\n  R 80084000\t120\n", true, 0, 1},
      {"an entry outside its ranges", "F 80084010 1\nR 80085000 20\n", false, 0, 0},
      {"a range beyond 8 MiB", "F 80084010 1\nR 80084000 20\nF 80090010 2\nR 80090000 20\nR 807FFFF0 20\n", false,
       0, 0},
      {"no final line feed", "F 80084010 1234ABCD\nR 80084000 120", true, 0, 1},
  };
}

TEST(OverlayManifest, OneTableOfFiles) {
  for (const Case& c : cases()) {
    Parsed p(c.text);
    EXPECT_EQ(p.recs != nullptr, c.accepted) << c.name;
    if (!p.recs) {
      EXPECT_EQ(p.count, 0) << c.name;
      // The kind is compared for accepted files only; in rejected rows the 0 is a filler.
      continue;
    }
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_EQ(p.count, c.count) << c.name;
  }
}

TEST(OverlayManifest, FieldsOfAnAcceptedManifest) {
  Parsed p(kHeader + "S A0000000\nP 0123456789ABCDEF\nF A0084010 1234ABCD\nR 80084000 120\nR 80090000 40\n");
  ASSERT_NE(p.recs, nullptr);
  EXPECT_EQ(p.segment, 0xA0000000u);
  EXPECT_EQ(p.has_pair, 1);
  EXPECT_EQ(p.pair, 0x0123456789ABCDEFull);
  EXPECT_EQ(p.recs[0].entry, 0xA0084010u) << "the entry as written";
  EXPECT_EQ(p.recs[0].crc, 0x1234ABCDu);
  EXPECT_EQ(p.recs[0].valid, 1);
  ASSERT_EQ(p.recs[0].range_count, 2);
  EXPECT_EQ(p.recs[0].range_start[1], 0x80090000u);
  EXPECT_EQ(p.recs[0].range_len[1], 0x40u);

  // The earlier record with a kuseg-form range passes the parser and fails the structural test it meets at
  // registration.
  Parsed q("F 80084010 1\nR 00084000 20\nF 80090010 2\nR 80090000 20\n");
  ASSERT_NE(q.recs, nullptr);
  EXPECT_EQ(ovl::man_structurally_valid(&q.recs[0]), 0);
  EXPECT_EQ(ovl::man_structurally_valid(&q.recs[1]), 1);
}

TEST(OverlayManifest, StructuralTestOfOneRecord) {
  // Builds a record without the parser, so shapes that no accepted file could end with still reach
  // the structural test. The record starts zeroed, and range_count serves as the next free slot.
  auto rec = [](uint32_t entry, std::vector<std::pair<uint32_t, uint32_t>> ranges) {
    OverlayManifestEntry e{};
    e.entry = entry;
    e.valid = 1;
    for (auto [s, l] : ranges) {
      e.range_start[e.range_count] = s;
      e.range_len[e.range_count] = l;
      e.range_count++;
    }
    return e;
  };
  // A range's end is exclusive: 80084000 plus 0x20 is 80084020, so an entry at 8008401C passes and
  // one at 80084020 fails. Entries may use the kseg1 form, because A0084010 is matched by its
  // physical address 0x84010, but range starts must be in kseg0 form.
  struct {
    const char* name;
    OverlayManifestEntry e;
    int expected;
  } rows[] = {
      {"entry in its only range", rec(0x80084010, {{0x80084000, 0x20}}), 1},
      {"entry in its second range", rec(0x80090010, {{0x80084000, 0x20}, {0x80090000, 0x20}}), 1},
      {"entry at the last word of a range", rec(0x8008401C, {{0x80084000, 0x20}}), 1},
      {"entry just past a range", rec(0x80084020, {{0x80084000, 0x20}}), 0},
      {"kseg1 entry over kseg0 ranges", rec(0xA0084010, {{0x80084000, 0x20}}), 1},
      {"entry segment 0x40000000", rec(0x40084010, {{0x80084000, 0x20}}), 0},
      {"entry beyond 8 MiB", rec(0x80884010, {{0x80084000, 0x20}}), 0},
      {"unaligned entry", rec(0x80084012, {{0x80084000, 0x20}}), 0},
      {"kuseg-form range start", rec(0x80084010, {{0x00084000, 0x20}}), 0},
      {"kseg1-form range start", rec(0x80084010, {{0xA0084000, 0x20}}), 0},
      {"range start past 8 MiB", rec(0x80084010, {{0x80800000, 0x20}}), 0},
      {"unaligned range", rec(0x80084010, {{0x80084002, 0x20}}), 0},
      {"range of 2 bytes", rec(0x80084010, {{0x80084010, 2}}), 0},
      {"range past the end of RAM", rec(0x807FFFF0, {{0x807FFFF0, 0x20}}), 0},
      {"overlapping ranges", rec(0x80084010, {{0x80084000, 0x20}, {0x80084010, 0x20}}), 0},
      {"no range", rec(0x80084010, {}), 0},
  };
  for (auto& r : rows) EXPECT_EQ(ovl::man_structurally_valid(&r.e), r.expected) << r.name;
  // The same record as the first row, which passes, so the cleared valid flag alone causes the
  // refusal.
  OverlayManifestEntry invalid = rec(0x80084010, {{0x80084000, 0x20}});
  invalid.valid = 0;
  EXPECT_EQ(ovl::man_structurally_valid(&invalid), 0);
  EXPECT_EQ(ovl::man_structurally_valid(nullptr), 0);
}

TEST(OverlayManifest, FilesAndTheResidentMarker) {
  const auto dir = tovrik_test_dir();
  const std::string so = (dir / "00084000_12ab34cd.so").string();
  char side[1024];
  ASSERT_EQ(ovl::shard_sidecar_path(so.c_str(), ".ranges", side, sizeof side), 1);
  EXPECT_EQ(std::string(side), (dir / "00084000_12ab34cd.ranges").string());
  // Only a name that ends in .so and has something before it gets a sidecar path. The steps below
  // go on using side, so they count on a refused call leaving the earlier path in place.
  EXPECT_EQ(ovl::shard_sidecar_path("x.dll", ".ranges", side, sizeof side), 0);
  EXPECT_EQ(ovl::shard_sidecar_path(".so", ".ranges", side, sizeof side), 0);

  int count = 0;
  uint32_t seg = 0;
  EXPECT_EQ(ovl::parse_manifest(side, &count, nullptr, nullptr, nullptr, &seg), nullptr) << "no file";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the parser opens it.
  std::ofstream(side) << kOne;
  OverlayManifestEntry* recs = ovl::parse_manifest(side, &count, nullptr, nullptr, nullptr, &seg);
  ASSERT_NE(recs, nullptr);
  EXPECT_EQ(count, 1);
  std::free(recs);

  const std::string resident = (dir / "00084000_12ab34cd.resident").string();
  EXPECT_EQ(ovl::cache_path_is_bios_resident(so.c_str()), 0) << "no marker";
  // The .so itself is never created; the marker beside it decides. The tag's 29 visible characters
  // end at byte 229 here and at byte 259 after 230 blanks. Opening the stream again truncates the
  // file, so the second text replaces the first.
  std::ofstream(resident) << std::string(200, ' ') << "tovrik bios resident shard v1\n";
  EXPECT_EQ(ovl::cache_path_is_bios_resident(so.c_str()), 1);
  std::ofstream(resident) << std::string(230, ' ') << "tovrik bios resident shard v1\n";
  EXPECT_EQ(ovl::cache_path_is_bios_resident(so.c_str()), 0) << "the tag ends after byte 255";
}

// A bounded slice of the fuzz case: byte mutations of accepted manifests.
TEST(OverlayManifest, FuzzSlice) {
  const std::vector<std::string> seeds = {
      kHeader + "S 80000000\nP 0123456789ABCDEF\nF 80084010 1234ABCD\nR 80084000 120\nR 80090000 40\n",
      "S 0\nF 00084010 1\nR 80084000 20\nF 00090010 2\nR 80090000 20\n" + rs(3),
      "F 80084010 1\n" + rs(16)};
  uint32_t x = 0x9E3779B9u;
  // The fixed start value makes a run of the same build repeatable, so a failing iteration can be
  // reached again.
  auto rnd = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int it = 0; it < 20000; it++) {
    std::string s = seeds[rnd() % seeds.size()];
    for (int m = 1 + int(rnd() % 4); m > 0; m--) {
      // The position may equal the size, which means appending; the cases that touch an existing
      // byte check for it first.
      const size_t at = rnd() % (s.size() + 1);
      std::string piece;
      switch (rnd() % 4) {
      case 0: if (at < s.size()) s[at] = char(rnd() >> 24); continue;
      // The literal has 25 characters, so index 25 picks its terminating NUL and NUL bytes get
      // inserted too.
      case 1: piece.assign(1, "0123456789ABCDEFSPRF \r\n\t#"[rnd() % 26]); break;
      case 2: if (at < s.size()) s.erase(at, 1); continue;
      // Repeats up to 23 bytes of the text itself, which can double fields or whole lines. The
      // modulo needs a non-empty s: at most four single-byte erasures can't empty a seed.
      default: piece = s.substr(rnd() % s.size(), rnd() % 24); break;
      }
      s = s.substr(0, at) + piece + s.substr(at);
    }
    manifest_fuzz_one(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
}

}  // namespace
