// The DISPLAY section as a player meets it: the test host draws it in a test window of its own inside the real
// frame loop, xdotool points and clicks, and the rows are found on screen: labels by the theme's muted ink at the
// left, controls by the frame fill at the right, combo items by their text inside the open popup, and the
// settings the player left by the host's report at exit. Widths of texts come from the host, which measures them
// with the launcher's own font. Test thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "launcher_theme.h"
#include "support/fake_zenity.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

const LauncherTheme kTh = launcher_theme_by_name("psx");
const Rgb kMuted = rgb01(kTh.text_dim.r, kTh.text_dim.g, kTh.text_dim.b);
const Rgb kText = rgb01(kTh.text.r, kTh.text.g, kTh.text.b);
const Rgb kFrame = rgb01(kTh.button.r, kTh.button.g, kTh.button.b);
const Rgb kPopup = rgb01(kTh.panel_bg.r, kTh.panel_bg.g, kTh.panel_bg.b);
const Rgb kCheck = rgb01(kTh.accent_alt.r, kTh.accent_alt.g, kTh.accent_alt.b);
const Rgb kWarn = rgb01(kTh.amber.r, kTh.amber.g, kTh.amber.b);
// A disabled control's fill: the frame at the style's disabled alpha (0.6) over the window's background.
const Rgb kFrameDisabled = rgb01(kTh.button.r * 0.6f + kTh.window_bg.r * 0.4f, kTh.button.g * 0.6f + kTh.window_bg.g * 0.4f,
                                 kTh.button.b * 0.6f + kTh.window_bg.b * 0.4f);
constexpr int kShotW = 1100, kShotH = 880;
// The test window of the cases that look for tooltips.
constexpr Box kSection{0, 0, 720, kShotH};

// The host copied with the launcher's assets into a scratch folder (where a test may add assets/shaders or
// mods), run there with the display scenario.
struct DisplayHost : HostRun {
  fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  DisplayHost() {
    fs::copy_file(host_path(), dir / "launcher_views_host", fs::copy_options::overwrite_existing);
    fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  bool run(std::vector<std::string> keys, const std::vector<std::string>& env = {}) {
    return start("display", keys, env, (dir / "launcher_views_host").string(), dir.string()) && window() != 0;
  }
  // What the host reported on its standard error: "[host] <key>=<value>" pairs of every line.
  std::map<std::string, std::string> report() const {
    std::map<std::string, std::string> out;
    static const std::regex kv(R"(([A-Za-z_]+)=([^ \n]*))");
    std::istringstream in(output());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("[host] ", 0) == 0)
        for (std::sregex_iterator it(line.begin(), line.end(), kv), end; it != end; ++it) out[(*it)[1]] = (*it)[2];
    return out;
  }
  // The widths the host measured ("[host] text_w <label>=<w>"), by label.
  std::map<std::string, int> widths() const {
    std::map<std::string, int> out;
    std::istringstream in(output());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("[host] text_w ", 0) == 0) {
        const size_t eq = line.rfind('=');
        out[line.substr(14, eq - 14)] = std::atoi(line.c_str() + eq + 1);
      }
    return out;
  }
  // Closes the window and waits for the host's exit (2: quit).
  int close() {
    request_close(display(), window());
    return finish();
  }
};

// Runs of rows holding ink of `colour` inside `r`, split where 3 rows or more hold none: text lines.
std::vector<Box> bands(const Shot& s, const Box& r, const Rgb& colour, int tol) {
  std::vector<Box> out;
  int gap = 99;
  for (int y = r.y; y < r.y + r.h; ++y) {
    int x0 = -1, x1 = -1;
    for (int x = r.x; x < r.x + r.w; ++x)
      if (near(s.at(x, y), colour, tol)) {
        if (x0 < 0) x0 = x;
        x1 = x;
      }
    if (x0 < 0) {
      ++gap;
      continue;
    }
    if (gap >= 3 || out.empty()) {
      out.push_back({x0, y, x1 - x0 + 1, 1});
    } else {
      Box& b = out.back();
      const int right = std::max(b.x + b.w, x1 + 1);
      b.x = std::min(b.x, x0);
      b.w = right - b.x;
      b.h = y - b.y + 1;
    }
    gap = 0;
  }
  return out;
}

// The label lines of the section: muted ink left of `x_end` (the left half of the test window), below the caption.
// A control's antialiased text may pass for muted ink, so the region stops short of the controls.
std::vector<Box> label_rows(const Shot& s, int width, int x_end = 0) {
  return bands(s, {0, 50, x_end ? x_end : width / 2, kShotH - 50}, kMuted, 24);
}

