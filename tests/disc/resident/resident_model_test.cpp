// The resident pack's model: one blob per distinct content (files, derived entries, the empty blob), the emit
// rules, the 2 GiB data-area limit and the index by first sector.
#include "disc/launch/resident_model.h"
#include "disc/resident/resident_fixture.h"

using namespace resfix;
using namespace TovrikV4::resident;

namespace {

// What the derive callback of these tests does for each file.
struct DeriveScript {
  // Borrowed, so the bytes must stay alive until the preparation has returned.
  const Bytes* copy_of_file = nullptr;  // emit these bytes (a file's own sectors) for file 0
  int empty_emits = 0;                  // emits of length 0 for file 0 (half with, half without a data pointer)
  bool emit_past_last_file = false;     // try an emit for file index == file count
  // Stays -1 if the emit was never tried, which keeps that apart from a refusal, 0.
  int past_last_result = -1;
  uint32_t derived_before_bad_emit = 0;
};

int scripted_derive(PSXResidentSink* sink, uint32_t file, const uint8_t*, uint32_t, int, void* user) {
  auto* s = static_cast<DeriveScript*>(user);
  // Returning 1 without emitting is a success, so the other files simply have no derived entries.
  if (file != 0) return 1;
  if (s->copy_of_file && !psx_resident_emit(sink, 0, 7, nullptr, s->copy_of_file->data(),
                                            uint32_t(s->copy_of_file->size())))
    return 0;
  static const uint8_t kAny = 1;
  // Even rounds pass a null pointer and odd rounds a real one; with length 0 both must be accepted
  // and lead to the same blob.
  for (int k = 0; k < s->empty_emits; ++k)
    if (!psx_resident_emit(sink, 0, 100 + k, nullptr, k % 2 ? &kAny : nullptr, 0)) return 0;
  if (s->emit_past_last_file) {
    s->derived_before_bad_emit = uint32_t(sink->pack->derived.size());
    // The refusal is stored and not returned. The callback still ends with 1, so the preparation
    // succeeds and the test can inspect the pack.
    s->past_last_result = psx_resident_emit(sink, sink->file_count, 1, nullptr, &kAny, 1);
  }
  return 1;
}

}  // namespace

TEST_F(ResidentTest, IdenticalContentIsStoredOnce) {
  const Bytes same = pattern_bytes(3000, 1);
  Bytes padded = same;
  // Files are stored as whole zero-filled sectors, so the copy has to be 4096 bytes to match. The
  // bare 3000 bytes would count as different content and get a blob of their own.
  padded.resize(4096, 0);
  write_disc(dir / "d.iso", {{"A.BIN", same}, {"B.BIN", same}, {"C.BIN", pattern_bytes(100, 2)}});
  mount(dir / "d.iso");
  DeriveScript script;
  script.copy_of_file = &padded;
  script.empty_emits = 4;
  Request r;
  r.files = {{"A.BIN"}, {"B.BIN"}, {"C.BIN"}};
  r.derive = scripted_derive;
  r.derive_user = &script;
  g_fingerprint.clear();  // built in memory
  const PSXResidentPack* p = r.prepare();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->files.size(), 3u);
  EXPECT_EQ(p->files[0].blob, p->files[1].blob) << "two identical files share one blob";
  // One copy of the file plus four empty emits; sharing blobs does not merge the entries
  // themselves.
  ASSERT_EQ(p->derived.size(), 5u);
  EXPECT_EQ(p->derived[0].blob, p->files[0].blob) << "a derived copy of a file names the file's blob";
  for (int k = 1; k < 5; ++k) EXPECT_EQ(p->derived[k].blob, p->derived[1].blob) << "every empty emit shares one blob";
  ASSERT_EQ(p->blobs.size(), 3u) << "A/B, C and the empty blob";
  EXPECT_EQ(p->blobs[p->derived[1].blob].size, 0u);
  uint32_t size = 99;
  EXPECT_NE(psx_resident_derived(p, 1, nullptr, nullptr, nullptr, &size), nullptr) << "an empty blob has an address";
  EXPECT_EQ(size, 0u);
  // The data area holds 4096 bytes of A/B once, then C's sector at the next 16-byte boundary, then nothing.
  EXPECT_EQ(p->data_size, 4096u + 2048u);
  // 4096 is already a multiple of 16, so the second blob follows with no padding.
  EXPECT_EQ(p->blobs[1].offset, 4096u);
}

TEST_F(ResidentTest, EmitForAFileIndexEqualToTheCountAddsNothing) {
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(10, 1)}});
  mount(dir / "d.iso");
  DeriveScript script;
  script.emit_past_last_file = true;
  Request r;
  r.files = {{"A.BIN"}};
  r.derive = scripted_derive;
  r.derive_user = &script;
  const PSXResidentPack* p = r.prepare();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(script.past_last_result, 0);
  // The count taken just before the refused emit still holds, so the refusal left no half-made
  // entry.
  EXPECT_EQ(p->derived.size(), script.derived_before_bad_emit);
  EXPECT_EQ(p->blobs.size(), 1u);
  EXPECT_EQ(psx_resident_emit(nullptr, 0, 0, nullptr, nullptr, 0), 0);
}

