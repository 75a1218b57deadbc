// The video path's rules: internal-resolution requests and supersample factors as text, the scale they give, the
// default window size, the live settings' change and restart bits and what a live change saves, dynamic
// resolution without a renderer that supports it, and the start-up configuration's clamps and environment.
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "host/host_session.h"
#include "host/host_video.h"
#include "host/startup_fixture.h"
#include "state/netplay.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {
// Raised only around a call that applies settings and lowered straight after, because a test that
// left it at 1 would make later tests look like netplay.
int s_netplay_running = 0;
}  // namespace

// The netplay session as the live settings see it: running while a test says so.
extern "C" int psx_netplay_active(void) { return s_netplay_running; }

TEST(HostInternalResolution, RequestsParseFromText) {
  // A request is one integer. Values from 2 up to 8640 are lines, 1 is native, -1 is the display,
  // -2 is auto, and k times is stored as -100 - k, so 32x becomes -132. Names match in any letter
  // case, but a trailing blank is refused, and so is a plain 1, although the word native gives
  // that value.
  struct Case {
    const char* text;
    int ok, value;
  } cases[] = {
      {"1080P", 1, 1080}, {"Display", 1, -1}, {"DISPLAY", 1, -1}, {"2", 1, 2},     {"1", 0, 0},
      {"8640", 1, 8640},  {"8641", 0, 0},     {"720p ", 0, 0},    {"0x10", 0, 0},  {"", 0, 0},
      {"4K", 1, 2160},    {"32x", 1, -132},   {"1x", 1, -101},    {"auto", 1, -2}, {"native", 1, 1},
      {"33x", 0, 0},      {"-5", 0, 0},
  };
  for (const Case& c : cases) {
    // The odd starting value shows that a refused text leaves the caller's variable untouched.
    int out = 12345;
    EXPECT_EQ(psx_ir_parse(c.text, &out), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(out, c.ok ? c.value : 12345) << "'" << c.text << "'";
  }
  EXPECT_STREQ(psx_ir_label_for(-101), "1x (Native)");
  EXPECT_STREQ(psx_ir_label_for(2160), "4K");
  EXPECT_STREQ(psx_ir_label_for(-1), "Match display");
  // Null means the value has no label, so a caller must check before printing it.
  EXPECT_EQ(psx_ir_label_for(1234), nullptr);
}

// Factors from 1.0 to 4.0 are accepted and 0 means refused, which no valid factor can produce.
// Values outside the range are refused rather than clamped, digits are needed on both sides of a
// point, and digits past the thousandths are dropped, so 1.2345 gives 1234.
TEST(HostInternalResolution, SupersampleFactorsParseToThousandths) {
  struct Case {
    const char* text;
    int milli;
  } cases[] = {{"1.5x", 1500}, {"2", 2000},  {"4.0X", 4000}, {"4.01", 0}, {"0.5", 0},  {"1.2345", 1234},
               {".5", 0},      {"1.", 0},    {"2x2", 0},     {"x", 0},    {"101", 0},  {"1000", 0},
               {"3.25", 3250}, {"1.0", 1000}};
  for (const Case& c : cases) EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << "'" << c.text << "'";
}

// Supersampling is applied before rounding. 1080 lines over 240 is 4.5, which becomes 5, but at
// 2.0 it is 4.5 * 2 = 9, not 10. The cap comes last: 8640 lines at 4.0 would be 144 and ends at
// 32. The result is never below 1 in these cases, even when the display maximum is under 240
// lines.
TEST(HostInternalResolution, ScaleFromRequestDisplayAndSupersample) {
  // Here ss is in thousandths, a display_px or match_max of 0 means there is none, and request 0
  // falls back to title_scale. With mod_ss set, the factor multiplies that scale too: 2 * 2.5 = 5.
  struct Case {
    const char* name;
    int request, display_px, cap, ss, match_max, title_scale, mod_ss, scale;
  } cases[] = {
      {"1080p is five times 240 lines", 1080, 0, 32, 1000, 0, 1, 0, 5},
      {"1080p at 2.0 supersampling", 1080, 0, 32, 2000, 0, 1, 0, 9},
      {"software caps at 4", 1080, 0, 4, 2000, 0, 1, 0, 4},
      {"display on 2160 lines, maximum 1080", -1, 2160, 32, 1000, 1080, 1, 0, 5},
      {"display without a display", -1, 0, 32, 1000, 0, 1, 0, 1},
      {"auto counts as display", -2, 1440, 32, 1000, 0, 1, 0, 6},
      {"display with a maximum below the reference", -1, 2160, 32, 1000, 200, 1, 0, 1},
      {"k times", -103, 0, 32, 1000, 0, 1, 0, 3},
      {"native", 1, 0, 32, 1000, 0, 1, 0, 1},
      {"lines at the reference", 240, 0, 32, 1000, 0, 1, 0, 1},
      {"mod supersample over k times", -102, 0, 32, 1500, 0, 1, 1, 3},
      {"mod supersample over the title scale", 0, 0, 32, 2500, 0, 2, 1, 5},
      {"huge lines saturate", 8640, 0, 32, 4000, 0, 1, 0, 32},
  };
  // The 240 is the reference height by which requests in lines are divided.
  for (const Case& c : cases)
    EXPECT_EQ(psx_host_enh_render_scale(c.request, 240, c.display_px, c.cap, c.ss, c.match_max, c.title_scale,
                                        c.mod_ss),
              c.scale)
        << c.name;
}

// With no configured width the height aims at k * 240 lines. The width is cut to a whole pixel and
// the height is then worked out from it, so k = 2 at 16:9 gives 853 and then 479, not 480. A
// configured width shrinks until both sides fit: 1600 at 4:3 needs 1200 lines, so an area 900 high
// brings it down to 1200x900.
TEST(HostWindowSize, DefaultSizeFollowsTheUsableAreaAndAspect) {
  // A w of 0 means that no width is configured, and a usable size of 0 means that the bounds are
  // unknown.
  struct Case {
    const char* name;
    int w, num, den, usable_w, usable_h, out_w, out_h;
  } cases[] = {
      {"1920x1040 at 16:9 (k = 2)", 0, 16, 9, 1920, 1040, 853, 479},
      {"1920x1080 at 16:9 (k = 3)", 0, 16, 9, 1920, 1080, 1280, 720},
      {"1920x1080 at 4:3 (k = 3)", 0, 4, 3, 1920, 1080, 960, 720},
      {"no usable bounds at 16:9", 0, 16, 9, 0, 0, 853, 479},
      {"no usable bounds, configured", 500, 4, 3, 0, 0, 640, 480},
      {"configured, capped by the width", 3000, 4, 3, 1600, 1200, 1600, 1200},
      {"configured, capped by the height", 1600, 4, 3, 1920, 900, 1200, 900},
      {"configured below 641 on a headless-sized area", 300, 4, 3, 800, 0, 640, 480},
  };
  for (const Case& c : cases) {
    // The width goes in as configured and comes out as the result, while the height only needs to
    // come out.
    int w = c.w, h = 0;
    clamp_window_aspect_in(&w, &h, c.num, c.den, c.usable_w, c.usable_h);
    EXPECT_EQ(w, c.out_w) << c.name;
    EXPECT_EQ(h, c.out_h) << c.name;
  }
}

// The two masks number their bits separately: 0x1 is the renderer in the restart mask but
// fullscreen in the live mask. In the table each edit touches one field and must raise its bit in
// one mask and nothing in the other.
TEST(HostLiveVideo, ChangeAndRestartBits) {
  // The values are positional, so a field added or moved in the struct must be matched here. Every
  // edit below has to differ from this record, or its bit would not appear.
  const PsxHostVideoSettings base{0, 0, 1, 0, 1, 0, 0, 1000, 1};
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so an edit cannot use the
    // test's variables.
    void (*edit)(PsxHostVideoSettings&);
    uint32_t restart, live;
  } cases[] = {
      {"equal", [](PsxHostVideoSettings&) {}, 0, 0},
      {"scale", [](PsxHostVideoSettings& s) { s.scale = 2; }, 0x2, 0},
      {"render thread", [](PsxHostVideoSettings& s) { s.render_thread = 1; }, 0x4, 0},
      {"present thread", [](PsxHostVideoSettings& s) { s.present_thread = 1; }, 0x4, 0},
      {"renderer", [](PsxHostVideoSettings& s) { s.renderer = 0; }, 0x1, 0},
      {"fullscreen", [](PsxHostVideoSettings& s) { s.fullscreen = 1; }, 0, 0x001},
      {"frame generation", [](PsxHostVideoSettings& s) { s.frame_generation = 1; }, 0, 0x040},
      {"supersample", [](PsxHostVideoSettings& s) { s.supersample_milli = 2000; }, 0, 0x080},
      {"vsync", [](PsxHostVideoSettings& s) { s.vsync = 0; }, 0, 0x100},
  };
  for (const Case& c : cases) {
    PsxHostVideoSettings next = base;
    c.edit(next);
    EXPECT_EQ(psx_host_video_restart_bits(&base, &next), c.restart) << c.name;
    EXPECT_EQ(psx_host_video_live_changes(&base, &next), c.live) << c.name;
  }
  // A new internal resolution depends on the renderer. The last argument says whether it can
  // change live: with 0 the request raises the same restart bit as a new scale, with 1 it raises
  // none.
  PsxHostVideoSettings res = base;
  res.internal_resolution = 1080;
  EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &res, 0), 0x2u) << "a resolution the renderer cannot take live";
  EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &res, 1), 0u);
  // A missing record counts as no change, both when comparing and when applying.
  EXPECT_EQ(psx_host_video_restart_bits(nullptr, &base), 0u);
  EXPECT_EQ(psx_video_apply_live(nullptr), 0u);
}

