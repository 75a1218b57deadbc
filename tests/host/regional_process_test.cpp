// The regional hand-off as a player meets it: a scratch package with regional-launch.toml, copies of tovrik-game
// as backends a/ and b/ (or a small script standing in for b where the arguments it receives are the point), two
// disc images of different serials whose SHA-256 the test takes with sha256sum, and real child processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <toml.hpp>

#include "host/host_regional.h"
#include "host/process_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// What a catalog profile is matched on. The digest and size describe the .bin, not the cue sheet,
// though the tests pass the cue on the command line.
struct Disc {
  fs::path cue, bin;
  std::string serial, sha256;
  uintmax_t size = 0;
};

// A one-track cue/bin image whose SYSTEM.CNF boots `boot_file` (its serial is `serial`).
Disc make_disc(const fs::path& dir, const std::string& stem, const std::string& boot_file, const std::string& serial) {
  fs::create_directories(dir);
  Disc d;
  d.serial = serial;
  d.bin = dir / (stem + ".bin");
  d.cue = dir / (stem + ".cue");
  // For `boot_file` SLUS_123.45 the boot line reads cdrom:\SLUS_123.45;1. The serial is not
  // derived from it: the caller passes both and must keep them in step, here SLUS-12345.
  const std::string cnf = "BOOT = cdrom:\\" + boot_file + ";1\r\nTCB = 4\r\n";
  disc_fixture::write_file(d.bin, disc_fixture::raw_sectors(
                                      disc_fixture::iso_user_sectors(disc_fixture::kMinSectors, stem, cnf), 0, 2));
  disc_fixture::write_text(d.cue, "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  d.size = fs::file_size(d.bin);
  std::string out;
  // sha256sum prints the digest first and the file name after it, so the first 64 characters are
  // the digest in lower-case hex. If the tool cannot run, `out` stays empty, substr(0, 64) of it
  // is empty too, and the profiles carry an empty digest.
  plat_run({"sha256sum", d.bin.string()}, {}, [&](std::string_view l) { out = std::string(l); }, nullptr, 30000);
  d.sha256 = out.substr(0, 64);
  return d;
}

// One complete [[profile]] table, closed by a newline so that results can be joined into a catalog
// with +. Nothing is escaped: a quote or backslash in an argument would break the TOML.
std::string profile_toml(const std::string& id, const std::string& sha, uintmax_t size, const std::string& backend) {
  return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha + "\"\nsize = " + std::to_string(size) +
         "\nbackend = \"" + backend + "\"\n";
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary that closes at the end of this statement, so a child started next
  // reads the whole text. An existing file is replaced.
  std::ofstream(p, std::ios::binary) << text;
}

// Tells one process's refusal from two when a and b print the same message into one output. The
// search moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The package: backends a/game-a and b/game-b (copies of tovrik-game), disc A for a and disc B for b.
class Package {
 public:
  Package() {
    a_ = install("a/game-a");
    b_ = install("b/game-b");
    disc_a_ = make_disc(t_.root() / "discs", "disc_a", "SLUS_123.45", "SLUS-12345");
    disc_b_ = make_disc(t_.root() / "discs", "disc_b", "SLES_543.21", "SLES-54321");
  }
  const fs::path& root() const { return t_.root(); }
  // Unlike ScratchTree::install, this keeps the file name given in `rel`. The two backends need
  // different names because the probe lines print them (backend=game-b).
  fs::path install(const std::string& rel) const {
    fs::create_directories((t_.root() / rel).parent_path());
    fs::copy_file(TOVRIK_GAME, t_.root() / rel, fs::copy_options::overwrite_existing);
    return t_.root() / rel;
  }
  // The valid catalog, with backend paths relative to the package root. Tests append a third
  // profile to it to break a single rule.
  std::string profiles() const {
    return profile_toml(disc_a_.serial, disc_a_.sha256, disc_a_.size, "a/game-a") +
           profile_toml(disc_b_.serial, disc_b_.sha256, disc_b_.size, "b/game-b");
  }
  // Overwrites the catalog of an earlier step; each run is a new process, so the next one meets
  // the new text.
  void catalog(const std::string& text) const { write(t_.root() / "regional-launch.toml", text); }
  // Runs always begin in backend a. What b prints after a hand-off arrives in the same ChildRun,
  // which the tests rely on to see who ran.
  ChildRun a(const std::vector<std::string>& args) const { return run(a_, args, t_.root()); }
  const Disc& disc_a() const { return disc_a_; }
  const Disc& disc_b() const { return disc_b_; }

 private:
  // Declared first, so the folder exists before the constructor body fills it.
  ScratchTree t_;
  fs::path a_, b_;
  Disc disc_a_, disc_b_;
};

}  // namespace

