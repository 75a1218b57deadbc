// tovrik-game's settings page as a player meets it before the demo: "Settings" shows the panels in two columns at
// the launcher's size and in one after the window is narrowed; with no desktop file picker on PATH the BIOS
// "Browse" opens the built-in browser, where Ctrl+A tapped in its field and the typed path of a copy of the bundled
// OpenBIOS are taken; one Audio Buffer step right of a low-latency package's stored 72 ms is written into
// mods/state.toml; PLAY boots the demo on that BIOS, which bios.cfg and settings.toml then name. "Software" and VSync "Off" picked in the DISPLAY
// section's combos: PLAY still boots the demo, settings.toml's [video] holds them and the next start previews them
// (texts read by the width of their ink in the launcher's font). The AUDIO section's "-" pressed twice: PLAY, the demo
// ends, settings.toml holds volume 90 and the next start shows the same "90%"; SIGTERM to that launcher closes it and
// the program ends with status 0 and a run report whose exit origin is the signal. A --disc that does not exist is
// refused before the launcher opens, though disc.cfg names the demo's. A copy of the program in the test's folder, with the
// overlay toolchain beside it (the BIOS row shows where a BIOS could be prepared). Run by ctest under xvfb-run, each
// case in an X server of its own. Test thread, plus the thread that waits for the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/process_fixture.h"
#include "launcher_child_run.h"
#include "launcher/views/support/screen_text.h"
#include "platform/plat_process.h"
#include "support/launcher_footer_picture.h"
#include "support/launcher_panels_picture.h"
#include "support/test_tmp.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace host_test;
using test_x::Box;
using test_x::Panel;
using test_x::xdotool;

