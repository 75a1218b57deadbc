// Lookups on a finished resident pack (by index and by sector), the guest-memory digest check, the event ring
// and the two JSON texts with their escapes and buffer rule.
#include "core/psx_memory.h"
#include "disc/disc_checksum.h"
#include "disc/launch/resident_model.h"
#include "disc/resident/resident_fixture.h"
#include "support/guest_machine.h"

#include <cinttypes>

// Exercises the read side of resident packs: sector and index lookups, the guest-memory digest
// check, the event ring and the JSON texts. HandPack fills the model directly through add_blob and
// index_lba, so the first lookup tests need neither a disc nor a preparation. The later tests read
// the JSON back by plain text search through events_json and numbers. The ring and the frame
// counter outlive a single test, so the tests measure from the ring's running total and restore
// s_frame_count after changing it.
extern uint64_t s_frame_count;

using namespace resfix;
using namespace TovrikV4::resident;

namespace {

// A pack built by hand: files at the given first sectors with the given stored sector counts.
struct HandPack {
  PSXResidentPack pack;
  PSXResidentSink sink;
  HandPack(const std::vector<std::pair<uint32_t, uint32_t>>& files) {
    // The sink points at the member beside it, so a copied HandPack would still add blobs to the
    // original's pack.
    sink.pack = &pack;
    sink.file_count = uint32_t(files.size());
    // Each file gets its own seed, so that contents differ and no two files share a blob;
    // otherwise the address checks could not tell files apart.
    uint32_t seed = 1;
    for (const auto& [lba, sectors] : files) {
      const Bytes b = pattern_bytes(sectors * 2048, seed++);
      // The true size is set 10 bytes below the stored length to keep the two apart: 2 sectors
      // give 4086 and 4096. The 0 after them marks the file as not stock.
      pack.files.push_back({lba, sectors * 2048 - 10, sectors * 2048, 0, add_blob(sink, b.data(), uint32_t(b.size()))});
    }
    // Runs after the last file is in, because the index covers the files present when it is built.
    index_lba(pack);
  }
  // Gives the address inside the pack, so a lookup can be compared by pointer and not just by
  // content.
  const uint8_t* data(uint32_t f) { return pack.blob_bytes(pack.files[f].blob); }
};

// Returns an empty string when the text is refused. The 1 MiB buffer leaves 128 bytes for each of
// the ring's 8192 entries, enough for the short records used here.
std::string events_json(uint64_t lo, uint64_t hi, uint32_t limit) {
  std::string buf(1 << 20, '\0');
  if (!psx_resident_events_json(buf.data(), uint32_t(buf.size()), lo, hi, limit)) return {};
  return buf.c_str();
}

// The numbers after every "key": in the text.
std::vector<uint64_t> numbers(const std::string& json, const std::string& key) {
  std::vector<uint64_t> out;
  // The quotes and the colon are part of the search text, so a key that merely ends in the same
  // letters is not picked up.
  const std::string head = "\"" + key + "\":";
  for (size_t at = json.find(head); at != std::string::npos; at = json.find(head, at + 1))
    out.push_back(std::strtoull(json.c_str() + at + head.size(), nullptr, 10));
  return out;
}

}  // namespace