TEST(RegionalHandoff, WithoutACatalogNothingHappens) {
  // This test program has no catalog loaded: a launcher pick is this backend's, and nothing is pending.
  EXPECT_EQ(TovrikV4::regional::picked("/nowhere/disc.cue"), 0);
  EXPECT_EQ(TovrikV4::regional::handoff(), 1);

  ScratchTree t;
  // Broken on purpose: a catalog that is found must fail to parse, so the error message shows
  // whether the program looked here.
  write(t.root() / "regional-launch.toml", "this is no catalog [");
  // The program lies in w/x/y/z; going up passes y, x and w, and the root is the fourth folder.
  // From x/y/z below, the root is the third.
  const fs::path four_up = t.install("w/x/y/z");
  ChildRun r = run(four_up, {"--regional-probe"}, t.root());
  EXPECT_TRUE(r.has("tovrik: main() entered")) << "a catalog four folders above is not looked for\n" << r.text();
  EXPECT_FALSE(r.has("regional launcher:")) << r.text();

  const fs::path three_up = t.install("x/y/z");
  ChildRun found = run(three_up, {"--regional-probe"}, t.root());
  EXPECT_EQ(found.status, 1u) << found.text();
  EXPECT_TRUE(found.has("regional launcher: ")) << "three folders above is still the package\n" << found.text();
}

TEST(RegionalHandoff, CatalogsRefused) {
  Package pkg;
  const Disc& a = pkg.disc_a();
  const Disc& b = pkg.disc_b();
  // b/game-b and b-again/game-b differ as text but are one file, so comparing the strings alone
  // would miss the duplicate.
  fs::create_symlink(pkg.root() / "b", pkg.root() / "b-again");
  // Except for the first case, each catalog is the valid one plus one bad profile, so only the
  // addition can cause the refusal. The first leaves out a, the backend being run.
  struct Case {
    const char* name;
    std::string catalog;
    const char* message;
  } cases[] = {
      {"without the running executable", profile_toml(b.serial, b.sha256, b.size, "b/game-b"),
       "regional launcher: Executable not declared in regional catalog"},
      {"an absolute backend", pkg.profiles() + profile_toml("SCUS-00009", a.sha256, a.size, "/usr/bin/true"),
       "regional launcher: Profile backend must be relative"},
      {"a backend outside the package", pkg.profiles() + profile_toml("SCUS-00009", a.sha256, a.size, "../x"),
       "regional launcher: Profile backend escapes package"},
      {"two backends naming one file through a symlink",
       pkg.profiles() + profile_toml("SCUS-00009", a.sha256, a.size, "b-again/game-b"),
       "regional launcher: Duplicate regional profile"},
      {"a profile of size 0", pkg.profiles() + profile_toml("SCUS-00009", a.sha256, 0, "c/game-c"),
       "regional launcher: Invalid regional identity"},
      {"a missing key", pkg.profiles() + "[[profile]]\nid = \"SCUS-00009\"\n", "regional launcher: "},
  };
  for (const Case& c : cases) {
    pkg.catalog(c.catalog);
    // The disc is a's own, which rules out an unknown disc as the reason for status 1.
    ChildRun r = pkg.a({"--disc", a.cue.string()});
    EXPECT_EQ(r.status, 1u) << c.name << "\n" << r.text();
    EXPECT_TRUE(r.has(c.message)) << c.name << "\n" << r.text();
    EXPECT_FALSE(r.has("tovrik: main() entered")) << c.name << ": the program does not start\n" << r.text();
  }
}