namespace {

const char kTitle[] = "Tovrik demo - Launcher";
constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
constexpr int kPanelRounding = 14;  // the theme's panel rounding, which a panel's border runs leave out

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The low-latency audio package for the demo in `mods`, its feature on with a stored buffer of 72 ms.
void write_low_latency(const fs::path& mods) {
  const fs::path m = mods / "installed" / "psx.audio.low-latency" / "1.0.0" / "manifest.toml";
  fs::create_directories(m.parent_path());
  std::ofstream(m) << "format_version = 11\nid = \"psx.audio.low-latency\"\nversion = \"1.0.0\"\nname = \"Low latency\"\n"
                      "\n[[target]]\ngame_id = \"TVRK-00001\"\n\n[[feature]]\nid = \"low-latency-audio\"\n"
                      "name = \"Low-latency audio\"\ndefault_enabled = true\n\n[[option]]\nfeature = \"low-latency-audio\"\n"
                      "id = \"target_ms\"\nlabel = \"Target\"\ntype = \"integer\"\nmin = 20\nmax = 180\nstep = 5\n"
                      "default = 70\n";
  std::ofstream(mods / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"psx.audio.low-latency\"\n"
                                        "version = \"1.0.0\"\n\n[[feature]]\npackage_id = \"psx.audio.low-latency\"\n"
                                        "id = \"low-latency-audio\"\nenabled = true\n[feature.values]\n"
                                        "target_ms = \"72\"\n";
}

// The launcher window's X id once it is mapped (up to 15 s), else 0.
Window launcher_window() {
  Window win = 0;
  plat_run({"xdotool", "search", "--sync", "--name", kTitle}, {}, [&](std::string_view l) {
    if (!win && !l.empty()) win = Window(std::stoul(std::string(l)));
  }, nullptr, 15000);
  return win;
}

// A click on (x, y) after the pointer rested there (ImGui presses what it already hovers), or on a box's middle.
bool click(Window win, int x, int y) {
  return xdotool({"mousemove", "--window", std::to_string(win), std::to_string(x), std::to_string(y), "sleep", "0.2",
                  "click", "1"});
}
bool click(Window win, const Box& b) { return click(win, b.x + b.w / 2, b.y + b.h / 2); }

// Waits until `ok` holds for the window's picture at `w` x `h`; the deadline (60 s) only turns a hang into a
// failure, as llvmpipe beside busy loops on every core can take seconds for a frame.
bool await_shot(Display* dpy, Window win, int w, int h, const std::function<bool(const test_x::Shot&)>& ok) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const test_x::Shot s(dpy, win, 0, 0, w, h);
    if (s.ok() && ok(s)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The page's panels once two pictures 300 ms apart agree and show at least `n`.
std::vector<Panel> settled_panels(Display* dpy, Window win, size_t n, int w) {
  std::vector<Panel> last, now;
  await_shot(dpy, win, w, kH, [&](const test_x::Shot& s) {
    last = now;
    now = test_x::panels(s, w, kH);
    const bool same = now.size() == last.size() &&
                      std::equal(now.begin(), now.end(), last.begin(), [](const Panel& a, const Panel& b) {
                        return a.x0 == b.x0 && a.x1 == b.x1 && a.top == b.top && a.bottom == b.bottom;
                      });
    if (!same || now.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return same && now.size() >= n;
  });
  return now;
}

bool resize(Display* dpy, Window win, int w, int h) {
  if (!xdotool({"windowsize", std::to_string(win), std::to_string(w), std::to_string(h)})) return false;
  for (int i = 0; i < 200; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, win, &a) && a.width == w && a.height == h) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// The runs of `c` (within `tol`) on row y inside x0..x1.
std::vector<Box> runs(const test_x::Shot& s, int y, int x0, int x1, const test_x::Rgb& c, int tol) {
  std::vector<Box> out;
  for (int x = x0; x < x1; ++x) {
    if (!test_x::near(s.at(x, y), c, tol)) continue;
    int end = x;
    while (end + 1 < x1 && test_x::near(s.at(end + 1, y), c, tol)) ++end;
    out.push_back({x, y, end - x + 1, 1});
    x = end;
  }
  return out;
}

struct Seen {
  bool two_columns = false, one_column = false, browser = false, stepped = false, played = false;
  std::string note;
};

// The launcher's window once its header shows Settings and Mods, after a click on Settings; 0 (and why in `note`)
// when it did not come.
Window open_settings(Display* dpy, std::string& note) {
  const Window win = launcher_window();
  std::vector<Box> header;
  if (!win || !await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
        header = test_x::launcher_buttons_in(s, 20, 60);  // its middle row above the labels
        return header.size() == 2;
      })) {
    note = win ? "no header buttons" : "no window";
    return 0;
  }
  click(win, header[0]);
  return win;
}

// A click on PLAY once it shows.
bool press_play(Display* dpy, Window win) {
  Box play;
  await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
    play = test_x::launcher_play_box(s);
    return test_x::launcher_play_shown(play);
  });
  return click(win, play);
}