// The control on the row of `label`: the frame fill's extent on the label's middle line, right of the label.
Box control_of(const Shot& s, const Box& label, int width, const Rgb& fill = kFrame) {
  const int y = label.y + label.h / 2;
  int x0 = -1, x1 = -1;
  // The control's fill, its text's columns aside, has no gaps wider than a few pixels: a wider one ends it (a
  // control of the dashboard behind the section's window may lie further along the row).
  for (int x = label.x + label.w + 1; x < width + 200 && x < kShotW; ++x)
    if (near(s.at(x, y), fill, 3)) {
      if (x0 < 0) x0 = x;
      x1 = x;
    } else if (x1 >= 0 && x - x1 > 24) {
      break;
    }
  if (x0 < 0) return {};
  int y0 = y, y1 = y;
  while (y0 > 0 && near(s.at(x0 + 2, y0 - 1), fill, 3)) --y0;
  while (y1 < kShotH && near(s.at(x0 + 2, y1 + 1), fill, 3)) ++y1;
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The text lines of the popup an open combo `c` shows below itself.
std::vector<Box> popup_items(const Shot& s, const Box& c) {
  int bottom = c.y + c.h;
  while (bottom < kShotH && (near(s.at(c.x + 3, bottom + 1), kPopup, 4) || bottom < c.y + c.h + 3)) ++bottom;
  return bands(s, {c.x, c.y + c.h + 1, c.w, bottom - (c.y + c.h)}, kText, 40);
}

std::string text(const Box& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

// The text a control shows: its one line of text ink (a combo's arrow square, drawn in the text colour too, left
// out).
Box preview(const Shot& s, Box control, bool combo = true) {
  if (combo) control.w -= control.h;
  const std::vector<Box> lines = bands(s, control, kText, 40);
  return lines.size() == 1 ? lines[0] : Box{};
}

bool move(HostRun& host, int x, int y) {
  return xdotool({"mousemove", "--window", host.id(), std::to_string(x), std::to_string(y)});
}
// Points at (x, y), lets it rest (ImGui presses what it already hovers) and clicks. The pointer stays: moved on
// at once, its motion may reach the launcher in the frame of the click and carry the press elsewhere.
bool click(HostRun& host, int x, int y) {
  if (!move(host, x, y)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return xdotool({"click", "1"});
}
bool click(HostRun& host, const Box& b) { return click(host, b.x + b.w / 2, b.y + b.h / 2); }

// Points at (x, y) and tells whether a tooltip comes up inside `region`: the popup fill grows by a patch there
// (disabled controls, faded toward the background, have that colour too, so it is counted against the picture
// with the pointer parked first). `timeout_ms` bounds the wait; a shown tooltip ends it at once.
bool tooltip_at(HostRun& host, const Box& region, int x, int y, int timeout_ms = 10000) {
  move(host, 1000, 500);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int baseline = 0;
  {
    Shot s(host.display(), host.window(), region.x, region.y, region.w, region.h);
    baseline = s.count(kPopup, 3);
  }
  move(host, x, y);
  return host.await(region, [&](const Shot& s) { return s.count(kPopup, 3) > baseline + 400; }, timeout_ms);
}

// Waits until the section shows `n` label lines; them.
std::vector<Box> await_rows(HostRun& host, size_t n, int width, int x_end = 0) {
  std::vector<Box> rows;
  host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    rows = label_rows(s, width, x_end);
    return rows.size() == n;
  });
  return rows;
}

// A line's ink is its text's advance less the side bearings and the faint antialiased rims.
bool ink_fits(const Box& ink, int advance) { return ink.w <= advance && ink.w >= advance - 6; }

std::string rows_text(const std::vector<Box>& rows) {
  std::string out;
  for (const Box& b : rows) out += text(b) + "; ";
  return out;
}

TEST(DisplaySection, ThisTitlesRowsEndOnTheContentEdgeAndTheRendererPickAddsThePipelineRows) {
  DisplayHost host;
  const std::string labels = "Window size|Renderer|Render thread|Present thread|Fullscreen|VSync|On";
  ASSERT_TRUE(host.run({"offers=psx", "width=720", "measure=" + labels, "set=render_thread:1"}));
  std::vector<Box> rows = await_rows(host, 4, 720);
  ASSERT_EQ(rows.size(), 4u) << rows_text(rows);
  int content_right = 0;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    // The row text boxes top to bottom are the four labels, each muted and left-aligned.
    for (const Box& b : rows) EXPECT_LE(b.x, 30) << text(b);
    // Every control ends on the content edge (the host reports it once it has drawn).
    for (const Box& b : rows) {
      const Box c = control_of(s, b, 720);
      ASSERT_FALSE(c.empty()) << "no control beside " << text(b);
      if (!content_right) content_right = c.x + c.w;
      EXPECT_EQ(c.x + c.w, content_right) << text(c);
    }
    s.save_ppm((host.dir / "section.ppm").string());
  }
  EXPECT_NEAR(content_right, 720 - 24, 1) << "the window's content edge";
  Box vsync_preview;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    vsync_preview = preview(s, control_of(s, rows[3], 720));
  }

  // Renderer: the second row. Its popup lists the two renderers; the second is OpenGL.
  Shot before(host.display(), host.window(), 0, 0, kShotW, kShotH);
  const Box renderer = control_of(before, rows[1], 720);
  ASSERT_TRUE(click(host, renderer));
  std::vector<Box> items;
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    items = popup_items(s, renderer);
    return items.size() == 2;
  })) << rows_text(items);
  ASSERT_TRUE(click(host, items[1]));
  rows = await_rows(host, 6, 720);
  ASSERT_EQ(rows.size(), 6u) << "Render thread and Present thread after Renderer: " << rows_text(rows);

  // VSync, the last row, lists Off, On, Adaptive and VRR; picking the first stores Off.
  Shot after(host.display(), host.window(), 0, 0, kShotW, kShotH);
  const Box vsync = control_of(after, rows[5], 720);
  ASSERT_TRUE(click(host, vsync));
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    items = popup_items(s, vsync);
    return items.size() == 4;
  })) << rows_text(items);
  ASSERT_TRUE(click(host, items[0]));
  // The popup closes in the frame after the pick: only then has the setter run.
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) { return popup_items(s, vsync).empty(); }));
  ASSERT_EQ(host.close(), 2) << host.output();

  const auto w = host.widths();
  const char* names[] = {"Window size", "Renderer", "Render thread", "Present thread", "Fullscreen", "VSync"};
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(ink_fits(rows[i], w.at(names[i]))) << names[i] << " " << text(rows[i]);
  EXPECT_TRUE(ink_fits(vsync_preview, w.at("On"))) << "VSync previews On: " << text(vsync_preview);
  const auto r = host.report();
  EXPECT_EQ(r.at("renderer"), "1");
  EXPECT_EQ(r.at("vsync"), "2") << "Off";
  EXPECT_NEAR(content_right, std::stoi(r.at("content_right")), 1);
}

