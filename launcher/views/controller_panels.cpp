// The controller panels of the registry: the dashboard's player card ("controller": player tabs, pad picture, pad
// mode, input source and Configure), the settings page's INPUT switches ("input": the multitap) and HOTKEYS ("hotkeys":
// the host hotkeys with a capture button each). Main thread, inside the frame loop.
#include "pad_labels.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "launcher_players.h"
#include "launcher_widgets.h"
#include "ui_compat.h"

namespace {

// The dashboard's player tab, 0-based; pulled back to 0 whenever fewer players are shown.
int s_player_tab = 0;

// Source 0 is the unassigned state, shown as "not assigned" on the card and as a dimmed tab.
bool has_source(const LauncherModel* m, int p) { return m->settings.input_source[p] != 0; }
// True for source 1 when the profile lists no pad types of its own. It then locks the Analog
// choice and selects the digital picture, so both follow one rule.
bool keyboard_digital(const LauncherModel* m, int p) {
  return m->settings.input_source[p] == 1 && !(m->profile && m->profile->pad_types && m->profile->pad_type_count > 0);
}

// Button colours of a tab or mode choice: the accent while selected, muted frames otherwise.
void push_choice_colors(const LauncherTheme& th, bool selected, const LauncherColor& text) {
  // Pushes exactly four colours, and each caller pops four; a colour added here must be added to
  // those pops as well.
  ImGui::PushStyleColor(ImGuiCol_Button, th_color(selected ? th.accent_alt : th.button));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, th_color(selected ? th.accent_alt : th.selection));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, th_color(th.accent_alt));
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(selected ? th.accent_contrast : text));
}

// Player 1's seat in a netplay session: the service's own answer, else 0.
int netplay_seat(const LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  if (!np || !np->user_data) return 0;
  if (np->local_seat) {
    // Zeroed first, so fields the callback leaves alone read as inactive. The answer counts only
    // if the call succeeds, the session is active and the slot is not negative; slot 2 makes the
    // card's title read PLAYER 3.
    RecompLauncherCNetplayLaunch l{};
    if (np->local_seat(np->user_data, &l) && l.active && l.local_slot >= 0) return l.local_slot;
  }
  return 0;
}

const LauncherTexture& pad_picture(const LauncherModel* m, int t) {
  using namespace launcher_views;
  // Without an analog picture in the profile, the one general picture serves all modes and
  // sources.
  if (!m->profile || !m->profile->pad_image_analog) return g_pad;
  if (keyboard_digital(m, t)) return g_pad_digital;
  // Mode 2 is the one the card labels D-Pad; any other value gets the analog picture.
  return m->settings.pad_mode[t] == 2 ? g_pad_digital : g_pad_analog;
}

