// The game.toml runtime block: [localization], [runtime], [velloq_timing], [timing], [video], [launcher], [audio]
// and [controller]; one table of refusals, one of accepted values, then the warm-route and language rules.
#include "game_toml_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace fs = std::filesystem;
using tovrik_test::GameToml;
using tovrik_test::load_text;
using TovrikV4::RuntimeConfig;

namespace {

tovrik_test::LoadOutcome load_tail(const fs::path& dir, const std::string& tail) {
  GameToml g;
  g.tail = tail;
  return load_text(dir, g.text());
}

std::string routes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("[[runtime.warm_cd_routes]]\narm_lba = {}\nlbas = [{}]\n", i, 100 + i);
  return out;
}

// "[e0, e1, ...]" with `n` elements made by `element`.
std::string int_list(int n, const std::function<std::string(int)>& element) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? ", " : "") + element(i);
  return out + "]";
}

}  // namespace

TEST(RuntimeBlock, RefusalsCarryTheirExactMessage) {
  const char* const ir_msg =
      "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a "
      "number of lines";
  const std::string floor_msg =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
  const std::string gate = "[timing]\n[[timing.guest_cycle_scale_gate]]\n";
  const std::string aspect_msg =
      "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): ";
  struct Case {
    const char* name;
    std::string tail;
    std::string want;
  } cases[] = {
      // [runtime]
      {"debug port -1", "[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
      {"debug port 65536", "[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
      {"controller analog", "[runtime]\ncontroller = \"Analog\"\n",
       "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"instant rate 0", "[runtime]\ninstant_max_per_frame = 0\n",
       "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {"region floor below 64 KiB", "[runtime]\noverlay_region_floor = \"0x8000FFFF\"\n", floor_msg + "0x8000FFFF"},
      {"region floor at 8 MiB", "[runtime]\noverlay_region_floor = \"0x800000\"\n", floor_msg + "0x00800000"},
      {"region floor beyond 32 bits", "[runtime]\noverlay_region_floor = 4294967296\n", floor_msg + "4294967296"},
      {"persist dir ..", "[runtime]\noverlay_capture_persist_dir = \"caps/../..\"\n",
       "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"persist dir with a drive", "[runtime]\noverlay_capture_persist_dir = \"C:caps\"\n",
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir absolute", "[runtime]\noverlay_capture_persist_dir = \"/..\"\n",
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir backslash", "[runtime]\noverlay_capture_persist_dir = \"\\\\srv\\\\x\"\n",
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir NUL", "[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n",
       "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
      {"17 warm routes", routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"no warm routes", "[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"warm routes of integers", "[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
      {"warm route without lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1\n",
       "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
      {"warm route arm out of range", "[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [1]\n",
       "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648"},
      {"warm route LBA negative", routes(1) + "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1, -1]\n",
       "[[runtime.warm_cd_routes]] entry 1 LBA out of range: -1"},
      {"warm route of 65 LBAs", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = " + int_list(65, [](int i) { return std::to_string(i); }) + "\n",
       "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
      {"warm route rate 4097", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\ninstant_max_per_frame = 4097\n",
       "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
      {"two routes with one arm and first LBA", routes(1) + "[[runtime.warm_cd_routes]]\narm_lba = 0\nlbas = [100, 7]\n",
       "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 0 / first LBA 100"},
      {"a route repeating the deprecated one", "[runtime.warm_cd_route]\narm_lba = 0\nlbas = [100]\n" + routes(1),
       "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 0 / first LBA 100"},
      // [velloq_timing], [timing]
      {"extra_late 61", "[velloq_timing]\nextra_late = 61\n", "[velloq_timing] extra_late out of range (0..60): 61"},
      {"cycle scale 65", "[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
      {"cycle scale 0", "[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
      {"nine gates", "[timing]\nguest_cycle_scale_gate = " +
                         int_list(9, [](int i) { return fmt::format("{{addr = {}, value = 0}}", 4 * i); }) + "\n",
       "[timing] guest_cycle_scale_gate: at most 8 predicates"},
      {"misaligned gate", gate + "addr = 0x80001002\nvalue = 1\n",
       "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
      {"gate outside main RAM", gate + "addr = 0x00800000\nvalue = 1\n",
       "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
      {"gate size 3", gate + "addr = 0x1000\nsize = 3\nvalue = 1\n",
       "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
      {"gate mask beyond 32 bits", gate + "addr = 0x1000\nmask = 0x100000000\nvalue = 1\n",
       "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
      // [video]
      {"resolution text 1", "[video]\ninternal_resolution = \"1\"\n", ir_msg},
      {"resolution text 8641", "[video]\ninternal_resolution = \"8641\"\n", ir_msg},
      {"resolution integer 1", "[video]\ninternal_resolution = 1\n", ir_msg},
      {"resolution empty", "[video]\ninternal_resolution = \"\"\n", ir_msg},
      {"resolution boolean", "[video]\ninternal_resolution = true\n", ir_msg},
      {"dynamic minimum auto", "[video]\ndynamic_resolution_min = \"auto\"\n",
       "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number "
       "of lines"},
      {"match display 239", "[video]\nmatch_display_max_lines = 239\n",
       "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
      {"supersampling 33", "[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
      {"supersample 4.0001", "[video]\nsupersample = 4.0001\n", "[video] supersample out of range (1.0..4.0): 4.0001"},
      {"supersample NaN", "[video]\nsupersample = nan\n", "[video] supersample out of range (1.0..4.0): nan"},
      {"supersample infinity", "[video]\nsupersample = inf\n", "[video] supersample out of range (1.0..4.0): inf"},
      {"bloom NaN", "[video]\nbloom = nan\n", "[video] bloom out of range (0.0..2.0): nan"},
      {"dithering Fine", "[video]\ndithering = \"Fine\"\n", "[video] dithering must be \"on\", \"fine\" or \"off\": Fine"},
      {"pgxp seam", "[video]\npgxp_seam = \"narrow\"\n", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
      {"aniso 17", "[video]\nanisotropic_filtering = 17\n", "[video] anisotropic_filtering must be 1..16: 17"},
      {"aniso wrapping to 4", "[video]\nanisotropic_filtering = 4294967300\n",
       "[video] anisotropic_filtering must be 1..16: 4294967300"},
      {"interpolation 60 fps", "[video]\nframe_interpolation_fps = 60\n",
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"interpolation -5 fps", "[video]\nframe_interpolation_fps = -5\n",
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"no-XA hold 3", "[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"aspect 5:4", "[video]\naspect_ratio = \"5:4\"\n", aspect_msg + "5:4"},
      {"aspect 33:9", "[video]\naspect_ratio = \"33:9\"\n", aspect_msg + "33:9"},
      {"aspect 100:50", "[video]\naspect_ratio = \"100:50\"\n", aspect_msg + "100:50"},
      {"aspect 16:9x", "[video]\naspect_ratio = \"16:9x\"\n", aspect_msg + "16:9x"},
      {"aspect :9", "[video]\naspect_ratio = \":9\"\n", aspect_msg + ":9"},
      {"aspect 16:", "[video]\naspect_ratio = \"16:\"\n", aspect_msg + "16:"},
      {"aspect without colon", "[video]\naspect_ratio = \"169\"\n", aspect_msg + "169"},
      {"vsync word", "[video]\nvsync = \"On\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": On"},
      // [launcher], [audio], [controller]
      {"layout Tabs", "[launcher]\nlayout = \"Tabs\"\n", "[launcher] layout must be \"classic\" or \"tabs\": Tabs"},
      {"window word", "[launcher]\nwindow = \"full\"\n", "[launcher] window must be \"saved\" or \"maximized\": full"},
      {"buffer 29 ms", "[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
      {"buffer 501 ms", "[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
      {"hybrid pad mode", "[controller]\np1_mode = \"HYBRID\"\n",
       "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
       "Use \"analog\" or \"digital\" here."},
      {"deadzone 32768", "[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
      {"deadzone -1", "[controller]\ndeadzone = -1\n", "[controller] deadzone out of range (0..32767): -1"},
      {"multitap port 3", "[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
      {"multitap port 0", "[controller]\nmultitap_port = 0\n", "[controller] multitap_port must be 1 or 2, got 0"},
      {"shortcut Rewind", "[controller]\ndirect_shortcut = \"Rewind\"\n",
       "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
      {"shortcut without button", "[controller]\ndirect_shortcut = \"rewind\"\n",
       "[controller] direct_shortcut needs direct_shortcut_button"},
      {"anti-deadzone 40000", "[controller]\nanti_deadzone = 40000\n",
       "[controller] anti_deadzone out of range (0..32767): 40000"},
  };
  const fs::path dir = tovrik_test_dir();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    const auto out = load_tail(dir, c.tail);
    EXPECT_FALSE(out.config) << c.name;
    EXPECT_FALSE(out.library_error) << c.name << ": " << out.error;
    EXPECT_EQ(out.error, c.want) << c.name;
  }
  testing::internal::GetCapturedStderr();
}

TEST(RuntimeBlock, AcceptedValues) {
  struct Case {
    const char* name;
    std::string tail;
    std::function<void(const RuntimeConfig&)> check;
  } cases[] = {
      {"debug port bounds", "[runtime]\ndebug_port = 65535\n", [](const RuntimeConfig& r) {
         EXPECT_TRUE(r.has_debug_port);
         EXPECT_EQ(r.debug_port, 65535);
       }},
      {"region floor in KSEG0 form", "[runtime]\noverlay_region_floor = \"0x80010000\"\n", [](const RuntimeConfig& r) {
         EXPECT_TRUE(r.has_overlay_region_floor);
         EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
       }},
      {"region floor 0x7FFFFF", "[runtime]\noverlay_region_floor = 0x7FFFFF\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.overlay_region_floor, 0x7FFFFFu); }},
      {"persist dir with a digit before the colon", "[runtime]\noverlay_capture_persist_dir = \"1:x/./y\"\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.overlay_capture_persist_dir, "1:x/./y"); }},
      {"controller lower-cased, commands and lists",
       "[runtime]\ncontroller = \"DualShock\"\nwindow_title = \"T\"\ndisc_speed = \"4x\"\noverlay_autocompile_cmd = \"\"\n"
       "overlay_autocompile_cmd_tcc = \"tcc -x\"\nidle_skip_store_counter_sites = [\"0x80010000\"]\n"
       "overlay_native_block = [\"0x80020000\", \"0x80020010\"]\nturbo_loads = false\nopenbios = false\n",
       [](const RuntimeConfig& r) {
         EXPECT_EQ(r.controller, "dualshock");
         EXPECT_TRUE(r.has_window_title && r.has_disc_speed);
         EXPECT_FALSE(r.has_overlay_autocompile_cmd) << "an empty command counts as absent";
         EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
         EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80010000}));
         EXPECT_EQ(r.overlay_native_block.size(), 2u);
         EXPECT_TRUE(r.has_turbo_loads);
         EXPECT_FALSE(r.has_offer_turbo_loads);
         EXPECT_FALSE(r.openbios);
       }},
      {"a single gate table with a KSEG address", "[timing]\nguest_cycle_scale = 64\n[timing.guest_cycle_scale_gate]\n"
                                                  "addr = 0x80001000\nvalue = 7\nsize = 2\n",
       [](const RuntimeConfig& r) {
         EXPECT_EQ(r.guest_cycle_scale, 64u);
         ASSERT_EQ(r.guest_cycle_scale_gates.size(), 1u);
         EXPECT_EQ(r.guest_cycle_scale_gates[0].addr, 0x80001000u);
         EXPECT_EQ(r.guest_cycle_scale_gates[0].size, 2u);
         EXPECT_EQ(r.guest_cycle_scale_gates[0].mask, 0xFFFFFFFFu);
         EXPECT_EQ(r.guest_cycle_scale_gates[0].value, 7u);
       }},
      {"velloq timing", "[velloq_timing]\nmode = \"Tight\"\nextra_early = 60\n", [](const RuntimeConfig& r) {
         EXPECT_TRUE(r.has_velloq_timing);
         EXPECT_EQ(r.velloq_mode, "tight");
         EXPECT_EQ(r.velloq_extra_early, 60);
       }},
      {"resolution 4K", "[video]\ninternal_resolution = \"4K\"\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, 2160); }},
      {"resolution 1X", "[video]\ninternal_resolution = \"1X\"\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, -101); }},
      {"resolution Display", "[video]\ninternal_resolution = \"Display\"\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, -1); }},
      {"resolution 0240", "[video]\ninternal_resolution = \"0240\"\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.internal_resolution, 240); }},
      {"resolution integer 8640", "[video]\ninternal_resolution = 8640\ndynamic_resolution_min = \"display\"\n",
       [](const RuntimeConfig& r) {
         EXPECT_EQ(r.internal_resolution, 8640);
         EXPECT_EQ(r.dynamic_resolution_min, -1);
       }},
      {"supersample 1.2345", "[video]\nsupersample = 1.2345\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.supersample_x1000, 1235); }},
      {"supersample integer 4", "[video]\nsupersample = 4\nbloom = 2\n", [](const RuntimeConfig& r) {
         EXPECT_EQ(r.supersample_x1000, 4000);
         EXPECT_EQ(r.bloom, 2.0f);
       }},
      {"scanline 3.5 clamps", "[video]\nscanline_strength = 3.5\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.scanline_strength, 1.0); }},
      {"scanline -1 clamps", "[video]\nscanline_strength = -1\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.scanline_strength, 0.0); }},
      {"scanline NaN keeps the default", "[video]\nscanline_strength = nan\n",
       [](const RuntimeConfig& r) { EXPECT_EQ(r.scanline_strength, 0.5); }},
      {"enums and words",
       "[video]\ndithering = \"scaled\"\nvsync = \"adaptive\"\nfullscreen = \"exclusive\"\nrenderer = \"software\"\n"
       "texture_filtering = \"xbr\"\ncrt_filter = \"trinitron\"\naspect_ratio = \"16:9\"\nmatch_display_max_lines = 240\n"
       "frame_interpolation_fps = 90\nfmv_skip_no_xa_hold = 3600\npost_shader = \"fx/chain.pfx\"\n"
       "pgxp_tolerance = 1\nfmv_skip_total_table = -1\n",
       [](const RuntimeConfig& r) {
         EXPECT_EQ(r.dithering, 1);
         EXPECT_EQ(r.vsync, -1);
         EXPECT_EQ(r.fullscreen, 2);
         EXPECT_EQ(r.renderer, 0);
         EXPECT_EQ(r.texture_filtering, 3);
         EXPECT_EQ(r.crt_filter, 3);
         EXPECT_EQ(r.aspect_w, 16);
         EXPECT_EQ(r.aspect_h, 9);
         EXPECT_EQ(r.match_display_max_lines, 240u);
         EXPECT_EQ(r.frame_interpolation_fps, 90);
         EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600);
         EXPECT_TRUE(r.post_shader.is_absolute());
         EXPECT_EQ(r.post_shader.filename(), "chain.pfx");
         EXPECT_TRUE(r.has_pgxp_tolerance);
         EXPECT_EQ(r.pgxp_tolerance, 1.0);
         EXPECT_EQ(r.fmv_skip_total_table, 0xFFFFFFFFu);
       }},
      {"launcher and audio", "[launcher]\nlayout = \"tabs\"\nwindow = \"maximized\"\n[audio]\nbuffer_ms = 30\n",
       [](const RuntimeConfig& r) {
         EXPECT_TRUE(r.launcher_layout_tabs);
         EXPECT_TRUE(r.launcher_window_maximized);
         EXPECT_EQ(r.audio_buffer_ms, 30u);
       }},
      {"digital default, P2 analog", "[controller]\ndefault_analog = false\np2_mode = \"analog\"\n",
       [](const RuntimeConfig& r) {
         EXPECT_TRUE(r.has_pad_modes);
         EXPECT_EQ(r.p1_pad_mode, 2);
         EXPECT_EQ(r.p2_pad_mode, 1);
       }},
      {"unknown mode is analog", "[controller]\ndefault_mode = \"digital\"\np1_mode = \"dualshock\"\n",
       [](const RuntimeConfig& r) {
         EXPECT_EQ(r.p1_pad_mode, 1);
         EXPECT_EQ(r.p2_pad_mode, 2);
       }},
      {"devices, dead zones, multitap, shortcut",
       "[controller]\np1_device = \"\"\np2_device = \"pad\"\ndeadzone = 0\nmultitap_port = 2\nmultitap = false\n"
       "direct_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"back\"\nanti_deadzone = 32767\n",
       [](const RuntimeConfig& r) {
         EXPECT_FALSE(r.has_p1_device);
         EXPECT_TRUE(r.has_p2_device);
         EXPECT_TRUE(r.has_deadzone);
         EXPECT_EQ(r.multitap_port, 2u);
         EXPECT_TRUE(r.has_multitap);
         EXPECT_FALSE(r.multitap);
         EXPECT_FALSE(r.has_multitap_analog);
         EXPECT_EQ(r.direct_shortcut, "fast_forward");
         EXPECT_EQ(r.direct_shortcut_button, "back");
         EXPECT_EQ(r.anti_deadzone, 32767u);
       }},
      {"a button without a shortcut is ignored", "[controller]\ndirect_shortcut_button = \"a\"\n",
       [](const RuntimeConfig& r) { EXPECT_TRUE(r.direct_shortcut_button.empty()); }},
  };
  const fs::path dir = tovrik_test_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = load_tail(dir, c.tail);
    ASSERT_TRUE(out.config) << out.error;
    c.check(out.config->runtime);
  }
}

TEST(RuntimeBlock, DefaultsAndLanguages) {
  const fs::path dir = tovrik_test_dir();
  const auto def = load_tail(dir, "");
  ASSERT_TRUE(def.config) << def.error;
  const RuntimeConfig& d = def.config->runtime;
  EXPECT_EQ(d.language, "en");
  EXPECT_TRUE(d.openbios && d.bios_hle && d.hle_scheduler);
  EXPECT_EQ(d.guest_cycle_scale, 1u);
  EXPECT_EQ(d.velloq_mode, "stock");
  EXPECT_EQ(d.renderer, 1);
  EXPECT_EQ(d.fullscreen, -1);
  EXPECT_EQ(d.audio_buffer_ms, 180u);
  EXPECT_EQ(d.supersample_x1000, 1000);

  const auto loc = load_tail(dir, "[localization]\ndefault = \"de\"\nlanguage = \"fr\"\nlanguages = [{code = \"de\"}, "
                                  "{label = \"no code\"}, {code = \"\", label = \"empty\"}, {code = \"ja\", label = \"JP\"}]\n");
  ASSERT_TRUE(loc.config) << loc.error;
  EXPECT_EQ(loc.config->runtime.language, "de") << "default wins over language";
  ASSERT_EQ(loc.config->runtime.languages.size(), 2u);
  EXPECT_EQ(loc.config->runtime.languages[0].label, "de") << "the label defaults to the code";
  EXPECT_EQ(loc.config->runtime.languages[1].label, "JP");

  const auto rt = load_tail(dir, "[localization]\ndefault = \"de\"\nlanguages = \"ignored\"\n[runtime]\nlanguage = \"es\"\n");
  ASSERT_TRUE(rt.config) << rt.error;
  EXPECT_EQ(rt.config->runtime.language, "es") << "[runtime] wins over [localization]";
  EXPECT_TRUE(rt.config->runtime.languages.empty());

  const auto bad = load_tail(dir, "[localization]\nlanguages = [1]\n");
  EXPECT_TRUE(bad.library_error) << "an element that is no table: " << bad.error;
}

TEST(RuntimeBlock, DeprecatedWarmRouteWarnsAndGoesFirst) {
  testing::internal::CaptureStderr();
  const auto out = load_tail(tovrik_test_dir(), "[runtime.warm_cd_route]\narm_lba = 7\nlbas = [1, 2]\n"
                                                "[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = [3]\ninstant_max_per_frame = 4096\n");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.config) << out.error;
  EXPECT_EQ(err, "tovrik: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
  const auto& r = out.config->runtime.warm_cd_routes;
  ASSERT_EQ(r.size(), 2u) << "one arm with another first LBA is no duplicate";
  EXPECT_EQ(r[0].lbas, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(r[0].instant_max_per_frame, 32u);
  EXPECT_EQ(r[1].instant_max_per_frame, 4096u);
}
