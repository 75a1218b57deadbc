// The mods page (view 4) in the views' own set-up (support/views_frame.h) over the runtime's own mod provider,
// started in-process on test packages in a scratch mods folder: the features list's channel tags, the detail's
// channel texts and Quick Mods switch, the searches of both tabs, the version combo and the resource rows of the
// Files section with their buttons. Texts and colours are read back from the frame ImGui drew; buttons are pressed
// through ImGui's mouse state; the desktop's dialog and URL opener are recording stand-ins on PATH. Test thread only.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "folder_links.h"
#include "launcher_mods.h"
#include "mods/mod_runtime.h"
#include "support/fake_zenity.h"
#include "support/views_frame.h"

using namespace views_test;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A 32 x 32 RGBA PNG of one colour, written with zlib alone: a pack's replacement image at twice its texels.
void write_png(const fs::path& path) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < 32; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < 32; ++x) raw.insert(raw.end(), {200, 80, 40, 255});
  }
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<unsigned char> idat(n);
  compress2(idat.data(), &n, raw.data(), uLong(raw.size()), 9);
  idat.resize(n);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) png.push_back((unsigned char)(v >> (8 * i)));
  };
  auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
    be32(uint32_t(data.size()));
    const size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(uint32_t(crc32(0, png.data() + at, uInt(png.size() - at))));
  };
  chunk("IHDR", {0, 0, 0, 32, 0, 0, 0, 32, 8, 6, 0, 0, 0});
  chunk("IDAT", idat);
  chunk("IEND", {});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

class ModsPageCases : public ViewsFrame {
 protected:
  void SetUp() override {
    ViewsFrame::SetUp();
    win_size_ = ImVec2(1100, 880);
    mods_ = dir_ / "mods";
    fs::create_directories(mods_ / "installed");
  }
  void view() override { draw_mods(m_.get(), theme_); }

  // An installed package's manifest for the demo's serial.
  void package(const std::string& id, const std::string& body, const std::string& version = "1.0.0") {
    const fs::path m = mods_ / "installed" / id / version / "manifest.toml";
    fs::create_directories(m.parent_path());
    std::ofstream(m) << "format_version = 11\nid = \"" << id << "\"\nversion = \"" << version << "\"\n"
                     << body << "\n[[target]]\ngame_id = \"DEMO-00001\"\n";
  }
  // The runtime's provider on the packages written so far, and the model over it.
  void start(bool quick_mods = false) {
    std::string error;
    ASSERT_TRUE(TovrikV4::mod_runtime_initialize(mods_, "DEMO-00001", 0, {}, &error)) << error;
    p_ = TovrikV4::mod_runtime_launcher_provider();
    info_.mods = p_;
    info_.quick_controls = quick_mods ? 1 : 0;
    init(info_);
  }
  // The provider's index of a feature, or -1.
  int feature_index(const char* id) {
    RecompLauncherCModFeature f;
    for (int i = 0; i < p_->feature_count(p_->user); ++i)
      if (p_->feature_get(p_->user, i, &f) && std::strcmp(f.id, id) == 0) return i;
    return -1;
  }
  int package_index(const char* id) {
    RecompLauncherCModPackage pkg;
    for (int i = 0; i < p_->package_count(p_->user); ++i)
      if (p_->package_get(p_->user, i, &pkg) && std::strcmp(pkg.id, id) == 0) return i;
    return -1;
  }

  fs::path mods_;
  const RecompLauncherCModProvider* p_ = nullptr;
};

// One expected run: its exact text (spaces ignored) and, unless 0, its colour.
struct Ink {
  const char* text;
  ImU32 colour;
};
std::string check_runs(const std::vector<DrawnText>& drawn, const std::vector<Ink>& shown,
                       const std::vector<const char*>& absent) {
  std::string why;
  for (const Ink& r : shown) {
    const DrawnText* t = exact_text(drawn, r.text);
    if (!t)
      why += std::string(" missing \"") + r.text + "\";";
    else if (r.colour && t->col != r.colour)
      why += std::string(" \"") + r.text + "\" in the wrong colour;";
  }
  for (const char* a : absent)
    if (find_text(drawn, a)) why += std::string(" \"") + a + "\" drawn;";
  return why;
}

