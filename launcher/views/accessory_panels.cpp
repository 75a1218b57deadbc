// The registry panels of other console profiles: "tpak" on the dashboard (the transfer paks of the controller ports,
// one card each in a grid) and "solar" on the settings page (the light sensor of a solar cartridge). The PlayStation
// profile lists neither and its record offers no pak ports and no sensor. Main thread, inside the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller_cards.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "launcher_widgets.h"
#include "settings_rows.h"
#include "ui_compat.h"

namespace {

constexpr float kCardMinW = 300.0f;
constexpr float kControlW = 150.0f;
constexpr int kMaxPakPorts = 4;

int pak_ports(const LauncherModel* m) { return std::min(launcher_model_pak_ports(m), kMaxPakPorts); }

// A text setting edited in a field of its own: the stored text is shown while the field is idle and handed to the
// model's setter once the player leaves the field, so the setter's trimming never eats a space typed between words.
struct TextField {
  char shown[32];
  bool editing;
};
TextField s_zip, s_country;

void text_field(LauncherModel* m, TextField& f, const char* label, const char* id, const char* stored, size_t size,
                void (*set)(LauncherModel*, const char*), const LauncherTheme& th) {
  size = std::min(size, sizeof f.shown);
  if (!f.editing) std::snprintf(f.shown, size, "%s", stored);
  row_label_right(label, th, kControlW);
  ImGui::SetNextItemWidth(kControlW);
  ImGui::InputText(id, f.shown, size);
  f.editing = ImGui::IsItemActive();
  if (ImGui::IsItemDeactivatedAfterEdit()) set(m, f.shown);
}

// A labelled slider over `lo`..`hi` showing `stored` (an unset or stray value at the nearer end); a move goes to
// the model's setter, which clamps again.
void slider_row(LauncherModel* m, const char* label, const char* id, int32_t stored, int lo, int hi, const char* fmt,
                void (*set)(LauncherModel*, int32_t), const LauncherTheme& th) {
  row_label_right(label, th, kControlW);
  ImGui::SetNextItemWidth(kControlW);
  int v = std::clamp(int(stored), lo, hi);
  if (ImGui::SliderInt(id, &v, lo, hi, fmt, ImGuiSliderFlags_AlwaysClamp)) set(m, v);
}

void tip_now(const char* text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(tr(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace

bool avail_tpak(const LauncherModel* m) {
  if (!m) return false;
  for (int port = 0; port < pak_ports(m); ++port)
    if (launcher_model_tpak_enabled(m, port)) return true;
  return false;
}

bool avail_solar(const LauncherModel* m) { return m && m->solar_offered; }

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  const float g = thp->space_m;
  const float width = ImGui::GetContentRegionAvail().x;
  const int cols = std::max(1, int((width + g) / (kCardMinW + g)));
  const float card_w = std::max(1.0f, (width - float(cols - 1) * g) / float(cols));
  int placed = 0;
  for (int port = 0; port < pak_ports(m); ++port) {
    if (!launcher_model_tpak_enabled(m, port)) continue;
    if (placed % cols != 0) ImGui::SameLine(0.0f, g);
    draw_pak_card(m, *thp, port, card_w);
    ++placed;
  }
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  const LauncherTheme& th = *thp;
  RecompLauncherCSettings& s = m->settings;
  ui_compat::begin_auto_height_child("solar");
  eyebrow_tracked(tr("SOLAR SENSOR"));
  static const SettingsChoice kSources[] = {{0, "Live (local daylight)"}, {1, "Fixed level"}};
  const int32_t source = s.solar_source ? 1 : 0;
  const int32_t picked = settings_combo_row("Light source", th, "##solar_source", kSources, 2, source);
  if (picked != source) launcher_model_set_solar_source(m, picked);
  if (s.solar_source) {
    slider_row(m, "Fixed level", "##solar_step", s.solar_manual_step, 0, 8, "%d / 8",
               launcher_model_set_solar_manual_step, th);
    tip_now("The light the cartridge's sensor reads, from dark (0) to full sun (8).");
  } else {
    text_field(m, s_zip, "Postal code", "##solar_zip", s.solar_zip, sizeof s.solar_zip, launcher_model_set_solar_zip,
               th);
    tip_now("Where the live reading takes its daylight from.");
    text_field(m, s_country, "Country", "##solar_country", s.solar_country, sizeof s.solar_country,
               launcher_model_set_solar_country, th);
    slider_row(m, "Full sun", "##solar_full_sun", s.solar_full_sun, 300, 1200, "%d W/m\xC2\xB2",
               launcher_model_set_solar_full_sun, th);
    tip_now("The irradiance that fills the sensor's gauge; lower it where the sun is weak.");
  }
  ui_compat::end_auto_height_child();
}
