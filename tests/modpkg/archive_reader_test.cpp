// The package archive reader: the end record search and directory limits, entry names, the faults of one entry
// from minimal archives, the canonical Huffman tables, hand-made DEFLATE streams at each rule, and zlib's raw
// DEFLATE of many kinds of data decoding byte-equal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "archive_fixture.h"
#include "modpkg/mod_archive.h"

using namespace TovrikV4;
using namespace modpkg_test;

namespace {

// Gives "" when the directory is accepted and the reader's own message when it is refused, so one
// EXPECT_EQ covers both outcomes. Nothing is extracted here, which lets a test tell faults found
// in the directory from those found later in an entry. Pass `entries` to look at the parsed list;
// without it the list is dropped.
std::string directory_error(const Bytes& zip, std::vector<ZipEntry>* entries = nullptr) {
  std::vector<ZipEntry> local;
  std::string error;
  if (zip_read_directory(zip.data(), zip.size(), entries ? *entries : local, &error)) return "";
  return error;
}

// Reads the directory, which must succeed, then extracts the last entry. A fault meant for
// extraction therefore has to get past the directory checks first, and an archive of several
// entries has its last one tested. Pass `out` to inspect the decoded bytes or to choose the state
// of the buffer the reader starts with.
std::string extract_error(const Bytes& zip, Bytes* out = nullptr) {
  std::vector<ZipEntry> entries;
  std::string error;
  EXPECT_TRUE(zip_read_directory(zip.data(), zip.size(), entries, &error)) << error;
  if (entries.empty()) return "no entry";
  Bytes local;
  if (zip_extract_entry(zip.data(), zip.size(), entries.back(), out ? *out : local, &error)) return "";
  return error;
}

// Empty text with the default method 8 still gives a payload, since zlib writes two bytes for no
// data; pass method 0 for an entry with no payload bytes at all.
ZipItem file(const std::string& name, const std::string& text = "text", uint16_t method = 8) {
  ZipItem it;
  it.name = name;
  it.data = bytes_of(text);
  it.method = method;
  return it;
}

}  // namespace

TEST(ZipReader, EndRecordIsFoundWithinItsSearchRangeOnly) {
  ZipOptions comment;
  comment.comment = std::string(1000, 'c');
  std::vector<ZipEntry> entries;
  EXPECT_EQ(directory_error(make_zip({file("a.txt")}, comment), &entries), "");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");

  // The end record is 22 bytes and its comment length is a 16-bit field, so 22 + 65,535 = 65,557
  // is the farthest place where a valid record can start.
  ZipOptions farthest;  // the record starts 65,557 bytes before the end
  farthest.comment = std::string(65535, 'c');
  const Bytes far = make_zip({file("a.txt")}, farthest);
  EXPECT_EQ(directory_error(far), "");
  // One byte behind the longest comment moves the record to 65,558 bytes before the end, one step
  // outside the search.
  farthest.trailing = {0};
  EXPECT_EQ(directory_error(make_zip({file("a.txt")}, farthest)), "ZIP end record is missing");

  const Bytes empty = make_zip({});
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_EQ(directory_error(empty, &entries), "");
  EXPECT_TRUE(entries.empty());
  // The smallest archive is the 22-byte end record alone. At 21 bytes the input is refused for its
  // length, while the 30 zero bytes below are long enough to be searched and get the other
  // message.
  EXPECT_EQ(directory_error(Bytes(empty.begin() + 1, empty.end())), "not a ZIP archive");
  EXPECT_EQ(directory_error(Bytes(30, 0)), "ZIP end record is missing");

  ZipOptions many;  // the count alone is refused, before any entry is looked at
  many.count = 4097;
  EXPECT_EQ(directory_error(make_zip({}, many)), "ZIP central directory is invalid");
  // This count passes the limit, so the reader goes on to the first record. The directory is empty
  // and the end record's signature stands where an entry's should, hence the different message.
  many.count = 4096;
  EXPECT_EQ(directory_error(make_zip({}, many)), "ZIP entry record is invalid");
  ZipOptions beyond;
  // The directory of this archive takes 46 + 1 = 47 bytes. Added to the offset in 32 bits, the sum
  // would wrap to 46 and look like a place inside the file, so the range check must not overflow.
  beyond.dir_offset = 0xFFFFFFFFu;
  EXPECT_EQ(directory_error(make_zip({file("a")}, beyond)), "ZIP central directory is invalid");
}

