// Disc choice and verdicts: roster keys, per-disc expectations, the search beside the executable (preference,
// skipped folders, .car, depth and the 20000-entry bound), the launcher's verdict with every outcome, the launch
// check with its notices, the launch disc with its picker, and the disc tray's host hook.
#include "config/user_settings.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/disc_choice.h"
#include "disc/required_disc.h"
#include "disc_fixture.h"
#include "host/host_values.h"
#include "host/osd.h"
#include "launch/launch_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
using launch_test::read_bytes;
using launch_test::write_bytes;

namespace {

// The boot configuration text of a disc. "SLUS_000.01" gives "BOOT = cdrom:\SLUS_000.01;1", which
// the code under test reports as serial SLUS-00001.
std::string cnf_for(const std::string& serial_file) { return "BOOT = cdrom:\\" + serial_file + ";1\r\nTCB = 4\r\n"; }

// A cooked single-file image booting `serial_file` (SLUS_000.01 style).
void write_iso(const fs::path& p, const std::string& serial_file) {
  fs::create_directories(p.parent_path());
  disc_fixture::write_file(p, disc_fixture::iso_user_sectors(disc_fixture::kMinSectors, "T", cnf_for(serial_file)));
}

// A cue sheet with its raw data track file.
void write_cue(const fs::path& cue, const std::string& serial_file) {
  fs::create_directories(cue.parent_path());
  fs::path bin = cue;
  // The track file shares the cue's stem, so good.cue comes with good.bin; the CRC rows of the
  // verdict test rely on that name.
  bin.replace_extension(".bin");
  disc_fixture::write_file(bin, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40, "T", cnf_for(serial_file)),
                                                          0, 2));
  // Only the file name goes into the sheet, so the track is looked up beside the cue, wherever the
  // cue was placed.
  disc_fixture::write_text(cue, "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n"
                                "    INDEX 01 00:00:00\n");
}

// Fixture for code that reads its expectations from process-wide tables. Tests fill only the
// tables they need, and the reset before and after each test keeps one title's expectations from
// leaking into another.
class DiscChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    exe = dir / "exe";
    fs::create_directories(exe);
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
    // Borrows the buffer of argv0, so that string must not change while a test runs, and the
    // pointer is dropped in TearDown before the string is destroyed.
    g_lnch_argv0 = argv0.c_str();
    reset_tables();
  }
  void TearDown() override {
    reset_tables();
    launch_test::g_exe_dir.clear();
    g_lnch_argv0 = nullptr;
  }
  // Also called between table rows in the middle of a test, so it leaves the executable's folder
  // and argv0 alone. Whatever a row needs has to be set after it.
  static void reset_tables() {
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = {};
    g_lnch_expected_serial.clear();
    g_lnch_expected_crc = 0;
    g_lnch_has_crc = false;
    TovrikV4::required_disc_sha256().clear();
    TovrikV4::required_disc_fps().clear();
    // 0 leaves the verdict to the ordinary checks; rows below use -1 for a disc no regional
    // profile claims and 1 for one that another executable owns.
    launch_test::g_regional_answer = 0;
    host_osd_reset_for_test();
    g_headless = false;
  }
  launch_test::IsolatedDir scratch;
  fs::path dir, exe;
  std::string argv0;
};

}  // namespace

