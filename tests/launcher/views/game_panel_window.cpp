// The game panel and its cover gallery in the views' own set-up (support/views_frame.h): texts and colours read
// back from the draw data, the desktop dialog played by a zenity stand-in, and covers loaded from scratch folders
// as real textures. Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

#include "builtin_picker.h"
#include "game_panel.h"
#include "launcher_artwork.h"
#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "pick_request.h"
#include "recomp_launcher.h"
#include "support/fake_zenity.h"
#include "support/views_frame.h"

namespace fs = std::filesystem;
using namespace views_test;

namespace {

// A run-length TGA of w x h pixels of one colour: a few hundred KB even at 4096 x 4096.
void write_tga(const fs::path& p, int w, int h) {
  std::ofstream f(p, std::ios::binary);
  // Byte 2 picks run-length true colour, bytes 12 to 15 hold width and height with the low byte
  // first, and the last two give 32 bits a pixel, 8 of them alpha. Two bytes a side limit w and h
  // to 65535.
  const unsigned char head[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(w & 255), (unsigned char)(w >> 8),
                                  (unsigned char)(h & 255), (unsigned char)(h >> 8), 32, 8};
  f.write(reinterpret_cast<const char*>(head), 18);
  const unsigned char packet[5] = {0xFF, 40, 80, 160, 255};  // 128 pixels of one BGRA colour
  // Runs are counted over the whole image and may cross row ends: at 32 x 48 one packet fills four
  // rows and twelve fill the image. At 4096 x 4096 there are 131072 packets, 655360 bytes. The
  // count is widened before the multiplication, so two large sides cannot overflow int.
  long long left = (long long)w * h;
  for (; left >= 128; left -= 128) f.write(reinterpret_cast<const char*>(packet), 5);
  if (left > 0) {
    // The high bit marks a run and the low seven bits hold its length less one, so 0xFF stands for
    // 128. An image of 10 x 13 has 130 pixels: one full packet, then this one with 0x81 for the
    // last two. Without the test for a remainder, zero would turn into 0xFF here and add another
    // 128 pixels.
    const unsigned char tail[5] = {(unsigned char)(0x80 | (left - 1)), 40, 80, 160, 255};
    f.write(reinterpret_cast<const char*>(tail), 5);
  }
}

// A PNG that declares 30000 x 30000 in its header and holds a few KB of nothing after it.
void write_png_bomb(const fs::path& p) {
  std::ofstream f(p, std::ios::binary);
  const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A whole header chunk: its length of 13, its name, 13 bytes of data and four zero bytes where
  // the checksum goes. 0x7530 is 30000, at 8 bits a channel with alpha, so a decoder that believed
  // it would need 3.6 GB for the pixels. The size therefore has to be judged from the header,
  // before anything is decoded.
  const unsigned char ihdr[25] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0,
                                  0, 0, 0, 0};
  f.write(reinterpret_cast<const char*>(sig), 8);
  f.write(reinterpret_cast<const char*>(ihdr), 25);
  f << std::string(3000, '\0');
}

class GamePanel : public ViewsFrame {
 protected:
  void view() override { launcher_panel_find("game")->draw(m_.get(), &theme_); }
  std::vector<DrawnText> panel(const ImVec2* click = nullptr) { return show(click); }
};