// The player's walk through the page, then PLAY; what was seen on the way.
void walk(const fs::path& bios_copy, Seen& seen) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  const Window win = open_settings(dpy, seen.note);
  if (!win) {
    XCloseDisplay(dpy);
    return;
  }
  // Display | audio, system and hotkeys on the right.
  std::vector<Panel> p = settled_panels(dpy, win, 4, kW);
  seen.two_columns = p.size() >= 4 && p[0].top == p[1].top && p[1].x0 > p[0].x1 && p[2].x0 == p[1].x0;
  seen.note += "at 1100: " + test_x::panels_text(p) + "\n";
  resize(dpy, win, 700, kH);
  p = settled_panels(dpy, win, 3, 700);
  seen.one_column = p.size() >= 3 && p[1].x0 == p[0].x0 && p[1].top > p[0].bottom && p[2].x0 == p[0].x0;
  seen.note += "at 700: " + test_x::panels_text(p) + "\n";
  resize(dpy, win, kW, kH);
  p = settled_panels(dpy, win, 4, kW);
  if (p.size() < 4) {
    XCloseDisplay(dpy);
    return;
  }
  constexpr int r = kPanelRounding;
  // The system panel's Browse: the rightmost button on its first row.
  const Panel& system = p[2];
  std::vector<Box> row;
  await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
    for (int y = system.top + 40; y < system.top + 90 && row.empty(); y += 4)
      row = test_x::launcher_buttons_in(s, y - 12, y + 12);
    return !row.empty();
  });
  if (row.empty()) {
    XCloseDisplay(dpy);
    return;
  }
  click(win, row.back());
  // The built-in browser: its File field has the focus with its text selected; the typed path replaces it, and
  // "Use selected file" (the first of the modal's last button row) takes it. The row is read from two pictures that
  // agree: a slow frame can show the modal still finding its size, with its buttons elsewhere.
  std::vector<Box> modal_buttons, before;
  seen.browser = await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
    before = modal_buttons;
    modal_buttons.clear();
    for (int y = kH - 100; y > kH / 2 && modal_buttons.size() != 2; y -= 4)
      modal_buttons = test_x::launcher_buttons_in(s, y - 12, y + 12);
    const bool same = before.size() == 2 && modal_buttons.size() == 2 && before[0].x == modal_buttons[0].x &&
                      before[0].y == modal_buttons[0].y && before[1].x == modal_buttons[1].x;
    if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return same && modal_buttons[0].x > 150;
  });
  if (!seen.browser) {
    XCloseDisplay(dpy);
    return;
  }
  xdotool({"windowfocus", "--sync", std::to_string(win)});
  xdotool({"key", "ctrl+a"});  // a tap, pressed and released between two frames of the launcher
  xdotool({"type", "--window", std::to_string(win), "--delay", "20", bios_copy.string()});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The Audio Buffer's grab (ImGui's light blue) in the audio panel, and one step right of it: the slider's frame
  // less its 2-pixel insets and the grab, over 32 steps. Its colours show only once the browser is gone (the modal
  // dims the page), so it is what tells that "Use" took: clicked again while it does not show (a click a slow
  // frame missed is lost, and a picture drawn before the pointer left the button cannot tell).
  const Panel& audio = p[1];
  const test_x::Rgb grab_col{61, 133, 224}, frame_col{22, 29, 46};
  Box grab, frame;
  auto grab_shown = [&](const test_x::Shot& s) {
    for (int y = audio.top + 60; y < audio.top + 140; ++y) {
      const std::vector<Box> g = runs(s, y, audio.x0 - r, audio.x1 + r, grab_col, 30);
      if (g.empty() || g[0].w < 3) continue;
      grab = g[0];
      const std::vector<Box> f = runs(s, y, audio.x0 - r, audio.x1 + r, frame_col, 3);
      if (f.empty()) return false;
      frame = {std::min(f.front().x, grab.x - 2), y, 0, 1};
      frame.w = std::max(f.back().x + f.back().w, grab.x + grab.w + 2) - frame.x;
      return true;
    }
    return false;
  };
  for (int i = 0; i < 3 && !grab.w; ++i) {
    click(win, modal_buttons[0]);
    xdotool({"mousemove", "--window", std::to_string(win), "5", "5"});
    if (!await_shot(dpy, win, kW, kH, grab_shown)) grab = {};
  }
  if (grab.w) {
    const double step = double(frame.w - 4 - grab.w) / 32.0;
    const int from = grab.x;
    click(win, int(std::lround(grab.x + grab.w / 2.0 + step)), grab.y);
    // The grab moves right once the launcher took the click.
    xdotool({"mousemove", "--window", std::to_string(win), "5", "5"});
    seen.stepped = await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) { return grab_shown(s) && grab.x > from; });
  }
  seen.played = press_play(dpy, win);
  XCloseDisplay(dpy);
}

