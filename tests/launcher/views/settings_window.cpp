// The settings page as a player meets it: the test host shows view 1 of the real launcher over the PlayStation
// record (settings scenario), xdotool points, clicks and resizes, and the page is judged from the window's
// pixels: the panels by their 1-pixel border, texts by the width of their ink lines in the launcher's font, the
// values the player left by the host's report and the files it wrote. Test thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "launcher_theme.h"
#include "support/fake_zenity.h"
#include "support/launcher_panels_picture.h"
#include "support/screen_text.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;
using test_x::Panel;
using test_x::panels;
using test_x::panels_text;

namespace {

constexpr int kW = 1100, kH = 880;
const LauncherTheme kTh = launcher_theme_by_name("psx");
const int kGap = int(kTh.space_m);
const Rgb kMuted{126, 138, 163}, kText{232, 236, 245}, kPopupBg{18, 24, 38};

struct SettingsHost : HostRun {
  fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  SettingsHost() {
    fs::copy_file(host_path(), dir / "launcher_views_host", fs::copy_options::overwrite_existing);
    fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  bool run(std::vector<std::string> keys, const std::vector<std::string>& env = {}) {
    keys.push_back("view=1");
    keys.push_back("disc=1");
    return start("settings", keys, env, (dir / "launcher_views_host").string(), dir.string()) && window() != 0;
  }
  int close() {
    request_close(display(), window());
    return finish();
  }
  std::string report(const std::string& key) const {
    const std::regex kv("\\[host\\] [^\\n]*\\b" + key + "=([^ \\n]*)");
    std::smatch mt;
    return std::regex_search(output(), mt, kv) ? mt[1].str() : "";
  }
};

// Waits until the page shows `n` panels (a page that changed its layout takes a frame or two to settle); them.
std::vector<Panel> await_panels(SettingsHost& host, size_t n, int w = kW, int h = kH) {
  // The same panels twice, 300 ms apart: the first frames may still show the dashboard or a column's first guess
  // at its height.
  std::vector<Panel> ps, before;
  const auto same = [](const std::vector<Panel>& a, const std::vector<Panel>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Panel& x, const Panel& y) {
             return x.x0 == y.x0 && x.x1 == y.x1 && x.top == y.top && x.bottom == y.bottom;
           });
  };
  host.await({0, 0, w, h}, [&](const Shot& s) {
    before = ps;
    ps = panels(s, w, h);
    if (ps.size() != n || !same(ps, before)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      return false;
    }
    return true;
  });
  return ps;
}

// `b` stacked under `a` in the same column, a theme gap apart.
::testing::AssertionResult stacked(const Panel& a, const Panel& b) {
  if (a.x0 == b.x0 && a.x1 == b.x1 && a.bottom >= 0 && b.top == a.bottom + 1 + kGap)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << panels_text({a, b});
}
// `b` to the right of `a` on the same top, a gap apart, as wide.
::testing::AssertionResult beside(const Panel& a, const Panel& b) {
  // The runs leave out the rounded corners of both panels, so the gap between runs holds two of them.
  const int corners = b.x0 - a.x1 - 1 - kGap;
  if (a.top == b.top && a.w() == b.w() && corners > 0 && corners <= 2 * int(kTh.rounding_l) + 2)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << panels_text({a, b});
}