TEST(DisplaySection, RowKitKeepsItsMinimumWidthExplainsItsLabelsAndPreviewsAnUnlistedValueEmpty) {
  DisplayHost host;
  ASSERT_TRUE(host.run({"offers=psx", "width=260", "kit=1", "measure=Fullscreen"}));
  std::vector<Box> rows = await_rows(host, 6, 260, 100);  // four display rows, Volume, Sample
  ASSERT_EQ(rows.size(), 6u) << rows_text(rows);
  Box full;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    // A narrow window: the Fullscreen combo keeps 150 px, starts 16 px after its label and overflows the edge.
    full = control_of(s, rows[2], 260);
    // It overflows the content edge, up to where the window clips it.
    EXPECT_GT(full.x + full.w, 260 - 24) << text(full);
    // The unlisted value previews nothing.
    EXPECT_TRUE(preview(s, control_of(s, rows[5], 260)).empty());
  }
  // "Volume" explains itself when its label is hovered; "Window size" has no explanation.
  const Box narrow{0, 0, 260, kShotH};
  EXPECT_TRUE(tooltip_at(host, narrow, rows[4].x + 5, rows[4].y + rows[4].h / 2)) << "Volume's tooltip";
  EXPECT_FALSE(tooltip_at(host, narrow, rows[0].x + 5, rows[0].y + rows[0].h / 2, 1200)) << "a label outside the table";
  ASSERT_EQ(host.close(), 2) << host.output();
  const auto r = host.report();
  EXPECT_EQ(r.at("combo_result"), "7") << "the unchanged current value";
  // 16 px after the label's advance, which begins at the content's left edge.
  EXPECT_NEAR(full.x, 24 + host.widths().at("Fullscreen") + 16, 1) << text(full) << " after " << text(rows[2]);
}

TEST(DisplaySection, CompactLayoutAndItsWindowScaleCombo) {
  struct Case {
    const char* name;
    std::string set;
    const char* shown;  // the preview's text
    const char* stored;
    const char* vsync;  // set and shown as a checkbox, null: not offered
    bool ticked;
  } cases[] = {
      {"a stored 0 shows 1x and stores 1", "window_scale:0", "1x", "1", nullptr, false},
      // Its first frame previews nothing (an unlisted value, as the row kit's case shows) and stores 6, which every
      // later frame shows.
      {"a stored 9 is 6 after the first frame", "window_scale:9", "6x", "6", nullptr, false},
      {"VSync off: the checkbox is clear", "window_scale:3|vsync:2", "3x", "3", "2", false},
      {"VSync adaptive: ticked", "window_scale:3|vsync:3", "3x", "3", "3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayHost host;
    std::vector<std::string> keys = {"offers=none", "width=720", "set=" + c.set, "measure=1x|3x|6x"};
    if (c.vsync) keys.push_back("vsync_offered=1");
    ASSERT_TRUE(host.run(keys));
    const size_t n = c.vsync ? 4 : 3;  // Window scale, Fullscreen, Linear filtering (, VSync)
    std::vector<Box> rows = await_rows(host, n, 720);
    ASSERT_EQ(rows.size(), n) << rows_text(rows);
    // The first frame may preview nothing (a stored 9 above), and a slow machine may still show it: the preview is
    // read once it shows a text, then measured.
    Box shown, check;
    EXPECT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
      shown = preview(s, control_of(s, rows[0], 720));
      return !shown.empty();
    }, 60000)) << "the window scale previews nothing";
    {
      Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
      if (c.vsync) {
        check = control_of(s, rows[3], 720);
        EXPECT_NEAR(check.w, check.h, 4) << "a checkbox: " << text(check);
        Shot box(host.display(), host.window(), check.x, check.y, check.w, check.h);
        EXPECT_EQ(box.count(kCheck, 40) > 10, c.ticked);
      }
    }
    ASSERT_EQ(host.close(), 2) << host.output();
    EXPECT_TRUE(ink_fits(shown, host.widths().at(c.shown))) << text(shown);
    EXPECT_EQ(host.report().at("window_scale"), c.stored);
    if (c.vsync) {
      EXPECT_EQ(host.report().at("vsync"), c.vsync) << "a look changes nothing";
    }
  }
}

