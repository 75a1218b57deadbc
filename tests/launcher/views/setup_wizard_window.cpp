// The first-run setup wizard in the views' own set-up (support/views_frame.h): the media step's texts for a table
// of models, its pickers against a zenity stand-in, the continue button's reasons, forced setup, the toolchain
// step's gate, and the window's size and place. Texts and colours are read back from the draw data. Test thread.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>

#include "launcher_bios.h"
#include "setup_wizard.h"
#include "support/fake_zenity.h"
#include "support/views_frame.h"

using namespace views_test;

namespace {

// Ignores its arguments and returns 1. The confirm-only test needs no more than a non-null
// prepare_generate in the game record, and presses nothing that would start a job.
int zero_job(const char*, char*, size_t, char*, size_t, RecompLauncherCProgressFn, void*) { return 1; }

// Each test copies or uses info_, has init() build the model m_ from it, then sets wizard fields
// on m_ directly and draws. A second init() starts from a new model state, so tests that draw
// after it set wizard_open and wizard_page again.
class SetupWizard : public ViewsFrame {
 protected:
  // The two flags are set after the base class's set-up, so nothing done there to info_ can undo
  // them.
  void SetUp() override {
    ViewsFrame::SetUp();
    info_.setup_wizard = 1;
    info_.needs_setup = 1;
  }
  void view() override { draw_setup_wizard_modal(m_.get(), theme_); }
  // Searches ImGui's internal window list by exact name. ImGui keeps windows from earlier frames
  // in that list, so without the Active check a wizard that has closed would still be found. Null
  // means the last frame did not draw it.
  ImGuiWindow* wizard() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::strcmp(w->Name, "First-run setup") == 0 && w->Active) return w;
    return nullptr;
  }
  // Creates or overwrites a file in the scratch folder and returns its path. The stream is a
  // temporary, so the bytes are flushed and the file closed before the path is handed out. The
  // default single byte makes a file that exists and is not empty.
  std::string file(const char* name, const char* bytes = "x") {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

TEST_F(SetupWizard, MediaStepTextsFollowTheModel) {
  const struct {
    const char* name;
    const char* label;
    bool bios;
    // Ends with a null pointer, which stops the loop below. Each text is looked up on its own, so
    // their order on screen is not checked. The first two rows pin the numbering: with a BIOS
    // section the disc is step 2, without one it moves up to step 1.
    const char* const* want;
  } table[] = {
      {"mixed-case PlayStation with a BIOS choice", "PlayStation", true,
       (const char* const[]){"Setup required", "needs a Disc to launch. You must legally own the dumps.",
                             "1. PlayStation BIOS (optional)", "OpenBIOS", "2. Disc image", nullptr}},
      {"PlayStation without a BIOS choice", "PLAYSTATION", false,
       (const char* const[]){"needs a playable Disc before you can launch.", "1. Disc image", nullptr}},
      {"Game Boy Advance", "Game Boy Advance", true,
       (const char* const[]){"1. GBA BIOS (required)", "(none selected)", nullptr}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    RecompLauncherCGameInfo info = info_;
    info.platform_label = c.label;
    info.bios_selectable = c.bios;
    init(info);
    m_->wizard_open = 1;
    // Page 1 is the media step; page 0 is the toolchain step.
    m_->wizard_page = 1;
    const std::vector<DrawnText> t = show();
    ASSERT_NE(wizard(), nullptr);
    for (const char* const* w = c.want; *w; ++w) EXPECT_NE(find_text(t, *w), nullptr) << *w << "\n" << all_texts(t);
    const DrawnText* head = find_text(t, "Setup required");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->col, u32(theme_.accent_alt));
  }
}

TEST_F(SetupWizard, OpenBiosButtonAndBiosPicker) {
  RecompLauncherCGameInfo info = info_;
  info.bios_selectable = 1;
  init(info);
  m_->wizard_open = 1;
  m_->wizard_page = 1;
  const std::vector<DrawnText> t = hover("Use OpenBIOS");
  EXPECT_NE(find_text(t, "OpenBIOS is already selected."), nullptr) << all_texts(t);
  // Has to exist before the press, which opens the file picker. The scripted answer is a cancel,
  // so the test looks at how the dialog was asked for and not at a chosen file.
  tovrik_test::FakeZenity zenity(dir_, {"CANCEL"});
  ASSERT_TRUE(press("Browse BIOS"));
  // The newline in the searched text pins the end of the title, so a longer title would not match.
  EXPECT_NE(zenity.log().find("--title=Select PlayStation BIOS (SCPH1001.BIN)\n"), std::string::npos) << zenity.log();
}

TEST_F(SetupWizard, TrackImageWarningKeepsTheExtensionAsWritten) {
  init(info_);
  m_->wizard_open = 1;
  m_->wizard_page = 1;
  // The upper-case name is the point here: the warning must quote ".BIN" as the file has it, not a
  // lower-cased form.
  launcher_model_set_rom(m_.get(), file("TRACK01.BIN", "not a disc").c_str());
  const std::vector<DrawnText> t = show();
  const DrawnText* w = find_text(t, "You picked a track image (.BIN).");
  ASSERT_NE(w, nullptr) << all_texts(t);
  EXPECT_EQ(w->col, u32(theme_.amber));
}

TEST_F(SetupWizard, DiscSetRowsAndFindOtherDiscs) {
  const std::string d1 = file("Game (Disc 1).cue");
  // The disc records hold bare character pointers, so these strings must outlive every use of
  // them; as statics they also outlast the test body, after which the fixture is torn down. They
  // are assigned below and not initialised here, because a static's initialiser runs once and a
  // repeated run needs its own folder.
  static std::string p1, p2, p3;
  p1 = d1;
  // The "elsewhere" folder is never created, so discs 2 and 3 have paths but no files, and the
  // count starts at 1 of 3.
  p2 = (dir_ / "elsewhere" / "Game (Disc 2).cue").string();
  p3 = (dir_ / "elsewhere" / "Game (Disc 3).cue").string();
  const RecompLauncherCDisc discs[] = {{1, "Disc 1", p1.c_str()}, {2, "Disc 2", p2.c_str()}, {3, "Disc 3", p3.c_str()}};
  RecompLauncherCGameInfo info = info_;
  info.discs = discs;
  info.disc_count = 3;
  init(info);
  m_->wizard_open = 1;
  m_->wizard_page = 1;
  std::vector<DrawnText> t = show();
  const DrawnText* located = find_text(t, "1 of 3 located");
  ASSERT_NE(located, nullptr) << all_texts(t);
  EXPECT_EQ(located->col, u32(theme_.amber));
  EXPECT_NE(find_text(t, "1. Disc images (3)"), nullptr) << all_texts(t);
  // The second row's Browse: its own title and the six disc patterns.
  {
    tovrik_test::FakeZenity zenity(dir_, {"CANCEL"});
    // These pointers lead into t, so t must not be assigned again while they are in use; the
    // show() below leaves its result unused for that reason.
    std::vector<const DrawnText*> browse;
    for (const DrawnText& r : t)
      if (r.text == "Browse") browse.push_back(&r);
    ASSERT_EQ(browse.size(), 3u) << all_texts(t);
    // All three rows carry the same button text, so the press goes to a position. Index 1 is the
    // second row, disc 2.
    const ImVec2 at(browse[1]->cx(), browse[1]->cy());
    show(&at);
    const std::string log = zenity.log();
    EXPECT_NE(log.find("--title=Select Disc 2 (.cue/.bin/.car/.chd)\n"), std::string::npos) << log;
    for (const char* p : {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"})
      EXPECT_NE(log.find(p), std::string::npos) << p << "\n" << log;
  }
  // Nothing beside disc 1 yet: said so; then the siblings beside it under their suggested names are found.
  ASSERT_TRUE(press("Find other discs", &t));
  EXPECT_STREQ(m_->job_status, "No sibling disc images found next to the one you picked -- browse for them.");
  // Same file names as the paths given for discs 2 and 3, but in disc 1's folder. The search then
  // adds two to the one already there, which gives 3 of 3 and turns the amber count green.
  file("Game (Disc 2).cue");
  file("Game (Disc 3).cue");
  ASSERT_TRUE(press("Find other discs", &t));
  EXPECT_STREQ(m_->job_status, "Located 2 more disc image(s).");
  t = show();
  const DrawnText* all = find_text(t, "3 of 3 located");
  ASSERT_NE(all, nullptr) << all_texts(t);
  EXPECT_EQ(all->col, u32(theme_.green));
  // Nothing located: the button explains itself.
  static std::string none;
  // This file is never written, and p2 still names the "elsewhere" folder although a disc 2 now
  // lies in the scratch folder. So neither record has a file, and there is no starting point to
  // search from.
  none = (dir_ / "gone.cue").string();
  const RecompLauncherCDisc lost[] = {{1, "Disc 1", none.c_str()}, {2, "Disc 2", p2.c_str()}};
  info.discs = lost;
  info.disc_count = 2;
  init(info);
  m_->wizard_open = 1;
  m_->wizard_page = 1;
  t = hover("Find other discs");
  EXPECT_NE(find_text(t, "Pick one disc first, then this looks for the rest."), nullptr) << all_texts(t);
}

TEST_F(SetupWizard, ConfirmOnlyHasNoGenerateSectionAndItsOwnButton) {
  RecompLauncherCGameInfo info = info_;
  info.bios_selectable = 1;
  info.prepare_generate = zero_job;
  init(info);
  m_->wizard_open = 1;
  m_->wizard_page = 1;
  // Checked before drawing, so a failure here points to the model's rule and a later one to what
  // the modal draws from it.
  ASSERT_TRUE(launcher_model_setup_media_confirm_only(m_.get()));
  const std::vector<DrawnText> t = show();
  EXPECT_NE(find_text(t, "Confirm BIOS and Disc"), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Generate from disc"), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Continue to launcher"), nullptr);
}

TEST_F(SetupWizard, ContinueBlockersFirstMatchWins) {
  init(info_);
  const struct {
    const char* name;
    std::function<void(LauncherModel*)> set;
    // Null means that nothing blocks, except in the "BIOS to prepare" row, which has a check of
    // its own below.
    const char* want;
  } table[] = {
      {"no disc", [](LauncherModel* m) { m->rom_loaded = 0; }, "Select a Disc first"},
      {"a job runs", [](LauncherModel* m) { m->job_running = 1; }, "Wait for the current job to finish"},
      {"BIOS to prepare",
       [](LauncherModel* m) {
         m->bios_selectable = 1;
         m->setup_available = 1;
         m->bios_needs_prepare = 1;
         std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/b/SCPH1001.BIN");
         // The lambda captures nothing, so it converts to the plain function pointer this field
         // takes.
         m->bios_prepare_fn = [](const char*, char*, size_t, RecompLauncherCProgressFn, void*) { return 0; };
       },
       nullptr},
      {"BIOS not usable",
       [](LauncherModel* m) {
         m->bios_selectable = 1;
         m->bios_usable = 0;
       },
       "BIOS check required"},
      {"netplay without content", [](LauncherModel* m) { m->netplay_available = 1; m->disc_content_ok = 0; },
       "Disc mount / track layout not accepted"},
      {"nothing left", [](LauncherModel*) {}, nullptr},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // A new model for each row, so one row's changes cannot leak into the next.
    init(info_);
    // From here to the content flag: a state with nothing in the way of continuing, as the last
    // row confirms. Each other row then spoils it through set(), which must run after these lines
    // or its changes would be overwritten.
    m_->rom_loaded = 1;
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "/d/game.cue");
    m_->bios_usable = 1;
    m_->disc_content_ok = 1;
    c.set(m_.get());
    const char* got = setup_continue_blocker(m_.get());
    // The row is recognised by its name, so renaming it in the table alone would send it to the
    // last branch, which expects no blocker.
    if (std::string(c.name) == "BIOS to prepare") {
      // Whichever text the core's rebuild test picks, it names the way out.
      ASSERT_NE(got, nullptr);
      EXPECT_NE(std::string(got).find("or switch to OpenBIOS"), std::string::npos) << got;
    } else if (c.want) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    } else {
      EXPECT_EQ(got, nullptr) << got;
    }
  }
}

