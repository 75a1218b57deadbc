// The side files the next start reads, as the model writes them into the working folder and the program's folder:
// a disc set, a single disc, OpenBIOS, callbacks only, an unwritable folder; commit for discs and cartridges; and
// the lookup of a remembered medium at start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "launcher_bios.h"
#include "launcher_fixture.h"
#include "launcher_players.h"

using namespace launcher_test;

namespace {

// Holds what the two callbacks below last received. Both add to calls, so a count of 1 shows that
// just one of them ran, and ran once; media is filled by persist_one alone and discs by
// persist_set alone.
struct Persisted {
  int calls = 0;
  std::string media, bios;
  std::vector<std::string> discs;
};
// Global because the callbacks are plain functions that ignore their void* argument. It outlives a
// single test, so SetUp must clear it or counts would carry over.
Persisted g_persisted;

// Copies the strings, so the pointers need to be valid only during the call. Neither may be null,
// since each is assigned to a std::string; an absent BIOS is expected as "".
void persist_one(void*, const char* media, const char* bios) {
  ++g_persisted.calls;
  g_persisted.media = media;
  g_persisted.bios = bios;
  g_persisted.discs.clear();
}
// Copies count paths in the order given and leaves media as it was.
void persist_set(void*, const char* const* paths, uint32_t count, const char* bios) {
  ++g_persisted.calls;
  g_persisted.bios = bios;
  g_persisted.discs.assign(paths, paths + count);
}

// Each test gets a new fixture object, hence its own model, settings and game info. The info holds
// raw pointers into strings and arrays local to the test, so those locals must outlive the model
// calls that use them.
class LauncherSidecars : public ::testing::Test {
 protected:
  void SetUp() override {
    g_persisted = {};
    info = psx_info();
    info.persist_setup = persist_one;
    info.persist_setup_discs = persist_set;
  }
  // Builds a path and creates nothing; a test that needs the medium to exist writes it itself, and
  // several rely on it being absent.
  fs::path media(const std::string& name) { return scratch.root() / "media" / name; }
  // Reads the file from both folders, reports a difference without ending the test, and returns
  // the working folder's copy for the caller to compare.
  std::string in_both(const char* file) {
    const std::string w = read_bytes(scratch.work() / file), p = read_bytes(scratch.prog() / file);
    EXPECT_EQ(w, p) << file << ": the working and program folders differ";
    return w;
  }
  Scratch scratch;
  RecompLauncherCGameInfo info;
  RecompLauncherCSettings settings{};
  LauncherModel m;
};

TEST_F(LauncherSidecars, DiscSetWritesEveryDiscAndTheFullBiosPath) {
  write_bytes(media("Game (Disc 1).cue"), "1");
  write_bytes(media("Game (Disc 2).cue"), "2");
  const std::string d1 = media("Game (Disc 1).cue").string(), d2 = media("Game (Disc 2).cue").string();
  // The entries keep the c_str() pointers, so d1 and d2 must stay alive and unchanged while the
  // model uses the set.
  const RecompLauncherCDisc discs[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
  info.discs = discs;
  info.disc_count = 2;
  std::strcpy(settings.bios_path, "bios/../bios/SCPH.bin");  // relative to the working folder
  launcher_model_init(&m, &settings, &info, d1.c_str());
  lm_persist_setup_sidecars(&m);

  EXPECT_EQ(in_both("disc.cfg"), d1 + "\n" + d2 + "\n");
  // The relative setting is written as a full path with the dot steps resolved:
  // bios/../bios/SCPH.bin becomes <work>/bios/SCPH.bin. The callback below gets the same path
  // without the newline.
  EXPECT_EQ(in_both("bios.cfg"), (scratch.work() / "bios" / "SCPH.bin").string() + "\n");
  // rom.cfg holds a single path even for a set: the medium in use, here also disc 1.
  EXPECT_EQ(in_both("rom.cfg"), d1 + "\n");
  // Both callbacks are installed, so a count of 1 shows that a set is reported through the list
  // callback alone and not through both.
  EXPECT_EQ(g_persisted.calls, 1);
  EXPECT_EQ(g_persisted.discs, (std::vector<std::string>{d1, d2})) << "persist_setup_discs with count 2";
  EXPECT_EQ(g_persisted.bios, (scratch.work() / "bios" / "SCPH.bin").string());
}

TEST_F(LauncherSidecars, SetWithNoDiscPresentFallsBackToTheMediaPath) {
  const std::string d1 = media("a.cue").string(), d2 = media("b.cue").string(), picked = media("c.cue").string();
  const RecompLauncherCDisc discs[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
  info.discs = discs;
  info.disc_count = 2;
  // None of the three files is written in this test. The listed discs are dropped for being
  // absent, while the picked medium is remembered without that check.
  launcher_model_init(&m, &settings, &info, picked.c_str());
  lm_persist_setup_sidecars(&m);
  EXPECT_EQ(in_both("disc.cfg"), picked + "\n");
}

TEST_F(LauncherSidecars, OpenBiosRemovesBiosCfgAndASingleDiscCallsPersistSetup) {
  // Old copies go into both folders first, so that their absence afterwards proves a removal and
  // not merely that nothing was written. The settings name no BIOS, which is the case that removes
  // them.
  write_bytes(scratch.work() / "bios.cfg", "/old/bios.bin\n");
  write_bytes(scratch.prog() / "bios.cfg", "/old/bios.bin\n");
  const std::string disc = media("demo.cue").string();
  write_bytes(disc, "x");
  launcher_model_init(&m, &settings, &info, disc.c_str());
  lm_persist_setup_sidecars(&m);
  EXPECT_FALSE(fs::exists(scratch.work() / "bios.cfg"));
  EXPECT_FALSE(fs::exists(scratch.prog() / "bios.cfg"));
  EXPECT_EQ(in_both("disc.cfg"), disc + "\n");
  EXPECT_EQ(g_persisted.calls, 1);
  EXPECT_EQ(g_persisted.media, disc);
  EXPECT_EQ(g_persisted.bios, "");

  // A null path clears the medium. The second persist must then delete the rom.cfg and disc.cfg
  // that the first one left, or the next start would pick up a medium no longer chosen.
  launcher_model_set_rom(&m, nullptr);
  lm_persist_setup_sidecars(&m);
  EXPECT_FALSE(fs::exists(scratch.work() / "rom.cfg")) << "no medium: rom.cfg removed";
  EXPECT_FALSE(fs::exists(scratch.work() / "disc.cfg"));
  // A null model must be accepted; returning without a crash is the whole check.
  lm_persist_setup_sidecars(nullptr);
}

TEST_F(LauncherSidecars, CallbacksOnlyWritesNothingAndAFailedWriteIsSilent) {
  const std::string disc = media("demo.cue").string();
  // With this flag the setup goes to the callback and no side file is written, so both folders
  // stay empty.
  info.persist_by_callback_only = 1;
  launcher_model_init(&m, &settings, &info, disc.c_str());
  lm_persist_setup_sidecars(&m);
  EXPECT_TRUE(fs::is_empty(scratch.work()));
  EXPECT_TRUE(fs::is_empty(scratch.prog()));
  EXPECT_EQ(g_persisted.calls, 1);
  EXPECT_EQ(g_persisted.media, disc);

  // A program folder that cannot be written: the working folder's files and the callback still happen.
  info.persist_by_callback_only = 0;
  launcher_model_init(&m, &settings, &info, disc.c_str());
  // The parent folder "missing" is not created here, so opening a file below it fails whatever
  // rights the test runs with; permission bits alone would not stop a privileged user.
  launcher_set_program_dir((scratch.root() / "missing" / "folder").c_str());
  lm_persist_setup_sidecars(&m);
  EXPECT_EQ(read_bytes(scratch.work() / "disc.cfg"), disc + "\n");
  // g_persisted is not cleared between the halves, so one more call brings the count from 1 to 2.
  EXPECT_EQ(g_persisted.calls, 2);
}

TEST_F(LauncherSidecars, CommitRemembersOnlyAQualifiedCartridge) {
  const std::string disc = media("demo.cue").string();
  write_bytes(disc, "x");
  launcher_model_init(&m, &settings, &info, disc.c_str());
  RecompLauncherCSettings out{};
  // Set after init, so 42 can reach out only through the commit.
  m.settings.volume = 42;
  launcher_model_commit(&m, &out);
  EXPECT_EQ(out.volume, 42);
  EXPECT_FALSE(fs::exists(scratch.work() / "rom.cfg")) << "a disc profile writes no rom.cfg at commit";

  RecompLauncherCGameInfo cart = snes_info();
  // Replaces the default name rom.cfg; the cartridge's path is then expected under last.cfg in
  // both folders.
  cart.rom_sidecar_name = "last.cfg";
  write_bytes(scratch.work() / "roms" / "game.sfc", std::string(1024, 'r'));
  launcher_model_init(&m, nullptr, &cart, "roms/../roms/game.sfc");
  // With no settings to fill in, commit still writes the side file.
  launcher_model_commit(&m, nullptr);
  EXPECT_EQ(in_both("last.cfg"), (scratch.work() / "roms" / "game.sfc").string() + "\n") << "the full path";

  // A fingerprinted game remembers only a verified ROM.
  fs::remove(scratch.work() / "last.cfg");
  // Both copies must go before the next commit, or the file from the previous one would still be
  // there and hide the result.
  fs::remove(scratch.prog() / "last.cfg");
  cart.has_built_from_crc32 = 1;
  // The test counts on the 1024 bytes of game.sfc not having this checksum, so the ROM stays
  // unverified and commit writes no last.cfg.
  cart.built_from_crc32 = 0x12345678;
  launcher_model_init(&m, nullptr, &cart, "roms/game.sfc");
  launcher_model_commit(&m, nullptr);
  EXPECT_FALSE(fs::exists(scratch.work() / "last.cfg"));
}

TEST_F(LauncherSidecars, RememberedMediumAtStart) {
  // Only kept and disc are created here. given stays absent until a case writes it, because
  // whether it can be opened decides if the command line wins.
  const std::string given = media("given.cue").string(), kept = media("kept.bin").string(),
                    disc = media("disc.cue").string();
  write_bytes(kept, "k");
  write_bytes(disc, "d");
  char out[1024];
  // An answer of 1 means out holds a path taken from a side file; 0 means none was used, and out
  // is then not compared. The setups run inside the loop, after the clean-up, and capture the
  // paths by reference.
  const struct {
    const char* name;
    std::function<void()> setup;
    const char* cli;
    int answer;
    std::string path;
  } cases[] = {
      {"nothing remembered", [] {}, nullptr, 0, ""},
      {"rom.cfg, CR LF stripped", [&] { write_bytes(scratch.work() / "rom.cfg", kept + "\r\n"); }, given.c_str(), 1,
       kept},
      {"rom.cfg names a missing file: disc.cfg",
       [&] {
         // given does not exist in this case, so the lookup moves on to disc.cfg and takes its
         // first line only.
         write_bytes(scratch.work() / "rom.cfg", given + "\n");
         write_bytes(scratch.work() / "disc.cfg", disc + "\nsecond line\n");
       },
       nullptr, 1, disc},
      {"the program folder's rom.cfg", [&] { write_bytes(scratch.prog() / "rom.cfg", kept + "\n"); }, "", 1, kept},
      {"an openable command-line path wins",
       [&] {
         write_bytes(given, "g");
         write_bytes(scratch.work() / "rom.cfg", kept + "\n");
       },
       given.c_str(), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what earlier cases left, given included, since an openable given would turn a later
    // answer into 0. fs::remove on an absent file just returns false.
    for (const fs::path& f : {scratch.work() / "rom.cfg", scratch.work() / "disc.cfg", scratch.prog() / "rom.cfg",
                              fs::path(given)})
      fs::remove(f);
    c.setup();
    // Resets the buffer so a path left by the previous case cannot pass for this one's result.
    std::strcpy(out, "unchanged");
    EXPECT_EQ(lm_load_cached_rom_path(&info, c.cli, out), c.answer);
    if (c.answer) {
      EXPECT_EQ(std::string(out), c.path);
    }
  }

  // The model takes the remembered medium at start; a locked medium keeps the one given.
  write_bytes(scratch.work() / "rom.cfg", kept + "\n");
  // With no path given, init looks the medium up itself and finds kept through rom.cfg.
  launcher_model_init(&m, nullptr, &info, nullptr);
  EXPECT_STREQ(m.rom_path, kept.c_str());
  info.media_locked = 1;
  launcher_model_init(&m, nullptr, &info, disc.c_str());
  EXPECT_STREQ(m.rom_path, disc.c_str());

  EXPECT_EQ(lm_cache_candidate_path("/p", "rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "/p/rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/p", "C:x.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "C:x.cfg") << "a drive letter keeps the name alone";
  // A name that already contains a slash is used as it stands, without the folder in front.
  EXPECT_EQ(lm_cache_candidate_path("/p", "sub/x.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "sub/x.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/p", "", out, sizeof out), 0);
  // "/long/folder/rom.cfg" takes 20 characters and a terminator, so a 10-byte buffer gets the
  // answer 0 and not a shortened path.
  EXPECT_EQ(lm_cache_candidate_path("/long/folder", "rom.cfg", out, 10), 0);
}

// A side file that is no file (a named pipe no one writes, a folder) is never waited on: the start goes on to the
// next one, and the player is told what the name is.
TEST_F(LauncherSidecars, ASideFileThatIsNoFileIsPassedOver) {
  const std::string disc = media("disc.cue").string();
  write_bytes(disc, "d");
  write_bytes(scratch.work() / "disc.cfg", disc + "\n");
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here, so a plain open would hang the start.
  ASSERT_EQ(::mkfifo((scratch.work() / "rom.cfg").c_str(), 0644), 0);
  fs::create_directory(scratch.prog() / "rom.cfg");
  testing::internal::CaptureStderr();
  // The lookup runs on its own thread so that a hang shows up as a timeout below and does not
  // freeze the whole test program.
  auto f = std::async(std::launch::async, [&] {
    char out[1024] = "unchanged";
    return lm_load_cached_rom_path(&info, nullptr, out) == 1 ? std::string(out) : std::string("none");
  });
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the launcher waits on a named pipe";
    // Opening the write end lets a blocked reader go on, and closing it gives that reader end of
    // file. Without this, f.get() would wait for ever. O_NONBLOCK makes the open fail at once if
    // no reader is there.
    const int w = ::open((scratch.work() / "rom.cfg").c_str(), O_WRONLY | O_NONBLOCK);  // ends the wait
    if (w >= 0) ::close(w);
  }
  // get() also waits for the thread to finish, so it must come before the captured output is read.
  EXPECT_EQ(f.get(), disc) << "disc.cfg, after both rom.cfg";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[launcher] rom.cfg is a named pipe, not a file; read as if it were missing\n[launcher] " +
                (scratch.prog() / "rom.cfg").string() + " is a folder, not a file; read as if it were missing\n");
}

}  // namespace

namespace {

// A file whose path is `total` characters long, and a second file whose path is its first `cut` characters: what a
// reader that cuts the line would open instead. Both exist; the long one is returned.
std::string long_path_with_a_file_at(const fs::path& root, size_t total, size_t cut) {
  // Folder names of at most 200 characters fill the path until about 120 remain before the cut, as
  // file systems commonly limit one name to 255 bytes. With a 25-character start and cut 511, the
  // folders grow to 226, then 390 characters; a slash and 120 more make 511. The start must be
  // shorter than cut, or the unsigned subtraction wraps.
  std::string dir = (root / "deep").string();
  while (dir.size() + 1 + 120 < cut) dir += "/" + std::string(std::min<size_t>(200, cut - dir.size() - 122), 'd');
  fs::create_directories(dir);
  const std::string prefix = dir + "/" + std::string(cut - dir.size() - 1, 'p');
  // Adds total - cut characters to the same file name: 120 + 89 = 209 for 600 and 511, still
  // within the usual limit for one name.
  const std::string whole = prefix + std::string(total - cut, 't');
  write_bytes(prefix, "the other file");
  write_bytes(whole, "the remembered file");
  return whole;
}

}  // namespace

// A remembered path longer than the 511 characters the model keeps, or longer than the 1023 the line was read to,
// is refused with a message: its first characters may name another file, which the launcher must not load.
TEST_F(LauncherSidecars, ARememberedPathTooLongToKeepIsRefusedNeverCut) {
  const struct {
    const char* name;
    size_t total, cut;
  } cases[] = {{"longer than the model keeps", 600, 511}, {"longer than the line was read", 1100, 1023}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = long_path_with_a_file_at(scratch.root(), c.total, c.cut);
    ASSERT_EQ(whole.size(), c.total);
    // The shorter file must exist, or a reader that cuts the path would fail to open it and the
    // test would pass for the wrong reason.
    ASSERT_TRUE(fs::exists(whole.substr(0, c.cut)));
    write_bytes(scratch.work() / "rom.cfg", whole + "\n");
    testing::internal::CaptureStderr();
    char out[1024] = "unchanged";
    EXPECT_EQ(lm_load_cached_rom_path(&info, nullptr, out), 0);
    // The same refusal must hold through init. Both calls print into one capture, so the message
    // is searched for and not compared whole.
    launcher_model_init(&m, nullptr, &info, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m.rom_path, "") << "no medium rather than another one";
    EXPECT_NE(err.find("[launcher] rom.cfg: the path it remembers is longer than the 511 characters the launcher "
                       "keeps; not used\n"),
              std::string::npos)
        << err;
    // Removes the tree so the next case starts without the files of this one.
    fs::remove_all(scratch.root() / "deep");
  }
}

// Chosen in the launcher (a picker, a drop, the command line), such a path leaves the medium as it was and says why.
TEST_F(LauncherSidecars, AMediumPathTooLongToKeepIsRefused) {
  const std::string kept = media("kept.bin").string();
  write_bytes(kept, "k");
  // A valid medium comes first, so that the refusal has something to leave in place.
  launcher_model_init(&m, nullptr, &info, kept.c_str());
  ASSERT_STREQ(m.rom_path, kept.c_str());
  const std::string whole = long_path_with_a_file_at(scratch.root(), 600, 511);
  testing::internal::CaptureStderr();
  launcher_model_set_rom(&m, whole.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(m.rom_path, kept.c_str()) << "the medium in use stays";
  EXPECT_EQ(m.rom_loaded, 1);
  EXPECT_NE(std::string(m.job_detail).find("longer than the 511 characters"), std::string::npos) << m.job_detail;
  // The message carries the whole path, not a shortened one.
  EXPECT_NE(err.find("[launcher] medium not loaded, its path is longer than 511 characters: " + whole), std::string::npos)
      << err;
}

// The BIOS row and the card slots refuse such a path the same way: what was chosen stays and the player is told.
TEST_F(LauncherSidecars, ABiosOrCardPathTooLongToKeepIsRefused) {
  const std::string bios = media("kept.bin").string(), card = media("kept.mcd").string();
  write_bytes(bios, "b");
  write_bytes(card, "c");
  launcher_model_init(&m, nullptr, &info, nullptr);
  launcher_model_set_bios_path(&m, bios.c_str());
  launcher_model_set_memcard_path(&m, 0, card.c_str());
  ASSERT_STREQ(m.settings.bios_path, bios.c_str());
  ASSERT_STREQ(m.settings.memcard_path[0], card.c_str());
  const std::string whole = long_path_with_a_file_at(scratch.root(), 600, 511);
  testing::internal::CaptureStderr();
  launcher_model_set_bios_path(&m, whole.c_str());
  // Setting and requesting a BIOS are separate entry points; each must refuse the path and print
  // its own message.
  launcher_model_request_bios_path(&m, whole.c_str());
  launcher_model_set_memcard_path(&m, 0, whole.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(m.settings.bios_path, bios.c_str()) << "the BIOS in use stays";
  EXPECT_STREQ(m.settings.memcard_path[0], card.c_str()) << "the slot keeps its card";
  EXPECT_NE(std::string(m.bios_status).find("longer than the 511 characters"), std::string::npos) << m.bios_status;
  EXPECT_NE(std::string(m.job_detail).find("longer than the 511 characters"), std::string::npos) << m.job_detail;
  size_t refusals = 0;
  // The first search demands the full message with the path; later ones look only for its
  // beginning, starting one character past the last match so the loop moves on.
  for (size_t at = err.find("[launcher] BIOS not loaded, its path is longer than 511 characters: " + whole + "\n");
       at != std::string::npos; at = err.find("[launcher] BIOS not loaded", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 2u) << "set and request: " << err;
  // Slots count from 0 in the code and from 1 in messages, so slot 0 is reported as memory card 1.
  EXPECT_NE(err.find("[launcher] memory card 1 not loaded, its path is longer than 511 characters: " + whole + "\n"),
            std::string::npos)
      << err;
}
