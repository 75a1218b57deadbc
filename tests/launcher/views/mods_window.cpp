// The mods page as a player meets it: the test host's launcher on view 4 over the runtime's own mod provider on
// test packages in the child's mods folder (or, for a refusal the runtime never gives, the scripted provider),
// clicks by xdotool, the desktop's dialogs and URL opener played by recording stand-ins on PATH, texts found on
// screen by their ink and the width the launcher's font gives them. Outcomes are read from the child's files, its
// report at exit and the stand-ins' logs. Test thread only.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <thread>

#include "launcher_theme.h"
#include "platform/plat_process.h"
#include "support/fake_zenity.h"
#include "support/launcher_footer_picture.h"
#include "support/screen_text.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
const LauncherTheme kTh = launcher_theme_by_name("psx");
Rgb colour(const LauncherColor& c) { return rgb01(c.r, c.g, c.b); }
const Rgb kText = colour(kTh.text), kMuted = colour(kTh.text_dim), kLink = colour(kTh.accent),
          kWarn = colour(kTh.amber), kPanel = colour(kTh.panel_bg), kWindow = colour(kTh.window_bg),
          kFrame = colour(kTh.button);

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The host on the mods page, run from a scratch folder holding its copy, the launcher's assets and `mods/`.
struct ModsHost : HostRun {
  fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  fs::path mods = dir / "mods";
  bool run(std::vector<std::string> keys, const std::vector<std::string>& env = {}) {
    const fs::path exe = dir / "launcher_views_host";
    fs::copy_file(host_path(), exe, fs::copy_options::overwrite_existing);
    fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    keys.insert(keys.begin(), {"disc=1", "view=4"});
    return HostRun::start("mods", keys, env, exe.string(), dir.string()) && window() != 0;
  }
  std::string close() {
    request_close(display(), window());
    EXPECT_EQ(finish(), 2) << output();
    return output();
  }
  // Writes an installed package's manifest.
  void package(const std::string& id, const std::string& body) {
    const fs::path m = mods / "installed" / id / "1.0.0" / "manifest.toml";
    fs::create_directories(m.parent_path());
    std::ofstream(m) << "format_version = 11\nid = \"" << id << "\"\nversion = \"1.0.0\"\n" << body
                     << "\n[[target]]\ngame_id = \"DEMO-00001\"\n";
  }
};

constexpr Box kWhole{0, 0, kW, kH};
// The package detail pane, right of the 300-wide list, when no tab switch stands above it.
constexpr Box kPackageDetail{340, 180, kW - 340, kH - 280};
// The row of the features tab's buttons under the tab switch.
constexpr Box kToolbar{0, 170, kW, 60};
// The feature detail pane, right of the 330-wide list.
constexpr Box kDetail{370, 230, kW - 370, kH - 330};

// The first line in `region` as wide as `text` in `fg` over `bg` (waiting for it); empty when it never shows.
Box find_text(HostRun& host, const std::string& text, const Rgb& fg, const Rgb& bg, const Box& region = kWhole,
              int timeout_ms = 10000) {
  const int width = widths18().of(text);
  Box found;
  host.await(region, [&](const Shot& s) {
    for (const Box& b : ink_lines(s, region, ink(fg, bg)))
      if (std::abs(b.w - width) <= 2) {
        found = b;
        return true;
      }
    return false;
  }, timeout_ms);
  return found;
}
std::string lines_of(HostRun& host, const Rgb& fg, const Rgb& bg) {
  Shot s(host.display(), host.window(), 0, 0, kW, kH);
  return widths_text(ink_lines(s, {0, 0, kW, kH}, ink(fg, bg)));
}

