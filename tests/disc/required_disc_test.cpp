// Required-disc checks: the "tovrik-toc-v1" text and its digest, content digests of cue/bin and CHD images, and the
// pin check in its order (layout before digest), with every message byte for byte.
#include "disc/chd_test_fixture.h"
#include "disc/required_disc.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace disc_fixture;

namespace {

// Expected when an image's layout cannot be read to compare it with the pins. The case table below
// uses it for a missing image, an empty path and an image without a descriptor at sector 16.
const char* const kLayoutUnverified =
    "Cannot verify the required original disc layout. Select the original supported disc image.";
// Expected when the layout was read but its fingerprint is in none of the pinned entries.
const char* const kLayoutWrong =
    "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.";

// The check inside is an EXPECT, so a failed digest is reported with the library's own error text
// and the test goes on with whatever `d` holds.
std::string digest_of(const fs::path& p) {
  std::string d, err;
  EXPECT_TRUE(TovrikV4::disc_content_sha256(p, d, &err)) << err;
  return d;
}

// Gives the layout pin of an image as the reader sees it. The pin tests take their matching value
// from here, so it follows the fixture's images instead of being a literal.
std::string fingerprint_of(const fs::path& p) {
  PS1::ISOReader r;
  EXPECT_TRUE(r.Open(p.string()));
  return TovrikV4::disc_toc_fingerprint(r);
}

}  // namespace

TEST(RequiredDisc, TocFingerprintText) {
  const fs::path dir = tovrik_test_dir();
  // A 200000-sector cooked image, sparse beyond its file system.
  write_file(dir / "big.iso", iso_user_sectors(kMinSectors));
  // Growing the file adds zero bytes without writing them. The lead-out expected below is
  // therefore the file length divided by the sector size, 200000, and not the kMinSectors that
  // were written.
  fs::resize_file(dir / "big.iso", uint64_t(200000) * kUser);
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "big.iso").string()));
  EXPECT_EQ(TovrikV4::disc_toc_text(r), "tovrik-toc-v1\ntracks=1\nleadout=200000\nt=1,a=0,start=0,pregap=0\n");
  // The digest is held as a literal because pins are compared with it: one changed byte in the
  // text, even a line end, would make stored pins stop matching.
  EXPECT_EQ(TovrikV4::disc_toc_fingerprint(r), "3769d8b32e42eef70b0dbada6ae72bda12df3934dcdb5cd12b855fa057efbb58");

  // The reader was not opened, so the text falls back to a single data track with lead-out 0
  // instead of an empty track list.
  const PS1::ISOReader none;  // reports no tracks: still one
  EXPECT_EQ(TovrikV4::disc_toc_text(none), "tovrik-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n");
  EXPECT_EQ(TovrikV4::disc_toc_fingerprint(none), "36c4432f93ae3a8f44a5d6f258d8640ac116a93a1802b8a3b521ae857333a765");

  // Track 1 has 30 sectors and track 2 has 160, which gives the lead-out of 30 + 160 = 190
  // expected below.
  write_file(dir / "t1.bin", raw_sectors(iso_user_sectors(30), 0, 2));
  write_file(dir / "t2.bin", audio_sectors(160, 1));
  write_text(dir / "g.cue",
             "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  PS1::ISOReader cue;
  ASSERT_TRUE(cue.Open((dir / "g.cue").string()));
  EXPECT_EQ(TovrikV4::disc_toc_text(cue),
            "tovrik-toc-v1\ntracks=2\nleadout=190\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" +
                std::to_string(cue.TrackStartLBA(2)) + ",pregap=" + std::to_string(cue.TrackPregapLBA(2)) + "\n");
  // The text above takes the start from the reader itself, so the number is pinned here on its
  // own. INDEX 01 at 00:02:00 is 2 x 75 = 150 sectors into a file that begins at sector 30, hence
  // 180.
  EXPECT_EQ(cue.TrackStartLBA(2), 30u + 150u) << "the audio track's INDEX 01 two seconds into its file";
}

