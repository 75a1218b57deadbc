// The mod option widgets, drawn by the mods pages on the main thread inside the frame loop. The provider holds
// every value; the widgets keep only what an edit in progress needs, so a value the provider refused springs back
// on the next frame.
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "audio_controls.h"
#include "launcher_lists.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"

namespace {

constexpr float kControlX = 260.0f;
constexpr float kControlWidth = 230.0f;

// The decimal field being edited and the text it holds; every other decimal field shows the provider's value.
char s_text_edit[128];
ImGuiID s_text_active = 0;

// An integer field's own value while the player types, and the option text it was last taken from or written as.
struct IntegerEdit {
  int64_t value = 0;
  std::string source;
};
// Keyed by field id for the whole run: a field seen once keeps its entry, so nothing is freed mid-edit.
std::unordered_map<ImGuiID, IntegerEdit> s_edits;

int64_t clamp_option(int64_t value, int64_t min, int64_t max) {
  if (value > max) value = max;
  if (value < min) value = min;
  return value;
}

void note_refusal(LauncherModel* m, const RecompLauncherCModProvider* p) {
  const char* why = p->error ? p->error(p->user) : nullptr;
  if (!why || !*why) why = launcher_i18n_text("The mod operation failed.");
  launcher_copy_utf8(m->mod_status, sizeof m->mod_status, why);
}

void option_label(const RecompLauncherCModOption& option) {
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(kControlX);
  ImGui::SetNextItemWidth(kControlWidth);
}

void choice_preview(const RecompLauncherCModOption& option, const ModChoiceAt& choice_at, char* out, size_t out_size) {
  launcher_copy_utf8(out, out_size, option.value);
  RecompLauncherCModChoice choice;
  for (int i = 0; i < option.choice_count; ++i) {
    if (!choice_at(i, &choice) || std::strcmp(choice.value, option.value) != 0) continue;
    launcher_copy_utf8(out, out_size, choice.label[0] ? choice.label : choice.value);
    return;
  }
}

bool draw_choice(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                 const RecompLauncherCModOption& option, char* buf, size_t buf_size) {
  return draw_mod_choice_option(
      option, [&](int i, RecompLauncherCModChoice* out) { return mod_feature_choice_at(p, feature, option, i, out); },
      buf, buf_size);
}

}  // namespace

// Cleared first and its texts ended inside their arrays, as the provider table asks.
bool mod_feature_choice_at(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                           const RecompLauncherCModOption& option, int index, RecompLauncherCModChoice* out) {
  std::memset(out, 0, sizeof *out);
  if (!p->feature_choice_get ||
      !p->feature_choice_get(p->user, feature.package_id, feature.id, option.id, index, out))
    return false;
  out->value[sizeof out->value - 1] = '\0';
  out->label[sizeof out->label - 1] = '\0';
  return true;
}

void mod_option_choice_preview(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                               const RecompLauncherCModOption& option, char* out, size_t out_size) {
  choice_preview(
      option, [&](int i, RecompLauncherCModChoice* c) { return mod_feature_choice_at(p, feature, option, i, c); }, out,
      out_size);
}