// Waits until two shots in a row show the same number of label lines (at least `least`); them.
std::vector<Box> settled_rows(HostRun& host, size_t least, int width) {
  std::vector<Box> rows;
  size_t last = 0;
  host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    rows = label_rows(s, width);
    const bool same = rows.size() >= least && rows.size() == last;
    last = rows.size();
    return same;
  });
  return rows;
}

TEST(DisplaySection, RenderThreadOffGreysItsChildrenInTheSameFrameAndKeepsTheirValues) {
  struct Case {
    const char* offers;
    size_t greyed;  // Present thread, and Smooth motion where the record shows it
  } cases[] = {{"psx", 1}, {"all", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offers);
    DisplayHost host;
    ASSERT_TRUE(host.run({std::string("offers=") + c.offers, "width=720",
                          "set=renderer:1|render_thread:1|present_thread:1|smooth_motion:1|rewind_enabled:1"}));
    std::vector<Box> rows = settled_rows(host, 6, 720);
    const size_t before = rows.size();
    ASSERT_GE(before, 6u) << rows_text(rows);
    Box render;
    {
      Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
      render = control_of(s, rows[2], 720);  // Window size, Renderer, Render thread
    }
    ASSERT_TRUE(click(host, render));
    // The children's labels leave the muted ink: they are drawn faded now.
    rows = await_rows(host, before - c.greyed, 720);
    ASSERT_EQ(rows.size(), before - c.greyed) << rows_text(rows);
    ASSERT_EQ(host.close(), 2) << host.output();
    const auto r = host.report();
    EXPECT_EQ(r.at("render_thread"), "0");
    EXPECT_EQ(r.at("present_thread"), "1") << "kept";
    EXPECT_EQ(r.at("smooth_motion"), "1") << "kept";
  }
}

TEST(DisplaySection, FullscreenItemsSetOffBorderlessAndExclusive) {
  DisplayHost host;
  ASSERT_TRUE(host.run({"offers=psx", "width=720", "measure=Off|Borderless|Exclusive"}));
  std::vector<Box> rows = await_rows(host, 4, 720);
  ASSERT_EQ(rows.size(), 4u) << rows_text(rows);
  Box combo;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    combo = control_of(s, rows[2], 720);
  }
  std::vector<Box> shown;
  Box last;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    last = preview(s, combo);  // Off
  }
  for (int item : {2, 1, 0}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(click(host, combo));
    std::vector<Box> items;
    ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
      items = popup_items(s, combo);
      return items.size() == 3;
    })) << rows_text(items);
    ASSERT_TRUE(click(host, items[size_t(item)]));
    // Each pick differs from the one before it: the preview changes once the setter ran.
    Box p;
    host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
      p = preview(s, combo);
      return popup_items(s, combo).empty() && !p.empty() && std::abs(p.w - last.w) > 2;
    });
    shown.push_back(p);
    last = p;
  }
  ASSERT_EQ(host.close(), 2) << host.output();
  EXPECT_EQ(host.report().at("fullscreen"), "0");
  const auto w = host.widths();
  EXPECT_TRUE(ink_fits(shown[0], w.at("Exclusive"))) << text(shown[0]);
  EXPECT_TRUE(ink_fits(shown[1], w.at("Borderless"))) << text(shown[1]);
  EXPECT_TRUE(ink_fits(shown[2], w.at("Off"))) << text(shown[2]);
}

TEST(DisplaySection, VsyncWithoutVrrListsThreeAndPreviewsAStoredVrr) {
  DisplayHost host;
  // The model repairs a stored 4 without VRR at its start: the 4 comes later (a record whose offer changed).
  ASSERT_TRUE(host.run({"offers=psx", "width=720", "vrr=0", "late_set=vsync:4", "measure=VRR"}));
  std::vector<Box> rows = await_rows(host, 4, 720);
  ASSERT_EQ(rows.size(), 4u) << rows_text(rows);
  Box combo, shown;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    combo = control_of(s, rows[3], 720);
    shown = preview(s, combo);
  }
  ASSERT_TRUE(click(host, combo));
  std::vector<Box> items;
  EXPECT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    items = popup_items(s, combo);
    return items.size() == 3;
  })) << rows_text(items);
  {
    Shot s(host.display(), host.window(), combo.x, combo.y + combo.h, combo.w, items.back().y + 20 - combo.y - combo.h);
    const Rgb marked = rgb01(kTh.selection.r, kTh.selection.g, kTh.selection.b);
    // A marked item fills its whole line (some thousand pixels); the popup's rims hold a few of the colour.
    EXPECT_LT(s.count(marked, 3), 300) << "no item marked";
  }
  ASSERT_EQ(host.close(), 2) << host.output();
  EXPECT_TRUE(ink_fits(shown, host.widths().at("VRR"))) << text(shown);
  EXPECT_EQ(host.report().at("vsync"), "4");
}

