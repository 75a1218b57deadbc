// A build without the built-in BIOS, as a first-run setup host is: with nothing registered the launch answers
// with the setup-host notice; with only a module registered and no window the first-run picker refuses.
#include "disc/launch/bios_choice.h"
#include "host/host_values.h"
#include "launch/launch_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh scratch folder as the executable's directory and points the launch
// code's globals at it. Those globals are shared by the whole process, so TearDown has to put them
// back before the next test runs.
class SetupHost : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = scratch.path() / "exe";
    fs::create_directories(exe);
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
    // Borrows the buffer of the argv0 member, so that string must not change or go away while the
    // global points at it; TearDown clears the pointer before the fixture is destroyed.
    g_lnch_argv0 = argv0.c_str();
    ASSERT_EQ(psx_bios_bundled(), nullptr) << "this program links no built-in backend";
  }
  void TearDown() override {
    launch_test::g_exe_dir.clear();
    g_lnch_argv0 = nullptr;
    // The test bodies change this flag and the next; resetting them here also covers a test that
    // an ASSERT ends early.
    g_headless = false;
    s_openbios_allowed = true;
  }
  launch_test::IsolatedDir scratch;
  fs::path exe;
  std::string argv0;
};

// 524288 bytes is 512 * 1024, which the picker's title shows as "FAKE-MODULE (512 KB)".
PsxBiosImage g_module_image = {0, 0, 0, 0, 0, 524288, 0x12345678u, 0, nullptr, "FAKE-MODULE", 0};
void noop(CPUState*, uint32_t) {}
void noop_call(CPUState*, uint32_t, uint32_t) {}
const PsxBiosBackend g_module = {&g_module_image, noop, noop_call, nullptr, 0, nullptr, 0, 0};

}  // namespace

// Runs first: nothing of this process has registered a backend yet.
TEST_F(SetupHost, EmptyRegistryIsTheSetupHost) {
  // The fixture does not undo a registration, so under another test order this case skips instead
  // of failing.
  if (psx_bios_registry_seeded_count() != 0) GTEST_SKIP() << "an earlier case registered a backend";
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_bios_for_runtime("bios/openbios.bin", argv0.c_str(), false), fs::path());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Setup host \xE2\x80\x94 finish Generate & rebuild: This executable is the first-run setup host (no "
            "game/BIOS code linked).\n\nUse Generate & rebuild in the launcher. After that succeeds, open this same "
            "shortcut again \xE2\x80\x94 it starts the game from build-release/ (where bios/, mods/, and settings "
            "live).\n\nOr run build-release/<game>.exe directly.\n");

  RecompLauncherCBiosVerify v{};
  // The call returns 1 for usable and unusable answers alike; the verdict is in v.usable.
  EXPECT_EQ(ae_bios_verify("", &v), 1);
  EXPECT_EQ(v.usable, 1);
  EXPECT_STREQ(v.message,
               "OpenBIOS will be emitted on Generate & rebuild (optional: pick .BIN). Play uses build-release/ after "
               "rebuild.");
  // With no file picked, this flag alone turns the answer from usable to refused.
  s_openbios_allowed = false;
  EXPECT_EQ(ae_bios_verify(nullptr, &v), 1);
  EXPECT_EQ(v.usable, 0);
  EXPECT_STREQ(v.message, "PlayStation BIOS required (.BIN).");
  // Any well-formed image is usable to a setup host: it only regenerates from it.
  launch_test::write_bytes(exe / "any.bin", launch_test::rom_image(1));
  EXPECT_EQ(ae_bios_verify((exe / "any.bin").c_str(), &v), 1);
  EXPECT_EQ(v.usable, 1);
  EXPECT_EQ(v.identified, 1);
}

TEST_F(SetupHost, HeadlessWithoutUsableBiosRefusesThePicker) {
  // Stays registered after this test ends, which is why the empty-registry case has to come first.
  ASSERT_EQ(psx_bios_register(&g_module), 1);
  g_headless = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_bios_for_runtime(nullptr, argv0.c_str(), false), fs::path());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Tovrik \xE2\x80\x94 PlayStation BIOS needed: "), std::string::npos) << err;
  EXPECT_NE(err.find("tovrik: headless \xE2\x80\x94 cannot prompt for 'Tovrik \xE2\x80\x94 Step 1 of 2: select "
                     "PlayStation BIOS (FAKE-MODULE (512 KB))'.\n  Supply it on the command line:  --bios <path>"),
            std::string::npos)
      << err;
  // A refused prompt must not leave a saved choice behind.
  EXPECT_FALSE(fs::exists(exe / "bios.cfg"));
}