TEST(ZipReader, NamesAreNormalisedAndUnsafeOnesRefused) {
  std::vector<ZipEntry> entries;
  // Backslashes count as separators, and a trailing one makes the entry a folder. The last three
  // names hold "..", "." and an empty part but stay below the root, so they are accepted; only
  // their acceptance is checked, not the form they are stored in.
  ASSERT_EQ(directory_error(make_zip({file("a\\b.txt"), file("dir\\", "", 0), file("a/../b"), file("a/./b"),
                                      file("a//b")}),
                            &entries),
            "");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, "a/b.txt");
  EXPECT_FALSE(entries[0].directory);
  EXPECT_EQ(entries[1].name, "dir/");
  EXPECT_TRUE(entries[1].directory);
  // Besides absolute names and those climbing out, names that resolve to the root itself are
  // refused: "a/.." ends nowhere below it, whereas "a/../b" above does. A good entry comes first,
  // which shows that one bad name refuses the whole directory.
  for (const char* bad : {"../x", "/x", "Z:x", "a/..", ".", "\\x", "a/../..", "/"}) {
    SCOPED_TRACE(bad);
    // The message quotes the name after backslashes were turned into slashes, which is why "\x" is
    // reported as "/x".
    EXPECT_EQ(directory_error(make_zip({file("ok"), file(bad)})), std::string("unsafe ZIP path: ") +
                                                                     (std::string(bad) == "\\x" ? "/x" : bad));
  }
  // A NUL would make the system see a shorter name than the one checked.
  EXPECT_EQ(directory_error(make_zip({file(std::string("a\0/../../x", 10))})),
            "unsafe ZIP path: " + std::string("a\0/../../x", 10));
  // Ordinary characters throughout, so the length is the sole reason for the refusal.
  EXPECT_EQ(directory_error(make_zip({file(std::string(513, 'n'))})), "unsafe ZIP path: " + std::string(513, 'n'));
  ZipItem link = file("up", "..");
  // A Unix host keeps the file mode in the upper 16 bits of the attributes, and type 0120000 there
  // is a symbolic link. The host is the high byte of `made_by`, 3 for Unix.
  link.attributes = 0120777u << 16;
  EXPECT_EQ(directory_error(make_zip({file("a"), link})), "ZIP symbolic links are not supported: up");
  link.made_by = 0x0014;  // the same bits from a DOS host are no file mode
  EXPECT_EQ(directory_error(make_zip({link})), "");
}

