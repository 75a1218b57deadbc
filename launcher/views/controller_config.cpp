// The controller configuration page (view 2): for the selected player a column of bordered cards — input source
// and dead zone, accessory slot, mouse, motion sensor, the button bindings, light gun and host shortcuts. Every
// choice is a launcher-core operation on the model; only the rename dialog's text is the page's own. Main thread,
// inside the frame loop.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controller_cards.h"
#include "launcher_binds.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_panels.h"
#include "launcher_players.h"
#include "launcher_widgets.h"
#include "pad_labels.h"
#include "ui_compat.h"

namespace {

// A gamepad profile's rename dialog: requested by its button, its own text, and the store's rename.
struct RenameDialog {
  // Untranslated text; its translation is both the window caption and the popup's ID, so
  // IsPopupOpen, OpenPopup and BeginPopupModal must all be given the same string.
  const char* title;
  // Takes the player number counted from 1, while the page works with 0-based indices, hence the p
  // + 1 at the call.
  void (*rename)(LauncherModel*, int32_t, const char*);
  // Set by open_rename and kept while the dialog is up; rename_modal clears it when the popup
  // closes by whatever route.
  bool open;
  char buf[64];
};
RenameDialog s_rename{"Rename Gamepad", launcher_binds_rename_psx_gamepad, false, ""};
RenameDialog s_snes_rename{"Rename Profile", launcher_binds_rename_snes_gamepad, false, ""};
RenameDialog s_n64_rename{"Rename Gamepad", launcher_binds_rename_n64_gamepad, false, ""};
// A time on ImGui's clock, up to which the saved notice shows. It is not kept per player, so the
// notice stays up when the page changes to another player.
double s_n64_saved_until = 0.0;

// False when there is no profile or it has no id, so callers need no null check of their own;
// letter case is ignored.
bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->profile_id && SDL_strcasecmp(m->profile->profile_id, id) == 0;
}
bool is_psx_profile(const LauncherModel* m) { return is_profile(m, "psx"); }
int page_player(const LauncherModel* m) { return std::clamp(int(m->player), 0, int(LAUNCHER_MAX_PLAYERS) - 1); }
// Source 2 alone is not enough: the player's stored GUID must be non-empty too, since the profile
// buttons act on a particular pad.
bool on_remembered_pad(const LauncherModel* m, int p) {
  return m->settings.input_source[p] == 2 && m->settings.gamepad_guid[p][0];
}

// Ends with SameLine, so the next widget lands to the right of the label; a caller must draw one
// straight after it.
void muted(const LauncherTheme& th, const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", text);
  ImGui::SameLine(0.0f, th.space_m);
}