// Each row is a state of the disc and the headline it must give. The first carries verdict 1 with
// no disc, so a good verdict must not win over a missing disc. The last has a disc with verdict 0,
// which is a state of its own and not the same as having none.
TEST_F(GamePanel, VerdictHeadlineAndChecklistByVerdict) {
  init(info_);
  const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(0.945f, 0.322f, 0.322f, 1.0f));
  const struct {
    const char* name;
    bool disc;
    int verdict;
    const char* text;
    ImU32 col;
  } table[] = {
      {"no disc", false, 1, "No disc selected", u32(theme_.text_dim)},
      {"verified", true, 1, "Disc verified", u32(theme_.green)},
      {"warnings", true, 2, "Disc verified (warnings)", u32(theme_.amber)},
      {"failed", true, 3, "Disc verification failed", red},
      {"none", true, 0, "Disc not recognized", u32(theme_.amber)},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    m_->rom_loaded = c.disc;
    m_->disc_verdict = c.verdict;
    // Only verdict 2 gets an empty serial, so one row covers both the warnings headline and the
    // dash for a missing value. The header flag is false for verdict 3 alone, which is the row
    // that must read Mismatch.
    std::snprintf(m_->disc_serial, sizeof m_->disc_serial, "%s", c.verdict == 2 ? "" : "SLUS-00001");
    std::snprintf(m_->disc_region, sizeof m_->disc_region, "%s", "NTSC-U");
    m_->disc_header_ok = c.verdict != 3;
    const std::vector<DrawnText> t = panel();
    const DrawnText* head = find_text(t, c.text);
    ASSERT_NE(head, nullptr) << all_texts(t);
    // The whole run is compared, since "Disc verified" is also the start of "Disc verified
    // (warnings)" and finding the shorter text would not tell the two apart.
    EXPECT_EQ(squeeze(head->text), squeeze(c.text)) << "headline run";
    EXPECT_EQ(head->col, c.col);
    int dashes = 0;
    for (const DrawnText& r : t) dashes += r.text == "\xE2\x80\x94";
    if (!c.disc) {
      EXPECT_EQ(dashes, 3) << all_texts(t);
      EXPECT_EQ(find_text(t, "SLUS-00001"), nullptr);
    } else {
      EXPECT_EQ(dashes, c.verdict == 2 ? 1 : 0) << "an empty serial reads a dash: " << all_texts(t);
      EXPECT_NE(find_text(t, c.verdict == 3 ? "Mismatch" : "OK"), nullptr) << all_texts(t);
    }
    EXPECT_EQ(find_text(t, "Tracks"), nullptr) << "no track row without netplay";
  }
}

TEST_F(GamePanel, TracksRowOnlyWithNetplay) {
  init(info_);
  m_->rom_loaded = 1;
  m_->disc_verdict = 1;
  m_->disc_track_count = 3;
  EXPECT_EQ(find_text(panel(), "Tracks"), nullptr);
  m_->netplay_available = 1;
  std::vector<DrawnText> t = panel();
  const DrawnText* row = find_text(t, "Tracks");
  ASSERT_NE(row, nullptr) << all_texts(t);
  bool three = false;
  // A 3 could be drawn elsewhere on the panel, so it counts only when its middle lies within two
  // pixels of the label's, which puts it on the Tracks row.
  for (const DrawnText& r : t) three |= r.text == "3" && std::fabs(r.cy() - row->cy()) < 2.0f;
  EXPECT_TRUE(three) << all_texts(t);
  // No count but a message that the content failed: a dash and the message in the warning colour.
  m_->disc_track_count = 0;
  std::snprintf(m_->disc_message, sizeof m_->disc_message, "%s", "Track 2 is missing");
  t = panel();
  ASSERT_NE(find_text(t, "Tracks"), nullptr);
  const DrawnText* msg = find_text(t, "Track 2 is missing");
  ASSERT_NE(msg, nullptr) << all_texts(t);
  EXPECT_EQ(msg->col, u32(theme_.amber));
}

