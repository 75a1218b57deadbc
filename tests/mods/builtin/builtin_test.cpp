// The built-in enhancement plugins, each switched on through a committed plan of its bundled package (the program's
// own manifests) with option values set in the selection, activated as a session start does; what they hand to the
// host's setters and leave in the request record.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "core/psx_memory.h"
#include "cpu/pgxp_api.h"
#include "disc/disc_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/host_session.h"
#include "mods/mod_live_options.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "resolve_fixture.h"
#include "support/guest_machine.h"

extern "C" {
// Options chosen for a bundled package are followed through a full session start to the values the
// host would read. Nearly every test calls activate, which copies the package into a scratch root,
// saves the selection, commits the plan, clears the earlier requests and runs the plugins. The
// test then reads plain globals, a subsystem's own query, or the request record through
// requests(). That state outlives a call, so each activate resets it, and s_files points at the
// files of the latest call only. The last test goes on to change an option after activation.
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
// as live values are. `resources` binds resource ids to entries made in s_files: a name ending in "/" an empty
// folder, any other a small file. Returns what activation printed on standard output.
fs::path s_files;
// The order matters. The package is copied before the scan that must find it, and the selection is
// saved before mod_runtime_initialize, which is given only the root path and so has to find the
// selection on disk. Overrides and resets come after the commit and before activation.
std::string activate(const std::string& package, const std::string& feature, const Values& values,
                     const Values& unchecked = {}, const Values& resources = {}) {
  tovrik_boot_guest_machine();
  Scratch s;
  fs::create_directories(s.root / "bundled");
  fs::copy(fs::path(TOVRIK_BUNDLED) / package, s.root / "bundled" / package, fs::copy_options::recursive);
  std::string error;
  EXPECT_TRUE(s.m.scan(&error)) << error;
  s.set(package, feature, true);
  for (const auto& [option, v] : values) s.value(package, feature, option, v);
  s_files = s.dir / "files";
  for (const auto& [id, name] : resources) {
    // Names must not be empty, since back() needs a character. The slash is cut off again below
    // because a path ending in one does not compare equal to the same path without it.
    const bool folder = name.back() == '/';
    const fs::path path = s_files / (folder ? name.substr(0, name.size() - 1) : name);
    if (folder)
      fs::create_directories(path);
    else
      write_text(path, "pfx 1\npass a\n shader builtin:blur\n");
    EXPECT_TRUE(s.m.set_feature_resource_path(package, feature, id, path, &error)) << id << ": " << error;
  }
  EXPECT_TRUE(s.m.save_state(&error)) << error;
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  EXPECT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  EXPECT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  // With exactly one plugin in the plan, whatever a test sees afterwards comes from the package it
  // named.
  EXPECT_EQ(runtime_mods().plan.plugins.size(), 1u) << package;
  // Live values from an earlier call would otherwise still override this plan. The unchecked ones
  // must be in place before activation, when the plugin reads its options.
  live_option_values().clear();
  for (const auto& [option, v] : unchecked) live_option_values()[live_option_key(package, feature, option)] = v;

  psx_host_enh_reset();
  psx_mod_internal_resolution_reset();
  debug_server_request(0);
  // Here -1 stands for "not set by this activation". Zero would not do, because plugins store it
  // as a real result, for example for uncapped loading.
  g_mod_load_wall_multiplier = g_mod_load_release_frames = g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  g_bezel_path.clear();
  pgxp_mod_request(false, false, false);
  // Only the activation is captured, so messages from the setup above do not mix with the text the
  // tests search.
  testing::internal::CaptureStdout();
  mod_runtime_activate_plugins();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mod_runtime_activation_error(), nullptr);
  return out;
}

// Returns a copy taken at the time of the call, so a test has to ask again after each activate.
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
  // Together with the search above, the total shows that no id outside the list is registered. A
  // new built-in needs both its name in the list and a higher count.
  EXPECT_EQ(ids.size(), 13u);
}

