// Views 8 and 9: how to play (LAN / Direct IP or the lobby server) and the sign-in page, with the player-name button
// of the netplay header and the Player Name dialog. The sign-in itself lies behind the netplay table; these pages
// only show its states. Main thread, inside the frame loop.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"

namespace {

// Draws the netplay mode choice, the sign-in page and the player-name dialog, and moves the model
// between views. The sign-in state is asked of the callback table again on each drawn frame: 1 is
// waiting, 2 is signed in, 3 is failed. The mode page leads to view 3 with browse_mode 1 for LAN
// or 2 for online, or to view 9 when sign-in is offered but not done. View 9 moves on to view 3
// once the state is 2. The name button and its dialog share name_edit, name_error and
// name_dialog_open in the model.
constexpr double kQuietSigninCheck = 5.0;  // seconds the Online card waits for a saved sign-in
// Seconds the sign-in page stays in the waiting state before it shows the Retry button.
constexpr double kSigninRetryAfter = 10.0;

// A null table, an empty slot and a null result all become "", so callers can test the first
// character without a null check.
const char* slot_text(const RecompLauncherCNetplayCallbacks* t, const char* (*fn)(void*)) {
  const char* s = t && fn ? fn(t->user_data) : nullptr;
  return s ? s : "";
}

}  // namespace

// Null unless netplay_available is exactly 1, even if a table pointer is set. Callers must test
// the result before they read a slot from it.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
  return m && m->netplay_available == 1 ? m->netplay : nullptr;
}

// A missing table or slot answers 0, which the sign-in pages treat as neither waiting, signed in
// nor failed.
int np_ask(const LauncherModel* m, int (*fn)(void*)) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  return t && fn ? fn(t->user_data) : 0;
}

double np_now() { return ImGui::GetTime(); }

// Empty unless the state is 2, so a name that the table still holds during a wait or after a
// failure is not shown as signed in.
const char* np_signed_in_name(const LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t || np_ask(m, t->signin_state) != 2) return "";
  return slot_text(t, t->account_name);
}

// The offer counts only if the slots to start a sign-in and to read its state are there too;
// otherwise the Online card would lead to a page that can do nothing.
bool np_signin_offered(const LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  return t && t->signin_offered && t->start_signin && t->signin_state && t->signin_offered(t->user_data) != 0;
}

// Shared by the Online card and the sign-in page. Clearing lobbies_requested and setting the
// status come before the view change, so view 3 starts without the state of an earlier visit.
void np_go_online(LauncherModel* m) {
  m->browse_mode = 2;
  m->lobbies_requested = 0;
  launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status, tr("Connecting to lobby server\xE2\x80\xA6"));
  launcher_model_set_view(m, 3);
}

// The invisible button comes first because the colours depend on its hover and focus state; the
// box and texts are then painted over it through the draw list, which does not move the layout
// cursor. The return value is true only on the frame of the click.
bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* body, float width,
                  bool primary) {
  // Both cards use the label "##card", so the pushed id is what keeps their ImGui ids apart.
  ImGui::PushID(id);
  const ImVec2 top = ImGui::GetCursorPos();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150.0f));
  const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  const ImVec2 p1(p0.x + width, p0.y + 150.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, p1, th_u32(lit ? th.hover : th.panel_bg), 10.0f);
  dl->AddRect(p0, p1, th_u32(lit ? (primary ? th.accent_alt : th.cyan) : th.border), 10.0f, 0, lit ? 2.0f : 1.0f);
  dl->AddText(ImVec2(p0.x + 20.0f, p0.y + 18.0f), th_u32(primary ? th.accent : th.text), title);
  // The body starts 20 from the left edge and wraps at width - 48, which leaves 28 free on the
  // right: a 420 wide card gets 372 of text.
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p0.x + 20.0f, p0.y + 50.0f), th_u32(th.text_dim), body,
              nullptr, width - 48.0f);
  // Puts the cursor 14 below the card whatever the item spacing of the style is.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 150.0f + 14.0f));
  ImGui::PopID();
  return clicked;
}

