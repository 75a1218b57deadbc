// The launcher shell's pages, tabs, modals and netplay footer as a player meets them: the test host in this test's
// X server with a scenario's model (a fake lobby service, a BIOS choice this build lacks, a running game), clicks,
// keys and the virtual pad's buttons, and texts found on screen by their ink and the width the launcher's font gives
// them. Outcomes are read from the host's exit code and the model fields it reports. Test thread only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/card_manager_picture.h"
#include "support/launcher_footer_picture.h"
#include "support/screen_text.h"
#include "support/views_harness.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::launcher_buttons_in;
using test_x::xdotool;

namespace {

constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
const Rgb kBg{10, 12, 20}, kPopupBg{18, 24, 38}, kText{232, 236, 245}, kMuted{126, 138, 163},
    kAccent{46, 125, 255}, kButton{22, 29, 46}, kCyan{56, 225, 230};

// A modal's box: the rows and columns mostly of its background (the dashboard behind it has stray pixels of that
// colour, which a plain bounding box would take in); empty when no modal is open.
Box modal_box(const Shot& s) {
  int x0 = kW, x1 = -1, y0 = kH, y1 = -1;
  for (int y = 0; y < kH; ++y) {
    int n = 0;
    for (int x = 0; x < kW; ++x) n += near(s.at(x, y), kPopupBg, 2);
    if (n > 200) y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  for (int x = 0; x < kW; ++x) {
    int n = 0;
    for (int y = 0; y < kH; ++y) n += near(s.at(x, y), kPopupBg, 2);
    if (n > 100) x0 = std::min(x0, x), x1 = std::max(x1, x);
  }
  if (x1 < 0 || y1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The host copied with the launcher's assets into a scratch folder and run there, `env` added; `prepare` may change
// the copied assets first.
struct CaseHost : HostRun {
  fs::path dir;
  bool start(const std::vector<std::string>& keys, const std::vector<std::string>& env = {},
             const std::function<void(const fs::path&)>& prepare = {}) {
    dir = tovrik_test_dir(TestDirPlace::scratch);
    const fs::path exe = dir / "launcher_views_host";
    fs::copy_file(host_path(), exe, fs::copy_options::overwrite_existing);
    fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (prepare) prepare(dir);
    return HostRun::start("idle", keys, env, exe.string(), dir.string()) && window() != 0;
  }
  // Closes the window and returns the host's report (its exit code must be the close's 2).
  std::string close() {
    request_close(display(), window());
    const int code = finish();
    EXPECT_EQ(code, 2) << output();
    return output();
  }
};

bool reported(const std::string& out, const std::string& what) { return out.find(what) != std::string::npos; }

// Moves the pointer onto (x, y), lets it rest (ImGui presses what it already hovers), clicks.
bool click(HostRun& host, int x, int y) {
  if (!xdotool({"mousemove", "--window", host.id(), std::to_string(x), std::to_string(y)})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return xdotool({"click", "1"});
}
bool hover(HostRun& host, int x, int y) {
  return xdotool({"mousemove", "--window", host.id(), std::to_string(x), std::to_string(y)});
}
int mid_x(const Box& b) { return b.x + b.w / 2; }
int mid_y(const Box& b) { return b.y + b.h / 2; }

// The big accent body (PLAY, RESUME, the automatch button) in the bottom-right quarter.
// `width` (when not 0) is the button's own, waited for: a page opened by a key shows the home page's PLAY for a
// frame or more first.
Box await_cta(HostRun& host, int w = kW, int width = 0) {
  Box b;
  host.await({0, 0, w, kH}, [&](const Shot& s) {
    b = test_x::launcher_play_box(s, w, kH);
    return !b.empty() && b.h >= 40 && (!width || std::abs(b.w - width) <= 3);
  });
  return b;
}

// Whether a text of `width` shows anywhere in the window as `is_ink` (within `tol`).
bool text_shown(HostRun& host, const InkTest& is_ink, int width, int w = kW, int tol = 3, int timeout_ms = 10000) {
  return host.await({0, 0, w, kH}, [&](const Shot& s) { return has_line(ink_lines(s, {0, 0, w, kH}, is_ink), width, tol); },
                    timeout_ms);
}
std::string texts(HostRun& host, const InkTest& is_ink, int w = kW) {
  Shot s(host.display(), host.window(), 0, 0, w, kH);
  return widths_text(ink_lines(s, {0, 0, w, kH}, is_ink));
}
// Tooltip and modal text.
InkTest popup_text() { return ink(kText, kPopupBg); }
// Hovers (x, y) until a line `width` wide shows: a pointer move that reaches the window before it takes input is
// lost on a loaded machine, so the pointer steps a pixel aside and back between tries.
// The tooltip's line is looked for inside the box ImGui puts it in (from 24 right of and 10 below the pointer, its
// text 24 further in), where
// nothing behind shows through, and then across the window, for a tooltip moved in from the window's edge (the
// dashboard's text behind a modal may widen a line the whole window's width takes in).
bool hover_shows(HostRun& host, int x, int y, int width, int w = kW) {
  const Box inside{x + 25, y + 11, width + 40, 45};
  for (int i = 0; i < 3; ++i) {
    if (i) hover(host, x + 1, y + 1);
    if (!hover(host, x, y)) return false;
    const bool seen = host.await({0, 0, w, kH}, [&](const Shot& s) {
      return (inside.x + inside.w <= w && has_line(ink_lines(s, inside, popup_text()), width, 3)) ||
             has_line(ink_lines(s, {0, 0, w, kH}, popup_text()), width, 3);
    }, 5000);
    if (seen) return true;
  }
  return false;
}
// The white label of an accent button.
InkTest on_accent() { return [](const Rgb& p) { return p.r > 150 && p.g > 160 && p.b > 200; }; }

// The accent-filled runs (active home tabs) crossing row y, as boxes one row high.
std::vector<Box> accent_runs(const Shot& s, int y) {
  std::vector<Box> runs;
  for (int x = 0; x < kW; ++x) {
    if (!near(s.at(x, y), kAccent, 6)) continue;
    int end = x;
    while (end + 1 < kW && near(s.at(end + 1, y), kAccent, 6)) ++end;
    if (end - x + 1 >= 150) runs.push_back({x, y, end - x + 1, 1});
    x = end;
  }
  return runs;
}

TEST(LauncherShellScreen, TitleAtOneAndAHalfTimesTheFontOverThePlatformInMutedText) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  CaseHost host;
  ASSERT_TRUE(host.start({}));
  const Box header{0, 0, kW / 2, 100};
  std::vector<Box> title, platform;
  const bool seen = host.await(header, [&](const Shot& s) {
    title = ink_lines(s, header, ink(kText, kBg));
    platform = ink_lines(s, header, ink(kMuted, kBg));
    return !title.empty() && !platform.empty();
  });
  ASSERT_TRUE(seen);
  // 18 px at 1.55: clearly wider than the plain font's.
  EXPECT_NEAR(title[0].w, f.of("Tovrik Demo", 1.55f), 3) << widths_text(title);
  EXPECT_GT(title[0].w, f.of("Tovrik Demo") + 30);
  // The title's anti-aliased edges pass for muted ink too: the platform line is the one of its width.
  const auto line = std::find_if(platform.begin(), platform.end(),
                                 [&](const Box& b) { return std::abs(b.w - f.of("PLAYSTATION")) <= 2; });
  ASSERT_NE(line, platform.end()) << widths_text(platform);
  EXPECT_LT(line->x, 40) << "not at the left";
  EXPECT_GT(line->y, title[0].y + title[0].h) << "not under the title";
  host.close();
}

TEST(LauncherShellScreen, BrandImagesFitTheirBoxInTheHeader) {
  struct Case {
    int w, h;
    double drawn_w, drawn_h;
  } cases[] = {{64, 16, 128, 32}, {200, 32, 130, 20.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    CaseHost host;
    // A plain red brand mark of that size in place of the shipped one (24-bit TGA, top-left origin).
    ASSERT_TRUE(host.start({}, {}, [&](const fs::path& dir) {
      std::ofstream f(dir / "assets/img/brand_psx.tga", std::ios::binary | std::ios::trunc);
      const unsigned char head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(c.w & 0xFF),
                                      (unsigned char)(c.w >> 8), (unsigned char)(c.h & 0xFF),
                                      (unsigned char)(c.h >> 8), 24, 0x20};
      f.write(reinterpret_cast<const char*>(head), sizeof head);
      for (int i = 0; i < c.w * c.h; ++i) f.write("\x28\x28\xFA", 3);  // BGR
    }));
    const Box header{0, 0, kW / 2, 120};
    Box red;
    ASSERT_TRUE(host.await(header, [&](const Shot& s) {
      red = s.ink({250, 40, 40}, 90);
      return !red.empty();
    })) << "no brand mark";
    // The quad's edges fall on pixel fractions: a part-covered row or column counts once.
    EXPECT_NEAR(red.w, c.drawn_w, 1.0);
    EXPECT_NEAR(red.h, c.drawn_h, 1.0);
    host.close();
  }
}

TEST(LauncherShellScreen, DisabledControlsSayWhyOnHover) {
  const FontWidths& f = widths18();
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool header;  // the second header button, else PLAY
    const char* text;
  } cases[] = {{"Mods without a disc", {"mods=1"}, true, "Please select a valid game disc first."},
               {"PLAY without a disc", {}, false, "Select a valid Disc first"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseHost host;
    ASSERT_TRUE(host.start(c.keys));
    Box target = await_cta(host);
    ASSERT_FALSE(target.empty());
    if (c.header) {
      std::vector<Box> row;
      ASSERT_TRUE(host.await({0, 0, kW, 120}, [&](const Shot& s) {
        row = launcher_buttons_in(s, 0, 120);
        return row.size() == 2;
      }));
      target = row[1];
    }
    EXPECT_TRUE(hover_shows(host, mid_x(target), mid_y(target), f.of(c.text)))
        << "want " << f.of(c.text) << ", lines " << texts(host, popup_text());
    host.close();
  }
}

// The first accent run of `min_w`..`max_w` pixels in rows y0..y1 (a chosen home tab's fill); empty when none.
Box accent_tab(const Shot& s, int y0, int y1, int min_w, int max_w) {
  for (int y = y0; y < y1; ++y)
    for (const Box& r : accent_runs(s, y))
      if (r.w >= min_w && r.w <= max_w) return r;
  return {};
}

TEST(LauncherShellScreen, HomeTabsShowTheAdvancedPagesAndTheirState) {
  // The tabs lie between the header's rule and the body: 220 x 42 tabs, then 230 x 32 sub-tabs, 8 apart, centred.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool press_chosen;  // press the chosen sub-tab (Settings), else the Advanced tab
  } cases[] = {
      {"Settings pressed again changes nothing", {"home_layout=1", "home_tab=1", "view=1"}, true},
      {"Advanced without a usable disc opens Settings", {"home_layout=1", "home_tab=0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseHost host;
    ASSERT_TRUE(host.start(c.keys));
    Box tab, sub;
    ASSERT_TRUE(host.await({0, 0, kW, 300}, [&](const Shot& s) {
      tab = accent_tab(s, 110, 180, 200, 222);
      sub = accent_tab(s, 180, 260, 223, 232);
      return !tab.empty() && (!c.press_chosen || !sub.empty());
    })) << "no chosen tab";
    if (c.press_chosen) {
      // Advanced is the chosen tab (right of the middle), Settings the chosen sub-tab (the middle one), and the
      // header has no buttons.
      EXPECT_GT(tab.x, kW / 2 - 10);
      EXPECT_NEAR(mid_x(sub), kW / 2, 12);
      Shot s(host.display(), host.window(), 0, 0, kW, kH);
      EXPECT_TRUE(launcher_buttons_in(s, 0, 90).empty()) << "header buttons beside the tabs";
      ASSERT_TRUE(click(host, mid_x(sub), sub.y + 12));
    } else {
      // General is chosen; Advanced is the plain tab beside it.
      EXPECT_LT(tab.x + tab.w, kW / 2 + 10);
      ASSERT_TRUE(click(host, kW / 2 + 4 + 110, tab.y + 16));
      // Then Settings is the chosen sub-tab and Enhancements beside it is drawn disabled.
      EXPECT_TRUE(host.await({0, 0, kW, 300}, [&](const Shot& s) {
        sub = accent_tab(s, 180, 260, 223, 232);
        if (sub.empty() || std::abs(mid_x(sub) - kW / 2) > 12) return false;
        // Faded against Controllers & Memory Cards' plain fill, away from both labels.
        const Rgb faded = s.at(sub.x - 8 - 20, sub.y + 4), plain = s.at(sub.x + sub.w + 8 + 20, sub.y + 4);
        return near(plain, kButton, 2) && faded.b < plain.b - 4 && faded.b > kBg.b + 10;
      })) << "no disabled Enhancements beside a chosen Settings";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string out = host.close();
    EXPECT_TRUE(reported(out, "view=1 ")) << out;
    EXPECT_TRUE(reported(out, "home_tab=1 ")) << out;
  }
}

TEST(LauncherShellScreen, TheLobbyDecidesBetweenTheLobbyPageAndTheList) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool to_lobby;
    const char* report;
    const char* lan_room;
  } cases[] = {
      // With a disc, so that the room asks for none (its Select Disc button would read as a PLAY).
      {"in a lobby on the dashboard", {"np=1", "in_lobby=1", "disc=1"}, true, "view=7 ", "lan_room=0 "},
      {"no lobby slot, a LAN room", {"np=1", "in_lobby=-1", "lan_room=1", "disc=1"}, true, "view=7 ", "lan_room=1 "},
      {"left the lobby", {"np=1", "in_lobby=0", "view=7", "lan_room=1"}, false, "view=3 ", "lan_room=0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseHost host;
    ASSERT_TRUE(host.start(c.keys));
    // The lobby page: its summary ("LOBBY" without mods) in the header's right part, no header button and no PLAY
    // (its footer is the lobby's). The list: Host Lobby bottom left.
    ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) {
      if (c.to_lobby)
        return !ink_lines(s, {kW - 200, 0, 200, 90}, ink(kAccent, kBg)).empty() &&
               launcher_buttons_in(s, 0, 90).empty() && test_x::launcher_play_box(s).empty();
      return test_x::launcher_accent_body(s.at(40, kH - 60)) && test_x::launcher_accent_body(s.at(200, kH - 60));
    }));
    const std::string out = host.close();
    EXPECT_TRUE(reported(out, c.report)) << out;
    EXPECT_TRUE(reported(out, c.lan_room)) << out;
  }
}

// Without a lobby service (the runtime of this system hands none over) the lobby page stays out of reach: view 7
// set by the test host draws no body and no footer, and a LAN room mark on the dashboard never leads to it.
TEST(LauncherShellScreen, NoLobbyTableLeavesViewSevenEmptyAndNeverFollowsIntoIt) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* report;
  } cases[] = {
      {"view 7 set", {"view=7", "lan_room=1"}, "view=7 "},
      {"a LAN room mark on the dashboard", {"lan_room=1", "disc=1"}, "view=0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseHost host;
    ASSERT_TRUE(host.start(c.keys));
    if (c.report == std::string("view=7 ")) {
      // The header's row drawn, then: between the shell's rules (rows across the window) nothing but the
      // background (a gentle vertical shade, within 12 of its top colour), and no PLAY.
      auto off = [](const Rgb& p) {
        return std::max({std::abs(p.r - kBg.r), std::abs(p.g - kBg.g), std::abs(p.b - kBg.b)}) > 12;
      };
      int stray = -1, at_x = -1, at_y = -1;
      EXPECT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) {
        if (ink_lines(s, {kW - 200, 0, 200, 90}, ink(kAccent, kBg)).empty()) return false;
        stray = 0;
        for (int y = 92; y < kH; ++y) {
          int row = 0, x0 = -1;
          for (int x = 0; x < kW; x += 2)
            if (off(s.at(x, y)) && !row++) x0 = x;
          if (row > kW / 5) continue;  // the header's and the footer's rules, glowing across the window
          if (row && !stray) at_x = x0, at_y = y;
          stray += row;
        }
        return stray == 0 && test_x::launcher_play_box(s).empty();
      })) << stray << " pixels off the background, the first at " << at_x << "," << at_y;
    } else {
      ASSERT_TRUE(test_x::launcher_play_shown(await_cta(host)));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::string out = host.close();
    EXPECT_TRUE(reported(out, c.report)) << out;
  }
}

