// The runtime block of game.toml: refusals with their exact messages, every key landing in its member, language
// precedence, warm CD routes, cycle-scale gates, paths and the aspect-ratio parser.
#include "game_toml_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace fs = std::filesystem;
using TovrikV4::RuntimeConfig;
using tovrik_test::GameToml;

namespace {

// Keeps the fixture's valid [game] and [recompiler] tables, so the result of a load depends on the
// tail alone. The tail is placed after both tables and must therefore start with a table header of
// its own. Repeated calls in one test overwrite the same game.toml, which is why each outcome is
// read from the returned object and not from the file.
tovrik_test::LoadOutcome load_tail(const std::string& tail) {
  GameToml g;
  g.tail = tail;
  return tovrik_test::load_text(tovrik_test_dir(), g.text());
}

// Builds n valid routes that differ in their arm LBA, 0 to n - 1, and share first LBA 1.
// Duplicates are recognised by arm and first LBA together, so these never collide and routes(17)
// can fail for its count alone. The entries are numbered from 0, so a route appended after
// routes(1) is reported as entry 1.
std::string routes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
  return out;
}

// Addresses step by 4 because a gate without a size key covers four bytes and must be aligned to
// them. With n = 9 the addresses run 0, 4, ... 32, each valid by itself, so the limit of eight is
// the one rule that list breaks.
std::string gates(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "[[timing.guest_cycle_scale_gate]]\naddr = " + std::to_string(4 * i) + "\nvalue = 1\n";
  return out;
}

}  // namespace

// Pins the values a title gets when it sets no runtime key. Changing a default in the loader
// changes behaviour for such titles and has to be matched here.
TEST(RuntimeBlock, DefaultsWithoutAnyRuntimeTable) {
  auto out = load_tail("");
  // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
  // after a failed load.
  ASSERT_TRUE(out.config) << out.error;
  const RuntimeConfig& r = out.config->runtime;
  EXPECT_EQ(r.language, "en");
  EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler && r.antialiasing && r.low_latency_input);
  EXPECT_EQ(r.guest_cycle_scale, 1u);
  EXPECT_EQ(r.velloq_mode, "stock");
  EXPECT_FALSE(r.has_velloq_timing || r.has_debug_port || r.has_pad_modes);
  // Without a key the value is -1, distinct from the 2 that "exclusive" stores. The 0 for
  // window_width below lies outside the accepted 640..7680, so it cannot be confused with a
  // configured width.
  EXPECT_EQ(r.fullscreen, -1);
  EXPECT_EQ(r.window_width, 0u);
  EXPECT_EQ(r.internal_resolution, 0);
  // The factor is held in thousandths: 1000 stands for 1.0, and the key's accepted range 1.0..4.0
  // ends at 4000.
  EXPECT_EQ(r.supersample_x1000, 1000);
  EXPECT_EQ(r.audio_buffer_ms, 180u);
  // Packs both numbers into one comparison: 4 * 10 + 3 gives 43 for the default 4:3.
  EXPECT_EQ(r.aspect_w * 10 + r.aspect_h, 43);
}

