// The chosen medium: size texts, cartridge identification (copier and iNES headers, built-from digests, known
// dumps, archives, unreadable files), the headline and report, a locked medium, disc sets (matching a chosen file,
// autofill from a sibling's name) and the disc verdicts: a test verifier's hand-off record, the assumed identity,
// and the runtime's own ae_disc_verify on images mastered by tools/mkdisc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disc/launch/disc_choice.h"
#include "launcher_fixture.h"
#include "platform/plat_process.h"
#include "recompui_digest.h"

using namespace launcher_test;

namespace {

// The CRC-32 in the text form the model shows and the known-dump records carry: eight upper-case
// hex digits. "%08X" keeps leading zeros, so 0x1A becomes "0000001A"; the ninth char of the buffer
// is the terminator.
std::string crc_text(const std::string& bytes) {
  char t[9];
  std::snprintf(t, sizeof t, "%08X", recompui_crc32_compute(bytes.data(), bytes.size()));
  return t;
}

// Returns a std::string so that the assertions compare text. With a bare char buffer, EXPECT_EQ
// would compare addresses.
std::string headline(const LauncherModel& m) {
  char b[128];
  launcher_model_rom_headline(&m, b, sizeof b);
  return b;
}

// Repeatable filler: byte i is (i * 31 + seed * 7) >> 3, cut to eight bits. Seed 1 starts 0, 4, 8
// (7 >> 3, 38 >> 3, 69 >> 3) and seed 2 starts 1, 5, so files made with different seeds differ
// from the first byte, and expected digests can be computed from the same call.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + size_t(seed) * 7) >> 3);
  return s;
}

TEST(LauncherMedia, SizeTextOfASparse700MiBImage) {
  Scratch scratch;
  const fs::path big = scratch.root() / "big.bin";
  // The descriptor is used instead of write_bytes because the size is set without writing any
  // content.
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 700 << 20 is 734,003,200 bytes. Growing a file by ftruncate leaves a hole that reads as zeros,
  // so on a file system with sparse files the image takes next to no disk space or time.
  ASSERT_EQ(::ftruncate(fd, off_t(700) << 20), 0);
  ::close(fd);
  RecompLauncherCGameInfo g = psx_info();
  LauncherModel m;
  launcher_model_init(&m, nullptr, &g, big.c_str());
  // MB here means 2^20 bytes and Mbit 2^20 bits: 700 * 8 = 5600.
  EXPECT_STREQ(m.rom_size_text, "700.00 MB (5600 Mbit)");
  EXPECT_STREQ(m.rom_file_name, "big.bin");
  EXPECT_EQ(m.rom_status, LAUNCHER_ROM_NONE) << "a disc profile reads nothing";

  write_bytes(scratch.root() / "empty.cue", "");
  // A file of no bytes shows "--", not "0.00 MB"; the one-byte file of the locked-medium test does
  // get "0.00 MB".
  launcher_model_set_rom(&m, (scratch.root() / "empty.cue").c_str());
  EXPECT_STREQ(m.rom_size_text, "--");
  // A null path takes the medium out. The headline then builds its text from the record's media
  // noun, here "Disc".
  launcher_model_set_rom(&m, nullptr);
  EXPECT_STREQ(m.rom_file_name, "(none)");
  EXPECT_EQ(headline(m), "No Disc loaded");
}