TEST(HostLiveVideo, ApplyingTheCurrentRecordOnlySavesSettings) {
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  // Forgets the boot record, so the psx_video_current call below is the one that sets it.
  host_video_run_reset();
  g_overlay_settings_path = ctx.exe_dir / "settings.toml";
  // The window width is the key that the save must carry over from the old file, while the
  // renderer is written again from the record.
  write_file(g_overlay_settings_path, "[video]\nrenderer = \"software\"\nwindow_width = 1000\n");
  PsxHostVideoSettings cur{};
  psx_video_current(&cur);
  EXPECT_TRUE(g_video_boot_valid) << "the first record becomes the boot record";
  Captured out;
  // Starts at a value that cannot pass, so the 0 must come from the call.
  uint32_t bits = 99;
  out = capture([&] { bits = psx_video_apply_live(&cur); });
  EXPECT_EQ(bits, 0u);
  // An unchanged resolution must not even be tried, and trying it would print a message.
  EXPECT_FALSE(out.has("internal")) << out.out;
  const TovrikV4::UserSettings s = TovrikV4::load_user_settings(g_overlay_settings_path);
  ASSERT_FALSE(s.parse_failed);
  EXPECT_TRUE(s.has_vsync && s.has_fullscreen && s.has_render_thread && s.has_present_thread);
  EXPECT_EQ(s.renderer, cur.renderer);
  EXPECT_TRUE(s.has_window_width) << "the player's other keys stay";
}