// The rows' centres (window y) whose drag handle shows its grip (three short lines 4 apart) in `colour` in the
// strip x0..x1: a text has no horizontal run of 11 pixels on three rows 4 apart.
std::vector<int> grip_rows(const Shot& s, int x0, int x1, int y0, int y1, const Rgb& colour) {
  std::vector<int> lines;
  for (int y = y0; y < y1; ++y) {
    int run = 0, best = 0;
    for (int x = x0; x < x1; ++x) best = std::max(best, run = near(s.at(x, y), colour, 30) ? run + 1 : 0);
    if (best >= 11 && (lines.empty() || lines.back() < y - 1)) lines.push_back(y);
  }
  std::vector<int> rows;
  for (size_t i = 0; i + 2 < lines.size(); ++i)
    if (std::abs(lines[i + 1] - lines[i] - 4) <= 1 && std::abs(lines[i + 2] - lines[i + 1] - 4) <= 1) {
      rows.push_back(lines[i + 1]);
      i += 2;
    }
  return rows;
}

// Seat drags in the room as a player makes them (xdotool's button held across frames from one row's handle to
// another row): the host moves a guest; a guest's own row asks for an occupied seat by a swap and for an empty one
// by the seat, and a guest dragging another member's row asks nothing.
TEST(LauncherShellScreen, LobbySeatDragsBetweenRowsMoveOrAskAsTheOwnerMay) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::pair<int, int>> drags;  // seat rows, from 0 (P1)
    std::vector<std::string> calls;          // reported, in any order
    std::vector<std::string> never;
  } cases[] = {
      {"host moves a guest", {"host=1", "seats=Ann:h:s,Bob"}, {{1, 2}}, {"np move_member:1>2"}, {"np request_"}},
      {"guest onto an occupied seat", {"host=0", "seats=Ann:h,Bob:s"}, {{1, 0}}, {"np request_swap:0"},
       {"np move_member", "np request_seat"}},
      // Another member's row first: nothing; then its own row onto an empty seat, which shows the drags arrive.
      {"guest drags another row, then its own onto an empty seat", {"host=0", "seats=Ann:h,Bob:s"}, {{0, 2}, {1, 3}},
       {"np request_seat:3"}, {"np move_member", "np request_swap", "np request_seat:2"}},
  };
  int pitch = 0;  // between rows, measured on the host's two draggable rows
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = {"np=1", "in_lobby=1", "disc=1"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    CaseHost host;
    ASSERT_TRUE(host.start(keys));
    // The rows that can be dragged show their grips in the muted colour (the others in the border colour).
    std::vector<int> rows;
    const size_t want = c.keys[0] == "host=1" ? 2 : 1;
    ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) {
      rows = grip_rows(s, 0, 100, 90, kH - 100, kMuted);
      return rows.size() == want;
    })) << rows.size() << " grips";
    if (want == 2) pitch = rows[1] - rows[0];
    ASSERT_GT(pitch, 40);
    const int p2 = want == 2 ? rows[1] : rows[0];
    // The grips' x: the strip's first muted run on P2's middle line.
    int grip_x = -1;
    {
      Shot s(host.display(), host.window(), 0, 0, kW, kH);
      for (int x = 0; x < 100 && grip_x < 0; ++x)
        if (near(s.at(x, p2), kMuted, 30)) grip_x = x + 7;
    }
    ASSERT_GE(grip_x, 0);
    auto row_y = [&](int r) { return p2 + (r - 1) * pitch; };
    for (const auto& d : c.drags)
      ASSERT_TRUE(card_picture::drag(host.id(), {grip_x, row_y(d.first)}, {grip_x + 300, row_y(d.second)}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string out = host.close();
    for (const std::string& call : c.calls) EXPECT_TRUE(reported(out, call)) << call << "\n" << out;
    for (const std::string& call : c.never) EXPECT_FALSE(reported(out, call)) << call << "\n" << out;
  }
}