void draw_player_card(LauncherModel* m, const LauncherTheme& th, int t) {
  char title[64];
  // Only the first tab carries the netplay seat; the other tabs keep their local number.
  if (t == 0 && m->netplay_available)
    std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), netplay_seat(m) + 1, tr("NETPLAY"));
  else
    std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), t + 1);
  eyebrow_tracked(title);
  const float cw = ImGui::GetContentRegionAvail().x;

  const LauncherTexture& pad = pad_picture(m, t);
  if (pad.id && pad.width > 0 && pad.height > 0) {
    // The smaller ratio makes the picture fit a 120 by 78 box without distortion: 240 by 120 gives
    // 0.5 and 0.65, so it is drawn at 120 by 60. Smaller pictures are enlarged by the same rule.
    const float s = std::min(120.0f / float(pad.width), 78.0f / float(pad.height));
    const ImVec2 size(float(pad.width) * s, float(pad.height) * s);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((cw - size.x) * 0.5f, 0.0f));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pad.id)), size);
  } else {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((cw - 120.0f) * 0.5f, 0.0f));
    // Holds the full box free when there is no usable texture, so the controls below keep their
    // place.
    ImGui::Dummy(ImVec2(120.0f, 78.0f));
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  if (m->pad_mode_offered && m->pad_mode_unlocked) {
    struct Choice {
      int32_t id;
      const char* label;
    } choices[8];
    int k = 0;
    const LauncherConsoleProfile* pr = m->profile;
    if (pr && pr->pad_types && pr->pad_type_count > 0) {
      // The profile's pad types are labelled by the views; only their ids are the core's.
      for (int i = 0; i < pr->pad_type_count && k < 8; ++i) choices[k++] = {pr->pad_types[i].type_id, "Pad"};
    } else {
      // Used when the profile lists no pad types; the lock below and pad_picture both rely on
      // these ids.
      choices[k++] = {1, "Analog"};
      choices[k++] = {2, "D-Pad"};
    }
    // Both branches above add at least one choice, so k is never 0. With cw at 300 and two
    // choices, each button is 148 wide with a gap of 4.
    const float bw = (cw - 4.0f * float(k - 1)) / float(k);
    const bool kb = keyboard_digital(m, t);
    for (int i = 0; i < k; ++i) {
      if (i) ImGui::SameLine(0.0f, 4.0f);
      ImGui::PushID(i);
      // The lock can only hit the built-in Analog choice, since keyboard_digital is false whenever
      // the profile supplies its own types.
      const bool locked = kb && choices[i].id == 1;
      if (locked) {
        // The locked look pushes four colours like push_choice_colors does, so the single pop
        // below fits both branches.
        ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.button));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, th_color(th.button));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, th_color(th.button));
        ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
      } else {
        push_choice_colors(th, choices[i].id == m->settings.pad_mode[t], th.text);
      }
      ImGui::BeginDisabled(locked);
      if (ImGui::Button(tr(choices[i].label), ImVec2(bw, 28.0f))) launcher_model_set_pad_mode(m, t, choices[i].id);
      ImGui::EndDisabled();
      ImGui::PopStyleColor(4);
      ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
  }

  ImGui::SetNextItemWidth(cw);
  if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, t)))) {
    draw_source_selectables(m, t);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  const float half = (cw - th.space_s) / 2.0f;
  if (ImGui::Button(tr("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, t);
  ImGui::SameLine(0.0f, th.space_s);
  const bool on = has_source(m, t);
  const char* status = tr(on ? "connected" : "not assigned");
  // Dot, gap and text as one width, needed to centre the status in the right half; the text offset
  // of 16 below is the same 10 plus 6.
  const float tw = 10.0f + 6.0f + ImGui::CalcTextSize(status).x;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::SetCursorPosX(x0 + std::max((half - tw) * 0.5f, 0.0f));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Half the height of the 32 pixel Configure button, so dot and text line up with its middle.
  const float cy = at.y + 16.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (on)
    dl->AddCircleFilled(ImVec2(at.x + 5.0f, cy), 5.0f, th_u32(th.green), 16);
  else
    dl->AddCircle(ImVec2(at.x + 5.0f, cy), 5.0f, th_u32(th.text_dim), 16, 1.5f);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 16.0f, cy - ImGui::GetTextLineHeight() * 0.5f));
  ImGui::TextColored(th_color(on ? th.green : th.text_dim), "%s", status);
}

// Bit i stands for hotkey i. Without a profile bits 0 to 10 are shown; the two offers add bits 11
// to 13 and bit 16, whatever the profile's mask says.
uint32_t hotkeys_shown_mask(const LauncherModel* m) {
  uint32_t mask = m && m->profile ? m->profile->hotkey_mask : 0x7ffu;
  if (m && m->solar_offered) mask |= 0x3800u;
  if (m && m->launcher_hotkey_offered) mask |= 1u << 16;
  // Drops bits above 19 that a profile's mask might carry.
  return mask & 0xfffffu;
}

}  // namespace

void panel_controller_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  const LauncherTheme& th = *thp;
  const int n = std::clamp(int(launcher_model_visible_player_count(m)), 1, 8);
  // Must precede the tabs and the card, as the player count can shrink between frames and leave
  // the stored tab past the end.
  if (s_player_tab < 0 || s_player_tab >= n) s_player_tab = 0;
  if (n >= 2) {
    // Tabs shrink once they no longer fit at 120: eight of them in a width of 600 get 71.5 each.
    const float w = std::min(120.0f, (ImGui::GetContentRegionAvail().x - 4.0f * float(n - 1)) / float(n));
    for (int i = 0; i < n; ++i) {
      if (i) ImGui::SameLine(0.0f, 4.0f);
      char label[48];
      // ImGui takes the ID only from the part after ###, so a tab keeps its identity when the
      // translated label changes.
      std::snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
      const bool sel = i == s_player_tab;
      push_choice_colors(th, sel, has_source(m, i) ? th.text : th.text_dim);
      if (ImGui::Button(label, ImVec2(w, 30.0f))) s_player_tab = i;
      ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0.0f, th.space_s - ImGui::GetStyle().ItemSpacing.y));
  }
  // Read after the tab loop, so a click shows the chosen player's card in the same frame.
  const int t = s_player_tab;
  ui_compat::begin_auto_height_child("pc", 0.0f, false);
  char id[16];
  // The index in the ID gives each player's card its own child window state.
  std::snprintf(id, sizeof id, "player%d", t);
  ui_compat::begin_auto_height_child(id);
  draw_player_card(m, th, t);
  ui_compat::end_auto_height_child();
  ui_compat::end_auto_height_child();
}