TEST_F(GamePanel, BrowseLabelsAndTitlesFollowTheDiscSet) {
  static const RecompLauncherCDisc kDiscs[] = {{1, "Disc 1", "d1.cue"}, {2, "Disc 2", "d2.cue"}, {3, "Disc 3", "d3.cue"}};
  const struct {
    const char* name;
    int count, selected;
    const char* label;
    const char* title;
  } table[] = {
      {"one disc", 0, 0, "Browse For Disc", "Select Disc"},
      {"disc 2 of three", 3, 1, "Browse For Disc 2", "Select Disc 2"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    RecompLauncherCGameInfo info = info_;
    info.discs = c.count ? kDiscs : nullptr;
    info.disc_count = c.count;
    init(info);
    // The selection is an index from zero while the texts use the disc's own number, so index 1
    // gives "Disc 2".
    if (c.count) launcher_model_select_disc(m_.get(), c.selected);
    char label[48], title[64];
    game_browse_texts(m_.get(), label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, c.label);
    EXPECT_STREQ(title, c.title);
    // The desktop dialog gets the title.
    tovrik_test::FakeZenity zenity(dir_, {"CANCEL"});
    ASSERT_TRUE(press(c.label));
    EXPECT_NE(zenity.log().find(std::string("--title=") + c.title + "\n"), std::string::npos) << zenity.log();
    EXPECT_EQ(zenity.runs(), 1);
  }
}

TEST_F(GamePanel, ALockedDiscOffersNoBrowsing) {
  static const RecompLauncherCDisc kDiscs[] = {{1, "Disc 1", "d1.cue"}, {2, "Disc 2", "d2.cue"}};
  RecompLauncherCGameInfo info = info_;
  info.discs = kDiscs;
  info.disc_count = 2;
  init(info);
  m_->rom_loaded = 1;
  m_->disc_verdict = 1;
  // Drawn once unlocked, with the same disc and verdict, to show that the Disc Selection text is
  // there to lose. Its absence further down then comes from the lock.
  std::vector<DrawnText> t = panel();
  EXPECT_NE(find_text(t, "Disc Selection"), nullptr) << all_texts(t);
  m_->disc_locked = 1;
  NoDesktopPicker none(dir_ / "empty-bin");  // the picker line would show if browsing were offered
  t = panel();
  // Wrapped at the panel's width: two lines.
  EXPECT_NE(find_text(t, "This disc was chosen before the game started."), nullptr) << all_texts(t);
  EXPECT_NE(find_text(t, "quit and start again."), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Browse For"), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Disc Selection"), nullptr);
  EXPECT_EQ(find_text(t, "file picker"), nullptr);
  EXPECT_NE(find_text(t, "Disc verified"), nullptr) << "the verdict still shows";
}

