// The netplay pages' chats (the lobby's and the server's share one panel), the players online, the player menu and
// the player's own moderation: ignoring and blocking accounts in the launcher core's store, reporting a chat line to
// the server's moderation queue, and telling the server whom the player blocked. Main thread, inside the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"
#include "recomp_moderation.h"

namespace {

// Only `code` goes to report_messages. `label` passes through tr for display, so its wording can
// change without altering what the server receives.
struct Reason {
  const char* code;
  const char* label;
};
// The model keeps the chosen reason as an index into this table, so reordering entries changes
// what a stored index means. Entry 0 is both the starting choice of a new report and the fallback
// for an index out of range.
constexpr Reason kReasons[] = {{"harassment", "Harassment"},         {"hate_speech", "Hate speech"},
                               {"threats", "Threats"},               {"sexual_content", "Sexual content"},
                               {"spam", "Spam"},                     {"cheating_claim", "Cheating claim"},
                               {"other", "Something else"}};
constexpr int kReasonCount = int(sizeof kReasons / sizeof kReasons[0]);

// Applies to the item drawn just before the call, so nothing may be drawn in between. The flag
// lets a greyed-out entry explain itself too, as Ignore Player does for someone already blocked.
void hover(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Only the space character counts: the text sent is what the player typed between them.
std::string trim_spaces(const char* s) {
  const char* b = s;
  while (*b == ' ') ++b;
  // The search for the end starts at the terminator and stops at `b`, so text made only of spaces
  // gives an empty string instead of running back past its start. "  hi " becomes "hi".
  const char* e = b + std::strlen(b);
  while (e > b && e[-1] == ' ') --e;
  return std::string(b, e);
}

}  // namespace

// `input` must hold at least 256 bytes, the size given to the text field below. `seen` and
// `refocus` belong to the caller because they carry state from one frame to the next: the serial
// last scrolled to, and a request to focus the field again.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const ChatPanelText& text,
                     char* input, uint32_t* seen, uint8_t* refocus) {
  // Two panels may be drawn with the same inner names such as "chat_log" and "##chat_edit"; the
  // panel's own id keeps their ImGui state apart.
  ImGui::PushID(text.id);
  ImGui::TextColored(th_color(th.accent), "%s", tr(text.title));
  ImGui::Spacing();
  // Leaves room under the log for the input row, but never shrinks the log below 80. With 300
  // available and a frame height of 20 the log gets 270; with 90 available the sum gives 60 and
  // the log stays at 80.
  const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f));
  ImGui::BeginChild("chat_log", ImVec2(0.0f, log_h), true);
  ImGui::PushTextWrapPos(0.0f);
  const int count = io.count ? io.count(io.user) : 0;
  uint32_t last = 0;
  if (count < 1) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr(text.empty));
  } else {
    for (int i = 0; i < count; ++i) {
      RecompLauncherCNetplayChatLine line{};
      if (!io.get || !io.get(io.user, i, &line)) continue;
      // These are fixed-size arrays filled by a callback. Ending each at its last byte keeps the
      // string reads below inside the array even when a value fills it completely.
      line.text[sizeof line.text - 1] = line.name[sizeof line.name - 1] = '\0';
      line.account_id[sizeof line.account_id - 1] = line.message_id[sizeof line.message_id - 1] = '\0';
      // Taken before the ignore check, so a hidden line still counts as the newest one. It must
      // stay a serial and not the index `i`, which need not change when a new line arrives in a
      // log of constant length.
      last = uint32_t(line.serial);
      char shown[640];
      if (line.is_system) {
        emoji_display(line.text, shown, sizeof shown);
        ImGui::TextColored(th_color(th.text_dim), "%s", shown);
        continue;
      }
      // Skipped before PushID, so the ID stack stays balanced. The player's own lines are never
      // filtered, and system lines have already been drawn above.
      if (!line.is_self && recomp_moderation_is_ignored(line.account_id)) continue;
      char name[128];
      emoji_display(line.name[0] ? line.name : "?", name, sizeof name);
      // Every row opens its menu under the same "##player_menu" name; the index makes each one a
      // separate popup.
      ImGui::PushID(i);
      ImGui::TextColored(th_color(line.is_self ? th.green : th.accent_alt), "%s", name);
      // The menu attaches to the last item drawn, so this has to come straight after the name and
      // before SameLine and the message text.
      if (!line.is_self) np_player_menu(m, th, line.account_id, line.name, line.message_id);
      ImGui::SameLine();
      emoji_display(line.text, shown, sizeof shown);
      ImGui::TextUnformatted(shown);
      ImGui::PopID();
    }
  }
  // Scrolls only in a frame where the newest serial changed, so the player can scroll back and
  // read while nothing arrives. An emptied log gives 0, which resets the remembered serial. The
  // call must stay inside the child window, whose scroll position it sets.
  if (last != *seen) {
    ImGui::SetScrollHereY(1.0f);
    *seen = last;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  // 72 is the width of the Send button and 8 the gap before it; both appear again below and have
  // to change together with this line.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72.0f - 8.0f);
  // Focus goes to the next widget submitted, so this must come directly before the text field. The
  // request was left by Enter in an earlier frame and is used once.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = 0;
  }
  bool send = ImGui::InputTextWithHint("##chat_edit", tr(text.hint), input, 256,
                                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                       emoji_input_callback);
  // Set for Enter only, whatever becomes of the message, so the player can keep typing. Clicking
  // Send does not ask for focus.
  if (send) *refocus = 1;
  ImGui::SameLine(0.0f, 8.0f);
  // `|=` evaluates the button even when Enter was already pressed; a short-circuiting form would
  // leave the button out of that frame.
  send |= ImGui::Button(tr("Send"), ImVec2(72.0f, 0.0f));
  if (send) {
    const std::string typed = trim_spaces(input);
    if (!typed.empty() && io.send) {
      char plain[kEmojiTextMax];
      // The field holds display characters that stand for sprites of this process only, so they
      // are turned back into the original sequences before the text leaves.
      emoji_restore(typed.c_str(), plain);
      // Zero means accepted, and only then is the field cleared. After a failure the text stays
      // for another try and the reason goes to the page's status line.
      if (io.send(io.user, plain) == 0)
        input[0] = '\0';
      else
        launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status, tr(text.failure));
    }
  }
  ImGui::PopID();
}

