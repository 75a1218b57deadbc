// The settings row kit (see settings_rows.h). Main thread, inside the frame loop.
#include "settings_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher_imgui.h"
#include "ui_compat.h"

namespace {

// Draws settings rows as immediate-mode ImGui widgets, each with a muted label on the left and one
// control flush right. A row first works out its control's width, while the cursor still stands at
// the line's start, then row_label_right draws the label and moves the cursor, and the control
// follows on the same line. That order matters because settings_control_width subtracts the label
// from the whole free width. Picks and clicks go back to the caller as return values; only the
// cycle row changes the model itself.
constexpr float kMinControlWidth = 150.0f;
constexpr float kRowButtonHeight = 30.0f;

struct LabelTip {
  const char* label;
  const char* tip;
};
// Keyed by the untranslated label: a translation that happens to equal a key must not pick up its text.
constexpr LabelTip kLabelTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// Exact, case-sensitive search by the untranslated label; a null or unlisted label gives null, and
// the row then has no tooltip.
const char* label_tip(const char* label) {
  if (!label) return nullptr;
  for (const LabelTip& t : kLabelTips)
    if (std::strcmp(t.label, label) == 0) return t.tip;
  return nullptr;
}

}  // namespace

void row_label_right(const char* label, const LauncherTheme& th, float control_width) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr(label ? label : ""));
  if (const char* tip = label_tip(label); tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(tip));
  ImGui::SameLine(0.0f, 0.0f);
  // The cursor now sits right behind the label, so the free width minus the control is the
  // distance to skip: 400 free and a control of 150 skip 250. With 100 free the result is -50, and
  // space_m is used instead.
  const float room = ImGui::GetContentRegionAvail().x - control_width;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_m, room));
}

void settings_measure_label(const char* label, void* user) {
  if (!label || !label[0] || !user) return;
  float* widest = static_cast<float*>(user);
  *widest = std::max(*widest, ImGui::CalcTextSize(tr(label)).x);
}

float settings_control_width(float widest, const char* row_label, bool combo) {
  // With a widest text of 120, padding 8 and a frame height of 30, a combo needs 120 + 16 + 30 =
  // 166. If 160 is left beside the label it gets 160; if 140 is left, the minimum of 150 wins.
  float natural = widest + 2.0f * ImGui::GetStyle().FramePadding.x + (combo ? ImGui::GetFrameHeight() : 0.0f);
  natural = std::max(natural, kMinControlWidth);
  const float gap = g_th ? g_th->space_m : 16.0f;
  const float room =
      ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(tr(row_label ? row_label : "")).x - gap;
  return room >= natural ? natural : std::max(room, kMinControlWidth);
}

float settings_widest_choice(const SettingsChoice* choices, int count) {
  float widest = 0.0f;
  for (int i = 0; choices && i < count; ++i) settings_measure_label(choices[i].label, &widest);
  return widest;
}

float settings_cycle_width(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                           const char* row_label) {
  float widest = 0.0f;
  launcher_model_each_cycle_label(m, cycle, label, settings_measure_label, &widest);
  return settings_control_width(widest, row_label, false);
}

int32_t settings_combo_row(const char* label, const LauncherTheme& th, const char* combo_id,
                           const SettingsChoice* choices, int count, int32_t current) {
  const char* preview = "";
  // The first entry with the value supplies the preview, even when a later one repeats it.
  for (int i = 0; choices && i < count; ++i)
    if (choices[i].value == current) {
      preview = choices[i].label ? choices[i].label : "";
      break;
    }
  const float width = settings_control_width(settings_widest_choice(choices, count), label, true);
  row_label_right(label, th, width);
  ImGui::SetNextItemWidth(width);
  int32_t picked = current;
  if (ImGui::BeginCombo(combo_id, preview[0] ? tr(preview) : "")) {
    for (int i = 0; i < count; ++i) {
      const char* text = choices[i].label ? choices[i].label : "";
      // The index as id keeps entries with equal texts apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(tr(text), choices[i].value == current)) picked = choices[i].value;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

bool settings_checkbox_row(const char* label, const LauncherTheme& th, const char* id, bool on) {
  row_label_right(label, th, ImGui::GetFrameHeight());
  // ImGui toggles this copy only. The caller learns that a click happened and must flip its own
  // value.
  bool v = on;
  return ImGui::Checkbox(id, &v);
}

bool settings_cycle_row(LauncherModel* m, const char* label, const LauncherTheme& th, LauncherCycleFn cycle,
                        LauncherLabelFn current, const char* scope) {
  const float width = settings_cycle_width(m, cycle, current, label);
  row_label_right(label, th, width);
  // The button's id comes from its visible text, so two rows both showing the same word in one
  // window would clash without a scope.
  if (scope) ImGui::PushID(scope);
  const bool clicked = ImGui::Button(tr(current(m)), ImVec2(width, kRowButtonHeight));
  if (scope) ImGui::PopID();
  // The button was already drawn with the old label; the new one shows from the next frame on.
  if (clicked) cycle(m);
  return clicked;
}

void settings_item_tooltip(const char* text, bool also_disabled) {
  // The text is shown as passed, so a caller translates it first. Call this right after the
  // control, as it asks about the last item.
  if (!text || !text[0]) return;
  // The delay's clock runs on every call, so it restarts when the pointer comes back.
  const bool rested = ui_compat::item_hovered_delayed();
  if (rested && (also_disabled || ImGui::IsItemHovered())) ImGui::SetTooltip("%s", text);
}
