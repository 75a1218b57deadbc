// The AUDIO section (see audio_controls.h). Every row reads the model each frame and changes it only through its
// operations; the buffer slider edits the low-latency feature's option through the mod provider. Main thread,
// inside the frame loop.
#include "audio_controls.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_lists.h"
#include "launcher_mods.h"
#include "launcher_settings.h"
#include "launcher_widgets.h"
#include "pick_request.h"
#include "settings_rows.h"

namespace {

// Draws the audio rows from top to bottom, reading the current values from the model and passing a
// change to a model operation at once, so no row keeps state between frames. The buffer block
// works differently: it searches the mod provider's features for the one named here, turns its
// option text into milliseconds for the slider and writes a changed value back as text. The slider
// itself is a separate function that knows nothing of the model or the provider and only edits the
// number it is given.
constexpr char kLowLatencyPackage[] = "psx.audio.low-latency";
constexpr char kLowLatencyFeature[] = "low-latency-audio";
// The slider's positions and the test that recognises the option both use these numbers, so a
// provider option with another range gets no slider. The tooltips spell the same numbers out and
// must be changed with them.
constexpr int kBufferMinMs = 20, kBufferMaxMs = 180, kBufferStepMs = 5, kBufferDefaultMs = 70;

// A tooltip at once on hover, kept on a disabled item when the Part of the row wants it.
void tip_now(const char* text, bool also_disabled = false) {
  // Hover is asked of the last item drawn, so a call belongs directly after its widget.
  if (!ImGui::IsItemHovered(also_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(tr(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void volume_row(LauncherModel* m, const LauncherTheme& th) {
  // 150 is the sum of the row's parts: 32 for the minus, 6, a 74 slot for the number, 6, and 32
  // for the plus.
  row_label_right("Volume", th, 150.0f);
  ImGui::PushID("vol");
  const bool minus = ImGui::Button("-", ImVec2(32.0f, 30.0f));
  ImGui::SameLine(0.0f, 6.0f);
  const float slot_x = ImGui::GetCursorPosX();
  char text[32];
  std::snprintf(text, sizeof text, "%d%s", int(m->settings.volume), "%");
  const float tw = ImGui::CalcTextSize(text).x;
  ImGui::AlignTextToFramePadding();
  // Centres the number in its slot: a text 30 wide starts 22 in, and one wider than 74 starts at
  // the slot's edge.
  ImGui::SetCursorPosX(slot_x + (tw < 74.0f ? (74.0f - tw) * 0.5f : 0.0f));
  ImGui::TextUnformatted(text);
  // Placed from the slot's start rather than the text's end, so the plus button stays still as the
  // number gains digits.
  ImGui::SameLine(slot_x + 74.0f + 6.0f);
  const bool plus = ImGui::Button("+", ImVec2(32.0f, 30.0f));
  tip_now("Adjust the game's output volume.");
  ImGui::PopID();
  // Applied after the row is drawn, so the new number appears in the next frame.
  if (plus)
    launcher_model_volume_delta(m, 5);
  else if (minus)
    launcher_model_volume_delta(m, -5);
}

void device_row(LauncherModel* m, const LauncherTheme& th) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Output device"));
  ImGui::SameLine(0.0f, th.space_m);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // A closed combo returns false and must not reach EndCombo.
  if (!ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)))) return;
  // The default device is kept as an empty name, and choosing it passes null to the setter.
  if (ImGui::Selectable(tr("(system default)"), m->settings.audio_device[0] == '\0'))
    launcher_model_set_audio_device(m, nullptr);
  for (int32_t i = 0; i < m->audio_device_count; ++i) {
    const char* name = m->audio_devices[i];
    if (!name || !name[0]) continue;
    // The index keeps two devices with the same name apart as items.
    ImGui::PushID(i);
    if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
      launcher_model_set_audio_device(m, name);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void msu1_row(LauncherModel* m, const LauncherTheme& th) {
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  if (m->msu1_note && m->msu1_note[0]) {
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.accent), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360.0f);
      ImGui::TextUnformatted(m->msu1_note);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  constexpr float kBrowseW = 78.0f;
  // The path gets what the button and the gap leave: of 400 with a gap of 8, that is 314.
  const float room = std::max(ImGui::GetContentRegionAvail().x - kBrowseW - th.space_s, 50.0f);
  char shown[512];
  const char* dir = m->settings.msu1_dir;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(dir[0] ? th.text : th.text_dim), "%s",
                     elide_left(dir[0] ? dir : tr("(not set)"), room, shown, sizeof shown));
  ImGui::SameLine();
  // Pushes the button to the right edge, but at least one gap away from the path.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_s, ImGui::GetContentRegionAvail().x - kBrowseW));
  ImGui::PushID("msu1");
  if (ImGui::Button(tr("Browse"), ImVec2(kBrowseW, 30.0f)))
    ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* folder) {
      // A null folder leaves the stored one as it is. The callback holds the model by pointer, so
      // the model must still exist when it runs.
      if (folder) launcher_model_set_msu1_dir(m, folder);
    });
  ImGui::PopID();
}

// Decimal text as an integer; anything that is not wholly a number reads as 0.
int option_ms(const char* text) {
  // strtol sets errno on overflow but does not clear it on success, so an older error would be
  // taken for its own.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // "70" gives 70, while "70ms", an empty text and an overflowing number give 0. The bounds keep
  // the value within an int where long is wider.
  if (errno != 0 || end == text || *end != '\0' || v < -1000000000L || v > 1000000000L) return 0;
  return int(v);
}

