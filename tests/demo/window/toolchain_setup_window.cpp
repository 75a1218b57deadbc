// tovrik-game's first start in a code-generation project whose build tools are missing: the "First-run setup" window
// opens on its toolchain step over the program's own toolchain callbacks, with an empty toolchain cache and a release
// host of our own on loopback (tests/codegen_host/release_server.py) serving a small pack. The player unticks the
// download, finds "Next" refused and why, picks the pack's zip in the built-in browser, ticks the download again and
// presses "Next": the job's progress shows, the pack is fetched from the host and installed, and the wizard moves on to
// its media step, whose window, title and "Quit" are measured before Quit ends the program. Texts are found by their
// ink's width in the launcher's font and colour, buttons by the theme's fill; input comes from xdotool. Run by ctest
// under xvfb-run, each case in an X server of its own. Test thread, plus the threads that wait for the two programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codegen_host/release_host.h"
#include "host/process_fixture.h"
#include "launcher/views/support/card_manager_picture.h"
#include "launcher_child_run.h"
#include "launcher_screen.h"
#include "platform/plat_process.h"
#include "support/launcher_footer_picture.h"
#include "support/test_tmp.h"
#include "support/xdotool.h"

namespace fs = std::filesystem;
using namespace host_test;
using test_x::Box;
using test_x::Rgb;

