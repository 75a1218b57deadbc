// The launcher's footer: the lit rule, the page's left control (Restore Defaults, Skip launcher on boot), QUIT GAME
// or NETPLAY, and PLAY (RESUME over a running game), the launcher's main road out; a disabled PLAY says on hover
// what is missing. On the netplay list the footer carries the host, network, refresh and automatch (or Join Direct)
// actions instead, folded into one "Actions" menu in a narrow window. Main thread, called by draw_ui after the body.
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_bios.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_netplay.h"
#include "launcher_mod_commit.h"
#include "launcher_settings.h"
#include "launcher_shell.h"
#include "launcher_widgets.h"
#include "recomp_launcher.h"
#include "ui_compat.h"

namespace {

// Lays the footer out as one row at absolute cursor positions and chooses its contents from the
// model's view number: views 3 and 7 hand the row to the netplay list's and the lobby's own
// footers, while other views right-align PLAY and a second button. Clicks act through the model,
// by setting launch_action, the view or one of the dialog flags. A press on PLAY passes the BIOS
// prompt and the ROM patch before launcher_play runs. When PLAY is disabled, footer_play_reason
// turns the same model fields into one message for the tooltip.
constexpr float kPlayW = 210.0f, kPlayH = 46.0f, kSecondW = 170.0f;

// A null and an empty media noun both fall back to "ROM", so the "Select a valid %s first" texts
// never end up with a gap.
const char* noun(const LauncherModel* m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

void draw_rule(const LauncherTheme& th, float x0, float y, float w) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetWindowPos();
  const LauncherColor& l = th.border;
  const LauncherColor& r = th.accent;
  const ImU32 left = ImGui::ColorConvertFloat4ToU32(ImVec4(l.r, l.g, l.b, l.a * 0.2f));
  const ImU32 right = ImGui::ColorConvertFloat4ToU32(ImVec4(r.r, r.g, r.b, r.a * 0.7f));
  // Cursor positions are relative to the window's content, but the draw list wants screen
  // coordinates, so the window position is added and the scroll subtracted. Without the scroll the
  // rule would stay put while the row moved.
  const ImVec2 a(o.x + x0 - ImGui::GetScrollX(), o.y + y - ImGui::GetScrollY());
  // The colours go clockwise from the top left corner, so left, right, right, left gives a purely
  // horizontal fade from the faint border colour to the accent.
  dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 1.5f), left, right, right, left);
}

void play_hover(const LauncherModel* m) {
  char text[256];
  const int reason = footer_play_reason(m, text, sizeof text);
  // Only reason 6 has a second, longer text: the ROM note goes under its headline. The other
  // reasons fit a plain one-line tooltip.
  if (reason != 6) {
    ImGui::SetTooltip("%s", text);
    return;
  }
  ImGui::BeginTooltip();
  // Wraps at 32 font sizes, which is 576 pixels at an 18-pixel font, so a long note becomes a
  // block instead of one very wide line.
  ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
  ImGui::TextUnformatted(text);
  ImGui::TextUnformatted(m->rom_note);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The steps run in order and each may end the press. The BIOS comes first because the footer keeps
// PLAY enabled while only the BIOS blocks it, so this click is what opens the prompt.
void press_play(LauncherModel* m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!launcher_model_prepare_rom_patch(m)) {
    // The view changes to the mods page only when a patch is both offered and switched on;
    // otherwise the press ends with the current view kept.
    if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
    return;
  }
  launcher_play(m);
}

// Backspace (or the pad's right face button or Start) with nothing else wanting the keys: the focus jumps to the
// first button of the play area.
bool play_shortcut() {
  const ImGuiIO& io = ImGui::GetIO();
  // A text field needs Backspace for editing, and an active item or any open popup owns the input,
  // so the shortcut stands back for all three.
  if (io.WantTextInput || ImGui::IsAnyItemActive() ||
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    return false;
  // The false turns key repeat off: holding Backspace moves the focus once, not on every repeat.
  return ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Backspace], false) || ui_compat::pad_play_pressed();
}