TEST_F(SetupWizard, ForcedSetupClosesItselfUnlessARestartIsPending) {
  // Both runs meet the conditions for finishing, as the assertion before drawing shows. They
  // differ in launch_action alone, where 3 stands for the pending restart, so that value decides
  // whether the drawn wizard closes itself.
  for (int restart : {0, 1}) {
    SCOPED_TRACE(restart ? "restart pending" : "no restart");
    RecompLauncherCGameInfo info = info_;
    info.setup_forced = 1;
    init(info);
    m_->wizard_open = 1;
    m_->wizard_page = 1;
    m_->rom_loaded = 1;
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "%s", file("game.cue").c_str());
    m_->disc_verdict = 1;
    m_->build_completed = 1;
    m_->launch_action = restart ? 3 : 0;
    ASSERT_TRUE(launcher_model_can_finish_setup(m_.get()));
    const std::vector<DrawnText> t = show();
    EXPECT_EQ(find_text(t, "Continue to launcher"), nullptr) << "forced setup has no continue button";
    EXPECT_EQ(m_->wizard_open, restart ? 1 : 0);
  }
}

TEST_F(SetupWizard, FrameIsCentred640WideAndQuitEndsWith2) {
  init(info_);
  m_->wizard_open = 1;
  m_->wizard_page = 1;
  show();
  ImGuiWindow* w = wizard();
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 640.0f);
  // 550 and 440 are the middle of an 1100 x 880 view: at 640 wide the left edge belongs at 230.
  // The pixel of tolerance leaves room for whole-pixel positions, since an odd height puts the
  // exact middle on a half pixel.
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 550.0f, 1.0f);
  EXPECT_NEAR(w->Pos.y + w->Size.y * 0.5f, 440.0f, 1.0f);
  ASSERT_TRUE(press("Quit"));
  EXPECT_EQ(m_->launch_action, 2);
}