TEST(RequiredDisc, ContentDigests) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "t1.bin", raw_sectors(iso_user_sectors(30), 0, 2));
  write_file(dir / "t2.bin", audio_sectors(160, 1));
  write_text(dir / "g.cue",
             "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  // A SHA-256 is 32 bytes, written as 64 hex digits.
  const std::string d = digest_of(dir / "g.cue");
  EXPECT_EQ(d.size(), 64u);
  EXPECT_EQ(d, digest_of(dir / "t1.bin")) << "a cue's digest is its data file's";
  // Both the length and the content of the audio file change here, while the cue and t1.bin stay
  // as they were, so an equal digest shows that the second track is left out.
  write_file(dir / "t2.bin", audio_sectors(40, 2));
  EXPECT_EQ(digest_of(dir / "g.cue"), d) << "an audio track file never enters the digest";

  // `out` starts with old text so that the empty-path case proves the call clears it, rather than
  // leaving a string that was empty anyway.
  std::string out = "stale", err;
  EXPECT_TRUE(TovrikV4::disc_content_sha256("", out, &err));
  EXPECT_EQ(out, "") << "an empty path succeeds with an empty digest";
  EXPECT_FALSE(TovrikV4::disc_content_sha256(dir / "missing.bin", out, &err));
  EXPECT_EQ(err, "cannot fingerprint image: " + (dir / "missing.bin").string());
  // The file exists and has the CHD extension, but its content is no CHD. It fails in decoding and
  // gets another message than the missing file above.
  write_text(dir / "bad.chd", "not a CHD");
  EXPECT_FALSE(TovrikV4::disc_content_sha256(dir / "bad.chd", out, &err));
  EXPECT_EQ(err, "cannot decode image fingerprint: " + (dir / "bad.chd").string());
}