// A package in the program's mods folder whose feature forces vsync off, enabled by default.
void write_vsync_package(const fs::path& dir) {
  const fs::path m = dir / "mods" / "installed" / "test.steady" / "1.0.0" / "manifest.toml";
  fs::create_directories(m.parent_path());
  std::ofstream(m) << "format_version = 11\nid = \"test.steady\"\nversion = \"1.0.0\"\nname = \"Steady\"\n\n"
                      "[[target]]\ngame_id = \"DEMO-00001\"\n\n[[feature]]\nid = \"rate\"\nname = \"Steady rate\"\n"
                      "default_enabled = true\nvsync = \"off\"\n";
}

TEST(DisplaySection, ModForcingVsyncOffReplacesTheComboUntilItsFeatureIsOff) {
  DisplayHost host;
  write_vsync_package(host.dir);
  const std::string gate = (host.dir / "feature_off").string();
  const std::string named = "Off while this mod is on: Steady rate";
  ASSERT_TRUE(host.run({"offers=psx", "width=720", "mods_root=" + (host.dir / "mods").string(), "package=test.steady",
                        "feature=rate", "feature_off=" + gate, "measure=" + named + "|On"}));
  // Window size, Renderer, Fullscreen, VSync, and the line naming the feature.
  std::vector<Box> rows = await_rows(host, 5, 720);
  ASSERT_EQ(rows.size(), 5u) << rows_text(rows);
  Box named_line = rows[4];
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    const Box combo = control_of(s, rows[3], 720);
    EXPECT_TRUE(preview(s, combo).empty()) << "the disabled Off is drawn faded";
  }
  std::ofstream(gate) << "off\n";
  rows = await_rows(host, 4, 720);
  ASSERT_EQ(rows.size(), 4u) << rows_text(rows);
  Box shown;
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    shown = preview(s, control_of(s, rows[3], 720));
    return !shown.empty();
  }));
  ASSERT_EQ(host.close(), 2) << host.output();
  const auto w = host.widths();
  EXPECT_TRUE(ink_fits(named_line, w.at(named))) << text(named_line);
  EXPECT_TRUE(ink_fits(shown, w.at("On"))) << "the stored value again: " << text(shown);
  EXPECT_EQ(host.report().at("vsync"), "1") << "unchanged";
}


TEST(DisplaySection, FullLayoutOverEveryOffer) {
  const std::string hd = "/x/packs/HD/";
  // Muted label lines (greyed rows are fainter and not counted): Window size, Renderer, Internal resolution,
  // Fullscreen, Aspect ratio, Antialiasing, FMV filtering, Shader, Scanlines, Frame interpolation, Presentation
  // target, VSync, Rewind, Rewind buffer, Rewind interval and the HD folder's tail.
  enum { kFmv = 6, kScanlines = 8, kRewind = 12, kHdTail = 15 };
  DisplayHost host;
  ASSERT_TRUE(host.run({"offers=all", "width=720", "measure=HD/|Nearest",
                        "set=renderer:2|scanlines:0|rewind_enabled:1|frame_interpolation:1|hdpack_dir:" + hd}));
  std::vector<Box> rows = await_rows(host, 16, 720);
  ASSERT_EQ(rows.size(), 16u) << rows_text(rows);
  Box hd_tail;
  Box fmv, scan, rewind;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    fmv = control_of(s, rows[kFmv], 720, kFrameDisabled);
    EXPECT_NEAR(fmv.x + fmv.w, 720 - 24, 1) << "the disabled FMV button: " << text(fmv);
    scan = control_of(s, rows[kScanlines], 720);
    rewind = control_of(s, rows[kRewind], 720);
    // The tail follows the checkbox's own label, whose white ink's rims may pass for muted: measured after it.
    const Box row = rows[kHdTail];
    const Box own = Shot(host.display(), host.window(), 0, row.y - 4, 360, row.h + 8).ink(kText, 40);
    const int from = own.x + own.w + 4;
    // The slash is thin: its rims are all the ink it has.
    hd_tail = Shot(host.display(), host.window(), from, row.y - 4, 360 - from, row.h + 8).ink(kMuted, 60);
    EXPECT_TRUE(preview(s, fmv, false).empty()) << "Nearest is drawn faded";
  }
  // Antialiasing off: FMV filtering cannot be clicked and says why at once.
  ASSERT_TRUE(click(host, fmv));
  EXPECT_TRUE(tooltip_at(host, kSection, fmv.x + 10, fmv.y + fmv.h / 2)) << "the disabled FMV row's explanation";
  ASSERT_TRUE(move(host, 1000, 500));
  // Scanlines on: the strength row in the same frame (one more line); Rewind off: its two rows greyed.
  ASSERT_TRUE(click(host, scan));
  rows = await_rows(host, 17, 720);
  EXPECT_EQ(rows.size(), 17u) << "Scanline strength: " << rows_text(rows);
  ASSERT_TRUE(click(host, rewind.x + rewind.w / 2, rewind.y + rewind.h / 2 + (rows.size() == 17 ? 42 : 0)));
  rows = await_rows(host, 15, 720);
  EXPECT_EQ(rows.size(), 15u) << "Rewind buffer and interval greyed: " << rows_text(rows);
  ASSERT_EQ(host.close(), 2) << host.output();
  const auto w = host.widths();
  EXPECT_TRUE(ink_fits(hd_tail, w.at("HD/"))) << "the last named component and its separator: " << text(hd_tail);
  const auto r = host.report();
  EXPECT_EQ(r.at("fmv_filter"), "4") << "unchanged";
  EXPECT_EQ(r.at("hdpack_dir"), hd);
}

