// The flat disc interface of the CD-ROM controller, against a recording fake of the mod runtime and of the
// diagnostics spans: the order of the calls around a read, appended extents, replacement CD audio, and what a
// null handle and a short buffer answer.
//
// The fake fills the flat interface's mod hooks and the span recorder for the whole test program. Its initial state
// is "no plan committed", which is what the interface answers without hooks, so other tests in this program see the
// same disc either way.
#include "disc/iso_flat.h"
#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "platform/plat_span.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace disc_fixture;

namespace {

// Settable answers and a call log behind the hook functions below. While `recording` is false
// nothing is logged and the patch hook leaves sectors alone, so tests without a FakeScope get
// unaltered bytes.
struct FakeModRuntime {
  bool recording = false;
  std::vector<std::string> calls;
  uint32_t extent_start = 0, extent_end = 0;  // appended extents [start, end)
  std::vector<uint32_t> cdda_starts;         // replacement tracks 2.. (start LBAs), end in cdda_end
  uint32_t cdda_end = 0;
  // `cdda_answer` is what the audio hook returns: 0 for not served, 1 for a filled buffer, 2 for
  // "read disc LBA `cdda_redirect` instead".
  int32_t cdda_answer = 0, cdda_redirect = 0;
  void note(std::string s) {
    if (recording) calls.push_back(std::move(s));
  }
};
FakeModRuntime g_fake;

// Starts from a fresh fake with recording on. The destructor puts the idle state back even when an
// ASSERT leaves the test early, so no plan leaks into the next test.
struct FakeScope {
  FakeScope() {
    g_fake = FakeModRuntime();
    g_fake.recording = true;
  }
  ~FakeScope() { g_fake = FakeModRuntime(); }
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

}  // namespace

namespace {
// The list starts at track 2, so the count adds one for the data track: three starts give 4. Zero
// means no replacement, and the disc's own tracks are then reported.
int32_t fake_cdda_track_count(void) {
  return g_fake.cdda_starts.empty() ? 0 : int32_t(g_fake.cdda_starts.size()) + 1;
}
uint32_t fake_cdda_track_start(int32_t t) {
  if (g_fake.cdda_starts.empty()) return 0;
  // Track 0 asks for the end of the last track. Tracks from 2 up map to index t - 2, so track 3
  // reads the second entry; track 1 and numbers past the list give 0.
  if (t == 0) return g_fake.cdda_end;
  if (t >= 2 && size_t(t - 2) < g_fake.cdda_starts.size()) return g_fake.cdda_starts[size_t(t - 2)];
  return 0;
}
uint32_t fake_disc_extent_start(void) { return g_fake.extent_start; }
uint32_t fake_disc_sector_count(uint32_t base) {
  // An extent can only lengthen the disc: a base of 50 with an extent ending at 80 gives 80.
  return g_fake.extent_start ? std::max(base, g_fake.extent_end) : base;
}
int fake_patch_disc_sector(int32_t lba, int raw, uint8_t* sector, int32_t length) {
  g_fake.note("patch " + std::to_string(lba) + " raw " + std::to_string(raw) + " len " + std::to_string(length));
  // Only byte 0 is flipped, which is why the tests compare it separately and the rest from byte 1.
  if (g_fake.recording) sector[0] ^= 0xFF;  // visible proof the patch saw the delivered bytes
  return 0;
}
int32_t fake_read_cdda_sector(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* redirect) {
  g_fake.note("cdda " + std::to_string(lba));
  if (!buf || !redirect || length < 2352) return 0;
  if (g_fake.cdda_answer == 1) std::memset(buf, 0xCD, 2352);
  if (g_fake.cdda_answer == 2) *redirect = g_fake.cdda_redirect;
  return g_fake.cdda_answer;
}
int fake_read_disc_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t length) {
  // Logged before the range check, so the log shows the question even when the answer is no and
  // the sector comes from the image.
  g_fake.note("extent " + std::to_string(lba) + " raw " + std::to_string(raw));
  if (!g_fake.extent_start || lba < g_fake.extent_start || lba >= g_fake.extent_end) return 0;
  std::memset(buf, 0xE7, raw ? 2352 : 2048);
  (void)length;
  return 1;
}
uint64_t fake_span_begin(void) {
  g_fake.note("span begin");
  // An arbitrary token. Finding 77 again in the "span end" entry proves that the value from begin
  // was handed through.
  return 77;
}
void fake_span_end(int32_t kind, uint64_t begin, int32_t argument) {
  g_fake.note("span end " + std::to_string(kind) + " " + std::to_string(begin) + " " + std::to_string(argument));
}

// The initialiser runs before main, so the hooks are in place whichever test runs first. The
// variable exists only to run the lambda.
[[maybe_unused]] const bool s_filled = [] {
  g_iso_flat_mod_hooks = IsoFlatModHooks{fake_cdda_track_count, fake_cdda_track_start, fake_disc_extent_start,
                                         fake_disc_sector_count, fake_patch_disc_sector, fake_read_cdda_sector,
                                         fake_read_disc_extent};
  g_plat_span_hooks = PlatSpanHooks{fake_span_begin, fake_span_end};
  return true;
}();
}  // namespace