bool click(HostRun& host, int x, int y) {
  if (!xdotool({"mousemove", "--window", host.id(), std::to_string(x), std::to_string(y)})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  return xdotool({"click", "1"});
}
bool click(HostRun& host, const Box& b) { return click(host, b.x + b.w / 2, b.y + b.h / 2); }

// The checkbox in front of a feature's name: the nearest frame-coloured pixel to the name's left on its middle row.
Box checkbox_before(HostRun& host, const Box& name) {
  Shot s(host.display(), host.window(), 0, 0, kW, kH);
  const int y = name.y + name.h / 2;
  for (int x = name.x - 1; x > name.x - 80 && x > 0; --x)
    if (near(s.at(x, y), kFrame, 4)) return {x - 6, y, 1, 1};
  return {};
}

bool wait_for(const std::function<bool()>& ok, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ok();
}
// Clicks `b` until `ok` holds: a click that reaches the window before it takes input is lost on a loaded machine.
// A loaded machine's frames can take a second each, so a click's answer gets several seconds before the next click.
bool click_until(HostRun& host, const Box& b, const std::function<bool()>& ok) {
  for (int i = 0; i < 3; ++i) {
    if (i) xdotool({"mousemove", "--window", host.id(), "5", "5"});
    if (!click(host, b)) return false;
    if (wait_for(ok, 6000)) return true;
  }
  return false;
}
// The pointer parked on the window's top edge, away from tooltips and hovers.
void park(HostRun& host) { xdotool({"mousemove", "--window", host.id(), std::to_string(kW / 2), "3"}); }

TEST(ModsPage, SwitchingOnAFeatureAsksForEachRequiredFileUntilACancelNamesTheOneMissing) {
  ModsHost host;
  host.package("test.files",
               "name = \"Test Files\"\n"
               "\n[[feature]]\nid = \"pair\"\nname = \"Needs Two Files\"\ngroup = \"Looks\"\ndefault_enabled = false\n"
               "\n[[resource]]\nfeature = \"pair\"\nid = \"first\"\nlabel = \"First image\"\nformat = \"file\"\n"
               "required = true\nfile_patterns = \"*.bin,*.img\"\nfile_description = \"Disc images\"\n"
               "\n[[resource]]\nfeature = \"pair\"\nid = \"second\"\nlabel = \"Second image\"\nformat = \"file\"\n"
               "required = true\n");
  const fs::path first = host.dir / "first.bin";
  std::ofstream(first) << "bytes";
  tovrik_test::FakeZenity zenity(host.dir, {first.string(), "CANCEL"});
  ASSERT_TRUE(host.run({"mods_root=" + host.mods.string()}));
  ASSERT_FALSE(find_text(host, "Looks", kText, kPanel).empty()) << lines_of(host, kText, kPanel);
  const Box name = find_text(host, "Needs Two Files", kText, kPanel);
  ASSERT_FALSE(name.empty()) << lines_of(host, kText, kPanel);
  const Box box = checkbox_before(host, name);
  ASSERT_FALSE(box.empty());
  ASSERT_TRUE(click_until(host, box, [&] { return zenity.runs() >= 1; }));
  EXPECT_TRUE(wait_for([&] { return zenity.runs() >= 2; })) << zenity.log();
  // The first answer was taken: the detail pane shows its file name under the first resource.
  EXPECT_FALSE(find_text(host, "first.bin", kMuted, kPanel).empty()) << lines_of(host, kMuted, kPanel);
  const std::string out = host.close();
  const std::string log = zenity.log();
  EXPECT_NE(log.find("--title=First image\n"), std::string::npos) << log;
  EXPECT_NE(log.find("--title=Second image\n"), std::string::npos) << log;
  EXPECT_LT(log.find("--title=First image\n"), log.find("--title=Second image\n")) << log;
  EXPECT_NE(log.find("Disc images"), std::string::npos) << "the resource's filter label: " << log;
  EXPECT_NE(out.find("mod_status=Second image not selected. Select it under Files before PLAY.\n"), std::string::npos)
      << out;
  const std::string state = slurp(host.mods / "state.toml");
  EXPECT_NE(state.find(first.string()), std::string::npos) << state;
}

TEST(ModsPage, DisableAllIsAllOrNothingAndLeavesConcealedFeaturesAlone) {
  struct Case {
    const char* refuse;
    const char* expected_log;
    const char* status;
  } cases[] = {
      {"four",
       "one=0 -> 1|three=0 -> 1|four=0 -> 0|three=1 -> 1|one=1 -> 1|",
       "Four is in use"},
      {"", "one=0 -> 1|three=0 -> 1|four=0 -> 1|", "All mod features disabled. Changes apply on PLAY."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse);
    ModsHost host;
    ASSERT_TRUE(host.run({std::string("refuse=") + c.refuse, "refusal=Four is in use"}));
    const Box button = find_text(host, "Disable all", kText, kFrame, kToolbar);
    ASSERT_FALSE(button.empty()) << lines_of(host, kText, kFrame);
    // The outcome's line, found with the pointer away from the button's tooltip.
    EXPECT_TRUE(click_until(host, button, [&] {
      park(host);
      return !find_text(host, c.status, kWarn, kWindow, kWhole, 1500).empty();
    })) << lines_of(host, kWarn, kWindow);
    const std::string out = host.close();
    std::string switched;
    for (size_t at = out.find("[host] feature_enable "); at != std::string::npos;
         at = out.find("[host] feature_enable ", at + 1)) {
      const size_t from = at + std::strlen("[host] feature_enable ");
      switched += out.substr(from, out.find('\n', from) - from) + "|";
    }
    EXPECT_EQ(switched, c.expected_log) << "the concealed two untouched; a refusal undone in reverse order";
    EXPECT_NE(out.find(std::string("mod_status=") + c.status + "\n"), std::string::npos) << out;
  }
}

// A .psxmod written as the mod tools write it: a zip holding the manifest.
bool write_psxmod(const fs::path& archive, const fs::path& work, const std::string& manifest) {
  std::ofstream(work / "manifest.toml") << manifest;
  const PlatRunResult r = plat_run(
      {"python3", "-c",
       "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    z.write(sys.argv[2], 'manifest.toml')\n",
       archive.string(), (work / "manifest.toml").string()},
      PlatSpawnOptions{}, [](std::string_view) {}, nullptr, 60000);
  return r.exit_code == 0;
}

TEST(ModsPage, InstallAsksForAPackageAndSaysWhatBecameOfIt) {
  ModsHost host;
  fs::create_directories(host.mods);
  const fs::path good = host.dir / "good.psxmod", bad = host.dir / "bad.psxmod";
  ASSERT_TRUE(write_psxmod(good, host.dir,
                           "format_version = 11\nid = \"test.new\"\nversion = \"2.0.0\"\nname = \"Fresh Package\"\n"
                           "\n[[target]]\ngame_id = \"DEMO-00001\"\n\n[[feature]]\nid = \"f\"\nname = \"Fresh\"\n"));
  std::ofstream(bad) << "not a zip";
  tovrik_test::FakeZenity zenity(host.dir, {bad.string(), good.string()});
  ASSERT_TRUE(host.run({"mods_root=" + host.mods.string()}));
  const Box install = find_text(host, "Install .psxmod", kText, kFrame, kToolbar);
  ASSERT_FALSE(install.empty()) << lines_of(host, kText, kFrame);
  // A refusal: the provider's own text, never the generic one.
  ASSERT_TRUE(click_until(host, install, [&] { return zenity.runs() >= 1; })) << host.close();
  park(host);
  const Box status_row{0, 200, kW, 50};
  std::vector<Box> said;
  EXPECT_TRUE(host.await(status_row, [&](const Shot& s) {
    said = ink_lines(s, status_row, ink(kWarn, kWindow));
    return !said.empty();
  })) << "the refusal is shown";
  if (!said.empty()) EXPECT_GT(std::abs(said[0].w - widths18().of("The mod operation failed.")), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(click_until(host, install, [&] { return zenity.runs() >= 2; }));
  EXPECT_FALSE(find_text(host, "Fresh", kText, kPanel).empty()) << "listed at once: " << lines_of(host, kText, kPanel);
  const std::string out = host.close();
  const std::string log = zenity.log();
  EXPECT_NE(log.find("--title=Install Mod Package\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Tovrik mod package (.psxmod)"), std::string::npos) << log;
  EXPECT_NE(log.find("*.psxmod"), std::string::npos) << log;
  EXPECT_NE(out.find("mod_status=Package installed. Changes apply when you press PLAY.\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(host.mods / "installed" / "test.new" / "2.0.0" / "manifest.toml"));
}

TEST(ModsPage, AuthorLinksSitInTheAuthorTextAndOpenOnlyWebAddresses) {
  ModsHost host;
  host.package("test.authors",
               "name = \"Credits\"\nauthor = \"Ann and Bob\"\n"
               "\n[[author_link]]\nname = \"Bob\"\nurl = \"https://bob.example/\"\n"
               "\n[[author_link]]\nname = \"Ann\"\nurl = \"https://ann.example/\"\n"
               "\n[[feature]]\nid = \"f\"\nname = \"Credited\"\n");
  const fs::path bin = host.dir / "bin", opened = host.dir / "opened.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ASSERT_TRUE(host.run({"mods_root=" + host.mods.string()}, {"PATH=" + bin.string() + ":" + (path ? path : "/bin")}));
  // "by: ", "Ann", " and ", "Bob" drawn edge to edge on one row: muted, link, muted, link from the left.
  const Box by = find_text(host, "by:", kMuted, kPanel, kDetail);
  ASSERT_FALSE(by.empty()) << lines_of(host, kMuted, kPanel);
  const Box row{kDetail.x, by.y - 4, kDetail.w, by.h + 8};
  std::vector<std::pair<int, std::string>> pieces;
  {
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    for (const Box& b : ink_lines(s, row, ink(kMuted, kPanel), 4)) pieces.push_back({b.x, "muted:" + std::to_string(b.w)});
    for (const Box& b : ink_lines(s, row, ink(kLink, kPanel), 4)) pieces.push_back({b.x, "link:" + std::to_string(b.w)});
  }
  std::sort(pieces.begin(), pieces.end());
  const FontWidths& f = widths18();
  const std::pair<std::string, int> expected[] = {
      {"muted", f.of("by:")}, {"link", f.of("Ann")}, {"muted", f.of("and")}, {"link", f.of("Bob")}};
  std::string order;
  for (const auto& p : pieces) order += p.second + " ";
  ASSERT_EQ(pieces.size(), 4u) << "nothing after the last link: " << order;
  for (size_t i = 0; i < 4; ++i) {
    const std::string& got = pieces[i].second;
    const size_t colon = got.find(':');
    EXPECT_EQ(got.substr(0, colon), expected[i].first) << order;
    EXPECT_NEAR(std::stoi(got.substr(colon + 1)), expected[i].second, 2) << order;
  }
  const Box bob{pieces[3].first, by.y, f.of("Bob"), by.h};
  EXPECT_TRUE(click_until(host, bob, [&] { return fs::exists(opened); }));
  host.close();
  EXPECT_EQ(slurp(opened), "https://bob.example/\n");
}

TEST(ModsPage, WithoutFeaturesPackagesCarryTheirStateAndWebLinksAloneOpen) {
  ModsHost host;
  const fs::path bin = host.dir / "bin", opened = host.dir / "opened.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ASSERT_TRUE(host.run({"packages=1"}, {"PATH=" + bin.string() + ":" + (path ? path : "/bin")}));
  // No tab switch: the packages list is the page, each row with its state; Alpha, the first, is selected.
  const Box beta = find_text(host, "2.0.0  [disabled]", kText, kPanel);
  ASSERT_FALSE(beta.empty()) << lines_of(host, kText, kPanel);
  EXPECT_TRUE(find_text(host, "Features", kText, kWindow, kWhole, 1000).empty());
  // Ann's address is a file: one, drawn as plain text between the muted "by:" and "and"; Bob's opens.
  const Box bob = find_text(host, "Bob", kLink, kPanel, kPackageDetail);
  ASSERT_FALSE(bob.empty()) << lines_of(host, kLink, kPanel);
  std::vector<Box> muted;  // the pieces before Bob
  {
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    muted = ink_lines(s, {kPackageDetail.x, bob.y - 4, bob.x - kPackageDetail.x, bob.h + 8}, ink(kMuted, kPanel), 4);
  }
  // The plain text's ink passes for muted too: "by:", "Ann" and "and", and no link colour for Ann.
  ASSERT_EQ(muted.size(), 3u) << widths_text(muted);
  const Box ann = muted[1];
  EXPECT_NEAR(ann.w, widths18().of("Ann"), 2);
  {
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    const std::vector<Box> links = ink_lines(s, {kPackageDetail.x, bob.y - 4, kPackageDetail.w, bob.h + 8},
                                             ink(kLink, kPanel), 4);
    EXPECT_EQ(links.size(), 1u) << "Bob alone in the link colour: " << widths_text(links);
  }
  ASSERT_TRUE(click(host, ann));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(fs::exists(opened)) << slurp(opened);
  EXPECT_TRUE(click_until(host, bob, [&] { return fs::exists(opened); }));
  EXPECT_EQ(slurp(opened), "https://bob.example/\n");
  // Beta selected and removed through its question: the selection moves up to Alpha.
  // Its Remove follows its (unticked) Enabled box on one line, the two labels about as wide: the right one.
  Box remove;
  const auto remove_shown = [&] {
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    for (const Box& b : ink_lines(s, kPackageDetail, ink(kText, kFrame)))
      if (std::abs(b.w - widths18().of("Remove")) <= 2 && b.x > remove.x) remove = b;
    return !remove.empty() && remove.x > kPackageDetail.x + 100;
  };
  ASSERT_TRUE(click_until(host, beta, remove_shown));
  // The question's modal is centred in the window, as wide as its text and its padding: its texts are looked for
  // inside it alone, where the page behind, dimmed to a light grey, cannot join their rows of ink.
  const std::string question = "Remove Beta 2.0.0 from this installation?";
  const int qw = widths18().of(question);
  const Box modal{kW / 2 - qw / 2 - 4, kH / 2 - 50, qw + 8, 110};
  ASSERT_TRUE(click_until(host, remove, [&] { return !find_text(host, question, kText, kPanel, modal, 3000).empty(); }))
      << lines_of(host, kText, kPanel);
  Box confirm;
  host.await(modal, [&](const Shot& s) {
    for (const Box& b : ink_lines(s, modal, ink(kText, kFrame)))
      if (std::abs(b.w - widths18().of("Remove")) <= 2 && b.y > confirm.y) confirm = b;
    return confirm.y > remove.y;
  });
  ASSERT_GT(confirm.y, remove.y) << "the question's own Remove below the detail's";
  EXPECT_TRUE(click_until(host, confirm, [&] { return find_text(host, "2.0.0  [disabled]", kText, kPanel, kWhole, 500).empty(); }));
  const std::string out = host.close();
  EXPECT_NE(out.find("[host] remove beta 2.0.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[host] mods tab=1 package_sel=0"), std::string::npos) << out;
}

}  // namespace