TEST(DisplaySection, FrameInterpolationHidesOnTheFirstRendererAndFmvCyclesWithoutTheAntialiasingOffer) {
  {
    SCOPED_TRACE("renderer 0: no Frame interpolation or Presentation target");
    DisplayHost host;
    ASSERT_TRUE(host.run({"offers=all", "width=720", "set=renderer:0|rewind_enabled:1|frame_interpolation:1"}));
    std::vector<Box> rows = await_rows(host, 14, 720);
    EXPECT_EQ(rows.size(), 14u) << rows_text(rows);
    ASSERT_EQ(host.close(), 2) << host.output();
  }
  SCOPED_TRACE("no antialiasing offer: the FMV button cycles");
  DisplayHost host;
  ASSERT_TRUE(host.run({"offers=all", "width=720", "no_aa=1", "set=renderer:0|rewind_enabled:1"}));
  // Window size, Renderer, Internal resolution, Fullscreen, Aspect ratio, FMV filtering, ...
  std::vector<Box> rows = await_rows(host, 13, 720);
  ASSERT_EQ(rows.size(), 13u) << rows_text(rows);
  Box fmv, before;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    fmv = control_of(s, rows[5], 720);
    before = preview(s, fmv, false);
    EXPECT_FALSE(before.empty()) << "an active button";
  }
  ASSERT_TRUE(click(host, fmv));
  EXPECT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    const Box now = preview(s, fmv, false);
    return !now.empty() && std::abs(now.w - before.w) > 2;
  })) << "the label moved on";
  ASSERT_EQ(host.close(), 2) << host.output();
  EXPECT_EQ(host.report().at("fmv_filter"), "1") << "bicubic steps on to nearest";
}

TEST(DisplaySection, AspectTagCarriesTheTooltipAndTheRecordsLabelsCycleInOrder) {
  DisplayHost host;
  ASSERT_TRUE(host.run({"offers=all", "width=720", "experimental=1", "set=renderer:0|rewind_enabled:1",
                        "measure=Original|Stretched|Ultra|EXPERIMENTAL|Aspect ratio"}));
  std::vector<Box> rows = await_rows(host, 14, 720);
  ASSERT_EQ(rows.size(), 14u) << rows_text(rows);
  const Box& label = rows[4];
  Box button, tag;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    button = control_of(s, label, 720);
    const int y = label.y - 8, h = label.h + 16;
    tag = Shot(host.display(), host.window(), button.x + button.w, y, 720 - button.x - button.w, h).ink(kWarn, 40);
  }
  ASSERT_FALSE(tag.empty()) << "EXPERIMENTAL in the warning colour";
  // Hovering the button shows nothing; hovering the tag shows the record's tooltip.
  EXPECT_FALSE(tooltip_at(host, kSection, button.x + 5, button.y + button.h / 2, 1500)) << "the button has none";
  EXPECT_TRUE(tooltip_at(host, kSection, tag.x + tag.w / 2, tag.y + tag.h / 2)) << "the tag's tooltip";
  ASSERT_TRUE(move(host, 1000, 500));
  std::vector<Box> shown;
  for (int i = 0; i < 3; ++i) {
    Box p;
    host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
      p = preview(s, button, false);
      return !p.empty() && (shown.empty() || std::abs(p.w - shown.back().w) > 2);
    });
    shown.push_back(p);
    ASSERT_TRUE(click(host, button));
  }
  // Round to the first label again before closing: the third click has run.
  EXPECT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    const Box p = preview(s, button, false);
    return !p.empty() && std::abs(p.w - shown.back().w) > 2 && std::abs(p.w - shown.front().w) <= 1;
  }));
  ASSERT_EQ(host.close(), 2) << host.output();
  const auto w = host.widths();
  EXPECT_TRUE(ink_fits(shown[0], w.at("Original"))) << text(shown[0]);
  EXPECT_TRUE(ink_fits(shown[1], w.at("Stretched"))) << text(shown[1]);
  EXPECT_TRUE(ink_fits(shown[2], w.at("Ultra"))) << text(shown[2]);
  // Button and tag together end on the content edge, the tag 8 px after the button.
  EXPECT_NEAR(tag.x - (button.x + button.w), 8, 3) << text(tag) << " after " << text(button);
  EXPECT_NEAR(tag.x + tag.w, 720 - 24, 3) << text(tag);
  EXPECT_EQ(host.report().at("aspect"), "0") << "three clicks go round";
}

// The contiguous runs of `fill` on line y from x0 to x1: the buttons and combos of a row, read above their text.
std::vector<Box> runs(const Shot& s, int y, int x0, int x1, const Rgb& fill) {
  std::vector<Box> out;
  for (int x = x0; x < x1; ++x) {
    if (!near(s.at(x, y), fill, 3)) continue;
    const int start = x;
    while (x < x1 && near(s.at(x, y), fill, 3)) ++x;
    if (x - start > 20) out.push_back({start, y, x - start, 1});
  }
  return out;
}