namespace {

constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
// The PlayStation theme's accent (its `accent_alt` field) and border; ImGui's active title bar.
const Rgb kAccent = test_x::rgb01(0.180f, 0.490f, 1.000f);
const Rgb kBorder{40, 50, 72}, kTitleBar = test_x::rgb01(0.16f, 0.29f, 0.48f);
using card_picture::kButton;
using card_picture::kPopupBg;
using card_picture::kText;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text, bool program = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (program) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Runs a tool in `cwd`; its exit code, its output added to `out` when given.
uint32_t run_in(const std::vector<std::string>& argv, const fs::path& cwd, std::string* out = nullptr) {
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  return plat_run(argv, opt, [&](std::string_view l) {
    if (out) *out += std::string(l) + "\n";
  }, nullptr, 30000).exit_code;
}

// The modal window on screen: its body's fill, the title bar above it and the 1-pixel border round both (the fill
// alone while the border is not where it should be). Only while no tooltip shows: a tooltip has the same fill.
Box modal_of(const test_x::Shot& s) {
  const Box f = s.ink(kPopupBg, 1);
  if (f.empty()) return f;
  const int mid = f.y + f.h / 2, cx = f.x + f.w / 2;
  const bool framed = test_x::near(s.at(f.x - 1, mid), kBorder, 3) && test_x::near(s.at(f.x + f.w, mid), kBorder, 3) &&
                      test_x::near(s.at(cx, f.y + f.h), kBorder, 3);
  if (!framed) return f;
  int top = f.y - 1;  // the rule under the title bar
  while (top > 0 && test_x::near(s.at(cx, top - 1), kTitleBar, 3)) --top;
  if (test_x::near(s.at(cx, top - 1), kBorder, 3)) --top;
  return {f.x - 1, top, f.w + 2, f.y + f.h + 1 - top};
}

// Every button fill of the picture, each once, measured where its rounded corners do not cut it: the rows at 10
// pixels in from its left edge, the columns on its middle row out from 10 pixels inside either end (its label
// breaks the fill up in between).
std::vector<Box> buttons(const test_x::Shot& s) {
  auto fill = [&](int x, int y) { return test_x::launcher_button_fill(s.at(x, y)); };
  std::vector<Box> all;
  for (int y = 0; y + 8 < kH; y += 4)
    for (Box b : test_x::launcher_buttons_in(s, y, y + 8)) {
      bool seen = false;
      for (const Box& a : all) seen |= std::abs(a.x - b.x) < 3 && b.y < a.y + a.h + 4 && b.y + b.h > a.y - 4;
      if (seen || b.w < 24) continue;
      const int cx = b.x + 10;
      int top = b.y, bottom = b.y;
      while (top > 0 && fill(cx, top - 1)) --top;
      while (bottom + 1 < kH && fill(cx, bottom + 1)) ++bottom;
      const int mid = (top + bottom) / 2;
      int left = cx, right = b.x + b.w - 11;
      if (!fill(left, mid) || !fill(right, mid)) continue;
      while (left > 0 && fill(left - 1, mid)) --left;
      while (right + 1 < kW && fill(right + 1, mid)) ++right;
      all.push_back({left, top, right - left + 1, bottom - top + 1});
    }
  return all;
}

// The first button whose fill is about `w` wide (a label breaks the fill up, only the width tells).
Box button_of_width(const std::vector<Box>& all, int w) {
  for (const Box& b : all)
    if (std::abs(b.w - w) <= 3) return b;
  return {};
}

// A button drawn enabled: the theme's plain fill, not its fill at the disabled alpha over the window.
bool enabled(const test_x::Shot& s, const Box& b) { return test_x::near(s.at(b.x + 10, b.y + 4), kButton, 1); }

// The tooltip at the pointer (px, py): the bordered box of the modal fill that opens right of it, its top about level
// with the pointer, over whatever lies there (the button itself included). Empty when none shows.
Box tooltip_at(const test_x::Shot& s, int px, int py) {
  const int c = px + 40;
  auto border = [&](int x, int y) { return test_x::near(s.at(x, y), kBorder, 3); };
  auto fill = [&](int x, int y) { return test_x::near(s.at(x, y), kPopupBg, 1); };
  for (int top = py - 8; top < py + 40; ++top) {
    // Measured 16 rows and columns in, past its rounded corners (and above its text, which its padding holds off).
    const int row = top + 16;
    if (!border(c, top) || !fill(c, top + 1) || !fill(c, row)) continue;
    int left = c, right = c, bottom = row;
    while (left > 0 && fill(left - 1, row)) --left;
    while (right + 1 < kW && fill(right + 1, row)) ++right;
    while (bottom + 1 < kH && !border(c, bottom + 1)) ++bottom;
    const Box b{left - 1, top, right - left + 3, bottom - top + 2};
    if (b.w >= 200 && b.h >= 30 && b.h <= 90 && border(left - 1, row) && border(right + 1, row)) return b;
  }
  return {};
}

using Screen = LauncherScreen;

// The line of `text` in `region`, drawn in `ink` over `bg` (on a button's face with `button`); empty when none.
Box text_in(const test_x::Shot& s, const Box& region, const std::string& text, const Rgb& ink, const Rgb& bg,
            bool button = false) {
  return card_picture::text_box(s, region, text, views_test::ink(ink, bg), button);
}

// What the player met, for the case's checks; `steps` names the last step reached.
struct Seen {
  std::string steps;
  bool next_refused = false, refusal_explained = false, browser_wide = false, zip_enables_next = false,
       download_enables_next = false, progress = false, titled = false;
  Box toolchain_window, media_window, title, quit;
  Rgb title_peak{0, 0, 0};
};

// "Quit" pressed (again while a loaded machine lost the press) until the launcher says it ends for an action.
bool quit(Screen& sc, const std::function<bool(const std::string&)>& has) {
  Box face;
  for (int i = 0; i < 3 && !has("rui:action_requested"); ++i) {
    if (!sc.await([&](const test_x::Shot& s) {
          return !(face = text_in(s, modal_of(s), "Quit", kText, kButton, true)).empty();
        }, 5000))
      break;
    sc.click(face);
    for (int k = 0; k < 30 && !has("rui:action_requested"); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return has("rui:action_requested");
}

// The media step as it settles (the disc checks come in first), measured with the pointer away from it into `v`'s
// media fields. False when it did not show within a minute.
bool measure_media_step(Screen& sc, Seen* v) {
  return sc.await([&](const test_x::Shot& s) {
    v->media_window = modal_of(s);
    v->title = text_in(s, v->media_window, "Setup required", kAccent, kPopupBg);
    if (v->title.empty()) return false;
    v->titled = !text_in(s, v->media_window, "First-run setup", kText, kTitleBar).empty();
    // The glyphs' fullest pixel: the colour the title is drawn in, less the font's coverage.
    v->title_peak = {0, 0, 0};
    for (int y = v->title.y; y < v->title.y + v->title.h; ++y)
      for (int x = v->title.x; x < v->title.x + v->title.w; ++x)
        if (s.at(x, y).b > v->title_peak.b) v->title_peak = s.at(x, y);
    const Box face = text_in(s, v->media_window, "Quit", kText, kButton, true);
    v->quit = {};
    for (const Box& b : buttons(s))
      if (!face.empty() && face.x >= b.x && face.x + face.w <= b.x + b.w && face.y >= b.y &&
          face.y + face.h <= b.y + b.h)
        v->quit = b;
    return !v->quit.empty();
  }, 60000);
}

// The drive of a player (run_launcher_child's), once the launcher has drawn: one walk through its window, after
// which, whatever the walk did not reach, the program is not left waiting for a player.
template <class Player>
bool walk_then_close(Player& player, const std::function<bool(const std::string&)>& has) {
  if (!has("rui:first_swap")) return true;
  Screen sc;
  player.walk(sc, has);
  if (!has("rui:action_requested") && sc.dpy && sc.win) test_x::request_close(sc.dpy, sc.win);
  return false;
}

struct ToolchainThenQuit {
  fs::path zip;
  Seen seen;
  bool operator()(const std::function<bool(const std::string&)>& has) { return walk_then_close(*this, has); }

  void walk(Screen& sc, const std::function<bool(const std::string&)>& has) {
    Seen& v = seen;
    Box label, next, browse;
    // The toolchain step: its title in the accent, the download box (ticked: "Next" is enabled) and "Next" (140).
    if (!sc.await([&](const test_x::Shot& s) {
          const Box m = modal_of(s);
          label = text_in(s, m, "Download latest portable toolchain", kText, kPopupBg);
          next = button_of_width(buttons(s), 138);
          v.toolchain_window = m;
          return !text_in(s, m, "Build tools", kAccent, kPopupBg).empty() && !label.empty() && !next.empty() &&
                 enabled(s, next);
        }))
      return;
    v.steps = "toolchain step";
    // Unticked: the offline section's "Browse zip…" (128) shows and "Next" is refused.
    auto offline = [&](const test_x::Shot& s) {
      const std::vector<Box> all = buttons(s);
      next = button_of_width(all, 138), browse = button_of_width(all, 126);
      return !browse.empty() && !next.empty() && !enabled(s, next);
    };
    for (int i = 0; i < 3 && !v.next_refused; ++i) {
      sc.click(label);
      v.next_refused = sc.await(offline, 5000);
    }
    if (!v.next_refused) return;
    v.steps = "download unticked";
    sc.point(next.x + next.w / 2, next.y + next.h / 2);
    v.refusal_explained = sc.await([&](const test_x::Shot& s) {
      const Box tip = tooltip_at(s, next.x + next.w / 2, next.y + next.h / 2);
      return !text_in(s, tip, "Enable automatic download or select a toolchain zip", kText, kPopupBg).empty();
    }, 5000);
    sc.point(4, kH - 4);
    // The built-in browser in the wizard, 720 wide: the zip's path typed into its file field and used.
    Box use;
    for (int i = 0; i < 3 && use.empty(); ++i) {
      sc.click(browse);
      sc.await([&](const test_x::Shot& s) {
        use = button_of_width(buttons(s), 178);
        if (use.empty()) return false;
        const Box m = modal_of(s);
        v.browser_wide = std::abs(m.w - 720) <= 1;
        return true;
      }, 5000);
    }
    if (use.empty()) return;
    v.steps = "browser open";
    test_x::xdotool({"windowfocus", "--sync", sc.id()});
    test_x::xdotool({"type", "--delay", "40", "--", zip.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3 && !v.zip_enables_next; ++i) {
      if (i) use = {};
      if (i && !sc.await([&](const test_x::Shot& s) { return !(use = button_of_width(buttons(s), 178)).empty(); },
                         2000))
        break;
      sc.click(use);
      v.zip_enables_next = sc.await([&](const test_x::Shot& s) {
        const std::vector<Box> all = buttons(s);
        next = button_of_width(all, 138);
        return button_of_width(all, 178).empty() && !button_of_width(all, 126).empty() && !next.empty() &&
               enabled(s, next);
      }, 5000);
    }
    if (!v.zip_enables_next) return;
    v.steps = "zip chosen";
    // Ticked again: the offline section goes, "Next" stays enabled.
    for (int i = 0; i < 3 && !v.download_enables_next; ++i) {
      sc.await([&](const test_x::Shot& s) {
        return !(label = text_in(s, modal_of(s), "Download latest portable toolchain", kText, kPopupBg)).empty();
      }, 3000);
      sc.click(label);
      v.download_enables_next = sc.await([&](const test_x::Shot& s) {
        const std::vector<Box> all = buttons(s);
        next = button_of_width(all, 138);
        return button_of_width(all, 126).empty() && !next.empty() && enabled(s, next);
      }, 5000);
    }
    if (!v.download_enables_next) return;
    v.steps = "download ticked";
    // "Next" starts the download: the progress modal, then the media step. A press a loaded machine lost leaves the
    // toolchain step standing, and "Next" is pressed again.
    auto progress = [&](const test_x::Shot& s) {  // the title bar of the 480-wide window centred over the wizard
      return !text_in(s, {(kW - 480) / 2, 0, 480, kH}, "Setup progress", kText, kTitleBar).empty();
    };
    auto media = [&](const test_x::Shot& s) {
      return !text_in(s, modal_of(s), "Setup required", kAccent, kPopupBg).empty();
    };
    bool moved = false;
    for (int i = 0; i < 3 && !moved; ++i) {
      if (i && !sc.await([&](const test_x::Shot& s) {
            return !(next = button_of_width(buttons(s), 138)).empty() && enabled(s, next);
          }, 2000))
        break;
      sc.click(next);
      moved = sc.await([&](const test_x::Shot& s) { return (v.progress = progress(s)) || media(s); }, 5000);
    }
    if (!moved) return;
    v.steps = "job started";
    if (measure_media_step(sc, &v) && quit(sc, has)) v.steps = "quit";
  }
};

// The next start, with the pack installed and a newer one announced: the step in update mode, whose "Skip for now"
// keeps the installed pack and moves to the media step; then Quit.
struct SkipUpdateThenQuit {
  std::string steps;
  bool explained = false, kept = false;
  bool operator()(const std::function<bool(const std::string&)>& has) { return walk_then_close(*this, has); }
  void walk(Screen& sc, const std::function<bool(const std::string&)>& has) {
    Box skip;
    auto find_skip = [&](const test_x::Shot& s) {
      const Box m = modal_of(s);
      skip = text_in(s, m, "Skip for now", kText, kButton, true);
      return !skip.empty() && !text_in(s, m, "Toolchain update", kAccent, kPopupBg).empty();
    };
    if (!sc.await(find_skip)) return;
    steps = "update step";
    sc.point(skip.x + skip.w / 2, skip.y + skip.h / 2);
    explained = sc.await([&](const test_x::Shot& s) {
      const Box tip = tooltip_at(s, skip.x + skip.w / 2, skip.y + skip.h / 2);
      return !text_in(s, tip, "Keep the installed toolchain for this session.", kText, kPopupBg).empty();
    }, 5000);
    sc.point(4, kH - 4);
    // The media step with the step's note in `ok`.
    const Rgb ok = test_x::rgb01(0.275f, 0.890f, 0.608f);
    for (int i = 0; i < 3 && !kept; ++i) {
      if (i && !sc.await(find_skip, 2000)) break;
      sc.click(skip);
      kept = sc.await([&](const test_x::Shot& s) {
        const Box m = modal_of(s);
        return !text_in(s, m, "Setup required", kAccent, kPopupBg).empty() &&
               !text_in(s, m, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.", ok, kPopupBg)
                    .empty();
      }, 5000);
    }
    if (!kept) return;
    steps = "media step";
    if (quit(sc, has)) steps = "quit";
  }
};

TEST(LauncherToolchainStep, DownloadOverTheProgramsCallbacksThenMediaStepAndQuit) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  unsetenv("PSX_NO_LAUNCHER");
  // Outside the build folder, so that the project found is the case's, named by the title's project variables.
  std::string why;
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program, &why);
  if (dir.empty()) GTEST_SKIP() << why;
  const fs::path bin = copy_launcher_program(dir, {"bios", "assets"});
  copy_game_record_without_discs(bin);
  // The code-generation project: its marker, its command-line script and its build folder, with no generated code.
  const fs::path project = dir / "project";
  write_file(project / "game.toml", "[game]\n");
  write_file(project / "tovrik/tovrik_cli.py", "# cli\n");
  fs::create_directories(project / "build-release");
  // The pack: programs that hand over to the system's tools, the first call of each a second late so that the job
  // outlasts a few looks at the window.
  const fs::path tree = dir / "pack";
  for (const char* tool : {"cmake", "clang", "ld.lld"})
    write_file(tree / "bin" / tool,
               std::string("#!/bin/sh\n[ -e \"$0.seen\" ] || { : > \"$0.seen\"; sleep 1; }\nexec /usr/bin/") + tool +
                   " \"$@\"\n",
               true);
  write_file(tree / "ondrel-toolchain.json", "{\"version\": \"1.0.16\"}\n");
  const fs::path zip = dir / "downloads/cmake-clang-v1-linux-x64.zip";
  fs::create_directories(zip.parent_path());
  ASSERT_EQ(run_in({"zip", "-qry", zip.string(), "."}, tree), 0u);
  // The release host's latest-release download of it and its digest; the player's HOME with nothing cached, and a
  // PATH with curl alone (no cmake or compiler of the system's, no desktop file dialog).
  const fs::path dl = dir / "site/maker/tc/releases/latest/download";
  fs::create_directories(dl);
  fs::copy_file(zip, dl / zip.filename());
  std::string digest;
  ASSERT_EQ(run_in({"sha256sum", zip.filename().string()}, dl, &digest), 0u);
  write_file(dl / (zip.filename().string() + ".sha256"), digest);
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "tools");
  fs::create_symlink("/usr/bin/curl", dir / "tools/curl");
  const fs::path log = dir / "requests.log";
  const ReleaseHost host(dir / "site", dir / "port", log);
  ASSERT_FALSE(host.url.empty()) << "release host did not start";

  ToolchainThenQuit player;
  player.zip = zip;
  const fs::path home = dir / "home";
  const std::vector<std::string> argv = {(bin / "tovrik-game").string(), "--game", (bin / "game.toml").string(),
                                         "--launcher", "--frames", "300", "--memcard-dir", (dir / "cards").string()};
  const std::vector<std::string> env = {
      "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(), "TMPDIR=" + (dir / "tmp").string(), "ONDREL_TOOLCHAIN_CACHE=",
      "ONDREL_DATA_HOME=", "ONDREL_TOOLCHAIN_DIR=", "TOVRIK_TOOLCHAIN_DIR=", "TOOLCHAIN_DIR=", "ZVK_TOOLCHAIN_DIR=",
      "LOCALAPPDATA=", "TOVRIK_FORCE_SETUP=", "TOVRIK_PROJECT_ROOT=" + project.string(),
      "TOVRIK_BUILD_DIR=" + (project / "build-release").string(), "ONDREL_TOOLCHAIN_WEB_HOST=" + host.url,
      "ONDREL_TOOLCHAIN_API_HOST=" + host.url, "ONDREL_TOOLCHAIN_REPOSITORY=maker/tc"};
  const ChildRun r = run_launcher_child(argv, dir, player, (dir / "tools").string(), env);
  const Seen& v = player.seen;
  auto box = [](const Box& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
  };
  ASSERT_EQ(v.steps, "quit") << "toolchain window " << box(v.toolchain_window) << "\n" << r.text();

  // The toolchain step.
  EXPECT_TRUE(v.next_refused) << "Next enabled with the download unticked and no zip";
  EXPECT_TRUE(v.refusal_explained) << "no tooltip on the refused Next";
  EXPECT_TRUE(v.browser_wide) << "the wizard with the built-in browser is not 720 wide";
  EXPECT_TRUE(v.zip_enables_next);
  EXPECT_TRUE(v.progress);
  const std::string requests = slurp(log);
  EXPECT_NE(requests.find("GET /maker/tc/releases/latest/download/cmake-clang-v1-linux-x64.zip "), std::string::npos)
      << requests;
  bool installed = false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
    installed |= it->path().filename() == "ondrel-toolchain.json" && fs::exists(it->path().parent_path() / "bin/cmake");
  EXPECT_TRUE(installed) << "no pack in the player's toolchain cache";

  // The media step: centred, 640 wide, its title in the accent, a 100 x 34 Quit that ends the program without
  // starting the game (the launcher's quit, which the host answers by exiting with 0).
  EXPECT_TRUE(v.titled) << "no \"First-run setup\" on the window's title bar";
  EXPECT_EQ(v.media_window.w, 640) << box(v.media_window);
  EXPECT_NEAR(v.media_window.x * 2 + v.media_window.w, kW, 2) << box(v.media_window);
  EXPECT_NEAR(v.media_window.y * 2 + v.media_window.h, kH, 2) << box(v.media_window);
  EXPECT_TRUE(test_x::near(v.title_peak, kAccent, 6))
      << "\"Setup required\" at " << box(v.title) << " in " << test_x::text(v.title_peak);
  // The button's fill lies inside its 1-pixel border.
  EXPECT_EQ(v.quit.w + 2, 100) << box(v.quit);
  EXPECT_EQ(v.quit.h + 2, 34) << box(v.quit);
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: launcher closed; exiting.")) << r.text();
  EXPECT_FALSE(r.has("tty: demo")) << "the game started after Quit";

  // The next start: the installed pack is in use and the host announces a newer one.
  write_file(dir / "site/repos/maker/tc/releases/latest", "{\"tag_name\": \"v1.0.17\"}");
  SkipUpdateThenQuit again;
  const ChildRun r2 = run_launcher_child(argv, dir, again, (dir / "tools").string(), env);
  ASSERT_EQ(again.steps, "quit") << r2.text();
  EXPECT_TRUE(again.explained) << "no tooltip on Skip for now";
  EXPECT_EQ(r2.status, 0u) << r2.text();
  const std::string after = slurp(log);
  EXPECT_NE(after.find("GET /repos/maker/tc/releases/latest "), std::string::npos) << after;
  EXPECT_EQ(after.find("download/cmake-clang-v1-linux-x64.zip ", after.find("GET /repos/")), std::string::npos)
      << "the pack was fetched again although the update was skipped:\n" << after;
}

}  // namespace