// Each row writes one file, lets `given` shape the game record and the dump list, and checks what
// launcher_model_init alone makes of them; no set_rom call is involved.
TEST(LauncherMedia, CartridgeIdentification) {
  Scratch scratch;
  const std::string body = pattern(1 << 20, 1);
  // The body is a whole MiB, so the prefix leaves 512 bytes over a multiple of 1024.
  const std::string copier = std::string(512, '\x55') + body;  // 1,049,088 bytes
  // A 16-byte header, 4 bytes of signature and 12 of filler, before 40,960 bytes of content. The
  // row below expects the CRC of substr(16).
  const std::string ines = std::string("NES\x1A", 4) + std::string(12, '\x01') + pattern(40960, 2);
  const std::string other = pattern(4096, 3);
  // Just the signature is that of a ZIP; the rest is filler that no unpacker could open, so the
  // row depends on the first bytes alone.
  const std::string zip = std::string("PK\x03\x04", 4) + pattern(300, 4);
  const std::string crc_body = crc_text(body), crc_other = crc_text(other);

  // The describe_unknown callback is a lambda without captures, so it can reach this variable only
  // because it is static. It is checked once, after the loop.
  static std::string s_described;
  struct Case {
    const char* name;
    std::string file;
    // Runs after the base record is made and before the model sees it. The dump list is filled
    // here but attached by the loop.
    std::function<void(RecompLauncherCGameInfo&, std::vector<RecompLauncherCKnownDump>&)> given;
    // The numbers as the rows use them: 1 accepted, 2 hashed with nothing to compare against, 3
    // another known dump, 4 no match although a built-from CRC is set, 5 an archive, 6 empty.
    int verdict;
    std::string message;
    // The name of the dump that matched. It stays empty when the file passes by the built-from CRC
    // alone, as in the copier row.
    std::string identified;
    std::string crc;  // the CRC the model shows, when the case checks it
  };
  // The closing sentence shared by both verdict 4 rows. It names the CRC of `body`, which those
  // rows set as the built-from digest.
  const std::string kNeeds = "Cart Game needs the ROM it was built from (CRC32 " + crc_body + ").";
  // The lambdas capture by reference and the dump entries keep crc_other.c_str(), so the strings
  // above must outlive this table and the loop.
  const Case cases[] = {
      {"a copier header: hashed without its 512 bytes", copier,
       [&](auto& g, auto&) {
         // The fingerprint is that of the body without the prefix; a model that hashed all
         // 1,049,088 bytes would not reach verdict 1.
         g.has_built_from_crc32 = 1;
         g.built_from_crc32 = recompui_crc32_compute(body.data(), body.size());
       },
       1, "", "", crc_body},
      {"an iNES header: hashed without its 16 bytes", ines, [](auto&, auto&) {}, 2, "", "",
       crc_text(ines.substr(16))},
      {"two dumps match by CRC only: the accepted second wins", other,
       [&](auto&, auto& dumps) {
         // Both entries carry the same CRC and differ in the accepted flag, 0 and then 1. A search
         // that stopped at the first match would report "First".
         dumps.push_back({"First", nullptr, nullptr, crc_other.c_str(), 0, nullptr});
         dumps.push_back({"Second", nullptr, nullptr, crc_other.c_str(), 1, nullptr});
       },
       1, "", "Second", crc_other},
      {"a ZIP no dump matches", zip,
       [&](auto&, auto& dumps) { dumps.push_back({"Real", nullptr, nullptr, "00000000", 1, nullptr}); }, 5,
       "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.", "", ""},
      {"another known dump, with its note and the record's note", other,
       [&](auto& g, auto& dumps) {
         // Fixes the order of the message: the name of the file's dump, the accepted dump with its
         // CRC, the matched dump's own note, and the record's note last.
         dumps.push_back({"Rev 1", nullptr, nullptr, crc_other.c_str(), 0, "Use rev 0."});
         dumps.push_back({"Rev 0", nullptr, nullptr, "00000000", 1, nullptr});
         g.identify_note = "See the readme.";
       },
       3, "This is Rev 1. Cart Game needs Rev 0 (CRC32 00000000). Use rev 0. See the readme.", "Rev 1", ""},
      {"fingerprinted, no dump matches", other,
       [&](auto& g, auto&) {
         // The record expects the CRC of `body` while the file holds `other`, and there is no dump
         // list, so neither route can match.
         g.has_built_from_crc32 = 1;
         g.built_from_crc32 = recompui_crc32_compute(body.data(), body.size());
       },
       4,
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
       "dump. " + kNeeds,
       "", ""},
      {"fingerprinted, described by the runtime", other,
       [&](auto& g, auto&) {
         g.has_built_from_crc32 = 1;
         g.built_from_crc32 = recompui_crc32_compute(body.data(), body.size());
         // Returning 1 says that a description was written. Its text then takes the place of the
         // general guess about revisions, hacks and bad dumps, as the expected message shows.
         g.describe_unknown = [](void*, const uint8_t*, size_t size, char* out, size_t cap) {
           // Keeps the size the callback was handed; after the loop it must be "4096", the length
           // of `other`.
           s_described = std::to_string(size);
           std::snprintf(out, cap, "A beta.");
           return 1;
         };
       },
       4, "This file matches no known dump. A beta. " + kNeeds, "", ""},
      {"an empty file", "", [](auto&, auto&) {}, 6, "This file is empty.", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path rom = scratch.root() / "game.sfc";
    // Every row reuses the same path. write_bytes truncates, so nothing of a longer file from an
    // earlier row remains.
    write_bytes(rom, c.file);
    RecompLauncherCGameInfo g = snes_info();
    std::vector<RecompLauncherCKnownDump> dumps;
    c.given(g, dumps);
    // The address is taken after `given` has returned, because each push_back may move the
    // vector's storage. An empty list is passed as null with a count of 0.
    g.known_dumps = dumps.empty() ? nullptr : dumps.data();
    g.known_dump_count = int32_t(dumps.size());
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, rom.c_str());
    EXPECT_EQ(m.rom_status, c.verdict);
    EXPECT_EQ(std::string(m.rom_note), c.message);
    EXPECT_EQ(std::string(m.rom_identified_as), c.identified);
    if (!c.crc.empty()) {
      EXPECT_EQ(std::string(m.rom_crc32), c.crc);
    }
    // The yes/no query must agree with the status: verdict 1 is what counts as verified.
    if (c.verdict == 1) {
      EXPECT_EQ(launcher_model_rom_verified(&m), 1);
    }
  }
  EXPECT_EQ(s_described, std::to_string(other.size())) << "the runtime is shown the whole file";
}