// The shared digest is the last one made of the same unchanged file: bytes rewritten under the same size and time
// (which only a reader would see) keep it, a new time or size reads the file again, and another file is its own.
TEST(RequiredDisc, SharedDigestStandsForTheSameUnchangedFile) {
  const fs::path dir = tovrik_test_dir();
  const std::vector<uint8_t> a = raw_sectors(iso_user_sectors(30), 0, 2);
  std::vector<uint8_t> b = a, aa = a;
  // XOR with a nonzero value is sure to change the byte, so `b` has the size of `a` but another
  // digest. `aa` below is `a` twice, for the case of a changed size.
  b[b.size() - 100] ^= 0x5A;
  aa.insert(aa.end(), a.begin(), a.end());
  write_file(dir / "t1.bin", a);
  write_text(dir / "g.cue", "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  write_file(dir / "other.bin", b);
  const std::string da = digest_of(dir / "g.cue");
  // The order matters: other.bin has to be the last file digested before the first shared request
  // below.
  const std::string db = digest_of(dir / "other.bin");
  ASSERT_NE(da, db);
  auto shared = [](const fs::path& p) {
    std::string d, err;
    EXPECT_TRUE(TovrikV4::disc_content_sha256_shared(p, d, &err)) << err;
    return d;
  };
  EXPECT_EQ(shared(dir / "other.bin"), db) << "the last file digested";
  EXPECT_EQ(shared(dir / "g.cue"), da) << "another file is read";
  // The time is taken before the rewrite and put back after it. Since `b` is as long as `a`,
  // neither size nor time tells that the content changed.
  const fs::file_time_type t = fs::last_write_time(dir / "t1.bin");
  write_file(dir / "t1.bin", b);
  fs::last_write_time(dir / "t1.bin", t);
  // The remembered digest was asked for through g.cue and is now asked for through t1.bin. Both
  // lead to the same data file, so the answer is still `da` although the file holds `b`.
  EXPECT_EQ(shared(dir / "t1.bin"), da) << "the same file unchanged in size and time: the digest stands";
  EXPECT_EQ(digest_of(dir / "t1.bin"), db) << "disc_content_sha256 always reads";
  write_file(dir / "t1.bin", a);
  // The time is moved by a whole second explicitly, so the test does not depend on how finely the
  // file system stamps two writes close together.
  fs::last_write_time(dir / "t1.bin", t + std::chrono::seconds(1));
  EXPECT_EQ(shared(dir / "g.cue"), da) << "a new time: read again";
  write_file(dir / "t1.bin", aa);
  // The time is the one of the previous step, which leaves the doubled size as the sole sign of a
  // change.
  fs::last_write_time(dir / "t1.bin", t + std::chrono::seconds(1));
  EXPECT_NE(shared(dir / "g.cue"), da) << "a new size: read again";
  std::string out, err;
  EXPECT_FALSE(TovrikV4::disc_content_sha256_shared(dir / "missing.bin", out, &err));
  EXPECT_EQ(err, "cannot fingerprint image: " + (dir / "missing.bin").string());
}

TEST(RequiredDisc, PinCheckOrderAndMessages) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "t1.bin", raw_sectors(iso_user_sectors(30), 0, 2));
  write_file(dir / "t2.bin", audio_sectors(160, 1));
  write_text(dir / "g.cue",
             "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  // Sixty sectors of zeros are long enough to contain sector 16, so the layout check fails on what
  // that sector holds and not on a short file.
  write_file(dir / "nopvd.bin", std::vector<uint8_t>(60 * kRaw, 0));
  const std::string fp = fingerprint_of(dir / "g.cue"), digest = digest_of(dir / "g.cue");
  // The right fingerprint stands second in `fps`, behind a wrong one, so the passing cases also
  // show that a match anywhere in the list is enough.
  const std::vector<std::string> none, fps{std::string(64, '0'), fp}, digests{digest};
  const std::vector<std::string> wrong_fps{std::string(64, 'f')}, wrong_digests{std::string(64, 'e')};

  // In the case with both pins wrong, the layout message is expected: that is what shows the
  // order, since a digest check made first would give the SHA-256 message.
  const struct {
    const char* name;
    fs::path image;
    // The two lists are references, so the vectors named in the table must outlive it. They are
    // locals declared above it.
    const std::vector<std::string>& digests;
    const std::vector<std::string>& fps;
    bool ok;
    std::string message;
  } cases[] = {
      {"no pins: even a missing image passes", dir / "missing.cue", none, none, true, ""},
      {"layout pinned and right", dir / "g.cue", none, fps, true, ""},
      {"layout pinned, no descriptor at sector 16", dir / "nopvd.bin", none, fps, false, kLayoutUnverified},
      {"layout pinned, image missing", dir / "missing.cue", none, fps, false, kLayoutUnverified},
      {"layout pinned, empty path", fs::path(), none, fps, false, kLayoutUnverified},
      {"layout pinned and wrong", dir / "g.cue", none, wrong_fps, false, kLayoutWrong},
      {"a wrong layout is never hashed", dir / "g.cue", wrong_digests, wrong_fps, false, kLayoutWrong},
      {"both pinned and right", dir / "g.cue", digests, fps, true, ""},
      {"digest pinned and right", dir / "t1.bin", digests, none, true, ""},
      {"digest pinned and wrong", dir / "g.cue", wrong_digests, none, false,
       "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " + digest},
      {"digest pinned, image missing", dir / "missing.bin", digests, none, false,
       "Cannot verify the required original disc. cannot fingerprint image: " + (dir / "missing.bin").string()},
      {"digest pinned, empty path", fs::path(), digests, none, false,
       "Cannot verify the required original disc. Select the original supported disc image."},
  };
  for (const auto& c : cases) {
    // The preset text shows that a passing check leaves the caller's message alone.
    std::string message = "untouched";
    EXPECT_EQ(TovrikV4::required_disc_content_matches(c.image, c.digests, &message, c.fps), c.ok) << c.name;
    EXPECT_EQ(message, c.ok ? std::string("untouched") : c.message) << c.name;
    // The message pointer is optional: with null the verdict has to stay the same.
    EXPECT_EQ(TovrikV4::required_disc_content_matches(c.image, c.digests, nullptr, c.fps), c.ok) << c.name;
  }

  // This list belongs to the whole process, and required_original_disc_matches takes its pins from
  // there rather than from an argument.
  TovrikV4::required_disc_fps() = wrong_fps;
  std::string message;
  EXPECT_FALSE(TovrikV4::required_original_disc_matches(dir / "g.cue", &message));
  EXPECT_EQ(message, kLayoutWrong);
  // The list has to be emptied again, or later tests in this program would meet the wrong pin. The
  // checks before this line are EXPECTs, so a failure does not skip the clearing.
  TovrikV4::required_disc_fps().clear();
  EXPECT_TRUE(TovrikV4::required_original_disc_matches(dir / "g.cue", &message)) << "the process lists, now empty";
}
