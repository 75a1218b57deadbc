// The built-in enhancement plugins, each switched on through a committed plan of its bundled package (the program's
// own manifests) with option values set in the selection, activated as a session start does; what they hand to the
// host's setters and leave in the request record.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/psx_memory.h"
#include "cpu/pgxp_api.h"
#include "disc/disc_fixture.h"
#include "host/host_session.h"
#include "mods/mod_live_options.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "resolve_fixture.h"
#include "support/guest_machine.h"

extern "C" {
void mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);
}

namespace {

using namespace TovrikV4;
using namespace resolve_test;
namespace df = disc_fixture;

using Values = std::map<std::string, std::string>;

// One session: the bundled package in a scratch mods root, its feature on with `values`, commit and activation.
// `unchecked` values are texts no package option can hold (the resolver refuses them), set over the committed plan
// as live values are. Returns what activation printed on standard output.
std::string activate(const std::string& package, const std::string& feature, const Values& values,
                     const Values& unchecked = {}) {
  tovrik_boot_guest_machine();
  Scratch s;
  fs::create_directories(s.root / "bundled");
  fs::copy(fs::path(TOVRIK_BUNDLED) / package, s.root / "bundled" / package, fs::copy_options::recursive);
  std::string error;
  EXPECT_TRUE(s.m.scan(&error)) << error;
  s.set(package, feature, true);
  for (const auto& [option, v] : values) s.value(package, feature, option, v);
  EXPECT_TRUE(s.m.save_state(&error)) << error;
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  EXPECT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  EXPECT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  EXPECT_EQ(runtime_mods().plan.plugins.size(), 1u) << package;
  live_option_values().clear();
  for (const auto& [option, v] : unchecked) live_option_values()[live_option_key(package, feature, option)] = v;

  psx_host_enh_reset();
  psx_mod_internal_resolution_reset();
  debug_server_request(0);
  g_mod_load_wall_multiplier = g_mod_load_release_frames = g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  g_bezel_path.clear();
  pgxp_mod_request(false, false, false);
  testing::internal::CaptureStdout();
  mod_runtime_activate_plugins();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mod_runtime_activation_error(), nullptr);
  return out;
}

PsxHostEnhRequests requests() {
  PsxHostEnhRequests r;
  psx_host_enh_requests(&r);
  return r;
}

