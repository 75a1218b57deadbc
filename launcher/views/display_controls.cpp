// The DISPLAY section of the video settings (see display_controls.h): the two layouts, the renderer and resolution
// combos, the scanline, rewind and HD texture rows, and the rows drawn by routines of their own (fullscreen,
// aspect, render pipeline, VSync). Main thread, inside the frame loop.
#include "display_controls.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_settings.h"
#include "launcher_widgets.h"
#include "pick_request.h"

// Builds the video settings as a column of rows, rebuilt each frame from what the launcher model
// offers and currently holds. The entry point draw_display_controls picks one of two row lists,
// and the lists call small row functions, many of which test their own offer flag and draw nothing
// when it is unset. A typical row works out the width of its control, places the label for that
// width, shows the current setting and passes a click or pick to a launcher_model function. The
// render pipeline rows differ in that they write the settings fields directly. Nothing is kept
// here between frames, so a change shows up as soon as the model is read again.
const SettingsChoice kVsyncChoices[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

namespace {

// The entry count 6 is written out at both combo calls that use this table, in
// window_size_or_scale and draw_compact, so a new scale has to be counted there too.
constexpr SettingsChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// The value equals the number of frames emulated ahead. run_ahead_row passes the length 5 by hand,
// so the two must change together.
constexpr SettingsChoice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
constexpr SettingsChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr float kRowH = 30.0f;
// Measured and drawn as it stands, without tr(), so the width reserved in draw_aspect_row matches
// the text that appears.
constexpr char kExperimental[] = "EXPERIMENTAL";

// The combo in the full layout lists the modes by name and needs this longer text; the checkbox in
// the compact layout can only say on or off and uses kVsyncCheckTip.
const char kVsyncModesTip[] =
    "VRR: software-paced presentation for variable-refresh displays.\n"
    "On: the swap waits for the panel — no tearing.\n"
    "Off: swap immediately — lowest display latency, may tear.\n"
    "Adaptive: syncs while the game keeps up, swaps at once when it drops below the refresh rate.\n\n"
    "The runtime paces frames to the console's own rate in every mode, so Off does not run the game fast.";
const char kVsyncCheckTip[] =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may tear.\n\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
const char kResolutionTip[] =
    "The game is rendered at the chosen height rather than upscaled, and the cost grows with the square of the "
    "scale. Match display uses the monitor's full resolution. The choice applies when the game starts.\n"
    "Auto renders at the monitor's resolution and steps down when the game would miss frames, then back up.\n"
    "In netplay only your local view changes.";
const char kRunAheadTip[] =
    "Emulates the game ahead and shows a future frame, so the game's own input lag is hidden.\n"
    "Each frame of depth costs one extra emulated frame: start at 1.\n"
    "Local only: the runtime turns it off during netplay, because a peer's input cannot be predicted.";

// Shows one of two rows, never both: the size cycle when the model offers window sizes, otherwise
// the 1x to 6x combo.
void window_size_or_scale(LauncherModel* m, const LauncherTheme& th) {
  if (m->window_size_offered) {
    settings_cycle_row(m, "Window size", th, launcher_model_cycle_window_size, launcher_model_window_size_label,
                       nullptr);
    return;
  }
  // Anything below 1 is shown as 1x, so a stored 0 selects the first entry instead of matching
  // none.
  const int32_t scale = std::max(m->settings.window_scale, int32_t(1));
  // The setter gets the row's return value on every frame, not only after a pick, unlike the
  // checkbox rows, which call the model only on a click.
  launcher_model_set_scale(m, settings_combo_row("Window scale", th, "##window_scale", kScaleChoices, 6, scale));
}

void integer_scale_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->integer_scale_offered) return;
  // The row takes the state as a plain bool and returns true when it is to be flipped; the model
  // does the flip. The other checkbox rows work the same way.
  if (settings_checkbox_row("Integer scaling", th, "##intscale", m->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(m);
}

// A combo over the model's own list: labels by index, empty ones left out but keeping their index.
template <typename LabelAt, typename Pick>
void model_list_combo(LauncherModel* m, const LauncherTheme& th, const char* label, const char* id, int32_t count,
                      LabelAt label_at, int32_t selected, const char* preview, Pick pick) {
  // The widest label is needed before anything is drawn, because the row label is placed according
  // to the width of the control to its right.
  float widest = 0.0f;
  for (int32_t i = 0; i < count; ++i) settings_measure_label(label_at(m, i), &widest);
  const float width = settings_control_width(widest, label, true);
  row_label_right(label, th, width);
  ImGui::SetNextItemWidth(width);
  // A null preview becomes an empty string before it reaches tr(). EndCombo may only be called
  // when BeginCombo returned true, so it stays inside this block.
  if (ImGui::BeginCombo(id, tr(preview ? preview : ""))) {
    for (int32_t i = 0; i < count; ++i) {
      const char* text = label_at(m, i);
      // Skipping does not renumber: with the labels "A", "" and "C", picking "C" passes 2 to pick,
      // which is the index the model knows.
      if (!text || !text[0]) continue;
      // ImGui derives an item's ID from its label, so the index is pushed to keep two entries with
      // the same text apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(tr(text), i == selected)) pick(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void renderer_row(LauncherModel* m, const LauncherTheme& th) {
  if (!launcher_model_renderer_offered(m)) return;
  model_list_combo(m, th, "Renderer", "##renderer", launcher_model_renderer_count(m),
                   launcher_model_renderer_label_at, m->settings.renderer, launcher_model_renderer_label(m),
                   launcher_model_set_renderer);
  // Repeats the current choice in full, which helps when the combo is too narrow for its label.
  settings_item_tooltip(tr(launcher_model_renderer_label(m)));
  const char* note = launcher_model_renderer_note(m);
  if (note && note[0]) ImGui::TextColored(th_color(th.text_dim), "%s", tr(note));
}

// The two resolution controls exclude each other. The model's own resolution list wins; the
// supersampling cycle appears only when that list is not offered but internal_resolution_offered
// is set.
void resolution_rows(LauncherModel* m, const LauncherTheme& th) {
  if (launcher_model_internal_resolution_offered(m)) {
    model_list_combo(m, th, "Internal resolution", "##internal_resolution",
                     launcher_model_internal_resolution_count(m), launcher_model_internal_resolution_label_at,
                     launcher_model_internal_resolution_index(m), launcher_model_internal_resolution_label(m),
                     launcher_model_set_internal_resolution);
    settings_item_tooltip(tr(kResolutionTip));
    const char* note = launcher_model_internal_resolution_note(m);
    if (note && note[0]) {
      // The colour is pushed because TextUnformatted takes none. Wrap position 0 wraps at the
      // right edge of the window, so a long note runs over several lines instead of being cut off.
      ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(tr(note));
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
  } else if (m->internal_resolution_offered) {
    settings_cycle_row(m, "Supersampling", th, launcher_model_cycle_supersampling,
                       launcher_model_supersampling_label, "supersampling");
    settings_item_tooltip(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
        "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
}

void display_layout_row(LauncherModel* m, const LauncherTheme& th) {
  if (m->display_layout_count > 0)
    settings_cycle_row(m, "Screen layout", th, launcher_model_cycle_display_layout,
                       launcher_model_display_layout_label, "screen_layout");
}

// The flag is inverted compared with the other rows: the filter shows unless the model hides it,
// so a model that sets nothing gets the row.
void linear_filter_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->hide_linear_filter &&
      settings_checkbox_row("Linear filtering", th, "##filter", m->settings.linear_filter != 0))
    launcher_model_toggle_filter(m);
}

void affine_row(LauncherModel* m, const LauncherTheme& th) {
  if (m->affine_filter_offered &&
      settings_checkbox_row("Affine background smoothing", th, "##affine_filter", m->settings.affine_filter != 0))
    launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->frame_blend_offered) return;
  if (settings_checkbox_row("Frame blending", th, "##frame_blend", m->settings.frame_blend != 0))
    launcher_model_toggle_frame_blend(m);
  settings_item_tooltip(
      "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
      "explosions) as a CRT would; costs a\nlittle motion ghosting.");
}

void run_ahead_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->run_ahead_offered) return;
  launcher_model_set_run_ahead(
      m, settings_combo_row("Run-ahead", th, "##run_ahead", kRunAheadChoices, 5, m->settings.run_ahead));
  settings_item_tooltip(kRunAheadTip);
}

void fmv_filter_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->fmv_filter_offered) return;
  // The filter can be changed unless antialiasing is both offered and off. When antialiasing is
  // not offered at all, its stored value is ignored and the normal cycle is shown.
  if (!(m->aa_offered && m->settings.antialiasing == 0)) {
    settings_cycle_row(m, "FMV filtering", th, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label,
                       "fmv_filter");
    return;
  }
  // Without antialiasing the video goes out with hard pixels whatever the filter says: show that, unclickable.
  const float width = settings_cycle_width(m, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label,
                                           "FMV filtering");
  // The width comes from all the labels the cycle can show, not from "Nearest" alone, so the fixed
  // button is sized for the real choices.
  row_label_right("FMV filtering", th, width);
  ImGui::PushID("fmv_filter");
  ImGui::BeginDisabled();
  ImGui::Button(tr("Nearest"), ImVec2(width, kRowH));
  ImGui::EndDisabled();
  ImGui::PopID();
  // ImGui reports a disabled item as not hovered unless this flag is given; without it the
  // explanation would never appear. The test refers to the last item drawn, so no other item may
  // come between it and the button.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", "Antialiasing is off, so video is presented with hard pixels.");
}