TEST(ZipReader, EntryFaultsFromMinimalArchives) {
  ZipItem encrypted = file("e");
  // Bit 0 of the flags marks an encrypted entry.
  encrypted.flags = 1;
  EXPECT_EQ(directory_error(make_zip({file("a"), encrypted})), "encrypted ZIP entries are not supported");
  EXPECT_EQ(directory_error(make_zip({file("a"), file("b", "x", 12)})), "ZIP compression method is not supported");
  ZipOptions garbage;  // the directory offset points at a local header
  garbage.dir_offset = 0;
  EXPECT_EQ(directory_error(make_zip({file("a")}, garbage)), "ZIP entry record is invalid");
  Bytes truncated = make_zip({file("abc")});
  // Counted from the end: 22 bytes of end record, 3 of name and 46 of fixed header lead back to
  // the start of the central record, whose name length is at offset 28. Only 3 + 22 = 25 bytes
  // follow the fixed header, so a length of 200 cannot fit. The write changes the low byte; the
  // high byte is already 0.
  truncated[truncated.size() - 22 - 3 - 46 + 28] = 200;  // the name length reaches past the end
  EXPECT_EQ(directory_error(truncated), "ZIP entry name is truncated");

  ZipItem big = file("big");
  // Two entries of this size add up to 268,435,456 bytes, which is accepted; one byte more is
  // refused. The declared sizes decide this, since the entries really hold four bytes, so the
  // refusal comes before anything is expanded.
  big.uncompressed = 134217728u;
  ZipItem big2 = big;
  big2.name = "big2";
  EXPECT_EQ(directory_error(make_zip({big, big2})), "");
  big2.uncompressed = 134217729u;
  EXPECT_EQ(directory_error(make_zip({big, big2})), "expanded archive exceeds the size limit");

  ZipItem moved = file("a");
  // The directory reader accepts this offset; extraction finds no local header signature at byte
  // 1.
  moved.local_offset = 1;
  EXPECT_EQ(extract_error(make_zip({moved})), "ZIP local entry is invalid");
  ZipItem far_local = file("a");
  // Adding the 30 bytes of a local header in 32 bits would wrap to 14, inside the file, so this
  // offset needs a check that cannot overflow.
  far_local.local_offset = 0xFFFFFFF0u;
  EXPECT_EQ(extract_error(make_zip({far_local})), "ZIP local entry is invalid");
  ZipItem long_payload = file("a");
  long_payload.compressed = 0xFFFFFFFFu;
  EXPECT_EQ(extract_error(make_zip({long_payload})), "ZIP entry payload is invalid");
  ZipItem stored = file("a", "abc", 0);
  // Stored data is not encoded, so both sizes must agree; here they are 3 and 4.
  stored.uncompressed = 4;
  EXPECT_EQ(extract_error(make_zip({stored})), "stored ZIP entry has inconsistent size");
  ZipItem wrong_crc = file("sum.txt", "checked");
  // The payload decodes to the right length, which leaves the checksum as the one thing that can
  // fail.
  wrong_crc.crc = 1234;
  EXPECT_EQ(extract_error(make_zip({wrong_crc})), "ZIP entry checksum failed: sum.txt");
  ZipItem short_size = file("d.bin", "decoded");
  // The text has 7 bytes. A declared size that is too small must fail the entry instead of cutting
  // its content to 6 bytes.
  short_size.uncompressed = 6;
  EXPECT_EQ(extract_error(make_zip({short_size})), "cannot inflate ZIP entry: d.bin");

  // A folder that declares bytes would have them dropped while the installation succeeds; a folder whose empty
  // content some writer deflated (two bytes, nothing expanded) is still a folder.
  EXPECT_EQ(directory_error(make_zip({file("a"), file("d/", "lost bytes")})),
            "ZIP directory entry holds data: d/");
  // Named with a backslash but reported as "d/": the name is normalised before the folder rule is
  // applied, so this spelling cannot get past it.
  EXPECT_EQ(directory_error(make_zip({file("d\\", "x", 0)})), "ZIP directory entry holds data: d/");
  std::vector<ZipEntry> entries;
  EXPECT_EQ(directory_error(make_zip({file("d/", "")}), &entries), "");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].directory);
  EXPECT_GT(entries[0].compressed_size, 0u);

  Bytes out;
  EXPECT_EQ(extract_error(make_zip({file("s", "stored bytes", 0)}), &out), "");
  EXPECT_EQ(out, bytes_of("stored bytes"));
  // `out` still holds the 12 bytes of the extraction above, so this also shows that old content is
  // cleared for an empty entry.
  EXPECT_EQ(extract_error(make_zip({file("z", "", 0)}), &out), "");
  EXPECT_TRUE(out.empty());
  // An empty file deflated at level 0 is one empty stored block, decoded into an empty (null) buffer.
  ZipItem empty_level0 = file("e0", "");
  empty_level0.payload = zlib_deflate({}, 0);
  // 0x01 is the final bit with block type 0, followed by a length of 0 and its complement 0xFFFF.
  // Pinning the bytes makes sure the case below really meets a stored block.
  ASSERT_EQ(*empty_level0.payload, (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));
  Bytes fresh;  // no buffer yet, as the installer's is for each entry
  EXPECT_EQ(extract_error(make_zip({empty_level0}), &fresh), "");
  EXPECT_TRUE(fresh.empty());
}