// Has to run each frame while the dialog is wanted, because ImGui drops a popup that is no longer
// submitted. The flag d.open asks for the popup, and the popup's own state decides whether the
// body is drawn.
void rename_modal(LauncherModel* m, int p, RenameDialog& d) {
  const char* title = tr(d.title);
  // The popup is opened here and not in the button's handler, so that OpenPopup and
  // BeginPopupModal resolve the title at the same ID stack level. The IsPopupOpen test keeps it
  // from being reopened on each frame.
  if (d.open && !ImGui::IsPopupOpen(title)) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The position must be set before the window begins. With the Appearing condition it is
    // centred once, and the player can then drag it away.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::OpenPopup(title);
  }
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Dropping the request here keeps a popup that ImGui has closed from being opened again on the
    // next frame. EndPopup must not be called on this path.
    d.open = false;
    return;
  }
  ImGui::TextUnformatted(tr("Display name for this gamepad:"));
  ImGui::SetNextItemWidth(320.0f);
  // The name is typed at once, and an Enter that renames nothing leaves the field listening.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool enter = ImGui::InputText("##rename_pad", d.buf, sizeof d.buf, ImGuiInputTextFlags_EnterReturnsTrue);
  // Offset -1 means the widget just submitted, here the text field, which Enter has deactivated.
  if (enter && d.buf[0] == '\0') ImGui::SetKeyboardFocusHere(-1);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) close = true;
  ImGui::SameLine();
  // Read after the text field, so it counts this frame's typing. It guards the Enter route as
  // well, which does not pass through the disabled OK button.
  const bool empty = d.buf[0] == '\0';
  ImGui::BeginDisabled(empty);
  const bool ok = ImGui::Button(tr("OK"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  if ((ok || enter) && !empty) {
    d.rename(m, p + 1, d.buf);
    close = true;
  }
  // The modal's own close button clears the local open flag, so it ends here like Cancel does,
  // without renaming.
  if (close || !open) {
    d.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Fills the field with the current name and only raises the request; rename_modal, called later in
// the same frame, opens the popup.
void open_rename(RenameDialog& d, const char* name) {
  launcher_copy_utf8(d.buf, sizeof d.buf, name);
  d.open = true;
}

// The button at the card's right edge, `width` wide.
bool right_button(const char* label, float width) {
  // With the content edge at 600 and a width of 130 the button starts at 470. If the cursor is
  // already at 520 it stays there, so a narrow card never pushes it over the button before it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  return ImGui::Button(label, ImVec2(width, 0.0f));
}

// Each console's gamepad profile row beside the source combo: an optional Save Profile (with the saved notice on one
// console), the rename dialog's button and the delete button at the card's right edge.
struct ProfileRow {
  const char* profile_id;
  // Null leaves the Save Profile button out. Like forget below, it takes the player number counted
  // from 1.
  void (*save)(LauncherModel*, int32_t);
  bool saved_notice;
  const char* rename_label;
  RenameDialog* rename;
  const char* delete_label;
  void (*forget)(LauncherModel*, int32_t);
};
// A console without a row here gets no profile buttons at all. The ids must stay distinct, as the
// lookup in profile_buttons keeps the last match.
const ProfileRow kProfileRows[] = {
    {"psx", nullptr, false, "Rename Gamepad", &s_rename, "Delete Gamepad", launcher_binds_delete_psx_gamepad},
    {"snes", launcher_binds_save_snes_gamepad, false, "Rename", &s_snes_rename, "Delete Profile",
     launcher_binds_delete_snes_gamepad},
    {"n64", launcher_binds_save_n64_gamepad, true, "Rename Gamepad", &s_n64_rename, "Delete Gamepad",
     launcher_binds_delete_n64_gamepad},
};

// Enabled only while the player is on a remembered gamepad (read after the combo: a pad chosen in it this frame
// enables the buttons at once).
void profile_buttons(LauncherModel* m, const LauncherTheme& th, int p) {
  const ProfileRow* row = nullptr;
  for (const ProfileRow& r : kProfileRows)
    if (is_profile(m, r.profile_id)) row = &r;
  if (!row) return;
  ImGui::SameLine();
  ImGui::BeginDisabled(!on_remembered_pad(m, p));
  if (row->save) {
    if (ImGui::Button(tr("Save Profile"))) {
      row->save(m, p + 1);
      // Pressing Save again while the notice is up restarts the 2.5 seconds.
      if (row->saved_notice) s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    ImGui::SameLine();
  }
  if (ImGui::Button(tr(row->rename_label))) open_rename(*row->rename, m->pad_name[p]);
  ImGui::SameLine();
  if (right_button(tr(row->delete_label), 130.0f)) row->forget(m, p + 1);
  ImGui::EndDisabled();
  // Called after EndDisabled and on each frame, whether or not a button was pressed, so an open
  // dialog goes on being submitted.
  rename_modal(m, p, *row->rename);
  if (row->saved_notice && ImGui::GetTime() < s_n64_saved_until)
    ImGui::TextColored(th_color(th.accent), "%s", tr("Input Profile Saved!"));
}

void source_card(LauncherModel* m, const LauncherTheme& th, int p) {
  ImGui::TextColored(th_color(th.accent), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  muted(th, tr("Input source"));
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  profile_buttons(m, th, p);
  muted(th, tr("Deadzone"));
  int dz = m->settings.deadzone_pct[p];
  ImGui::SetNextItemWidth(240.0f);
  // The slider normally ends at 50, but a stored value above that widens it to 100, because
  // AlwaysClamp would otherwise cut the value down. A stored 70 can be dragged anywhere from 0 to
  // 100; once it is at 40, the next frame's range is 0 to 50 again.
  if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
}

// These settings are not indexed by player: whichever player's page shows the card, it edits the
// same values.
void mouse_card(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(tr("MOUSE"));
  muted(th, tr("Sensitivity"));
  float sens = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  // The checkboxes work on copies. A click reports a change and the toggle flips the model's own
  // value, so the copy is not written back.
  bool inv_x = m->settings.mouse_invert_x != 0, inv_y = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(tr("Invert X"), &inv_x)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(tr("Invert Y"), &inv_y)) launcher_model_toggle_mouse_invert_y(m);
  static const char* const kRows[3] = {"Left click", "Right click", "Middle click"};
  // Without a profile the count is 0 and the combos offer None alone; the upper clamp keeps the
  // loops inside the button array.
  const int count = m->profile ? std::clamp(int(m->profile->button_count), 0, int(LAUNCHER_MAX_BUTTONS)) : 0;
  for (int k = 0; k < 3; ++k) {
    // All three rows use the label ##mbtn, so the row index has to make their IDs differ.
    ImGui::PushID(k);
    muted(th, tr(kRows[k]));
    const int bound = m->settings.mouse_bind[k];
    // A stored index the profile does not have, say 14 with 12 buttons, is shown as None and never
    // used to index the array.
    const bool valid = bound >= 0 && bound < count;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##mbtn", valid ? m->profile->pad_buttons[bound].name : tr("None"))) {
      if (ImGui::Selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, k, -1);
      for (int i = 0; i < count; ++i)
        if (ImGui::Selectable(m->profile->pad_buttons[i].name, i == bound)) launcher_model_set_mouse_bind(m, k, i);
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

void motion_card(LauncherModel* m, const LauncherTheme& th) {
  eyebrow_tracked(tr("MOTION"));
  muted(th, tr("Gyro sensitivity"));
  float sens = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  // The card is drawn for player 1 only, hence the fixed index 0. A pad is looked up only when
  // that player's source is 2; otherwise the meter rests at zero.
  const LauncherGamepadInfo* pad = m->settings.input_source[0] == 2 ? launcher_views_polled_pad(m, 0) : nullptr;
  const bool sensor = pad && pad->gyro_valid;
  const float r = sensor ? pad->gyro : 0.0f;
  // A rate of 2 rad/s at sensitivity 1.5 gives -384, so f is -0.25 and on a 360 wide meter the
  // needle stands 45 pixels left of centre. The limit is reached when rate times sensitivity comes
  // to 12 either way.
  const float o = std::clamp(-128.0f * r * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
  const float f = o / 1536.0f;
  ImGui::TextUnformatted(!pad ? tr("No gyro controller detected")
                              : !sensor ? tr("Selected controller has no gyro sensor") : pad->name);
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Draw list shapes take no layout space, so this button reserves the meter's area. ImGui does
  // not accept a zero size, hence the minimum of 1.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), 26.0f));
  const ImVec2 b(a.x + w, a.y + 26.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, th_u32(th.button), th.rounding_s);
  dl->AddRect(a, b, th_u32(th.border), th.rounding_s, 0, 1.0f);
  const float cx = a.x + w * 0.5f;
  // Fractions of the whole width, while full output covers only half of it: the marks at 0.2 and
  // 0.4 stand for outputs of about 614 and 1229.
  for (const float t : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
    const float x = cx + t * w;
    const bool centre = t == 0.0f;
    dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), th_u32(centre ? th.text_dim : th.border),
                centre ? 2.0f : 1.0f);
  }
  const float nx = cx + 0.5f * w * f;
  if (f != 0.0f)
    dl->AddRectFilled(ImVec2(std::min(cx, nx), a.y + 9.0f), ImVec2(std::max(cx, nx), b.y - 9.0f), th_u32(th.accent_alt),
                      3.0f);
  // Drawn last so that the needle lies over the fill and the marks; amber tells a resting needle
  // without a sensor from a real zero reading.
  dl->AddLine(ImVec2(nx, a.y + 3.0f), ImVec2(nx, b.y - 3.0f), th_u32(sensor ? th.green : th.amber), 3.0f);
  // +0 rather than -0 when the rate is nothing: the product of a zero rate and a negative gain.
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(o == 0.0f ? 0.0f : o), double(r == 0.0f ? 0.0f : r));
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
  ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                              "available as a fallback."));
  ImGui::PopStyleColor();
}

void zapper_card(LauncherModel* m, const LauncherTheme& th) {
  ImGui::TextColored(th_color(th.accent_alt), "%s", tr("LIGHT GUN"));
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("The mouse aims the light gun; its left button fires."));
  // Zero and negative values both show as unchecked.
  bool mouse = m->settings.zapper_mouse > 0, cross = m->settings.zapper_crosshair > 0;
  if (ImGui::Checkbox(tr("Mouse acts as the light gun"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(tr("Show a crosshair (hides the system cursor)"), &cross))
    launcher_model_toggle_zapper_crosshair(m);
}

// A bordered card the full width of the page, as tall as its content.
template <class F>
void card(const char* id, F&& body) {
  // The end call is made even when begin returns false and the body is skipped; the two must stay
  // paired.
  if (ui_compat::begin_auto_height_child(id)) body();
  ui_compat::end_auto_height_child();
}

}  // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
  const int p = page_player(m);
  // Has to come before the source card, which reads the pad's name to fill the rename dialog. The
  // test is repeated each frame, so a name that stays empty is asked for again.
  if (is_psx_profile(m) && on_remembered_pad(m, p) && !m->pad_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);
  card("cfg_src", [&] { source_card(m, th, p); });
  if (p < launcher_model_pak_ports(m))
    card("cfg_pak", [&] {
      eyebrow_tracked(tr("CONTROLLER PAK"));
      pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
      if (launcher_model_tpak_enabled(m, p)) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        pak_body_transfer(m, th, p);
      }
    });
  // Read after the source card, so choosing another source there shows or hides this card in the
  // same frame.
  if (m->mouse_offered && m->settings.input_source[p] == 1) card("cfg_mouse", [&] { mouse_card(m, th); });
  if (p == 0 && m->gyro_offered) card("cfg_motion", [&] { motion_card(m, th); });
  // Leaves out the light gun and host shortcut cards too, not just the bindings; a card that must
  // always show belongs above this line.
  if (m->bindings_hidden) return;
  card("cfg_binds", [&] { draw_binding_tables(m, th); });
  if (m->zapper_offered) card("cfg_zapper", [&] { zapper_card(m, th); });
  if (m->assist_count >= 1 && m->assist_labels) card("cfg_assist_binds", [&] { draw_host_shortcuts(m, th); });
}

// The null checks are made here once; the drawing functions below it use the model and theme
// unchecked.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) {
  if (m && th) draw_controller_config_view(m, *th);
}