int not_ready() { return 0; }
int ready() { return 1; }
// Writes both versions within the sizes the caller gives and returns 1 for an update on offer.
// "v1" and "v2" come back in the texts checked below.
int update_offered(char* installed, size_t is, char* latest, size_t ls) {
  std::snprintf(installed, is, "v1");
  std::snprintf(latest, ls, "v2");
  return 1;
}

TEST_F(SetupWizard, ToolchainStepGatesNextAndSkipsToMedia) {
  RecompLauncherCGameInfo info = info_;
  info.toolchain_managed = 1;
  info.toolchain_is_ready = not_ready;
  init(info);
  m_->wizard_open = 1;
  // The page is not set by hand here: a managed toolchain that is not ready has to open the wizard
  // on the tools step by itself.
  ASSERT_EQ(m_->wizard_page, 0);
  // Cleared by hand so that Next is blocked whatever init() chose, and so that the press further
  // down ticks the box and does not untick it.
  m_->toolchain_auto_download = 0;
  std::vector<DrawnText> t = hover("Next");
  EXPECT_NE(find_text(t, "Build tools"), nullptr) << all_texts(t);
  EXPECT_NE(find_text(t, "Enable automatic download or select a toolchain zip"), nullptr) << all_texts(t);
  // Ticking the download box clears the last error and lets Next go.
  std::snprintf(m_->job_detail, sizeof m_->job_detail, "No toolchain zip selected.");
  ASSERT_TRUE(press("Download latest portable toolchain"));
  EXPECT_EQ(m_->toolchain_auto_download, 1);
  EXPECT_STREQ(m_->job_detail, "");
  // The toolchain still reports not ready, so it is the ticked box that opens the way.
  EXPECT_TRUE(launcher_model_can_advance_toolchain(m_.get()));
  // Update mode: "Skip for now" moves to the media step.
  info.toolchain_is_ready = ready;
  info.toolchain_update_available = update_offered;
  init(info);
  m_->wizard_open = 1;
  m_->wizard_page = 0;
  t = show();
  EXPECT_NE(find_text(t, "Toolchain update"), nullptr) << all_texts(t);
  const DrawnText* installed = find_text(t, "Installed: v1");
  const DrawnText* latest = find_text(t, "Latest: v2");
  // Both point into t, so they are read before t is assigned again further down.
  ASSERT_TRUE(installed && latest) << all_texts(t);
  EXPECT_EQ(installed->col, u32(theme_.amber));
  EXPECT_EQ(latest->col, u32(theme_.amber));
  // Equal vertical centres mean that the two versions share a line.
  EXPECT_NEAR(installed->cy(), latest->cy(), 1.0f) << "one line";
  ASSERT_TRUE(press("Skip for now", &t));
  EXPECT_EQ(m_->wizard_page, 1);
  t = show();
  EXPECT_NE(find_text(t, "Setup required"), nullptr) << all_texts(t);
  EXPECT_NE(find_text(t, "Back"), nullptr) << "the media step leads back to the tools";
}

}  // namespace