TEST_F(GamePanel, PickerStatusLineAndBuiltInBrowser) {
  init(info_);
  // No zenity on PATH: the line and the built-in button, which opens the browser over the page.
  {
    NoDesktopPicker none(dir_ / "empty-bin");
    std::vector<DrawnText> t = panel();
    const DrawnText* line = find_text(t, "No desktop file picker (zenity/kdialog) found.");
    ASSERT_NE(line, nullptr) << all_texts(t);
    EXPECT_EQ(line->col, u32(theme_.text_dim));
    EXPECT_FALSE(g_picker.open);
    EXPECT_TRUE(press("Browse For Disc (built-in)"));
    EXPECT_TRUE(g_picker.open);
    EXPECT_FALSE(g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select Disc");
  }
  // The browser's state is global and the press above left it open. Once reset, it cannot lie over
  // the page and take the next press.
  g_picker = BuiltinPickerState{};
  // A zenity that cannot run its dialog: the browser answers instead, and the line says the dialog failed.
  tovrik_test::FakeZenity zenity(dir_, {"EXIT:5"});
  std::vector<DrawnText> t = panel();
  EXPECT_EQ(find_text(t, "file picker"), nullptr) << all_texts(t);
  ASSERT_TRUE(press("Browse For Disc", &t));
  EXPECT_TRUE(g_native_picker_failed);
  t = panel();
  EXPECT_NE(find_text(t, "The desktop file picker could not run."), nullptr) << all_texts(t);
  EXPECT_NE(find_text(t, "Browse For Disc (built-in)"), nullptr);
}

TEST_F(GamePanel, SmallWindowsHideTheCoverAndTheBiosBlockEndsWithItsHint) {
  init(info_);
  // No cover image and no box art: the gallery's placeholder line tells whether the cover block was drawn.
  g_game_visible_h = 880.0f;
  EXPECT_NE(find_text(panel(), "No readable cover images in this folder."), nullptr);
  g_game_visible_h = 300.0f;
  EXPECT_EQ(find_text(panel(), "No readable cover images in this folder."), nullptr);
  m_->bios_selectable = 1;
  m_->bios_not_required = 0;
  m_->bios_usable = 0;
  m_->bios_label = "PlayStation BIOS";
  std::snprintf(m_->bios_status, sizeof m_->bios_status, "%s", "Unknown BIOS image");
  const std::vector<DrawnText> t = panel();
  const DrawnText* head = find_text(t, "PlayStation BIOS required");
  const DrawnText* status = find_text(t, "Unknown BIOS image");
  const DrawnText* hint = find_text(t, "Select it in Settings > System.");
  ASSERT_TRUE(head && status && hint) << all_texts(t);
  EXPECT_EQ(head->col, u32(theme_.amber));
  EXPECT_EQ(hint->col, u32(theme_.text_dim));
  EXPECT_LT(head->y0, status->y0);
  EXPECT_LT(status->y0, hint->y0);
}

// ---- The cover gallery ----

class CoverGallery : public GamePanel {
 protected:
  // The model has to exist before artwork_dir can be set in it, so init runs first. artwork_dir
  // holds a bare pointer into art_, which is why art_ is a member: it must not be changed while
  // the model is in use. The box art is emptied so that covers come from the scratch folder alone.
  void SetUp() override {
    GamePanel::SetUp();
    init(info_);
    art_ = (dir_ / "art").string();
    m_->artwork_dir = art_.c_str();
    launcher_views::g_boxart = LauncherTexture{};
  }
  fs::path serial_dir(const char* serial) {
    fs::create_directories(dir_ / "art" / serial);
    return dir_ / "art" / serial;
  }
  void serial(const char* s) { std::snprintf(m_->disc_serial, sizeof m_->disc_serial, "%s", s); }
  std::vector<DrawnText> gallery(const ImVec2* click = nullptr) {
    // The block is 400 wide and 300 high. The points clicked in the tests are worked out from
    // these numbers and change with them: 200 and 150 for the cover's middle, 150 for the top of
    // the arrows.
    return frame([&] { draw_artwork_gallery(m_.get(), 400.0f, 300.0f); }, click);
  }
  std::string art_;
};

TEST_F(CoverGallery, ArrowsAndCounterOnlyForTwoCovers) {
  write_tga(serial_dir("SLUS-00001") / "front.tga", 32, 48);
  serial("SLUS-00001");
  std::vector<DrawnText> t = gallery();
  ASSERT_EQ(g_artwork.textures.size(), 1u);
  EXPECT_EQ(find_text(t, "/"), nullptr) << "a counter for one cover: " << all_texts(t);
  write_tga(serial_dir("SLUS-00002") / "front.tga", 32, 48);
  write_tga(serial_dir("SLUS-00002") / "back.tga", 48, 32);
  serial("SLUS-00002");
  t = gallery();
  ASSERT_EQ(g_artwork.textures.size(), 2u);
  EXPECT_NE(find_text(t, "1 / 2"), nullptr) << all_texts(t);
  // The previous arrow: at the block's left edge, its top half the height down.
  const float fh = ImGui::GetFrameHeight();
  // With the first of two covers showing, going back must wrap to the last one, so index becomes 1
  // and the counter, which starts from one, reads 2 / 2.
  const ImVec2 prev(ImGui::GetStyle().WindowPadding.x + fh * 0.5f, ImGui::GetStyle().WindowPadding.y + 150.0f + fh * 0.5f);
  t = gallery(&prev);
  EXPECT_EQ(g_artwork.index, 1u);
  EXPECT_NE(find_text(t, "2 / 2"), nullptr) << all_texts(t);
}

TEST_F(CoverGallery, ACoverClickEnlargesItAndCloseShutsIt) {
  write_tga(serial_dir("SLUS-00003") / "front.tga", 64, 64);
  serial("SLUS-00003");
  gallery();
  const ImVec2 cover(ImGui::GetStyle().WindowPadding.x + 200.0f, ImGui::GetStyle().WindowPadding.y + 150.0f);
  std::vector<DrawnText> t = gallery(&cover);
  t = gallery();
  ImGuiWindow* popup = nullptr;
  // ImGui keeps windows it no longer draws in this list, so a match by name must also be active.
  // The 13 characters compared are the whole of "Cover gallery" and leave room for an id after it.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::strncmp(w->Name, "Cover gallery", 13) == 0 && w->Active) popup = w;
  ASSERT_NE(popup, nullptr) << "no popup after the click";
  EXPECT_TRUE(g_artwork.open);
  EXPECT_FLOAT_EQ(popup->Size.x, 1100.0f * 0.80f);
  EXPECT_FLOAT_EQ(popup->Size.y, 880.0f * 0.85f);
  const DrawnText* close = find_text(t, "Close");
  ASSERT_NE(close, nullptr) << all_texts(t);
  const ImVec2 at(close->cx(), close->cy());
  gallery(&at);
  gallery();
  EXPECT_FALSE(g_artwork.open);
  EXPECT_FALSE(ImGui::IsPopupOpen("Cover gallery", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(CoverGallery, LoadsOncePerSerialAndFreesOnChange) {
  write_tga(serial_dir("SLUS-00004") / "front.tga", 16, 16);
  write_png_bomb(serial_dir("SLUS-00004") / "back.png");
  write_tga(serial_dir("SLUS-00005") / "disc.tga", 16, 16);
  serial("SLUS-00004");
  // The decode counter is not reset for a test, so only its rise from here means anything. Two
  // files are listed but one is decoded: the huge PNG stays in images and is turned away before it
  // counts as a decode.
  const uint64_t before = launcher_image_decodes();
  gallery();
  EXPECT_EQ(g_artwork.images.size(), 2u);
  ASSERT_EQ(g_artwork.textures.size(), 1u) << "the 30000 x 30000 header was loaded";
  EXPECT_EQ(launcher_image_decodes() - before, 1u) << "the bomb was decoded";
  const GLuint first = g_artwork.textures[0].id;
  for (int i = 0; i < 3; ++i) gallery();
  EXPECT_EQ(launcher_image_decodes() - before, 1u) << "decoded again for the same serial";
  // A third file for the same serial must go unseen: the list is made when the serial changes, not
  // on each frame.
  write_tga(serial_dir("SLUS-00004") / "zz.tga", 16, 16);
  gallery();
  EXPECT_EQ(g_artwork.images.size(), 2u) << "rescanned for the same serial";
  serial("SLUS-00005");
  gallery();
  // One texture in the new list would not show whether the old one was freed or only forgotten, so
  // the driver is asked: a deleted name is no longer a texture.
  EXPECT_FALSE(glIsTexture(first)) << "the old serial's cover is still held";
  ASSERT_EQ(g_artwork.textures.size(), 1u);
  EXPECT_EQ(g_artwork.key, "SLUS-00005");
  serial("");
  gallery();
  EXPECT_TRUE(g_artwork.textures.empty());
}

TEST_F(CoverGallery, PixelBudgetKeepsWhatFits) {
  // 4096 x 4096 twice is the budget exactly. Covers load in catalogue order (front, back, disc, the rest); one that
  // would pass the budget is dropped and the next still gets its chance.
  const struct {
    const char* name;
    const char* serial;
    std::vector<std::pair<std::string, int>> files;  // name, side
    std::vector<int> loaded_sides;
  } table[] = {
      {"two big ones fill it", "SLUS-10001", {{"a_front.tga", 4096}, {"b_front.tga", 4096}}, {4096, 4096}},
      {"a small one ranked first drops the second, a small one after it still loads", "SLUS-10002",
       {{"a_front.tga", 64}, {"b_back.tga", 4096}, {"c_disc.tga", 4096}, {"z.tga", 64}}, {64, 4096, 64}},
      {"what is left after a dropped one is still used", "SLUS-10003",
       {{"a_front.tga", 4096}, {"b_back.tga", 4000}, {"c_disc.tga", 4096}, {"z.tga", 64}}, {4096, 4000, 64}},
  };
  // In pixels the budget is 33554432. The first row reaches it exactly, so equal must pass. In the
  // second, 4096 + 16777216 leaves 16773120, too little for c_disc, while z still fits. In the
  // third, 16777216 + 16000000 leaves 777216: c_disc is dropped and z takes 4096 of the rest.
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, side] : c.files) write_tga(serial_dir(c.serial) / name, side, side);
    serial(c.serial);
    gallery();
    std::vector<int> sides;
    long long pixels = 0;
    for (const LauncherTexture& t : g_artwork.textures) {
      sides.push_back(t.width);
      pixels += (long long)t.width * t.height;
    }
    EXPECT_EQ(sides, c.loaded_sides);
    EXPECT_LE(pixels, kArtworkPixelBudget);
    std::error_code ec;
    // The files go as soon as their row is done, about 650 KB for each large one. Serials differ
    // between rows, so a folder that could not be deleted would not change a later row, and the
    // error code keeps the failure from throwing.
    fs::remove_all(dir_ / "art" / c.serial, ec);
  }
}

}  // namespace
