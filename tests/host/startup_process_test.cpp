// tovrik-game's start-up as a real child process: the built program copied into a scratch folder outside the
// source tree (so that no game.toml of ours lies above it), run headless with the files each case needs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>

#include "host/process_fixture.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

// Each test here fills a scratch tree with the files it needs, starts the installed copy of the
// program there and judges the exit status and the printed lines. This one passes no argument and
// writes no configuration, so the two banner lines are seen on their own: a fixed first line, then
// the execution mode with the identity.
TEST(HostStartupProcess, BannerComesFirst) {
  ScratchTree t;
  ASSERT_FALSE(t.root().empty());
  const fs::path game = t.install();
  ChildRun r = run(game, {}, t.root());
  ASSERT_GE(r.lines.size(), 2u) << r.text();
  EXPECT_EQ(r.lines[0], "tovrik: main() entered");
  const std::string prefix = "tovrik: execution=ENHANCED identity=";
  // rfind with position 0 looks at the start only, which makes this a starts-with test. A mismatch
  // has to end the test, since the substr below cuts by the length of the prefix.
  ASSERT_EQ(r.lines[1].rfind(prefix, 0), 0u) << r.lines[1];
  const std::string id = r.lines[1].substr(prefix.size());
  EXPECT_EQ(id.size(), 64u) << id;
  // The identity is written in lower-case hexadecimal; an upper-case digit fails here.
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }))
      << id;
  EXPECT_FALSE(r.has("loaded game config")) << "no game.toml beside or above the program";
}

// With no root given the audit reads no manifest, yet 20 ids are registered; as nothing declares
// them, the audit fails with status 1. Registering one more id changes the count in the expected
// text.
TEST(HostStartupProcess, PluginAuditMode) {
  ScratchTree t;
  const fs::path game = t.install();
  ChildRun alone = run(game, {"--audit-mod-plugins"}, t.root());
  EXPECT_EQ(alone.status, 1u) << alone.text();
  EXPECT_TRUE(alone.has("mod plugin audit: 0 manifest(s), 0 declared id(s), 20 registered id(s)")) << alone.text();
  EXPECT_TRUE(alone.has("  UNDECLARED (can never run): psx.fast-loading"))
      << "the built-ins, declared by no root\n" << alone.text();
  EXPECT_TRUE(alone.has("mod plugin audit: FAIL")) << alone.text();

  // The test creates neither pkg-a nor pkg-b, so both give a manifest error, which shows that one
  // bad root does not stop the audit of the next.
  ChildRun some = run(game, {"--audit-mod-plugins", "pkg-a", "pkg-b", "--x", "pkg-c"}, t.root());
  EXPECT_EQ(some.status, 1u) << some.text();
  EXPECT_TRUE(some.has("  manifest error: pkg-a")) << some.text();
  EXPECT_TRUE(some.has("  manifest error: pkg-b")) << some.text();
  EXPECT_FALSE(some.has("pkg-c")) << "the path after the next -- option is not audited\n" << some.text();
  EXPECT_FALSE(some.has("tovrik: idle_skip")) << "nothing else of start-up runs";
}

// The first two runs both end with status 1, so the printed text is what tells them apart. The
// program lies in build and game.toml one folder higher, so the first run has to look upwards to
// find it.
TEST(HostStartupProcess, GameConfigFoundAboveOrRefused) {
  ScratchTree t;
  write_file(t.root() / "game.toml", game_toml());
  const fs::path game = t.install("build");
  ChildRun found = run(game, {}, t.root());
  EXPECT_TRUE(found.has("tovrik: loaded game config " + (t.root() / "game.toml").string() + " (Fixture, SLUS-00001)"))
      << found.text();
  // Reaching the disc message shows that the configuration was accepted; the status of 1 belongs
  // to the missing disc.
  EXPECT_TRUE(found.has("tovrik: no disc image selected; exiting.")) << found.text();
  EXPECT_EQ(found.status, 1u);

  // The same file is overwritten with a table header that never closes, so it is found as before
  // and then refused by the parser.
  write_file(t.root() / "game.toml", "[game\nname = ");
  ChildRun broken = run(game, {}, t.root());
  EXPECT_EQ(broken.status, 1u) << broken.text();
  // The message names --game although this run did not pass it: a configuration that was found is
  // reported like one that was given.
  EXPECT_TRUE(broken.has("tovrik: failed to load --game " + (t.root() / "game.toml").string() + ": ")) << broken.text();

  // The expected path is the one in the root, a folder above build, so the relative name must be
  // resolved before it is reported.
  ChildRun given = run(game, {"--game", "game.toml"}, t.root() / "build");
  EXPECT_TRUE(given.has("tovrik: failed to load --game " + (t.root() / "game.toml").string()))
      << "a relative --game is looked up beside and above the program\n" << given.text();
}