void draw_netplay_view_combo(LauncherModel* m) {
  // With one view or none there is nothing to choose, so the combo is left out.
  if (m->netplay_view_count <= 1 || !m->netplay_view_labels) return;
  int sel = m->settings.netplay_view;
  // A stored index outside the list gives a blank preview and is kept until the player picks an
  // entry.
  const char* preview = sel >= 0 && sel < m->netplay_view_count ? m->netplay_view_labels[sel] : "";
  ImGui::SetNextItemWidth(220.0f);
  if (ImGui::BeginCombo((std::string(tr("Your display")) + "##netplay_view").c_str(), preview ? preview : "")) {
    for (int i = 0; i < m->netplay_view_count; ++i)
      if (ImGui::Selectable(m->netplay_view_labels[i] ? m->netplay_view_labels[i] : "", i == sel))
        m->settings.netplay_view = i;
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Only changes your view. Other players can use a different size."));
}

void draw_netplay_mode_choice(LauncherModel* m, const LauncherTheme& th) {
  // Start time of the current wait for a saved sign-in, with 0 meaning that no wait is being
  // timed.
  static double quiet_signin_since = 0.0;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  draw_netplay_view_combo(m);
  // Runs before the state is read below, so a change made by the pump shows in this same frame.
  if (t->pump) t->pump(t->user_data);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Two cards and the 24 gap must fit side by side. At 1000 available each is 420, together 864;
  // at 630 each is (630 - 30) / 2 = 300, together 624.
  const float w = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
  ImGui::TextColored(th_color(th.accent), "%s", tr("NETPLAY"));
  ImGui::Spacing();
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     tr("How do you want to play? You can change this any time by coming back here."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 18.0f));
  // Both cards and the status line are placed from this point, since each card moves the cursor
  // below itself.
  const ImVec2 top = ImGui::GetCursorPos();
  if (np_mode_card(th, "lan", tr("LAN / Direct IP"),
                   tr("Play with someone on your network, or connect straight to an address they give you. No "
                      "account, no lobby server."),
                   w, false)) {
    m->browse_mode = 1;
    m->lobbies_requested = 0;
    m->netplay_status[0] = '\0';
    launcher_model_set_view(m, 3);
    // The view has changed, so the rest of this page is not drawn or evaluated in this frame.
    return;
  }
  const bool offered = np_signin_offered(m);
  const int state = np_ask(m, t->signin_state);
  const double now = np_now();
  bool checking = false;
  const char* signin_body = tr("Find players on the lobby server. Sign in with Discord so your name is yours across "
                               "sessions.");
  if (offered && state == 1) {
    if (quiet_signin_since == 0.0) quiet_signin_since = now;
    // If the wait began at 12.0, the card is held back up to 17.0. After that it can be clicked
    // although the state is still 1, so a slow check cannot block the page.
    checking = now - quiet_signin_since <= kQuietSigninCheck;
  } else {
    quiet_signin_since = 0.0;
  }
  const char* body = !offered ? tr("Find players on the lobby server. This server does not offer sign-in, so you "
                                   "will play as a guest.")
                     : checking ? tr("Checking your saved sign-in\xE2\x80\xA6")
                                : signin_body;
  ImGui::SetCursorPos(ImVec2(top.x + w + 24.0f, top.y));
  ImGui::BeginDisabled(checking);
  const bool online = np_mode_card(th, "online", tr("Online Netplay"), body, w, true);
  ImGui::EndDisabled();
  if (online && !checking) {
    // Anything but state 2 goes to the sign-in page when one is offered. Without an offer the
    // player goes straight to the lobby as a guest.
    if (offered && state != 2)
      launcher_model_set_view(m, 9);
    else
      np_go_online(m);
    return;
  }
  // 190 below the top of the cards, that is 40 under their 150 height.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
  if (offered && state == 1) {
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       checking ? tr("Checking your saved sign-in\xE2\x80\xA6")
                                : tr("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
  } else if (offered && state == 3) {
    const char* err = slot_text(t, t->signin_error);
    ImGui::TextColored(th_color(th.amber), tr("Not signed in%s%s"), err[0] ? " \xE2\x80\x94 " : "", err);
  } else if (offered && state == 2) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Signed in as"));
    ImGui::SameLine();
    char name[128];
    emoji_display(slot_text(t, t->account_name), name, sizeof name);
    ImGui::TextColored(th_color(th.green), "%s", name);
  }
}