// The program copied into `bin` (dir/bin, outside the build folder, whose game.toml the program would take as its
// own), with the folders it finds beside itself, each of which must be there.
void copy_program(const fs::path& dir, const fs::path& bin) {
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(copy_launcher_program(dir, {"bios", "assets", "overlay_toolchain"}), bin);
  for (const char* folder : {"bios", "assets", "overlay_toolchain"}) ASSERT_TRUE(fs::exists(bin / folder)) << folder;
}

// The copy in `bin` on the demo (or on `disc`) with its launcher, started in `dir` with no desktop file picker on
// PATH; `player` runs once the launcher's first frame is out. Its lines and exit status.
ChildRun run_launcher(const fs::path& dir, const fs::path& bin, const std::function<void()>& player,
                      const std::string& disc = std::string(TOVRIK_DEMO_DIR) + "/demo.cue") {
  auto drive = [&](const std::function<bool(const std::string&)>& has) {
    if (!has("rui:first_swap")) return true;
    player();
    return false;
  };
  return run_launcher_child({(bin / "tovrik-game").string(), "--game", TOVRIK_DEMO_TOML, "--disc", disc,
                             "--memcard-dir", (dir / "cards").string(), "--launcher", "--frames", "120"},
                            dir, drive);
}

// The theme's text over its control fill.
const test_x::Rgb kText{232, 236, 245}, kFill{22, 29, 46};

// The wide controls at the right of panel `p` (buttons and combos; checkboxes are narrower), top to bottom: found
// down a column 26 pixels inside the panel's right border (3 inside the content edge, right of a combo's arrow), and
// measured along the row 3 pixels below a control's top, above any text.
std::vector<Box> wide_controls(const test_x::Shot& s, const Panel& p) {
  std::vector<Box> out;
  const int x0 = p.x0 - kPanelRounding, x1 = p.x1 + kPanelRounding, cx = x1 - 26;
  for (int y = p.top + 30; y < p.bottom; ++y) {
    if (!test_x::near(s.at(cx, y), kFill, 2)) continue;
    int end = y;
    while (end + 1 < p.bottom && test_x::near(s.at(cx, end + 1), kFill, 2)) ++end;
    for (const Box& r : runs(s, y + 3, x0, x1, kFill, 2))
      if (r.x <= cx && cx < r.x + r.w && r.w >= 100) out.push_back({r.x, y, r.w, end - y + 1});
    y = end;
  }
  return out;
}

// The texts a combo previews (left of its arrow square), as the boxes of their ink.
std::vector<Box> preview_lines(const test_x::Shot& s, const Box& combo) {
  const test_x::Rgb bg = s.at(combo.x + 4, combo.y + combo.h / 2);
  return views_test::ink_lines(s, {combo.x + 2, combo.y + 2, combo.w - combo.h - 2, combo.h - 4},
                               views_test::ink(kText, bg));
}
// The row of the highest ink in columns x0..x1 of `line`.
int ink_top(const test_x::Shot& s, const Box& line, int x0, int x1, const views_test::InkTest& is_ink) {
  for (int y = line.y; y < line.y + line.h; ++y)
    for (int x = x0; x <= x1; ++x)
      if (is_ink(s.at(x, y))) return y;
  return line.y + line.h;
}

// Whether a combo previews `text`: one text within 2 pixels of its width. "Off" and "On" are a pixel or two apart
// in ink, so they are told by their last letter: an f up at the O's height, an n down at the x-height.
bool previews(const test_x::Shot& s, const Box& combo, const std::string& text) {
  const std::vector<Box> l = preview_lines(s, combo);
  if (l.size() != 1 || std::abs(l[0].w - views_test::widths18().of(text)) > 2) return false;
  if (text != "Off" && text != "On") return true;
  const views_test::InkTest is_ink = views_test::ink(kText, s.at(combo.x + 4, combo.y + combo.h / 2));
  const Box& t = l[0];
  const int head = ink_top(s, t, t.x, t.x + 3, is_ink), tail = ink_top(s, t, t.x + t.w - 4, t.x + t.w - 1, is_ink);
  return (text == "Off") == (tail <= head + 1);
}