// Puts the keyboard focus on the item just drawn, highlighted as keyboard navigation shows it. 1.86 moves the focus
// of its own only to text fields, so the shortcut sets the navigation id itself.
void focus_last_item() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::FocusWindow(window);
  // SetFocusID itself hides the navigation highlight when the last activation did not come from
  // navigation, so the two flags below must be set after it.
  ImGui::SetFocusID(ImGui::GetItemID(), window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

// ---- Netplay list footer --------------------------------------------------------------------------------------------

// Below this width the four netplay actions do not fit on one row beside each other.
constexpr float kNetplayWideW = 708.0f;

const RecompLauncherCNetplayCallbacks* np(const LauncherModel* m) { return np_table(m); }
int np_int(const LauncherModel* m, int (*fn)(void*)) { return np_ask(m, fn); }

// Checks the disc, then the name, and only then fills the host dialog. Each failed check returns
// before host_dialog_open is set, so that dialog opens only with a usable disc and some name to
// host under.
void host_action(LauncherModel* m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status,
                       m->disc_message[0] ? m->disc_message : tr("Mount the supported .cue dump before hosting."));
    return;
  }
  const char* account = np_signed_in_name(m);
  // No name to host under: the Player Name dialog first.
  if (!account[0] && !m->netplay_name[0]) {
    launcher_copy_utf8(m->name_edit, sizeof m->name_edit, account[0] ? account : m->netplay_name);
    m->name_error[0] = '\0';
    m->name_dialog_open = 1;
    return;
  }
  // Browse mode 1 hosts on the LAN only and skips the server connection; the other modes connect
  // and ask for the list before the dialog opens.
  m->host_lan_only = m->browse_mode == 1;
  if (m->browse_mode != 1 && np(m)) np_connect_and_list(m);
  np_refresh_host_ip(m);
  // The default name is made only when the field is empty, so a lobby name from an earlier opening
  // survives. The password below is cleared on every opening instead.
  if (!m->host_lobby_name[0])
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, tr("%s's Lobby"), account[0] ? account : m->netplay_name);
  m->host_password[0] = '\0';
  m->host_dialog_open = 1;
}

void network_settings_action(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np(m);
  const char* url = t && t->lobby_url ? t->lobby_url(t->user_data) : nullptr;
  // The dialog edits a copy, overwritten on each opening. A missing table, a missing callback or a
  // null answer all leave an empty field.
  launcher_copy_utf8(m->lobby_url, sizeof m->lobby_url, url ? url : "");
  m->network_dialog_open = 1;
}

void automatch_action(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np(m);
  if (!t) return;
  // The same button leaves the queue when already queued (state 1), so this test must come before
  // the ones that join.
  if (np_int(m, t->automatch_state) == 1) {
    if (t->leave_queue) t->leave_queue(t->user_data);
    return;
  }
  // With two or more queues the player has to choose, so a dialog opens; with fewer, the join is
  // requested directly.
  if (np_int(m, t->queue_count) >= 2) {
    m->queue_dialog_open = 1;
    return;
  }
  if (t->join_queue) np_join_queue(m, "");
}

// The automatch control's state this frame: its label, whether it may be pressed, why (or what it does).
struct Automatch {
  char label[80] = "";
  const char* hover = "";
  bool enabled = false;
  bool queued = false;
  int waiting = 0;
};

// Computed once per frame before either layout is drawn, so the wide button and the narrow menu
// show the same label, hover text and enabled state.
Automatch automatch_state(const LauncherModel* m) {
  Automatch a;
  const RecompLauncherCNetplayCallbacks* t = np(m);
  const int state = t ? np_int(m, t->automatch_state) : 0;
  a.queued = state == 1;
  a.waiting = a.queued ? np_int(m, t->queue_waiting) : 0;
  char raw[80];
  if (a.queued) {
    // A negative time counts as 0. There is no hour field: 125 seconds shows as 2:05 and 3700
    // seconds as 61:40.
    const int s = std::max(0, np_int(m, t->queue_seconds));
    std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), s / 60, s % 60);
  } else {
    std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", tr("Automatch"));
  }
  // The raw label starts with an emoji in UTF-8, which has to pass through the sprite conversion
  // before the font can draw it as a glyph.
  emoji_display(raw, a.label, sizeof a.label);
  const bool offered = t && t->automatch_offered && t->automatch_offered(t->user_data) != 0;
  if (!t || !t->automatch_offered)
    a.hover = tr("This build has no automatch support yet");
  else if (!offered)
    a.hover = tr("This lobby server does not offer automatch");
  else if (state == 2 || state == 3)
    a.hover = tr("Answer the match offer to continue");
  else if (a.queued)
    a.hover = a.waiting > 0 ? tr("Others are waiting in this queue - click to leave")
                            : tr("Nobody else is waiting yet - click to leave");
  else
    a.hover = tr("Queue for a match against anyone else waiting");
  // Being queued does not disable the control, since pressing it is how the player leaves. States
  // 2 and 3 do, because a match offer is waiting for its answer.
  a.enabled = offered && state != 2 && state != 3;
  return a;
}