TEST(LauncherMedia, UnreadableHeadlineAndReport) {
  Scratch scratch;
  RecompLauncherCGameInfo g = snes_info();
  LauncherModel m;
  const fs::path missing = scratch.root() / "gone.sfc";
  // The file was never created; init still returns a usable model and puts the failure in the
  // status and the note.
  launcher_model_init(&m, nullptr, &g, missing.c_str());
  EXPECT_EQ(m.rom_status, LAUNCHER_ROM_UNREADABLE);
  EXPECT_STREQ(m.rom_note, "This file could not be opened. It may have been moved or deleted.");
  EXPECT_EQ(headline(m), "ROM unreadable");
  EXPECT_STREQ(m.rom_size_text, "--");

  const std::string rom = pattern(2048, 9);
  // The record has neither a built-from CRC nor dumps, so a readable file is hashed but stays "not
  // verified".
  write_bytes(scratch.root() / "ok.sfc", rom);
  launcher_model_set_rom(&m, (scratch.root() / "ok.sfc").c_str());
  EXPECT_EQ(headline(m), "ROM not verified");
  char report[2048];
  const int n = launcher_model_rom_report(&m, report, sizeof report);
  // The return value is the length of the text without its terminator.
  EXPECT_EQ(n, int(std::strlen(report)));
  // SHA-1 and CRC32 are computed here independently of the model. The SHA-256 is taken from the
  // model itself, so for that line only its place and label are checked.
  EXPECT_EQ(std::string(report), "Cart Game: ROM not verified\nFile: " + (scratch.root() / "ok.sfc").string() +
                                     "\nSHA-256: " + m.rom_sha256 + "\nSHA-1: " + sha1_text(rom) +
                                     "\nCRC32: " + crc_text(rom) + "\n");
  // A null buffer yields 0 even when the size given with it is not 0.
  EXPECT_EQ(launcher_model_rom_report(&m, nullptr, 10), 0);
  // Room for seven characters and the terminator. The strlen below depends on the cut text still
  // being terminated.
  char tiny[8];
  launcher_model_rom_report(&m, tiny, sizeof tiny);
  EXPECT_EQ(std::strlen(tiny), 7u) << "cut to the buffer";
}

TEST(LauncherMedia, LockedMediumTakesOnlyAReload) {
  Scratch scratch;
  const fs::path a = scratch.root() / "a.cue", b = scratch.root() / "b.cue";
  write_bytes(a, "1");
  write_bytes(b, "2");
  RecompLauncherCGameInfo g = psx_info();
  g.media_locked = 1;
  LauncherModel m;
  // The lock does not stop the path given to init; it applies to the later set_rom calls.
  launcher_model_init(&m, nullptr, &g, a.c_str());
  ASSERT_STREQ(m.rom_path, a.c_str());
  // Neither another file nor null may replace the locked medium. The size text checked below still
  // describes the one byte of a.cue.
  launcher_model_set_rom(&m, b.c_str());
  launcher_model_set_rom(&m, nullptr);
  EXPECT_STREQ(m.rom_path, a.c_str());
  EXPECT_STREQ(m.rom_size_text, "0.00 MB (0 Mbit)");
  // 2 << 20 is 2,097,152 bytes, so 16 Mbit. The file grows on disk under the same path, and the
  // new size text proves that a reload reads the file again.
  write_bytes(a, std::string(2 << 20, 'x'));
  launcher_model_set_rom(&m, a.c_str());
  EXPECT_STREQ(m.rom_size_text, "2.00 MB (16 Mbit)") << "a reload of the same path passes";
}

