// BIOS verdicts, preparation and the launch choice against the real seams: the built-in backend is a small test
// ROM compiled by our code generator, retail images are test ROMs added to the module builder's known images,
// "cached" is a file at the module cache path, "supported" an overlay toolchain folder the builder probes, and a
// preparation runs our real module builder.
#include "core/modules/bios_module.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/cached_path.h"
#include "host/host_values.h"
#include "launch/launch_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace fs = std::filesystem;
using launch_test::crc_of;
using launch_test::read_bytes;
using launch_test::rom_image;
using launch_test::write_bytes;

namespace {

// Eight upper-case digits with leading zeros, the form the BIOS messages use: 0 becomes
// "00000000".
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The launch code keeps its choices in globals, so each test starts from a known set of them and
// its own scratch folder. Registered modules are not undone here, which is why some tests ask
// psx_bios_has_selectable() and skip or leave out a part.
class BiosChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    exe = dir / "build-release";
    fs::create_directories(exe);
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
    // Points into the argv0 member, so argv0 must not be changed while a test runs, and TearDown
    // drops the pointer before the string is destroyed.
    g_lnch_argv0 = argv0.c_str();
    g_lnch_can_regen = false;
    s_openbios_allowed = true;
    // Empty means that no launch choice has been made yet. Tests that call the validation or the
    // list of accepted images directly set it themselves.
    s_bios_exe_dir.clear();
    g_headless = g_hidden_window = false;
    builtin = read_bytes(BUILTIN_ROM);
    // 512 KiB, the only size the launcher accepts. A failed ASSERT in SetUp keeps the test body
    // from running.
    ASSERT_EQ(builtin.size(), 524288u);
    ASSERT_NE(psx_bios_bundled(), nullptr) << "the test ROM is linked in as the built-in backend";
  }
  void TearDown() override {
    launch_test::g_exe_dir.clear();
    g_lnch_argv0 = nullptr;
    s_openbios_allowed = true;
    g_headless = false;
  }

  // A test image the module builder accepts as retail model `label`.
  fs::path known_image(const std::string& name, int seed, const char* id, const char* label) {
    // Callers use different seeds, so the images differ in content and CRC, and one registered
    // entry does not stand for another test's file.
    const std::string bytes = rom_image(seed);
    const PsxKnownBiosImage k{id, label, crc_of(bytes), PSX_BIOS_MODULE_IMAGE_SIZE};
    EXPECT_EQ(psx_bios_module_add_known_image(&k), 1);
    write_bytes(dir / name, bytes);
    return dir / name;
  }
  // The cache path is made from the executable's folder, the id and the ROM's CRC, so id must be
  // the one passed to known_image. The file is no real library; the tests only ask for a verdict
  // on such an image and never launch it.
  void mark_cached(const fs::path& rom, const char* id) {
    char path[4096];
    // This ASSERT leaves only the helper; the test that called it goes on with a recorded failure.
    ASSERT_EQ(psx_bios_module_cache_path(exe.c_str(), id, crc_of(read_bytes(rom)), path, sizeof path), 1);
    write_bytes(path, "a module library");
  }

  launch_test::IsolatedDir scratch;
  fs::path dir, exe;
  std::string argv0, builtin;
};

struct Verdict {
  // Neither 0 nor 1, the two results the tests expect from ae_bios_verify.
  int ret = -1;
  RecompLauncherCBiosVerify v{};
};
Verdict verify(const std::string& path) {
  Verdict out;
  std::memset(&out.v, 0x5A, sizeof out.v);  // the verdict zeroes what it does not set
  // An empty path stands for an empty BIOS field and is passed as a null pointer.
  out.ret = ae_bios_verify(path.empty() ? nullptr : path.c_str(), &out.v);
  return out;
}

}  // namespace