// The first text below an open combo (its popup's first item) when it is as wide as `text`.
Box first_item(const test_x::Shot& s, const Box& combo, const std::string& text) {
  const auto bright = [](const test_x::Rgb& c) { return c.r >= 90 && c.g >= 95 && c.b >= 108 && c.b - c.r < 60; };
  const std::vector<Box> l = views_test::ink_lines(s, {combo.x, combo.y + combo.h + 2, combo.w, 150}, bright);
  if (l.empty() || std::abs(l[0].w - views_test::widths18().of(text)) > 2) return {};
  return l[0];
}

struct Previews {
  bool settings = false, fresh = false, picked = false, renderer = false, vsync = false, played = false;
  std::string note;
};

// The DISPLAY section's Renderer and VSync combos (the second and fourth wide controls: Window size, Renderer,
// Fullscreen, VSync) once the page settles, with the pointer away from them.
bool display_combos(Display* dpy, Window win, Box& renderer, Box& vsync, std::string& note) {
  xdotool({"mousemove", "--window", std::to_string(win), "300", std::to_string(kH - 200)});
  const std::vector<Panel> p = settled_panels(dpy, win, 4, kW);
  if (p.empty()) return false;
  std::vector<Box> c, last;
  const bool ok = await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
    last = c;
    c = wide_controls(s, p[0]);
    return c.size() == 4 && last.size() == 4 && c[3].y == last[3].y;
  });
  note += "controls (width@top): " + views_test::widths_text(c) + "\n";
  if (!ok) return false;
  renderer = c[1], vsync = c[3];
  return true;
}

// Opens `combo`, picks its first item once it reads `item`, then waits until the combo previews it.
bool pick_first(Display* dpy, Window win, const Box& combo, const std::string& item, std::string& note) {
  Box at;
  for (int i = 0; i < 3 && at.empty(); ++i) {
    click(win, combo);
    await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) { return !(at = first_item(s, combo, item)).empty(); });
  }
  if (at.empty()) {
    note += "no popup item \"" + item + "\"\n";
    return false;
  }
  click(win, at);
  xdotool({"mousemove", "--window", std::to_string(win), "300", std::to_string(kH - 200)});
  return await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) { return previews(s, combo, item); });
}

// The DISPLAY section's Renderer and VSync combos: with `pick`, where they preview the title's "OpenGL
// (Recommended)" and "On", the player picks "Software" and "Off" in them; whether they then read "Software" and
// "Off"; then PLAY.
void display_walk(bool pick, Previews& seen) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  const Window win = open_settings(dpy, seen.note);
  Box r, v;
  seen.settings = win && display_combos(dpy, win, r, v, seen.note);
  if (seen.settings && pick) {
    {
      const test_x::Shot s(dpy, win, 0, 0, kW, kH);
      seen.fresh = previews(s, r, "OpenGL (Recommended)") && previews(s, v, "On");
      seen.note += "fresh renderer " + views_test::widths_text(preview_lines(s, r)) + ", vsync " +
                   views_test::widths_text(preview_lines(s, v)) + "\n";
    }
    // Software drops the render-pipeline rows below Renderer, so VSync moves up.
    seen.picked = pick_first(dpy, win, r, "Software", seen.note) && display_combos(dpy, win, r, v, seen.note) &&
                  pick_first(dpy, win, v, "Off", seen.note);
  }
  if (seen.settings) {
    const test_x::Shot s(dpy, win, 0, 0, kW, kH);
    seen.note += "renderer reads " + views_test::widths_text(preview_lines(s, r)) + ", vsync " +
                 views_test::widths_text(preview_lines(s, v)) + " (Software " +
                 std::to_string(views_test::widths18().of("Software")) + ", Off " +
                 std::to_string(views_test::widths18().of("Off")) + ", On " +
                 std::to_string(views_test::widths18().of("On")) + ")\n";
    seen.renderer = previews(s, r, "Software");
    seen.vsync = previews(s, v, "Off");
    seen.played = press_play(dpy, win);
  }
  if (!seen.played && win) test_x::request_close(dpy, win);  // the run ends without waiting for its time limit
  XCloseDisplay(dpy);
}