// The Shader row over a scratch assets/shaders: the label row's combo and its three buttons found above their text,
// the combo's box grown to its full height.
struct ShaderRow {
  Box combo, browse, folder, clear;
  bool clear_enabled = false;
};
ShaderRow shader_row(const Shot& s, const Box& label) {
  ShaderRow r;
  const int y = label.y - 3;
  // From the label's start: the preview's ink may join the label's line, but neither reaches this high.
  std::vector<Box> on = runs(s, y, label.x, 720, kFrame);
  std::vector<Box> off = runs(s, y, label.x, 720, kFrameDisabled);
  if (on.empty()) return r;
  int top = y, bottom = y;
  while (top > 0 && near(s.at(on[0].x + 4, top - 1), kFrame, 3)) --top;
  while (bottom < kShotH && near(s.at(on[0].x + 4, bottom + 1), kFrame, 3)) ++bottom;
  r.combo = {on[0].x, top, on[0].w, bottom - top + 1};
  if (on.size() >= 3) r.browse = on[1], r.folder = on[2];
  r.clear_enabled = on.size() >= 4;
  r.clear = r.clear_enabled ? on[3] : off.empty() ? Box{} : off.back();
  return r;
}

constexpr int kShaderRow = 7;  // offers=all on the first renderer: the eighth label line

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "// preset\n";
}

TEST(ShaderPresets, TheListNamesSortsAndSkipsAsThePlayerSeesItAndAPickStoresARelativePath) {
  DisplayHost host;
  const fs::path root = host.dir / "assets" / "shaders";
  for (const char* f : {"_x.glsl", ".hidden/h.glsl", "_old/y.glsl", "A.GLSL", "crt/royale-fast.glslp", "a.glsl",
                        "a.glslp", "1b.glsl", "BB.glsl", "Ba.glsl", "notes.txt"})
    touch(root / f);
  ASSERT_TRUE(host.run({"offers=all", "width=720", "set=renderer:0|rewind_enabled:1",
                        "measure=None|1b|A|BB|Ba|Crt Royale Fast"}));
  std::vector<Box> rows = await_rows(host, 14, 720);
  ASSERT_EQ(rows.size(), 14u) << rows_text(rows);
  ShaderRow row;
  Box none_shown;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    row = shader_row(s, rows[kShaderRow]);
    ASSERT_FALSE(row.combo.empty());
    none_shown = preview(s, row.combo);
  }
  EXPECT_FALSE(row.clear_enabled) << "Clear is disabled without a stored path";
  ASSERT_TRUE(click(host, row.combo));
  std::vector<Box> items;
  EXPECT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    items = popup_items(s, row.combo);
    return items.size() == 8;
  })) << rows_text(items);
  ASSERT_EQ(items.size(), 8u) << rows_text(items);
  ASSERT_TRUE(click(host, items[7]));
  // A preset switches to the renderer that draws it, the second: its Render thread and Frame interpolation rows
  // come in (Present thread and Smooth motion greyed, the render thread being off).
  rows = await_rows(host, 16, 720);
  EXPECT_EQ(rows.size(), 16u) << rows_text(rows);
  ASSERT_EQ(host.close(), 2) << host.output();
  const auto w = host.widths();
  EXPECT_TRUE(ink_fits(none_shown, w.at("None"))) << text(none_shown);
  const char* order[] = {"None", "1b", "A", "A", "A", "BB", "Ba", "Crt Royale Fast"};
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(ink_fits(items[i], w.at(order[i]))) << i << " " << text(items[i]);
  EXPECT_EQ(host.report().at("shader_path"), "assets/shaders/crt/royale-fast.glslp");
}