TEST_F(DiscChoice, RosterSelectionByDiscKey) {
  const std::vector<fs::path> roster = {dir / "Disc 1.cue", dir / "Disc 2.cue"};
  // The key ignores the folder, the extension and letter case, so a dump in another format still
  // counts as the same disc.
  EXPECT_EQ(disc_key_for_path("/x/Disc 1.cue"), disc_key_for_path("disc 1.BIN"));
  const struct {
    const char* name;
    std::vector<fs::path> roster;
    int n;
    fs::path requested, want;
  } cases[] = {
      {"disc 2 selected, disc 1 remembered: the roster's disc 2", roster, 2, dir / "Disc 1.cue", roster[1]},
      {"same name elsewhere: the remembered path", roster, 2, dir / "other" / "disc 2.BIN", dir / "other" / "disc 2.BIN"},
      {"nothing remembered", roster, 1, fs::path(), roster[0]},
      {"number below the roster", roster, 0, dir / "x.cue", dir / "x.cue"},
      {"number above the roster", roster, 3, dir / "x.cue", dir / "x.cue"},
      {"single-disc roster", {dir / "Disc 1.cue"}, 1, dir / "y.cue", dir / "y.cue"},
  };
  // Disc numbers start at 1, so number 2 means roster[1]. The requested path wins when its key
  // equals that entry's key, and also when the number is out of range or the roster has a single
  // disc.
  for (const auto& c : cases) EXPECT_EQ(resolve_selected_disc(c.roster, c.n, c.requested), c.want) << c.name;

  // Unlike the disc number, this index starts at 0: "DISC 2" is 1, and -1 means not in the roster.
  EXPECT_EQ(roster_index_for_disc(roster, "/elsewhere/DISC 2.chd"), 1) << "stem only, any case, any extension";
  EXPECT_EQ(roster_index_for_disc(roster, "disc 1.bin"), 0);
  EXPECT_EQ(roster_index_for_disc(roster, "Disc 3.cue"), -1);
  EXPECT_EQ(roster_index_for_disc(roster, fs::path()), -1);
}

TEST_F(DiscChoice, PerDiscExpectations) {
  EXPECT_EQ(expected_serial_for_disc(dir / "Disc 1.cue", "SLUS-00001"), "SLUS-00001") << "no per-disc table";
  // The table is keyed by upper-case stem, so "disc 2.chd" finds "DISC 2".
  g_disc_serials = {{"DISC 1", "SLUS-00001"}, {"DISC 2", "SLUS-00002"}};
  EXPECT_EQ(expected_serial_for_disc(dir / "disc 2.chd", "SLUS-00001"), "SLUS-00002");
  // Once a per-disc table exists, an unlisted disc gets an empty serial and not the title's:
  // falling back would reject a bonus disc for carrying its own serial.
  EXPECT_EQ(expected_serial_for_disc(dir / "Bonus.cue", "SLUS-00001"), "") << "unknown disc: not checked";

  g_netplay_disc_expect.required_tracks = 3;
  g_netplay_disc_expect.required_disc_fp = "title-wide";
  EXPECT_EQ(netplay_expect_for_disc(dir / "Disc 1.cue").required_disc_fp, "title-wide");
  // A per-disc entry replaces the fingerprint alone; the track count of 3 still comes from the
  // title-wide record. An unlisted disc falls back to the title-wide fingerprint, which differs
  // from how serials behave.
  g_disc_netplay_fps = {{"DISC 2", "disc-two"}};
  const TovrikV4::NetplayDiscExpect e = netplay_expect_for_disc(dir / "DISC 2.bin");
  EXPECT_EQ(e.required_disc_fp, "disc-two");
  EXPECT_EQ(e.required_tracks, 3);
  EXPECT_EQ(netplay_expect_for_disc(dir / "Disc 1.cue").required_disc_fp, "title-wide");
}