void hover_text(const char* text) {
  // ImGui reports no hover for a disabled item unless this flag is given, and a disabled control
  // is where the explanation matters most. It tests the last item drawn, so call it straight after
  // that item.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void netplay_actions_menu(LauncherModel* m, const Automatch& am) {
  // EndPopup may be called only when BeginPopup returned true, hence the early return. EndChild
  // below has no such condition.
  if (!ImGui::BeginPopup("##np_footer_menu")) return;
  ImGui::BeginChild("##np_footer_list", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
  if (ImGui::Selectable(tr("Host Lobby"))) {
    host_action(m);
    // The entries sit in a child window, which does not carry the popup flag that makes a
    // Selectable close its menu by itself, so each entry closes it explicitly.
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::Selectable(tr("Network Settings"))) {
    network_settings_action(m);
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::Selectable(tr("Refresh"))) {
    np_refresh_lobby_list(m);
    ImGui::CloseCurrentPopup();
  }
  hover_text(tr("Reload server lobbies and rescan LAN/Direct IP"));
  if (m->browse_mode == 1) {
    if (ImGui::Selectable(tr("Join Direct"))) {
      m->direct_dialog_open = 1;
      ImGui::CloseCurrentPopup();
    }
  } else {
    if (ImGui::Selectable(am.label, false, am.enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
      automatch_action(m);
      ImGui::CloseCurrentPopup();
    }
    hover_text(am.hover);
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

}  // namespace

void draw_netplay_footer(LauncherModel* m, const LauncherTheme& th, float x0, float row, float w) {
  const Automatch am = automatch_state(m);
  if (w < kNetplayWideW) {
    ImGui::SetCursorPos(ImVec2(x0, row));
    // The popup is opened and drawn from the same window with the same ID string; both calls must
    // keep matching or the menu would never appear.
    if (ImGui::Button((std::string(tr("Actions")) + "##np_footer").c_str(), ImVec2(160, kPlayH)))
      ImGui::OpenPopup("##np_footer_menu");
    netplay_actions_menu(m, am);
    return;
  }
  ImGui::SetCursorPos(ImVec2(x0, row));
  if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, kPlayH), true, false)) host_action(m);
  ImGui::SetCursorPos(ImVec2(x0 + 200.0f, row));
  if (ImGui::Button(tr("Network Settings"), ImVec2(170, kPlayH))) network_settings_action(m);
  ImGui::SetCursorPos(ImVec2(x0 + 380.0f, row));
  if (ImGui::Button(tr("Refresh"), ImVec2(120, kPlayH))) np_refresh_lobby_list(m);
  hover_text(tr("Reload server lobbies and rescan LAN/Direct IP"));
  // The last button is anchored to the right edge. At the narrowest wide layout, 708, it starts at
  // x0 + 518, leaving 18 pixels after Refresh, which ends at x0 + 500.
  const float right_x = x0 + w - 190.0f;
  ImGui::SetCursorPos(ImVec2(right_x, row));
  if (m->browse_mode == 1) {
    if (ImGui::Button(tr("Join Direct"), ImVec2(190, kPlayH))) m->direct_dialog_open = 1;
    return;
  }
  if (neon_cta("##np_automatch", am.label, ImVec2(190, kPlayH), am.enabled, false)) automatch_action(m);
  hover_text(am.hover);
  if (am.queued) {
    char waiting[48];
    std::snprintf(waiting, sizeof waiting, tr("%d waiting"), am.waiting);
    // Drawn, not laid out: as an item it would reach past the window's content, and the scrollbar that brings
    // would narrow the footer below the width of this layout, which then drops the count, and so on every frame.
    const float tw = ImGui::CalcTextSize(waiting).x;
    const ImVec2 o = ImGui::GetWindowPos();
    // Centres the count under the 190-pixel button, 2 pixels below it: a text 60 pixels wide
    // starts 65 pixels in.
    const ImVec2 at(o.x + right_x + (190.0f - tw) * 0.5f - ImGui::GetScrollX(),
                    o.y + row + kPlayH + 2.0f - ImGui::GetScrollY());
    ImGui::GetWindowDrawList()->AddText(at, th_u32(th.text_dim), waiting);
  }
}

