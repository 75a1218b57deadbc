// The host shortcuts card of the controller page: the fast-forward speed and mode (when the game's speed is
// fractional) and one keyboard key and one controller binding per shortcut action; the bindings table itself is
// shared with the assist tools page. The bindings are global, kept in the model's settings; captures started here
// end in the frame loop's capture routing. Main thread, inside the frame loop.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controller_cards.h"
#include "launcher_imgui.h"
#include "launcher_players.h"
#include "pad_labels.h"
#include "ui_compat.h"

namespace {

bool psx_profile(const LauncherModel* m) {
  return m->profile && m->profile->profile_id && SDL_strcasecmp(m->profile->profile_id, "psx") == 0;
}

void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(text));
}

void fast_forward(LauncherModel* m) {
  ui_compat::separator_text(tr("FAST FORWARD"));
  const float scale = float(m->ff_scale);
  float v = float(m->settings.ff_speed) / scale;
  const float lo = float(m->ff_min) / scale, hi = float(m->ff_max) / scale;
  ImGui::SetNextItemWidth(220.0f);
  bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
  tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original "
          "speed.");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  changed |= ImGui::InputFloat(tr("Speed"), &v, 0.1f, 1.0f, "%.1f");
  tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
  if (changed && std::isfinite(v)) {
    v = std::min(std::max(v, lo), hi);
    m->settings.ff_speed = int32_t(std::lround(v * scale));
  }
  for (int n = 2; n <= 5; ++n) {
    if (n > 2) ImGui::SameLine();
    char label[8];
    std::snprintf(label, sizeof label, "%dx", n);
    // A preset is the game's own step count: n times the unit, as the runtime reads it.
    if (ImGui::Button(label)) m->settings.ff_speed = n * m->ff_scale;
    tooltip("Select this fast-forward speed preset.");
  }
  const char* const modes[2] = {tr("Hold"), tr("Toggle")};
  const int mode = m->settings.ff_shortcut_toggle ? 1 : 0;
  if (ImGui::BeginCombo(tr("Shortcut mode"), modes[mode])) {
    for (int i = 0; i < 2; ++i)
      if (ImGui::Selectable(modes[i], i == mode)) m->settings.ff_shortcut_toggle = i;
    ImGui::EndCombo();
  }
  tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
  ImGui::TextWrapped("%s", tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                              "Fast-forward Toggle always switches on/off independently."));
}

// Whether player 1's gamepad is in the last poll (PlayStation): the shortcuts fire on that pad only.
bool controller_column(const LauncherModel* m) {
  if (!psx_profile(m)) return true;
  return m->settings.input_source[0] == 2 && launcher_views_polled_pad(m, 0) != nullptr;
}

}  // namespace

void draw_shortcut_bindings(LauncherModel* m, const LauncherTheme& th, const ShortcutTableLook& look) {
  const bool pads = controller_column(m);
  const bool psx = psx_profile(m);
  const int count = std::min(int(m->assist_count), 8);
  bool single = false;
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | (look.fixed ? ImGuiTableFlags_SizingFixedFit : 0);
  // Fixed columns take their widths; stretching ones share the card's width by these weights.
  const ImGuiTableColumnFlags col = look.fixed ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
  if (ImGui::BeginTable(look.table_id, pads ? 3 : 2, flags)) {
    ImGui::TableSetupColumn(tr("Action"), col, look.fixed ? 150.0f : 1.1f);
    ImGui::TableSetupColumn(tr("Keyboard"), col, look.fixed ? 180.0f : 1.0f);
    if (pads) ImGui::TableSetupColumn(tr("Controller"), col, look.fixed ? 180.0f : 1.0f);
    ImGui::TableHeadersRow();
    const bool live = m->capturing == 1 && m->assist_capture == 1;
    const ImVec2 button(look.fixed ? 170.0f : -1.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m->assist_labels && m->assist_labels[i] ? tr(m->assist_labels[i]) : "");
      ImGui::TableSetColumnIndex(1);
      const int32_t key = m->settings.assist_key[i];
      const char* key_name = key > 0 ? SDL_GetScancodeName(SDL_Scancode(key)) : "";
      char text[112];
      if (live && !m->capture_pad && m->capture_button == i)
        std::snprintf(text, sizeof text, "%s", look.key_listening);
      else
        std::snprintf(text, sizeof text, "%s", key_name && *key_name ? key_name : "(unbound)");
      ImGui::PushID("key");
      if (ImGui::Button(text, button)) launcher_model_begin_assist_capture(m, i, 0);
      ImGui::PopID();
      if (pads) {
        ImGui::TableSetColumnIndex(2);
        const int32_t code = m->settings.assist_pad[i];
        if (live && m->capture_pad && m->capture_button == i) {
          std::snprintf(text, sizeof text, "%s", look.pad_listening);
        } else {
          char label[96];
          settings_pad_label(code, label, sizeof label);
          // A single input fires with Select held on PlayStation; a chord fires alone.
          const bool with_select = psx && code >= 1 && code <= 999;
          single |= with_select;
          std::snprintf(text, sizeof text, with_select ? "select + %s" : "%s", label);
        }
        ImGui::PushID("pad");
        if (ImGui::Button(text, button)) launcher_model_begin_assist_capture(m, i, 1);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (pads && psx && single)
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                          "without Select."));
  if (!pads)
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr(m->settings.input_source[0] == 2
                              ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                              : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
  if (look.reset_label && ImGui::Button(tr(look.reset_label))) launcher_model_reset_assist_bindings(m);
  if (m->capturing == 1 && m->assist_capture == 1)
    ImGui::TextColored(th_color(th.amber), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void draw_host_shortcuts(LauncherModel* m, const LauncherTheme& th) {
  const bool assist = m->assist_tools_offered != 0;
  ImGui::TextColored(th_color(th.accent), "%s", tr(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     tr(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  if (m->ff_scale >= 2) fast_forward(m);
  draw_shortcut_bindings(m, th,
                         ShortcutTableLook{"controller_assist_binds", false, "[ key... ]", "[ button... ]", nullptr});
}