TEST(ResidentModel, DataAreaEndsAtTwoGibExactly) {
  for (const uint32_t extra : {0u, 1u}) {
    PSXResidentPack pack;
    // Only the running size is raised, so the limit can be reached without storing 2 GiB. It
    // becomes 0x7FFFFFF0, already 16-byte aligned: 16 more bytes end at 0x80000000, 17 go one past
    // it.
    pack.data_size = kPackLimit - 16;  // as if 2 GiB less 16 bytes were stored
    PSXResidentSink sink;
    sink.pack = &pack;
    sink.file_count = 1;
    const Bytes b = pattern_bytes(16 + extra, extra);
    const int ok = psx_resident_emit(&sink, 0, 1, nullptr, b.data(), uint32_t(b.size()));
    if (extra == 0) {
      EXPECT_EQ(ok, 1) << "a blob that ends exactly at 0x80000000 fits";
      EXPECT_EQ(pack.data_size, kPackLimit);
      ASSERT_EQ(pack.blobs.size(), 1u);
      EXPECT_EQ(pack.blobs[0].offset, kPackLimit - 16);
    } else {
      EXPECT_EQ(ok, 0) << "one byte more does not";
      EXPECT_EQ(sink.error, "pack size limit");
      // The dedup table has to stay empty too; an entry left there would point a later emit of the
      // same bytes at a blob that was never stored.
      EXPECT_TRUE(pack.blobs.empty() && pack.derived.empty() && sink.dedup.empty()) << "the pack stays as it was";
      EXPECT_EQ(pack.data_size, kPackLimit - 16);
      // add_blob reports the limit by throwing, while psx_resident_emit reports the same condition
      // as 0 with a text in the sink.
      EXPECT_THROW(add_blob(sink, b.data(), uint32_t(b.size())), PackError);
    }
  }
}

TEST(ResidentModel, EmitTagsAndOffsetsAreKept) {
  PSXResidentPack pack;
  PSXResidentSink sink;
  sink.pack = &pack;
  // Makes 0 and 1 the valid file indexes, so the emits below may name them in either order.
  sink.file_count = 2;
  const uint8_t tag[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes a = pattern_bytes(5, 1), b = pattern_bytes(40, 2);
  ASSERT_EQ(psx_resident_emit(&sink, 1, 42, tag, a.data(), 5), 1);
  ASSERT_EQ(psx_resident_emit(&sink, 0, 43, nullptr, b.data(), 40), 1);
  // A null pointer is accepted only together with length 0.
  ASSERT_EQ(psx_resident_emit(&sink, 0, 44, nullptr, nullptr, 3), 0) << "null data with a length";
  ASSERT_EQ(pack.derived.size(), 2u);
  uint32_t file = 9, id = 9, size = 9;
  uint8_t got[16] = {};
  const uint8_t* d = psx_resident_derived(&pack, 0, &file, &id, got, &size);
  ASSERT_NE(d, nullptr);
  // The size is the emitted 5 bytes; derived data is not rounded up to sectors as files are.
  EXPECT_EQ(std::vector<uint8_t>(d, d + size), a);
  EXPECT_EQ(file, 1u);
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(std::memcmp(got, tag, 16), 0);
  // The buffer still holds the first entry's tag, so reading zeros proves that a missing tag is
  // written out and not skipped. The null arguments show that each output is optional.
  psx_resident_derived(&pack, 1, nullptr, nullptr, got, nullptr);
  EXPECT_EQ(got[0] | got[15], 0) << "no tag reads as zeros";
  // The first blob ends at 5, and the next one starts at that end rounded up to 16.
  EXPECT_EQ(pack.blobs[1].offset, 16u) << "blob offsets are 16-byte aligned";
  EXPECT_EQ(psx_resident_derived(&pack, 2, &file, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ResidentTest, IndexListsFilesByRisingFirstSector) {
  write_disc(dir / "d.iso", {{"LATE.BIN", pattern_bytes(10, 1), 300},
                             {"EARLY.BIN", pattern_bytes(10, 2), 100},
                             {"MID.BIN", pattern_bytes(10, 3), 200}});
  mount(dir / "d.iso");
  Request r;
  r.files = {{"LATE.BIN"}, {"EARLY.BIN"}, {"MID.BIN"}};
  const PSXResidentPack* p = r.prepare();
  ASSERT_NE(p, nullptr);
  // The index holds request positions ordered by sector: EARLY at 100 is file 1, MID at 200 is
  // file 2, LATE at 300 is file 0. The files themselves keep the request's order, as the next
  // checks show.
  EXPECT_EQ(p->lba_index, (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(psx_resident_file_lba(p, 0), 300u);
  EXPECT_EQ(p->modified, 3u) << "files without a digest are never stock";
}