void draw_netplay_signin(LauncherModel* m, const LauncherTheme& th) {
  static double s_signin_waiting_since = 0.0;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  if (t->pump) t->pump(t->user_data);
  const int state = np_ask(m, t->signin_state);
  // The way off this page after a successful sign-in: no click is needed, because the state is
  // read on each frame.
  if (state == 2) {
    np_go_online(m);
    return;
  }
  ImGui::TextColored(th_color(th.accent), "%s", tr("SIGN IN"));
  ImGui::Spacing();
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(tr("Signing in with Discord gives you a name that is yours across sessions and devices, on "
                            "this server and any other that uses it."));
  ImGui::Spacing();
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     tr("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back "
                        "and pick those to play without signing in."));
  ImGui::Dummy(ImVec2(0.0f, 16.0f));
  if (state == 1) {
    const double now = np_now();
    if (s_signin_waiting_since == 0.0) s_signin_waiting_since = now;
    ImGui::TextColored(th_color(th.accent), "%s", tr("Waiting for Discord\xE2\x80\xA6"));
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("Finish signing in on the page that opened in your browser. This screen will move on by "
                          "itself."));
    if (now - s_signin_waiting_since > kSigninRetryAfter) {
      ImGui::Spacing();
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
      ImGui::Spacing();
      if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240.0f, 36.0f))) {
        // Restarts the timer, so the Retry button hides for another ten seconds instead of
        // inviting repeated clicks.
        s_signin_waiting_since = now;
        if (t->start_signin) t->start_signin(t->user_data);
      }
    }
  } else {
    s_signin_waiting_since = 0.0;
    if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240.0f, 40.0f)) && t->start_signin)
      t->start_signin(t->user_data);
    const char* err = slot_text(t, t->signin_error);
    if (state == 3 && err[0]) ImGui::TextColored(th_color(th.amber), "%s", err);
  }
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  if (ImGui::Button(tr("Back"), ImVec2(120.0f, 34.0f))) launcher_model_set_view(m, 8);
}

void draw_player_name_button(LauncherModel* m, const LauncherTheme& th, float x, float y) {
  (void)th;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  // The signed-in name wins over the local one, and the prompt text appears only when both are
  // empty.
  const char* account = np_signed_in_name(m);
  const char* raw = account[0] ? account : m->netplay_name[0] ? m->netplay_name : tr("Set player name");
  char label[96];
  emoji_display(raw, label, sizeof label);
  ImGui::SetCursorPos(ImVec2(x, y));  // the shell's navigation row, already 6 below the title line
  if (ImGui::Button((std::string(label) + "##player_name_button").c_str(), ImVec2(170.0f, 34.0f))) {
    // Filled from the stored name and not from the label, so neither the prompt text nor the
    // display form made by emoji_display can end up being saved.
    launcher_copy_utf8(m->name_edit, sizeof m->name_edit, account[0] ? account : m->netplay_name);
    m->name_error[0] = '\0';
    m->name_dialog_open = 1;
  }
}

