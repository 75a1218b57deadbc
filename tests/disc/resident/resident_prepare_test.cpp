// Preparing a resident pack: the request checks, stock and strict files, derive failures, the mod runtime's read
// failures (through its effective disc view), the record after a failure, and a run end to end against the disc reader.
#include "disc/iso_reader.h"
#include "disc/launch/resident_model.h"
#include "disc/resident/resident_fixture.h"
#include "mods/mod_disc_files.h"
#include "mods/psx_mod_plugin.h"

using namespace resfix;

namespace {

// An empty string means the text did not fit; a status that fits is at least a pair of brackets.
std::string status_json_text() {
  std::string buf(1 << 20, '\0');
  return psx_resident_status_json(buf.data(), uint32_t(buf.size())) ? std::string(buf.c_str()) : std::string();
}

}  // namespace

TEST_F(ResidentTest, MalformedRequestsAreRefusedAndCounted) {
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(10, 1)}});
  mount(dir / "d.iso");
  struct Case {
    const char* what;
    // Gets both the owner of the texts and the flat record. A new title is stored in the Request
    // first, so that the record's pointer still refers to a live string when the lambda has
    // returned.
    void (*change)(Request&, PSXResidentSpec&);
  };
  const Case cases[] = {
      {"struct_size 71", [](Request&, PSXResidentSpec& s) { s.struct_size = 71; }},
      {"title with '.'", [](Request& r, PSXResidentSpec& s) { r.title = "Bad.Title"; s.title = r.title.c_str(); }},
      {"title with '/'", [](Request& r, PSXResidentSpec& s) { r.title = "a/b"; s.title = r.title.c_str(); }},
      {"title with ':'", [](Request& r, PSXResidentSpec& s) { r.title = "a:b"; s.title = r.title.c_str(); }},
      {"title with '\\'", [](Request& r, PSXResidentSpec& s) { r.title = "a\\b"; s.title = r.title.c_str(); }},
      {"empty title", [](Request&, PSXResidentSpec& s) { s.title = ""; }},
      {"null title", [](Request&, PSXResidentSpec& s) { s.title = nullptr; }},
      {"format with a space", [](Request& r, PSXResidentSpec& s) { r.format = "a b"; s.format = r.format.c_str(); }},
      {"format with '/'", [](Request& r, PSXResidentSpec& s) { r.format = "a/b"; s.format = r.format.c_str(); }},
      {"empty format", [](Request&, PSXResidentSpec& s) { s.format = ""; }},
      {"null files", [](Request&, PSXResidentSpec& s) { s.files = nullptr; }},
      {"no files", [](Request&, PSXResidentSpec& s) { s.file_count = 0; }},
      {"strict 2", [](Request&, PSXResidentSpec& s) { s.strict = 2; }},
      {"empty name", [](Request&, PSXResidentSpec& s) {
         // Static because the record keeps only a pointer, which is read after the lambda has
         // returned.
         static PSXResidentFileSpec f{"", 0, nullptr};
         s.files = &f;
       }},
      {"null name", [](Request&, PSXResidentSpec& s) {
         static PSXResidentFileSpec f{nullptr, 0, nullptr};
         s.files = &f;
       }},
      {"63-character sha256", [](Request&, PSXResidentSpec& s) {
         // The text must be static as well, since the file record points into it.
         static const std::string h(63, 'a');
         static PSXResidentFileSpec f{"A.BIN", 0, h.c_str()};
         s.files = &f;
       }},
      {"65-character sha256", [](Request&, PSXResidentSpec& s) {
         static const std::string h(65, 'a');
         static PSXResidentFileSpec f{"A.BIN", 0, h.c_str()};
         s.files = &f;
       }},
  };
  EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
  EXPECT_EQ(counter("resident.invalid_spec"), 1u);
  // Taken before the loop, so that any record created or altered by a refused request shows up as
  // a difference.
  const std::string before = status_json_text();
  // Starts at 1 for the null request above, which is counted like the others.
  uint32_t n = 1;
  for (const Case& c : cases) {
    Request r;
    r.title = "Refused";
    r.files = {{"A.BIN"}};
    // A copy of the flat record whose pointers still lead into r, so r has to outlive the call and
    // spec() must not be called again in between.
    PSXResidentSpec s = *r.spec();
    c.change(r, s);
    EXPECT_EQ(psx_resident_prepare(&s), nullptr) << c.what;
    EXPECT_EQ(counter("resident.invalid_spec"), ++n) << c.what;
  }
  EXPECT_EQ(status_json_text(), before) << "no record was created or changed";
  // A refused request counts as neither prepared nor failed; the failure counter is for requests
  // that passed these checks.
  EXPECT_EQ(counter("resident.prepared") + counter("resident.prepare_failed"), 0u);
}