// Puts the label directly before its control instead of right-aligning the control. The alignment
// call lowers the text to the baseline of a framed widget, and SameLine leaves the cursor ready
// for the control, so the caller must draw one next.
void left_label(const char* label, const LauncherTheme& th) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr(label));
  ImGui::SameLine(0.0f, th.space_m);
}

void scanline_rows(LauncherModel* m, const LauncherTheme& th) {
  if (!m->scanlines_offered) return;
  left_label("Scanlines", th);
  bool on = m->settings.scanlines != 0;
  // The checkbox flips only the local copy; the setting itself changes through the model.
  if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
  settings_item_tooltip(
      "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
      "cleanest when the\nwindow is at least twice the console's line count tall.");
  // Tests the setting again rather than the value read before the checkbox, so the strength row
  // follows what the model now holds.
  if (!m->settings.scanlines) return;
  left_label("Scanline strength", th);
  ImGui::PushID("scanline_strength");
  int pct = launcher_model_scanline_strength_pct(m);
  ImGui::SetNextItemWidth(150.0f);
  // AlwaysClamp also limits numbers typed in after a Ctrl+click, so the model receives 1 to 100
  // here; typing 250 gives 100. Zero cannot be set, as switching off is the checkbox's job.
  if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_scanline_strength_pct(m, pct);
  ImGui::PopID();
}