// Asks the same three questions that decide the rows of panel_input_draw; a row added there needs
// its condition here too.
bool avail_input(const LauncherModel* m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  ui_compat::begin_auto_height_child("input");
  eyebrow_tracked(tr("INPUT"));
  // Lets the gap go only between rows that are really shown, whichever of them comes first.
  bool first = true;
  auto row = [&](const char* label, bool shown, int (*enabled)(const LauncherModel*), void (*toggle)(LauncherModel*),
                 const char* tip) {
    if (!shown) return;
    if (!first) ImGui::Dummy(ImVec2(0.0f, thp->space_s - ImGui::GetStyle().ItemSpacing.y));
    first = false;
    bool on = enabled(m) != 0;
    // The model is asked again after the click, so the toggle is called only if the checkbox and
    // the model now disagree.
    if (ImGui::Checkbox(tr(label), &on) && on != (enabled(m) != 0)) toggle(m);
    // Refers to the last item drawn, so it must directly follow the checkbox.
    if (tip && ui_compat::item_hovered_delayed()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(320.0f);
      ImGui::TextUnformatted(tr(tip));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  };
  row("Multitap", launcher_model_multitap_available(m), launcher_model_multitap_enabled,
      launcher_model_toggle_multitap,
      "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
      "lobbies with 3 or more players always use multitap.");
  row("Multitap analog (hack)", launcher_model_multitap_analog_available(m), launcher_model_multitap_analog_enabled,
      launcher_model_toggle_multitap_analog,
      "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
      "to game.toml / settings. Netplay hosts can enforce this for the lobby.");
  row("Virtual Stylus", launcher_model_virtual_stylus_available(m), launcher_model_virtual_stylus_enabled,
      launcher_model_toggle_virtual_stylus, nullptr);
  ui_compat::end_auto_height_child();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  const LauncherTheme& th = *thp;
  const uint32_t mask = hotkeys_shown_mask(m);
  ui_compat::begin_auto_height_child("hotkeys");
  eyebrow_tracked(tr("HOTKEYS"));
  // The widest translated name among the shown hotkeys sets one offset for all buttons, so they
  // line up within each column.
  float name_w = 0.0f;
  for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
    if (mask >> i & 1) name_w = std::max(name_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
  name_w += 16.0f;
  // One column per full 280 pixels: 500 gives 1, 600 gives 2, and below 280 the clamp still leaves
  // one.
  const int cols = std::clamp(int(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
  const char* unbound = tr("(unbound)");
  if (ImGui::BeginTable("hk", cols)) {
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i) {
      // Skipped before a cell is taken, so hidden hotkeys leave no holes in the table.
      if (!(mask >> i & 1)) continue;
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      // Taken before the name is drawn, so the button's place is measured from the cell's edge and
      // not from the end of the name.
      const float x0 = ImGui::GetCursorScreenPos().x;
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(th_color(th.text_dim), "%s", tr(launcher_hotkey_name(i)));
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(x0 + name_w, ImGui::GetCursorScreenPos().y));
      const bool capturing = m->hk_capturing == 1 && m->hk_index == i;
      const char* label = m->hotkey_label[i];
      // A key two hotkeys share fires both: the first other holder is named so the player can tell which to change.
      int clash = -1;
      // Unbound entries all carry the same label and would otherwise clash with each other. The
      // row being captured is left out too, as its old key is about to be replaced.
      if (!capturing && label[0] && std::strcmp(label, "(unbound)") != 0)
        for (int j = 0; j < LAUNCHER_HOTKEYS && clash < 0; ++j)
          if (j != i && (mask >> j & 1) && std::strcmp(m->hotkey_label[j], label) == 0) clash = j;
      char text[64];
      std::snprintf(text, sizeof text, "%s##hkb", capturing ? tr("[ press... ]") : label[0] ? label : unbound);
      // Counts the colours really pushed, from none to two, so the pop after the button matches in
      // every case.
      int pushed = 0;
      if (capturing) {
        ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.accent_alt));
        ++pushed;
      }
      if (clash >= 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.amber));
        ++pushed;
      }
      if (ImGui::Button(text, ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, i);
      ImGui::PopStyleColor(pushed);
      // Checks the button just drawn, so no other widget may come between them.
      if (clash >= 0 && ImGui::IsItemHovered()) {
        char tip[96];
        // The translated text serves as the format, so a translation has to keep its single %s for
        // the other hotkey's name.
        std::snprintf(tip, sizeof tip, tr("Also assigned to %s"), tr(launcher_hotkey_name(clash)));
        ImGui::SetTooltip("%s", tip);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // An empty notice takes up no space; the text is translated when drawn, so it follows the
  // current language.
  if (m->hotkey_notice[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.amber));
    ImGui::TextWrapped("%s", tr(m->hotkey_notice));
    ImGui::PopStyleColor();
  }
  ui_compat::end_auto_height_child();
}
