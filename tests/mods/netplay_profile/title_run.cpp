// End to end with a title plugin that registers its netplay profile from its static constructor: the title
// commit's plan activates exactly the simulation plugin, although the player's own selection names another plugin.
#include <gtest/gtest.h>

#include "disc/disc_fixture.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "mods/resolve_fixture.h"

extern "C" int etitle_sim_activations, etitle_extra_activations, etitle_registered;
extern "C" void mod_runtime_activate_plugins(void);

using namespace TovrikV4;
using namespace resolve_test;

TEST(NetplayTitlePlugin, TitleCommitActivatesOnlyTheSimulationPlugin) {
  ASSERT_EQ(etitle_registered, 3);
  ASSERT_NE(psx_mod_netplay_profile(), nullptr);
  Scratch s;
  s.add("extra", target() + feature("f", true) + plugin("f", "etitle.extra"));
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40), 0, 2));
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;

  // The player's own commit activates the package's plugin.
  ASSERT_TRUE(mod_runtime_commit(disc, &error, false)) << error;
  mod_runtime_activate_plugins();
  EXPECT_EQ(etitle_extra_activations, 1);
  EXPECT_EQ(etitle_sim_activations, 0);

  ASSERT_TRUE(mod_runtime_commit_netplay(disc, &error)) << error;
  EXPECT_EQ(runtime_mods().plan.fingerprint, "etitle-1");
  mod_runtime_activate_plugins();
  EXPECT_EQ(etitle_sim_activations, 1);
  EXPECT_EQ(etitle_extra_activations, 1);
  EXPECT_EQ(psx_mod_netplay_is_active(), 1);
}