void frame_interp_rows(LauncherModel* m, const LauncherTheme& th) {
  // With renderer 0 selected both rows disappear, even when interpolation is offered and switched
  // on; the stored setting is left as it is.
  if (!m->frame_interp_offered || m->settings.renderer == 0) return;
  if (settings_checkbox_row("Frame interpolation", th, "##fi", m->settings.frame_interpolation != 0))
    launcher_model_toggle_frame_interp(m);
  if (m->settings.frame_interpolation)
    settings_cycle_row(m, "Presentation target", th, launcher_model_cycle_interp_fps,
                       launcher_model_interp_fps_label, "interp_fps");
}

void rewind_rows(LauncherModel* m, const LauncherTheme& th) {
  if (!m->rewind_offered) return;
  if (settings_checkbox_row("Rewind", th, "##rewind_enabled", m->settings.rewind_enabled != 0))
    launcher_model_toggle_rewind_enabled(m);
  settings_item_tooltip(
      "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
      "history.");
  // Read after the checkbox has been handled. The depth and interval rows stay visible but greyed
  // out while rewind is off, so the list below does not jump when it is switched.
  const bool off = m->settings.rewind_enabled == 0;
  ImGui::BeginDisabled(off);
  settings_cycle_row(m, "Rewind buffer", th, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
                     "rewind_depth");
  // The extra true goes with tooltips of rows inside a BeginDisabled block, here and in the render
  // pipeline rows; rows that cannot be greyed out omit it.
  settings_item_tooltip(
      "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more memory.\n"
      "Takes effect on the next launch.",
      true);
  settings_cycle_row(m, "Rewind interval", th, launcher_model_cycle_rewind_interval,
                     launcher_model_rewind_interval_label, "rewind_interval");
  settings_item_tooltip(
      "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when "
      "choosing a moment.\nTakes effect on the next launch.",
      true);
  ImGui::EndDisabled();
}