// Resizes the window and waits until the X server has it at that size (a picture larger than the window fails).
bool resize(SettingsHost& host, int w, int h) {
  if (!xdotool({"windowsize", host.id(), std::to_string(w), std::to_string(h)})) return false;
  for (int i = 0; i < 200; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(host.display(), host.window(), &a) && a.width == w && a.height == h) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace


// The placement rules, one table: the panels each record and profile put on screen at 1100 x 880.
TEST(SettingsPage, PanelsTakeTheirColumnsByProfileAndOffers) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    size_t count;  // bordered panels on screen, the last one maybe cut by the page's bottom
    std::function<void(const std::vector<Panel>&)> check;
  } cases[] = {
      {"this title: video left; audio, input, system, hotkeys stacked right", {"players=4"}, 5,
       [](const std::vector<Panel>& p) {
         EXPECT_TRUE(beside(p[0], p[1])) << "video | audio";
         EXPECT_TRUE(stacked(p[1], p[2])) << "input under audio";
         EXPECT_TRUE(stacked(p[2], p[3])) << "system under input";
         EXPECT_EQ(p[4].x0, p[1].x0) << "hotkeys in the right column";
         EXPECT_EQ(p[4].top, p[3].bottom + 1 + kGap);
         EXPECT_EQ(p[1].h(), 240) << "the audio panel offers nothing optional here";
         EXPECT_NE(p[0].h(), 240) << "the video panel fits its rows";
       }},
      {"basic video rows and no audio options: both columns 240 high", {"offers=none"}, 4,
       [](const std::vector<Panel>& p) {
         EXPECT_TRUE(beside(p[0], p[1]));
         EXPECT_EQ(p[0].h(), 240) << "the DISPLAY region does not grow with its rows";
         EXPECT_EQ(p[1].h(), 240);
       }},
      {"another profile listing hotkeys: hotkeys across the full width below", {"profile=SUPER NINTENDO"}, 4,
       [](const std::vector<Panel>& p) {
         EXPECT_TRUE(beside(p[0], p[1]));
         EXPECT_TRUE(stacked(p[1], p[2])) << "system under audio";
         EXPECT_EQ(p[3].x0, p[0].x0);
         EXPECT_EQ(p[3].x1, p[1].x1);
         EXPECT_EQ(p[3].top, std::max(p[0].bottom, p[2].bottom) + 1 + kGap) << "under the taller column";
       }},
      {"no audio panel: the right-column panels follow in the normal flow",
       {"players=4", "panels=video,input,system,hotkeys"}, 4,
       [](const std::vector<Panel>& p) {
         EXPECT_LT(p[0].w(), 600) << "video keeps the column width";
         for (size_t i = 1; i < 4; ++i) {
           EXPECT_EQ(p[i].x0, p[0].x0) << i;
           EXPECT_GT(p[i].w(), 900) << i << " spans the page";
           EXPECT_GT(p[i].top, p[i - 1].top) << i;
         }
       }},
      {"a system panel whose test fails leaves no gap", {"players=4", "no_bios=1"}, 4,
       [](const std::vector<Panel>& p) {
         EXPECT_TRUE(beside(p[0], p[1]));
         EXPECT_TRUE(stacked(p[1], p[2])) << "input under audio";
         EXPECT_EQ(p[3].x0, p[1].x0);
         EXPECT_EQ(p[3].top, p[2].bottom + 1 + kGap) << "hotkeys right under input";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHost host;
    ASSERT_TRUE(host.run(c.keys));
    const std::vector<Panel> p = await_panels(host, c.count);
    ASSERT_EQ(p.size(), c.count) << panels_text(p);
    c.check(p);
    EXPECT_EQ(host.close(), 2) << host.output();
  }
}

// The column rule at its edge: two columns exactly when half of (width - gap) reaches three gaps, the 150-pixel
// control and the widest video label; one pixel narrower stacks all five panels in the profile's order.
TEST(SettingsPage, TwoColumnsFromTheThresholdWidthOneColumnBelowIt) {
  SettingsHost host;
  const fs::path measured = host.dir / "affine_w";
  ASSERT_TRUE(host.run({"players=4", "measure_file=" + measured.string()}));
  ASSERT_EQ(await_panels(host, 5).size(), 5u);
  // The widest label's width in the page's own font, as the host measured it.
  double label = 0;
  for (int i = 0; i < 100 && !(std::ifstream(measured) >> label); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(label, 100.0);
  // One column at 700 wide: every panel as wide as the page's content, which gives the window's margins. (The
  // window stays inside the X screen, which a picture of it needs.)
  ASSERT_TRUE(resize(host, 700, kH));
  std::vector<Panel> p = await_panels(host, 4, 700);
  ASSERT_GE(p.size(), 4u) << panels_text(p);
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i - 1].bottom >= 0) EXPECT_TRUE(stacked(p[i - 1], p[i])) << "video, audio, input, system: " << i;
  const int margins = 700 - (p[0].w() + 2 * int(kTh.rounding_l));
  const double half = 3.0 * kGap + 150.0 + label;
  const int threshold = int(std::ceil(2.0 * half + kGap)) + margins;
  ASSERT_TRUE(resize(host, threshold, kH));
  p = await_panels(host, 5, threshold);
  ASSERT_GE(p.size(), 2u) << panels_text(p);
  EXPECT_TRUE(beside(p[0], p[1])) << "two columns at " << threshold << " (label " << label << ")";
  ASSERT_TRUE(resize(host, threshold - 1, kH));
  p = await_panels(host, 4, threshold - 1);
  ASSERT_GE(p.size(), 2u) << panels_text(p);
  EXPECT_TRUE(stacked(p[0], p[1])) << "one column at " << threshold - 1;
  EXPECT_EQ(host.close(), 2) << host.output();
}