// The hand-off as the frame loop meets it: a waiting launch record with a verified disc and the lobby's mods
// applied ends the launcher with the play result and the record in the settings block; mods this machine cannot
// apply keep the record with the service and the launcher open, saying why.
TEST(LauncherShellScreen, LobbyHandOffEndsTheLauncherWithTheRecordOnlyOnceTheModsApply) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int code;  // the frame loop's result: 1 play, 2 the test's close
    std::vector<std::string> reports, never;
  } cases[] = {
      {"mods applied", {}, 1,
       {"np commit_netplay:", "np release_launch", "result=1 ", "netplay_launch active=1 slot=2 peer=10.0.0.2:7777"},
       {}},
      {"mods refused", {"netplay_commit=0", "error=x"}, 2,
       {"mod_status=x\n", "netplay_status=Cannot start: x\n", "netplay_launch active=0 "}, {"np release_launch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record comes once the window is up (the file "go" in the host's folder): a launcher ending at once would
    // leave no window to find.
    std::vector<std::string> keys = {"np=1", "in_lobby=1", "disc=1", "mods=1", "launch=2", "launch_when=go"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    CaseHost host;
    ASSERT_TRUE(host.start(keys));
    std::ofstream(host.dir / "go") << "go\n";
    std::string out;
    if (c.code == 1) {
      EXPECT_EQ(host.finish(), 1) << host.output();
      out = host.output();
    } else {
      // The room stays up, saying why under its seat count in the warning colour.
      const Rgb amber{245, 178, 60};
      EXPECT_TRUE(text_shown(host, ink(amber, kBg), widths18().of("Cannot start: x")))
          << texts(host, ink(amber, kBg));
      out = host.close();
    }
    for (const std::string& r : c.reports) EXPECT_TRUE(reported(out, r)) << r << "\n" << out;
    for (const std::string& r : c.never) EXPECT_FALSE(reported(out, r)) << r << "\n" << out;
  }
}

TEST(LauncherShellScreen, BiosAndRestoreQuestions) {
  const FontWidths& f = widths18();
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, bool>> lines;  // text, muted; none: no modal may open
    bool generate_disabled;  // its first button is "Generate & rebuild…", disabled with a reason
    bool press_play;         // the question comes from PLAY
    int button;              // the modal button to press (left to right)
    std::string report;
  };
  const std::string restore_text = "This resets display, audio, controller, and launcher choices. Your selected ROM, "
                                   "SRAM, and save states are not changed.";
  // A short path, so that the modal shows it on one line (a long temporary folder wraps it: then it is not looked
  // for).
  const fs::path bios_dir = fs::temp_directory_path() / ("tovrik-bios-" + std::to_string(getpid()));
  fs::create_directories(bios_dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{bios_dir};
  const std::string bios = (bios_dir / "retail.bin").string();
  std::ofstream(bios) << "retail";
  const Case cases[] = {
      {"Switch BIOS? answered with OpenBIOS",
       {"bios_retail=1", "bios_switch=" + bios},
       {{"This retail BIOS is not compiled into the current build yet.", false}, {"Selected:", true}, {bios, false}},
       true,
       false,
       1,
       "bios_path=\n"},
      // Everything but the BIOS is ready: PLAY is enabled and asks instead of starting.
      {"PLAY with a retail BIOS this build lacks",
       {"bios_retail=1", "disc=1", "bios=" + bios},
       {{"Current selection:", true}, {bios, false}},
       false,
       true,
       2,  // Cancel: the choice stays
       "bios_path=" + bios + "\n"},
      {"BIOS not ready to Play with OpenBIOS chosen",
       {"bios_retail=1", "bios_prompt=1"},
       {{"Current selection: OpenBIOS", true}},
       false,
       false,
       1,
       "bios_path=\n"},
      {"Restore default settings?", {"restore=1", "defaults=1"}, {{f.first_line(restore_text, 420), false}}, false,
       false, 1, "result=2"},
      {"no restore without a defaults snapshot", {"restore=1"}, {}, false, false, 0, "result=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseHost host;
    ASSERT_TRUE(host.start(c.keys));
    if (c.lines.empty()) {
      ASSERT_FALSE(await_cta(host).empty());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Shot s(host.display(), host.window(), 0, 0, kW, kH);
      EXPECT_LT(modal_box(s).w, 300) << "a modal opened";
      host.close();
      continue;
    }
    Box modal;
    auto modal_shown = [&](const Shot& s) {
      modal = modal_box(s);
      return modal.w > 300 && modal.h > 120;
    };
    if (c.press_play) {
      const Box play = await_cta(host);
      ASSERT_TRUE(test_x::launcher_play_shown(play));
      for (int i = 0; i < 3 && !modal_shown(Shot(host.display(), host.window(), 0, 0, kW, kH)); ++i) {
        ASSERT_TRUE(click(host, mid_x(play), mid_y(play)));
        host.await({0, 0, kW, kH}, modal_shown, 2000);
      }
    }
    ASSERT_TRUE(host.await({0, 0, kW, kH}, modal_shown)) << "no modal";
    Shot shot(host.display(), host.window(), 0, 0, kW, kH);
    for (const auto& [text, muted] : c.lines) {
      if (text == bios && f.of(bios) > 410) continue;
      const InkTest is_ink = muted ? ink(kMuted, kPopupBg) : popup_text();
      const std::vector<Box> lines = ink_lines(shot, modal, is_ink);
      EXPECT_TRUE(has_line(lines, f.of(text), 3)) << "'" << text << "' " << f.of(text) << "; " << widths_text(lines);
    }
    // The buttons: the modal's lowest row of button fills (crossed below their labels).
    std::vector<Box> buttons;
    for (int y = modal.y + modal.h - 10; y > modal.y && buttons.size() < 2; --y)
      buttons = launcher_buttons_in(shot, y - 12, y + 12);
    ASSERT_GE(buttons.size(), 2u);
    if (c.generate_disabled) {
      // Generate & rebuild… is disabled without a disc and says so.
      ASSERT_EQ(buttons.size(), 3u);
      EXPECT_TRUE(hover_shows(host, mid_x(buttons[0]), buttons[0].y, f.of("Select a disc image first")))
          << texts(host, popup_text());
    }
    const Box& b = buttons[size_t(c.button)];
    bool gone = false;
    for (int i = 0; i < 3 && !gone; ++i) {
      ASSERT_TRUE(click(host, mid_x(b), mid_y(b)));
      gone = host.await({0, 0, kW, kH}, [](const Shot& s) { return modal_box(s).w < 300; }, 2000);
    }
    EXPECT_TRUE(gone) << "the modal stayed";
    const std::string out = host.close();
    EXPECT_TRUE(reported(out, c.report)) << out;
  }
}

TEST(LauncherShellScreen, QuestionsAskedTogetherStackInTheirOrder) {
  const FontWidths& f = widths18();
  const std::string bios = (tovrik_test_dir(TestDirPlace::scratch) / "retail.bin").string();
  std::ofstream(bios) << "retail";
  CaseHost host;
  ASSERT_TRUE(host.start({"bios_retail=1", "bios_switch=" + bios, "restore=1", "defaults=1"}));
  const int bios_line = f.of("This retail BIOS is not compiled into the current build yet.");
  const int restore_line =
      f.of(f.first_line("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                        "and save states are not changed.", 420));
  // The restore question, last in the order, on top; "Switch BIOS?" dimmed under it.
  Box top;
  ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) {
    top = modal_box(s);
    if (top.w < 300) return false;
    const std::vector<Box> lines = ink_lines(s, top, popup_text());
    return has_line(lines, restore_line, 3) && !has_line(ink_lines(s, {0, 0, kW, kH}, popup_text()), bios_line, 3);
  })) << texts(host, popup_text());
  // Cancel, the first of its buttons, leaves the BIOS question shown.
  std::vector<Box> buttons;
  {
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    for (int y = top.y + top.h - 10; y > top.y && buttons.size() < 2; --y) buttons = launcher_buttons_in(s, y - 12, y + 12);
  }
  ASSERT_EQ(buttons.size(), 2u);
  bool next = false;
  for (int i = 0; i < 3 && !next; ++i) {
    ASSERT_TRUE(click(host, mid_x(buttons[0]), mid_y(buttons[0])));
    next = host.await({0, 0, kW, kH}, [&](const Shot& s) {
      const Box modal = modal_box(s);
      return modal.w >= 300 && has_line(ink_lines(s, modal, popup_text()), bios_line, 3);
    }, 2000);
  }
  EXPECT_TRUE(next) << texts(host, popup_text());
  host.close();
}

TEST(LauncherShellScreen, OverARunningGameQuitOrResume) {
  const FontWidths& f = widths18();
  struct Case {
    bool quit;
    int result;
  } cases[] = {{true, 2}, {false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quit ? "QUIT GAME" : "RESUME");
    CaseHost host;
    // With netplay offered: QUIT GAME takes NETPLAY's place.
    ASSERT_TRUE(host.start({"running=1", "disc=1", "np=1"}));
    const Box cta = await_cta(host);
    ASSERT_FALSE(cta.empty());
    EXPECT_TRUE(text_shown(host, on_accent(), f.of("RESUME"))) << texts(host, on_accent());
    EXPECT_TRUE(text_shown(host, ink(kText, kButton), f.of("QUIT GAME"))) << texts(host, ink(kText, kButton));
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    const std::vector<Box> row = launcher_buttons_in(s, mid_y(cta) - 10, mid_y(cta) + 10);
    ASSERT_FALSE(row.empty());
    const Box& b = c.quit ? row.back() : cta;
    int result = -1;
    for (int i = 0; i < 3 && result < 0; ++i) {
      ASSERT_TRUE(click(host, mid_x(b), mid_y(b)));
      result = host.finish(5000);
    }
    // Ended by the button, not by a close.
    EXPECT_EQ(result, c.result) << host.output();
  }
}

// The pad's right face button focuses PLAY, or QUIT GAME over a running game (a plain button: no ring of its own,
// so Space's result shows where the focus went).
TEST(LauncherShellScreen, ThePadsRightFaceButtonFocusesPlay) {
  struct Case {
    const char* running;
    int result;  // PLAY 1, QUIT GAME 2
  } cases[] = {{"running=0", 1}, {"running=1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    CaseHost host;
    // The virtual pad's right face button (SDL button 1) once the launcher runs; the script then idles.
    ASSERT_TRUE(host.start({"disc=1", c.running}, {"VTQ_SCRIPT=wait:20;padbutton:1;wait:1000000"}));
    const Box play = await_cta(host);
    ASSERT_FALSE(play.empty());
    if (c.result == 1) {
      // The focus ring, in the theme's information colour, just outside PLAY's left edge.
      ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) {
        for (int x = play.x - 7; x < play.x; ++x)
          if (near(s.at(x, mid_y(play)), kCyan, 50)) return true;
        return false;
      })) << "no focus ring on PLAY";
    }
    int result = -1;
    for (int i = 0; i < 3 && result < 0; ++i) {
      // Held across frames: a key pressed and released within one frame is dropped.
      xdotool({"windowfocus", "--sync", host.id()});
      ASSERT_TRUE(test_x::hold_key("space"));
      result = host.finish(5000);
    }
    EXPECT_EQ(result, c.result) << host.output();
  }
}