TEST(LauncherMedia, DiscSetMatchesAndAutofills) {
  Scratch scratch;
  const fs::path dir = scratch.root() / "disc 12 box";  // "disc 12" in the folder is no occurrence of disc 1
  for (int n : {1, 2, 3}) write_bytes(dir / ("Game (Disc " + std::to_string(n) + ").cue"), "x");
  // A decoy. Swapping the number in the folder name too would turn "disc 12 box" into "disc 22
  // box" and find this existing file; the right sibling lies in the original folder.
  write_bytes(scratch.root() / "disc 22 box" / "Game (Disc 2).cue", "x");
  const std::string d1 = (dir / "Game (Disc 1).cue").string();
  // Just the first path exists on disk. The third entry has number 0 and no label, so its number
  // and label must come from its position.
  const RecompLauncherCDisc set[3] = {{1, nullptr, d1.c_str()}, {2, "Second", "/nowhere/b.cue"},
                                      {0, nullptr, "/nowhere/GAME.cue"}};
  RecompLauncherCGameInfo g = psx_info();
  g.discs = set;
  g.disc_count = 3;
  LauncherModel m;
  launcher_model_init(&m, nullptr, &g, nullptr);
  EXPECT_EQ(launcher_model_discs_ready_count(&m), 1);
  // An entry counts as unfilled when its file is missing, even though it has a path: both
  // "/nowhere" paths are replaced by siblings of disc 1.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), 2);
  EXPECT_EQ(std::string(launcher_model_disc_path(&m, 1)), (dir / "Game (Disc 2).cue").string());
  EXPECT_EQ(std::string(launcher_model_disc_path(&m, 2)), (dir / "Game (Disc 3).cue").string());
  EXPECT_EQ(launcher_model_discs_ready_count(&m), 3);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), 0) << "nothing left to fill";
  EXPECT_STREQ(launcher_model_disc_label(&m, 1), "Second");
  EXPECT_STREQ(launcher_model_disc_label(&m, 2), "Disc 3");
  // The suggestion still comes from the record's entry, although autofill has since given this
  // disc the path of "Game (Disc 3).cue".
  EXPECT_STREQ(launcher_model_disc_suggested_name(&m, 2), "GAME.cue");
  // Index 3 is one past the end and yields 0, which is no disc's number.
  EXPECT_EQ(launcher_model_disc_number(&m, 3), 0);

  // A chosen file whose name matches an entry's but for case and extension selects that disc.
  launcher_model_set_disc_path(&m, 2, nullptr);
  // "game.bin" and "GAME.cue" agree once case and extension are set aside. The file need not exist
  // for the match.
  launcher_model_set_rom(&m, "/elsewhere/game.bin");
  EXPECT_EQ(launcher_model_disc_selected(&m), 2);
  EXPECT_EQ(m.settings.disc_number, 3);
  EXPECT_STREQ(launcher_model_disc_path(&m, 2), "/nowhere/GAME.cue") << "a match keeps the entry's path";

  // A path matching no entry becomes the selected disc's own path.
  launcher_model_set_rom(&m, "/elsewhere/unrelated.cue");
  EXPECT_EQ(launcher_model_disc_selected(&m), 2);
  EXPECT_STREQ(launcher_model_disc_path(&m, 2), "/elsewhere/unrelated.cue");

  // Selecting by index also moves the medium: rom_path follows the entry, and the stored number is
  // the index plus one.
  launcher_model_select_disc(&m, 0);
  EXPECT_STREQ(m.rom_path, d1.c_str());
  EXPECT_EQ(m.settings.disc_number, 1);
}

// The verifier is a plain function without a context argument, so the verdict it hands out lives
// at file scope and must be filled in before the model calls it.
RecompLauncherCDiscVerify g_record;
int recorded_verdict(const char*, RecompLauncherCDiscVerify* out) {
  *out = g_record;
  // 1 says that `out` holds a judgement; failing_verdict returns 0 and leaves `out` alone.
  return 1;
}
int failing_verdict(const char*, RecompLauncherCDiscVerify*) { return 0; }

