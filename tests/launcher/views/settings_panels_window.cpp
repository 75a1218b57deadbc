// The settings page's panels and the other profiles' accessory panels in the views' own set-up
// (support/views_frame.h): the identity field's limit, the AUDIO section's rows by what the record offers, the system
// panel's long path and hovers, a refused Audio Buffer value, the transfer-pak grid and the light sensor's settings.
// Texts, child windows and the model's fields are read back after the frames ImGui drew. Test thread only.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio_controls.h"
#include "controller_cards.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "recomp_launcher_mod_provider.h"
#include "support/views_frame.h"

using namespace views_test;

namespace {

// Every run of the frame joined in drawing order: a wrapped tooltip read as the one text it is.
std::string joined(const std::vector<DrawnText>& runs) {
  std::string s;
  for (const DrawnText& r : runs) s += r.text;
  return s;
}

class SettingsPanels : public ViewsFrame {
 protected:
  void SetUp() override {
    ViewsFrame::SetUp();
    settle_frames_ = 3;
    // Room around the region: a control past the window's right edge could not be clicked.
    win_size_ = ImVec2(region_w_ + 60.0f, 880.0f);
  }
  // One registry panel in a region `region_w_` wide, or `body_` when set.
  void view() override {
    if (body_) {
      body_();
      return;
    }
    ImGui::BeginChild("region", ImVec2(region_w_, 0.0f), false, ImGuiWindowFlags_NoScrollbar);
    launcher_panel_find(panel_)->draw(m_.get(), &theme_);
    ImGui::EndChild();
  }
  // Queues `text` as typed characters and draws a frame that takes them.
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    pass([&] { view(); }, ImVec2(-1000, -1000), false);
  }
  void click_at(float x, float y) {
    const ImVec2 at(x, y);
    show(&at);
  }
  void readable_disc() {
    m_->rom_loaded = 1;
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "%s", "/tmp/demo.cue");
    std::snprintf(m_->rom_size_text, sizeof m_->rom_size_text, "%s", "1.20 MB (9 Mbit)");
    m_->disc_verdict = 1;
  }
  const char* panel_ = "audio";
  float region_w_ = 460.0f;
  std::function<void()> body_;
};

int pgo_none(const char*, char*, size_t, char*, size_t, RecompLauncherCProgressFn, void*) { return 0; }

}  // namespace

