// Derived discs with the real xdelta3: a delta made by `xdelta3 -e -s` between two test-built MODE2/2352 images,
// shipped in a real legacy package under paths with spaces, quotes and "$(", committed and mounted; the decoder's
// failures, bounds and cancel leave no process and no file; the raw image finder, the argument quoting and the
// texture-pack install check with the HD texture subsystem's own validator, on pack folders of real PNGs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "disc/disc_fixture.h"
#include "disc/iso_reader.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_runtime.h"
#include "platform/plat_process.h"
#include "resolve_fixture.h"
#include "texture_pack_fixture.h"

using namespace TovrikV4;
using namespace resolve_test;
namespace df = disc_fixture;

namespace {

// sha256sum prints the digest as 64 hex digits before the file name, so the first 64 characters
// are the answer.
std::string sha256sum(const fs::path& file) {
  std::string out;
  const PlatRunResult r = plat_run({"sha256sum", file.string()}, PlatSpawnOptions{},
                                   [&](std::string_view l) { out += std::string(l); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << r.error;
  return out.substr(0, 64);
}

// A missing file reads as empty, so a comparison of two files proves nothing unless one of them is
// known to exist.
Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A folder's entries whose names contain `part`.
std::vector<std::string> entries_with(const fs::path& dir, const std::string& part) {
  std::vector<std::string> out;
  std::error_code ec;
  // With an error_code, a folder that does not exist yields an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

// A missing or unreadable pid file counts as not alive. Signal 0 sends nothing and only asks
// whether the pid exists; an error other than ESRCH, such as EPERM, still means it does. An ended
// child that was not waited for also counts as alive, so the decoder has to be reaped as well as
// stopped.
bool process_alive(const fs::path& pid_file) {
  std::ifstream in(pid_file);
  int pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The sleeping test scripts write $$ to "$0.pid", a file beside the script, and then exec sleep,
// which keeps the same pid, so the file names the process that must be gone later. The execute bit
// set here is what lets them be started as a decoder.
fs::path script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Two images that differ in one ISO9660 file, the delta between them, and a legacy package shipping it in a mods
// root whose path holds spaces, quotes and "$(".
struct DerivedFixture {
  // Members are initialised in the order declared, so dir has to stand before the paths built from
  // it.
  fs::path dir = tovrik_test_dir();
  // A shell handed this path unquoted would split it at the spaces and run the touch.
  fs::path root = dir / "mods $(touch pwned) \"q\"";
  fs::path image = dir / "stock \"disc\" $(id).bin";
  fs::path changed = dir / "changed.bin";
  fs::path package = root / "installed" / "legacy" / "1.0.0";
  Bytes stock_file = Bytes(5000, 0x11), new_file = Bytes(5000, 0x11);

  DerivedFixture() {
    // One byte at offset 4000 changes, in the file's second 2048-byte sector, so both images have
    // the same size and only the content tells them apart.
    new_file[4000] = 0x99;
    write_bytes(image, df::raw_sectors(df::iso_image({{"DATA.BIN", stock_file}}), 0, 2));
    write_bytes(changed, df::raw_sectors(df::iso_image({{"DATA.BIN", new_file}}), 0, 2));
    fs::create_directories(package);
    const PlatRunResult r = plat_run({"/usr/bin/xdelta3", "-e", "-f", "-s", image.string(), changed.string(),
                                      (package / "disc.vcdiff").string()},
                                     PlatSpawnOptions{}, nullptr, nullptr, 60000);
    EXPECT_EQ(r.exit_code, 0u) << r.error;
    write_manifest(sha256sum(changed), fs::file_size(changed));
  }
  // patch_sha256 is taken from the delta as it is on disk at each call, so a case that damages the
  // delta and calls this again gets past the patch digest and fails in the decoder.
  void write_manifest(const std::string& output_sha, uint64_t output_size) {
    write_text(package / "manifest.toml",
               "format_version = 11\nid = \"legacy\"\nversion = \"1.0.0\"\nname = \"Legacy\"\n" + target() +
                   "\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                   sha256sum(package / "disc.vcdiff") + "\"\noutput_size = " + std::to_string(output_size) +
                   "\noutput_sha256 = \"" + output_sha + "\"\n");
  }
  bool start() {
    std::string why;
    EXPECT_TRUE(mod_runtime_initialize(root, kGame, 0x80010000u, image, &why)) << why;
    return runtime_mods().manager.set_enabled("legacy", true, &why);
  }
  // A progress callback selects the launcher's entry point, the only one of the two that is given
  // the callback; without one the plain commit runs.
  bool commit(std::string* error, const ModPrepareProgress& progress = nullptr) {
    return progress ? mod_runtime_prepare_for_launcher(image, error, progress)
                    : mod_runtime_commit(image, error, true);
  }
  fs::path cache() const { return root / "cache"; }
};

// Setting the decoder in the constructor lets a later setenv in a case override it, and the
// destructor undoes both that and a changed timeout, back to ten minutes, however the test ends.
// It must therefore be built before the case's own setup runs.
struct DecoderEnv {
  explicit DecoderEnv(const fs::path& decoder) { ::setenv("TOVRIK_XDELTA3", decoder.c_str(), 1); }
  ~DecoderEnv() {
    ::unsetenv("TOVRIK_XDELTA3");
    mod_set_xdelta_timeout_ms(10 * 60 * 1000);
  }
};

}  // namespace

TEST(ModDerivedDisc, RawImagePathAndQuoting) {
  const fs::path dir = tovrik_test_dir();
  struct Case {
    const char* name;
    const char* file;
    const char* cue;  // null: no cue written
    std::string expected;
    std::string error;
  };
  // Relative names resolve against the cue's folder and come back normalized, as sub/../end.bin
  // shows. The bin row succeeds though this test writes no image.bin: only a cue has to be opened.
  const std::vector<Case> cases = {
      {"quoted name with spaces, later FILE ignored", "game.cue",
       "REM x\n  \tfile \"My Game (Track 1).bin\" BINARY\nFILE \"other.bin\" BINARY\n",
       (dir / "My Game (Track 1).bin").string(), ""},
      {"upper-case extension is a cue", "GAME.CUE", "FILE plain.bin BINARY\n", (dir / "plain.bin").string(), ""},
      {"a name up to the line's end", "end.cue", "FILE sub/../end.bin", (dir / "end.bin").string(), ""},
      {"only an unclosed quote", "open.cue", "FILE \"never closed BINARY\n", "",
       "disc CUE has no source file: " + (dir / "open.cue").string()},
      {"a missing cue", "missing.cue", nullptr, "", "cannot open disc CUE: " + (dir / "missing.cue").string()},
      {"a bin as it is", "image.bin", nullptr, (dir / "image.bin").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cue) write_text(dir / c.file, c.cue);
    std::string error;
    EXPECT_EQ(raw_image_path(dir / c.file, &error).string(), c.expected);
    EXPECT_EQ(error, c.error);
  }
  // The space forces quotes, and the last backslash is doubled so that it does not escape the
  // closing quote.
  EXPECT_EQ(quote_windows_argument(L"D:\\Mods Dir\\"), L"\"D:\\Mods Dir\\\\\"");
  EXPECT_EQ(quote_windows_argument(L"C:\\plain\\path"), L"C:\\plain\\path");
  EXPECT_EQ(quote_windows_argument(L""), L"");
  // Before an inner quote a backslash is doubled and the quote gets one of its own: one backslash
  // in, three out.
  EXPECT_EQ(quote_windows_argument(L"a\\\"b c"), L"\"a\\\\\\\"b c\"");
}

TEST(ModDerivedDisc, CommittedWithTheRealDecoder) {
  DerivedFixture f;
  ASSERT_TRUE(f.start());
  testing::internal::CaptureStdout();
  std::string error;
  const bool ok = f.commit(&error);
  // The capture is closed before the ASSERT on the result, so a failure does not leave stdout
  // redirected for later tests.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << error;
  const fs::path cached = f.cache() / (runtime_mods().plan.fingerprint + ".bin");
  EXPECT_NE(out.find("tovrik: building derived disc for legacy...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tovrik: cached derived disc " + cached.string() + "\n"), std::string::npos) << out;
  EXPECT_EQ(read_all(cached), read_all(f.changed));
  EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
  // Equal bytes show the decoder's work; reading DATA.BIN through the disc reader also shows that
  // the effective path opens as a disc with the changed file.
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(mod_runtime_effective_disc_path().string()));
  Bytes file(5000);
  ASSERT_EQ(reader.ReadFile("DATA.BIN", file.data(), file.size()), 5000u);
  EXPECT_EQ(file, f.new_file);
  EXPECT_FALSE(fs::exists(f.dir / "pwned"));
  EXPECT_TRUE(entries_with(f.cache(), ".tmp.").empty());

  EXPECT_TRUE(valid_cached_disc(cached, fs::file_size(cached)));
  EXPECT_FALSE(valid_cached_disc(cached, fs::file_size(cached) + 1)) << "a file one byte short";
  fs::create_directories(f.dir / "folder.bin");
  EXPECT_FALSE(valid_cached_disc(f.dir / "folder.bin", 0)) << "a folder of that name";
}

TEST(ModDerivedDisc, DecoderFailuresLeaveNothing) {
  struct Case {
    const char* name;
    std::function<void(DerivedFixture&)> setup;  // may write scripts and set the decoder
    std::string error_prefix;
    bool exact;
  };
  // Only the truncated delta matches by prefix, as its message ends in an exit code chosen by
  // xdelta3.
  const std::vector<Case> cases = {
      {"a truncated delta",
       [](DerivedFixture& f) {
         const fs::path d = f.package / "disc.vcdiff";
         Bytes delta = read_all(d);
         delta.resize(delta.size() / 2);
         write_bytes(d, delta);
         f.write_manifest(sha256sum(f.changed), fs::file_size(f.changed));
       },
       "trusted xdelta3 decoder failed with exit code ", false},
      {"a wrong output digest",
       [](DerivedFixture& f) { f.write_manifest(std::string(64, 'a'), fs::file_size(f.changed)); },
       "legacy: derived disc checksum failed", true},
      {"a decoder that cannot start",
       [](DerivedFixture& f) {
         // Without the execute bit the start fails with EACCES, which is 13 on Linux.
         write_text(f.dir / "not-executable", "#!/bin/sh\n");
         ::setenv("TOVRIK_XDELTA3", (f.dir / "not-executable").c_str(), 1);
       },
       "cannot start trusted xdelta3 decoder (system error 13)", true},
      {"a decoder that never ends",
       [](DerivedFixture& f) {
         ::setenv("TOVRIK_XDELTA3", script(f.dir / "hang.sh", "echo $$ > \"$0.pid\"\nexec sleep 30\n").c_str(), 1);
         mod_set_xdelta_timeout_ms(1000);
       },
       "trusted xdelta3 decoder timed out", true},
      {"an output past its size",
       [](DerivedFixture& f) {
         ::setenv("TOVRIK_XDELTA3",
                  script(f.dir / "grow.sh", "echo $$ > \"$0.pid\"\nhead -c 5000000 /dev/zero > \"$7\"\nexec sleep 30\n")
                      .c_str(),
                  1);
       },
       "legacy: derived disc has the wrong output size", true},
      {"an output size beyond a full disc",
       [](DerivedFixture& f) {
         ::setenv("TOVRIK_XDELTA3", script(f.dir / "mark.sh", "echo $$ > \"$0.pid\"\n").c_str(), 1);
         // At 2352 bytes a sector, 449850 sectors take 1058047200 bytes; this is one byte more.
         f.write_manifest(sha256sum(f.changed), 1058047201ull);
       },
       "legacy: derived disc has the wrong output size", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DerivedFixture f;
    DecoderEnv env("/usr/bin/xdelta3");
    c.setup(f);
    ASSERT_TRUE(f.start());
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.commit(&error));
    testing::internal::GetCapturedStdout();
    if (c.exact) {
      EXPECT_EQ(error, c.error_prefix);
    } else {
      ASSERT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
      EXPECT_NE(error.substr(c.error_prefix.size()), "0");
    }
    EXPECT_EQ(entries_with(f.cache(), ".bin"), std::vector<std::string>{}) << "no file left";
    EXPECT_EQ(entries_with(f.cache(), ".tmp"), std::vector<std::string>{});
    // The grow script writes 5000000 bytes and then sleeps, so its oversize has to be noticed
    // while it runs and the process ended. Rows without these scripts have no pid file, which
    // counts as not alive.
    for (const char* s : {"hang.sh.pid", "grow.sh.pid"}) EXPECT_FALSE(process_alive(f.dir / s)) << s;
    EXPECT_FALSE(fs::exists(f.dir / "mark.sh.pid")) << "no decoder started";
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
  }
}

TEST(ModDerivedDisc, CancelEndsTheDecoder) {
  DerivedFixture f;
  DecoderEnv env(script(f.dir / "slow.sh", "echo $$ > \"$0.pid\"\nexec sleep 30\n"));
  ASSERT_TRUE(f.start());
  int checks = 0;
  const ModPrepareProgress progress = [&](float fraction, const std::string& text) {
    // Other progress texts are let through uncounted, so the count covers only the checks that the
    // cancel is aimed at.
    if (text != "Checking selected content") return true;
    EXPECT_EQ(fraction, -1.0f);
    return ++checks < 2;  // the commit's own first check passes; the decoder's first question cancels
  };
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(f.commit(&error, progress));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "Preparation canceled.");
  // Exactly 2 also means that this check was not asked again after the refusal.
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(process_alive(f.dir / "slow.sh.pid"));
  EXPECT_TRUE(entries_with(f.cache(), ".tmp").empty());
  EXPECT_TRUE(entries_with(f.cache(), ".bin").empty());
}

TEST(ModDerivedDisc, TextureInstallCheck) {
  Scratch s;
  // A pack for the game, and a folder that is no pack.
  fs::path image;
  const fs::path good = mods_test::write_texture_pack(s.dir, "SLUS-00001", &image), bad = s.dir / "bad";
  // If the path did not name a file, removing it further down would change nothing and the checks
  // of the stored verdict would prove nothing.
  ASSERT_TRUE(fs::is_regular_file(image));
  fs::create_directories(bad);
  s.add("tex", target() + feature("off", false) + feature("on", true) +
                   "\n[[option]]\nfeature = \"on\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\n"
                   "default = \"true\"\n"
                   "\n[[resource]]\nfeature = \"on\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                   "texture_game_id = \"SLUS-00001\"\n");
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  ModPackageManager& m = runtime_mods().manager;
  // p stays in use across the setters below, so the manager must keep the selected package where
  // it is.
  const ModPackage& p = *m.selected_package("tex");
  EXPECT_TRUE(package_has_enabled_feature(p)) << "first feature off, second on";

  // The bad folder is checked first to store a failing verdict; the good folder must then pass
  // without force, which fails if the key left out the folder.
  ASSERT_TRUE(m.set_feature_resource_path("tex", "on", "pack", bad, &error)) << error;
  EXPECT_FALSE(texture_install_check(p, "on", &error, false));
  EXPECT_EQ(error, "Not installed - Incompatible or unidentified pack: no target for SLUS-00001. Select a matching "
                   "game-ID folder or a pack declaring game_ids in texture-pack.toml.");
  ASSERT_TRUE(m.set_feature_resource_path("tex", "on", "pack", good, &error)) << error;
  EXPECT_TRUE(texture_install_check(p, "on", &error, false)) << error << ": another folder is another key";

  // With the image gone the stored verdict still answers; force validates again and replaces it.
  fs::remove(image);
  EXPECT_TRUE(texture_install_check(p, "on", &error, false)) << "the stored result is reused";
  EXPECT_FALSE(texture_install_check(p, "on", &error, true));
  EXPECT_EQ(error, "No texture pack installed") << "force validates again";
  EXPECT_FALSE(texture_install_check(p, "on", &error, false)) << "the forced verdict replaced the stored one";

  ASSERT_TRUE(m.set_feature_resource_path("tex", "on", "pack", bad, &error)) << error;
  ASSERT_TRUE(m.set_feature_option("tex", "on", "replacements", "false", &error)) << error;
  // The bad folder is selected and force rules out a stored verdict, so the pass comes from the
  // option alone.
  EXPECT_TRUE(texture_install_check(p, "on", &error, true)) << "replacements off: no check";
  // The feature named off starts disabled, so disabling the one named on leaves none.
  ASSERT_TRUE(m.set_feature_enabled("tex", "on", false, &error)) << error;
  EXPECT_FALSE(package_has_enabled_feature(p));
}