TEST_F(DiscChoice, SearchBesideTheExecutable) {
  const std::string serial = "SLUS-00001";
  EXPECT_EQ(discover_disc_near(argv0.c_str(), serial), fs::path()) << "nothing there";
  // Only where the search never looks: skipped top-level folders (any case), a .car, a folder at depth 6.
  write_cue(exe / "saves" / "s.cue", "SLUS_000.01");
  write_cue(exe / "Mods" / "m.cue", "SLUS_000.01");
  write_cue(exe / "overlay_toolchain" / "o.cue", "SLUS_000.01");
  write_iso(exe / "game.car", "SLUS_000.01");
  write_iso(exe / "d0" / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "deep.iso", "SLUS_000.01");
  // The link's own name is not on the skipped list. Following it would reach s.cue in saves, so
  // the search must not enter linked folders.
  fs::create_directory_symlink(exe / "saves", exe / "linked");
  EXPECT_EQ(discover_disc_near(argv0.c_str(), serial), fs::path());

  write_iso(exe / "d0" / "d1" / "d2" / "d3" / "d4" / "d5" / "found.iso", "SLUS_000.01");  // d5 is entered
  EXPECT_EQ(discover_disc_near(argv0.c_str(), serial), exe / "d0/d1/d2/d3/d4/d5/found.iso");
  write_iso(exe / "wrong.iso", "SLUS_000.02");
  write_iso(exe / "single.bin", "SLUS_000.01");
  write_cue(exe / "sub" / "dump.cue", "SLUS_000.01");
  // Three images now match the serial: found.iso, single.bin and dump.cue. The cue wins although
  // single.bin lies nearer the top.
  EXPECT_EQ(discover_disc_near(argv0.c_str(), serial), exe / "sub" / "dump.cue") << "a .cue before any .bin";
  EXPECT_EQ(discover_disc_near(argv0.c_str(), "SLUS-00002"), exe / "wrong.iso");
  EXPECT_EQ(discover_disc_near(argv0.c_str(), "SLES-99999"), fs::path());
  // An image that holds the serial's text but boots another program is not the title's disc.
  fs::create_directories(exe / "other");
  // The wanted serial stands in a REM line while BOOT names SLUS_000.03. A plain text search would
  // accept this image; reading the boot line does not.
  disc_fixture::write_file(exe / "other" / "copy.iso",
                           disc_fixture::iso_user_sectors(disc_fixture::kMinSectors, "T",
                                                          "BOOT = cdrom:\\SLUS_000.03;1\r\nREM SLES-88888\r\n"));
  EXPECT_EQ(discover_disc_near(argv0.c_str(), "SLES-88888"), fs::path()) << "boot serial SLUS-00003";
}

// The bound counts entries in the order the file system lists them: the image is found as the 20000th entry and
// not as the 20001st. The test learns the order by listing the folder itself.
TEST_F(DiscChoice, SearchStopsAfter20000Entries) {
  write_iso(exe / "game.iso", "SLUS_000.01");
  int made = 0;
  auto add = [&](int count) {
    char name[16];
    // made keeps counting across calls, so a later batch continues the numbering and does not
    // reopen files that already exist.
    for (int i = 0; i < count; ++i, ++made) {
      std::snprintf(name, sizeof name, "j%06d", made);
      std::ofstream(exe / name);
    }
  };
  // Returns the zero-based place of game.iso in the folder's listing and, if asked, collects the
  // entries listed before it.
  auto position = [&](std::vector<fs::path>* before) {
    int i = 0;
    for (const auto& e : fs::directory_iterator(exe)) {
      if (e.path().filename() == "game.iso") return i;
      if (before) before->push_back(e.path());
      ++i;
    }
    return -1;
  };
  // The listing order is up to the file system, so the image may turn up early. Files are added
  // until its index is at least 20000, which makes it the 20001st entry or later.
  add(20500);
  while (position(nullptr) < kDiscSearchMaxEntries) add(1000);
  EXPECT_EQ(discover_disc_near(argv0.c_str(), "SLUS-00001"), fs::path()) << "listed after 20000 entries";
  std::vector<fs::path> before;
  const int pos = position(&before);
  // Removes just enough earlier entries to bring the index to 19999. With pos = 20300 that is
  // 20300 - 19999 = 301 files.
  for (int i = 0; i < pos - (kDiscSearchMaxEntries - 1); ++i) fs::remove(before[size_t(i)]);
  // Some file systems may reorder a listing after removals. The last check means nothing unless
  // the image really is the 20000th entry, so the test stops here if it is not.
  ASSERT_EQ(position(nullptr), kDiscSearchMaxEntries - 1) << "removing entries reordered the folder's listing";
  EXPECT_EQ(discover_disc_near(argv0.c_str(), "SLUS-00001"), exe / "game.iso") << "the 20000th entry";
}