TEST(Builtins, RegisteredInOrder) {
  const std::vector<std::string> ids = mod_registered_plugin_ids();
  for (const char* id : {"psx.fast-loading", "psx.cd-speed", "psx.debug-server", "psx.pgxp", "psx.bezel",
                         "psx.8mb-ram", "psx.hd-textures", "psx.crt-filter", "psx.image-filtering",
                         "psx.enhanced-audio", "psx.rewind", "psx.internal-resolution", "psx.post-processing"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  EXPECT_EQ(ids.size(), 13u);
}

TEST(Builtins, LoadingAndDiscSpeed) {
  const std::string fl = "psx.enhancement.fast-loading";
  activate(fl, "fast-loading", {{"uncapped", "true"}}, {{"multiplier", "8x"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 0) << "uncapped whatever the multiplier";
  EXPECT_EQ(g_mod_load_release_frames, 0);
  activate(fl, "fast-loading", {{"uncapped", "false"}, {"multiplier", "16"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 16);
  for (const char* text : {"8x", "0"}) {
    activate(fl, "fast-loading", {}, {{"multiplier", text}});
    EXPECT_EQ(g_mod_load_wall_multiplier, 4) << text;
  }

  const std::string cd = "psx.enhancement.cd-speed";
  activate(cd, "cd-speed", {{"instant", "true"}, {"instant_budget", "64"}});
  EXPECT_EQ(g_mod_disc_speed_divisor, 0);
  EXPECT_EQ(g_mod_disc_instant_rate, 64);
  activate(cd, "cd-speed", {{"multiplier", "8"}}, {{"instant", "TRUE"}});
  EXPECT_EQ(g_mod_disc_speed_divisor, 8);
  EXPECT_EQ(g_mod_disc_instant_rate, -1);
}

TEST(Builtins, DebugServerRamAndPgxp) {
  activate("psx.enhancement.debug-server", "debug-server", {});
  EXPECT_EQ(debug_server_request(1), 1);
  unsetenv("PSX_DEBUG_SERVER");
  EXPECT_EQ(debug_server_requested(), 1);

  activate("psx.enhancement.8mb-ram", "8mb-ram", {});
  psx_ram_apply_size_request();
  EXPECT_EQ(psx_ram_8mb_active(), 1);
  psx_ram_reset_size_request();
  psx_ram_apply_size_request();
  bool cpu = true, cull = true;
  activate("psx.enhancement.pgxp", "pgxp", {});
  EXPECT_TRUE(pgxp_mod_requested(&cpu, &cull));
  EXPECT_FALSE(cpu);
  EXPECT_FALSE(cull);
  activate("psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "true"}, {"culling", "true"}});
  EXPECT_TRUE(pgxp_mod_requested(&cpu, &cull));
  EXPECT_TRUE(cpu);
  EXPECT_TRUE(cull);
}

TEST(Builtins, BezelWithoutArtworkSaysSo) {
  const std::string out = activate("psx.enhancement.bezel", "bezel", {});
  EXPECT_NE(out.find("tovrik: bezel artwork enabled with no image selected\n"), std::string::npos) << out;
  EXPECT_TRUE(g_bezel_path.empty());
}

TEST(Builtins, LookRequests) {
  activate("psx.enhancement.crt-filter", "crt-filter", {{"screen_model", "trinitron"}, {"scanline_strength", "70"}});
  PsxHostEnhRequests r = requests();
  EXPECT_EQ(r.crt_requested, 1);
  EXPECT_EQ(r.crt_screen, 3);
  EXPECT_EQ(r.crt_scanlines, 1) << "the package's default";
  EXPECT_EQ(r.crt_strength, 70);

  activate("psx.enhancement.image-filtering", "image-filtering",
           {{"smoothing", "smooth"}, {"texture_filtering", "xbr"}, {"dithering", "fine"}});
  r = requests();
  EXPECT_EQ(r.image_requested, 1);
  EXPECT_EQ(r.image_smoothing, 1);
  EXPECT_EQ(r.image_texture_filter, 3);
  EXPECT_EQ(r.image_fmv_filter, 1);
  EXPECT_EQ(r.image_dithering, 2);

  activate("psx.enhancement.enhanced-audio", "enhanced-audio", {});
  EXPECT_EQ(requests().audio_requested, 1);

  activate("psx.feature.rewind", "rewind", {{"buffer", "200"}, {"interval", "12"}});
  r = requests();
  EXPECT_EQ(r.rewind_requested, 1);
  EXPECT_EQ(r.rewind_depth, 200);
  EXPECT_EQ(r.rewind_interval, 12);

  activate("psx.enhancement.internal-resolution", "internal-resolution",
           {{"resolution", "1080p"}, {"minimum", "720p"}, {"supersample", "1.5"}, {"dynamic_resolution", "on"}});
  r = requests();
  EXPECT_EQ(r.resolution_requested, 1);
  EXPECT_EQ(r.resolution, 1080);
  EXPECT_EQ(r.resolution_min, 720);
  EXPECT_EQ(r.supersample, 1500);
  EXPECT_EQ(r.dynamic_resolution, 2);
}

TEST(Builtins, BloomStrength) {
  for (const auto& [text, want] : std::vector<std::pair<std::string, int>>{{"0", 25}, {"201", 25}, {"200", 200}}) {
    activate("psx.enhancement.post-processing", "post-processing",
             {{"antialiasing", "fxaa"}, {"bloom", "on"}, {"bloom_strength", text}});
    const PsxHostEnhRequests r = requests();
    EXPECT_EQ(r.post_requested, 1);
    EXPECT_EQ(r.post_aa, 1);
    EXPECT_EQ(r.post_bloom, 1);
    EXPECT_EQ(r.post_bloom_strength, want) << text;
    EXPECT_EQ(r.post_shader, 0);
    EXPECT_STREQ(r.post_shader_path, "");
  }
}

int s_live_applied = 0;
int count_live() { return ++s_live_applied; }

TEST(Builtins, CrtOptionChangeRebuildsAndApplies) {
  const std::string pkg = "psx.enhancement.crt-filter";
  activate(pkg, "crt-filter", {{"screen_model", "crt"}});
  psx_host_enh_set_live_applier(count_live);
  psx_host_enh_reset();
  ASSERT_EQ(psx_mod_set_option_live(pkg.c_str(), "crt-filter", "screen_model", "composite"), 1);
  EXPECT_EQ(s_live_applied, 1);
  EXPECT_EQ(requests().crt_requested, 1);
  EXPECT_EQ(requests().crt_screen, 2);
  psx_host_enh_set_live_applier(nullptr);
}

}  // namespace