// A settings.toml that cannot be used is set aside as settings.toml.bad and the player is told what it is: a
// syntax error for a broken file, a folder or a named pipe for what is no file at all (a pipe is never opened,
// which would stall start-up). For a syntax error one more line says where the parser stopped and why, a byte
// that is not UTF-8 (a comment saved as Latin-1) named as such.
TEST(HostStartupProcess, BrokenSettingsAreSetAsideAndStartUpGoesOn) {
  // make gets the path of settings.toml itself and puts a file, a folder or a pipe there, so one
  // loop serves all the kinds.
  const struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
    const char* where;  // the line after the notice, past "tovrik: <path>: "; null: none
    const char* kept;   // what settings.toml.bad holds afterwards when it is a file
  } cases[] = {
      {"a syntax error", [](const fs::path& p) { write_file(p, "[video\n"); }, "has a TOML syntax error",
       "line 1: an invalid key appeared.", "[video\n"},
      {"a Latin-1 byte in a comment",
       [](const fs::path& p) { write_file(p, "[video]\nrenderer = \"opengl\"\n# caf\xE9 au lait\n"); },
       "has a TOML syntax error", "line 3: byte 0xE9 at column 6 is not UTF-8",
       "[video]\nrenderer = \"opengl\"\n# caf\xE9 au lait\n"},
      {"a folder", [](const fs::path& p) { write_file(p / "inside", "x"); }, "is a folder, not a file", nullptr, nullptr},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a named pipe, not a file",
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tree for each case, since the settings.toml.bad left by one case would otherwise still lie
    // there in the next.
    ScratchTree t;
    const fs::path game = t.install();
    write_file(t.root() / "game.toml", game_toml());
    c.make(t.root() / "settings.toml");
    // An older settings.toml.bad is there first, so the move has to replace it. In the folder case
    // a rename alone cannot do that: POSIX refuses to rename a folder over a plain file.
    write_file(t.root() / "settings.toml.bad", "older");
    ChildRun r = run(game, {}, t.root());
    EXPECT_TRUE(r.has(std::string("Settings file ignored: settings.toml ") + c.says + ", so ALL settings")) << r.text();
    const std::string place = "tovrik: " + (t.root() / "settings.toml").string() + ": ";
    // Compares two truth values, so the line with the place must appear for the syntax errors and
    // must be absent for the folder and the pipe.
    EXPECT_EQ(r.has(place), c.where != nullptr) << r.text();
    // The line break pins the end of the message. In the Latin-1 case the third line starts with a
    // hash, a space and "caf", five characters, which puts the byte 0xE9 at column 6.
    if (c.where) EXPECT_TRUE(r.has(place + c.where + "\n")) << r.text();
    // symlink_status looks at the name itself, so even a dangling link left there would count as
    // still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.root() / "settings.toml")));
    EXPECT_TRUE(r.has("was preserved as:\n" + (t.root() / "settings.toml.bad").string())) << r.text();
    EXPECT_TRUE(r.has("tovrik: no disc image selected; exiting.")) << "start-up went on to the session\n" << r.text();
    // Only a regular file is read back, as opening a pipe without a writer would block. Had the
    // folder or the pipe not been moved, the older file would still be here and "older" would fail
    // against the empty string.
    if (fs::is_regular_file(t.root() / "settings.toml.bad"))
      EXPECT_EQ(read_file(t.root() / "settings.toml.bad"), c.kept ? c.kept : "") << "the broken file itself is kept";
    else
      EXPECT_FALSE(fs::exists(t.root() / "settings.toml.bad" / "older")) << "the older .bad made way";
  }
}

// The statuses differ by outcome: 1 for a folder that cannot be created, 2 for a malformed option
// value, 0 for --help and --version.
TEST(HostStartupProcess, CommandLineRefusals) {
  ScratchTree t;
  const fs::path game = t.install();
  write_file(t.root() / "plain-file", "x");
  // The path leads through a plain file, so creating the folder fails whatever rights the test
  // runs with.
  const std::string cards = (t.root() / "plain-file" / "cards").string();
  ChildRun cards_run = run(game, {"--memcard-dir", cards}, t.root());
  EXPECT_EQ(cards_run.status, 1u) << cards_run.text();
  EXPECT_TRUE(cards_run.has("tovrik: cannot create --memcard-dir " + cards + ": ")) << cards_run.text();

  ChildRun frames = run(game, {"--frames", "x"}, t.root());
  EXPECT_EQ(frames.status, 2u) << frames.text();
  EXPECT_TRUE(frames.has("tovrik: bad frame count 'x' (try --help)")) << frames.text();

  ChildRun help = run(game, {"--help"}, t.root());
  EXPECT_EQ(help.status, 0u);
  // EXPECT keeps the loop going, so one run reports each option found missing, by name.
  for (const char* option : {"--bios", "--game", "--disc", "--memcard-dir", "--renderer", "--window-title",
                             "--debug-port", "--launcher", "--no-launcher", "--launcher-disc-check", "--netplay-query",
                             "--game-mode", "--headless", "--headless-opengl", "--hidden-window", "--frames",
                             "--screenshot", "--netplay", "--net-slot", "--net-bind", "--net-peer", "--net-delay",
                             "--net-session-id", "--net-input-player", "--exe", "--max-cycles", "--peek",
                             "--interpret", "--audit-mod-plugins", "--version"})
    EXPECT_TRUE(help.has(option)) << option;
  // The game session's silence about options it does not know is stated, and where --interpret belongs.
  EXPECT_TRUE(help.has("ignores an option it does not know without a message")) << help.text();
  EXPECT_TRUE(help.has("boot it with --disc FILE --kernel --interpret")) << help.text();
  // Only the program name is compared, so a new version number leaves the test as it is.
  ChildRun version = run(game, {"--version"}, t.root());
  EXPECT_EQ(version.status, 0u);
  EXPECT_TRUE(version.has("tovrik-game ")) << version.text();
}