TEST(DeflateHuffman, CanonicalTablesAndRefusedLengthSets) {
  std::vector<uint8_t> fixed(288);
  for (int i = 0; i < 288; ++i) fixed[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  DeflateHuffman t;
  ASSERT_TRUE(build_huffman(fixed, t));
  // Symbols 256 to 279 have 7 bits, which makes 24. The 8-bit codes are 0 to 143 and 280 to 287,
  // so 144 + 8 = 152; the 9-bit ones are 144 to 255, so 112.
  EXPECT_EQ(t.counts[7], 24);
  EXPECT_EQ(t.counts[8], 152);
  EXPECT_EQ(t.counts[9], 112);
  // Symbols are ordered by code length first and by number second, so the first of the 7-bit group
  // leads.
  EXPECT_EQ(t.symbols.at(0), 256);

  // `t` is used again on purpose: the exact symbol list below fails if anything of the 288 symbols
  // built before is left in it.
  ASSERT_TRUE(build_huffman({3, 3, 3, 3, 3, 2, 4, 4}, t));
  EXPECT_EQ(t.counts[2], 1);
  EXPECT_EQ(t.counts[3], 5);
  EXPECT_EQ(t.counts[4], 2);
  EXPECT_EQ(t.symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));

  ASSERT_TRUE(build_huffman({0, 1}, t));  // one code: value 0 is symbol 1, value 1 is unassigned
  const uint8_t zero[] = {0x00};
  DeflateBits b0(zero, 1);
  EXPECT_EQ(huffman_decode(b0, t), 1);
  // One byte was loaded and a one-bit code taken, so 7 bits remain for the next read. A decoder
  // that used up more would spoil whatever follows the code.
  EXPECT_EQ(b0.count, 7u);
  const uint8_t ones[] = {0xFF, 0xFF};
  DeflateBits b1(ones, 2);
  EXPECT_EQ(huffman_decode(b1, t), -1);  // 15 bits looked at, none matched
  const uint8_t one_byte[] = {0xFF};
  DeflateBits b2(one_byte, 1);
  // The result is -1 as for an unassigned code; `failed` is what tells the end of the input apart.
  EXPECT_EQ(huffman_decode(b2, t), -1);
  EXPECT_TRUE(b2.failed);  // the stream ended first

  // Three one-bit codes where two exist, a length above the maximum of 15, and two sets without
  // any code. A set that leaves codes unused is not refused as such, as {0, 1} above shows.
  const std::vector<std::vector<uint8_t>> refused = {{1, 1, 1}, {16}, {0, 0, 0}, {}};
  for (const auto& lengths : refused) EXPECT_FALSE(build_huffman(lengths, t));
}