// The lines of table `name` in a TOML text, up to the next table.
std::string toml_table(const std::string& text, const std::string& name) {
  const std::string head = "[" + name + "]\n";
  const size_t at = ("\n" + text).find("\n" + head);  // where the head starts in `text`
  if (at == std::string::npos) return "";
  const size_t from = at + head.size(), next = text.find("\n[", from);
  return text.substr(from, next == std::string::npos ? std::string::npos : next - from + 1);
}

// The AUDIO section's volume row: the first row of the audio panel `p` with two buttons about 32 pixels wide ("-"
// and "+"), and the percentage between them.
struct VolumeRow {
  Box minus, plus, text;
};
bool volume_row(const test_x::Shot& s, const Panel& p, VolumeRow& row) {
  for (int y = p.top + 30; y < p.bottom - 10; y += 2) {
    std::vector<Box> small;
    for (const Box& b : runs(s, y, p.x0 - kPanelRounding, p.x1 + kPanelRounding, test_x::kLauncherButton, 2))
      if (b.w >= 24 && b.w <= 36) small.push_back(b);
    if (small.size() != 2 || small[1].x - small[0].x < 60) continue;
    for (Box& b : small) {  // the fill's rows, from this one up and down
      int top = y, bottom = y;
      while (top > p.top && test_x::near(s.at(b.x + 3, top - 1), test_x::kLauncherButton, 2)) --top;
      while (bottom < p.bottom && test_x::near(s.at(b.x + 3, bottom + 1), test_x::kLauncherButton, 2)) ++bottom;
      b.y = top, b.h = bottom - top + 1;
    }
    if (small[0].h < 20) continue;
    row.minus = small[0], row.plus = small[1];
    row.text = {row.minus.x + row.minus.w + 2, row.minus.y, row.plus.x - row.minus.x - row.minus.w - 4, row.minus.h};
    return row.text.w > 20;
  }
  return false;
}

// Which pixels of the percentage are ink, in the box of its ink: what two pictures of the same text share.
std::string ink_mask(const test_x::Shot& s, const Box& region) {
  const views_test::InkTest is_ink = views_test::ink(kText, s.at(region.x, region.y + 1));
  const std::vector<Box> l = views_test::ink_lines(s, region, is_ink);
  if (l.size() != 1) return "";
  std::string m = std::to_string(l[0].x) + "," + std::to_string(l[0].y) + ":";
  for (int y = l[0].y; y < l[0].y + l[0].h; ++y)
    for (int x = l[0].x; x < l[0].x + l[0].w; ++x) m += is_ink(s.at(x, y)) ? '#' : '.';
  return m;
}

// Whether two masks show the same text: the same ink box, and no more than one pixel in 25 differing (an edge's
// anti-aliasing moves with the backdrop under it; another digit changes far more).
bool same_text(const std::string& a, const std::string& b) {
  const size_t head = a.find(':');
  if (a.empty() || a.size() != b.size() || head == std::string::npos || a.compare(0, head, b, 0, head) != 0) return false;
  size_t differ = 0;
  for (size_t i = head; i < a.size(); ++i) differ += a[i] != b[i];
  return differ * 25 <= a.size() - head;
}

struct Volume {
  bool settings = false, row = false, stepped = false, played = false, previewed = false, signalled = false;
  std::string mask90, note;
};

// The volume row of the settings page once it settles; false (and why in `note`) when it does not show.
bool find_volume(Display* dpy, Window win, VolumeRow& row, std::string& note) {
  const std::vector<Panel> p = settled_panels(dpy, win, 4, kW);
  if (p.size() < 2) {
    note += "panels: " + test_x::panels_text(p) + "\n";
    return false;
  }
  return await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) { return volume_row(s, p[1], row); });
}

