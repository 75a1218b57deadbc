// End to end through the provider table from C: a .psxmod archive written by python3's zipfile is installed,
// listed, enabled and committed by the C driver; the session plan is the resolver's and state.toml keeps the change.
#include <gtest/gtest.h>

#include "disc/disc_fixture.h"
#include "mods/mod_runtime.h"
#include "mods/resolve_fixture.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "recomp_launcher_mod_provider.h"

// The test prepares a disc image, the runtime and an archive, lets the C driver work through the
// provider table, and then checks the outcome from C++. The runtime must be initialised before the
// table is used, and the archive must exist before the driver installs it. The outcome is checked
// twice: in the session plan held in memory, and through a second package manager that reads the
// same root from disk.
extern "C" int launcher_c_drive(const RecompLauncherCModProvider* t, const char* archive, const char* disc,
                                char* report, size_t report_size);

using namespace TovrikV4;
using namespace resolve_test;

TEST(LauncherProviderC, InstallListEnableAndCommit) {
  Scratch s;
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40), 0, 2));
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;

  const fs::path archive = s.dir / "cmod.psxmod";
  // The feature is off by default and holds the only patch, so the single write expected in the
  // plan shows that the driver's enabling reached the commit. Address 2147549184 is 0x80010000,
  // the same value given to mod_runtime_initialize.
  const std::string manifest =
      "format_version = 11\nid = \"cmod\"\nversion = \"1.2.0\"\nname = \"C Mod\"\n" + target() +
      "\n[[feature]]\nid = \"boost\"\nname = \"Boost\"\ndefault_enabled = false\n"
      "\n[[patch]]\nfeature = \"boost\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"00\"\n"
      "replace = \"01\"\n";
  write_text(s.dir / "manifest.toml", manifest);
  const PlatRunResult zipped = plat_run(
      {"python3", "-c",
       "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    z.write(sys.argv[2], 'manifest.toml')\n",
       archive.string(), (s.dir / "manifest.toml").string()},
      PlatSpawnOptions{}, [](std::string_view) {}, nullptr, 60000);
  // Stops here when python3 fails, so a missing archive is not mistaken for an install error.
  ASSERT_EQ(zipped.exit_code, 0u) << zipped.error;

  char report[512];
  ASSERT_EQ(launcher_c_drive(mod_runtime_launcher_provider(), plat_path_to_utf8(archive).c_str(),
                             plat_path_to_utf8(disc).c_str(), report, sizeof report),
            1)
      << report;
  const RuntimeMods& m = runtime_mods();
  ASSERT_TRUE(m.plan.ok);
  EXPECT_EQ(m.plan.writes.size(), 1u);
  // Resolving the saved selection again with the same two disc digests must give the fingerprint
  // of the committed plan.
  EXPECT_EQ(m.plan.fingerprint,
            m.manager.resolve(kGame, m.startup_disc_sha256, m.source_disc_sha256, false).fingerprint);
  ModPackageManager reader(s.root);
  ASSERT_TRUE(reader.scan(&error) && reader.load_state(&error)) << error;
  EXPECT_TRUE(reader.feature_enabled("cmod", "boost"));
}