// The player name field holds 63 bytes: a 64th is refused, and a two-byte character that would need it is refused
// whole rather than cut in half. Empty, it shows its hint; hovered, what the name is for.
TEST_F(SettingsPanels, IdentityNameKeeps63BytesAndRefusesWhatWouldNotFit) {
  info_.identity_offered = 1;
  init(info_);
  panel_ = "identity";
  ASSERT_TRUE(launcher_panel_available(launcher_panel_find("identity"), m_.get()));
  const std::vector<DrawnText> hovered = hover("console default");
  ASSERT_FALSE(hovered.empty()) << "the empty field's hint";
  EXPECT_NE(joined(hovered).find(squeeze("The name other players see online (the console nickname). Leave empty for "
                                         "the default.")),
            std::string::npos)
      << all_texts(hovered);
  const struct {
    const char* name;
    std::string typed, kept;
  } cases[] = {
      {"63 bytes kept whole", std::string(63, 'a'), std::string(63, 'a')},
      {"a 64th byte refused", std::string(63, 'b') + "Z", std::string(63, 'b')},
      {"a two-byte character at byte 63 refused whole", std::string(62, 'c') + "\xC3\xA9", std::string(62, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_->settings.player_name[0] = '\0';
    const DrawnText* hint = find_text(show(), "console default");
    ASSERT_NE(hint, nullptr);
    click_at(hint->cx(), hint->cy());
    for (size_t at = 0; at < c.typed.size(); at += 16) type(c.typed.substr(at, 16));
    show();
    EXPECT_EQ(std::string(m_->settings.player_name), c.kept);
    // Leave the field, so that the next case finds the hint again.
    ImGui::ClearActiveID();
    show();
  }
}

// The AUDIO section shows the rows this record offers and no others; the volume steps by five and stops at its ends.
TEST_F(SettingsPanels, AudioRowsFollowTheOffersAndTheVolumeStopsAtItsEnds) {
  const char* const devices[] = {"Speakers", "Headset"};
  const char* const languages[] = {"English", "Deutsch"};
  info_.audio_device_labels = devices;
  info_.language_labels = languages;
  const struct {
    const char* name;
    int devices, languages;
  } offers[] = {{"this title: neither", 0, 0}, {"two devices", 2, 0}, {"two languages", 0, 2}};
  for (const auto& o : offers) {
    SCOPED_TRACE(o.name);
    info_.audio_device_count = o.devices;
    info_.language_count = o.languages;
    init(info_);
    const std::vector<DrawnText> t = show();
    for (const char* never : {"Sample rate", "High-quality SPU"}) EXPECT_EQ(find_text(t, never), nullptr) << never;
    EXPECT_NE(exact_text(t, "AUDIO"), nullptr) << all_texts(t);
    EXPECT_EQ(find_text(t, "Output device") != nullptr, o.devices > 0);
    const DrawnText* caption = exact_text(t, "LOCALIZATION");
    const DrawnText* language = exact_text(t, "Language");
    EXPECT_EQ(caption != nullptr, o.languages > 0);
    EXPECT_EQ(language != nullptr, o.languages > 0);
    if (caption && language) {
      EXPECT_LT(caption->y0, language->y0);
    }
    if (o.devices == 0) {
      EXPECT_EQ(find_text(t, "(system default)"), nullptr) << "no device combo, no default item";
      continue;
    }
    // The open combo: "(system default)" leads, then the devices in the record's order.
    const DrawnText* preview = find_text(t, "(system default)");
    ASSERT_NE(preview, nullptr);
    click_at(preview->cx(), preview->cy());
    const std::vector<DrawnText> open = show();
    std::vector<float> ys;
    for (const DrawnText& r : open)
      if (r.y0 > preview->y1 && (r.text == squeeze("(system default)") || r.text == "Speakers" || r.text == "Headset"))
        ys.push_back(r.y0);
    ASSERT_EQ(ys.size(), 3u) << all_texts(open);
    EXPECT_EQ(exact_text(open, "Speakers")->y0, ys[1]);
    EXPECT_LT(ys[0], ys[1]);
    EXPECT_LT(ys[1], ys[2]);
    ImGui::ClosePopupsOverWindow(nullptr, false);
    show();
  }
  const struct {
    const char* name;
    int start;
    const char* button;
    int after;
  } steps[] = {{"+ at 100 stays 100", 100, "+", 100}, {"- at 0 stays 0", 0, "-", 0}, {"+ adds five", 50, "+", 55},
               {"- takes five", 50, "-", 45}};
  info_.audio_device_count = info_.language_count = 0;
  init(info_);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    m_->settings.volume = s.start;
    EXPECT_NE(exact_text(show(), std::to_string(s.start) + "%"), nullptr);
    ASSERT_TRUE(press(s.button));
    EXPECT_EQ(m_->settings.volume, s.after);
  }
}

// The system panel of this runtime: a long BIOS path keeps its file name behind the ellipsis; the FMV optimisation's
// hovers, its arrows real glyphs of the launcher's fonts and not the missing-glyph mark.
TEST_F(SettingsPanels, SystemPanelElidesALongPathAndExplainsTheFmvButton) {
  info_.bios_selectable = 1;
  info_.setup_wizard = 1;
  info_.pgo_optimize = pgo_none;
  init(info_);
  panel_ = "system";
  ASSERT_TRUE(m_->pgo_offered);
  const std::string path = "/home/player/games/playstation/collections/originals/bios/images/SCPH-1001.BIN";
  std::snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "%s", path.c_str());
  readable_disc();
  const std::vector<DrawnText> t = show();
  const DrawnText* shown = find_text(t, "SCPH-1001.BIN");
  ASSERT_NE(shown, nullptr) << all_texts(t);
  EXPECT_EQ(shown->text.rfind("\xE2\x80\xA6", 0), 0u) << shown->text << ": the folders go, behind an ellipsis";
  EXPECT_EQ(shown->text.find("/home"), std::string::npos) << shown->text;
  EXPECT_NE(find_text(t, "Browse"), nullptr);
  EXPECT_NE(joined(hover("Use OpenBIOS")).find(squeeze("Switch to bundled OpenBIOS (no rebuild).")), std::string::npos)
      << "a chosen file can be left for OpenBIOS";
  const struct {
    const char* name;
    bool job;
    const char* hover;
  } cases[] = {
      {"a readable disc", false,
       "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated C (no setup "
       "wizard)."},
      {"a job running", true, "A build job is already running."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_->job_running = c.job;
    const std::vector<DrawnText> h = hover("Optimize FMV Playback");
    ASSERT_FALSE(h.empty());
    EXPECT_NE(joined(h).find(squeeze(c.hover)), std::string::npos) << all_texts(h);
  }
}

namespace {

// The low-latency package's buffer at 72 ms whose every change the package refuses with its own text.
struct RefusingBuffer {
  static int count(void*) { return 1; }
  static int get(void*, int i, RecompLauncherCModFeature* f) {
    if (i != 0) return 0;
    std::snprintf(f->id, sizeof f->id, "%s", "low-latency-audio");
    std::snprintf(f->package_id, sizeof f->package_id, "%s", "psx.audio.low-latency");
    f->enabled = 1;
    f->option_count = 1;
    return 1;
  }
  static int option(void*, const char*, const char*, int j, RecompLauncherCModOption* o) {
    if (j != 0) return 0;
    std::snprintf(o->id, sizeof o->id, "%s", "target_ms");
    std::snprintf(o->value, sizeof o->value, "%s", "72");
    o->kind = 2;
    o->min = 20, o->max = 180, o->step = 5;
    return 1;
  }
  static int set(void*, const char*, const char*, const char*, const char* value) {
    last = value;
    return 0;
  }
  static const char* error(void*) { return "target_ms is locked while the session runs"; }
  static inline std::string last;
};

}  // namespace

// A value the provider refuses leaves its text in the mods page's status line, and the slider keeps the stored value.
TEST_F(SettingsPanels, ARefusedBufferValueLeavesTheProvidersText) {
  init(info_);
  readable_disc();
  RecompLauncherCModProvider p{};
  p.feature_count = RefusingBuffer::count;
  p.feature_get = RefusingBuffer::get;
  p.feature_option_get = RefusingBuffer::option;
  p.feature_set_option = RefusingBuffer::set;
  p.error = RefusingBuffer::error;
  m_->mods = &p;
  ASSERT_NE(find_text(show(), "72 ms - More reserve"), nullptr);
  ASSERT_TRUE(press("Reset to Defaults"));
  EXPECT_EQ(RefusingBuffer::last, "70");
  EXPECT_STREQ(m_->mod_status, "target_ms is locked while the session runs");
  EXPECT_NE(find_text(show(), "72 ms - More reserve"), nullptr) << "read again from the provider";
  // While a job runs the block is greyed and a reset asks nothing of the provider; its tooltip still shows.
  RefusingBuffer::last.clear();
  m_->job_running = 1;
  ASSERT_TRUE(press("Reset to Defaults"));
  EXPECT_EQ(RefusingBuffer::last, "");
  EXPECT_NE(joined(hover("Reset to Defaults")).find(squeeze("Reset Audio Buffer to 70 ms.")), std::string::npos);
  m_->mods = nullptr;
}

// The transfer-pak panel of a profile with pak ports: shown only while a port holds a pak, one card per such port in
// a grid of as many 300-pixel columns as the width takes, each card as tall as its rows.
TEST_F(SettingsPanels, TransferPakCardsFillAGridOfThePortsHoldingOne) {
  info_.platform_label = "NINTENDO 64";
  info_.platform_id = "n64";
  info_.player_count = 4;
  info_.pak_inspect = [](const char* cart, const char*, void* out) {
    PakSummary* sum = static_cast<PakSummary*>(out);
    if (!std::strstr(cart, "pocket-red")) return 0;
    std::snprintf(sum->title, sizeof sum->title, "%s", "POCKET RED");
    std::snprintf(sum->id, sizeof sum->id, "%s", "APAE");
    sum->picture = 1;
    return 1;
  };
  init(info_);
  panel_ = "tpak";
  ASSERT_EQ(launcher_model_pak_ports(m_.get()), 4);
  EXPECT_FALSE(avail_tpak(m_.get())) << "no port holds a pak";
  const float g = theme_.space_m;
  const struct {
    const char* name;
    std::vector<int> ports;
    float width;
    int cols;
  } cases[] = {
      {"two paks, three columns' room: one row", {0, 2}, 1000.0f, 3},
      {"four paks, two columns", {0, 1, 2, 3}, 640.0f, 2},
      {"narrower than one column: one card the full width", {1}, 250.0f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int port = 0; port < 4; ++port) m_->settings.tpak_enabled[port] = -1;
    for (int port : c.ports) launcher_model_toggle_tpak(m_.get(), port);
    ASSERT_TRUE(avail_tpak(m_.get()));
    region_w_ = c.width;
    win_size_ = ImVec2(c.width + 60.0f, 880.0f);
    const std::vector<DrawnText> t = show();
    const float card_w = (c.width - float(c.cols - 1) * g) / float(c.cols);
    for (size_t k = 0; k < c.ports.size(); ++k) {
      const int port = c.ports[k];
      char id[16], title[64];
      std::snprintf(id, sizeof id, "pak%d", port);
      // The narrowest card cuts its caption's end.
      std::snprintf(title, sizeof title, "PLAYER %d - TRANSFER", port + 1);
      EXPECT_NE(find_text(t, title), nullptr) << title << " in " << all_texts(t);
      const ImGuiWindow* card = drawn_child(id);
      ASSERT_NE(card, nullptr) << id;
      const ImGuiWindow* first = drawn_child(("pak" + std::to_string(c.ports[0])).c_str());
      EXPECT_NEAR(card->Size.x, card_w, 1.0f) << id;
      EXPECT_LT(card->Size.y, 400.0f) << id << " fits its rows";
      const int col = int(k) % c.cols, row = int(k) / c.cols;
      EXPECT_NEAR(card->Pos.x - first->Pos.x, float(col) * (card_w + g), 1.5f) << id;
      if (row == 0)
        EXPECT_EQ(card->Pos.y, first->Pos.y) << id;
      else
        EXPECT_GT(card->Pos.y, first->Pos.y + first->Size.y) << id;
    }
  }
  // A cartridge the runtime's inspection knows: its file and its title with its code in the card.
  launcher_model_set_tpak_rom(m_.get(), 1, "/home/player/carts/pocket-red.gb");
  const std::vector<DrawnText> t = show();
  EXPECT_NE(find_text(t, "pocket-red.gb"), nullptr) << all_texts(t);
  EXPECT_NE(find_text(t, "POCKET RED \xC2\xB7 ID APAE"), nullptr) << all_texts(t);
  // This title's record gives no pak ports, whatever its settings say.
  info_ = RecompLauncherCGameInfo{};
  info_.title = "Tovrik Demo";
  info_.platform_label = "PLAYSTATION";
  info_.platform_id = "psx";
  info_.player_count = 2;
  init(info_);
  m_->settings.tpak_enabled[0] = 1;
  EXPECT_FALSE(avail_tpak(m_.get()));
}

// The light sensor's panel: offered or not, its live settings (a postal code typed with a space inside, the gauge's
// irradiance at its ends) and the fixed level, each through the model; on the settings page it joins the right column.
TEST_F(SettingsPanels, SolarSensorSettingsGoThroughTheModel) {
  init(info_);
  EXPECT_FALSE(avail_solar(m_.get())) << "this title has no sensor";
  info_.solar_offered = 1;
  init(info_);
  ASSERT_TRUE(avail_solar(m_.get()));
  panel_ = "solar";
  std::vector<DrawnText> t = show();
  for (const char* row : {"SOLAR SENSOR", "Light source", "Postal code", "Country", "Full sun"})
    EXPECT_NE(find_text(t, row), nullptr) << row << " in " << all_texts(t);
  // Every control of the panel is 150 wide against the right edge: the gauge's value text sits in its middle.
  const DrawnText* gauge = find_text(t, "300 W/m\xC2\xB2");
  ASSERT_NE(gauge, nullptr) << "an unset gauge shows its lowest irradiance";
  const float cx = gauge->cx();
  // The postal code: typed with blanks around and a space inside; the model keeps it trimmed once the field is left.
  const DrawnText* zip = exact_text(t, "Postal code");
  ASSERT_NE(zip, nullptr);
  click_at(cx, zip->cy());
  type(" SW1A 1AA ");
  EXPECT_STREQ(m_->settings.solar_zip, "") << "not before the field is left";
  click_at(5.0f, 860.0f);
  EXPECT_STREQ(m_->settings.solar_zip, "SW1A 1AA");
  // The gauge's irradiance at its two ends.
  const struct {
    float x;
    int value;
  } ends[] = {{cx + 72.0f, 1200}, {cx - 72.0f, 300}};
  for (const auto& e : ends) {
    const DrawnText* full = exact_text(show(), "Full sun");
    ASSERT_NE(full, nullptr);
    click_at(e.x, full->cy());
    EXPECT_EQ(m_->settings.solar_full_sun, e.value);
  }
  EXPECT_NE(find_text(show(), "300 W/m\xC2\xB2"), nullptr);
  // A fixed level instead: chosen in the combo, then set at its top.
  const DrawnText* live = find_text(show(), "Live (local daylight)");
  ASSERT_NE(live, nullptr);
  click_at(live->cx(), live->cy());
  show();
  const DrawnText* fixed = exact_text(show(), "Fixed level");
  ASSERT_NE(fixed, nullptr);
  click_at(fixed->cx(), fixed->cy());
  EXPECT_EQ(m_->settings.solar_source, 1);
  t = show();
  EXPECT_EQ(find_text(t, "Postal code"), nullptr);
  const DrawnText* level = find_text(t, "0 / 8");
  ASSERT_NE(level, nullptr) << all_texts(t);
  click_at(level->cx() + 72.0f, level->cy());
  EXPECT_EQ(m_->settings.solar_manual_step, 8);
  // On the settings page of a profile listing it: in the right column, under the audio panel.
  LauncherConsoleProfile custom = *m_->profile;
  const char* const panels[] = {"video", "audio", "solar", "hotkeys", nullptr};
  custom.settings_panels = panels;
  m_->profile = &custom;
  body_ = [&] { draw_settings_page(m_.get(), theme_); };
  win_size_ = ImVec2(1100.0f, 880.0f);
  settle_frames_ = 5;
  show();
  const ImGuiWindow* right = drawn_child("set_r");
  const ImGuiWindow* solar = drawn_child("set_r_solar");
  ASSERT_NE(right, nullptr);
  ASSERT_NE(solar, nullptr);
  EXPECT_EQ(solar->Pos.x, right->Pos.x);
  EXPECT_NEAR(solar->Pos.y, right->Pos.y + right->Size.y + theme_.space_m, 1.0f);
}

// The system panel of a game that names its BIOS: the row's value, the status line's text and colour by what the
// runtime found, and "Clear" with its hover only for a chosen file.
TEST_F(SettingsPanels, NamedBiosShowsItsStatusInItsColourAndClearsAChosenFile) {
  info_.bios_selectable = 1;
  info_.bios_kind = "SCPH-1001";
  init(info_);
  panel_ = "system";
  const struct {
    const char* name;
    bool usable, rejected;
    const char *status, *path, *value, *line;
    bool ok_colour;
  } cases[] = {
      {"found beside the game", true, false, "", "", "Found automatically", "SCPH-1001 OK", true},
      {"none found", false, false, "", "", "Not selected", "SCPH-1001 required", false},
      {"usable but rejected, with the runtime's words", true, true, "Unknown revision, may not boot", "",
       "Found automatically", "Unknown revision, may not boot", false},
      {"a chosen file", true, false, "", "/bios/scph1001.bin", "/bios/scph1001.bin", "SCPH-1001 OK", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_->bios_usable = c.usable;
    m_->bios_rejected = c.rejected;
    std::snprintf(m_->bios_status, sizeof m_->bios_status, "%s", c.status);
    std::snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "%s", c.path);
    const std::vector<DrawnText> t = show();
    EXPECT_NE(exact_text(t, c.value), nullptr) << all_texts(t);
    EXPECT_NE(find_text(t, "Select BIOS..."), nullptr);
    const DrawnText* line = exact_text(t, c.line);
    ASSERT_NE(line, nullptr) << all_texts(t);
    EXPECT_EQ(line->col, u32(c.ok_colour ? theme_.green : theme_.amber));
    EXPECT_EQ(exact_text(t, "Clear") != nullptr, c.path[0] != '\0');
    if (!c.path[0]) continue;
    const std::vector<DrawnText> h = hover("Clear");
    EXPECT_NE(joined(h).find(squeeze("Forget this file and look for SCPH-1001 automatically (beside the game, then in "
                                     "bios/).")),
              std::string::npos)
        << all_texts(h);
  }
}