TEST(Inflate, HandMadeStreamsAtEachRule) {
  // One stored block: a three-bit header, padding to the next byte, the length, its complement and
  // the text. The length field has 16 bits, so `text` may hold at most 65,535 bytes. A non-zero
  // `nlen_xor` breaks the complement, and a block that is not final lets a caller append another,
  // since it ends on a byte boundary.
  auto stored = [](const std::string& text, bool final_block = true, uint16_t nlen_xor = 0) {
    BitWriter w;
    w.bits(final_block, 1);
    w.bits(0, 2);
    w.align();
    w.bits(static_cast<uint32_t>(text.size()), 16);
    w.bits(static_cast<uint32_t>(~text.size() & 0xFFFF) ^ nlen_xor, 16);
    w.bytes(bytes_of(text));
    return w.out;
  };
  // One final block with the fixed codes. Each symbol brings its extra fields as value and bit
  // count, written least significant bit first unless marked as a distance code. The end symbol
  // 256 is not added, so a case must list it where the stream should end properly.
  auto fixed = [](const std::vector<std::pair<unsigned, std::vector<std::pair<uint32_t, unsigned>>>>& syms) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (const auto& [sym, extra] : syms) {
      w.fixed_literal(sym);
      for (const auto& [v, n] : extra) {
        if (n & 0x100) w.code(v, n & 0xFF);  // a distance code
        else w.bits(v, n);
      }
    }
    return w.out;
  };
  constexpr unsigned kDist = 0x100 | 5;  // marks a five-bit distance code in `fixed`
  // `expected` is the output size handed to the decoder, not just the one checked afterwards, so a
  // stream that is valid in itself must fail when it gives more or fewer bytes.
  struct Case {
    const char* name;
    Bytes stream;
    size_t expected;
    bool ok;
  };
  BitWriter type3;
  type3.bits(1, 1);
  type3.bits(3, 2);
  BitWriter code16_first;  // HLIT 257, HDIST 1, HCLEN 4: code-length symbols 16 and 17 of length 1
  code16_first.bits(1, 1);
  code16_first.bits(2, 2);
  code16_first.bits(0, 5);
  code16_first.bits(0, 5);
  code16_first.bits(0, 4);
  for (uint32_t len : {1u, 1u, 0u, 0u}) code16_first.bits(len, 3);
  // Of two one-bit codes the lower symbol gets 0, so this is symbol 16, "repeat the previous
  // length". It stands first, so there is nothing to repeat.
  code16_first.code(0, 1);
  code16_first.bits(0, 2);
  BitWriter repeat_past;  // symbols 18 and 0 of length 1; 138 zeros twice pass the 258 lengths
  repeat_past.bits(1, 1);
  repeat_past.bits(2, 2);
  repeat_past.bits(0, 5);
  repeat_past.bits(0, 5);
  repeat_past.bits(0, 4);
  for (uint32_t len : {0u, 0u, 1u, 1u}) repeat_past.bits(len, 3);
  // Symbol 18 has code 1, as symbol 0 takes code 0. Its seven extra bits add to 11, so 127 gives
  // 138 zeros. The first run leaves room for 120 of the 258 lengths and the second overruns it.
  for (int i = 0; i < 2; ++i) {
    repeat_past.code(1, 1);
    repeat_past.bits(127, 7);
  }
  Bytes trailing = stored("abc");
  // Copied before the extra bytes are appended below; taken afterwards, it would lose one of those
  // and still hold the whole block.
  const Bytes cut(trailing.begin(), trailing.end() - 1);
  trailing.insert(trailing.end(), {0xDE, 0xAD});
  // In the copy cases, symbol 257 is a length of 3 and 285 a length of 258, while distance code 1
  // means 2 bytes back. So "overlapping copy" gives 2 + 258 = 260 bytes, and "distance past the
  // output" reaches 2 back with a single byte written.
  const Case cases[] = {
      {"stored exact", stored("abc"), 3, true},
      {"empty stored block into an empty output", stored(""), 0, true},
      {"empty stored block, then a literal", [&] {
         Bytes b = stored("", false);
         const Bytes f = fixed({{'x', {}}, {256, {}}});
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }(), 1, true},
      {"empty stored block short of the size", stored(""), 1, false},
      {"stored one byte more than declared", stored("abc"), 2, false},
      {"stored one byte fewer than declared", stored("abc"), 4, false},
      {"NLEN not the complement", stored("abc", true, 1), 3, false},
      {"no bytes at size 0", {}, 0, false},
      {"stored block cut short", cut, 3, false},
      {"non-final block then the end", stored("abc", false), 3, false},
      {"block type 3", type3.out, 0, false},
      {"fixed literals", fixed({{'h', {}}, {'i', {}}, {256, {}}}), 2, true},
      {"fixed literal past the size", fixed({{'h', {}}, {'i', {}}, {256, {}}}), 1, false},
      {"length symbol 286", fixed({{'a', {}}, {286, {}}}), 4, false},
      {"distance symbol 30", fixed({{'a', {}}, {257, {{30, kDist}}}}), 4, false},
      {"distance past the output", fixed({{'a', {}}, {257, {{1, kDist}}}, {256, {}}}), 4, false},
      {"overlapping copy", fixed({{'a', {}}, {'b', {}}, {285, {{1, kDist}}}, {256, {}}}), 260, true},
      {"copy past the size", fixed({{'a', {}}, {'b', {}}, {285, {{1, kDist}}}, {256, {}}}), 259, false},
      {"code 16 first", code16_first.out, 1, false},
      {"repeat past HLIT + HDIST", repeat_past.out, 1, false},
      {"trailing bytes ignored", trailing, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(inflate_deflate(c.stream.data(), c.stream.size(), c.expected, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.size(), c.expected);
    }
  }
  Bytes out;
  const Bytes overlap = fixed({{'a', {}}, {'b', {}}, {285, {{1, kDist}}}, {256, {}}});
  ASSERT_TRUE(inflate_deflate(overlap.data(), overlap.size(), 260, out));
  // The copy reads bytes it has itself just written, so it must go forward byte by byte. A block
  // copy of the 258 bytes would read beyond the two that exist at its start.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 2 ? 'b' : 'a') << i;

  // The farthest distance: 32,768 bytes stored, then three copied from the very first.
  std::string first(32768, 'x');
  first[0] = 'F';
  first[1] = 'I';
  first[2] = 'R';
  Bytes far = stored(first, false);
  BitWriter tail;
  tail.bits(1, 1);
  tail.bits(1, 2);
  tail.fixed_literal(257);
  // Distance code 29 starts at 24,577, and its 13 extra bits add 8,191, which gives 32,768, the
  // largest distance DEFLATE has. After 32,768 bytes of output it points exactly at the first one.
  tail.code(29, 5);
  tail.bits(8191, 13);
  tail.fixed_literal(256);
  far.insert(far.end(), tail.out.begin(), tail.out.end());
  ASSERT_TRUE(inflate_deflate(far.data(), far.size(), 32771, out));
  EXPECT_EQ(std::string(out.end() - 3, out.end()), "FIR");
}

