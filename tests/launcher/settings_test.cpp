// The settings rows: every cycle's steps and its values outside the cycle, the gates (one table), the labels the
// rows show, the view-mode and aspect orders, the renderer choice against the record's lists, the mod feature that
// keeps vsync off, and the label enumeration that must leave the real model alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "launcher_settings.h"

using namespace launcher_test;

namespace {

using Given = std::function<void(RecompLauncherCGameInfo&)>;

// A PSX model from the record `given` edits, built in a scratch tree so no side file is read.
struct Model {
  // Declared before the model, so the scratch tree exists before the constructor body runs init
  // and is removed only after the model is gone.
  Scratch scratch;
  LauncherModel m;
  explicit Model(const Given& given = nullptr) {
    RecompLauncherCGameInfo g = psx_info();
    // Calling an empty std::function throws, so a model without edits has to skip the call.
    if (given) given(g);
    // The record is a local that ends with this constructor, so tests change the model or the data
    // the record pointed to, never the record itself. Such data must outlive the model.
    launcher_model_init(&m, nullptr, &g, nullptr);
  }
};

// One row of the table: a starting value, an action and the values expected after each repetition
// of it.
struct CycleCase {
  const char* name;
  Given given;           // record edits before init
  // A pointer to member lets one loop set and check a different field in each row.
  int32_t RecompLauncherCSettings::*field;
  int32_t from;
  // Takes plain model functions directly; setters with a further argument are wrapped in a lambda.
  std::function<void(LauncherModel*)> act;
  std::vector<int32_t> then;  // the value after each act
};

// A value outside a cycle goes to one fixed entry, which need not be the nearest or the next
// larger: interpolation 100 drops to 90, rewind interval 7 jumps to 30, and audio rate 48000 falls
// to 32040.
TEST(LauncherSettings, CyclesStepTheirValuesAndSendOthersToTheNamedEntry) {
  using S = RecompLauncherCSettings;
  // With this offer the vsync cycle gains value 4, so 3 goes to 4 and then to 1. Without it, 3
  // wraps to 1 at once, and a stored 4 goes to 2, Off.
  const auto vrr = [](RecompLauncherCGameInfo& g) { g.vrr_offered = 1; };
  const CycleCase cases[] = {
      {"audio rate 22050 goes to 32000", nullptr, &S::audio_rate, 22050, launcher_model_cycle_freq, {32000}},
      {"audio rate 32040 wraps to 32000", nullptr, &S::audio_rate, 32040, launcher_model_cycle_freq, {32000}},
      {"audio rate 48000 goes to 32040", nullptr, &S::audio_rate, 48000, launcher_model_cycle_freq, {32040}},
      {"interpolation 100 goes to 90", nullptr, &S::interp_fps, 100, launcher_model_cycle_interp_fps, {90}},
      {"interpolation 240 wraps to display refresh", nullptr, &S::interp_fps, 240, launcher_model_cycle_interp_fps,
       {0}},
      {"vsync 0 goes to Off", nullptr, &S::vsync, 0, launcher_model_cycle_vsync, {2}},
      {"vsync 3 wraps to On without VRR", nullptr, &S::vsync, 3, launcher_model_cycle_vsync, {1}},
      {"vsync 3 reaches VRR where offered", vrr, &S::vsync, 3, launcher_model_cycle_vsync, {4, 1}},
      {"vsync 4 without VRR goes to Off", nullptr, &S::vsync, 4, launcher_model_cycle_vsync, {2}},
      {"toggling Adaptive vsync turns it Off", nullptr, &S::vsync, 3, launcher_model_toggle_vsync, {2, 1}},
      {"supersampling 0 counts as 1", nullptr, &S::supersampling, 0, launcher_model_cycle_supersampling, {2}},
      {"supersampling 5 goes to 1", nullptr, &S::supersampling, 5, launcher_model_cycle_supersampling, {1}},
      {"supersampling -1 goes to 2", nullptr, &S::supersampling, -1, launcher_model_cycle_supersampling, {2}},
      {"anti-aliasing 3 goes to Off", nullptr, &S::antialiasing, 3, launcher_model_cycle_aa, {0}},
      {"anti-aliasing steps 0, 2, 4, 8", nullptr, &S::antialiasing, 0, launcher_model_cycle_aa, {2, 4, 8, 0}},
      {"fullscreen -1 goes to Borderless", nullptr, &S::fullscreen, -1, launcher_model_cycle_fullscreen, {1}},
      {"fullscreen 5 goes to Off", nullptr, &S::fullscreen, 5, launcher_model_cycle_fullscreen, {0}},
      {"rewind interval 7 goes to 30", nullptr, &S::rewind_interval, 7, launcher_model_cycle_rewind_interval, {30}},
      {"rewind interval 30 wraps to 1", nullptr, &S::rewind_interval, 30, launcher_model_cycle_rewind_interval, {1}},
      {"rewind depth 75 goes to 100", nullptr, &S::rewind_depth, 75, launcher_model_cycle_rewind_depth, {100}},
      {"window width 1000 goes to 1280", nullptr, &S::window_width, 1000, launcher_model_cycle_window_size, {1280}},
      {"window width 1920 wraps to 960", nullptr, &S::window_width, 1920, launcher_model_cycle_window_size, {960}},
      {"window scale 6 wraps to 1", nullptr, &S::window_scale, 6, launcher_model_cycle_scale, {1}},
      {"screen kind -1 goes to the second kind", nullptr, &S::screen_kind, -1, launcher_model_cycle_screen_kind,
       {1}},
      {"screen kind 3 wraps over the four built-in kinds", nullptr, &S::screen_kind, 3,
       launcher_model_cycle_screen_kind, {0}},
      {"FMV filter 9 goes to Nearest", [](auto& g) { g.fmv_filter_offered = 1; }, &S::fmv_filter, 9,
       launcher_model_cycle_fmv_filter, {1}},
      {"texture filter without a value list flips 0 and 1", nullptr, &S::texture_filter, 0,
       launcher_model_toggle_texture_filter, {1, 0}},
      // Gates: a gated action with its offer off changes nothing; an ungated one changes a hidden row.
      {"gated: vsync without the offer", [](auto& g) { g.vsync_offered = 0; }, &S::vsync, 2,
       launcher_model_cycle_vsync, {2}},
      {"gated: rewind interval without the offer", [](auto& g) { g.rewind_offered = 0; }, &S::rewind_interval, 4,
       launcher_model_cycle_rewind_interval, {4}},
      {"gated: FMV filter without the offer", nullptr, &S::fmv_filter, 2, launcher_model_cycle_fmv_filter, {2}},
      {"gated: run-ahead without the offer", nullptr, &S::run_ahead, 0,
       [](LauncherModel* m) { launcher_model_set_run_ahead(m, 3); }, {0}},
      {"gated: scanline strength without the offer", nullptr, &S::scanline_strength, 20,
       [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 70); }, {20}},
      {"ungated: supersampling without the resolution offer", nullptr, &S::supersampling, 1,
       launcher_model_cycle_supersampling, {2}},
      {"ungated: fullscreen set above 2 is clamped", nullptr, &S::fullscreen, 0,
       [](LauncherModel* m) { launcher_model_set_fullscreen(m, 9); }, {2}},
      {"volume +30 on 90 stops at 100", nullptr, &S::volume, 90,
       [](LauncherModel* m) { launcher_model_volume_delta(m, 30); }, {100}},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each row keeps one row's record edits and settings out of the next.
    Model model(c.given);
    // Written after init and past the setters, so a value outside the range reaches the action
    // unchanged.
    model.m.settings.*c.field = c.from;
    // The value is not reset between steps, so {2, 4, 8, 0} follows one continuous walk through
    // the cycle. For a gated row the expected value equals the starting one.
    for (size_t i = 0; i < c.then.size(); ++i) {
      c.act(&model.m);
      EXPECT_EQ(model.m.settings.*c.field, c.then[i]) << "after step " << i + 1;
    }
  }
}