// The text after the last separator that has something after it: "a/b/" gives "b/".
const char* folder_tail(const char* dir) {
  // The result points into dir and is no copy, so it lasts only as long as that string. Both
  // separators count: "x\y/z" gives "z". Text without a separator, an empty string or a lone "/"
  // comes back unchanged.
  const char* tail = dir;
  for (const char* p = dir; *p; ++p)
    if ((*p == '/' || *p == '\\') && p[1]) tail = p + 1;
  return tail;
}

void hdpack_full_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->hdpack_offered) return;
  bool on = m->settings.hdpack != 0;
  if (ImGui::Checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0.0f, 14.0f);
  const char* dir = m->settings.hdpack_dir;
  char cut[192];
  // Only the last folder name is shown, shortened to the space left on the line; the tooltip below
  // gives the full path when one is set.
  elide_left(dir[0] ? folder_tail(dir) : tr("(none selected)"), ImGui::GetContentRegionAvail().x, cut, sizeof cut);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", cut);
  if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void hdpack_compact_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->hdpack_offered) return;
  bool on = m->settings.hdpack != 0;
  if (ImGui::Checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0.0f, 14.0f);
  const float browse_w = 78.0f;
  // Sets aside room for the button and a gap before the path is shortened, but leaves the text at
  // least 50 pixels. With 400 free and a gap of 8 the path gets 400 - 78 - 8 = 314.
  const float room = std::max(ImGui::GetContentRegionAvail().x - browse_w - th.space_s, 50.0f);
  char cut[192];
  const char* dir = m->settings.hdpack_dir;
  elide_left(dir[0] ? dir : tr("(not set)"), room, cut, sizeof cut);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", cut);
  ImGui::SameLine(0.0f, 0.0f);
  // Pushes the button to the right edge, at least space_s after the text. If 200 remain after the
  // path, the cursor moves 200 - 78 = 122, and the button ends exactly at the edge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_s, ImGui::GetContentRegionAvail().x - browse_w));
  if (ImGui::Button(tr("Browse"), ImVec2(browse_w, kRowH)))
    ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* folder) {
      if (folder) launcher_model_set_hdpack_dir(m, folder);
    });
}

void vsync_row(LauncherModel* m, const LauncherTheme& th, bool compact) {
  // The order of the tests matters: draw_vsync_overridden_row draws its row as a side effect and
  // returns true if it did, so it must not be asked when VSync is not offered, and nothing more
  // may be drawn after it.
  if (!m->vsync_offered || draw_vsync_overridden_row(m, th)) return;
  if (compact) {
    // Every value but 2 (Off) counts as on, so a stored Adaptive or VRR also appears as a ticked
    // box here.
    if (settings_checkbox_row("VSync", th, "##vsync", m->settings.vsync != 2)) launcher_model_toggle_vsync(m);
    settings_item_tooltip(kVsyncCheckTip);
    return;
  }
  const float width = vsync_combo_w(m->vrr_offered != 0, th);
  row_label_right("VSync", th, width);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
    // VRR has to stay last in kVsyncChoices: it is left out simply by stopping after three
    // entries.
    const int n = m->vrr_offered ? 4 : 3;
    for (int i = 0; i < n; ++i)
      if (ImGui::Selectable(tr(kVsyncChoices[i].label), m->settings.vsync == kVsyncChoices[i].value))
        launcher_model_set_vsync(m, kVsyncChoices[i].value);
    ImGui::EndCombo();
  }
  settings_item_tooltip(kVsyncModesTip);
}