bool is_buffer_option(const RecompLauncherCModOption& o) {
  return std::strcmp(o.id, "target_ms") == 0 && o.min == kBufferMinMs && o.max == kBufferMaxMs &&
         o.step == kBufferStepMs;
}

void audio_buffer_block(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_set_option) return;
  const int n = p->feature_count(p->user);
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f;
    if (!mod_listed_feature_at(p, i, f)) continue;
    // Both names must match, since the feature id is only looked at together with its package.
    if (std::strcmp(f.package_id, kLowLatencyPackage) != 0 || std::strcmp(f.id, kLowLatencyFeature) != 0) continue;
    ImGui::PushID("audio_buffer_settings");
    // Greys out the options as a whole; an option's own disabled flag is nested inside and can
    // only add to this.
    ImGui::BeginDisabled(!f.enabled || !launcher_model_can_open_mods(m));
    for (int j = 0; j < f.option_count; ++j) {
      RecompLauncherCModOption o;
      if (!mod_feature_option_at(p, f, j, o)) continue;
      if (is_buffer_option(o)) {
        const bool disabled = o.disabled != 0;
        ImGui::BeginDisabled(disabled);
        // At least 150 wide, and wide enough for the longest text the slider shows, which 150 would cut.
        char widest[96];
        std::snprintf(widest, sizeof widest, "%d ms - %s", kBufferMinMs, tr("Experimental / Unstable"));
        const float w = std::max(150.0f, ImGui::CalcTextSize(widest).x + 2.0f * ImGui::GetStyle().FramePadding.x);
        row_label_right("Audio Buffer", th, w);
        ImGui::SetNextItemWidth(w);
        int value = option_ms(o.value);
        if (draw_audio_buffer_slider("##buffer", &value) && !disabled) {
          char text[24];
          std::snprintf(text, sizeof text, "%d", value);
          // The slider edited a local copy. The option is read from the provider again in the next
          // frame, so a refused change is noted as an error and not kept here.
          if (!p->feature_set_option(p->user, f.package_id, f.id, o.id, text)) mod_note_error(m);
        }
        ImGui::EndDisabled();
      } else if (std::strcmp(o.id, "diagnostics") == 0) {
        draw_mod_feature_option(m, f, o);
      }
    }
    ImGui::EndDisabled();
    ImGui::TextDisabled("%s", tr("Applies at next game start."));
    ImGui::PopID();
    // Ends at the first match, so the block is drawn at most once.
    return;
  }
}

}  // namespace

bool draw_audio_buffer_slider(const char* id, int* value_ms) {
  const int a = *value_ms;
  // The tier follows the real number, not the slider position: 20 exactly is unstable, other
  // values under 70 are experimental, including those below 20.
  const char* tier = a == kBufferMinMs         ? "Experimental / Unstable"
                     : a < kBufferDefaultMs    ? "Experimental"
                     : a == kBufferDefaultMs   ? "Recommended"
                                               : "More reserve";
  // (180 - 20) / 5 = 32, the last position counted from 0.
  constexpr int kLast = (kBufferMaxMs - kBufferMinMs) / kBufferStepMs;
  // Division rounds down: 83 ms sits at position 12, the place of 80 ms, while the label still
  // says 83. An unreadable option, passed in as 0, sits at position 0.
  int pos = a < kBufferMinMs ? 0 : a > kBufferMaxMs ? kLast : (a - kBufferMinMs) / kBufferStepMs;
  char text[96];
  // This goes to SliderInt as its format string, which shows the milliseconds instead of the raw
  // position. A translated tier must therefore hold no percent sign.
  std::snprintf(text, sizeof text, "%d ms - %s", a, tr(tier));
  bool changed = false;
  ImGui::PushID(id);
  // Typed input is off because the slider's own value is a position from 0 to 32, not
  // milliseconds.
  if (ImGui::SliderInt(id, &pos, 0, kLast, text, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
    *value_ms = pos * kBufferStepMs + kBufferMinMs;
    changed = true;
  }
  tip_now("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
          "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.",
          true);
  if (ImGui::SmallButton(tr("Reset to Defaults"))) {
    *value_ms = kBufferDefaultMs;
    changed = true;
  }
  tip_now("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.", true);
  ImGui::PopID();
  return changed;
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  eyebrow_tracked(tr("AUDIO"));
  // Hidden only when a profile says the rate is fixed; without a profile the row is shown.
  if (!(m->profile && m->profile->fixed_sample_rate)) {
    settings_cycle_row(m, "Sample rate", th, launcher_model_cycle_freq, launcher_model_freq_label, "freq");
    tip_now("Choose the host audio output sample rate. Game and music speed stay unchanged.");
  }
  volume_row(m, th);
  if (m->audio_device_count > 0 && m->audio_devices) device_row(m, th);
  if (m->spu_hq_offered) {
    if (settings_checkbox_row("High-quality SPU", th, "##spuhq", m->settings.spu_hq != 0))
      launcher_model_toggle_spu_hq(m);
    tip_now("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original "
            "mix; other unsupported mixes fall back after verification. No extra delay is added.");
  }
  if (m->msu1_offered) msu1_row(m, th);
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    eyebrow_tracked(tr("LOCALIZATION"));
    settings_cycle_row(m, "Language", th, launcher_model_cycle_language, launcher_model_language_label, "lang");
  }
  // Drawn last, so when the game has languages the buffer slider stands below the LOCALIZATION
  // rows.
  audio_buffer_block(m, th);
}