// Tests run in a fixed order and the first match wins, so a player lacking both BIOS and ROM is
// told about the BIOS first. Every path writes a message and returns its number from 1 to 7;
// play_hover relies on 6 meaning that rom_note is not empty.
int footer_play_reason(const LauncherModel* m, char* out, size_t out_size) {
  if (m->bios_label && m->bios_label[0] && launcher_model_bios_missing(m)) {
    std::snprintf(out, out_size, tr("Select the %s first"), m->bios_label);
    return 1;
  }
  if (m->bios_selectable && !m->bios_usable) {
    std::snprintf(out, out_size, "%s", tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    return 2;
  }
  // A size text of "--" counts as no ROM, even when rom_loaded is set.
  if (!m->rom_loaded || std::strcmp(m->rom_size_text, "--") == 0) {
    std::snprintf(out, out_size, tr("Select a valid %s first"), noun(m));
    return 3;
  }
  // Applies only to profiles whose disc_media is 1; for those, verdicts 0 and 3 hold PLAY back
  // although a file is loaded.
  if (m->profile && m->profile->disc_media == 1 && (m->disc_verdict == 0 || m->disc_verdict == 3)) {
    std::snprintf(out, out_size, tr("Select a verified %s first"), noun(m));
    return 4;
  }
  if (m->job_running) {
    std::snprintf(out, out_size, "%s", tr("Wait for the current setup job to finish"));
    return 5;
  }
  if (m->rom_note[0]) {
    char headline[64] = "";
    launcher_model_rom_headline(m, headline, sizeof headline);
    std::snprintf(out, out_size, "%s", headline);
    return 6;
  }
  // The fallback for a disabled PLAY that none of the tests above explains, so the tooltip is
  // never empty.
  std::snprintf(out, out_size, tr("Select a valid %s first"), noun(m));
  return 7;
}

void draw_footer(LauncherModel* m, const LauncherTheme& th, float) {
  const float x0 = ImGui::GetCursorPosX();
  const float top = ImGui::GetCursorPosY();
  const float w = ImGui::GetContentRegionAvail().x;
  draw_rule(th, x0, top, w);
  // The row starts below the 1.5-pixel rule and a 22.25-pixel gap: a footer whose top is at 600
  // has its row at 623.75.
  const float row = top + 1.5f + 22.25f;
  const uint32_t v = m->view;

  if (v == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(x0, row + 6.0f));
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
  } else if (v == 0) {
    const float frame_h = ImGui::GetFrameHeight();
    ImGui::SetCursorPos(ImVec2(x0, row + (kPlayH - frame_h) * 0.5f));
    // The checkbox works on a copy, so a click changes nothing in the settings by itself; the next
    // frame shows whatever the model decided.
    bool shown = m->settings.skip_launcher != 0;
    // The model decides: off at once, on only after the question.
    if (ImGui::Checkbox(tr("Skip launcher on boot"), &shown)) launcher_model_request_skip_toggle(m);
  }

  if (v == 3) {
    draw_netplay_footer(m, th, x0, row, w);
  } else if (v == 7) {
    draw_lobby_footer(m, th, x0, row, w);
  } else {
    bool focus_next = play_shortcut();
    const float play_x = x0 + w - kPlayW;
    const bool quit = m->game_running != 0;
    // NETPLAY gives way to QUIT GAME while a game runs, since both share one slot, and it appears
    // only in views 0 to 2.
    const bool netplay = !quit && m->netplay_available && v <= 2;
    if (quit || netplay) {
      ImGui::SetCursorPos(ImVec2(play_x - 12.0f - kSecondW, row));
      if (ImGui::Button(tr(quit ? "QUIT GAME" : "NETPLAY"), ImVec2(kSecondW, kPlayH))) {
        if (quit)
          m->launch_action = 2;
        else
          launcher_model_set_view(m, 8);
      }
      // The leftmost button takes the shortcut's focus. Clearing the flag keeps PLAY, drawn next,
      // from taking it away in the same frame.
      if (focus_next) {
        focus_last_item();
        focus_next = false;
      }
    }
    if (v != 8) {
      ImGui::SetCursorPos(ImVec2(play_x, row));
      // A missing BIOS alone leaves PLAY enabled, because press_play answers that click with the
      // BIOS prompt.
      const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
      if (neon_cta("##play", tr(quit ? "RESUME" : "PLAY"), ImVec2(kPlayW, kPlayH), enabled, true)) press_play(m);
      ImGui::SetItemDefaultFocus();
      if (focus_next) focus_last_item();
      if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        play_hover(m);
        // A click on the disabled button is read from the mouse directly and opens the setup
        // wizard where setup is available.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_available) m->wizard_open = 1;
      }
    }
  }
  // Ends the content at the row's bottom whichever controls the view drew, so the footer's height
  // does not change between views.
  ImGui::SetCursorPos(ImVec2(x0, row + kPlayH));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}