namespace {

// A 30-sector raw data track plus a 20-sector audio track; the handle is closed at the end of the scope.
struct Disc {
  void* h = nullptr;
  std::vector<uint8_t> user = iso_user_sectors(30);
  // Built from `user`, so it has to stay declared after it. These vectors are kept as the expected
  // bytes for the tests.
  std::vector<uint8_t> raw = raw_sectors(user, 0, 2);
  std::vector<uint8_t> audio = audio_sectors(20, 9);
  Disc() {
    const fs::path dir = tovrik_test_dir();
    auto bytes = raw;
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    write_file(dir / "g.bin", bytes);
    // Both tracks share one file, so the indexes count from its start: the pregap begins at sector
    // 30 and track 2 at sector 32, and the disc ends at 30 + 20 = 50.
    write_text(dir / "g.cue", "FILE g.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                              "INDEX 00 00:00:30\nINDEX 01 00:00:32\n");
    h = iso_open((dir / "g.cue").string().c_str());
    EXPECT_NE(h, nullptr);
  }
  ~Disc() { iso_close(h); }
};

}  // namespace

TEST(IsoFlat, ReadCallOrderAroundTheImage) {
  // Created before the FakeScope, so opening the disc is not logged; destroyed after it, so
  // closing meets an idle fake.
  Disc disc;
  FakeScope fake;
  uint8_t buf[2352];
  ASSERT_EQ(iso_read_sector(disc.h, 5, buf, 2048), 1);
  // The extent is asked first, even for a sector the disc has. The span closes before the patch,
  // so patch time is not part of it. The image read itself leaves no entry; the byte checks below
  // prove it.
  EXPECT_EQ(joined(g_fake.calls), "span begin, extent 5 raw 0, span end 16 77 5, patch 5 raw 0 len 2048");
  EXPECT_EQ(buf[0], disc.user[5 * 2048] ^ 0xFF) << "patched after the image read";
  EXPECT_EQ(std::memcmp(buf + 1, &disc.user[5 * 2048 + 1], 2047), 0);

  g_fake.calls.clear();
  ASSERT_EQ(iso_read_raw_sector(disc.h, 6, buf, 4000), 1);
  // The caller passes a length of 4000, yet the patch is told 2352, the size of the raw sector
  // delivered.
  EXPECT_EQ(joined(g_fake.calls), "span begin, extent 6 raw 1, span end 16 77 6, patch 6 raw 1 len 2352");
  EXPECT_EQ(std::memcmp(buf + 1, &disc.raw[6 * 2352 + 1], 2351), 0);

  g_fake.calls.clear();
  EXPECT_EQ(iso_read_sector(disc.h, 500, buf, 2048), 0);
  // LBA 500 is past the 50 sectors of the disc, but the extent must still be asked, as it could
  // have been appended there.
  EXPECT_EQ(joined(g_fake.calls), "span begin, extent 500 raw 0, span end 16 77 500") << "no patch after a failure";

  g_fake.calls.clear();
  // Each read below breaks one precondition: a buffer one byte short, a negative LBA or a null
  // buffer. The refusal has to come before the span opens, so the log stays empty and the 0x11
  // fill survives.
  std::memset(buf, 0x11, sizeof buf);
  EXPECT_EQ(iso_read_sector(disc.h, 5, buf, 2047), 0);
  EXPECT_EQ(iso_read_raw_sector(disc.h, 5, buf, 2351), 0);
  EXPECT_EQ(iso_read_cdda_sector(disc.h, 5, buf, 2351), 0);
  EXPECT_EQ(iso_read_sector(disc.h, -1, buf, 2048), 0);
  EXPECT_EQ(iso_read_sector(disc.h, 5, nullptr, 2048), 0);
  EXPECT_TRUE(g_fake.calls.empty()) << "a refused read touches nothing: " << joined(g_fake.calls);
  EXPECT_EQ(buf[0], 0x11);
}

TEST(IsoFlat, AppendedExtentIsOneMoreDataTrack) {
  Disc disc;
  FakeScope fake;
  EXPECT_EQ(iso_sector_count(disc.h), 50u) << "no plan: the disc's own lead-out";
  EXPECT_EQ(iso_track_count(disc.h), 2);
  // The extent starts right at the disc's lead-out, LBA 50. It becomes track 3 without a pregap,
  // so its pregap and start LBA are equal, and tracks 1 and 2 keep their positions.
  g_fake.extent_start = 50;
  g_fake.extent_end = 80;
  EXPECT_EQ(iso_sector_count(disc.h), 80u);
  EXPECT_EQ(iso_track_count(disc.h), 3);
  EXPECT_EQ(iso_track_start_lba(disc.h, 3), 50u);
  EXPECT_EQ(iso_track_pregap_lba(disc.h, 3), 50u);
  EXPECT_EQ(iso_track_is_audio(disc.h, 3), 0);
  EXPECT_EQ(iso_track_start_lba(disc.h, 2), 32u);
  EXPECT_EQ(iso_track_pregap_lba(disc.h, 2), 30u);

  uint8_t buf[2352];
  g_fake.calls.clear();
  ASSERT_EQ(iso_read_sector(disc.h, 60, buf, 2048), 1);
  EXPECT_EQ(joined(g_fake.calls), "span begin, extent 60 raw 0, span end 16 77 60, patch 60 raw 0 len 2048");
  EXPECT_EQ(buf[1], 0xE7) << "served by the mod runtime";

  uint8_t qrec[12];
  int32_t valid = 0;
  ASSERT_EQ(iso_read_subq(disc.h, 50, qrec, 12, &valid), 1);
  EXPECT_EQ(valid, 1);
  // Bytes 3 to 5 hold the time within the track, bytes 6 to 8 the absolute time in BCD: LBA 50
  // plus the 150-frame lead-in offset is 200 frames, or 2 seconds and 50 frames. The last two of
  // the 12 bytes are not compared.
  const uint8_t want[10] = {0x41, 0x03, 0x01, 0, 0, 0, 0x00, 0x02, 0x50, 0};
  EXPECT_EQ(std::memcmp(qrec, want, 10), 0) << "track N+1, relative 00:00:00, control 0x41";
  // LBA 31 is the second of the two pregap sectors, 30 and 31, just before the track start at 32.
  ASSERT_EQ(iso_read_subq(disc.h, 31, qrec, 12, &valid), 1);
  EXPECT_EQ(qrec[1], 0x01) << "the pregap of audio track 2 reports track 1";
  EXPECT_EQ(iso_read_subq(disc.h, 31, qrec, 11, &valid), 0);
  EXPECT_EQ(iso_read_subq(disc.h, 31, qrec, 12, nullptr), 0);
}

TEST(IsoFlat, ReplacementCdAudio) {
  Disc disc;
  FakeScope fake;
  EXPECT_EQ(iso_cdda_track_count(disc.h), 2) << "without replacement, the disc's tracks";
  EXPECT_EQ(iso_cdda_track_is_audio(disc.h, 2), 1);
  EXPECT_EQ(iso_cdda_sector_count(disc.h), 50u);

  g_fake.cdda_starts = {1000, 2000, 3000};
  g_fake.cdda_end = 4000;
  EXPECT_EQ(iso_cdda_track_count(disc.h), 4);
  // Indexed by track number. Only tracks 2 to 4 have a replacement; 0, the data track 1 and 5, one
  // past the end, must all answer 0.
  const int audio[6] = {0, 0, 1, 1, 1, 0};
  for (int t = 0; t <= 5; ++t) EXPECT_EQ(iso_cdda_track_is_audio(disc.h, t), audio[t]) << "track " << t;
  EXPECT_EQ(iso_cdda_track_start_lba(disc.h, 3), 2000u);
  EXPECT_EQ(iso_cdda_track_pregap_lba(disc.h, 3), 2000u) << "replacement tracks have no pregap";
  EXPECT_EQ(iso_cdda_sector_count(disc.h), 4000u);

  uint8_t buf[2352];
  g_fake.cdda_answer = 1;
  ASSERT_EQ(iso_read_cdda_sector(disc.h, 1500, buf, 2352), 1);
  EXPECT_EQ(buf[100], 0xCD);
  g_fake.cdda_answer = 2;
  // The audio track's data begins at LBA 30, so LBA 40 is its sector 40 - 30 = 10. The compare
  // below starts at byte 0, which the patch hook would have flipped.
  g_fake.cdda_redirect = 40;
  g_fake.calls.clear();
  ASSERT_EQ(iso_read_cdda_sector(disc.h, 2500, buf, 2352), 1);
  EXPECT_EQ(joined(g_fake.calls), "cdda 2500") << "a redirect reads the disc directly: no extent, patch or span";
  EXPECT_EQ(std::memcmp(buf, &disc.audio[10 * 2352], 2352), 0) << "disc LBA 40 is audio sector 10";
  // With answer 0 the read fails. LBA 2500 is in a replacement track but not on the 50-sector
  // disc.
  g_fake.cdda_answer = 0;
  EXPECT_EQ(iso_read_cdda_sector(disc.h, 2500, buf, 2352), 0);
}

TEST(IsoFlat, NullHandleAnswers) {
  FakeScope fake;
  uint8_t buf[2352];
  int32_t valid = 0;
  // A failed open returns null, so the calls below must all take a null handle. Reads fail and
  // sizes are 0, but the track count is 1.
  EXPECT_EQ(iso_open("/nonexistent/disc.cue"), nullptr);
  EXPECT_EQ(iso_open(nullptr), nullptr);
  iso_close(nullptr);
  EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
  EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
  EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
  EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, 2352), 0);
  EXPECT_EQ(iso_sector_count(nullptr), 0u);
  EXPECT_EQ(iso_track_count(nullptr), 1);
  EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
  EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
  EXPECT_EQ(iso_cdda_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_cdda_track_is_audio(nullptr, 1), 0);
  EXPECT_EQ(iso_cdda_sector_count(nullptr), 0u);
  // Covers the span, extent, patch and audio read hooks; the count and start hooks do not log.
  EXPECT_TRUE(g_fake.calls.empty()) << joined(g_fake.calls);
}