TEST(Builtins, LoadingAndDiscSpeed) {
  const std::string fl = "psx.enhancement.fast-loading";
  // "8x" goes in as an unchecked value because the package would refuse it. With uncapped on, it
  // makes no difference and the multiplier becomes 0.
  activate(fl, "fast-loading", {{"uncapped", "true"}}, {{"multiplier", "8x"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 0) << "uncapped whatever the multiplier";
  EXPECT_EQ(g_mod_load_release_frames, 0);
  activate(fl, "fast-loading", {{"uncapped", "false"}, {"multiplier", "16"}});
  EXPECT_EQ(g_mod_load_wall_multiplier, 16);
  // Neither text is a usable multiplier: "8x" has a letter after the number, and 0 is no speed.
  // Both give 4.
  for (const char* text : {"8x", "0"}) {
    activate(fl, "fast-loading", {}, {{"multiplier", text}});
    EXPECT_EQ(g_mod_load_wall_multiplier, 4) << text;
  }

  const std::string cd = "psx.enhancement.cd-speed";
  // Instant mode is stored as divisor 0, with the budget passed on as the rate.
  activate(cd, "cd-speed", {{"instant", "true"}, {"instant_budget", "64"}});
  EXPECT_EQ(g_mod_disc_speed_divisor, 0);
  EXPECT_EQ(g_mod_disc_instant_rate, 64);
  // "TRUE" is not the exact word "true", so instant stays off. The divisor then comes from the
  // multiplier, and the rate keeps the -1 from the reset.
  activate(cd, "cd-speed", {{"multiplier", "8"}}, {{"instant", "TRUE"}});
  EXPECT_EQ(g_mod_disc_speed_divisor, 8);
  EXPECT_EQ(g_mod_disc_instant_rate, -1);
}

TEST(Builtins, DebugServerRamAndPgxp) {
  activate("psx.enhancement.debug-server", "debug-server", {});
  EXPECT_EQ(debug_server_request(1), 1);
  // Taken out of the environment so that a variable set on the developer's machine cannot decide
  // the answer below.
  unsetenv("PSX_DEBUG_SERVER");
  EXPECT_EQ(debug_server_requested(), 1);

  activate("psx.enhancement.8mb-ram", "8mb-ram", {});
  // Activation only records the request; the memory size changes when the request is applied.
  psx_ram_apply_size_request();
  EXPECT_EQ(psx_ram_8mb_active(), 1);
  // Resetting alone would leave the larger memory active, so the cleared request is applied as
  // well before the next activation.
  psx_ram_reset_size_request();
  psx_ram_apply_size_request();
  // Both start as true, so the false values expected below prove that the call wrote them.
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

TEST(Builtins, BezelArtwork) {
  const std::string pkg = "psx.enhancement.bezel";
  std::string out = activate(pkg, "bezel", {});
  EXPECT_NE(out.find("tovrik: bezel artwork enabled with no image selected\n"), std::string::npos) << out;
  EXPECT_TRUE(g_bezel_path.empty());

  // The bound file holds a few words of text and not an image, and its path still arrives, so
  // activation hands over the path without needing to decode the picture.
  out = activate(pkg, "bezel", {}, {}, {{"artwork", "frame.png"}});
  EXPECT_EQ(g_bezel_path, (s_files / "frame.png").string());
  EXPECT_EQ(out.find("no image selected"), std::string::npos) << out;
}

// The pack folder is the feature's "pack" resource; replacements are on unless the option holds a text other than
// "true", dumping only with "true" (exact words).
TEST(Builtins, HdTexturePack) {
  const std::string pkg = "psx.enhancement.hd-textures";
  struct Case {
    Values values, unchecked;
    int replacements, dump;
  };
  // Texts that the package accepts go in values, the others in unchecked. An empty replacements
  // text still counts as on, while "TRUE" is a different word from "true" and turns it off; the
  // same word does not switch dumping on.
  const std::vector<Case> cases = {
      {{}, {{"replacements", ""}}, 1, 0},
      {{{"replacements", "true"}, {"dump", "true"}}, {}, 1, 1},
      {{{"replacements", "false"}}, {}, 0, 0},
      {{}, {{"replacements", "TRUE"}, {"dump", "TRUE"}}, 0, 0},
      {{{"replacements", "false"}, {"dump", "true"}}, {}, 0, 1},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::string out = activate(pkg, "hd-textures", c.values, c.unchecked, {{"pack", "pack/"}});
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // A null root means that no pack was opened, and the path built from it on the next line would
    // be invalid, so the test stops here.
    ASSERT_NE(diag.root, nullptr) << "case " << k << ": " << out;
    EXPECT_EQ(fs::path(diag.root), s_files / "pack") << k;
    EXPECT_EQ(diag.replacements, c.replacements) << "case " << k;
    EXPECT_EQ(diag.dump, c.dump) << "case " << k;
    // The pack is closed after each case, so the next activation opens it afresh and its
    // diagnostics cannot be left over from this one.
    gpu_hd_textures_shutdown();
  }

  // No pack chosen: the session start gives the feature the title's own folder under mods/texture-packs, made
  // ready for replacements and dumps, and the pack opens there.
  const std::string out = activate(pkg, "hd-textures", {});
  // s_files is the "files" folder in the scratch directory, so its parent is that directory. The
  // path must be worked out after activate, which moves s_files to a new place.
  const fs::path own = s_files.parent_path() / "mods" / "texture-packs" / kGame;
  GpuHdTextureDiag diag{};
  gpu_hd_textures_get_diag(&diag);
  ASSERT_NE(diag.root, nullptr) << out;
  EXPECT_EQ(fs::path(diag.root), own) << out;
  EXPECT_EQ(diag.replacements, 1);
  EXPECT_TRUE(fs::is_directory(own / "replacements"));
  EXPECT_TRUE(fs::is_directory(own / "dumps"));
  gpu_hd_textures_shutdown();
}

TEST(Builtins, LookRequests) {
  // Option words reach the host as small numbers: trinitron arrives as 3 here, and composite as 2
  // in the live test further down. Numeric options such as the strength pass through unchanged.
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
  // The factor is kept as an integer in thousandths, so 1.5 becomes 1500.
  EXPECT_EQ(r.supersample, 1500);
  EXPECT_EQ(r.dynamic_resolution, 2);
}

TEST(Builtins, BloomStrength) {
  // Strengths outside the accepted range fall back to 25 and are not moved to the nearest limit:
  // 201 gives 25, not 200. The value 200 itself is still accepted.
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

// The shader chain's path goes with the request only while the shader switch is on.
TEST(Builtins, PostShaderPath) {
  const std::string pkg = "psx.enhancement.post-processing";
  activate(pkg, "post-processing", {{"shader", "on"}}, {}, {{"shader", "look.pfx"}});
  PsxHostEnhRequests r = requests();
  EXPECT_EQ(r.post_shader, 1);
  EXPECT_EQ(r.post_shader_path, (s_files / "look.pfx").string());
  EXPECT_EQ(r.post_aa, 0) << "the package's default";
  EXPECT_EQ(r.post_bloom_strength, 25);
  // The resource is bound exactly as before and only the switch differs, so the empty path below
  // is caused by the switch alone.
  activate(pkg, "post-processing", {{"shader", "off"}}, {}, {{"shader", "look.pfx"}});
  r = requests();
  EXPECT_EQ(r.post_shader, 0);
  EXPECT_STREQ(r.post_shader_path, "");
}

// These counters record which applier the host was asked to run. They are set to zero for each
// case, after activation, so that only the live change is counted.
int s_live_applied = 0;
int s_resolution_applied = 0;
int count_live() { return ++s_live_applied; }
int count_resolution() { return ++s_resolution_applied; }

// A change during play rebuilds the built-in's whole request from the feature's values and asks the host to apply
// it: the look appliers for CRT, image filtering and post-processing, the resolution applier for the resolution.
TEST(Builtins, OptionChangesRebuildAndApply) {
  // at_start is chosen before activation, option and value are the single change made during play,
  // and check looks at the rebuilt record. The checks also read options that were not changed,
  // since a rebuild that took only the new value would lose them.
  struct Case {
    std::string package, feature;
    Values at_start;
    std::string option, value;
    bool resolution_applier;
    std::function<void(const PsxHostEnhRequests&)> check;
  };
  const std::vector<Case> cases = {
      {"psx.enhancement.crt-filter", "crt-filter", {{"screen_model", "crt"}, {"scanline_strength", "70"}},
       "screen_model", "composite", false,
       [](const PsxHostEnhRequests& r) {
         EXPECT_EQ(r.crt_requested, 1);
         // The model moved from crt to composite, while the 70 was set before the session began.
         EXPECT_EQ(r.crt_screen, 2);
         EXPECT_EQ(r.crt_strength, 70) << "the unchanged option read again";
       }},
      {"psx.enhancement.image-filtering", "image-filtering", {{"smoothing", "smooth"}}, "texture_filtering", "xbr",
       false,
       [](const PsxHostEnhRequests& r) {
         EXPECT_EQ(r.image_requested, 1);
         EXPECT_EQ(r.image_smoothing, 1);
         EXPECT_EQ(r.image_texture_filter, 3);
         EXPECT_EQ(r.image_dithering, 1) << "the package's default, native";
       }},
      {"psx.enhancement.internal-resolution", "internal-resolution", {{"minimum", "720p"}}, "resolution", "1080p",
       true,
       [](const PsxHostEnhRequests& r) {
         // The minimum of 720 comes from the start values and the 1080 from the live change.
         EXPECT_EQ(r.resolution_requested, 1);
         EXPECT_EQ(r.resolution, 1080);
         EXPECT_EQ(r.resolution_min, 720);
       }},
      {"psx.enhancement.post-processing", "post-processing", {{"antialiasing", "fxaa"}}, "bloom_strength", "150",
       false,
       [](const PsxHostEnhRequests& r) {
         EXPECT_EQ(r.post_requested, 1);
         EXPECT_EQ(r.post_aa, 1);
         EXPECT_EQ(r.post_bloom_strength, 150);
       }},
  };
  // Set once for all cases: the later cases still expect a call after psx_host_enh_reset, so the
  // reset must leave the appliers in place.
  psx_host_enh_set_live_applier(count_live);
  psx_host_enh_set_resolution_applier(count_resolution);
  for (const Case& c : cases) {
    activate(c.package, c.feature, c.at_start);
    // Clearing the record after activation removes what the session start wrote, so everything the
    // check finds was put there by the live change.
    psx_host_enh_reset();
    s_live_applied = s_resolution_applied = 0;
    ASSERT_EQ(psx_mod_set_option_live(c.package.c_str(), c.feature.c_str(), c.option.c_str(), c.value.c_str()), 1)
        << c.package;
    // Exactly one of the two appliers may run, and only once; a resolution change must not also
    // trigger the look applier.
    EXPECT_EQ(s_live_applied, c.resolution_applier ? 0 : 1) << c.package;
    EXPECT_EQ(s_resolution_applied, c.resolution_applier ? 1 : 0) << c.package;
    // The check functions do not know their package, so the trace adds its name to any failure
    // inside them.
    SCOPED_TRACE(c.package);
    c.check(requests());
  }
  // The appliers are process-wide, so they are removed here to keep later option changes from
  // calling these counters.
  psx_host_enh_set_live_applier(nullptr);
  psx_host_enh_set_resolution_applier(nullptr);
}

}  // namespace