TEST_F(ResidentTest, StockNeedsTheExactLowerCaseDigestAndSize) {
  const Bytes a = pattern_bytes(1001, 1);
  write_disc(dir / "d.iso", {{"A.BIN", a}});
  mount(dir / "d.iso");
  // The digest covers the whole 2048-byte sector with its zero fill, not the 1001 bytes of the
  // file.
  std::string upper = sectors_sha(a);
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  struct Case {
    const char* what;
    uint32_t size;
    std::optional<std::string> sha;
    uint32_t stock;
  };
  // Stock takes a matching digest and, when the size is not 0, a matching size too. With 1000
  // given for 1001 bytes the right digest is not enough, while size 0 leaves the digest to decide.
  const Case cases[] = {
      {"digest and size match", 1001, sectors_sha(a), 1},
      {"digest matches, any size", 0, sectors_sha(a), 1},
      {"size 1000 for a 1001-byte file", 1000, sectors_sha(a), 0},
      {"upper-case digits are accepted but never stock", 0, upper, 0},
      {"another digest", 0, std::string(64, '0'), 0},
      {"no digest", 1001, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Request r;
    r.files = {{"A.BIN", c.size, c.sha}};
    const PSXResidentPack* p = r.prepare();
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(psx_resident_file_stock(p, 0), c.stock) << c.what;
    // With one file in the pack, the modified count is exactly the opposite of its stock flag.
    EXPECT_EQ(psx_resident_modified_files(p), 1u - c.stock) << c.what;
  }
}

TEST_F(ResidentTest, StrictFailsOnlyFilesThatCarryADigest) {
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(1001, 1)}, {"B.BIN", pattern_bytes(50, 2)}});
  mount(dir / "d.iso");
  Request r;
  r.strict = 1;
  r.files = {{"A.BIN"}, {"B.BIN"}};
  const PSXResidentPack* p = r.prepare();
  ASSERT_NE(p, nullptr) << "files without a digest pass under strict";
  EXPECT_EQ(psx_resident_modified_files(p), 2u);

  // The digest is right and only the size is off by one, so this also shows that a size mismatch
  // alone fails a strict request.
  r.files[0].size = 1000;
  r.files[0].sha256 = sectors_sha(pattern_bytes(1001, 1));
  EXPECT_EQ(r.prepare(), nullptr);
  const std::string st = status_of(r.title, r.format);
  EXPECT_EQ(status_field(st, "state"), "failed");
  EXPECT_EQ(status_field(st, "error"), "A.BIN: differs from the original disc");
  // The first preparation succeeded, so only the second is counted.
  EXPECT_EQ(counter("resident.prepare_failed"), 1u);
}

namespace {
struct DeriveCase {
  int mode;  // 0 return 0 silently, 1 return 0 with a text, 2 emit for the next file
};
int failing_derive(PSXResidentSink* sink, uint32_t file, const uint8_t*, uint32_t, int, void* user) {
  const int mode = static_cast<DeriveCase*>(user)->mode;
  // The first file passes, so the failure falls on a later one and the error text has to name that
  // file.
  if (file == 0) return 1;
  // The text given here replaces the standard "derive failed"; the callback still has to return 0,
  // which it does at the end.
  if (mode == 1) psx_resident_sink_fail(sink, "my derive: bad table");
  if (mode == 2) {
    static const uint8_t kByte = 3;
    // The next index is a real file of the three requested, so the emit is refused for naming a
    // file other than the current one, not for being out of range. Passing on its 0 ends the
    // preparation.
    return psx_resident_emit(sink, file + 1, 0, nullptr, &kByte, 1);
  }
  return 0;
}
}  // namespace