// The lookup takes the file with the highest first sector not above the wanted one and tests that
// file alone. Sector 204 therefore picks the file at 202, whose single sector ends before it, and
// gives null even though the file at 200 spans 200 to 207.
TEST(ResidentLookup, FindBySectorConsidersOnlyTheUpperBoundFile) {
  // File 0 at 100 (2 sectors), file 1 at 110 (1 sector), file 2 at 200 (8 sectors), file 3 at 202 (1 sector),
  // listed out of order in the request.
  HandPack h({{110, 1}, {100, 2}, {202, 1}, {200, 8}});
  PSXResidentPack* p = &h.pack;
  struct Case {
    const char* what;
    uint32_t lba, bytes;
    // Position in the request list, not in sector order: sector 110 is file 0, 100 is file 1, 202
    // is file 2 and 200 is file 3.
    int file;  // -1: null
    uint32_t offset;
  };
  // A range fits when its offset plus its length stays within the stored length. For the 4096-byte
  // file at 100, sector 102 is offset 4096, so 0 bytes still fit and 1 byte does not.
  const Case cases[] = {
      {"first sector, the whole stored length", 100, 4096, 1, 0},
      {"first sector, one byte more", 100, 4097, -1, 0},
      {"second sector", 101, 2048, 1, 2048},
      {"0 bytes just past the file", 102, 0, 1, 4096},
      {"1 byte just past the file", 102, 1, -1, 0},
      {"between two files", 105, 1, -1, 0},
      {"below every file", 99, 0, -1, 0},
      {"a later file's own sector", 110, 2048, 0, 0},
      {"an earlier long file does not count", 204, 2048, -1, 0},
      {"where the later file starts", 202, 2048, 2, 0},
      {"the long file before the later one", 201, 2048, 3, 2048},
  };
  for (const Case& c : cases) {
    // A value no file index here can have, so a write on a failed lookup would show.
    uint32_t which = 77;
    const uint8_t* got = psx_resident_find_lba(p, c.lba, c.bytes, &which);
    if (c.file < 0) {
      EXPECT_EQ(got, nullptr) << c.what;
      EXPECT_EQ(which, 77u) << c.what << ": no index written";
    } else {
      EXPECT_EQ(got, h.data(uint32_t(c.file)) + c.offset) << c.what;
      EXPECT_EQ(which, uint32_t(c.file)) << c.what;
    }
  }
  EXPECT_EQ(psx_resident_find_lba(nullptr, 100, 0, nullptr), nullptr);
  // With no files there is no candidate at or below the sector, so even a 0-byte request gives
  // null.
  PSXResidentPack empty;
  EXPECT_EQ(psx_resident_find_lba(&empty, 0, 0, nullptr), nullptr);
}

TEST(ResidentLookup, IndexLookupsRefuseOutOfRange) {
  HandPack h({{10, 1}, {20, 2}});
  uint32_t bytes = 5, stored = 5;
  EXPECT_EQ(psx_resident_file(&h.pack, 1, &bytes, &stored), h.data(1));
  EXPECT_EQ(bytes, 4086u);
  EXPECT_EQ(stored, 4096u);
  bytes = stored = 5;
  EXPECT_EQ(psx_resident_file(&h.pack, 2, &bytes, &stored), nullptr);
  EXPECT_EQ(bytes + stored, 10u) << "no outputs for an index out of range";
  EXPECT_EQ(psx_resident_file_count(&h.pack), 2u);
  EXPECT_EQ(psx_resident_file_lba(&h.pack, 2), 0u);
  EXPECT_EQ(psx_resident_file_stock(&h.pack, 9), 0u);
  EXPECT_EQ(psx_resident_modified_files(&h.pack), 2u);
  // The values are unsigned, so one sum of 0 covers the null answer of all four calls.
  EXPECT_EQ(psx_resident_file_count(nullptr) + psx_resident_derived_count(nullptr) +
                psx_resident_modified_files(nullptr) + psx_resident_file_lba(nullptr, 0),
            0u);
  EXPECT_EQ(psx_resident_file(nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(psx_resident_derived(nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(ResidentLookup, GuestRangesHashThroughTheBusByteRead) {
  tovrik_boot_guest_machine();
  Bytes guest;
  // Fills one continuous stretch with a pattern that depends on the address, so hashing the wrong
  // range gives another digest.
  for (uint32_t a = 0x100; a < 0x600; ++a) psx_write_byte(0x80000000u + a, (a * 7 + 3) & 0xFF);
  // The expected input is the ranges joined with nothing between them: 128 bytes from the first
  // and 1024 from the last, 1152 in all.
  for (uint32_t a = 0x100; a < 0x180; ++a) guest.push_back(uint8_t((a * 7 + 3) & 0xFF));
  for (uint32_t a = 0x200; a < 0x600; ++a) guest.push_back(uint8_t((a * 7 + 3) & 0xFF));  // 1024 bytes: 4 chunks
  uint8_t d[32];
  psx_sha256_compute(guest.data(), guest.size(), d);
  ResidentDigest dd;
  std::memcpy(dd.data(), d, 32);
  const std::string hex = hex_digest(dd);
  std::string upper = hex;
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));

  // The end address is exclusive, so 0x80000100 to 0x80000180 is 128 bytes and equal ends make an
  // empty range.
  const PSXResidentGuestRange two[] = {{0x80000100, 0x80000180}, {0x300, 0x300}, {0x80000200, 0x80000600}};
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 3, hex.c_str()), 1) << "an empty range adds nothing";
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 3, upper.c_str()), 0) << "upper-case digits never match";
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 3, hex.substr(0, 63).c_str()), 0);
  // Leaving out the third range drops 1024 bytes from the hash, so the digest no longer matches.
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, hex.c_str()), 0);
  // The first range is empty and acceptable, so the refusal comes from the second, whose end lies
  // below its start.
  const PSXResidentGuestRange backwards[] = {{0x100, 0x100}, {0x200, 0x100}};
  EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 2, hex.c_str()), 0);
  EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, hex.c_str()), 0);
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 0, hex.c_str()), 0);
  EXPECT_EQ(psx_resident_guest_ranges_match(two, 3, nullptr), 0);
}