// Each row adds one bad setting to an otherwise valid file and compares the whole message,
// including how the value is echoed. Some keys show the text as written ("Fine"), while controller
// shows it lower-cased ("Analog" becomes 'analog'), so normalising input earlier or later in the
// loader shows up here.
TEST(RuntimeBlock, RefusalsCarryTheirExactMessage) {
  // Shared by p1_mode and default_mode, which must give the same explanation. One row writes the
  // word in capitals, so the match has to ignore case.
  const std::string hybrid =
      "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
      "Use \"analog\" or \"digital\" here.";
  // The limits apply to the address without its segment prefix: 0x8000FFFF has the physical
  // address 0xFFFF, one below the first allowed 0x10000, and 0x800000 is one above the last. The
  // echo differs by size: 0x800000 comes back padded to eight digits as 0x00800000, while
  // 4294967296, which needs more than 32 bits, comes back in decimal.
  const std::string floor_msg =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
  // Carries no offending value, so rows with text, an integer and a float can share it. A float
  // thus gets this message from the loader and not a type error from the TOML library, unlike a
  // float given to buffer_ms.
  const std::string ir_msg =
      "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a "
      "number of lines";
  // The refused text is appended unchanged. The ratio and the size of the numbers are limited
  // separately: 5:4 is 1.25 and lies below 4:3, 33:9 is about 3.67 and lies above 32:9, but 100:50
  // is 2.0, well within both, and is refused because its numbers may not exceed 99.
  const std::string aspect_msg =
      "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): ";
  // One message covers three faults: a misaligned address (0x80001002 with size 4), an address
  // outside main RAM (0x00800000) and a size other than 1, 2 or 4.
  const std::string gate_addr =
      "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
  // The rows append one of three endings. A leading slash or backslash and a drive letter are
  // "project-relative" faults, while ".." is judged by where the path ends up: "caps/../.." goes
  // down one level and up two, so it leaves the project although it starts inside. "/.." breaks
  // both rules and must report the project-relative one.
  const std::string persist = "runtime.overlay_capture_persist_dir must ";
  struct Case {
    const char* name;
    std::string tail;
    // Compared with the complete what() text, so a row also fixes which check speaks first when a
    // value breaks more than one rule.
    std::string want;
  };
  // Many rows sit one step past a limit, such as 65536 against 65535 or 17 routes against 16. The
  // NaN rows are needed because NaN compares false with both bounds; a check of the form "below
  // low or above high" would accept it. 4294967297 would narrow to a legal anisotropy of 1, so the
  // check must see the wide integer. The deprecated route [7, 8] and the listed route [7] count as
  // duplicates because arm 5 and first LBA 7 agree; the remaining LBAs are not compared.
  const Case cases[] = {
      // [runtime]
      {"debug_port -1", "[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
      {"debug_port 65536", "[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
      {"controller shows lower-cased text", "[runtime]\ncontroller = \"Analog\"\n",
       "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"instant rate 0", "[runtime]\ninstant_max_per_frame = 0\n",
       "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {"floor below the first page, hex form", "[runtime]\noverlay_region_floor = \"0x8000FFFF\"\n",
       floor_msg + "0x8000FFFF"},
      {"floor past RAM", "[runtime]\noverlay_region_floor = \"0x800000\"\n", floor_msg + "0x00800000"},
      {"floor beyond 32 bits, decimal form", "[runtime]\noverlay_region_floor = 4294967296\n",
       floor_msg + "4294967296"},
      {"floor not hex", "[runtime]\noverlay_region_floor = \"zz\"\n",
       "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (no hexadecimal digits to convert)"},
      {"persist dir parent", "[runtime]\noverlay_capture_persist_dir = \"caps/../..\"\n", persist + "stay inside the project"},
      {"persist dir bare parent", "[runtime]\noverlay_capture_persist_dir = \"..\"\n", persist + "stay inside the project"},
      {"persist dir drive", "[runtime]\noverlay_capture_persist_dir = \"C:caps\"\n", persist + "be project-relative"},
      {"persist dir slash", "[runtime]\noverlay_capture_persist_dir = \"/..\"\n", persist + "be project-relative"},
      {"persist dir backslash", "[runtime]\noverlay_capture_persist_dir = '\\caps'\n", persist + "be project-relative"},
      {"persist dir NUL", "[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n", persist + "not contain a NUL byte"},
      {"native block not hex", "[runtime]\noverlay_native_block = [\"0x80010000\", \"q\"]\n",
       "config field 'runtime.overlay_native_block': expected hex string, got 'q' (no hexadecimal digits to convert)"},
      // warm routes
      {"17 routes", routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"empty route list", "[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"route list not an array", "[runtime]\nwarm_cd_routes = 3\n",
       "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"route not a table", "[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
      {"route without lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1\n",
       "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
      {"arm LBA negative", "[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]\n",
       "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
      {"LBA past 31 bits", routes(1) + "[[runtime.warm_cd_routes]]\narm_lba = 9\nlbas = [2147483648]\n",
       "[[runtime.warm_cd_routes]] entry 1 LBA out of range: 2147483648"},
      {"no LBAs", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []\n",
       "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
      {"route rate 4097", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097\n",
       "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
      {"route equal to the deprecated one",
       "[runtime.warm_cd_route]\narm_lba = 5\nlbas = [7, 8]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [7]\n",
       "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 5 / first LBA 7"},
      // [velloq_timing], [timing]
      {"extra_late 61", "[velloq_timing]\nextra_late = 61\n", "[velloq_timing] extra_late out of range (0..60): 61"},
      {"extra_early -1", "[velloq_timing]\nextra_early = -1\n", "[velloq_timing] extra_early out of range (0..60): -1"},
      {"cycle scale 65", "[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
      {"cycle scale 0", "[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
      {"nine gates", gates(9), "[timing] guest_cycle_scale_gate: at most 8 predicates"},
      {"misaligned gate", "[timing.guest_cycle_scale_gate]\naddr = 0x80001002\nsize = 4\nvalue = 0\n", gate_addr},
      {"gate outside main RAM", "[timing.guest_cycle_scale_gate]\naddr = 0x00800000\nvalue = 0\n", gate_addr},
      {"gate size 3", "[timing.guest_cycle_scale_gate]\naddr = 0x1000\nsize = 3\nvalue = 0\n", gate_addr},
      {"gate mask beyond 32 bits", "[timing.guest_cycle_scale_gate]\naddr = 0\nmask = 0x100000000\nvalue = 0\n",
       "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
      // [video]
      {"supersampling 33", "[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
      {"margin 65", "[video]\ndepth24_trailing_margin = 65\n", "[video] depth24_trailing_margin out of range (0..64): 65"},
      {"resolution text 1", "[video]\ninternal_resolution = \"1\"\n", ir_msg},
      {"resolution text 8641", "[video]\ninternal_resolution = \"8641\"\n", ir_msg},
      {"resolution integer 1", "[video]\ninternal_resolution = 1\n", ir_msg},
      {"resolution empty text", "[video]\ninternal_resolution = \"\"\n", ir_msg},
      {"resolution signed text", "[video]\ninternal_resolution = \"+720\"\n", ir_msg},
      {"resolution of another type", "[video]\ninternal_resolution = 2.5\n", ir_msg},
      {"dynamic minimum auto", "[video]\ndynamic_resolution_min = \"Auto\"\n",
       "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number "
       "of lines"},
      {"reference lines 119", "[video]\nresolution_reference_lines = 119\n",
       "[video] resolution_reference_lines out of range (120..1024): 119"},
      {"match display 239", "[video]\nmatch_display_max_lines = 239\n",
       "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
      {"supersample cap 8641", "[video]\nsupersample_disable_at_lines = 8641\n",
       "[video] supersample_disable_at_lines must be 0 or 240..8640: 8641"},
      {"window 639", "[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
      {"antialiasing word", "[video]\nantialiasing_mode = \"FXAA\"\n",
       "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
      {"bloom NaN", "[video]\nbloom = nan\n", "[video] bloom out of range (0.0..2.0): nan"},
      {"bloom 2.5", "[video]\nbloom = 2.5\n", "[video] bloom out of range (0.0..2.0): 2.5"},
      {"supersample 4.0001", "[video]\nsupersample = 4.0001\n", "[video] supersample out of range (1.0..4.0): 4.0001"},
      {"supersample NaN", "[video]\nsupersample = nan\n", "[video] supersample out of range (1.0..4.0): nan"},
      {"supersample infinity", "[video]\nsupersample = inf\n", "[video] supersample out of range (1.0..4.0): inf"},
      {"texture filter", "[video]\ntexture_filtering = \"linear\"\n",
       "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": linear"},
      {"movie filter", "[video]\nfmv_filter = \"\"\n",
       "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": "},
      {"renderer", "[video]\nrenderer = \"OpenGL\"\n",
       "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
      {"texture lod", "[video]\ntexture_lod = \"on\"\n", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
      {"anisotropy 0", "[video]\nanisotropic_filtering = 0\n", "[video] anisotropic_filtering must be 1..16: 0"},
      {"anisotropy that fits only after narrowing", "[video]\nanisotropic_filtering = 4294967297\n",
       "[video] anisotropic_filtering must be 1..16: 4294967297"},
      {"dithering Fine", "[video]\ndithering = \"Fine\"\n", "[video] dithering must be \"on\", \"fine\" or \"off\": Fine"},
      {"seam without value", "[video]\npgxp_seam = \"narrow\"\n", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
      {"crt filter", "[video]\ncrt_filter = \"pvm\"\n",
       "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
      {"no-XA hold 3", "[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"frame generation method", "[video]\nframe_generation_method = \"warp\"\n",
       "[video] frame_generation_method must be \"redraw\"|\"reprojection\": warp"},
      {"vsync", "[video]\nvsync = \"ON\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": ON"},
      {"fullscreen", "[video]\nfullscreen = \"windowed\"\n",
       "[video] fullscreen must be \"off\"|\"borderless\"|\"exclusive\": windowed"},
      {"interpolation 60 fps", "[video]\nframe_interpolation_fps = 60\n",
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"interpolation -5 fps", "[video]\nframe_interpolation_fps = -5\n",
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"aspect 5:4 narrower than 4:3", "[video]\naspect_ratio = \"5:4\"\n", aspect_msg + "5:4"},
      {"aspect 33:9 wider than 32:9", "[video]\naspect_ratio = \"33:9\"\n", aspect_msg + "33:9"},
      {"aspect 100:50 over 99", "[video]\naspect_ratio = \"100:50\"\n", aspect_msg + "100:50"},
      {"aspect trailing text", "[video]\naspect_ratio = \"16:9x\"\n", aspect_msg + "16:9x"},
      {"aspect nothing before colon", "[video]\naspect_ratio = \":9\"\n", aspect_msg + ":9"},
      {"aspect nothing after colon", "[video]\naspect_ratio = \"16:\"\n", aspect_msg + "16:"},
      {"aspect without colon", "[video]\naspect_ratio = \"169\"\n", aspect_msg + "169"},
      // [launcher], [audio], [controller]
      {"layout Tabs", "[launcher]\nlayout = \"Tabs\"\n", "[launcher] layout must be \"classic\" or \"tabs\": Tabs"},
      {"window", "[launcher]\nwindow = \"full\"\n", "[launcher] window must be \"saved\" or \"maximized\": full"},
      {"buffer 29 ms", "[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
      {"buffer 501 ms", "[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
      {"HYBRID p1 mode", "[controller]\np1_mode = \"HYBRID\"\n", hybrid},
      {"hybrid default mode", "[controller]\ndefault_mode = \"hybrid\"\n", hybrid},
      {"deadzone 32768", "[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
      {"deadzone -1", "[controller]\ndeadzone = -1\n", "[controller] deadzone out of range (0..32767): -1"},
      {"multitap port 0", "[controller]\nmultitap_port = 0\n", "[controller] multitap_port must be 1 or 2, got 0"},
      {"multitap port 3", "[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
      {"shortcut Rewind", "[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"a\"\n",
       "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got "
       "'Rewind'"},
      {"shortcut without button", "[controller]\ndirect_shortcut = \"rewind\"\n",
       "[controller] direct_shortcut needs direct_shortcut_button"},
      {"anti-deadzone 40000", "[controller]\nanti_deadzone = 40000\n",
       "[controller] anti_deadzone out of range (0..32767): 40000"},
  };
  for (const Case& c : cases) {
    auto out = load_tail(c.tail);
    EXPECT_FALSE(out.config) << c.name;
    // Tells a deliberate refusal from a type or missing-key exception, which would leave the
    // config empty as well.
    EXPECT_FALSE(out.library_error) << c.name << ": " << out.error;
    EXPECT_EQ(out.error, c.want) << c.name;
  }
}

// Covers faults that the loader leaves to the TOML library: a value of the wrong type and a
// required gate key that is absent. The message text is not compared, because its wording belongs
// to the library; it is printed when a row fails.
TEST(RuntimeBlock, WrongTypesAndMissingGateKeysAreLibraryErrors) {
  // The float row uses 100.0, which lies within the buffer's 30..500, so its type is the one thing
  // wrong with it. The opposite direction is allowed: bloom = 2 loads as a floating-point setting
  // in the member test below. Both addr and value are required for a gate, whereas size and mask
  // have defaults.
  const std::pair<const char*, std::string> cases[] = {
      {"bool key given a string", "[runtime]\nopenbios = \"yes\"\n"},
      {"string key given an integer", "[runtime]\nwindow_title = 5\n"},
      {"number key given a string", "[video]\nbloom = \"1\"\n"},
      {"integer key given a float", "[audio]\nbuffer_ms = 100.0\n"},
      {"gate without value", "[timing.guest_cycle_scale_gate]\naddr = 0\n"},
      {"gate without addr", "[timing.guest_cycle_scale_gate]\nvalue = 0\n"},
      {"gate list of integers", "[timing]\nguest_cycle_scale_gate = [1]\n"},
      {"language element no table", "[localization]\nlanguages = [\"de\"]\n"},
      {"mode given a bool", "[controller]\np1_mode = true\n"},
  };
  for (const auto& [name, tail] : cases) {
    auto out = load_tail(tail);
    EXPECT_FALSE(out.config) << name;
    EXPECT_TRUE(out.library_error) << name << ": " << out.error;
  }
  // A root key, not a table: written before the first table header.
  auto out = tovrik_test::load_text(tovrik_test_dir(), "video = 1\n" + GameToml{}.text());
  // An integer where the [video] table belongs must stop the load. Treating it as an absent table
  // would silently drop the title's video settings.
  EXPECT_FALSE(out.config);
  EXPECT_TRUE(out.library_error) << out.error;
}

// Loads one small tail per row and reads the result back through a getter, so a key stored in the
// wrong member, or a word mapped to the wrong code, fails under its own name. It is also the place
// to look up the numeric codes that the text settings turn into.
TEST(RuntimeBlock, EveryKeyLandsInItsMember) {
  using Get = std::function<double(const RuntimeConfig&)>;
  struct Case {
    const char* name;
    std::string tail;
    // Returns a double so that flags, signed codes, 32-bit addresses and fractions fit one table.
    // A double holds each 32-bit integer exactly, so 0xFFFFFFFF survives the conversion. Several
    // getters weight their members by powers of ten, which puts a has_ flag and its value into a
    // single number.
    Get get;
    // Compared exactly, without a tolerance. Fractional rows therefore use values with an exact
    // binary form, such as 0.25 and 0.5.
    double want;
  };
  // With debug_port = 0 the getter gives 1 * 100000 + 0, which separates "set to 0" from "not
  // set". Resolutions share one integer: a multiple Nx is stored as -(100 + N), so 32x gives -132,
  // while display is -1, auto -2, native 1, and a line count is itself. Supersample 1.2345 becomes
  // 1234.5 thousandths and rounds to 1235. Pad modes are 1 for analog and 2 for digital, so 121
  // means flag set, p1 digital, p2 analog. Scanline strength is clamped to 0..1 where other
  // settings would be refused.
  const Case cases[] = {
      {"debug port 0", "[runtime]\ndebug_port = 0\n", [](auto& r) { return r.has_debug_port * 100000.0 + r.debug_port; },
       100000},
      {"debug port 65535", "[runtime]\ndebug_port = 65535\n", [](auto& r) { return r.debug_port; }, 65535},
      {"instant rate", "[runtime]\ninstant_max_per_frame = 4096\n",
       [](auto& r) { return r.has_instant_max_per_frame * 10000.0 + r.instant_max_per_frame; }, 14096},
      {"floor with KSEG0 prefix kept", "[runtime]\noverlay_region_floor = \"0x80010000\"\n",
       [](auto& r) { return r.overlay_region_floor; }, 0x80010000u},
      {"floor 0x7FFFFF", "[runtime]\noverlay_region_floor = \"0x7FFFFF\"\n",
       [](auto& r) { return r.overlay_region_floor; }, 0x7FFFFF},
      {"floor as integer", "[runtime]\noverlay_region_floor = 0xA0020000\n",
       [](auto& r) { return r.overlay_region_floor; }, 0xA0020000u},
      {"velloq extra", "[velloq_timing]\nextra_early = 60\nextra_late = 0\n",
       [](auto& r) { return r.has_velloq_timing * 1000.0 + r.velloq_extra_early * 10 + r.velloq_extra_late; }, 1600},
      {"cycle scale", "[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = true\n",
       [](auto& r) { return r.guest_cycle_scale + r.guest_cycle_scale_gated * 100.0; }, 164},
      {"supersampling", "[video]\nsupersampling = 32\n", [](auto& r) { return r.supersampling; }, 32},
      {"margin", "[video]\ndepth24_trailing_margin = 0\n", [](auto& r) { return r.depth24_trailing_margin; }, 0},
      {"resolution 4K", "[video]\ninternal_resolution = \"4K\"\n", [](auto& r) { return r.internal_resolution; }, 2160},
      {"resolution 1X", "[video]\ninternal_resolution = \"1X\"\n", [](auto& r) { return r.internal_resolution; }, -101},
      {"resolution 32x", "[video]\ninternal_resolution = \"32x\"\n", [](auto& r) { return r.internal_resolution; },
       -132},
      {"resolution Display", "[video]\ninternal_resolution = \"Display\"\n",
       [](auto& r) { return r.internal_resolution; }, -1},
      {"resolution auto", "[video]\ninternal_resolution = \"auto\"\n", [](auto& r) { return r.internal_resolution; },
       -2},
      {"resolution native", "[video]\ninternal_resolution = \"native\"\n",
       [](auto& r) { return r.internal_resolution; }, 1},
      {"resolution 0240", "[video]\ninternal_resolution = \"0240\"\n", [](auto& r) { return r.internal_resolution; },
       240},
      {"resolution integer 8640", "[video]\ninternal_resolution = 8640\n",
       [](auto& r) { return r.internal_resolution; }, 8640},
      {"resolution integer 2", "[video]\ninternal_resolution = 2\n", [](auto& r) { return r.internal_resolution; }, 2},
      {"dynamic minimum display", "[video]\ndynamic_resolution_min = \"display\"\n",
       [](auto& r) { return r.dynamic_resolution_min; }, -1},
      {"reference lines", "[video]\nresolution_reference_lines = 1024\n",
       [](auto& r) { return r.resolution_reference_lines; }, 1024},
      {"match display 0", "[video]\nmatch_display_max_lines = 0\n", [](auto& r) { return r.match_display_max_lines; },
       0},
      {"match display 240", "[video]\nmatch_display_max_lines = 240\n",
       [](auto& r) { return r.match_display_max_lines; }, 240},
      {"supersample cap 8640", "[video]\nsupersample_disable_at_lines = 8640\n",
       [](auto& r) { return r.supersample_disable_at_lines; }, 8640},
      {"window 7680", "[video]\nwindow_width = 7680\n", [](auto& r) { return r.window_width; }, 7680},
      {"fxaa_hq", "[video]\nantialiasing_mode = \"fxaa_hq\"\n", [](auto& r) { return r.antialiasing_mode; }, 2},
      {"bloom integer 2", "[video]\nbloom = 2\n", [](auto& r) { return r.bloom; }, 2.0},
      {"supersample 1.2345", "[video]\nsupersample = 1.2345\n", [](auto& r) { return r.supersample_x1000; }, 1235},
      {"supersample integer 4", "[video]\nsupersample = 4\n", [](auto& r) { return r.supersample_x1000; }, 4000},
      {"xbr", "[video]\ntexture_filtering = \"xbr\"\n", [](auto& r) { return r.texture_filtering; }, 3},
      {"bicubic", "[video]\nfmv_filter = \"bicubic\"\n", [](auto& r) { return r.fmv_filter; }, 3},
      {"software", "[video]\nrenderer = \"software\"\n", [](auto& r) { return r.renderer; }, 0},
      {"tolerance", "[video]\npgxp_tolerance = 2\n", [](auto& r) { return r.has_pgxp_tolerance * 10 + r.pgxp_tolerance; },
       12},
      {"position fallback", "[video]\npgxp_position_fallback = false\n",
       [](auto& r) { return r.has_pgxp_position_fallback * 10.0 + r.pgxp_position_fallback; }, 10},
      {"mipmap", "[video]\ntexture_lod = \"mipmap\"\n", [](auto& r) { return r.texture_lod; }, 1},
      {"anisotropy 16", "[video]\nanisotropic_filtering = 16\n", [](auto& r) { return r.anisotropic_filtering; }, 16},
      {"dithering scaled", "[video]\ndithering = \"scaled\"\n", [](auto& r) { return r.dithering; }, 1},
      {"dithering off", "[video]\ndithering = \"off\"\n", [](auto& r) { return r.dithering; }, 0},
      {"depth threshold", "[video]\npgxp_depth_threshold = 0.25\n", [](auto& r) { return r.pgxp_depth_threshold; },
       0.25},
      {"seam wide", "[video]\npgxp_seam = \"wide\"\n", [](auto& r) { return r.pgxp_seam; }, 2},
      {"trinitron", "[video]\ncrt_filter = \"trinitron\"\n", [](auto& r) { return r.crt_filter; }, 3},
      {"scanline 3.5 clamps", "[video]\nscanline_strength = 3.5\n", [](auto& r) { return r.scanline_strength; }, 1.0},
      {"scanline -1 clamps", "[video]\nscanline_strength = -1\n", [](auto& r) { return r.scanline_strength; }, 0.0},
      {"scanline NaN keeps the default", "[video]\nscanline_strength = nan\n",
       [](auto& r) { return r.scanline_strength; }, 0.5},
      {"skip table low 32 bits", "[video]\nfmv_skip_total_table = -1\n",
       [](auto& r) { return r.fmv_skip_total_table; }, 0xFFFFFFFFu},
      {"skip movie id", "[video]\nfmv_skip_movie_id = 0x100000007\n", [](auto& r) { return r.fmv_skip_movie_id; }, 7},
      {"skip end total", "[video]\nfmv_skip_end_total = 12\n", [](auto& r) { return r.fmv_skip_end_total; }, 12},
      {"no-XA hold 3600", "[video]\nfmv_skip_no_xa_hold = 3600\n", [](auto& r) { return r.fmv_skip_no_xa_hold; }, 3600},
      {"reprojection", "[video]\nframe_generation_method = \"reprojection\"\n",
       [](auto& r) { return r.frame_generation_method; }, 1},
      {"vsync adaptive", "[video]\nvsync = \"adaptive\"\n", [](auto& r) { return r.vsync; }, -1},
      {"vsync vrr", "[video]\nvsync = \"vrr\"\n", [](auto& r) { return r.vsync; }, 2},
      {"vsync immediate", "[video]\nvsync = \"immediate\"\n", [](auto& r) { return r.vsync; }, 0},
      {"exclusive", "[video]\nfullscreen = \"exclusive\"\n", [](auto& r) { return r.fullscreen; }, 2},
      {"interpolation 0 fps", "[video]\nframe_interpolation_fps = 0\n",
       [](auto& r) { return r.frame_interpolation_fps; }, 0},
      {"interpolation 90 fps", "[video]\nframe_interpolation_fps = 90\n",
       [](auto& r) { return r.frame_interpolation_fps; }, 90},
      {"aspect 16:9", "[video]\naspect_ratio = \"16:9\"\n", [](auto& r) { return r.aspect_w * 100 + r.aspect_h; }, 1609},
      {"aspect 32:9", "[video]\naspect_ratio = \"32:9\"\n", [](auto& r) { return r.aspect_w * 100 + r.aspect_h; }, 3209},
      {"video bools", "[video]\nantialiasing = false\nrender_thread = true\npresent_thread = true\nscanlines = true\n",
       [](auto& r) { return r.antialiasing * 1000 + r.render_thread * 100 + r.present_thread * 10 + r.scanlines; }, 111},
      {"launcher", "[launcher]\nquick_controls = true\nlayout = \"tabs\"\nwindow = \"maximized\"\n",
       [](auto& r) { return r.quick_controls * 100 + r.launcher_layout_tabs * 10 + r.launcher_window_maximized; }, 111},
      {"launcher classic saved", "[launcher]\nlayout = \"classic\"\nwindow = \"saved\"\n",
       [](auto& r) { return r.launcher_layout_tabs * 10 + r.launcher_window_maximized; }, 0},
      {"buffer 30 ms", "[audio]\nbuffer_ms = 30\nspu_hq = true\n", [](auto& r) { return r.audio_buffer_ms + r.spu_hq * 1000; },
       1030},
      {"buffer 500 ms", "[audio]\nbuffer_ms = 500\n", [](auto& r) { return r.audio_buffer_ms; }, 500},
      {"default_analog false then p2 analog", "[controller]\ndefault_analog = false\np2_mode = \"analog\"\n",
       [](auto& r) { return r.has_pad_modes * 100 + r.p1_pad_mode * 10 + r.p2_pad_mode; }, 121},
      {"p1_analog false", "[controller]\np1_analog = false\n", [](auto& r) { return r.p1_pad_mode * 10 + r.p2_pad_mode; },
       21},
      {"default mode digital, p1 dualshock reads analog", "[controller]\ndefault_mode = \"Digital\"\np1_mode = \"dualshock\"\n",
       [](auto& r) { return r.p1_pad_mode * 10 + r.p2_pad_mode; }, 12},
      {"empty p1 device unset", "[controller]\np1_device = \"\"\np2_device = \"pad\"\n",
       [](auto& r) { return r.has_p1_device * 10 + r.has_p2_device; }, 1},
      {"deadzone 0", "[controller]\ndeadzone = 0\n", [](auto& r) { return r.has_deadzone * 100000.0 + r.deadzone; },
       100000},
      {"deadzone 32767", "[controller]\ndeadzone = 32767\n", [](auto& r) { return r.deadzone; }, 32767},
      {"multitap port 2", "[controller]\nmultitap_port = 2\n",
       [](auto& r) { return r.has_multitap_port * 10 + r.multitap_port; }, 12},
      {"multitap off", "[controller]\nmultitap = false\nmultitap_analog = false\n",
       [](auto& r) { return r.has_multitap * 1000 + r.multitap * 100 + r.has_multitap_analog * 10 + r.multitap_analog; },
       1010},
      {"button alone ignored", "[controller]\ndirect_shortcut_button = \"a\"\n",
       [](auto& r) { return static_cast<double>(r.direct_shortcut_button.size()); }, 0},
      {"jogcon", "[controller]\nexperimental_jogcon_force_feedback = true\nexperimental_jogcon_force_feedback_invert = true\n",
       [](auto& r) { return r.jogcon_force_feedback * 10 + r.jogcon_force_feedback_invert; }, 11},
      {"anti-deadzone", "[controller]\nanti_deadzone = 300\nlegacy_pad_config = true\n",
       [](auto& r) { return r.has_anti_deadzone * 1000 + r.anti_deadzone + r.legacy_pad_config * 10000; }, 11300},
  };
  // Rows are independent, since each load starts from the fixture's text again and writes a new
  // file.
  for (const Case& c : cases) {
    auto out = load_tail(c.tail);
    // The getter below needs a config, so a failed load has to end the test here; the rows after
    // it then do not run.
    ASSERT_TRUE(out.config) << c.name << ": " << out.error;
    // The fmv_skip rows depend on truncation instead of a range check: -1 must arrive as
    // 0xFFFFFFFF and 0x100000007 as 7, the low 32 bits. Adding a check to those keys would change
    // what they accept.
    EXPECT_EQ(c.get(out.config->runtime), c.want) << c.name;
  }
}

// Sets many [runtime] keys in one file, which also shows that they do not disturb each other. The
// has_ members record that a key was given, separately from its value, so that a later stage can
// tell an explicit setting from a default.
TEST(RuntimeBlock, RuntimeStringsListsAndPaths) {
  auto out = load_tail(
      "[runtime]\nwindow_title = \"Title\"\ncontroller = \"DualShock\"\nmemcard_dir = \"cards\"\n"
      "disc_speed = \"4x\"\nfast_boot = true\nopenbios = false\nbios_hle = false\nhle_scheduler = false\n"
      "overlay_cache = true\noverlay_capture_persist_dir = \"1:x/./caps\"\nturbo_loads = false\n"
      "idle_skip_store_counter_sites = [\"0x80010010\", \"80010020\"]\nidle_skip = true\n"
      "overlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc = \"tcc -c\"\noverlay_backend = \"tcc\"\n"
      "overlay_native_block = [\"0x80020000\"]\n"
      "[video]\npost_shader = \"shaders/crt.chain\"\n");
  ASSERT_TRUE(out.config) << out.error;
  const RuntimeConfig& r = out.config->runtime;
  // The base for relative paths. It is taken from the loaded config, so the test does not depend
  // on how the loader writes the scratch folder's path.
  const fs::path root = out.config->project_root;
  EXPECT_TRUE(r.has_window_title && r.window_title == "Title");
  // The input is "DualShock"; the stored word is lower-cased, so code that compares it needs just
  // one spelling.
  EXPECT_TRUE(r.has_controller && r.controller == "dualshock");
  EXPECT_TRUE(r.has_memcard_dir);
  // memcard_dir and post_shader are joined to the project root, while overlay_capture_persist_dir
  // further down keeps its text as written, including the "./" part. Whoever uses that last one
  // has to resolve it.
  EXPECT_EQ(r.memcard_dir, root / "cards");
  EXPECT_EQ(r.post_shader, root / "shaders/crt.chain");
  EXPECT_EQ(r.disc_speed, "4x");
  EXPECT_TRUE(r.fast_boot && r.overlay_cache && r.idle_skip);
  EXPECT_FALSE(r.openbios || r.bios_hle || r.hle_scheduler);
  // "1:x" passes the drive check because a drive is a letter before the colon, as in the refused
  // "C:caps".
  EXPECT_EQ(r.overlay_capture_persist_dir, "1:x/./caps");
  // The file says turbo_loads = false, so this flag reports the presence of the key and not its
  // value. The offer flag below belongs to another key and stays unset.
  EXPECT_TRUE(r.has_turbo_loads);
  EXPECT_FALSE(r.has_offer_turbo_loads);
  // The second address is written without "0x" and is still read as hexadecimal, not as decimal
  // 80010020. File order is kept.
  EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80010010, 0x80010020}));
  EXPECT_FALSE(r.has_overlay_autocompile_cmd);
  EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
  EXPECT_EQ(r.overlay_backend, "tcc");
  EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80020000}));

  // An empty shader must stay empty. Joining it to the project root like any other relative path
  // would give the root folder itself, and a non-empty path looks like a configured shader.
  auto empty_shader = load_tail("[video]\npost_shader = \"\"\n");
  ASSERT_TRUE(empty_shader.config) << empty_shader.error;
  EXPECT_TRUE(empty_shader.config->runtime.post_shader.empty());
}

// Fixes the order in which three keys can supply the language: [runtime] language wins over
// [localization] default, which wins over [localization] language. The tables are given in the
// file with [runtime] last, and within [localization] the winning key comes first, so "last one
// read wins" would not explain the result.
TEST(RuntimeBlock, LanguagePrecedenceAndTheLanguagesList) {
  auto both = load_tail("[localization]\ndefault = \"de\"\nlanguage = \"fr\"\n");
  ASSERT_TRUE(both.config) << both.error;
  EXPECT_EQ(both.config->runtime.language, "de");

  auto runtime_wins = load_tail("[localization]\ndefault = \"de\"\nlanguage = \"fr\"\n[runtime]\nlanguage = \"es\"\n");
  ASSERT_TRUE(runtime_wins.config) << runtime_wins.error;
  EXPECT_EQ(runtime_wins.config->runtime.language, "es");

  // Of five entries three survive. The one without a code and the one with an empty code are
  // dropped without an error, and "de" without a label uses its code as the label.
  auto list = load_tail(
      "[localization]\nlanguages = [{code = \"de\"}, {label = \"Nobody\"}, {code = \"\", label = \"Empty\"},"
      " {code = \"fr\", label = \"Français\"}, {code = \"de\", label = \"Again\"}]\n");
  ASSERT_TRUE(list.config) << list.error;
  const auto& langs = list.config->runtime.languages;
  // Must hold before the entries are indexed, as an index past the end of the vector is undefined
  // behaviour.
  ASSERT_EQ(langs.size(), 3u);
  EXPECT_EQ(langs[0].code + "/" + langs[0].label, "de/de");
  EXPECT_EQ(langs[1].code + "/" + langs[1].label, "fr/Français");
  EXPECT_EQ(langs[2].code + "/" + langs[2].label, "de/Again");  // duplicates kept in file order

  // A languages value that is no array is ignored and the load succeeds. An array holding
  // something other than tables is treated more strictly: it ends in a library error, as the
  // wrong-type test shows.
  auto not_array = load_tail("[localization]\nlanguages = \"de\"\n");
  ASSERT_TRUE(not_array.config) << not_array.error;
  EXPECT_TRUE(not_array.config->runtime.languages.empty());
}

// The deprecated single table and the newer list may be used together. The single route is placed
// first, followed by the list in file order, and the warning appears on stderr without failing the
// load.
TEST(RuntimeBlock, WarmRoutesDeprecatedFirstWithWarning) {
  testing::internal::CaptureStderr();
  auto out = load_tail(
      "[runtime.warm_cd_route]\narm_lba = 5\nlbas = [7]\n"
      "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [8, 9]\ninstant_max_per_frame = 4096\n"
      "[[runtime.warm_cd_routes]]\narm_lba = 2147483647\nlbas = [0]\n");
  // Ends the capture as well as returning the text. It stands before the ASSERT because a failed
  // assertion leaves the function, and the capture would then still be active for later tests.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.config) << out.error;
  // Compares the whole output, so a repeated warning or another message on stderr also fails.
  EXPECT_EQ(err, "tovrik: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
  const auto& r = out.config->runtime.warm_cd_routes;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].arm_lba, 5u);
  EXPECT_EQ(r[0].lbas, std::vector<uint32_t>{7});
  // The deprecated route gives no rate and gets 32. The next route sets 4096, the highest rate
  // allowed.
  EXPECT_EQ(r[0].instant_max_per_frame, 32u);
  EXPECT_EQ(r[1].lbas, (std::vector<uint32_t>{8, 9}));  // same arm, other first LBA: no duplicate
  EXPECT_EQ(r[1].instant_max_per_frame, 4096u);
  // 2147483647 is the largest LBA that fits in 31 bits; one more is refused. The same route lists
  // LBA 0, so zero is a valid sector and not a marker for "none".
  EXPECT_EQ(r[2].arm_lba, 0x7FFFFFFFu);

  // The list form by itself must stay silent, which ties the warning to the deprecated table.
  // Sixteen routes is also the largest count that loads, next to the refused seventeen.
  testing::internal::CaptureStderr();
  auto sixteen = load_tail(routes(16));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(sixteen.config) << sixteen.error;
  EXPECT_EQ(sixteen.config->runtime.warm_cd_routes.size(), 16u);
}

// A gate may be written as a single table or as an array of tables; both end up in the same
// vector. The single form here gives just the two required keys, so the size of 4 and the full
// mask are the defaults.
TEST(RuntimeBlock, CycleScaleGates) {
  auto single = load_tail("[timing.guest_cycle_scale_gate]\naddr = 0x80001000\nvalue = 3\n");
  ASSERT_TRUE(single.config) << single.error;
  ASSERT_EQ(single.config->runtime.guest_cycle_scale_gates.size(), 1u);
  const auto& g = single.config->runtime.guest_cycle_scale_gates[0];
  // The address keeps its 0x80000000 prefix, so code that reads main RAM through it has to remove
  // the segment itself.
  EXPECT_EQ(g.addr, 0x80001000u);
  EXPECT_EQ(g.size, 4u);
  EXPECT_EQ(g.mask, 0xFFFFFFFFu);
  EXPECT_EQ(g.value, 3u);

  // Seven generated gates plus this one reach the limit of eight. The address is odd, which is
  // allowed because a one-byte gate needs no alignment; the same address with size 2 or 4 would be
  // refused.
  auto list = load_tail(gates(7) + "[[timing.guest_cycle_scale_gate]]\naddr = 0xA01FFFFF\nsize = 1\nmask = 0xFF\nvalue = 0\n");
  ASSERT_TRUE(list.config) << list.error;
  ASSERT_EQ(list.config->runtime.guest_cycle_scale_gates.size(), 8u);
  const auto& last = list.config->runtime.guest_cycle_scale_gates[7];
  EXPECT_EQ(last.addr, 0xA01FFFFFu);
  EXPECT_EQ(last.size, 1u);
  EXPECT_EQ(last.mask, 0xFFu);

  // The address must be a multiple of the size: 0x1FFFFE is even and suits a halfword, while
  // 0x1FFFFF in the next load is odd and is refused.
  auto half = load_tail("[timing.guest_cycle_scale_gate]\naddr = 0x1FFFFE\nsize = 2\nvalue = 0\n");
  EXPECT_TRUE(half.config) << half.error;
  auto odd_half = load_tail("[timing.guest_cycle_scale_gate]\naddr = 0x1FFFFF\nsize = 2\nvalue = 0\n");
  EXPECT_FALSE(odd_half.config);
}

// Calls the parser directly to check a promise that loading a file cannot show: on failure the
// caller's width and height are left alone, so a default stored there beforehand survives bad
// input.
TEST(RuntimeBlock, AspectRatioParserLeavesOutputsOnFailure) {
  struct Case {
    const char* text;
    bool ok;
    // Used just for accepted rows; the zeros in refused rows are never compared with the outputs.
    int w, h;
  };
  // Parsing is lenient before a number and strict after it: a leading space and a plus sign pass
  // in " 21:+9", but "16:9 " fails for its trailing space and "16:9:1" for its second colon.
  // "99999999999" does not fit in 32 bits and must be refused, not wrapped into range, and "0:0"
  // has no ratio that could be compared with the limits.
  const Case cases[] = {
      {"4:3", true, 4, 3},   {"16:9", true, 16, 9}, {"32:9", true, 32, 9}, {" 21:+9", true, 21, 9},
      {"5:4", false, 0, 0},  {"33:9", false, 0, 0}, {"100:50", false, 0, 0}, {"16:9x", false, 0, 0},
      {"16:9 ", false, 0, 0}, {":9", false, 0, 0},  {"16:", false, 0, 0},    {"", false, 0, 0},
      {"16:9:1", false, 0, 0}, {"0:0", false, 0, 0}, {"99999999999:9", false, 0, 0},
  };
  for (const Case& c : cases) {
    // A marker that no accepted text can produce. If the parser wrote the first number before
    // finding the second one bad, as it might with "16:", the width would no longer be -7.
    int32_t w = -7, h = -7;
    EXPECT_EQ(TovrikV4::parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
    EXPECT_EQ(w, c.ok ? c.w : -7) << c.text;
    EXPECT_EQ(h, c.ok ? c.h : -7) << c.text;
  }
}