TEST_F(ResidentTest, FailuresLeaveAFailedRecordWithoutPack) {
  // B.BIN has 4097 bytes, one above the limit of 4096 used in one of the cases.
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(100, 1)}, {"B.BIN", pattern_bytes(4097, 2)},
                             {"C.BIN", pattern_bytes(100, 3)}});
  struct Case {
    const char* what;
    int derive_mode;  // -1: no derive
    std::vector<std::string> names;
    uint32_t max_file_bytes;
    const char* mounted;  // relative to the scratch folder; "" for none
    std::string error;
  };
  const Case cases[] = {
      {"derive returns 0", 0, {"A.BIN", "C.BIN"}, 0, "d.iso", "C.BIN: derive failed"},
      {"derive gives its own text", 1, {"A.BIN", "C.BIN"}, 0, "d.iso", "my derive: bad table"},
      {"derive emits for another file", 2, {"A.BIN", "B.BIN", "C.BIN"}, 0, "d.iso",
       "B.BIN: derived blob names another file"},
      {"a file above max_file_bytes", -1, {"A.BIN", "B.BIN"}, 4096, "d.iso", "B.BIN: unsupported size 4097"},
      {"a file not on the disc", -1, {"A.BIN", "NOPE.BIN"}, 0, "d.iso", "NOPE.BIN: not found on the disc"},
      {"no disc mounted", -1, {"A.BIN"}, 0, "", "A.BIN: no disc mounted"},
      {"the disc does not open", -1, {"A.BIN"}, 0, "none.iso", "A.BIN: cannot open disc"},
  };
  for (const Case& c : cases) {
    mount(*c.mounted ? dir / c.mounted : fs::path());
    Request r;
    r.format = "fail-fmt";
    for (const auto& n : c.names) r.files.push_back({n});
    r.max_file_bytes = c.max_file_bytes;
    // Lives in the loop body, so the pointer handed to the callback stays valid through the
    // preparation.
    DeriveCase dc{c.derive_mode};
    if (c.derive_mode >= 0) {
      r.derive = failing_derive;
      r.derive_user = &dc;
    }
    // A good preparation first, so the failure also shows the previous pack released.
    {
      mount(dir / "d.iso");
      Request good;
      // The same title and format lead to the same status record, so the failure that follows has
      // to replace a successful state.
      good.format = r.format;
      good.files = {{"A.BIN"}};
      ASSERT_NE(good.prepare(), nullptr) << c.what;
      // Puts the case's own disc back, which may be none or a path that does not exist, before the
      // preparation under test.
      mount(*c.mounted ? dir / c.mounted : fs::path());
    }
    EXPECT_EQ(r.prepare(), nullptr) << c.what;
    const std::string st = status_of(r.title, r.format);
    EXPECT_EQ(status_field(st, "state"), "failed") << c.what;
    EXPECT_EQ(status_field(st, "error"), c.error) << c.what;
    // Zero counts show that nothing of the earlier good pack is still reported.
    for (const char* k : {"files", "modified", "derived", "blobs", "bytes"})
      EXPECT_EQ(status_field(st, k), "0") << c.what << ": " << k;
  }
  // One failure per case; the good preparations in between do not add to it.
  EXPECT_EQ(counter("resident.prepare_failed"), std::size(cases));
}

TEST_F(ResidentTest, DiscReadsPresentTheMountedDisc) {
  const Bytes a = pattern_bytes(5000, 1);
  const std::vector<uint32_t> lbas = write_disc(dir / "d.iso", {{"A.BIN", a}});
  // Nonzero start values make it visible that a failed call clears both outputs.
  uint32_t lba = 1, size = 1;
  EXPECT_EQ(psx_mod_disc_file_extent("A.BIN", &lba, &size), 0) << "nothing mounted yet";
  EXPECT_EQ(lba | size, 0u) << "the outputs are cleared";
  mount(dir / "d.iso");
  EXPECT_EQ(psx_mod_disc_file_extent("A.BIN", &lba, &size), 1);
  EXPECT_EQ(lba, lbas[0]);
  EXPECT_EQ(size, 5000u);
  // Both outputs are required: a null size pointer fails even for a file that exists.
  EXPECT_EQ(psx_mod_disc_file_extent("A.BIN", &lba, nullptr), 0);
  EXPECT_EQ(psx_mod_disc_file_extent("", &lba, &size), 0);
  EXPECT_EQ(psx_mod_disc_file_extent("MISSING.BIN", &lba, &size), 0);

  Bytes out = {1, 2, 3};
  std::string err;
  // The 0 sets no limit of the caller's own, while 4999 further down refuses the 5000-byte file.
  // The result is whole sectors, 3 * 2048 = 6144 bytes, and replaces what the vector held before.
  ASSERT_TRUE(TovrikV4::mod_runtime_read_disc_file_sectors("A.BIN", 0, out, lba, size, &err));
  ASSERT_EQ(out.size(), 3u * 2048);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
  EXPECT_FALSE(TovrikV4::mod_runtime_read_disc_file_sectors("A.BIN", 4999, out, lba, size, &err));
  EXPECT_EQ(err, "A.BIN: unsupported size 5000");
  // All three outputs still held the previous result, so this shows that a failure wipes them and
  // a caller cannot go on with stale data.
  EXPECT_TRUE(out.empty() && lba == 0 && size == 0);

  // Inside a session every read shares one opened image, which follows a change of the mounted disc.
  write_disc(dir / "e.iso", {{"B.BIN", pattern_bytes(10, 2), 40}});
  // Stays open to the end of the test, so the cached reader can be inspected between the calls.
  TovrikV4::ModDiscReadSession session;
  ASSERT_TRUE(TovrikV4::mod_runtime_read_disc_file_sectors("A.BIN", 0, out, lba, size, &err));
  EXPECT_EQ(TovrikV4::mod_disc_read_session_state().cached_path, (dir / "d.iso").string());
  const PS1::ISOReader* shared = TovrikV4::mod_disc_read_session_state().cached_reader.get();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(psx_mod_disc_file_extent("A.BIN", &lba, &size), 1);
  // The same address means that the second read used the image already open. It also shows that
  // extent queries and sector reads share one reader.
  EXPECT_EQ(TovrikV4::mod_disc_read_session_state().cached_reader.get(), shared);
  // B.BIN exists only on the second disc, so finding it proves that the cached image is replaced
  // once the mounted path changes.
  mount(dir / "e.iso");
  EXPECT_EQ(psx_mod_disc_file_extent("B.BIN", &lba, &size), 1);
  EXPECT_EQ(lba, 40u);
}