// The steps share one tree and depend on their order: the first run must come while the only disc
// lies under mods, because the disc written afterwards would be found.
TEST(HostStartupProcess, DiscDiscoveryAndTheLauncherDiscCheck) {
  ScratchTree t;
  const fs::path game = t.install();
  write_file(t.root() / "game.toml", game_toml());
  write_test_disc(t.root() / "mods" / "pack", "hidden");
  ChildRun none = run(game, {"--launcher-disc-check"}, t.root());
  EXPECT_FALSE(none.has("tovrik: found disc image")) << "an image inside the top-level mods folder is not searched\n"
                                                      << none.text();
  EXPECT_EQ(none.status, 1u) << none.text();

  // This disc lies three folders below the root, so the search has to descend to reach it. Its
  // serial equals the configured id, which gives verdict 1 and status 0.
  const fs::path disc = write_test_disc(t.root() / "a" / "b" / "c", "Fixture Disc");
  ChildRun found = run(game, {"--launcher-disc-check"}, t.root());
  EXPECT_TRUE(found.has("tovrik: found disc image " + disc.string())) << found.text();
  EXPECT_TRUE(found.has("launcher-disc-check expected=SLUS-00001 serial=SLUS-00001 verdict=1 iso=1 handoff=0 "
                        "crc_required=0 config=" + (t.root() / "game.toml").string()))
      << found.text();
  EXPECT_EQ(found.status, 0u) << found.text();

  // A disc the title's configuration names, where it says: the run's without a search (which would find one);
  // one that is not there leaves the disc to the search.
  write_test_disc(t.root() / "discs", "Named");
  const struct {
    const char* name;
    const char* discs;
    bool searched;
  } configured[] = {{"the configured disc", "discs/Named.cue", false}, {"a configured disc not there", "gone.cue", true}};
  // Two discs now lie where the search can reach them, so the check is for the message alone and
  // not for a path.
  for (const auto& c : configured) {
    // The discs key goes in as game_extra, which game_toml places before [recompiler]; it
    // therefore belongs to the [game] table.
    write_file(t.root() / "named.toml", game_toml(std::string("discs = [\"") + c.discs + "\"]\n"));
    ChildRun r = run(game, {"--game", (t.root() / "named.toml").string(), "--launcher-disc-check"}, t.root());
    EXPECT_EQ(r.has("tovrik: found disc image "), c.searched) << c.name << "\n" << r.text();
    EXPECT_TRUE(r.has("launcher-disc-check expected=SLUS-00001 serial=SLUS-00001 verdict=1 iso=1")) << c.name << "\n"
                                                                                                    << r.text();
    EXPECT_EQ(r.status, 0u) << c.name << "\n" << r.text();
  }

  // The same disc under another id: the serial read from the disc stays SLUS-00001 while
  // SLES-99999 is expected, so the verdict turns from 1 to 3 and the status from 0 to 1.
  write_file(t.root() / "other.toml", game_toml("", "", "SLES-99999"));
  ChildRun other = run(game, {"--game", (t.root() / "other.toml").string(), "--disc", disc.string(),
                              "--launcher-disc-check"}, t.root());
  EXPECT_TRUE(other.has("launcher-disc-check expected=SLES-99999 serial=SLUS-00001 verdict=3 iso=1")) << other.text();
  EXPECT_EQ(other.status, 1u) << other.text();
}

TEST(HostStartupProcess, FramesEndTheBootWithStatus0) {
  ScratchTree t;
  const fs::path game = t.install();
  // This run boots with neither a game.toml nor a disc, so the tree gets the bios folder that lies
  // beside the built program. Symbolic links are copied as links, not as the files they point to.
  fs::copy(fs::path(TOVRIK_GAME).parent_path() / "bios", t.root() / "bios",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ChildRun r = run(game, {"--frames", "10"}, t.root());
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=10 seconds=")) << "ten frames end before the kernel's own end\n"
                                                                  << r.text();
  // The completion line must be absent, which shows that the frame count ended the run and not the
  // guest program.
  EXPECT_FALSE(r.has("tovrik runtime: execution completed")) << r.text();
}