// Saving merges the video keys into what the file already holds. A file that does not parse cannot
// be merged, and writing a new one would lose the player's other sections, so it must stay the
// same byte for byte.
TEST(HostLiveVideo, ABrokenSettingsFileIsNotReplaced) {
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  host_video_run_reset();
  g_overlay_settings_path = ctx.exe_dir / "settings.toml";
  const std::string broken = "[video\nrenderer = \"software\"\n[bios]\npath = \"mine.bin\"\n";
  write_file(g_overlay_settings_path, broken);
  PsxHostVideoSettings cur{};
  psx_video_current(&cur);
  cur.vsync = 0;
  capture([&] { psx_video_apply_live(&cur); });
  EXPECT_EQ(read_file(g_overlay_settings_path), broken);
  EXPECT_EQ(g_video_vsync, 0) << "the live change itself still applies";
}

// With no renderer that can resize live, the request is reported and comes back as restart bit
// 0x2. The query afterwards still gives the old resolution together with the failed mark.
TEST(HostLiveVideo, ResolutionChangeWithoutALiveRendererNeedsARelaunch) {
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  host_video_run_reset();
  PsxHostVideoSettings cur{};
  psx_video_current(&cur);
  PsxHostVideoSettings next = cur;
  next.internal_resolution = 1080;
  Captured out;
  uint32_t bits = 0;
  out = capture([&] { bits = psx_video_apply_live(&next); });
  EXPECT_TRUE(out.has("tovrik: internal resolution change needs a relaunch (live change unavailable)")) << out.out;
  EXPECT_EQ(bits & 0x2u, 0x2u);
  // Each starting value that is checked below differs from the expected one, so the call must
  // really fill it in.
  int request = 7, ss = 0, capable = 7, failed = 0;
  psx_video_resolution_applied(&request, &ss, &capable, &failed);
  EXPECT_EQ(capable, 0);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(request, cur.internal_resolution) << "nothing was applied";
}

// A supersample change alters the render resolution, which must stay put while a netplay session
// runs, so it is held back and bit 0x8 asks for a restart. Vsync is not held back.
TEST(HostLiveVideo, NetplayKeepsTheResolutionAndAsksForARestart) {
  fresh_startup(tovrik_test_dir());
  host_video_run_reset();
  PsxHostVideoSettings cur{};
  psx_video_current(&cur);
  PsxHostVideoSettings next = cur;
  next.supersample_milli = 2000;
  s_netplay_running = 1;
  uint32_t bits = 0;
  const Captured out = capture([&] { bits = psx_video_apply_live(&next); });
  s_netplay_running = 0;
  EXPECT_EQ(bits & 0x8u, 0x8u);
  EXPECT_EQ(g_video_ss_milli, 1000) << "the supersample stays";
  EXPECT_FALSE(out.has("relaunch")) << "no resolution change was tried";
  // Starts again from the current record, so that vsync is the only difference in the second call.
  next = cur;
  next.vsync = 0;
  s_netplay_running = 1;
  bits = psx_video_apply_live(&next);
  s_netplay_running = 0;
  EXPECT_EQ(bits & 0x8u, 0u) << "vsync may change during netplay";
}