void draw_player_name_modal(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  // Once the modal has begun, the code must run through to np_end_modal at the bottom, so there is
  // no early return after this line.
  if (!t || !np_begin_modal(tr("Player Name"), &m->name_dialog_open)) return;
  const bool offered = t->signin_state && t->signin_offered && t->signin_offered(t->user_data) != 0;
  const int state = np_ask(m, t->signin_state);
  const bool signed_in = state == 2;
  const char* account = signed_in ? slot_text(t, t->account_name) : "";
  if (offered) {
    if (signed_in) {
      ImGui::TextColored(th_color(th.text_dim), "%s", tr("Signed in as"));
      ImGui::SameLine();
      char name[128];
      emoji_display(account[0] ? account : tr("Signed in"), name, sizeof name);
      ImGui::TextColored(th_color(th.green), "%s", name);
      const char* handle = slot_text(t, t->account_handle);
      if (handle[0]) {
        ImGui::SameLine();
        ImGui::TextColored(th_color(th.text_dim), "@%s", handle);
      }
      if (ImGui::Button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
        if (t->sign_out) t->sign_out(t->user_data);
        m->name_error[0] = '\0';
      }
    } else if (state == 1) {
      ImGui::TextColored(th_color(th.accent), "%s", tr("Waiting for Discord\xE2\x80\xA6"));
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         tr("Finish signing in on the page that opened in your browser, then come back here."));
      ImGui::PopTextWrapPos();
    } else {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you "
                            "can play as a guest."));
      ImGui::PopTextWrapPos();
      if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f))) {
        // start_signin returns 0 on success. Another value puts its error text, or a general one,
        // into name_error, which is shown under the name field.
        if (!t->start_signin || t->start_signin(t->user_data) == 0) {
          m->name_error[0] = '\0';
        } else {
          const char* err = slot_text(t, t->signin_error);
          launcher_copy_utf8(m->name_error, sizeof m->name_error, err[0] ? err : tr("Could not start the sign-in."));
        }
      }
      const char* err = slot_text(t, t->signin_error);
      if (state == 3 && err[0]) ImGui::TextColored(th_color(th.amber), "%s", err);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     signed_in ? tr("Display name (other players see this)") : tr("Player name"));
  ImGui::SetNextItemWidth(320.0f);
  bool save = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                               ImGuiInputTextFlags_EnterReturnsTrue);
  // Refers to the last item, so it must directly follow the InputText. Typing removes the old
  // refusal at once.
  if (ImGui::IsItemEdited())
    m->name_error[0] = '\0';
  else if (m->name_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextColored(th_color(th.amber), "%s", m->name_error);
    ImGui::PopTextWrapPos();
  }
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    if (signed_in && account[0]) {
      launcher_copy_utf8(m->name_edit, sizeof m->name_edit, account);
    } else {
      // A guest's cancel restores the stored name. With no stored name, name_prompted is cleared
      // and the launcher leaves for view 0 rather than going on nameless.
      launcher_copy_utf8(m->name_edit, sizeof m->name_edit, m->netplay_name);
      if (!m->netplay_name[0]) {
        m->name_prompted = 0;
        launcher_model_set_view(m, 0);
      }
    }
    close = true;
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->name_edit[0]);
  save |= ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  // The empty check is repeated because Enter in the text field sets save without going through
  // the disabled button. A cancel in the same frame wins.
  if (save && m->name_edit[0] && !close) {
    const char* refused = tr("That name can't be used. Please pick another one.");
    // A nonzero result means refused: close stays false, so the dialog remains open with the
    // message. Without this slot the name is accepted here.
    if (t->name_rejected && t->name_rejected(t->user_data, m->name_edit)) {
      launcher_copy_utf8(m->name_error, sizeof m->name_error, refused);
    } else if (signed_in) {
      // When signed in, the name goes to the account and netplay_name is left alone, so the guest
      // name survives a later sign-out.
      if (t->set_display_name && t->set_display_name(t->user_data, m->name_edit)) {
        launcher_copy_utf8(m->name_error, sizeof m->name_error, refused);
      } else {
        if (t->set_player_name) t->set_player_name(t->user_data, m->name_edit);
        close = true;
      }
    } else {
      char old[96];
      // Must be built before netplay_name is overwritten, as it is the default lobby name made
      // from the previous player name.
      std::snprintf(old, sizeof old, tr("%s's Lobby"), m->netplay_name);
      launcher_copy_utf8(m->netplay_name, sizeof m->netplay_name, m->name_edit);
      // Only an empty or default lobby name follows the rename. Going from Ann to Bob turns "Ann's
      // Lobby" into "Bob's Lobby", while "Friday Game" stays.
      if (!m->host_lobby_name[0] || std::strcmp(m->host_lobby_name, old) == 0)
        std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, tr("%s's Lobby"),
                      account[0] ? account : m->netplay_name);
      if (t->set_player_name) t->set_player_name(t->user_data, m->netplay_name);
      close = true;
    }
  }
  if (close) m->name_error[0] = '\0';
  np_end_modal(&m->name_dialog_open, close);
}