TEST(LauncherShellScreen, AFailedModCommitShowsTheModsPageWithItsReason) {
  CaseHost host;
  ASSERT_TRUE(host.start({"disc=1", "mods=1", "result=0", "error=No room for the patched files"}));
  const Box play = await_cta(host);
  ASSERT_TRUE(test_x::launcher_play_shown(play));
  // The mods page: its header holds "< Back" alone.
  bool moved = false;
  for (int i = 0; i < 3 && !moved; ++i) {
    ASSERT_TRUE(click(host, mid_x(play), mid_y(play)));
    moved = host.await({0, 0, kW, 120}, [](const Shot& s) {
      const std::vector<Box> row = launcher_buttons_in(s, 0, 120);
      return row.size() == 1 && row[0].x > kW - 150;
    }, 3000);
  }
  EXPECT_TRUE(moved);
  const std::string out = host.close();
  EXPECT_TRUE(reported(out, "view=4 mod_status=No room for the patched files\n")) << out;
}

TEST(LauncherShellScreen, NetplayListFooter) {
  const FontWidths& f = widths18();
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int width;           // window width (the footer is 48 narrower)
    const char* hover;   // the automatch button's hover text, or null
    const char* dialog = nullptr;  // a dialog's text standing over the footer instead
  } cases[] = {
      {"707 wide: one Actions menu", {}, 755, nullptr},
      {"708 wide: the buttons", {}, 756, nullptr},
      {"no automatch slot", {"automatch=-1"}, kW, "This build has no automatch support yet"},
      // The offer's own dialog stands over the footer (the service gives no offer record).
      {"a match offered", {"am_state=2"}, kW, nullptr, "An opponent is ready."},
      {"queued alone", {"am_state=1", "queue_waiting=0"}, kW, "Nobody else is waiting yet - click to leave"},
      {"queued 65 s", {"am_state=1", "queue_waiting=3", "queue_seconds=65"}, kW, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = {"np=1", "view=3"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    std::vector<std::string> env;
    if (c.width != kW) env.push_back("VTQ_SCRIPT=size:" + std::to_string(c.width) + "x880;wait:1000000");
    CaseHost host;
    ASSERT_TRUE(host.start(keys, env));
    const int w = c.width;
    if (w != kW) {
      // Narrow: a plain "Actions" button at the footer's left and no Host Lobby; wide: Host Lobby's accent body.
      const bool narrow = w == 755;
      std::vector<Box> row;
      ASSERT_TRUE(host.await({0, 0, w, kH}, [&](const Shot& s) {
        row = launcher_buttons_in(s, kH - 84, kH - 70, w);  // above the labels
        const bool host_body = test_x::launcher_accent_body(s.at(60, kH - 60));
        if (narrow) return row.size() == 1 && row[0].x < 40 && !host_body;
        // Resized: the automatch button ends at the narrower window's content edge.
        return host_body && row.size() >= 2 && test_x::launcher_accent_body(s.at(w - 30, kH - 60)) &&
               !test_x::launcher_accent_body(s.at(w - 16, kH - 60));
      })) << "buttons " << row.size();
      if (narrow) {
        EXPECT_NEAR(row[0].w, 160 - 4, 3);
        EXPECT_TRUE(text_shown(host, ink(kText, kButton), f.of("Actions"), w));
        // It opens the menu of the four actions.
        bool listed = false;
        for (int i = 0; i < 3 && !listed; ++i) {
          ASSERT_TRUE(click(host, mid_x(row[0]), row[0].y + 6));
          listed = text_shown(host, popup_text(), f.of("Network Settings"), w, 3, 2000);
        }
        EXPECT_TRUE(listed) << texts(host, popup_text(), w);
      }
      host.close();
      continue;
    }
    if (c.dialog) {
      EXPECT_TRUE(text_shown(host, popup_text(), f.of(c.dialog))) << f.of(c.dialog) << "; " << texts(host, popup_text());
      host.close();
      continue;
    }
    const Box am = await_cta(host, kW, 190);
    ASSERT_FALSE(am.empty());
    EXPECT_NEAR(am.w, 190, 3);
    if (c.hover) {
      EXPECT_TRUE(hover_shows(host, mid_x(am), mid_y(am), f.of(c.hover))) << f.of(c.hover) << "; "
                                                                          << texts(host, popup_text());
    } else {
      // The label: the bolt, then the queue time in minutes and seconds.
      const std::string label = "\xE2\x9A\xA1 Queued 1:05";
      EXPECT_TRUE(text_shown(host, on_accent(), f.of(label))) << f.of(label) << "; " << texts(host, on_accent());
      // Its first mark is the bolt's own glyph, not the missing-glyph mark ("?"), which differs in size.
      const auto bolt = widths18().ink_size(0x26A1), missing = widths18().ink_size('?');
      ASSERT_GT(bolt.first, 0) << "the font has no bolt";
      ASSERT_GE(std::abs(bolt.first - missing.first) + std::abs(bolt.second - missing.second), 3);
      Shot s(host.display(), host.window(), am.x, am.y, am.w, am.h);
      const std::vector<Box> marks = ink_lines(s, am, [](const Rgb& p) { return p.r > 90; }, 3);
      ASSERT_FALSE(marks.empty());
      EXPECT_NEAR(marks[0].w, bolt.first, 1) << "'?' is " << missing.first << " x " << missing.second;
      EXPECT_NEAR(marks[0].h, bolt.second, 1) << "'?' is " << missing.first << " x " << missing.second;
      // The players waiting, muted under the button.
      EXPECT_TRUE(text_shown(host, ink(kMuted, kBg), f.of("3 waiting"))) << texts(host, ink(kMuted, kBg));
    }
    host.close();
  }
}

TEST(LauncherShellScreen, HostLobbyWithoutADiscSaysWhy) {
  CaseHost host;
  ASSERT_TRUE(host.start({"np=1", "view=3"}));
  const Box am = await_cta(host, kW, 190);  // the netplay footer is drawn
  ASSERT_FALSE(am.empty());
  // Host Lobby, at the footer's left; pressing it again only says the same, so a lost click is made good.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(click(host, 24 + 95, mid_y(am)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string out = host.close();
  EXPECT_TRUE(reported(out, "[host] netplay_status=Mount the supported .cue dump before hosting.\n")) << out;
}

}  // namespace