bool draw_mod_choice_option(const RecompLauncherCModOption& option, const ModChoiceAt& choice_at, char* buf,
                            size_t buf_size) {
  option_label(option);
  char preview[128];
  choice_preview(option, choice_at, preview, sizeof preview);
  RecompLauncherCModChoice choice;
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview)) {
    for (int i = 0; i < option.choice_count; ++i) {
      if (!choice_at(i, &choice)) continue;
      const bool selected = std::strcmp(choice.value, option.value) == 0;
      ImGui::PushID(i);
      if (ImGui::Selectable(choice.label, selected)) {
        launcher_copy_utf8(buf, buf_size, choice.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

int64_t mod_option_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
  value = clamp_option(value, min, max);
  if (step < 2) return value;
  // value - min reaches 2^64 - 1 over a manifest's widest range: past int64_t, so the offset is taken unsigned.
  const unsigned __int128 span = static_cast<unsigned __int128>(static_cast<__int128>(value) - min);
  const unsigned __int128 off = span % static_cast<unsigned __int128>(step);
  return static_cast<int64_t>(static_cast<__int128>(value) - static_cast<__int128>(off));
}

int64_t mod_option_shown_integer(const char* value, int64_t min, int64_t max) {
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(value ? value : "", &end, 10);
  if (errno != 0 || end == value || !value || *end != '\0') parsed = min;
  return clamp_option(parsed, min, max);
}

bool draw_mod_text_option(const RecompLauncherCModOption& option, char* buf, size_t buf_size) {
  option_label(option);
  const ImGuiID id = ImGui::GetID("##text");
  if (id != s_text_active) launcher_copy_utf8(s_text_edit, sizeof s_text_edit, option.value);
  ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
  if (ImGui::IsItemActivated()) s_text_active = id;
  bool done = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    launcher_copy_utf8(buf, buf_size, s_text_edit);
    done = true;
  }
  if (ImGui::IsItemDeactivated() && s_text_active == id) s_text_active = 0;
  return done;
}

bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* buf, size_t buf_size, bool audio_buffer) {
  option_label(option);
  // The low-latency audio buffer is edited with the settings page's buffer slider, over the range it was made for.
  if (audio_buffer && option.min == 20 && option.max == 180 && option.step == 5) {
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(option.value, &end, 10);
    int ms = errno != 0 || end == option.value || *end != '\0' ? 0 : int(std::clamp(parsed, -1000000000L, 1000000000L));
    ImGui::SetNextItemWidth(kControlWidth);
    if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
    std::snprintf(buf, buf_size, "%d", ms);
    return true;
  }
  const int64_t shown = mod_option_shown_integer(option.value, option.min, option.max);
  const ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit& edit = s_edits[id];
  if (edit.source != option.value) {
    edit.value = shown;
    edit.source = option.value;
  }
  const int64_t step = option.step < 2 ? 1 : option.step;
  // The step buttons are drawn here rather than by the field, so that the field is one item of its own: what the
  // player types is told apart from a press by that item's state alone.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float button = ImGui::GetFrameHeight();
  ImGui::BeginGroup();
  ImGui::SetNextItemWidth(std::max(1.0f, kControlWidth - 2 * (button + style.ItemInnerSpacing.x)));
  long long value = edit.value;
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &value, nullptr, nullptr, nullptr);
  edit.value = value;
  const bool typed_and_left = ImGui::IsItemDeactivatedAfterEdit();
  // A step past either end of int64_t stops at that end; the commit below clamps into the option's range anyway.
  ImGui::SameLine(0, style.ItemInnerSpacing.x);
  bool stepped = false;
  if (ImGui::Button("-", ImVec2(button, button))) {
    edit.value = edit.value < INT64_MIN + step ? INT64_MIN : edit.value - step;
    stepped = true;
  }
  ImGui::SameLine(0, style.ItemInnerSpacing.x);
  if (ImGui::Button("+", ImVec2(button, button))) {
    edit.value = edit.value > INT64_MAX - step ? INT64_MAX : edit.value + step;
    stepped = true;
  }
  ImGui::EndGroup();
  if (!typed_and_left && !stepped) return false;
  edit.value = mod_option_snap(edit.value, option.min, option.max, option.step);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, edit.value);
  launcher_copy_utf8(buf, buf_size, text);
  edit.source = text;
  return true;
}

void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature& feature,
                             const RecompLauncherCModOption& option) {
  const RecompLauncherCModProvider* p = m->mods;
  if (!p) return;
  ImGui::PushID(option.id);
  char buf[128];
  launcher_copy_utf8(buf, sizeof buf, option.value);
  const bool disabled = option.disabled != 0;
  if (disabled) ImGui::BeginDisabled();
  bool changed = false;
  switch (option.kind) {
    case 3: changed = draw_mod_text_option(option, buf, sizeof buf); break;
    case 1: changed = draw_choice(p, feature, option, buf, sizeof buf); break;
    case 0: {
      bool on = std::strcmp(option.value, "true") == 0;
      if (ImGui::Checkbox(option.label, &on)) {
        launcher_copy_utf8(buf, sizeof buf, on ? "true" : "false");
        changed = true;
      }
      break;
    }
    default: {
      const bool audio = std::strcmp(feature.package_id, "psx.audio.low-latency") == 0 &&
                         std::strcmp(feature.id, "low-latency-audio") == 0 && std::strcmp(option.id, "target_ms") == 0;
      changed = draw_mod_integer_option(option, buf, sizeof buf, audio);
      break;
    }
  }
  const bool hovered = !disabled && ImGui::IsItemHovered();
  if (disabled) ImGui::EndDisabled();
  if (hovered && option.description[0]) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(option.description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  if (!disabled && changed) {
    if (!p->feature_set_option ||
        !p->feature_set_option(p->user, feature.package_id, feature.id, option.id, buf))
      note_refusal(m, p);
    if (m->bios_selectable == 1 && m->bios_check) launcher_model_refresh_bios_status(m);
  }
  ImGui::PopID();
}