// One of these features is enough to select the full list. Frame blending, run-ahead, HD textures,
// integer scaling and the scaling filter do not count, because the compact list has rows for them
// as well. A new row that exists only in draw_full needs its flag added here, or a model offering
// nothing else would never show it.
bool full_layout(const LauncherModel* m) {
  return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
         m->aa_offered || m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered ||
         m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered || m->rewind_offered;
}

void draw_full(LauncherModel* m, const LauncherTheme& th) {
  window_size_or_scale(m, th);
  integer_scale_row(m, th);
  renderer_row(m, th);
  draw_render_pipeline_controls(m, th);
  resolution_rows(m, th);
  row_fullscreen(m, th);
  display_layout_row(m, th);
  draw_aspect_row(m, th);
  // At most one filter row appears: the scaling filter comes first, then texture filtering, and
  // linear filtering is left when neither is offered.
  if (m->scaling_filter_offered)
    settings_cycle_row(m, "Scaling filter", th, launcher_model_cycle_scaling_filter,
                       launcher_model_scaling_filter_label, nullptr);
  else if (m->texture_filter_offered)
    settings_cycle_row(m, "Texture filtering", th, launcher_model_toggle_texture_filter,
                       launcher_model_texture_filter_label, nullptr);
  else
    linear_filter_row(m, th);
  frame_blend_row(m, th);
  if (m->aa_offered)
    settings_cycle_row(m, "Antialiasing", th, launcher_model_cycle_aa, launcher_model_aa_label, "antialiasing");
  fmv_filter_row(m, th);
  affine_row(m, th);
  draw_shader_row(m, th);
  if (m->screen_kind_offered)
    settings_cycle_row(m, "Screen model", th, launcher_model_cycle_screen_kind, launcher_model_screen_kind_label,
                       nullptr);
  scanline_rows(m, th);
  frame_interp_rows(m, th);
  vsync_row(m, th, false);
  if (m->skip_fmv_offered &&
      settings_checkbox_row("Skip FMVs", th, "##skipfmv", m->settings.skip_fmv != 0))
    launcher_model_toggle_skip_fmv(m);
  rewind_rows(m, th);
  run_ahead_row(m, th);
  hdpack_full_row(m, th);
}

void draw_compact(LauncherModel* m, const LauncherTheme& th) {
  // No window size branch is needed as in draw_full, since window_size_offered alone already
  // selects the full layout. The same goes for texture filtering, which is missing from the filter
  // choice below.
  const int32_t scale = std::max(m->settings.window_scale, int32_t(1));
  launcher_model_set_scale(m, settings_combo_row("Window scale", th, "##window_scale", kScaleChoices, 6, scale));
  draw_render_pipeline_controls(m, th);
  row_fullscreen(m, th);
  display_layout_row(m, th);
  draw_aspect_row(m, th);
  integer_scale_row(m, th);
  if (m->scaling_filter_offered)
    settings_cycle_row(m, "Scaling filter", th, launcher_model_cycle_scaling_filter,
                       launcher_model_scaling_filter_label, nullptr);
  else
    linear_filter_row(m, th);
  affine_row(m, th);
  frame_blend_row(m, th);
  run_ahead_row(m, th);
  vsync_row(m, th, true);
  draw_shader_row(m, th);
  hdpack_compact_row(m, th);
}

}  // namespace

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
  // The row functions in the unnamed namespace use the model without testing it, so this check
  // covers them all.
  if (!m) return;
  eyebrow_tracked("DISPLAY");
  if (full_layout(m))
    draw_full(m, th);
  else
    draw_compact(m, th);
}