// The steps share europe-selection.toml in the package root, so their order matters: each run
// without --disc depends on the record left before it.
TEST(RegionalHandoff, ProbesAndTheRememberedChoice) {
  Package pkg;
  pkg.catalog(pkg.profiles());
  const Disc& b = pkg.disc_b();

  ChildRun probe = pkg.a({"--regional-probe", "--disc", b.cue.string()});
  EXPECT_EQ(probe.status, 0u) << probe.text();
  EXPECT_TRUE(probe.has("regional profile=SLES-54321 backend=game-b")) << probe.text();

  ChildRun route = pkg.a({"--regional-ui-route-probe", "--disc", b.cue.string()});
  EXPECT_EQ(route.status, 0u) << route.text();
  EXPECT_TRUE(route.has("regional entered=SLES-54321")) << "b ran with --regional-exec-probe\n" << route.text();
  EXPECT_FALSE(route.has("regional entered=SLUS-12345")) << route.text();

  // With no disc on the command line, b's profile can come only from the record.
  ChildRun none = pkg.a({"--regional-probe"});
  EXPECT_EQ(none.status, 0u) << "the ui-route start remembered b's disc\n" << none.text();
  EXPECT_TRUE(none.has("regional profile=SLES-54321")) << none.text();

  // Removed so that the record read below can only be the one the select-only run writes.
  fs::remove(pkg.root() / "europe-selection.toml");
  ChildRun select = pkg.a({"--regional-select-only", "--disc", b.cue.string()});
  EXPECT_EQ(select.status, 0u) << select.text();
  EXPECT_TRUE(select.has("regional profile=SLES-54321 backend=game-b")) << select.text();
  const toml::value record = toml::parse(pkg.root() / "europe-selection.toml");
  EXPECT_EQ(toml::find<std::string>(record, "profile"), "SLES-54321");
  EXPECT_EQ(toml::find<std::string>(record, "disc"), b.cue.string());
  ChildRun again = pkg.a({"--regional-probe"});
  EXPECT_EQ(again.status, 0u) << again.text();
  EXPECT_TRUE(again.has("regional profile=SLES-54321 backend=game-b")) << again.text();

  // An unreadable record is only reported and start-up continues, whereas an unreadable catalog
  // ends the program with status 1.
  write(pkg.root() / "europe-selection.toml", "disc = [unclosed");
  ChildRun unreadable = pkg.a({});
  EXPECT_TRUE(unreadable.has("Ignoring unreadable European selection record")) << unreadable.text();
  EXPECT_TRUE(unreadable.has("tovrik: main() entered")) << "start-up goes on\n" << unreadable.text();
}

TEST(RegionalHandoff, DiscsThatMatchNoProfile) {
  Package pkg;
  std::string upper = pkg.disc_b().sha256;
  // Only the letters a to f change; serial, size and backend stay right, so the digest's case
  // alone decides the result.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  pkg.catalog(profile_toml(pkg.disc_a().serial, pkg.disc_a().sha256, pkg.disc_a().size, "a/game-a") +
              profile_toml(pkg.disc_b().serial, upper, pkg.disc_b().size, "b/game-b"));
  ChildRun given = pkg.a({"--disc", pkg.disc_b().cue.string()});
  EXPECT_EQ(given.status, 1u) << given.text();
  EXPECT_TRUE(given.has("Unsupported European disc or missing backend")) << "an upper-case digest never matches\n"
                                                                          << given.text();
  EXPECT_FALSE(given.has("tovrik: main() entered")) << given.text();

  // A cue sheet whose payload is gone falls back to whatever image lies beside it: that is no identification.
  write(pkg.root() / "broken" / "disc_b.cue", "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // The image beside the cue holds disc A's bytes, which the catalog knows. Were the fallback
  // accepted, the probe would name SLUS-12345 instead of failing.
  fs::copy_file(pkg.disc_a().bin, pkg.root() / "broken" / "disc_b.bin");
  pkg.catalog(pkg.profiles());
  ChildRun fallback = pkg.a({"--regional-probe", "--disc", (pkg.root() / "broken" / "disc_b.cue").string()});
  EXPECT_EQ(fallback.status, 1u) << fallback.text();
  EXPECT_TRUE(fallback.has("Unsupported European disc or missing backend")) << fallback.text();
}

