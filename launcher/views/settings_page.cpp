// The settings page (view 1) and the panels it frames: video (the DISPLAY section), audio (the AUDIO section),
// system (the BIOS row and the FMV optimisation), and the dashboard's identity panel. The page only places the
// console profile's settings panels, in two columns when the window is wide enough. Main thread, inside the frame
// loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio_controls.h"
#include "display_controls.h"
#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_jobs.h"
#include "launcher_panels.h"
#include "launcher_settings.h"
#include "launcher_widgets.h"
#include "pick_request.h"
#include "ui_compat.h"

// Places the settings panels and draws the video, audio, system and identity ones itself.
// draw_settings_page decides between one and two columns and stores the answer in
// g_settings_two_col before any panel draws, because the video and audio panels read it to size
// their regions to match the page's columns. Video goes first, audio beside or below it, and the
// profile's other panels stack under audio in list order. panel_system_draw picks one of two BIOS
// forms, whose buttons send their request to the model or to the BIOS picker.
bool g_settings_two_col = true;

namespace {

constexpr float kPlainH = 240.0f;
constexpr float kButtonH = 34.0f;

// Decides whether the video column may take the fixed plain height. That height neither scrolls
// nor grows, so a display option added elsewhere but not listed here could end up clipped.
bool video_offers_any(const LauncherModel* m) {
  return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
         m->aa_offered || m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered ||
         m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered || m->rewind_offered ||
         (m->aspect_labels && m->aspect_count > 0) || m->aspect_mask != 0 || m->shader_offered ||
         m->scaling_filter_offered || m->affine_filter_offered || m->frame_blend_offered || m->vsync_offered ||
         m->run_ahead_offered || m->display_layout_count > 0 || m->integer_scale_offered || m->hdpack_offered;
}

// The same test for the audio column.
bool audio_offers_any(const LauncherModel* m) {
  return m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0;
}

// Walks the profile's null-terminated name list; the match is exact and case-sensitive.
bool profile_lists(const LauncherModel* m, const char* name) {
  if (!m->profile || !m->profile->settings_panels) return false;
  for (const char* const* p = m->profile->settings_panels; *p; ++p)
    if (std::strcmp(*p, name) == 0) return true;
  return false;
}

// The registry entry of a listed, available panel; null otherwise.
const LauncherPanel* counted(const LauncherModel* m, const char* name) {
  if (!profile_lists(m, name)) return nullptr;
  const LauncherPanel* p = launcher_panel_find(name);
  return launcher_panel_available(p, m) ? p : nullptr;
}

// Refers to the item drawn last, so the call has to follow its widget directly. `also_disabled` is
// needed for a greyed button, which otherwise reports no hover.
void tip_now(const char* text, bool also_disabled) {
  if (!ImGui::IsItemHovered(also_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A region of the page: `fixed` gives it the plain height, else it fits what it held. Transparent, no border.
void begin_column(const char* id, float w, bool fixed) {
  if (fixed)
    ImGui::BeginChild(id, ImVec2(w, kPlainH), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  else
    ui_compat::begin_auto_height_child(id, w, false);
}
// Needs the same `fixed` as its begin_column, since the two kinds of region are closed by
// different calls.
void end_column(bool fixed) {
  if (fixed)
    ImGui::EndChild();
  else
    ui_compat::end_auto_height_child();
}

// A bordered panel region that fits its content, or, when `fill`, takes the height its column gives it and
// neither scrolls nor takes the wheel.
void begin_region(const char* id, bool fill) {
  if (fill)
    ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  else
    ui_compat::begin_auto_height_child(id);
}
void end_region(bool fill) {
  if (fill)
    ImGui::EndChild();
  else
    ui_compat::end_auto_height_child();
}

void system_form_a(LauncherModel* m, const LauncherTheme& th) {
  const char* path = m->settings.bios_path;
  const bool chosen = path[0] != '\0';
  const bool gba = m->profile && m->profile->profile_id && std::strcmp(m->profile->profile_id, "gba") == 0;
  const bool psx = m->profile && m->profile->profile_id && std::strcmp(m->profile->profile_id, "psx") == 0;
  constexpr float kBrowseW = 96.0f;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("BIOS"));
  ImGui::SameLine(0.0f, th.space_m);
  // What remains after the right-aligned button and a gap, but at least 50 pixels for the text in
  // a narrow window.
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseW - th.space_s);
  char shown[600];
  const char* empty = gba ? tr("Retail GBA BIOS required") : "OpenBIOS";
  elide_left(chosen ? path : empty, room, shown, sizeof shown);
  ImGui::TextColored(th_color(chosen ? th.text : th.text_dim), "%s", shown);
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - kBrowseW);
  if (ImGui::Button(tr("Browse"), ImVec2(kBrowseW, kButtonH)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);

  // Indents the second row by the label and its gap, so the button starts below the path text.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + th.space_m);
  // The "psx" profile gets this button in either state, greyed while no file is chosen. The "gba"
  // profile gets Clear in either state. Other profiles see the greyed OpenBIOS button without a
  // file and Clear with one.
  if (psx || (!gba && !chosen)) {
    ImGui::BeginDisabled(!chosen);
    // An empty path is the request to drop the chosen file; both Clear buttons send the same.
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0.0f, kButtonH))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    tip_now(tr(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."), true);
  } else if (chosen || gba) {
    ImGui::BeginDisabled(!chosen);
    if (ImGui::Button(tr("Clear"), ImVec2(0.0f, kButtonH))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    tip_now(tr(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                   : "Stop using this BIOS and go back to the one included with this build."),
            true);
  }

  if (!m->pgo_offered) return;
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
  ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe "
                              "for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // A size text of "--" counts as no disc even when a path is set.
  const bool no_disc = !m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0;
  const bool disabled = no_disc || m->job_running;
  ImGui::BeginDisabled(disabled);
  if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0.0f, kButtonH))) launcher_model_request_pgo_optimize(m);
  ImGui::EndDisabled();
  if (disabled)
    tip_now(tr(m->job_running ? "A build job is already running." : "Select a disc image first."), true);
  else
    tip_now(tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated C "
               "(no setup wizard)."),
            false);
}