TEST(ShaderPresets, TheStoredPathIsMatchedByFileAndAVanishedOneReadsCustom) {
  struct Case {
    const char* name;
    std::string stored;  // "@" stands for the scratch folder
    const char* shown;
  } cases[] = {
      {"written another way", "@/assets/./shaders//BB.glsl", "BB"},
      {"relative to the program's folder", "assets/shaders/BB.glsl", "BB"},
      {"vanished", "assets/shaders/gone.glsl", "Custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayHost host;
    touch(host.dir / "assets" / "shaders" / "BB.glsl");
    std::string stored = c.stored;
    if (stored[0] == '@') stored = host.dir.string() + stored.substr(1);
    ASSERT_TRUE(host.run({"offers=all", "width=720", "set=renderer:0|rewind_enabled:1|shader_path:" + stored,
                          std::string("measure=") + c.shown}));
    std::vector<Box> rows = await_rows(host, 14, 720);
    ASSERT_EQ(rows.size(), 14u) << rows_text(rows);
    ShaderRow row;
    Box shown;
    {
      Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
      row = shader_row(s, rows[kShaderRow]);
      shown = preview(s, row.combo);
    }
    EXPECT_TRUE(row.clear_enabled) << "Clear with a stored path";
    ASSERT_EQ(host.close(), 2) << host.output();
    EXPECT_TRUE(ink_fits(shown, host.widths().at(c.shown))) << text(shown);
    EXPECT_EQ(host.report().at("shader_path"), stored) << "looking changes nothing";
  }
}

TEST(ShaderPresets, FolderCreatesTheFolderAndHandsItsAddressToTheDesktop) {
  DisplayHost host;
  const fs::path bin = host.dir / "bin", log = host.dir / "opened.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ASSERT_TRUE(host.run({"offers=all", "width=720", "set=renderer:0|rewind_enabled:1"},
                       {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")}));
  std::vector<Box> rows = await_rows(host, 14, 720);
  ASSERT_EQ(rows.size(), 14u) << rows_text(rows);
  ASSERT_FALSE(fs::exists(host.dir / "assets" / "shaders"));
  ShaderRow row;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    row = shader_row(s, rows[kShaderRow]);
  }
  ASSERT_FALSE(row.folder.empty());
  ASSERT_TRUE(click(host, row.folder));
  for (int i = 0; i < 100 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(host.close(), 2) << host.output();
  EXPECT_TRUE(fs::is_directory(host.dir / "assets" / "shaders"));
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "file://" + (host.dir / "assets" / "shaders").string()) << "one file: address";
}

TEST(DisplaySection, CompactHdPackFolderPickCancelledKeepsTheFolderAndAnAnswerReplacesIt) {
  DisplayHost host;
  const fs::path pack = host.dir / "packs" / "hd";
  fs::create_directories(pack);
  tovrik_test::FakeZenity zenity(host.dir, {"CANCEL", pack.string()});
  ASSERT_TRUE(host.run({"offers=none", "hdpack_offered=1", "width=720", "set=hdpack_dir:/keep/me"}));
  // Window scale, Fullscreen, Linear filtering, and the HD row's folder text.
  std::vector<Box> rows = await_rows(host, 4, 720);
  ASSERT_EQ(rows.size(), 4u) << rows_text(rows);
  Box browse;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    const std::vector<Box> on = runs(s, rows[3].y - 3, 0, 720, kFrame);
    ASSERT_GE(on.size(), 2u) << "the checkbox and Browse";
    browse = on.back();
  }
  EXPECT_NEAR(browse.x + browse.w, 720 - 24, 1) << "Browse ends on the content edge";
  EXPECT_NEAR(browse.w, 78, 2);
  const auto asked = [&](int n) {
    for (int i = 0; i < 100 && zenity.runs() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return zenity.runs() >= n;
  };
  const Box kept = rows[3];
  ASSERT_TRUE(click(host, browse.x + 10, browse.y));
  ASSERT_TRUE(asked(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  rows = await_rows(host, 4, 720);
  ASSERT_EQ(rows.size(), 4u) << rows_text(rows);
  EXPECT_EQ(rows[3].w, kept.w) << "the cancelled pick left the folder shown";
  ASSERT_TRUE(click(host, browse.x + 10, browse.y));
  ASSERT_TRUE(asked(2));
  EXPECT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    const std::vector<Box> now = label_rows(s, 720);
    return now.size() == 4 && now[3].w > kept.w + 20;
  })) << "the answer's longer path shown";
  ASSERT_EQ(host.close(), 2) << host.output();
  EXPECT_EQ(host.report().at("hdpack_dir"), pack.string()) << "the cancel kept /keep/me, the answer replaced it";
}

TEST(DisplaySection, ModelListsLeaveEmptyRenderersOutAndMarkNoUnlistedResolution) {
  DisplayHost host;
  // The record's renderers are "Software", "" and "OpenGL (Recommended)"; its resolutions carry 1, 2 and 4. The
  // model's start turns an unlisted resolution into the first: the 3 comes later.
  ASSERT_TRUE(host.run({"offers=all", "width=720", "set=renderer:0|rewind_enabled:1", "late_set=internal_resolution:3"}));
  std::vector<Box> rows = await_rows(host, 14, 720);
  ASSERT_EQ(rows.size(), 14u) << rows_text(rows);
  Box renderer, resolution;
  {
    Shot s(host.display(), host.window(), 0, 0, kShotW, kShotH);
    renderer = control_of(s, rows[1], 720);
    resolution = control_of(s, rows[2], 720);
  }
  const Rgb marked = rgb01(kTh.selection.r, kTh.selection.g, kTh.selection.b);
  ASSERT_TRUE(click(host, resolution));
  std::vector<Box> items;
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    items = popup_items(s, resolution);
    return items.size() == 3;
  })) << rows_text(items);
  {
    Shot s(host.display(), host.window(), resolution.x, resolution.y + resolution.h, resolution.w,
           items.back().y + 20 - resolution.y - resolution.h);
    // A marked item fills its whole line (some thousand pixels); the popup's rims hold a few of the colour.
    EXPECT_LT(s.count(marked, 3), 300) << "no resolution marked";
  }
  ASSERT_TRUE(click(host, resolution));  // the combo again closes its popup
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) { return popup_items(s, resolution).empty(); }));
  ASSERT_TRUE(click(host, renderer));
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) {
    items = popup_items(s, renderer);
    return items.size() == 2;
  })) << "the empty label left out: " << rows_text(items);
  ASSERT_TRUE(click(host, items[1]));
  ASSERT_TRUE(host.await({0, 0, kShotW, kShotH}, [&](const Shot& s) { return popup_items(s, renderer).empty(); }));
  ASSERT_EQ(host.close(), 2) << host.output();
  EXPECT_EQ(host.report().at("renderer"), "2") << "OpenGL keeps its index";
}

}  // namespace