TEST(RegionalHandoff, ASelectionThatCannotBeCommittedEndsStartUp) {
  Package pkg;
  pkg.catalog(pkg.profiles());
  // A folder where the record goes: the temporary file is written, its rename over the record fails.
  fs::create_directories(pkg.root() / "europe-selection.toml" / "keep");
  ChildRun own = pkg.a({"--disc", pkg.disc_a().cue.string()});
  EXPECT_EQ(own.status, 1u) << own.text();
  EXPECT_TRUE(own.has("regional launcher: Cannot commit regional selection")) << own.text();
  // Here a hands over to b, and both processes meet the same blocked record: one message from each
  // makes the two counted below.
  ChildRun other = pkg.a({"--disc", pkg.disc_b().cue.string()});
  EXPECT_EQ(other.status, 1u) << "a still fails after b started\n" << other.text();
  EXPECT_EQ(count_of(other.text(), "regional launcher: Cannot commit regional selection"), 2u)
      << "b started and refused too\n" << other.text();
}

TEST(RegionalHandoff, AReadOnlyPackageEndsStartUp) {
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
  Package pkg;
  pkg.catalog(pkg.profiles());
  ::chmod(pkg.root().c_str(), 0555);
  // Both runs finish before anything is checked, because the folder must be writable again by the
  // time ScratchTree removes its contents.
  ChildRun ro_own = pkg.a({"--disc", pkg.disc_a().cue.string()});
  ChildRun ro_other = pkg.a({"--disc", pkg.disc_b().cue.string()});
  ::chmod(pkg.root().c_str(), 0755);
  EXPECT_EQ(ro_own.status, 1u) << ro_own.text();
  // "Save" rather than "commit": in a folder of mode 0555 no new file can be created, so it fails
  // before any rename.
  EXPECT_TRUE(ro_own.has("regional launcher: Cannot save regional selection")) << ro_own.text();
  EXPECT_EQ(ro_other.status, 1u) << ro_other.text();
  EXPECT_EQ(count_of(ro_other.text(), "regional launcher: Cannot save regional selection"), 2u) << ro_other.text();
}

TEST(RegionalHandoff, ArgumentsReachTheOtherBackendByteForByte) {
  Package pkg;
  // b is a script that prints each argument it receives between brackets.
  write(pkg.root() / "b" / "args-b", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  // A file written through ofstream has no execute permission, and without it the script could not
  // be started as a backend.
  fs::permissions(pkg.root() / "b" / "args-b", fs::perms::owner_all);
  const Disc& a = pkg.disc_a();
  const Disc& b = pkg.disc_b();
  pkg.catalog(profile_toml(a.serial, a.sha256, a.size, "a/game-a") + profile_toml(b.serial, b.sha256, b.size, "b/args-b"));
  // --game is dropped together with its value. The rest are arguments that careless quoting would
  // alter: a space, quotes, two trailing backslashes, an empty string, and a last --disc with no
  // value after it.
  ChildRun r = pkg.a({"--disc", b.cue.string(), "--game", "dropped.toml", "two words", "say \"hi\"", "ends\\\\", "",
                      "--disc"});
  EXPECT_EQ(r.status, 0u) << r.text();
  const std::vector<std::string> want = {"[--disc]", "[" + b.cue.string() + "]", "[two words]", "[say \"hi\"]",
                                         "[ends\\\\]", "[]", "[--disc]"};
  std::vector<std::string> got;
  // Keeps the script's lines and skips other output. The empty argument survives the filter
  // because it prints as [].
  for (const std::string& l : r.lines)
    if (!l.empty() && l.front() == '[') got.push_back(l);
  EXPECT_EQ(got, want) << r.text();
}
