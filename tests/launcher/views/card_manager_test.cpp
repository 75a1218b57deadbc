// The memory-card manager without a window: the card file dialog's arguments and answers through a recording dialog
// function (a zenity stand-in for the real program's case), one pending request at a time, the export name taken
// from a hostile save name, and `fit` on multi-byte texts in an ImGui context of the test's own.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "card_manager_ui.h"
#include "card_service.h"
#include "launcher_model.h"
#include "support/fake_zenity.h"
#include "support/imgui_headless.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_args;
int g_status = 0;
std::string g_answer;
int recording_dialog(const std::vector<std::string>& args, std::string* out) {
  g_args = args;
  *out = g_answer;
  return g_status;
}
bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

void seal(uint8_t* f) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= f[i];
  f[127] = x;
}

// A formatted card whose one save carries the file name `name`.
void write_card(const fs::path& p, const char* name) {
  std::vector<uint8_t> c(131072, 0);
  c[0] = 'M', c[1] = 'C';
  for (int f = 1; f <= 15; ++f) c[f * 128] = 0xA0, c[f * 128 + 8] = c[f * 128 + 9] = 0xFF;
  for (int f = 16; f <= 35; ++f) std::fill(c.begin() + f * 128, c.begin() + f * 128 + 4, 0xFF);
  c[128] = 0x51, c[128 + 5] = 0x20;
  std::strncpy(reinterpret_cast<char*>(&c[128 + 10]), name, 20);
  for (int f = 0; f < 36; ++f) seal(&c[f * 128]);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size()));
}

}  // namespace

TEST(CardManager, FileDialogsAskByKindAndReportCancelOrFailure) {
  const fs::path dir = tovrik_test_dir();
  using cardpicker::Kind;
  g_status = 0, g_answer = (dir / "new").string();
  cardpicker::Result r = cardpicker::choose({Kind::kSaveCardAs, dir / "card1.mcd"}, recording_dialog);
  EXPECT_EQ(r.path, dir / "new.mcd") << "a save name without extension gets the kind's own";
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(g_args[0], "--file-selection");
  EXPECT_TRUE(has(g_args, "--save") && has(g_args, "--confirm-overwrite"));
  EXPECT_TRUE(has(g_args, "--title=Save Card As"));
  EXPECT_TRUE(has(g_args, "--filename=" + (dir / "card1.mcd").string()));
  ASSERT_EQ(std::count_if(g_args.begin(), g_args.end(), [](const std::string& a) { return a.rfind("--file-filter=", 0) == 0; }), 2);
  EXPECT_NE(g_args[g_args.size() - 2].find("PS1 memory cards | *.mcd"), std::string::npos) << g_args[g_args.size() - 2];
  EXPECT_NE(g_args.back().find("All files"), std::string::npos);

  // The import opens in the card's folder with no name proposed, and never as a save dialog.
  g_answer = (dir / "a.mcs").string();
  r = cardpicker::choose({Kind::kImportSave, dir}, recording_dialog);
  EXPECT_EQ(r.path, dir / "a.mcs");
  EXPECT_FALSE(has(g_args, "--save"));
  EXPECT_TRUE(has(g_args, "--filename=" + dir.string() + "/"));
  EXPECT_NE(g_args[g_args.size() - 2].find("PS1 single saves | *.mcs"), std::string::npos);

  g_status = 1;
  r = cardpicker::choose({Kind::kOpenCard, {}}, recording_dialog);
  EXPECT_TRUE(r.path.empty() && r.error.empty()) << "a cancel shows nothing";
  g_status = 5;
  r = cardpicker::choose({Kind::kOpenCard, {}}, recording_dialog);
  EXPECT_EQ(r.error, "The file dialog failed (code 5). No card was changed.");
  g_status = -1;
  EXPECT_EQ(cardpicker::choose({Kind::kOpenCard, {}}, recording_dialog).error,
            "The file dialog failed (code -1). No card was changed.");

  // The real program: a zenity stand-in that records its arguments and exits 5.
  tovrik_test::FakeZenity zenity(dir, {"EXIT:5"});
  r = cardpicker::choose({Kind::kSaveCardAs, dir / "card1.mcd"});
  EXPECT_EQ(r.error, "The file dialog failed (code 5). No card was changed.");
  EXPECT_NE(zenity.log().find("--confirm-overwrite\n"), std::string::npos) << zenity.log();
}

TEST(CardManager, OneFileRequestAtATimeAndTheExportNameStaysInTheCardFolder) {
  const fs::path dir = tovrik_test_dir();
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  write_card(dir / "card1.mcd", "../../x");
  static LauncherModel m;
  m.card_ops = launcher_card_service_ops();
  std::snprintf(m.settings.memcard_path[0], sizeof m.settings.memcard_path[0], "%s", (dir / "card1.mcd").c_str());
  std::snprintf(m.settings.memcard_path[1], sizeof m.settings.memcard_path[1], "%s", (dir / "card2.mcd").c_str());
  card_manager_ui::start_session(&m);
  ASSERT_TRUE(card_manager_ui::is_open()) << card_manager_ui::notice();
  ASSERT_EQ(card_manager_ui::view(0).card.saves.size(), 1u);

  ASSERT_TRUE(card_manager_ui::pick(cardpicker::kOpenCard, dir, [](const fs::path&) {}));
  EXPECT_FALSE(card_manager_ui::pick(cardpicker::kOpenCard, dir, [](const fs::path&) {}));
  EXPECT_EQ(card_manager_ui::notice(), "A file selection is already pending");
  g_status = 1;
  card_manager_ui::service_picker(recording_dialog);  // cancelled: the request is gone

  // The export proposes the save's last name component with ".mcs" in the card's folder.
  const_cast<cardview::View&>(card_manager_ui::view(0)).selected = 0;
  card_manager_ui::request_export(0);
  g_status = 0, g_answer = (dir / "out.mcs").string();
  card_manager_ui::service_picker(recording_dialog);
  EXPECT_TRUE(has(g_args, "--filename=" + (dir / "x.mcs").string())) << g_args[3];
  EXPECT_EQ(card_manager_ui::notice(), "MCS exported. No card changed and no backup created.");
  EXPECT_EQ(fs::file_size(dir / "out.mcs"), 128u + 8192u);
  card_manager_ui::shutdown();
  EXPECT_FALSE(card_manager_ui::is_open());
}

TEST(CardManager, FitNeverSplitsACharacter) {
  imgui_headless_context();
  ImGui::NewFrame();
  const std::string text = "Sav\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC title";  // é and three euro signs
  EXPECT_EQ(card_manager_ui::fit(text, 10000), text);
  for (float width = 0; width < ImGui::CalcTextSize(text.c_str()).x; width += 1) {
    const std::string f = card_manager_ui::fit(text, width);
    ASSERT_GE(f.size(), 3u);
    ASSERT_EQ(f.substr(f.size() - 3), "...");
    const std::string kept = f.substr(0, f.size() - 3);
    ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << width;
    // The next byte after the kept part starts a character: nothing was cut inside one.
    ASSERT_NE(uint8_t(text[kept.size()]) & 0xC0, 0x80) << "cut inside a character at width " << width;
    if (!kept.empty()) {
      EXPECT_LE(ImGui::CalcTextSize(f.c_str()).x, width);
    }
  }
  EXPECT_EQ(card_manager_ui::fit(text, 1), "...");
  ImGui::Render();
  ImGui::DestroyContext();
}