TEST(ResidentEvents, RingKeepsTheLast8192AndListsTheNewestOldestFirst) {
  // Earlier tests may have recorded events already, so every expected sequence number is counted
  // from this total.
  const uint64_t start = numbers(events_json(0, UINT64_MAX, 0), "total").at(0);
  // One event more than the ring holds, so exactly one of these, the first, is overwritten.
  for (uint32_t k = 0; k < 8193; ++k) psx_resident_record("read", int32_t(k % 3), k, 2048, 1);
  const std::string j = events_json(0, UINT64_MAX, 4096);
  EXPECT_EQ(numbers(j, "total").at(0), start + 8193);
  EXPECT_EQ(numbers(j, "capacity").at(0), 8192u);
  const std::vector<uint64_t> seq = numbers(j, "seq");
  ASSERT_EQ(seq.size(), 4096u);
  // Sequence numbers run from start to start + 8192; the newest 4096 of them begin at start +
  // 4097.
  for (size_t i = 0; i < seq.size(); ++i) ASSERT_EQ(seq[i], start + 4097 + i) << i;
  // A limit above the capacity yields what the ring still holds, beginning at start + 1.
  const std::vector<uint64_t> all = numbers(events_json(0, UINT64_MAX, 100000), "seq");
  ASSERT_EQ(all.size(), 8192u) << "the ring holds 8192";
  EXPECT_EQ(all.front(), start + 1);
  EXPECT_EQ(numbers(events_json(0, UINT64_MAX, 0), "seq").size(), 0u) << "a limit of 0 collects none";
}

TEST(ResidentEvents, EntriesCarryTheirFieldsAndFrames) {
  const uint64_t saved = s_frame_count;
  s_frame_count = 1000;
  // The return value is the served flag reduced to 0 or 1. An empty operation name and a null one
  // are both listed as "?".
  EXPECT_EQ(psx_resident_record("", -1, 5, 6, 5), 1) << "served 5 counts as served";
  s_frame_count = 1001;
  EXPECT_EQ(psx_resident_record(nullptr, 2, 7, 8, 0), 0);
  s_frame_count = 1002;
  psx_resident_record("serve", 3, 9, 10, 1);
  s_frame_count = saved;
  // Both ends of the frame range are inclusive: 1000 and 1001 are listed, 1002 is not.
  const std::string j = events_json(1000, 1001, 10);
  const size_t at = j.find("\"entries\":[");
  ASSERT_NE(at, std::string::npos);
  const std::string entries = j.substr(at);
  EXPECT_NE(entries.find(",\"frame\":1000,"), std::string::npos);
  EXPECT_NE(entries.find(",\"op\":\"?\",\"file\":-1,\"lba\":5,\"bytes\":6,\"served\":1}"), std::string::npos) << j;
  // The closing brackets in the search text also prove that this is the last entry, which fixes
  // the order as oldest first.
  EXPECT_NE(entries.find(",\"op\":\"?\",\"file\":2,\"lba\":7,\"bytes\":8,\"served\":0}]}"), std::string::npos) << j;
  EXPECT_EQ(entries.find("\"op\":\"serve\""), std::string::npos) << "frame 1002 is outside the range";
  EXPECT_EQ(numbers(events_json(1002, 1002, 10), "lba"), (std::vector<uint64_t>{9}));
}