void np_draw_server_chat(LauncherModel* m, const LauncherTheme& th, float width) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  ImGui::BeginChild("netplay_server_chat", ImVec2(width, 230.0f), false);
  // Both structs are filled by position, so these values must follow the order in which the fields
  // are declared.
  const ChatPanelIo io{t->user_data, t->server_chat_send, t->server_chat_count, t->server_chat_get};
  const ChatPanelText text{"server_chat", "SERVER CHAT",
                           "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                           "you are here.",
                           "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now."};
  draw_chat_panel(m, th, io, text, m->server_chat_input, &m->server_chat_seen, &m->server_chat_refocus);
  ImGui::EndChild();
}

void np_draw_players_online(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  const int n = np_ask(m, t->online_count);
  ImGui::TextColored(th_color(th.accent), "%s", tr("PLAYERS ONLINE"));
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "%d", n);
  hover(tr("Players on the lobby server for this game."));
  ImGui::Spacing();
  // Returns before the style variable is pushed, so the push and pop below stay paired.
  if (n < 1) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Nobody else is online for this game."));
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
  if (ImGui::BeginTable("##netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
    for (int i = 0; i < n; ++i) {
      RecompLauncherCNetplayPresence p{};
      if (!t->online_get || !t->online_get(t->user_data, i, &p)) continue;
      p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = p.where[sizeof p.where - 1] = '\0';
      p.country[sizeof p.country - 1] = '\0';
      // Blocked players drop out of the list, while ignored ones stay and get a mark. The number
      // in the heading is the service's count, taken before this filter.
      if (!p.is_self && recomp_moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26.0f);
      ImGui::TableNextColumn();
      // Centres the text in the 26-high row; the 3 is the vertical cell padding pushed above. A
      // line height of 14 gives (26 - 14) * 0.5 - 3 = 3 below the cursor. The second column reuses
      // the value so that both texts line up.
      const float text_y = ImGui::GetCursorPosY() + (26.0f - ImGui::GetTextLineHeight()) * 0.5f - 3.0f;
      ImGui::SetCursorPosY(text_y);
      np_draw_country_flag(th, p.country);
      char name[96];
      emoji_display(p.name[0] ? p.name : tr("Player"), name, sizeof name);
      if (p.is_self) {
        ImGui::TextColored(th_color(th.accent), "%s", name);
        ImGui::SameLine();
        ImGui::TextColored(th_color(th.text_dim), "%s", tr("(you)"));
      } else {
        ImGui::TextUnformatted(name);
        // No message id is passed because a presence row has no chat line behind it, which leaves
        // Report Message out of the menu.
        np_player_menu(m, th, p.account_id, p.name, nullptr);
        if (recomp_moderation_is_ignored(p.account_id)) {
          ImGui::SameLine();
          ImGui::TextColored(th_color(th.text_dim), "%s", tr("(ignored)"));
        }
      }
      ImGui::TableNextColumn();
      ImGui::SetCursorPosY(text_y);
      if (!p.in_lobby) {
        ImGui::TextColored(th_color(th.text_dim), "%s", tr("Browsing"));
      } else {
        ImGui::TextColored(th_color(p.hosting ? th.green : th.text), "%s", tr(p.hosting ? "Hosting" : "In lobby"));
        if (p.where[0] && ImGui::IsItemHovered()) {
          char where[128];
          emoji_display(p.where, where, sizeof where);
          ImGui::SetTooltip("%s", where);
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Call right after drawing the player's name and inside an ID scope unique to the row, since the
// popup binds to the last item. It draws nothing unless browse_mode is 2 and the popup is open.
// `name` and `message_id` may be null; a null or empty `account` gives only an explanation, as
// moderation is keyed by account.
void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account, const char* name,
                    const char* message_id) {
  if (m->browse_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  char shown[96];
  emoji_display(name && name[0] ? name : tr("Player"), shown, sizeof shown);
  ImGui::TextColored(th_color(th.text_dim), "%s", shown);
  ImGui::Separator();
  if (!account || !account[0]) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Signed-out players cannot be ignored:"));
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("there is no account to remember."));
    ImGui::EndPopup();
    return;
  }
  // 0 is neither, 1 is ignored and 2 is blocked. One level is stored per account, so the two
  // states replace each other and never add up.
  const int level = recomp_moderation_level(account);
  // Toggles between 0 and 1, and is ticked but disabled at 2, so a block cannot be lowered by way
  // of this entry.
  if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, level != 2))
    recomp_moderation_set(account, name, level == 0 ? 1 : 0);
  hover(level == 2 ? tr("Already blocked, which includes this")
                   : tr("Hide their chat. They can still be in your lobby."));
  // Unblocking goes to 0 and not back to an earlier ignore: a player ignored at 1, then blocked at
  // 2, ends at 0 when unblocked.
  if (ImGui::MenuItem(tr("Block Player"), nullptr, level == 2)) recomp_moderation_set(account, name, level == 2 ? 0 : 2);
  hover(tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (message_id && message_id[0] && t && t->report_messages) {
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Report Message..."))) {
      // The dialog is drawn later and over many frames, while these pointers may refer to a row's
      // local copy, so the id and name are copied into the model. Note, reason and error are reset
      // so that nothing carries over from an earlier report.
      launcher_copy_utf8(m->report_message_id, sizeof m->report_message_id, message_id);
      launcher_copy_utf8(m->report_name, sizeof m->report_name, name && name[0] ? name : tr("Player"));
      m->report_note[0] = '\0';
      m->report_reason = 0;
      m->report_error[0] = '\0';
      m->report_dialog_open = 1;
    }
    hover(tr("Send this line to the server's moderation queue. The server records what IT relayed, not text from "
             "here."));
  }
  ImGui::Separator();
  if (ImGui::MenuItem(tr("Moderation list..."))) m->moderation_dialog_open = 1;
  ImGui::EndPopup();
}

// Meant to be called repeatedly: it sends the block list only on a new connection or after a
// change. The statics remember what was last sent, so there is one such memory for the whole
// program.
void np_push_blocks(LauncherModel* m) {
  static char s_last[10496];
  static bool s_was_connected = false;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t || !t->set_blocked_accounts) return;
  // Forgetting the connection here makes the next one send the list again, even if it has not
  // changed, because the comparison below counts only while connected.
  if (!t->is_connected || !t->is_connected(t->user_data)) {
    s_was_connected = false;
    return;
  }
  char list[10496];
  recomp_moderation_blocked_list(list, sizeof list);
  if (s_was_connected && std::strcmp(list, s_last) == 0) return;
  // Copies the full array, so `list` and `s_last` must keep the same size.
  std::memcpy(s_last, list, sizeof s_last);
  s_was_connected = true;
  t->set_blocked_accounts(t->user_data, list);
}