// Asking for dynamic resolution is not enough to enable it. Without a renderer that offers a
// ceiling the request is remembered, the feature stays off and forcing a level returns -1.
TEST(HostDynamicResolution, InertWithoutARendererCeiling) {
  fresh_startup(tovrik_test_dir());
  g_video_dynres = 1;
  capture([] { dynres_setup(); });
  EXPECT_EQ(psx_dynres_force(3), -1);
  int enabled = 9, level = 9, floor = 9, ceiling = 9;
  psx_dynres_summary(&enabled, &level, &floor, &ceiling);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(floor, 0);
  char json[2048];
  const int n = psx_dynres_status_json(json, sizeof json);
  ASSERT_GT(n, 0);
  const std::string j(json, size_t(n));
  // Searching backwards from position 0 tests the start of the text. It begins directly with a
  // member and has no opening brace, so the caller supplies the object around it.
  EXPECT_EQ(j.rfind("\"enabled\":0,\"requested\":1,", 0), 0u) << j;
  EXPECT_NE(j.find("\"up_blocked\":{}"), std::string::npos) << j;
  // The result is 0 rather than a shortened length, so a caller never gets half a record.
  EXPECT_EQ(psx_dynres_status_json(json, 8), 0) << "a buffer too small gets nothing";
}

// A bad environment value must not stop the start: each one falls back to a usable setting, and
// most of them print a message that names the variable.
TEST(HostVideoStart, SoftwareScaleIsCappedAndTheEnvironmentIsRead) {
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  g_headless = true;
  g_video_renderer = 0;
  // Eight is above the software maximum of 4, so both the renderer's scale and the stored setting
  // must come down to 4.
  g_video_scale = g_title_scale = 8;
  // These must be set before host_video_start reads them, and each one is out of range or
  // misspelt. FXAA in capitals is refused too, so the mode names are case sensitive, unlike the
  // resolution names.
  ScopedEnv aa("PSX_AA_MODE", "FXAA"), ss("PSX_SUPERSAMPLE", "9"), slots("PSX_PRESENT_THREAD_SLOTS", "0"),
      frames("PSX_RENDER_THREAD_FRAMES", "-1"), strength("PSX_SCANLINE_STRENGTH", "1.5"),
      method("PSX_FRAME_GEN_METHOD", "warp"), ir("PSX_INTERNAL_RESOLUTION", "huge");
  g_title_look.scanline_strength_pct = 25;  // the host look starts from the title's strength
  Captured out;
  int rc = 0;
  out = capture([&] { rc = host_video_start(ctx); });
  EXPECT_EQ(rc, kHostContinue);
  EXPECT_TRUE(out.has("tovrik: supersampling 8x clamped to 4x (software maximum)")) << out.out;
  EXPECT_EQ(gr_scale(), 4);
  EXPECT_EQ(g_video_scale, 4);
  EXPECT_EQ(gr_backend(), 0);
  EXPECT_TRUE(out.has("tovrik: renderer backend requested: software\n")) << out.out;
  EXPECT_TRUE(out.has("tovrik: PSX_AA_MODE=FXAA not understood (off, fxaa, fxaa_hq)")) << out.out;
  // Here -1 means that the environment does not override the anti-aliasing mode.
  EXPECT_EQ(g_video_post_aa_env, -1);
  EXPECT_TRUE(out.has("tovrik: PSX_SUPERSAMPLE=9 not understood (1.0..4.0)")) << out.out;
  EXPECT_TRUE(out.has("tovrik: PSX_INTERNAL_RESOLUTION=huge not understood")) << out.out;
  // This message goes to the error stream, while the others checked here go to standard output.
  EXPECT_TRUE(out.err.find("tovrik: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)") != std::string::npos)
      << out.err;
  // Zero slots and a negative frame count are replaced with 3 and 2 instead of being clamped to
  // the nearest limit.
  EXPECT_EQ(g_present_thread_slots, 3);
  EXPECT_EQ(g_render_thread_frames, 2);
  EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.25f) << "an out-of-range PSX_SCANLINE_STRENGTH keeps it";
  // The title's look is global, so the strength is put back for the tests that follow.
  g_title_look.scanline_strength_pct = 50;
}

// The message names the renderer that was asked for, not the one in use: opengl is still printed,
// while the backend is 0, the software one.
TEST(HostVideoStart, HeadlessAlwaysDrawsInSoftware) {
  HostStartup ctx = fresh_startup(tovrik_test_dir());
  g_headless = true;
  g_video_renderer = 1;
  Captured out = capture([&] { host_video_start(ctx); });
  EXPECT_TRUE(out.has("tovrik: renderer backend requested: opengl (headless)")) << out.out;
  EXPECT_EQ(gr_backend(), 0);
}