namespace {

InkTest light_ink() { return [](const Rgb& p) { return p.r > 70 && p.g > 75; }; }
const Rgb kBg{10, 12, 20};
// A focused window's title bar: ImGui's dark style (0.16, 0.29, 0.48), which the launcher's theme keeps.
const Rgb kTitleBar{41, 74, 122};

Box await_line(SettingsHost& host, const Box& region, const InkTest& is_ink, const std::string& text) {
  Box got;
  host.await(region, [&](const Shot& s) {
    got = find_line(s, region, is_ink, text);
    return !got.empty();
  });
  return got;
}

bool move(SettingsHost& host, int x, int y) {
  return xdotool({"mousemove", "--window", host.id(), std::to_string(x), std::to_string(y)});
}
bool click(SettingsHost& host, const Box& b) {
  if (!move(host, b.x + b.w / 2, b.y + b.h / 2)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return xdotool({"click", "1"});
}
// Hovers `b` until a popup line as wide as `text` shows (a move lost on a loaded machine is tried again).
bool hover_shows(SettingsHost& host, const Box& b, const std::string& text) {
  for (int i = 0; i < 3; ++i) {
    move(host, b.x + b.w / 2 + 1 - i % 2, b.y + b.h / 2);
    const Box shown = await_line(host, {0, 0, kW, kH}, ink(kText, kPopupBg), text);
    if (!shown.empty()) return true;
  }
  return false;
}

}  // namespace

// The system panel for this runtime (no BIOS named by the game) and for a game naming its BIOS, one table: what the
// row shows, what its buttons say on hover, enabled or not, and what they ask.
TEST(SettingsSystemPanel, BiosRowAndFmvOptimisationAsThePlayerMeetsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* value;     // the BIOS row's value, muted
    const char* button;    // hovered, then clicked
    const char* hover;     // its tooltip
    const char* asks;      // what the click shows: a zenity title, or a question on screen
    bool zenity;
  } cases[] = {
      {"no BIOS file: OpenBIOS, and switching to it is disabled", {}, "OpenBIOS", "Use OpenBIOS",
       "OpenBIOS is already selected.", nullptr, false},
      {"Browse asks for the BIOS file", {}, "OpenBIOS", "Browse", nullptr, "Select BIOS file", true},
      {"a disc whose size could not be read", {"pgo=1", "rom_size=--"}, "OpenBIOS", "Optimize FMV Playback",
       "Select a disc image first.", nullptr, false},
      {"a readable disc: the optimisation asks first", {"pgo=1"}, "OpenBIOS", "Optimize FMV Playback", nullptr,
       "Optimize FMV Playback?", false},
      {"a game naming its BIOS, none found", {"bios_label=SCPH-1001", "bios_usable=0"}, "Not selected",
       "Select BIOS...", nullptr, "Select SCPH-1001", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHost host;
    tovrik_test::FakeZenity zenity(host.dir, {"CANCEL"});
    std::vector<std::string> env;
    if (c.zenity) env.push_back(std::string("PATH=") + std::getenv("PATH"));
    ASSERT_TRUE(host.run(c.keys, env));
    // Display, audio, system, hotkeys: the system panel is the third.
    const std::vector<Panel> p = await_panels(host, 4);
    ASSERT_EQ(p.size(), 4u) << panels_text(p);
    const int r = int(kTh.rounding_l);
    const Box system{p[2].x0 - r, p[2].top, p[2].w() + 2 * r, p[2].h()};
    EXPECT_FALSE(await_line(host, system, ink(kMuted, kBg), c.value).empty()) << c.value << " in muted ink";
    const Box button = await_line(host, system, light_ink(), c.button);
    ASSERT_FALSE(button.empty()) << c.button;
    if (c.hover) EXPECT_TRUE(hover_shows(host, button, c.hover)) << c.hover;
    if (c.asks) {
      // Clicked again while nothing asks: a click that reaches the window before it takes input is lost on a
      // loaded machine.
      bool asked = false;
      for (int round = 0; round < 3 && !asked; ++round) {
        ASSERT_TRUE(click(host, button));
        if (c.zenity) {
          for (int i = 0; i < 60 && zenity.runs() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          asked = zenity.runs() > 0;
        } else {
          // The question is the modal's title, light on its title bar: the page behind, dimmed to a light grey,
          // passes for light ink too.
          asked = host.await({0, 0, kW, kH}, [&](const Shot& s) {
            return !find_line(s, {0, 0, kW, kH}, ink(kText, kTitleBar), c.asks).empty();
          }, 3000);
        }
      }
      if (c.zenity)
        EXPECT_NE(zenity.log().find(c.asks), std::string::npos) << zenity.log();
      else
        EXPECT_TRUE(asked) << c.asks;
    }
    EXPECT_EQ(host.close(), 2) << host.output();
  }
}

namespace {

const Rgb kFrame{22, 29, 46};

// The low-latency audio package in the program's mods folder (its buffer option over `range`), and the stored
// choice of its feature: enabled or not, with `stored` as the buffer's value when not empty.
void write_low_latency(const fs::path& dir, const std::string& stored, bool enabled = true,
                       const std::string& range = "min = 20\nmax = 180\nstep = 5\n") {
  const fs::path root = dir / "mods";
  const fs::path m = root / "installed" / "psx.audio.low-latency" / "1.0.0" / "manifest.toml";
  fs::create_directories(m.parent_path());
  std::ofstream(m) << "format_version = 11\nid = \"psx.audio.low-latency\"\nversion = \"1.0.0\"\nname = \"Low latency\"\n"
                      "\n[[target]]\ngame_id = \"DEMO-00001\"\n\n[[feature]]\nid = \"low-latency-audio\"\n"
                      "name = \"Low-latency audio\"\ndefault_enabled = true\n\n[[option]]\nfeature = \"low-latency-audio\"\n"
                      "id = \"target_ms\"\nlabel = \"Target\"\ntype = \"integer\"\n" << range << "default = 70\n";
  std::string state = "format_version = 2\n\n[[package]]\nid = \"psx.audio.low-latency\"\nversion = \"1.0.0\"\n"
                      "\n[[feature]]\npackage_id = \"psx.audio.low-latency\"\nid = \"low-latency-audio\"\nenabled = " +
                      std::string(enabled ? "true" : "false") + "\n";
  if (!stored.empty()) state += "[feature.values]\ntarget_ms = \"" + stored + "\"\n";
  std::ofstream(root / "state.toml") << state;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The runs of `fill` on row y between x0 and x1, at least `min_w` wide.
std::vector<Box> fill_runs(const Shot& s, int y, int x0, int x1, const Rgb& fill, int min_w, int tol = 3) {
  std::vector<Box> out;
  for (int x = x0; x < x1; ++x) {
    if (!near(s.at(x, y), fill, tol)) continue;
    int end = x;
    while (end + 1 < x1 && near(s.at(end + 1, y), fill, tol)) ++end;
    if (end - x + 1 >= min_w) out.push_back({x, y, end - x + 1, 1});
    x = end;
  }
  return out;
}

}  // namespace

// The Audio Buffer over the low-latency package through the runtime's mod provider, one table: what a stored value
// shows, where the slider's grab sits, and what a step or the reset writes into the mods' state file.
TEST(SettingsAudioBuffer, StoredValuesShowTheirTierAndAStepOrResetWritesTheOption) {
  enum Act { none, right, left, reset };
  struct Case {
    const char* name;
    std::string stored;
    const char* shown;
    Act act;
    const char* written;  // target_ms in state.toml after the action
    int end;              // -1 grab at the left end, 1 at the right end, 0 inside
  } cases[] = {
      {"72: position 10, one step right", "72", "72 ms - More reserve", right, "75", 0},
      {"72: one step left", "72", "72 ms - More reserve", left, "65", 0},
      {"20 is unstable", "20", "20 ms - Experimental / Unstable", none, "20", -1},
      {"10 sits at the left end with its number", "10", "10 ms - Experimental", none, "10", -1},
      {"500 sits at the right end with its number", "500", "500 ms - More reserve", none, "500", 1},
      {"the default, reset writes it again", "", "70 ms - Recommended", reset, "70", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHost host;
    write_low_latency(host.dir, c.stored);
    ASSERT_TRUE(host.run({"mods_root=" + (host.dir / "mods").string()}));
    const std::vector<Panel> p = await_panels(host, 4);
    ASSERT_EQ(p.size(), 4u) << panels_text(p);
    const int r = int(kTh.rounding_l);
    const Box audio{p[1].x0 - r, p[1].top, p[1].w() + 2 * r, p[1].h()};
    const Box label = await_line(host, audio, ink(kMuted, kBg), "Audio Buffer");
    ASSERT_FALSE(label.empty()) << "the Audio Buffer row";
    const Box value = await_line(host, audio, light_ink(), c.shown);
    ASSERT_FALSE(value.empty()) << c.shown;
    EXPECT_FALSE(await_line(host, audio, light_ink(), "Reset to Defaults").empty());
    EXPECT_FALSE(await_line(host, audio, light_ink(), "Applies at next game start.").empty());
    // The slider's frame on the value's row, and its grab (the accent-coloured block inside it).
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    const int y = value.y + value.h / 2;
    // Above the text: the frame's fill, cut by the grab.
    const std::vector<Box> frame = fill_runs(s, value.y - 3, audio.x, audio.x + audio.w, kFrame, 2);
    ASSERT_FALSE(frame.empty());
    // ImGui's own grab colour (the style leaves it): a light blue, 2 pixels inside the frame.
    const Rgb grab_col{61, 133, 224};
    const std::vector<Box> grab = fill_runs(s, value.y - 3, audio.x, audio.x + audio.w, grab_col, 3, 30);
    ASSERT_FALSE(grab.empty()) << "the grab";
    const Box g = grab.front();
    const int fx0 = std::min(frame.front().x, g.x - 2), fx1 = std::max(frame.back().x + frame.back().w, g.x + g.w + 2);
    EXPECT_GE(fx1 - fx0, 150) << "at least 150 wide";
    EXPECT_LE(value.x + value.w, fx1) << "the text inside the frame";
    const double step = double(fx1 - fx0 - 4 - g.w) / 32.0;
    if (c.end < 0) EXPECT_LE(g.x - fx0, 3) << "left end";
    if (c.end > 0) EXPECT_LE(fx1 - (g.x + g.w), 3) << "right end";
    if (c.act == right || c.act == left) {
      const int to = int(std::lround(g.x + g.w / 2.0 + (c.act == right ? step : -step)));
      ASSERT_TRUE(click(host, {to, y, 1, 1}));
      EXPECT_FALSE(await_line(host, audio, light_ink(), c.act == right ? "75 ms - More reserve" : "65 ms - Experimental")
                       .empty());
    } else if (c.act == reset) {
      ASSERT_TRUE(click(host, await_line(host, audio, light_ink(), "Reset to Defaults")));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(host.close(), 2) << host.output();
    const std::string state = read_file(host.dir / "mods" / "state.toml");
    // The key is quoted once the runtime rewrote the file, bare as the test wrote it.
    EXPECT_TRUE(std::regex_search(state, std::regex(std::string("\"?target_ms\"? = \"") + c.written + "\"")))
        << state;
  }
}

// The block greys out with its feature off and keeps its tooltips; an option of another range is not drawn.
TEST(SettingsAudioBuffer, DisabledFeatureGreysTheBlockAndAnotherRangeIsNotDrawn) {
  {
    SettingsHost host;
    write_low_latency(host.dir, "72", false);
    ASSERT_TRUE(host.run({"mods_root=" + (host.dir / "mods").string()}));
    const std::vector<Panel> p = await_panels(host, 4);
    ASSERT_EQ(p.size(), 4u) << panels_text(p);
    const int r = int(kTh.rounding_l);
    const Box audio{p[1].x0 - r, p[1].top, p[1].w() + 2 * r, p[1].h()};
    const Box value = await_line(host, audio, light_ink(), "72 ms - More reserve");
    ASSERT_FALSE(value.empty());
    {
      Shot s(host.display(), host.window(), 0, 0, kW, kH);
      EXPECT_TRUE(find_line(s, audio, ink(kText, kFrame), "72 ms - More reserve", 0).empty() ||
                  !near(s.at(value.x + 1, value.y + value.h / 2), kText, 30))
          << "drawn faded";
    }
    EXPECT_TRUE(hover_shows(host, value, widths18().first_line(
                                             "20-180 ms target in 5 ms steps. Next game start only. 70 ms: "
                                             "Recommended/default. Below 70 ms: Experimental; 20 ms: unstable. Above "
                                             "70 ms: more buffer reserve. This is not measured speaker latency.",
                                             360.0f - 2 * 8.0f)))
        << "the slider's tooltip while disabled";
    EXPECT_EQ(host.close(), 2) << host.output();
    EXPECT_NE(read_file(host.dir / "mods" / "state.toml").find("target_ms = \"72\""), std::string::npos)
        << "unchanged";
  }
  {
    SettingsHost host;
    write_low_latency(host.dir, "", true, "min = 20\nmax = 180\nstep = 10\n");
    ASSERT_TRUE(host.run({"mods_root=" + (host.dir / "mods").string()}));
    const std::vector<Panel> p = await_panels(host, 4);
    ASSERT_EQ(p.size(), 4u) << panels_text(p);
    const int r = int(kTh.rounding_l);
    const Box audio{p[1].x0 - r, p[1].top, p[1].w() + 2 * r, p[1].h()};
    EXPECT_FALSE(await_line(host, audio, light_ink(), "Applies at next game start.").empty()) << "the feature's block";
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    EXPECT_TRUE(find_line(s, audio, ink(kMuted, kBg), "Audio Buffer").empty()) << "no slider for a step of 10";
    EXPECT_EQ(host.close(), 2) << host.output();
  }
}

namespace {

// The ink width of a section caption as the widget kit tracks it: a 3-pixel accent bar, 10 pixels to the text, each
// letter set on its own 2.2 pixels after the last one's advance. (The bar and the first letter are one line: the gap
// between them is narrower than a word space.)
int caption_width(const std::string& text) {
  float pen = 10.0f;
  for (size_t i = 0; i + 1 < text.size(); ++i) pen += widths18().advance(text.substr(i, 1)) + 2.2f;
  return int(std::lround(pen + widths18().glyph(unsigned(static_cast<unsigned char>(text.back())))->X1));
}

}  // namespace

// View 1 for this title as a player first meets it at 1100 x 880, judged from the window's picture: DISPLAY on the
// left; AUDIO, SYSTEM with "OpenBIOS" and HOTKEYS on the right, each caption in its own panel; "Restore Defaults" in
// the footer, since a defaults snapshot exists.
TEST(SettingsPage, ViewOneAt1100x880ShowsItsSectionsAndRestoreDefaults) {
  SettingsHost host;
  ASSERT_TRUE(host.run({"defaults=1"}));
  const std::vector<Panel> p = await_panels(host, 4);
  ASSERT_EQ(p.size(), 4u) << panels_text(p);
  EXPECT_TRUE(beside(p[0], p[1])) << "display | audio";
  EXPECT_TRUE(stacked(p[1], p[2])) << "system under audio";
  EXPECT_EQ(p[3].x0, p[1].x0) << "hotkeys in the right column";
  const Rgb accent = test_x::rgb01(kTh.accent.r, kTh.accent.g, kTh.accent.b);
  const int r = int(kTh.rounding_l);
  const struct {
    size_t panel;
    const char* caption;
  } captions[] = {{0, "DISPLAY"}, {1, "AUDIO"}, {2, "SYSTEM"}, {3, "HOTKEYS"}};
  Shot s(host.display(), host.window(), 0, 0, kW, kH);
  for (const auto& c : captions) {
    const Panel& q = p[c.panel];
    // The top of the panel: the last one may run past the page's bottom, which leaves it without a bottom edge.
    const Box box{q.x0 - r, q.top, q.w() + 2 * r, std::min(80, kH - q.top)};
    const std::vector<Box> lines = ink_lines(s, box, ink(accent, kBg));
    EXPECT_TRUE(has_line(lines, caption_width(c.caption), 3))
        << c.caption << " (" << caption_width(c.caption) << ") at the top of panel " << c.panel << ": "
        << widths_text(lines);
  }
  const Box system{p[2].x0 - r, p[2].top, p[2].w() + 2 * r, p[2].h()};
  EXPECT_FALSE(find_line(s, system, ink(kMuted, kBg), "OpenBIOS").empty());
  EXPECT_FALSE(await_line(host, {0, kH - 90, kW / 2, 90}, light_ink(), "Restore Defaults").empty()) << "in the footer";
  EXPECT_EQ(host.close(), 2) << host.output();
}