// The first start: "-" twice, each press seen in the percentage's ink, then PLAY; the ink of "90%" is kept.
void volume_down_twice(Volume& seen) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  const Window win = open_settings(dpy, seen.note);
  VolumeRow row;
  seen.settings = win != 0;
  seen.row = win && find_volume(dpy, win, row, seen.note);
  if (seen.row) {
    std::string mask = ink_mask(test_x::Shot(dpy, win, 0, 0, kW, kH), row.text);
    seen.stepped = true;
    for (int press = 0; press < 2 && seen.stepped; ++press) {
      const std::string before = mask;
      click(win, row.minus);
      xdotool({"mousemove", "--window", std::to_string(win), "300", std::to_string(kH - 200)});
      seen.stepped = await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
        mask = ink_mask(s, row.text);
        return !mask.empty() && !same_text(mask, before);
      });
    }
    if (seen.stepped) seen.mask90 = mask;
  }
  seen.played = win && press_play(dpy, win);
  if (!seen.played && win) test_x::request_close(dpy, win);
  XCloseDisplay(dpy);
}

// The next start: the percentage reads as the first start left it; then SIGTERM to the program that owns the window.
void volume_then_signal(const std::string& mask90, Volume& seen) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  const Window win = open_settings(dpy, seen.note);
  VolumeRow row;
  seen.row = win && find_volume(dpy, win, row, seen.note);
  seen.previewed = seen.row && await_shot(dpy, win, kW, kH, [&](const test_x::Shot& s) {
    return same_text(ink_mask(s, row.text), mask90);
  });
  int pid = 0;
  if (win)
    plat_run({"xdotool", "getwindowpid", std::to_string(win)}, {}, [&](std::string_view l) {
      if (!pid && !l.empty()) pid = std::atoi(std::string(l).c_str());
    }, nullptr, 10000);
  seen.signalled = pid > 1 && ::kill(pid, SIGTERM) == 0;
  if (!seen.signalled && win) test_x::request_close(dpy, win);
  XCloseDisplay(dpy);
}

}  // namespace

TEST(SettingsPagePlay, BiosBrowseAudioBufferAndColumnsAsAPlayerMeetsThem) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program), bin = dir / "bin";
  ASSERT_NO_FATAL_FAILURE(copy_program(dir, bin));
  const fs::path copy = dir / "my bios" / "copy-of-openbios.bin";
  fs::create_directories(copy.parent_path());
  fs::copy_file(bin / "bios" / "openbios.bin", copy);
  write_low_latency(bin / "mods");
  Seen seen;
  const ChildRun child = run_launcher(dir, bin, [&] { walk(copy, seen); });

  EXPECT_TRUE(seen.two_columns) << seen.note;
  EXPECT_TRUE(seen.one_column) << seen.note;
  EXPECT_TRUE(seen.browser) << "the built-in browser";
  EXPECT_TRUE(seen.stepped) << "the Audio Buffer's grab";
  EXPECT_TRUE(seen.played);
  EXPECT_EQ(child.status, 0) << child.text();
  EXPECT_TRUE(child.has("tty: demo: crc32 TEX.BIN")) << child.text();
  EXPECT_TRUE(child.has("loading BIOS from " + copy.string())) << child.text();
  EXPECT_NE(slurp(bin / "bios.cfg").find(copy.filename().string()), std::string::npos) << slurp(bin / "bios.cfg");
  const std::string settings = slurp(bin / "settings.toml");
  EXPECT_TRUE(std::regex_search(settings, std::regex("\\[bios\\]\\npath = \"[^\"\\n]*copy-of-openbios\\.bin\"")))
      << settings;
  EXPECT_TRUE(std::regex_search(slurp(bin / "mods" / "state.toml"), std::regex("\"?target_ms\"? = \"75\"")))
      << slurp(bin / "mods" / "state.toml");
}