TEST_F(BiosChoice, LauncherVerdicts) {
  // Only a missing result struct gives 0. Each row below returns 1, also for refused files, so the
  // return value says that a verdict was written and not that the BIOS can be used.
  EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
  const fs::path known = known_image("known.bin", 11, "TESTROM", "TEST-ROM");
  const fs::path known_cached = known_image("cached.bin", 12, "TESTRC", "TEST-RC");
  write_bytes(dir / "builtin-copy.bin", builtin);
  // One byte more than the required 524288.
  write_bytes(dir / "big.bin", rom_image(3, 524289));
  write_bytes(dir / "unknown.bin", rom_image(4));
  // Has to be in place before the rows run: without a toolchain the two known images would get the
  // answer checked at the end of this test.
  launch_test::module_toolchain(exe);
  mark_cached(known_cached, "TESTRC");
  const std::string pins = psx_pinned_bios_name();
  EXPECT_EQ(pins, "codegen-test-bios");

  struct Row {
    const char* name;
    std::string path;
    // Runs after the globals are reset and just before the verdict; null keeps the defaults.
    std::function<void()> setup;
    int usable, identified, needs_prepare;
    std::string message;
  };
  const std::string not_added =
      "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or clear the "
      "field for OpenBIOS.";
  // The flags are independent. The known images have identified 0 even when usable, while the
  // unknown dump has identified 1 without being usable. needs_prepare is 1 both for a known image
  // that can be built and for an unknown one when regeneration is offered.
  const Row rows[] = {
      {"empty field, built-in linked", "", nullptr, 1, 0, 0, "Using bundled OpenBIOS."},
      {"empty field, OpenBIOS not allowed", "", [] { s_openbios_allowed = false; }, 0, 0, 0,
       "PlayStation BIOS required (.BIN)."},
      {"missing file", (dir / "missing.bin").string(), nullptr, 0, 0, 0, "BIOS file not found."},
      {"a folder", dir.string(), nullptr, 0, 0, 0, "BIOS file not found."},
      {"524289 bytes", (dir / "big.bin").string(), nullptr, 0, 0, 0,
       "BIOS must be exactly 524288 bytes (got 524289). Use .BIN."},
      {"the built-in ROM", (dir / "builtin-copy.bin").string(), nullptr, 1, 1, 0,
       "CRC32 " + hex8(crc_of(builtin)) + " (this build pins " + pins + ", whose identity is not recorded here)."},
      {"known test image, cached", known_cached.string(), nullptr, 1, 0, 0, "TEST-RC (CRC OK, ready)."},
      {"known test image, not cached", known.string(), nullptr, 0, 0, 1,
       "TEST-ROM (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch."},
      {"unknown 512 KiB, no regeneration", (dir / "unknown.bin").string(), nullptr, 0, 1, 0, not_added},
      {"unknown 512 KiB, regeneration offered", (dir / "unknown.bin").string(), [] { g_lnch_can_regen = true; }, 0,
       1, 1, "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Rows change these globals in their setup, so both are put back first; otherwise the row that
    // forbids OpenBIOS would affect those after it.
    g_lnch_can_regen = false;
    s_openbios_allowed = true;
    if (r.setup) r.setup();
    const Verdict got = verify(r.path);
    EXPECT_EQ(got.ret, 1);
    EXPECT_EQ(got.v.usable, r.usable);
    EXPECT_EQ(got.v.identified, r.identified);
    EXPECT_EQ(got.v.needs_prepare, r.needs_prepare);
    // An expected text over 159 characters is cut there, so such a row demands that the verdict's
    // message stops at the same place.
    EXPECT_STREQ(got.v.message, r.message.substr(0, 159).c_str());
  }

  // Without the toolchain modules cannot be built, and with no module registered the field only takes OpenBIOS.
  fs::remove_all(exe / "overlay_toolchain");
  // The last row left this true.
  g_lnch_can_regen = false;
  // Once a module is registered the field accepts more than OpenBIOS, so the message below would
  // not apply. The rows above have been checked by then.
  if (psx_bios_has_selectable()) GTEST_SKIP() << "an earlier case of this process registered a module";
  // A known image and a missing file get the same answer, so this refusal comes before any "not
  // found" message.
  for (const std::string& any : {known.string(), (dir / "missing.bin").string()}) {
    const Verdict got = verify(any);
    EXPECT_EQ(got.v.usable | got.v.identified | got.v.needs_prepare, 0);
    EXPECT_STREQ(got.v.message,
                 "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field "
                 "to play.");
  }
}

TEST_F(BiosChoice, IdentifiesFilesByStreamedSizeAndCrc) {
  // Both start at 1, a value none of the files here has as its size, so an untouched output can be
  // told from a stored one.
  uint32_t crc = 1;
  uint64_t size = 1;
  EXPECT_EQ(bios_backend_for_file(dir / "missing.bin", &crc, &size), nullptr);
  EXPECT_EQ(crc, 1u) << "nothing stored for a file that does not open";
  EXPECT_EQ(size, 1u);
  write_bytes(dir / "copy.bin", builtin);
  // The backend is found by content; the file name plays no part.
  EXPECT_EQ(bios_backend_for_file(dir / "copy.bin", &crc, &size), psx_bios_bundled());
  EXPECT_EQ(crc, crc_of(builtin));
  EXPECT_EQ(size, 524288u);
  // A disc image picked by mistake: several pieces of 1 MiB, its exact size and CRC all the same.
  const std::string big = rom_image(5, (3u << 20) + 12345);
  write_bytes(dir / "disc.bin", big);
  // A null result does not mean that nothing was stored: size and CRC are still filled in for a
  // file that could be read.
  EXPECT_EQ(bios_backend_for_file(dir / "disc.bin", &crc, &size), nullptr);
  EXPECT_EQ(crc, crc_of(big));
  EXPECT_EQ(size, big.size());
  write_bytes(dir / "empty.bin", "");
  // An empty file does store its size, 0, but leaves the CRC alone, so a caller has to give crc a
  // starting value.
  crc = 7;
  EXPECT_EQ(bios_backend_for_file(dir / "empty.bin", &crc, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(crc, 7u) << "no CRC of nothing";
}

TEST_F(BiosChoice, AcceptedImages) {
  EXPECT_EQ(psx_expected_bios_label(), std::string(".BIN"));
  if (psx_bios_has_selectable()) GTEST_SKIP() << "an earlier case of this process registered a module";
  EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
  launch_test::module_toolchain(exe);
  // bios_accepted_images() takes no arguments, so the folder with the toolchain has to reach it
  // through this global.
  s_bios_exe_dir = exe.string();
  EXPECT_EQ(bios_accepted_images(),
            "SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), SCPH-5501 (512 KB, "
            "built on first use), SCPH-5552 (512 KB, built on first use)");
}

// A real module build: the progress ends at 1.0 with "BIOS ready.", the next verdict is usable and the launch
// check activates the module.
TEST_F(BiosChoice, PreparesAModuleWithTheRealBuilder) {
  // The old text must be replaced on failure and, as checked further down, emptied on success.
  char err[256] = "stale";
  EXPECT_EQ(ae_bios_prepare("", err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "No BIOS selected.");

  // Unlike the rom_image files, this ROM comes with a code description, so the builder can really
  // compile it.
  const std::string rom = read_bytes(MODULE_ROM);
  const PsxKnownBiosImage k{"TESTMOD", "TEST-MOD", crc_of(rom), PSX_BIOS_MODULE_IMAGE_SIZE};
  ASSERT_EQ(psx_bios_module_add_known_image(&k), 1);
  write_bytes(exe / "bios" / "mine.bin", rom);
  // The id ties the description to the known image registered above; both must say TESTMOD.
  launch_test::module_toolchain(exe, {{"TESTMOD", MODULE_ROM_DESC}});
  // False when this process already has a backend for the image, as on a repeated run. Nothing is
  // built then, so the checks on the preparation verdict and the early progress steps are left
  // out.
  const bool first_build = bios_backend_for_file(exe / "bios" / "mine.bin") == nullptr;
  if (first_build) {
    EXPECT_EQ(verify((exe / "bios" / "mine.bin").string()).v.needs_prepare, 1);
  }

  std::vector<std::pair<float, std::string>> steps;
  // Without captures the lambda converts to a plain function pointer; the vector travels through
  // the user argument instead.
  auto on_progress = [](void* user, float f, const char* text) {
    static_cast<std::vector<std::pair<float, std::string>>*>(user)->emplace_back(f, text);
  };
  // The builder's output is held back and shown only if the preparation fails.
  testing::internal::CaptureStdout();
  const int ok = ae_bios_prepare("bios/mine.bin", err, sizeof err, on_progress, &steps);  // found beside the exe
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(ok, 1) << err << "\n" << log;
  EXPECT_STREQ(err, "");
  ASSERT_GE(steps.size(), first_build ? 2u : 1u);
  EXPECT_EQ(steps.back(), std::make_pair(1.0f, std::string("BIOS ready.")));
  if (first_build) {
    EXPECT_EQ(steps.front().first, 0.01f) << "the builder's own progress came through";
  }

  const Verdict after = verify((exe / "bios" / "mine.bin").string());
  EXPECT_EQ(after.v.usable, 1) << after.v.message;
  EXPECT_EQ(after.v.needs_prepare, 0);
  // The verdict above only reports; this call makes the module the active backend, which the next
  // lines look at.
  EXPECT_TRUE(validate_bios_for_launch(exe / "bios" / "mine.bin"));
  ASSERT_NE(psx_bios_active, nullptr);
  EXPECT_EQ(psx_bios_active->image->crc32, crc_of(rom));
  // A registered module is listed without "built on first use".
  EXPECT_NE(bios_accepted_images().find("codegen-test-bios (512 KB)"), std::string::npos) << bios_accepted_images();

  write_bytes(dir / "unknown.bin", rom_image(9));
  EXPECT_EQ(ae_bios_prepare((dir / "unknown.bin").c_str(), err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");
  // A null buffer of size 0 is allowed; the failure is then told by the return value alone.
  EXPECT_EQ(ae_bios_prepare((dir / "unknown.bin").c_str(), nullptr, 0, nullptr, nullptr), 0) << "no error buffer";
}

TEST_F(BiosChoice, LaunchFallsBackToTheBundledImageBesideTheExecutable) {
  write_bytes(exe / "bios" / "openbios.bin", builtin);
  // Cleared so that the backend seen after the call was set by that call.
  psx_bios_active = nullptr;
  EXPECT_EQ(resolve_bios_for_runtime("bios/openbios.bin", argv0.c_str(), false), exe / "bios" / "openbios.bin");
  EXPECT_EQ(psx_bios_active, psx_bios_bundled());
  // SetUp emptied this, so the launch choice itself recorded the folder.
  EXPECT_EQ(s_bios_exe_dir, exe.string());

  const std::string missing =
      "Bundled BIOS Missing: This build ships its own BIOS (codegen-test-bios), but the bundled image is missing or "
      "does not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\nReinstall or rebuild.\n";
  std::string changed = builtin;
  // Flips one bit and keeps the size, so only the content check can notice it.
  changed[1000] ^= 1;
  for (const char* c : {"one byte changed", "deleted"}) {
    SCOPED_TRACE(c);
    if (std::string(c) == "deleted")
      fs::remove(exe / "bios" / "openbios.bin");
    else
      write_bytes(exe / "bios" / "openbios.bin", changed);
    testing::internal::CaptureStderr();
    // An empty path means there is no BIOS to launch with. Both the changed and the deleted image
    // end here with the same notice.
    EXPECT_EQ(resolve_bios_for_runtime("bios/openbios.bin", argv0.c_str(), false), fs::path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), missing);
  }
}

TEST_F(BiosChoice, ExplicitAndCachedChoices) {
  write_bytes(exe / "bios" / "openbios.bin", builtin);
  write_bytes(dir / "good.bin", builtin);
  write_bytes(dir / "wrong.bin", rom_image(21));
  const std::string mismatch = "BIOS Mismatch: That BIOS (524288 bytes, CRC32 " + hex8(crc_of(rom_image(21))) + ")";

  // While only the bundled backend can serve, the bundled image is used whatever the choice.
  if (!psx_bios_has_selectable()) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime((dir / "wrong.bin").c_str(), argv0.c_str(), true), exe / "bios/openbios.bin");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the choice was not even looked at";
  }

  // With modules buildable the explicit choice is validated first.
  launch_test::module_toolchain(exe);
  EXPECT_EQ(resolve_bios_for_runtime((dir / "good.bin").c_str(), argv0.c_str(), true), dir / "good.bin");
  EXPECT_EQ(psx_bios_active, psx_bios_bundled()) << "its backend is the built-in one";
  // A wrong one: the mismatch notice, then the bundled image when OpenBIOS is allowed, else nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_bios_for_runtime((dir / "wrong.bin").c_str(), argv0.c_str(), true), exe / "bios/openbios.bin");
  // rfind with position 0 finds the text only at the very start, so this checks that the notice
  // begins with mismatch.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(mismatch, 0), 0u);
  // Stays false to the end of the test, so the bundled image cannot step in for the bios.cfg check
  // below.
  s_openbios_allowed = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_bios_for_runtime((dir / "wrong.bin").c_str(), argv0.c_str(), true), fs::path());
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(mismatch, 0), 0u);

  // bios.cfg decides when the choice is not explicit; no picker opens.
  write_cached_path(argv0.c_str(), "bios.cfg", dir / "good.bin");
  // Any picker that opened would be cancelled at once and counted, so runs() == 0 shows that the
  // saved path was enough.
  launch_test::FakeZenity zenity(dir, {"CANCEL"});
  EXPECT_EQ(resolve_bios_for_runtime("bios/openbios.bin", argv0.c_str(), false), dir / "good.bin");
  EXPECT_EQ(zenity.runs(), 0);
}

TEST_F(BiosChoice, FirstRunDialogAsksAgainAfterAWrongPick) {
  // With OpenBIOS allowed, the launch could fall back to a bundled image instead of asking.
  s_openbios_allowed = false;
  s_picker_game_name = "Test Game";
  write_bytes(dir / "wrong.bin", rom_image(31));
  const std::string mismatch = "BIOS Mismatch: That BIOS (524288 bytes, CRC32 " + hex8(crc_of(rom_image(31))) +
                               ") is not an image this build was compiled from.\n\nThis build accepts: ";
  {
    // The answers are used up in order, one per picker: first the wrong file, then a cancel that
    // ends the loop with no BIOS.
    launch_test::FakeZenity zenity(dir, {(dir / "wrong.bin").string(), "CANCEL"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(nullptr, argv0.c_str(), false), fs::path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Test Game \xE2\x80\x94 PlayStation BIOS needed: Test Game requires a PlayStation BIOS.", 0),
              0u)
        << err;
    // Searched for anywhere in the output, because the "BIOS needed" notice comes before it.
    EXPECT_NE(err.find(mismatch), std::string::npos) << err;
    EXPECT_EQ(zenity.runs(), 2) << "the picker reopened after the mismatch";
    EXPECT_NE(zenity.log().find("--title=Test Game \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS ("),
              std::string::npos);
    EXPECT_FALSE(fs::exists(exe / "bios.cfg")) << "bios.cfg is written only for an accepted pick";
  }
  // Lies below the executable's folder, so bios.cfg stores it relative to that folder, as
  // "picked/good.bin".
  write_bytes(exe / "picked" / "good.bin", builtin);
  {
    launch_test::FakeZenity zenity(dir, {(dir / "wrong.bin").string(), (exe / "picked" / "good.bin").string()});
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(nullptr, argv0.c_str(), false), exe / "picked" / "good.bin");
    // The text is not needed, but the capture has to be ended before another one can start.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_bytes(exe / "bios.cfg"), "picked/good.bin\n");
  }
  // TearDown does not restore this name.
  s_picker_game_name = "Tovrik";
}

// A known retail image at launch with modules buildable: the preparing notice, then the builder's failure as
// "BIOS Not Prepared" (the toolchain here has no code description for it).
TEST_F(BiosChoice, KnownImageAtLaunchIsPreparedOrReported) {
  const fs::path known = known_image("retail.bin", 41, "TESTNP", "TEST-NP");
  launch_test::module_toolchain(exe);
  // validate_bios_for_launch is called directly here, so the folder that resolve_bios_for_runtime
  // would record is set by hand.
  s_bios_exe_dir = exe.string();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(validate_bios_for_launch(known));
  const std::string err = testing::internal::GetCapturedStderr();
  // Ends the capture and drops the builder's own output; the notices checked below go to stderr.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err.rfind("Preparing your BIOS: TEST-NP is not part of this build, so it will be compiled from your own "
                      "image now.",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("BIOS Not Prepared: Could not build a backend for this BIOS: bios_module_build.py exited 1 (see "
                     "log above)\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled "
                     "OpenBIOS.\n"),
            std::string::npos)
      << err;

  // Before the first launch choice no folder is known: straight to the mismatch notice.
  s_bios_exe_dir.clear();
  testing::internal::CaptureStderr();
  // The same known image as before: without a folder it is not prepared but refused like an
  // unknown one.
  EXPECT_FALSE(validate_bios_for_launch(known));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("BIOS Mismatch: ", 0), 0u);
  testing::internal::CaptureStderr();
  // A file that does not exist gets the mismatch notice too, with size 0 and CRC 00000000.
  EXPECT_FALSE(validate_bios_for_launch(dir / "missing.bin"));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("BIOS Mismatch: That BIOS (0 bytes, CRC32 00000000)", 0), 0u);
}