void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!np_begin_modal(tr("Ignored & Blocked"), &m->moderation_dialog_open, 520.0f)) return;
  const int count = recomp_moderation_count();
  if (count <= 0) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Nobody is ignored or blocked."));
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Right-click a player's name to add one."));
  } else {
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
    ImGui::Spacing();
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90.0f);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      for (int i = 0; i < count; ++i) {
        char id[40], label[64];
        int level = 0;
        // A failed read skips the row before PushID and TableNextRow, leaving neither an unmatched
        // ID nor an empty row.
        if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char shown[128];
        emoji_display(label[0] ? label : tr("(unknown)"), shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        if (level == 2)
          ImGui::TextColored(th_color(th.amber), "%s", tr("Blocked"));
        else
          ImGui::TextColored(th_color(th.text_dim), "%s", tr("Ignored"));
        ImGui::TableNextColumn();
        const bool removed = ImGui::Button(tr("Remove"), ImVec2(84.0f, 0.0f));
        // Popped before the removal is handled, because the break below would otherwise leave the
        // ID on the stack.
        ImGui::PopID();
        // The list shifts under a removal: the rest waits for the next frame.
        if (removed) {
          recomp_moderation_set(id, label, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  ImGui::Spacing();
  np_end_modal(&m->moderation_dialog_open, ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f)));
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!np_begin_modal(tr("Report Message"), &m->report_dialog_open, 520.0f)) return;
  char name[128];
  emoji_display(m->report_name, name, sizeof name);
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Reporting a message from"));
  ImGui::TextUnformatted(name);
  ImGui::Spacing();
  // The index is used on kReasons just below and again when sending, so a value outside the table
  // is brought back to 0 first.
  if (m->report_reason < 0 || m->report_reason >= kReasonCount) m->report_reason = 0;
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Reason"));
  if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->report_reason].label))) {
    for (int i = 0; i < kReasonCount; ++i)
      if (ImGui::Selectable(tr(kReasons[i].label), i == m->report_reason)) m->report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Anything to add (optional)"));
  ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->report_note,
                           sizeof m->report_note);
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 490.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     tr("The server already has the message and records its own copy, along with a little of the "
                        "conversation around it. Nothing is sent from here except the reason and your note."));
  ImGui::PopTextWrapPos();
  if (m->report_error[0]) ImGui::TextColored(th_color(th.amber), "%s", m->report_error);
  bool close = ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f));
  ImGui::SameLine();
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  const bool can = t && t->report_messages && m->report_message_id[0];
  ImGui::BeginDisabled(!can);
  // The button is drawn in every frame, but a report needs the callback and a message id, and
  // Cancel wins if both fire.
  if (ImGui::Button(tr("Send Report"), ImVec2(150.0f, 0.0f)) && can && !close) {
    const char* ids[1] = {m->report_message_id};
    // Sends one message id with the reason's code and the note. Zero closes the dialog and reports
    // on the page's status line; anything else keeps it open with the note intact and shows the
    // error inside it from the next frame.
    if (t->report_messages(t->user_data, ids, 1, kReasons[m->report_reason].code, m->report_note) == 0) {
      launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status, tr("Report sent to the moderation queue."));
      close = true;
    } else {
      launcher_copy_utf8(m->report_error, sizeof m->report_error,
                         tr("Could not send the report. Are you still connected?"));
    }
  }
  ImGui::EndDisabled();
  np_end_modal(&m->report_dialog_open, close);
}
