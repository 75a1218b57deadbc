// HD texture pack control through the real texture-pack session (a plugin's resource folder, the printed lines, the
// dump switch), and the widescreen and display forwards against the real widescreen engine (its view state read
// directly) and GPU front end.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "gpu/ws_engine.h"
#include "gpu/ws_internal.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

namespace {

namespace fs = std::filesystem;
using TovrikV4::ModResolution;
using TovrikV4::runtime_mods;

// A plan whose one plugin has the resource "pack" at `folder`.
struct PackPlan {
  ModResolution::Plugin plugin;
  // Fills the process-wide mod runtime by hand instead of starting a mod session. The previous
  // plan is discarded, so only one PackPlan can be alive at a time.
  explicit PackPlan(const fs::path& folder) {
    plugin.id = "hd.plugin";
    plugin.package = "hd";
    plugin.feature = "f";
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.initialized = true;
    m.plan = ModResolution{};
    m.plan.ok = true;
    m.plan.plugins = {plugin};
    // The resource carries the same package and feature as the plugin, which ties "pack" to the
    // plugin that asks for it by id.
    ModResolution::Resource r;
    r.package = "hd";
    r.feature = "f";
    r.id = "pack";
    r.path = folder;
    m.plan.resources = {r};
  }
  // Undoes the global state, including the configured texture session, so that neither the plan
  // nor the pack carries over into another test in the same process.
  ~PackPlan() {
    runtime_mods().plan = ModResolution{};
    runtime_mods().initialized = false;
    gpu_hd_textures_shutdown();
  }
  template <class F>
  void as_plugin(const F& f) {
    // Passes the plan's own copy of the plugin, not the member above, with no CPU state. The plan
    // must therefore still hold its plugin when this is called.
    TovrikV4::run_plugin_call(&runtime_mods().plan.plugins[0], nullptr, f);
  }
};

}  // namespace

TEST(DisplayServices, HdTexturePackControl) {
  // Has to come before any pack is configured: the same call is expected to return 1 further down,
  // once a pack is in place.
  EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0) << "no pack configured yet";
  EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0) << "and nothing changed";

  const fs::path dir = tovrik_test_dir();
  const fs::path pack = dir / "pack";
  fs::create_directories(pack);
  PackPlan plan(pack);
  testing::internal::CaptureStderr();
  // The plan already holds "pack" here, so the refusal comes from the missing calling plugin and
  // not from a missing resource.
  EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0) << "outside a plugin callback";
  plan.as_plugin([] { EXPECT_EQ(psx_mod_set_hd_texture_pack("other", 1, 0), 0) << "a resource the feature lacks"; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovrik: HD textures require a selected pack folder\n"
                                                    "tovrik: HD textures require a selected pack folder\n");

  testing::internal::CaptureStdout();
  plan.as_plugin([] { EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 1); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: HD textures: " + pack.string() + " (replacements on, dumping off)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(gpu_hd_textures_replacements_enabled(), 1);
  EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 1);
  EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
  EXPECT_NE(psx_mod_reload_hd_texture_pack(), 0);

  // A folder named as a Beetle-style pack without its Hashes.ini: the session's own refusal.
  const fs::path beetle = dir / "x-texture-replacements";
  fs::create_directories(beetle);
  // Only the path changes. The id stays "pack", so the same plugin request now leads to the
  // refused folder.
  runtime_mods().plan.resources[0].path = beetle;
  char expected[512] = {};
  // Asks the session directly for its refusal text, so the test compares the plugin's printed line
  // with that text instead of a fixed copy. The check for a non-empty string keeps the comparison
  // from passing without a reason.
  gpu_hd_textures_configure(beetle.string().c_str(), 1, 1, expected, sizeof expected);
  ASSERT_NE(expected[0], '\0');
  testing::internal::CaptureStderr();
  plan.as_plugin([] { EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 1), 0); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("tovrik: HD textures: ") + expected + "\n");
}

TEST(DisplayServices, ForwardsAnswerAsTheirTargets) {
  tovrik_boot_guest_machine();
  gpu_init();
  gpu_write_gp1(0x08000001u);  // 320 x 240, NTSC: the width the extra columns follow from
  gpu_ws_configure(16, 9, 0, 0, 2);
  EXPECT_EQ(psx_mod_widescreen_x_margin(), psx_ws_x_margin());
  EXPECT_EQ(psx_mod_widescreen_view_x_margin(), gpu_ws_configured_x_reveal());
  const int32_t columns = gpu_ws_configured_x_reveal();
  // With zero columns both clamp checks below would expect 0 and could not tell one side from the
  // other.
  ASSERT_GT(columns, 0);
  // Taken before any manual anchor is set, as the value that must return once the anchor is
  // released.
  const int32_t margin = psx_ws_x_margin();
  psx_mod_set_widescreen_view_anchor(1, columns + 500);
  EXPECT_EQ(ws::g_view[2], columns) << "an anchor beyond the columns comes back clamped";
  EXPECT_EQ(psx_mod_widescreen_x_margin(), psx_ws_x_margin());
  EXPECT_GT(psx_mod_widescreen_x_margin(), margin) << "a manual anchor reveals both sides' columns";
  psx_mod_set_widescreen_view_anchor(1, -columns - 500);
  EXPECT_EQ(ws::g_view[2], -columns);
  // A first argument of 0 releases the manual anchor, so the margin falls back to the one saved
  // above.
  psx_mod_set_widescreen_view_anchor(0, 0);
  EXPECT_EQ(psx_mod_widescreen_x_margin(), margin);

  EXPECT_EQ(psx_mod_set_gte_sxy_tracking(1), 1);
  EXPECT_EQ(psx_mod_gte_sxy_recent(17, 23), gpu_ws_gte_sxy_recent(17, 23) ? 1 : 0);
  EXPECT_EQ(psx_mod_set_gte_sxy_tracking(0), gpu_ws_set_gte_sxy_tracking(0));

  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  EXPECT_EQ(psx_mod_display_width(), d.width);
  EXPECT_EQ(psx_mod_display_height(), d.height);
  // A second display mode shows that the forwards follow the current mode; `d` must be read again
  // because it is a snapshot.
  gpu_write_gp1(0x08000027u);  // 640 x 480 interlaced
  gpu_get_display_info(&d);
  EXPECT_EQ(psx_mod_display_width(), d.width);
  EXPECT_EQ(psx_mod_display_height(), d.height);
  // Clears the 16:9 setup so that it does not outlast this test.
  gpu_ws_configure(0, 0, 0, 0, 0);
}