// Has no offer flag, so the row appears in both layouts. The caller must pass a valid model, as it
// is not checked here.
void row_fullscreen(LauncherModel* m, const LauncherTheme& th) {
  const float width =
      settings_control_width(settings_widest_choice(kFullscreenChoices, 3), "Fullscreen", true);
  row_label_right("Fullscreen", th, width);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##fullscreen", tr(launcher_model_fullscreen_label(m)))) {
    // The highlight compares stored values, not positions; a setting outside 0 to 2 highlights
    // nothing, while the closed combo shows whatever label the model gives.
    for (const SettingsChoice& c : kFullscreenChoices)
      if (ImGui::Selectable(tr(c.label), m->settings.fullscreen == c.value)) launcher_model_set_fullscreen(m, c.value);
    ImGui::EndCombo();
  }
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& th) {
  // Either source is enough: a label list with at least one entry, or a nonzero mask. The model is
  // tested here as well because this function can be called from outside draw_display_controls.
  if (!m || !((m->aspect_labels && m->aspect_count > 0) || m->aspect_mask != 0)) return;
  const char* label = m->aspect_row_label && m->aspect_row_label[0] ? m->aspect_row_label : "Aspect ratio";
  const float w = settings_cycle_width(m, launcher_model_cycle_aspect, launcher_model_aspect_label, label);
  const float tag_w = ImGui::CalcTextSize(kExperimental).x;
  // The label has to leave room for the tag too. A button of 120 and a tag of 90 need 120 + 8 + 90
  // = 218; the 8 is the same spacing used in the SameLine call below and must change with it.
  row_label_right(label, th, m->aspect_experimental ? w + 8.0f + tag_w : w);
  // The button's text changes with the chosen ratio and would otherwise be its whole ID, so the
  // pushed name keeps it apart from another button with the same text.
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(w, kRowH))) launcher_model_cycle_aspect(m);
  ImGui::PopID();
  if (m->aspect_experimental) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_color(th.amber), "%s", kExperimental);
  }
  if (m->aspect_tooltip && m->aspect_tooltip[0]) settings_item_tooltip(m->aspect_tooltip);
}

void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme& th) {
  if (!launcher_model_render_pipeline_offered(m)) return;
  // A reference, not a copy: the assignments below change the model's settings at once, without a
  // launcher_model function in between. Any nonzero value flips to 0, and 0 becomes 1.
  RecompLauncherCSettings& s = m->settings;
  if (settings_checkbox_row("Render thread", th, "##render_thread", s.render_thread != 0))
    s.render_thread = s.render_thread ? 0 : 1;
  settings_item_tooltip(
      "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
      "glitches. Applies at next launch.");
  // Asked after the render thread row, so a click there is already counted when the rows below are
  // enabled or greyed out. Greying out does not clear their settings, which are back in force once
  // the rows are enabled again.
  const bool disabled = !launcher_model_render_pipeline_children_enabled(m);
  ImGui::BeginDisabled(disabled);
  if (settings_checkbox_row("Present thread", th, "##present_thread", s.present_thread != 0))
    s.present_thread = s.present_thread ? 0 : 1;
  settings_item_tooltip(
      "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
      "thread. Applies at next launch.",
      true);
  if (!m->hide_smooth_motion) {
    if (settings_checkbox_row("Smooth motion", th, "##frame_generation", s.smooth_motion != 0))
      s.smooth_motion = s.smooth_motion ? 0 : 1;
    settings_item_tooltip(
        "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
        "of delay. Needs Render thread. Applies at next launch.",
        true);
  }
  ImGui::EndDisabled();
}

// Shared by the working combo and the overridden row, so the control keeps its width when a mod
// takes over. Without VRR only the first three labels are measured.
float vsync_combo_w(bool vrr_offered, const LauncherTheme&) {
  return settings_control_width(settings_widest_choice(kVsyncChoices, vrr_offered ? 4 : 3), "VSync", true);
}

bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th) {
  const char* name = launcher_model_vsync_forced_off_by(m);
  // A null name means that nothing forces VSync off; nothing has been drawn then, and vsync_row
  // goes on to draw the usual control.
  if (!name) return false;
  const float width = vsync_combo_w(m->vrr_offered != 0, th);
  row_label_right("VSync", th, width);
  ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(width);
  // The disabled combo only displays "Off". The stored VSync setting is not touched, so the
  // player's own choice shows again once the mod no longer forces it.
  if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
  ImGui::EndDisabled();
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::Text("%s %s", tr("Off while this mod is on:"), name);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  return true;
}