TEST_F(ResidentTest, SessionReleasesItsReaderWhenTheLastCloses) {
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(10, 1)}});
  mount(dir / "d.iso");
  uint32_t lba = 0, size = 0;
  {
    TovrikV4::ModDiscReadSession outer;
    {
      TovrikV4::ModDiscReadSession inner;
      // Sessions nest by a depth count, and the reader opened inside the inner one belongs to them
      // jointly.
      EXPECT_EQ(TovrikV4::mod_disc_read_session_state().depth, 2u);
      ASSERT_EQ(psx_mod_disc_file_extent("A.BIN", &lba, &size), 1);
    }
    // Closing the inner session lowers the depth to 1, which must not drop the reader that the
    // outer one may still use.
    EXPECT_NE(TovrikV4::mod_disc_read_session_state().cached_reader, nullptr) << "still open";
  }
  EXPECT_EQ(TovrikV4::mod_disc_read_session_state().depth, 0u);
  // At depth 0 both the reader and its path are cleared, so no image stays open and no later
  // session starts with an old path.
  EXPECT_EQ(TovrikV4::mod_disc_read_session_state().cached_reader, nullptr);
  EXPECT_TRUE(TovrikV4::mod_disc_read_session_state().cached_path.empty());
}

// Two files of a raw (MODE2/2352) disc, mounted by the real reader and prepared through the mod runtime's
// effective disc view, come back from the pack by sector exactly as the reader reads those sectors.
TEST_F(ResidentTest, PackServesTheDiscReadersSectors) {
  // 7000 bytes take 4 sectors, the last one partly filled, and 2048 bytes fill exactly one, so
  // both kinds of file end are covered.
  const Bytes a = pattern_bytes(7000, 1), b = pattern_bytes(2048, 2);
  const std::vector<uint32_t> lbas = write_disc(dir / "d.cue", {{"A.BIN", a}, {"B.BIN", b, 60}}, /*raw=*/true);
  mount(dir / "d.cue");
  Request r;
  r.files = {{"A.BIN", 7000, sectors_sha(a)}, {"B.BIN", 2048, sectors_sha(b)}};
  const PSXResidentPack* p = r.prepare();
  ASSERT_NE(p, nullptr);
  // Both digests match, so the pack holds the plain 2048 data bytes of each sector and none of the
  // raw sector's other bytes.
  EXPECT_EQ(psx_resident_modified_files(p), 0u);
  // A reader of its own, opened directly on the cue sheet, gives a reference that does not pass
  // through the pack or the mod runtime.
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open((dir / "d.cue").string()));
  const uint32_t sectors[] = {4, 1};
  for (uint32_t f = 0; f < 2; ++f) {
    ASSERT_EQ(psx_resident_file_lba(p, f), lbas[f]);
    uint32_t which = 99;
    const uint8_t* data = psx_resident_find_lba(p, lbas[f], sectors[f] * 2048, &which);
    ASSERT_NE(data, nullptr) << "file " << f;
    EXPECT_EQ(which, f);
    for (uint32_t s = 0; s < sectors[f]; ++s) {
      uint8_t sector[2048];
      ASSERT_TRUE(reader.ReadSector(lbas[f] + s, sector));
      EXPECT_EQ(std::memcmp(sector, data + s * 2048, 2048), 0) << "file " << f << " sector " << s;
      // Asking for a single sector inside the file must lead into the same stored run, so sector 2
      // of A.BIN is 4096 bytes after its start.
      EXPECT_EQ(psx_resident_find_lba(p, lbas[f] + s, 2048, nullptr), data + s * 2048);
    }
  }
}