// The step goes up to the next multiple of 5: 12 gives 15 and 48 gives 50. From 50 upwards it
// wraps to 0, so 77 gives 0 as well. A negative value counts as 0, which is why -3 gives 5.
TEST(LauncherSettings, DeadZoneCycleRoundsPlayerOneAndStoresForPlayersOneAndTwo) {
  const struct {
    int32_t from, to;
  } cases[] = {{48, 50}, {50, 0}, {-3, 5}, {77, 0}, {12, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    Model model;
    model.m.settings.deadzone_pct[0] = c.from;
    // No case expects 33, so player two's old value cannot pass for a stored result. It also shows
    // that player one's value alone decides the step.
    model.m.settings.deadzone_pct[1] = 33;
    launcher_model_cycle_deadzone_pct(&model.m);
    EXPECT_EQ(model.m.settings.deadzone_pct[0], c.to);
    EXPECT_EQ(model.m.settings.deadzone_pct[1], c.to);
  }
}

TEST(LauncherSettings, ScalingFilterAndScanlinesKeepTheirPairs) {
  Model model([](auto& g) {
    g.scaling_filter_offered = 1;
    g.scanlines_offered = 1;
  });
  LauncherModel& m = model.m;
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    // The label is taken before the step, so the first entry is the starting state and the fourth
    // shows the wrap back to Nearest.
    seen.push_back(launcher_model_scaling_filter_label(&m));
    launcher_model_cycle_scaling_filter(&m);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
  // The fourth step above left the filter on Linear, so both flags are set by hand to start from
  // sharp alone.
  m.settings.sharp_filter = 1;
  m.settings.linear_filter = 0;
  launcher_model_toggle_filter(&m);
  EXPECT_EQ(m.settings.linear_filter, 1);
  EXPECT_EQ(m.settings.sharp_filter, 0) << "linear and sharp are never on together";
  // Strength 0 is the special case: turning scanlines on also raises it to 50, and the percentage
  // getter must report the same number.
  m.settings.scanline_strength = 0;
  launcher_model_toggle_scanlines(&m);
  EXPECT_EQ(m.settings.scanlines, 1);
  EXPECT_EQ(m.settings.scanline_strength, 50) << "scanlines turned on at strength 0";
  EXPECT_EQ(launcher_model_scanline_strength_pct(&m), 50);
}

// Labels only read the settings, so a stored value outside the list still needs a text. Some rows
// clamp to an end, such as supersampling 7 to "4x" and fullscreen 7 to "Exclusive"; others show a
// fixed entry, such as vsync 0 as "On".
TEST(LauncherSettings, LabelsOfTheRows) {
  static const char* const kFilterLabels[] = {"Sharp", "Soft"};
  // The model finds the label by value and not by index: 5 is the second value and gives "Soft".
  // The values 3 and 5 are not valid indexes, so mixing the two up would show.
  static const int32_t kFilterValues[] = {3, 5};
  struct LabelCase {
    const char* name;
    std::function<void(LauncherModel&)> set;
    std::function<const char*(const LauncherModel*)> label;
    const char* want;
  };
  // The window rows derive the height from width and aspect, rounding down: 1280 * 3 / 4 is 960,
  // 1280 * 9 / 16 is 720, and 1280 * 9 / 21 is 548.57, shown as 548. Width 0 is treated as 960,
  // which gives 720 at 4:3.
  const LabelCase cases[] = {
      {"1280 at 4:3", [](auto& m) { m.settings.window_width = 1280, m.settings.aspect = 0; },
       launcher_model_window_size_label, "1280 \xC3\x97 960"},
      {"1280 at 16:9", [](auto& m) { m.settings.window_width = 1280, m.settings.aspect = 1; },
       launcher_model_window_size_label, "1280 \xC3\x97 720"},
      {"1280 at 21:9", [](auto& m) { m.settings.window_width = 1280, m.settings.aspect = 2; },
       launcher_model_window_size_label, "1280 \xC3\x97 548"},
      {"width 0 shows 960", [](auto& m) { m.settings.window_width = 0, m.settings.aspect = 0; },
       launcher_model_window_size_label, "960 \xC3\x97 720"},
      {"interpolation 0", [](auto& m) { m.settings.interp_fps = 0; }, launcher_model_interp_fps_label,
       "Display refresh"},
      {"interpolation 144", [](auto& m) { m.settings.interp_fps = 144; }, launcher_model_interp_fps_label, "144 fps"},
      {"vsync 4", [](auto& m) { m.settings.vsync = 4; }, launcher_model_vsync_label, "VRR"},
      {"vsync 0", [](auto& m) { m.settings.vsync = 0; }, launcher_model_vsync_label, "On"},
      {"anti-aliasing 3", [](auto& m) { m.settings.antialiasing = 3; }, launcher_model_aa_label, "On"},
      {"supersampling 7", [](auto& m) { m.settings.supersampling = 7; }, launcher_model_supersampling_label, "4x"},
      {"supersampling 0", [](auto& m) { m.settings.supersampling = 0; }, launcher_model_supersampling_label, "1x"},
      {"an empty device", [](auto& m) { m.settings.audio_device[0] = '\0'; }, launcher_model_audio_device_label,
       "(system default)"},
      {"a named device", [](auto& m) { launcher_model_set_audio_device(&m, "USB DAC"); },
       launcher_model_audio_device_label, "USB DAC"},
      {"an unlisted texture filter shows the first label",
       [](auto& m) {
         // The list goes straight into the model, which keeps only pointers. The arrays are
         // static, so they stay valid and the lambdas can use them without a capture.
         m.texture_filter_labels = kFilterLabels;
         m.texture_filter_values = kFilterValues;
         m.texture_filter_count = 2;
         // 4 lies between the listed 3 and 5 and matches neither, so the first label stands in.
         m.settings.texture_filter = 4;
       },
       launcher_model_texture_filter_label, "Sharp"},
      {"a listed texture filter", [](auto& m) {
         m.texture_filter_labels = kFilterLabels;
         m.texture_filter_values = kFilterValues;
         m.texture_filter_count = 2;
         m.settings.texture_filter = 5;
       },
       launcher_model_texture_filter_label, "Soft"},
      {"rewind depth 75 shows 50", [](auto& m) { m.settings.rewind_depth = 75; }, launcher_model_rewind_depth_label,
       "50"},
      {"rewind interval 30", [](auto& m) { m.settings.rewind_interval = 30; }, launcher_model_rewind_interval_label,
       "30"},
      {"dead zone 80 shows 50%", [](auto& m) { m.settings.deadzone_pct[0] = 80; },
       launcher_model_deadzone_pct_label, "50%"},
      {"fullscreen 7 shows Exclusive", [](auto& m) { m.settings.fullscreen = 7; }, launcher_model_fullscreen_label,
       "Exclusive"},
      {"screen kind 9 shows the last built-in kind", [](auto& m) { m.settings.screen_kind = 9; },
       launcher_model_screen_kind_label, "Trinitron"},
      {"FMV filter 0", [](auto& m) { m.settings.fmv_filter = 0; }, launcher_model_fmv_filter_label, "Bicubic"},
      {"window scale 0", [](auto& m) { m.settings.window_scale = 0; }, launcher_model_scale_label, "1x"},
      {"no layout list", [](auto&) {}, launcher_model_display_layout_label, "Default"},
      {"audio rate", [](auto& m) { m.settings.audio_rate = 44100; }, launcher_model_freq_label, "44100 Hz"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    // Applied after init, so the label function sees the raw value.
    c.set(model.m);
    EXPECT_STREQ(c.label(&model.m), c.want);
  }
  // The label functions checked here accept a null model and return a usable text instead of null.
  EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

// The labels of `act` applied from the model's state, until it is back where it started (at most 8).
std::vector<std::string> walk(LauncherModel& m, void (*act)(LauncherModel*), int steps) {
  // The starting label comes first, so the result holds steps + 1 entries. The view-mode label is
  // recorded even when the action steps the aspect.
  std::vector<std::string> seen = {launcher_model_view_mode_label(&m)};
  // Runs exactly the given number of steps and does not stop when a label repeats, so a caller can
  // ask for one full turn or more.
  for (int i = 0; i < steps; ++i) {
    act(&m);
    seen.push_back(launcher_model_view_mode_label(&m));
  }
  return seen;
}

// Two controls share these settings: the view-mode cycle goes through the aspects and the adaptive
// view, while the aspect cycle steps the aspects alone. Which entries they visit depends on the
// record's mask and flags.
TEST(LauncherSettings, ViewModeAndAspectOrders) {
  using V = std::vector<std::string>;
  {
    SCOPED_TRACE("no aspect choices");
    // Without an aspect mask the widescreen flag supplies the middle entry, and the labels differ
    // from the masked ones: "Native" and "16:9 fixed" here, "4:3 (Native)" and "16:9 (Widescreen)"
    // below.
    Model model([](auto& g) {
      g.widescreen_offered = 1;
      g.adaptive_view_offered = 1;
    });
    EXPECT_EQ(walk(model.m, launcher_model_cycle_view_mode, 3), (V{"Native", "16:9 fixed", "Adaptive", "Native"}));
  }
  {
    SCOPED_TRACE("every mode");
    Model model([](auto& g) {
      // Bit n offers aspect n: 6 is binary 110, so aspects 1 (16:9) and 2 (21:9) are on. Aspect 0,
      // 4:3, needs no bit.
      g.aspect_mask = 6;
      g.adaptive_view_offered = 1;
    });
    EXPECT_EQ(walk(model.m, launcher_model_cycle_view_mode, 4),
              (V{"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}));
    // The label alone would not show whether leaving the adaptive view also put the aspect back to
    // 4:3.
    EXPECT_EQ(model.m.settings.aspect, 0);
  }
  {
    SCOPED_TRACE("21:9 the only extra mode");
    // 4 is bit 2 alone, so the cycle has to skip aspect 1 and alternate between 0 and 2.
    Model model([](auto& g) { g.aspect_mask = 4; });
    EXPECT_EQ(walk(model.m, launcher_model_cycle_aspect, 3),
              (V{"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)", "21:9 (Ultrawide)"}));
    EXPECT_EQ(launcher_model_aspect_offered(&model.m, 1), 0);
    EXPECT_EQ(launcher_model_aspect_offered(&model.m, 2), 1);
  }
  {
    SCOPED_TRACE("16:9 the only extra mode, with the view-mode control and no adaptive view");
    // 2 is bit 1 alone. With no adaptive offer the cycle has two entries and is back at the start
    // after two steps.
    Model model([](auto& g) { g.aspect_mask = 2; });
    EXPECT_EQ(walk(model.m, launcher_model_cycle_view_mode, 2),
              (V{"4:3 (Native)", "16:9 (Widescreen)", "4:3 (Native)"}));
  }
  {
    SCOPED_TRACE("adaptive view in fullscreen holds the aspect");
    Model model([](auto& g) {
      g.aspect_mask = 6;
      g.adaptive_view_offered = 1;
    });
    // The hold takes the adaptive view and fullscreen together. The second half clears only
    // fullscreen, and the aspect then steps from 1 to 2 with the adaptive view still on.
    model.m.settings.adaptive_view = 1;
    model.m.settings.fullscreen = 1;
    model.m.settings.aspect = 1;
    launcher_model_cycle_aspect(&model.m);
    EXPECT_EQ(model.m.settings.aspect, 1);
    model.m.settings.fullscreen = 0;
    launcher_model_cycle_aspect(&model.m);
    EXPECT_EQ(model.m.settings.aspect, 2) << "windowed, the aspect steps";
  }
  {
    SCOPED_TRACE("a zero mask changes nothing");
    Model model;
    // An aspect that is not offered stays as stored; the cycle does not push it back to 0.
    model.m.settings.aspect = 1;
    launcher_model_cycle_aspect(&model.m);
    EXPECT_EQ(model.m.settings.aspect, 1);
  }
}

TEST(LauncherSettings, RendererChoiceFollowsTheRecordsLists) {
  static const char* const kIds[] = {"software", "opengl"};
  // The empty second label tests the fallback to the id.
  static const char* const kIdLabels[] = {"Software", ""};
  // Two labels contain "OpenGL", at indexes 1 and 2, so the fallback below can show that the first
  // match wins.
  static const char* const kLabels[] = {"Software (CPU)", "Hardware (OpenGL 3.3)", "Hardware (OpenGL ES)"};
  {
    SCOPED_TRACE("ids");
    // These blocks pass their own settings to init, which Model does not allow, so they set up the
    // scratch tree themselves before the call.
    Scratch scratch;
    RecompLauncherCGameInfo g = psx_info();
    g.renderer_ids = kIds;
    g.renderer_labels = kIdLabels;
    g.renderer_count = 2;
    g.shader_presets_offered = 1;
    RecompLauncherCSettings s{};
    // The index in the zeroed settings is still 0, Software. With an id list the id decides, so
    // init has to move the index to 1.
    std::strcpy(s.renderer_id, "opengl");
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    EXPECT_EQ(m.settings.renderer, 1);
    EXPECT_STREQ(launcher_model_renderer_label(&m), "opengl") << "an empty label shows the id";
    // Index and id describe the same choice and have to change together; the two checks after this
    // cover both halves.
    launcher_model_toggle_renderer(&m);
    EXPECT_EQ(m.settings.renderer, 0);
    EXPECT_STREQ(m.settings.renderer_id, "software");
    launcher_model_set_renderer_id(&m, "vulkan");
    EXPECT_EQ(m.settings.renderer, 0) << "an id not in the list changes nothing";
    // Choosing a preset does more than store the path: it sets the present mode to 2 and moves the
    // renderer from software, selected just above, back to opengl in both index and id.
    launcher_model_set_shader_path(&m, "/presets/crt.glslp");
    EXPECT_EQ(m.settings.present_mode, 2);
    EXPECT_EQ(m.settings.renderer, 1);
    EXPECT_STREQ(m.settings.renderer_id, "opengl");
    EXPECT_STREQ(m.settings.shader_path, "/presets/crt.glslp");
    // With two renderers the valid indexes are 0 and 1. Index 2 gives an empty text rather than
    // null, so the result can be used as a string.
    EXPECT_STREQ(launcher_model_renderer_label_at(&m, 2), "") << "out of range";
  }
  {
    SCOPED_TRACE("labels without ids, an index outside the list");
    Scratch scratch;
    RecompLauncherCGameInfo g = psx_info();
    g.renderer_labels = kLabels;
    g.renderer_count = 3;
    RecompLauncherCSettings s{};
    // Valid indexes here are 0 to 2 and there is no id to go by, so init searches the labels
    // instead.
    s.renderer = 7;
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    EXPECT_EQ(m.settings.renderer, 1) << "the first label containing OpenGL";
    EXPECT_EQ(launcher_model_renderer_count(&m), 3);
  }
  {
    SCOPED_TRACE("no lists: the built-in pair");
    Model model;
    EXPECT_EQ(launcher_model_renderer_count(&model.m), 2);
    EXPECT_STREQ(launcher_model_renderer_label_at(&model.m, 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(&model.m, 1), "OpenGL");
    // Set by hand so that the toggle's result does not depend on the default init picked.
    model.m.settings.renderer = 0;
    launcher_model_toggle_renderer(&model.m);
    EXPECT_EQ(model.m.settings.renderer, 1);
    EXPECT_EQ(launcher_model_render_pipeline_offered(&model.m), 0) << "the record does not offer it";
  }
}

// A mod provider of three features: the first enabled without forcing vsync off, the second enabled, forcing it
// off and unnamed, the third forcing it off with a name.
struct VsyncProvider {
  static int count(void*) { return 3; }
  // Fills the caller's record for index i. Features 1 and 2 force vsync off, and feature 1 alone
  // has no name, so the first match is also the one that needs the package id.
  static int get(void*, int i, RecompLauncherCModFeature* out) {
    // Clearing the record first leaves the unnamed feature with an empty name instead of whatever
    // the caller's buffer held.
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->package_id, sizeof out->package_id, "pkg.%d", i);
    out->enabled = 1;
    out->vsync_forced_off = i >= 1;
    if (i != 1) std::snprintf(out->name, sizeof out->name, "Feature %d", i);
    return 1;
  }
};

// Feature 0 is enabled but does not force vsync off, so it must be passed over. Feature 1 wins by
// order, although feature 2 has a proper name.
TEST(LauncherSettings, VsyncForcedOffNamesTheFirstEnabledFeatureThatForcesIt) {
  RecompLauncherCModProvider provider{};
  provider.feature_count = VsyncProvider::count;
  provider.feature_get = VsyncProvider::get;
  // The model keeps the provider's address, so the provider is declared first and outlives it.
  Model model([&](auto& g) { g.mods = &provider; });
  EXPECT_STREQ(launcher_model_vsync_forced_off_by(&model.m), "pkg.1") << "an empty name gives the package id";
  // Changed after init and still seen by the model, which shows that the callbacks are read from
  // the provider on each call. Without a getter the answer is null, even though the count still
  // says 3.
  provider.feature_get = nullptr;
  EXPECT_EQ(launcher_model_vsync_forced_off_by(&model.m), nullptr);
}

// Stores a copy of the label, so the pointer need not stay valid after the call. The user pointer
// has to be a vector of strings, because the cast cannot check it.
void collect(const char* label, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(label); }

// The enumeration starts with the current label and goes on by running the action, which changes
// settings. It therefore has to work on a copy of the model, and the byte comparison checks that
// it does.
TEST(LauncherSettings, EachCycleLabelEnumeratesOnACopy) {
  Model model;
  model.m.settings.fullscreen = 1;
  LauncherModel before;
  // A byte copy takes padding along as well, so the memcmp below cannot fail over bytes that plain
  // assignment may leave different.
  std::memcpy(&before, &model.m, sizeof before);
  std::vector<std::string> seen;
  // The return value is the number of labels passed to the callback: from Borderless, value 1, the
  // walk gives three and ends before Borderless would repeat.
  EXPECT_EQ(launcher_model_each_cycle_label(&model.m, launcher_model_cycle_fullscreen, launcher_model_fullscreen_label,
                                            collect, &seen),
            3);
  EXPECT_EQ(seen, (std::vector<std::string>{"Borderless", "Exclusive", "Off"}));
  EXPECT_EQ(std::memcmp(&before, &model.m, sizeof before), 0) << "the real model was touched";

  // The callback appends, so labels from the first walk would otherwise stay at the front.
  seen.clear();
  // 100 is outside the cycle and no later step returns to it, so the walk cannot rely on meeting
  // its starting label again to end. It gives "100 fps", goes on at 90 and finishes with 0,
  // "Display refresh".
  model.m.settings.interp_fps = 100;
  EXPECT_EQ(launcher_model_each_cycle_label(&model.m, launcher_model_cycle_interp_fps,
                                            launcher_model_interp_fps_label, collect, &seen),
            7)
      << "100 is a label of its own before the cycle takes over";
  EXPECT_EQ(seen.front(), "100 fps");
  EXPECT_EQ(seen.back(), "Display refresh");
  // Without an action there is nothing to step, and the result is 0 rather than a count of one for
  // the current label.
  EXPECT_EQ(launcher_model_each_cycle_label(&model.m, nullptr, launcher_model_interp_fps_label, collect, &seen), 0);
}

}  // namespace