TEST(SettingsPagePlay, SoftwareRendererAndVsyncOffAsAPlayerPicksThem) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program), bin = dir / "bin";
  ASSERT_NO_FATAL_FAILURE(copy_program(dir, bin));
  Previews first;
  const ChildRun one = run_launcher(dir, bin, [&] { display_walk(true, first); });
  EXPECT_TRUE(first.settings) << first.note;
  EXPECT_TRUE(first.fresh) << first.note;
  EXPECT_TRUE(first.picked) << first.note;
  EXPECT_TRUE(first.renderer && first.vsync) << first.note;
  EXPECT_TRUE(first.played);
  EXPECT_EQ(one.status, 0) << one.text();
  EXPECT_TRUE(one.has("tty: demo: crc32 TEX.BIN")) << one.text();
  const std::string settings = slurp(bin / "settings.toml"), video = toml_table(settings, "video");
  EXPECT_TRUE(std::regex_search(video, std::regex("(^|\n)renderer *= \"software\"\n"))) << settings;
  EXPECT_TRUE(std::regex_search(video, std::regex("(^|\n)vsync *= \"immediate\"\n"))) << settings;

  // The next start shows what the player left.
  Previews next;
  const ChildRun two = run_launcher(dir, bin, [&] { display_walk(false, next); });
  EXPECT_TRUE(next.renderer) << next.note;
  EXPECT_TRUE(next.vsync) << next.note;
  EXPECT_TRUE(next.played);
  EXPECT_EQ(two.status, 0) << two.text();
}

TEST(SettingsPagePlay, TheVolumeIsKeptAndASignalClosesTheLauncher) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program), bin = dir / "bin";
  ASSERT_NO_FATAL_FAILURE(copy_program(dir, bin));
  Volume first;
  const ChildRun one = run_launcher(dir, bin, [&] { volume_down_twice(first); });
  ASSERT_TRUE(first.row) << first.note;
  EXPECT_TRUE(first.stepped) << "the percentage did not change at each press";
  EXPECT_TRUE(first.played);
  EXPECT_EQ(one.status, 0) << one.text();
  EXPECT_TRUE(one.has("tty: demo: crc32 TEX.BIN")) << one.text();
  const std::string settings = slurp(bin / "settings.toml");
  EXPECT_TRUE(std::regex_search(toml_table(settings, "audio"), std::regex("(^|\n)volume = 90\n"))) << settings;

  // A disc named on the command line that is not there is refused, as without a display, not swapped for the one
  // the first start remembered in disc.cfg.
  ASSERT_NE(slurp(bin / "disc.cfg").find("demo.cue"), std::string::npos) << slurp(bin / "disc.cfg");
  bool opened = false;
  const ChildRun missing = run_launcher(dir, bin, [&] {
    opened = true;
    test_x::xdotool({"search", "--name", kTitle, "windowclose"});
  }, (dir / "nope.cue").string());
  EXPECT_FALSE(opened) << "the launcher opened";
  EXPECT_EQ(missing.status, 1) << missing.text();
  EXPECT_TRUE(missing.has("Disc Image Not Found")) << missing.text();
  EXPECT_FALSE(missing.has("tty: demo:")) << missing.text();

  Volume next;
  const ChildRun two = run_launcher(dir, bin, [&] { volume_then_signal(first.mask90, next); });
  EXPECT_TRUE(next.previewed) << "the next start shows another volume than 90%" << next.note;
  ASSERT_TRUE(next.signalled);
  EXPECT_EQ(two.status, 0) << two.text();
  EXPECT_TRUE(two.has("tovrik: launcher closed; exiting.")) << two.text();
  EXPECT_FALSE(two.has("terminate called")) << two.text();
  const std::string report = slurp(dir / "psx_last_run_report.json");
  EXPECT_NE(report.find("\"exit_origin\": \"signal_sigterm\""), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report.substr(0, 400);
}