TEST_F(DiscChoice, LauncherVerdicts) {
  write_cue(dir / "good.cue", "SLUS_000.01");
  // This disc boots EXE\MAIN.EXE, a valid boot line with no serial in its name.
  write_cue(dir / "nos.cue", "EXE\\MAIN.EXE");
  write_bytes(dir / "junk.iso", std::string(60000, 'x'));
  // Taken over the .bin and not the cue: the expected CRC of a cue-based disc is that of its track
  // data.
  const auto crc_of_file = [](const fs::path& p) { return launch_test::crc_of(read_bytes(p)); };
  g_lnch_expected_serial = "SLUS-00001";

  RecompLauncherCDiscVerify v;
  // The fill pattern makes any write visible, so the comparison below can show that rejected calls
  // left every byte as it was.
  std::memset(&v, 0x5A, sizeof v);
  const RecompLauncherCDiscVerify untouched = v;
  EXPECT_EQ(ae_disc_verify("", &v), 0);
  EXPECT_EQ(ae_disc_verify(nullptr, &v), 0);
  EXPECT_EQ(std::memcmp(&v, &untouched, sizeof v), 0) << "the record is untouched";
  EXPECT_EQ(ae_disc_verify("x", nullptr), 0);

  struct Row {
    const char* name;
    fs::path image;
    std::function<void()> setup;
    // In the rows, verdict 1 is an accepted disc, 2 the right serial with a different CRC, and 3 a
    // disc that does not fit. image_valid and identified vary separately: junk.iso gives 1 and 0,
    // a failed required-disc check 0 and 1.
    int verdict, image_valid, identified, handoff;
    const char* serial;
    const char* region;
    std::string message;
  };
  const Row rows[] = {
      {"the title's disc", dir / "good.cue", nullptr, 1, 1, 1, 0, "SLUS-00001", "NTSC-U", ""},
      {"wrong serial", dir / "good.cue", [] { g_lnch_expected_serial = "SLUS-00002"; }, 3, 1, 1, 0, "SLUS-00001",
       "NTSC-U", ""},
      {"no serial on the disc: the expected one is shown", dir / "nos.cue", nullptr, 3, 1, 1, 0, "SLUS-00001",
       "NTSC-U", ""},
      {"not a PS1 disc", dir / "junk.iso", nullptr, 3, 1, 0, 0, "SLUS-00001", "NTSC-U", ""},
      {"right serial, wrong CRC", dir / "good.cue",
       [&] {
         g_lnch_has_crc = true;
         // Flipping the lowest bit of the real CRC guarantees a mismatch without a fixed number
         // that might happen to match.
         g_lnch_expected_crc = crc_of_file(dir / "good.bin") ^ 1;
       },
       2, 1, 1, 0, "SLUS-00001", "NTSC-U", ""},
      {"right serial, right CRC", dir / "good.cue",
       [&] {
         g_lnch_has_crc = true;
         g_lnch_expected_crc = crc_of_file(dir / "good.bin");
       },
       1, 1, 1, 0, "SLUS-00001", "NTSC-U", ""},
      {"required-disc check fails", dir / "good.cue",
       [] { TovrikV4::required_disc_fps() = {std::string(64, 'f')}; }, 3, 0, 1, 0, "SLUS-00001", "NTSC-U",
       "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods."},
      {"no regional profile claims it", dir / "good.cue", [] { launch_test::g_regional_answer = -1; }, 3, 0, 0, 0,
       "", "", ""},
      {"another regional executable owns it", dir / "good.cue", [] { launch_test::g_regional_answer = 1; }, 1, 0, 0,
       1, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_tables();
    // Set after the reset and before the row's setup, so a row can override it, as the
    // wrong-serial row does.
    g_lnch_expected_serial = "SLUS-00001";
    if (r.setup) r.setup();
    // A leftover from an earlier offer. Without a value here, the check that it gets cleared would
    // pass by itself.
    g_session_disc_fp = "offered before";
    std::memset(&v, 0x5A, sizeof v);
    // The return value says that the record was filled, not that the disc is good: rejected discs
    // return 1 as well.
    EXPECT_EQ(ae_disc_verify(r.image.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, r.verdict);
    EXPECT_EQ(v.image_valid, r.image_valid);
    EXPECT_EQ(v.identified, r.identified);
    EXPECT_EQ(v.regional_handoff, r.handoff);
    EXPECT_STREQ(v.serial, r.serial);
    EXPECT_STREQ(v.region, r.region);
    EXPECT_STREQ(v.message, r.message.c_str());
    // Checked for the rows that end in verdict 1 or 2 with a valid image and no hand-over to
    // another executable.
    if (!r.handoff && r.verdict != 3 && r.image_valid) {
      EXPECT_EQ(g_session_disc_fp, "") << "cleared for the lobby";
    }
  }
}

TEST_F(DiscChoice, LaunchCheckNotices) {
  write_cue(dir / "good.cue", "SLUS_000.01");
  struct Row {
    const char* name;
    fs::path image;
    std::string serial;
    std::function<void()> setup;
    // A wrong serial prints a warning but still returns true, so the game starts; a missing image
    // or a failed required-disc check returns false.
    bool ok;
    std::string err;
  };
  const Row rows[] = {
      {"the title's disc", dir / "good.cue", "SLUS-00001", nullptr, true, ""},
      {"no serial expected", dir / "good.cue", "", nullptr, true, ""},
      {"missing", dir / "missing.iso", "SLUS-00001", nullptr, false,
       "Disc Image Not Found: Could not open the disc image or its CUE-referenced BIN file.\n\nSelected path:\n" +
           (dir / "missing.iso").string() + "\n"},
      {"another game", dir / "good.cue", "slus-00002", nullptr, true,
       "Disc Image Warning: The disc header is readable, but it does not contain the expected game ID SLUS-00002 in "
       "the early disc metadata.\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it "
       "anyway.\n"},
      {"required-disc check fails", dir / "good.cue", "SLUS-00001",
       [] { TovrikV4::required_disc_sha256() = {std::string(64, 'e')}; }, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_tables();
    if (r.setup) r.setup();
    testing::internal::CaptureStderr();
    EXPECT_EQ(validate_disc_for_launch(r.image, r.serial), r.ok);
    const std::string err = testing::internal::GetCapturedStderr();
    // The required-disc row is the one with a setup. Its message ends in the disc's own SHA-256,
    // so only the start is compared; rfind with position 0 is a starts-with test.
    if (r.err.empty() && r.setup) {
      EXPECT_EQ(err.rfind("tovrik: Unsupported disc image. Use the verified original disc; apply changes through "
                          "Mods. Disc SHA-256: ",
                          0),
                0u)
          << err;
    } else {
      EXPECT_EQ(err, r.err);
    }
  }
  // The three findings are kept apart: this disc is readable and holds PS1 data, and only its
  // serial differs.
  const DiscImageCheck c = validate_disc_image(dir / "good.cue", "SLUS-00002");
  EXPECT_TRUE(c.readable && c.ps1_data);
  EXPECT_FALSE(c.serial_ok);
}

TEST_F(DiscChoice, LaunchDiscAndItsPicker) {
  write_cue(dir / "good.cue", "SLUS_000.01");
  write_cue(exe / "discs" / "mine.cue", "SLUS_000.01");
  write_bytes(dir / "broken.chd", "not a CHD");
  EXPECT_EQ(choose_launch_disc(argv0.c_str(), dir / "good.cue", "SLUS-00001"), dir / "good.cue");
  {
    // The answers are used up in order: the broken image is refused and the dialog opens again,
    // then the cancel ends the loop with an empty path.
    launch_test::FakeZenity zenity(dir, {(dir / "broken.chd").string(), "CANCEL"});
    testing::internal::CaptureStderr();
    // mine.cue lies below the executable's folder with the right serial, yet the result is empty:
    // this function does not search that folder for itself.
    EXPECT_EQ(choose_launch_disc(argv0.c_str(), dir / "missing.cue", "SLUS-00001"), fs::path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(zenity.runs(), 2) << "asked again after the broken pick";
    EXPECT_NE(err.find("Disc Image Not Found: "), std::string::npos) << err;
    EXPECT_NE(zenity.log().find("--title=Select Tovrik disc image (.cue / .bin / .img / .iso / .car / .chd)\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(exe / "disc.cfg")) << "written only for a passing pick";
  }
  {
    launch_test::FakeZenity zenity(dir, {(dir / "broken.chd").string(), (exe / "discs" / "mine.cue").string()});
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_launch_disc(argv0.c_str(), fs::path(), "SLUS-00001"), exe / "discs" / "mine.cue");
    testing::internal::GetCapturedStderr();
    // Stored relative to the executable's folder, so the choice survives moving the whole folder.
    EXPECT_EQ(read_bytes(exe / "disc.cfg"), "discs/mine.cue\n");
  }
  // Now disc.cfg decides before any picker.
  launch_test::FakeZenity zenity(dir, {"CANCEL"});
  // The requested path is missing, so the remembered one is used. Had the picker opened, its
  // cancel would have given an empty path.
  EXPECT_EQ(choose_launch_disc(argv0.c_str(), dir / "missing.cue", "SLUS-00001"), exe / "discs" / "mine.cue");
  EXPECT_EQ(zenity.runs(), 0);
}

TEST_F(DiscChoice, DiscTrayHostHook) {
  EXPECT_EQ(host_mounted_disc_path(), nullptr) << "no roster without the CD-ROM controller's";
  EXPECT_EQ(host_mounted_disc_number(), 0);

  const fs::path settings = exe / "settings.toml";
  // An existing setting, there to show that saving the disc merges into the file and does not
  // replace it.
  write_bytes(settings, "[video]\nrenderer = \"software\"\n");
  int selected = 1;
  std::string text;
  fs::path path;
  // Points at the three locals above, which the hook updates in place, so they must outlive the
  // context.
  HostDiscTrayContext ctx{&selected, &text, &path, settings};
  // The notice shows for 2500 ms on the on-screen display's clock.
  static uint32_t s_now = 0;
  // The clock variable is static, so the lambda can read it without a capture and the test can
  // move time by assigning to it.
  host_osd_set_clock([] { return s_now; });
  s_now = 1000;
  const uint32_t pushes = host_osd_pushes();
  host_disc_inserted(&ctx, 2, (dir / "Disc 2.cue").c_str());
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(text, (dir / "Disc 2.cue").string());
  EXPECT_EQ(path, dir / "Disc 2.cue");
  // Read back from disk, because the variables behind the context would look right even if nothing
  // had been saved.
  const TovrikV4::UserSettings s = TovrikV4::load_user_settings(settings);
  ASSERT_FALSE(s.parse_failed);
  EXPECT_TRUE(s.has_disc_selected && s.has_disc_path);
  EXPECT_EQ(s.disc_selected, 2);
  EXPECT_EQ(s.disc_path, dir / "Disc 2.cue");
  EXPECT_TRUE(s.has_renderer) << "the other settings stay";
  EXPECT_EQ(host_osd_pushes(), pushes + 1);
  char notice[64];
  host_osd_notification(notice, sizeof notice, nullptr);
  EXPECT_STREQ(notice, "Disc 2 inserted");
  s_now = 1000 + 2499;
  EXPECT_GT(host_osd_notification(nullptr, 0, nullptr), 0);
  // The end is exclusive: pushed at 1000, the notice is still up at 3499 and gone at 3500.
  s_now = 1000 + 2500;
  EXPECT_EQ(host_osd_notification(nullptr, 0, nullptr), 0);
  host_osd_set_clock(nullptr);

  write_bytes(settings, "[video\nthis is not TOML");
  host_disc_inserted(&ctx, 3, (dir / "Disc 3.cue").c_str());
  EXPECT_EQ(read_bytes(settings), "[video\nthis is not TOML") << "an unparsable file is left alone";
  // Only the saving is skipped for the broken file; the selection and the notice still follow the
  // inserted disc.
  EXPECT_EQ(selected, 3);
  host_osd_notification(notice, sizeof notice, nullptr);
  EXPECT_STREQ(notice, "Disc 3 inserted");
}