// The form for a game that names its BIOS. Without a chosen file the row tells a usable BIOS from
// none at all, using bios_usable.
void system_form_b(LauncherModel* m, const LauncherTheme& th) {
  const char* path = m->settings.bios_path;
  const bool chosen = path[0] != '\0';
  constexpr float kSelectW = 120.0f;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("BIOS"));
  ImGui::SameLine(0.0f, th.space_m);
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - kSelectW - th.space_s);
  char shown[600];
  elide_left(chosen ? path : tr(m->bios_usable ? "Found automatically" : "Not selected"), room, shown, sizeof shown);
  ImGui::TextColored(th_color(chosen ? th.text : th.text_dim), "%s", shown);
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - kSelectW);
  if (ImGui::Button(tr("Select BIOS..."), ImVec2(kSelectW, kButtonH))) {
    char title[160];
    std::snprintf(title, sizeof title, "Select %s", m->bios_label);
    // The request copies the title, so the local buffer may go away while the browser is still
    // open.
    request_bios_picker(m, title, false);
  }
  char status[320];
  // The model's own status text wins; without one the line is the label followed by "OK" or
  // "required".
  if (m->bios_status[0])
    std::snprintf(status, sizeof status, "%s", m->bios_status);
  else
    std::snprintf(status, sizeof status, "%s %s", m->bios_label, tr(m->bios_usable ? "OK" : "required"));
  // Green needs a usable BIOS and no rejected one, so a usable BIOS can still show amber.
  const LauncherColor& c = m->bios_usable && !m->bios_rejected ? th.green : th.amber;
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(c));
  ImGui::TextWrapped("%s", status);
  ImGui::PopStyleColor();
  if (!chosen) return;
  if (ImGui::Button(tr("Clear"), ImVec2(0.0f, kButtonH))) launcher_model_request_bios_path(m, "");
  char tip[400];
  // The translated text is itself the format, so a translation must keep exactly one %s for the
  // label.
  std::snprintf(tip, sizeof tip, tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                m->bios_label);
  tip_now(tip, false);
}

}  // namespace

bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }
bool avail_system(const LauncherModel* m) { return m && launcher_model_bios_applies(m); }

void panel_identity_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  ui_compat::begin_auto_height_child("identity");
  eyebrow_tracked(tr("ONLINE"));
  ImGui::TextUnformatted(tr("Player name"));
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // Edits the model's buffer in place, with its size as the limit; there is no separate apply step
  // here.
  ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.player_name,
                           sizeof m->settings.player_name);
  tip_now(tr("The name other players see online (the console nickname). Leave empty for the default."), false);
  if (m->identity_note && m->identity_note[0]) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(thp->text_dim));
    ImGui::TextWrapped("%s", m->identity_note);
    ImGui::PopStyleColor();
  }
  ui_compat::end_auto_height_child();
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  // The same condition as the page's `fixed` for this column: the region fills its parent exactly
  // when that parent has the plain height. Changing one without the other would break the match.
  const bool fill = g_settings_two_col && !video_offers_any(m);
  begin_region("disp", fill);
  draw_display_controls(m, *thp);
  end_region(fill);
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  // Mirrors the page's test for the audio column in the same way.
  const bool fill = g_settings_two_col && !audio_offers_any(m);
  begin_region("audio", fill);
  draw_audio_controls(m, *thp);
  end_region(fill);
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  ui_compat::begin_auto_height_child("system");
  eyebrow_tracked(tr("SYSTEM"));
  // Pushed around both forms and popped after them, so neither form may return past this
  // function's end; their early returns come back here.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
  if (m->bios_label && m->bios_label[0])
    system_form_b(m, *thp);
  else
    system_form_a(m, *thp);
  ImGui::PopStyleVar();
  ui_compat::end_auto_height_child();
}