TEST(Inflate, ZlibStreamsDecodeByteEqual) {
  // The fixed seed repeats the same data on every run of a build, so a failing combination can be
  // run again.
  std::mt19937 rng(7);
  auto random_data = [&](size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  auto text_data = [&](size_t n) {
    static const char* words[] = {"mod ", "package ", "archive ", "install ", "the ", "of ", "\n", "tovrik "};
    Bytes b;
    while (b.size() < n) {
      const char* w = words[rng() % 8];
      b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
  };
  // Runs of 1 to 300 equal bytes from four values. Those above 258 are longer than a single match
  // can be, so they need more than one.
  auto run_data = [&](size_t n) {
    Bytes b;
    while (b.size() < n) b.insert(b.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
    b.resize(n);
    return b;
  };
  // 70,000 is more than a stored block can hold (65,535) and more than the 32,768-byte window, so
  // its streams at level 0 need several blocks.
  const size_t sizes[] = {1, 2, 300, 70000, 4u << 20};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (size_t size : sizes) {
    const Bytes data[] = {random_data(size), text_data(size), run_data(size)};
    for (const Bytes& d : data) {
      for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
          // Leaves levels 0, 3, 6 and 9 for the 4 MiB inputs.
          if (size == (4u << 20) && level % 3 != 0) continue;  // the largest size at a few levels only
          SCOPED_TRACE(testing::Message() << "size " << size << " level " << level << " strategy " << strategy);
          const Bytes z = zlib_deflate(d, level, strategy);
          Bytes out;
          ASSERT_TRUE(inflate_deflate(z.data(), z.size(), d.size(), out));
          ASSERT_TRUE(out == d);
        }
      }
    }
  }
}