const char kLooks[] =
    "name = \"Looks Pack\"\n"
    "\n[[feature]]\nid = \"lines\"\nname = \"Scanlines\"\ngroup = \"Looks\"\ndescription = \"soft glow lines\"\n"
    "quick = true\n"
    "\n[[feature]]\nid = \"bloom\"\nname = \"Bloom\"\ngroup = \"Looks\"\nchannel = \"experimental\"\n"
    "description = \"brightens the sky\"\n"
    "\n[[feature]]\nid = \"probe\"\nname = \"Probe\"\ngroup = \"Tools\"\nchannel = \"developer\"\n"
    "description = \"counts the frames\"\n";
const char kExpText[] = "Works, but has not been validated on this game.";
const char kDevText[] = "A work-in-progress instrument rather than a player feature.";

TEST_F(ModsPageCases, FeatureListTagsChannelsQuickModsAndSearch) {
  package("test.looks", kLooks);
  const ImU32 warn = u32(theme_.amber), eyebrow = u32(theme_.accent);
  struct Case {
    const char* name;
    bool quick_mods;
    const char* search;
    const char* selected;
    std::vector<Ink> shown;
    std::vector<const char*> absent;
  } cases[] = {
      {"the tags in the list: EXP in the warning colour, DEV in the eyebrow colour; no Quick Mods list, no switch",
       false, "", "lines",
       {{"Looks", 0}, {"Tools", 0}, {"EXP", warn}, {"DEV", eyebrow}, {"Bloom", 0}, {"Probe", 0}},
       {"Show in Quick Mods", "EXPERIMENTAL", "DEVELOPER"}},
      {"an experimental feature's detail: EXPERIMENTAL and its explanation in the warning colour", false, "",
       "bloom", {{"EXPERIMENTAL", warn}}, {"DEVELOPER", kDevText}},
      {"a developer feature's detail: DEVELOPER and the local-build explanation in the eyebrow colour", false, "",
       "probe", {{"DEVELOPER", eyebrow}}, {"EXPERIMENTAL", kExpText}},
      {"with the Quick Mods list the detail offers its switch", true, "", "lines", {{"Show in Quick Mods", 0}}, {}},
      {"a search in capitals finds a lower-case description", false, "GLOW", "lines", {{"Scanlines", 0}},
       {"Bloom", "Probe", "No matching features."}},
      {"the channel's word is searched as the tag's meaning", false, "experimental", "bloom", {{"Bloom", 0}},
       {"Probe", "Tools"}},
      {"a search matching nothing: its note, and the detail keeps the selected feature", false, "zzz", "probe",
       {{"No matching features.", 0}, {"DEVELOPER", eyebrow}}, {"No mod features installed.", "Bloom"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.quick_mods);
    m_->mod_feature_sel = feature_index(c.selected);
    ASSERT_GE(m_->mod_feature_sel, 0);
    std::snprintf(m_->mod_search, sizeof m_->mod_search, "%s", c.search);
    const std::vector<DrawnText> drawn = show();
    EXPECT_EQ(check_runs(drawn, c.shown, c.absent), "") << all_texts(drawn);
    if (c.selected == std::string("bloom") && !c.search[0]) {
      const DrawnText* t = find_text(drawn, kExpText);
      ASSERT_NE(t, nullptr) << all_texts(drawn);
      EXPECT_EQ(t->col, warn);
    }
    if (c.selected == std::string("probe") && !c.search[0]) {
      const DrawnText* t = find_text(drawn, kDevText);
      ASSERT_NE(t, nullptr) << all_texts(drawn);
      EXPECT_EQ(t->col, eyebrow);
    }
  }
  // The DEV tag's hover names the channel and explains it.
  start();
  const std::vector<DrawnText> tip = hover("DEV");
  EXPECT_NE(find_text(tip, "DEVELOPER"), nullptr) << all_texts(tip);
  EXPECT_NE(find_text(tip, kDevText), nullptr) << all_texts(tip);
}

TEST_F(ModsPageCases, HeadersOpenWhileSearchingAndStayOpenAfterwards) {
  package("test.looks", kLooks);
  start();
  m_->mod_feature_sel = feature_index("probe");
  // Bloom's row in the 330-wide list, left of the detail pane.
  auto listed = [&] {
    const std::vector<DrawnText> drawn = show();
    return std::any_of(drawn.begin(), drawn.end(), [](const DrawnText& t) { return t.text == "Bloom" && t.x0 < 340; });
  };
  ASSERT_TRUE(listed());
  ASSERT_TRUE(press("Looks"));
  ASSERT_FALSE(listed()) << "the header closed";
  std::snprintf(m_->mod_search, sizeof m_->mod_search, "%s", "bloom");
  EXPECT_TRUE(listed()) << "forced open by the search";
  m_->mod_search[0] = '\0';
  EXPECT_TRUE(listed()) << "left open once the search is cleared";
  // Without any package the list says so, and the selection is 0.
  fs::remove_all(mods_ / "installed" / "test.looks");
  start();
  m_->mod_feature_sel = 5;
  const std::vector<DrawnText> empty = show();
  EXPECT_NE(find_text(empty, "No mod features installed."), nullptr) << all_texts(empty);
  EXPECT_EQ(m_->mod_feature_sel, 0);
}

TEST_F(ModsPageCases, PackagesSearchSelectionAndVersions) {
  package("test.alpha", "name = \"Alpha\"\ndescription = \"makes lower case words\"\n"
                        "\n[[feature]]\nid = \"a\"\nname = \"A\"\n");
  package("test.multi", "name = \"Multi\"\n\n[[feature]]\nid = \"m\"\nname = \"M\"\n", "1.0.0");
  package("test.multi", "name = \"Multi\"\n\n[[feature]]\nid = \"m\"\nname = \"M\"\n", "2.0.0");
  struct Case {
    const char* name;
    const char* search;
    const char* selected;  // null: an index no package has
    const char* expect_selected;
    std::vector<Ink> shown;
    std::vector<const char*> absent;
  } cases[] = {
      {"a search in capitals finds a lower-case description", "LOWER", "test.alpha", "test.alpha",
       {{"Alpha", 0}}, {"No matching packages."}},
      {"a search hiding the selection keeps it, its detail still shown", "lower", "test.multi", "test.multi",
       {{"Multi", 0}}, {}},
      {"a search matching nothing", "zzz", "test.alpha", "test.alpha", {{"No matching packages.", 0}}, {}},
      {"an unlisted selection moves to the first listed package", "", nullptr, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    m_->mod_tab = 1;
    m_->mod_package_sel = c.selected ? package_index(c.selected) : 99;
    std::snprintf(m_->mod_search, sizeof m_->mod_search, "%s", c.search);
    const std::vector<DrawnText> drawn = show();
    EXPECT_EQ(check_runs(drawn, c.shown, c.absent), "") << all_texts(drawn);
    EXPECT_EQ(m_->mod_package_sel, c.expect_selected[0] ? package_index(c.expect_selected) : 0);
  }
  // One version: no combo (the version shows in the list row and the detail's title only); two: the combo's
  // preview is a third, its hover names the rollback, and choosing the older one selects it.
  start();
  m_->mod_tab = 1;
  m_->mod_package_sel = package_index("test.alpha");
  auto count = [](const std::vector<DrawnText>& d, const char* text) {
    return std::count_if(d.begin(), d.end(), [&](const DrawnText& t) { return t.text == text; });
  };
  EXPECT_EQ(count(show(), "1.0.0"), 2) << all_texts(show());
  m_->mod_package_sel = package_index("test.multi");
  std::vector<DrawnText> multi = show();
  ASSERT_EQ(count(multi, "2.0.0"), 3) << all_texts(multi);
  // In the detail pane, right of the 300-wide list: the title's version, then the combo's preview below it.
  auto rank = [](const DrawnText& t) { return t.text == "2.0.0" && t.x0 > 320 ? t.y0 : -1.0f; };
  const DrawnText preview = *std::max_element(multi.begin(), multi.end(), [&](const DrawnText& a, const DrawnText& b) {
    return rank(a) < rank(b);
  });
  std::vector<DrawnText> tip;
  const ImVec2 at(preview.cx(), preview.cy());
  for (int i = 0; i < 40; ++i) tip = pass([&] { view(); }, at, false);
  EXPECT_NE(find_text(tip, "Select an installed version (rollback)"), nullptr) << all_texts(tip);
  show(&at);
  // The list is drawn from the frame after the one that opened it.
  std::vector<DrawnText> open = show();
  const DrawnText* older = nullptr;
  for (const DrawnText& t : open)
    if (t.text == "1.0.0" && t.y0 > preview.y1) older = &t;
  ASSERT_NE(older, nullptr) << "the open combo lists the older version: " << all_texts(open);
  const ImVec2 pick(older->cx(), older->cy());
  show(&pick);
  RecompLauncherCModPackage pkg{};
  ASSERT_TRUE(p_->package_get(p_->user, package_index("test.multi"), &pkg));
  EXPECT_STREQ(pkg.version, "1.0.0") << m_->mod_status;
}

// The Files section: one feature per resource, each case selecting its feature.
TEST_F(ModsPageCases, ResourceRowsShowTheProvidersVerdictAndTheirButtons) {
  const fs::path folder = dir_ / "My Folder", gone = dir_ / "gone", file = dir_ / "one.bin";
  fs::create_directories(folder);
  fs::create_directories(gone);
  std::ofstream(file) << "bytes";
  // A texture pack for the demo's serial: one P4 page replaced by an image at twice its 16 x 16 texels.
  const fs::path pack = dir_ / "pack" / "DEMO-00001";
  fs::create_directories(pack / "replacements");
  write_png(pack / "replacements" / "texpage-P4-0000000000000001-FEDCBA9876543210-64x256-0-0-16x16-P0-15.png");
  std::string body = "name = \"Files\"\n";
  struct Res {
    const char* id;
    const char* fields;
    fs::path bind;
  } res[] = {
      {"req", "label = \"Needed file\"\nrequired = true\nfile_patterns = \"*.bin,*.img\"\n", {}},
      {"opt", "label = \"Extra file\"\nfile_patterns = \"*.bin, *.img\"\n", {}},
      {"dir", "label = \"Work folder\"\nformat = \"folder\"\n", folder},
      {"reqset", "label = \"Set file\"\nrequired = true\n", file},
      {"pack", "label = \"Texture pack\"\nformat = \"folder\"\nfile_description = \"HD texture pack\"\n"
               "texture_game_id = \"DEMO-00001\"\n", pack},
      {"gone", "label = \"Lost folder\"\nformat = \"directory\"\n", gone},
  };
  for (const Res& r : res)
    body += std::string("\n[[feature]]\nid = \"") + r.id + "\"\nname = \"Feature " + r.id + "\"\n" +
            "\n[[resource]]\nfeature = \"" + r.id + "\"\nid = \"" + r.id + "\"\n" + r.fields;
  package("test.files", body);
  start();
  for (const Res& r : res) {
    if (r.bind.empty()) continue;
    ASSERT_EQ(p_->feature_resource_set_path(p_->user, "test.files", r.id, r.id, r.bind.c_str()), 1)
        << r.id << ": " << p_->error(p_->user);
  }
  fs::remove_all(gone);

  const ImU32 warn = u32(theme_.amber), muted = u32(theme_.text_dim), eyebrow = u32(theme_.accent);
  const ImU32 green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.25f, 0.8f, 0.35f, 1.0f));
  struct Case {
    const char* name;
    const char* feature;
    std::vector<Ink> shown;
    std::vector<const char*> absent;
  } cases[] = {
      {"required without a path: warning colour, no Clear selection", "req",
       {{"Needed file", 0}, {"Not selected", warn}, {"Select file", 0}}, {"(optional)", "Clear selection"}},
      {"optional without a path: muted", "opt",
       {{"Extra file (optional)", 0}, {"Not selected", muted}, {"Select file", 0}}, {"Clear selection"}},
      {"an optional folder with a path: its name, Change folder, Clear selection, Open folder", "dir",
       {{"Selected", eyebrow}, {"My Folder", muted}, {"Change folder", 0}, {"Clear selection", 0},
        {"Open folder", 0}}, {}},
      {"a required file with a path: Change file and no Clear selection", "reqset",
       {{"Selected", eyebrow}, {"one.bin", muted}, {"Change file", 0}}, {"Clear selection", "Open folder"}},
      {"a validated texture pack: green, its own button", "pack",
       {{"Select Texture Pack Folder", 0}}, {"Change folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_->mod_feature_sel = feature_index(c.feature);
    const std::vector<DrawnText> drawn = show();
    EXPECT_EQ(check_runs(drawn, c.shown, c.absent), "") << all_texts(drawn);
    if (std::string(c.feature) == "pack") {
      const DrawnText* status = find_text(drawn, "Installed -");
      ASSERT_NE(status, nullptr) << all_texts(drawn);
      EXPECT_EQ(status->col, green) << status->text;
    }
  }

  // The buttons: each pick goes to the desktop's dialog as a file or folder question with the resource's own
  // patterns (a space after a comma kept); Open folder hands the folder's file: address to the opener.
  const fs::path bin = dir_ / "bin", opened = dir_ / "opened.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  tovrik_test::FakeZenity zenity(dir_, {"CANCEL", "CANCEL", "CANCEL"});
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  struct Press {
    const char* feature;
    const char* button;
    const char* status;  // mod_status afterwards; null: left as it was
    const char* dialog;  // in the dialog's arguments; null: no dialog
  } presses[] = {
      {"req", "Select file", nullptr, "--file-filter=*.bin *.img |"},
      {"opt", "Select file", nullptr, "--file-filter=*.bin  *.img |"},
      {"dir", "Change folder", nullptr, "--directory"},
      {"dir", "Open folder", "Work folder opened.", nullptr},
      {"gone", "Open folder", "Could not open folder: The selected folder does not exist.", nullptr},
      {"dir", "Clear selection", "Work folder selection cleared. Changes apply on PLAY.", nullptr},
  };
  int runs = 0;
  for (const Press& pr : presses) {
    SCOPED_TRACE(std::string(pr.feature) + " " + pr.button);
    m_->mod_feature_sel = feature_index(pr.feature);
    m_->mod_status[0] = '\0';
    ASSERT_TRUE(press(pr.button)) << all_texts(show());
    if (pr.dialog) {
      ASSERT_EQ(zenity.runs(), ++runs);
      const std::string log = zenity.log();
      const std::string last = log.substr(log.rfind("--file-selection"));
      EXPECT_NE(last.find(pr.dialog), std::string::npos) << last;
    }
    EXPECT_STREQ(m_->mod_status, pr.status ? pr.status : "");
  }
  setenv("PATH", path.c_str(), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(opened) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slurp(opened), launcher_directory_path_url(folder) + "\n");
  RecompLauncherCModResource r{};
  ASSERT_EQ(p_->feature_resource_get(p_->user, "test.files", "dir", 0, &r), 1);
  EXPECT_STREQ(r.path, "") << "the selection cleared";
}

}  // namespace