void draw_settings_page(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  const float A = ImGui::GetContentRegionAvail().x;
  const float g = th.space_m;
  const float half = (A - g) * 0.5f;
  // Each half must hold the longest label reckoned with, 150 pixels for its control and three
  // gaps. With a gap of 16 and a label of 200 a half needs 398, so two columns start at a width of
  // 812.
  const bool two = half >= 3.0f * g + 150.0f + ImGui::CalcTextSize(tr("Affine background smoothing")).x;
  g_settings_two_col = two;
  const float w = two ? half : A;

  const LauncherPanel* video = counted(m, "video");
  const LauncherPanel* audio = counted(m, "audio");
  const LauncherPanel* hotkeys = counted(m, "hotkeys");
  const bool psx = m->profile && m->profile->profile_id && std::strcmp(m->profile->profile_id, "psx") == 0;

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // P is the page's top left corner. L becomes the bottom of the video column, R the top left of
  // the audio column, and B the bottom of whatever was stacked last.
  const ImVec2 P = ImGui::GetCursorScreenPos();
  float L = P.y;
  if (video) {
    const bool fixed = two && !video_offers_any(m);
    begin_column("set_l", w, fixed);
    video->draw(m, &th);
    end_column(fixed);
    L = ImGui::GetItemRectMax().y;
  }
  bool right = false;
  ImVec2 R = ImGui::GetCursorScreenPos();
  float B = L;
  if (audio) {
    if (video) {
      // Beside video when there are two columns, otherwise below it at the left edge. Without
      // video, audio starts at the current cursor.
      if (two)
        ImGui::SameLine(0.0f, g);
      else
        ImGui::SetCursorScreenPos(ImVec2(P.x, L + g));
    }
    R = ImGui::GetCursorScreenPos();
    const bool fixed = two && !audio_offers_any(m);
    begin_column("set_r", w, fixed);
    audio->draw(m, &th);
    end_column(fixed);
    // After the region closes, the last item is the region itself, so this is its lower edge.
    B = ImGui::GetItemRectMax().y;
    right = true;
  }
  bool drew = false, hotkeys_drawn = false;
  if (m->profile && m->profile->settings_panels)
    for (const char* const* it = m->profile->settings_panels; *it; ++it) {
      const char* name = *it;
      if (!name[0] || !std::strcmp(name, "video") || !std::strcmp(name, "audio")) continue;
      const bool is_hotkeys = std::strcmp(name, "hotkeys") == 0;
      // Outside the "psx" profile hotkeys are held back for the call after the loop.
      if (is_hotkeys && !psx) continue;
      const LauncherPanel* p = launcher_panel_find(name);
      // Placement is looked at only once the panel has passed the availability test. Hotkeys are
      // let through whatever their placement.
      if (!launcher_panel_available(p, m) || !(p->placement == 1 || is_hotkeys)) continue;
      if (right) {
        // Stacks below the previous panel at the audio column's left edge. In one-column mode that
        // edge is the page's own, so the same code continues the single column.
        ImGui::SetCursorScreenPos(ImVec2(R.x, B + g));
        char id[96];
        std::snprintf(id, sizeof id, "set_r_%s", name);
        ui_compat::begin_auto_height_child(id, w, false);
        p->draw(m, &th);
        ui_compat::end_auto_height_child();
      } else {
        // Without an audio panel there is no column to stack in, so panels follow the normal
        // cursor flow; the group makes the whole panel count as the last item.
        ImGui::BeginGroup();
        p->draw(m, &th);
        ImGui::EndGroup();
      }
      B = ImGui::GetItemRectMax().y;
      drew = true;
      hotkeys_drawn |= is_hotkeys;
    }
  // Returns to the left edge below the taller column, so later content overlaps neither: L = 500,
  // B = 620 and a gap of 16 give 636.
  if (right && drew) ImGui::SetCursorScreenPos(ImVec2(P.x, std::max(L, B) + g));
  // Reached by a listed, available hotkeys panel that the loop did not draw, which then goes below
  // the columns without a width of its own.
  if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, &th);
  ImGui::PopStyleColor();
}