TEST(ResidentJson, TextIsHandedOutOnlyWhenItFits) {
  psx_resident_record("fit", 0, 0, 0, 1);
  const std::string j = events_json(0, UINT64_MAX, 3);
  ASSERT_FALSE(j.empty());
  // The filler makes a partial write into a refused buffer visible.
  std::string buf(j.size() + 8, '#');
  // A buffer of exactly the text's length has no room for the terminating zero, so it is refused;
  // one byte more is enough.
  EXPECT_EQ(psx_resident_events_json(buf.data(), uint32_t(j.size()), 0, UINT64_MAX, 3), 0);
  EXPECT_EQ(buf, std::string(j.size() + 8, '#')) << "a refused buffer is left untouched";
  EXPECT_EQ(psx_resident_events_json(buf.data(), uint32_t(j.size() + 1), 0, UINT64_MAX, 3), 1);
  EXPECT_EQ(std::string(buf.c_str()), j);
  EXPECT_EQ(psx_resident_events_json(nullptr, 1u << 20, 0, UINT64_MAX, 3), 0);

  std::string status(1 << 16, '\0');
  ASSERT_EQ(psx_resident_status_json(status.data(), uint32_t(status.size())), 1);
  const size_t n = std::strlen(status.c_str());
  EXPECT_EQ(psx_resident_status_json(status.data(), uint32_t(n)), 0);
  EXPECT_EQ(psx_resident_status_json(status.data(), uint32_t(n + 1)), 1);
}

TEST_F(ResidentTest, StatusShowsEveryRecordWithEscapedTexts) {
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(3000, 1)}});
  mount(dir / "d.iso");
  g_fingerprint.clear();
  Request r;
  r.title = "Q\"T\tX";
  r.format = "json-fmt";
  // Naming one file twice gives two file records but one blob, so the status shows 4096 bytes for
  // the 3000-byte file, not 8192.
  r.files = {{"A.BIN"}, {"A.BIN"}};
  ASSERT_NE(r.prepare(), nullptr);
  Request missing;
  missing.title = "Other";
  missing.format = "json-fmt";
  missing.files = {{"NOPE.BIN"}};
  EXPECT_EQ(missing.prepare(), nullptr);

  std::string buf(1 << 16, '\0');
  ASSERT_EQ(psx_resident_status_json(buf.data(), uint32_t(buf.size())), 1);
  const std::string s = buf.c_str();
  EXPECT_EQ(s.front(), '[');
  EXPECT_EQ(s.back(), ']');
  // The title is passed in its escaped form, as it stands in the JSON text.
  const std::string built = status_of("Q\\\"T\\u0009X", "json-fmt");
  ASSERT_FALSE(built.empty()) << s;
  // Stops before the value of "ms", which differs from run to run.
  const std::string head =
      "{\"title\":\"Q\\\"T\\u0009X\",\"format\":\"json-fmt\",\"state\":\"prepared (uncached: no mod plan)\","
      "\"error\":\"\",\"path\":\"\",\"files\":2,\"modified\":2,\"derived\":0,\"blobs\":1,\"bytes\":4096,\"ms\":";
  EXPECT_EQ(built.substr(0, head.size()), head);
  EXPECT_NE(s.find("{\"title\":\"Other\",\"format\":\"json-fmt\",\"state\":\"failed\","
                   "\"error\":\"NOPE.BIN: not found on the disc\",\"path\":\"\",\"files\":0,\"modified\":0,"
                   "\"derived\":0,\"blobs\":0,\"bytes\":0,\"ms\":"),
            std::string::npos)
      << s;
  EXPECT_LT(s.find("\"title\":\"Q\\\""), s.find("\"title\":\"Other\"")) << "records in creation order";
}