// A disc image of our own, mastered by tools/mkdisc from a folder whose SYSTEM.CNF boots `boot` (SLUS_000.01).
fs::path master_disc(const fs::path& dir, const std::string& boot) {
  // The image is written beside the staging folder, not into it, so it cannot become part of its
  // own input.
  const fs::path stage = dir / "stage";
  fs::create_directories(stage);
  // The C++ escape yields a single backslash: "BOOT = cdrom:\SLUS_000.01;1", with CR LF line ends.
  write_bytes(stage / "SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n");
  // The file that SYSTEM.CNF names has to be on the disc. Its 4096 bytes are filler, since the
  // image is identified and not run.
  write_bytes(stage / boot, std::string(4096, '\x11'));
  std::string out;
  const PlatRunResult r = plat_run({PYTHON3, MKDISC, stage.string(), "--out", (dir / "disc").string()}, {},
                                   [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 60000);
  // A function that returns a value cannot use ASSERT, so a failed run is recorded with the tool's
  // output and the path is returned regardless.
  EXPECT_EQ(r.exit_code, 0u) << out;
  return dir / "disc.cue";
}

TEST(LauncherMedia, DiscVerdicts) {
  Scratch scratch;
  const fs::path cue = master_disc(scratch.root(), "SLUS_000.01");
  RecompLauncherCGameInfo g = psx_info();
  g.disc_verify = ae_disc_verify;
  LauncherModel m;
  // Set before init, because init already verifies the disc. The boot name SLUS_000.01 is compared
  // in the form SLUS-00001.
  g_lnch_expected_serial = "SLUS-00001";
  launcher_model_init(&m, nullptr, &g, cue.c_str());
  EXPECT_EQ(m.disc_verdict, 1);
  EXPECT_STREQ(m.disc_serial, "SLUS-00001");
  EXPECT_STREQ(m.disc_region, "NTSC-U");
  EXPECT_EQ(m.disc_header_ok, 1);
  EXPECT_EQ(m.disc_content_ok, 1);
  EXPECT_EQ(m.regional_handoff, 0);

  g_lnch_expected_serial = "SLUS-00002";
  // The path is unchanged, yet set_rom verifies again and picks up the new expected serial.
  launcher_model_set_rom(&m, cue.c_str());
  EXPECT_EQ(m.disc_verdict, 3) << "another serial";
  // The expected serial is global to the process and would otherwise carry over into later tests.
  g_lnch_expected_serial.clear();

  // A verdict asking for the other regional build marks the hand-off and asks the launcher to end.
  std::memset(&g_record, 0, sizeof g_record);
  g_record.verdict = 1;
  // The hand-off has its own flag beside the verdict; here the disc is accepted with 1 and still
  // asks for the other build.
  g_record.regional_handoff = 1;
  std::memset(g_record.serial, 'S', sizeof g_record.serial);  // unterminated: the copy stops at 15
  g.disc_verify = recorded_verdict;
  launcher_model_init(&m, nullptr, &g, cue.c_str());
  launcher_model_set_rom(&m, cue.c_str());
  EXPECT_EQ(m.regional_handoff, 1);
  EXPECT_EQ(m.launch_action, 2);
  EXPECT_EQ(std::string(m.disc_serial), std::string(15, 'S'));

  // Nothing to judge the disc: an identity is assumed, with the record's region or NTSC-U.
  for (auto verifier : {RecompLauncherCDiscVerifyFn(nullptr), RecompLauncherCDiscVerifyFn(failing_verdict)}) {
    g.disc_verify = verifier;
    g.title_detail = "PAL";
    launcher_model_init(&m, nullptr, &g, cue.c_str());
    EXPECT_EQ(m.disc_verdict, 1);
    EXPECT_STREQ(m.disc_region, "PAL");
    // Only the length of the assumed serial is checked: ten characters, as in "SLUS-00001".
    EXPECT_EQ(std::strlen(m.disc_serial), 10u);
    g.title_detail = nullptr;
    launcher_model_init(&m, nullptr, &g, cue.c_str());
    EXPECT_STREQ(m.disc_region, "NTSC-U");
    launcher_model_set_rom(&m, nullptr);
    EXPECT_EQ(m.disc_verdict, 0) << "no medium: no identity";
    EXPECT_STREQ(m.disc_serial, "");
  }
}

}  // namespace
