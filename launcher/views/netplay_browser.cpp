// View 3: the lobby list of the lobby server (online) or of the local network (LAN / Direct IP), with the players
// online and the server chat beside and under it; joining by row, by password or by address; the network settings
// file; the automatch dialogs; and the netplay dialogs in the shell's order. Main thread, inside the frame loop.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"
#include "launcher_netports.h"
#include "platform/plat_file.h"

namespace {

// Messages longer than netplay_status are cut to fit by the bounded copy. The page and the join
// dialogs print this same field, so a later message replaces an earlier one wherever it came from.
void set_status(LauncherModel* m, const char* text) {
  launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status, text);
}

bool status_connecting(const LauncherModel* m) { return std::strncmp(m->netplay_status, "Connecting", 10) == 0; }

// This player's UDP bind for a join; false with the status set when no port near 7778 is free.
bool guest_bind(LauncherModel* m, char* bind, size_t size) {
  // Zero means bind now holds the local address to hand to join_lobby. Callers must stop on false
  // and leave the message set here in place.
  if (launcher_udp_prepare_guest_bind(bind, size) == 0) return true;
  set_status(m, tr("No free UDP port near 7778. Try again."));
  return false;
}

void joined_row(LauncherModel* m, const RecompLauncherCNetplayLobby& row, bool clear_online) {
  if (std::strncmp(row.id, "lan:", 4) == 0) {
    m->lan_room = 1;
    launcher_copy_utf8(m->room_endpoint, sizeof m->room_endpoint, row.id + 4);
  } else if (clear_online) {
    m->lan_room = 0;
    m->room_endpoint[0] = '\0';
  }
  // A row that reports fewer than 2 players, for example 0 from a zeroed struct, is not taken as a
  // room size. The model's own limit is used instead, chosen by whether the id is a LAN one.
  m->room_max_players = row.max_players >= 2
                            ? row.max_players
                            : launcher_model_netplay_room_max_players(m, std::strncmp(row.id, "lan:", 4) == 0);
}

// Shared by the refresh, the connect entry point and the saving of a new server URL. A null
// callback table makes it a no-op, and each callback is tested before use because a table may
// leave entries empty.
void reconnect_online(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  // The name goes in before connect is called, so it is already set when a connection starts.
  if (m->netplay_name[0] && t->set_player_name) t->set_player_name(t->user_data, m->netplay_name);
  // Both states are read before connect, so the message at the end reflects how things stood on
  // entry. Calling this again during an attempt does not start a second one, but still asks for
  // the list.
  const bool connected = np_ask(m, t->is_connected) != 0, busy = np_ask(m, t->is_connecting) != 0;
  if (!connected && !busy && t->connect) t->connect(t->user_data);
  if (t->refresh_lobbies) t->refresh_lobbies(t->user_data);
  // draw_netplay tests this each frame and requests the list while it is 0. Setting it here keeps
  // the page from asking again on every frame.
  m->lobbies_requested = 1;
  if (!connected) set_status(m, tr("Connecting to lobby server\xE2\x80\xA6"));
}

void lobby_rows(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t) {
  // The vertical padding of 3 is built into the row arithmetic below: pad_y subtracts it and the
  // selectable is 6 shorter than the row. Change them together. The pushed style must also be
  // popped on the early return.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  if (!ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::PopStyleVar();
    return;
  }
  ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
  ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82.0f);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
  ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80.0f);
  ImGui::TableHeadersRow();
  const float row_h = 32.0f;
  // Centres a line of text in the row, less the 3 pixels the cell padding already adds. With a
  // 16-pixel text line this is (32 - 16) * 0.5 - 3 = 5.
  const float pad_y = (row_h - ImGui::GetTextLineHeight()) * 0.5f - 3.0f;
  const int n = np_ask(m, t->lobby_count);
  if (n < 1 || !t->lobby_get) {
    ImGui::TableNextRow(0, row_h);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad_y);
    ImGui::TextUnformatted(tr("No lobbies yet - host one."));
    // The message filled the first of five columns; these four steps walk through the rest of the
    // row.
    for (int c = 0; c < 4; ++c) ImGui::TableNextColumn();
  }
  for (int i = 0; i < n && t->lobby_get; ++i) {
    RecompLauncherCNetplayLobby row{};
    // A row that can't be read is skipped without ending the loop. The index i stays the
    // callback's index, so selected_lobby still names the right lobby after a gap.
    if (!t->lobby_get(t->user_data, i, &row)) continue;
    // The callback fills fixed-size arrays, so the last byte of each is forced to zero before they
    // are used as C strings.
    row.id[sizeof row.id - 1] = row.name[sizeof row.name - 1] = row.country[sizeof row.country - 1] = '\0';
    ImGui::PushID(i);
    ImGui::TableNextRow(0, row_h);
    ImGui::TableNextColumn();
    // The selectable moves the cursor down, so the cell's top is remembered and each later item in
    // the row is placed from it.
    const float y = ImGui::GetCursorPosY();
    // The hit area spans the whole row, and item overlap is allowed so that the Join button drawn
    // over it later can still take the click. The label is the same for each row; PushID(i) keeps
    // the ids apart.
    if (ImGui::Selectable("##lobby_row", i == m->selected_lobby,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0.0f, row_h - 6.0f))) {
      // The selection must be stored before the double-click check, because np_join_selected takes
      // no row and reads selected_lobby.
      m->selected_lobby = i;
      m->netplay_status[0] = '\0';
      if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
    }
    ImGui::SetCursorPosY(y + pad_y);
    np_draw_country_flag(th, row.country);
    char name[192];
    emoji_display(row.name[0] ? row.name : tr("Unnamed lobby"), name, sizeof name);
    const char* suffix = row.kind == 1 ? (row.locked ? "  [VAR-Uvuv] [locked]" : "  [VAR-Uvuv]")
                                       : (row.locked ? "  [locked]" : "");
    ImGui::Text("%s%s", name, suffix);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(y + pad_y);
    ImGui::Text("%d/%d", row.players, row.max_players);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(y + pad_y);
    // A lobby that allows spectators but has a capacity below 1 also shows "No", rather than a
    // count such as "0/0".
    if (!row.spectators_allowed || row.spectator_capacity < 1)
      ImGui::TextColored(th_color(th.text_dim), "%s", tr("No"));
    else
      ImGui::Text("%d/%d", row.spectators, row.spectator_capacity);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(y + pad_y);
    // A negative latency means there is no figure and shows a dash. A value of 40 shows as "~40
    // ms" when estimated and "40 ms" when not.
    if (row.latency_ms < 0)
      ImGui::TextColored(th_color(th.text_dim), "\xE2\x80\x94");
    else if (row.latency_estimated)
      ImGui::TextColored(th_color(th.text_dim), "~%d ms", row.latency_ms);
    else
      ImGui::Text("%d ms", row.latency_ms);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(y + 4.0f);
    // Centres the 64-pixel button in what is left of the cell: with 80 available it moves right by
    // (80 - 64) * 0.5 = 8.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f);
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    // Vertical padding is derived from the font so that text plus padding comes to the button's 24
    // pixels: a 16-pixel font gets 4 above and 4 below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, (24.0f - ImGui::GetFontSize()) * 0.5f));
    ImGui::BeginDisabled(!disc_ok);
    const bool join = ImGui::Button(tr("Join"), ImVec2(64.0f, 24.0f));
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    if (join) {
      if (!disc_ok) {
        set_status(m, m->disc_message[0] ? m->disc_message : tr("Mount the supported .cue dump before joining."));
      } else {
        m->selected_lobby = i;
        m->netplay_status[0] = '\0';
        np_join_selected(m);
      }
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

}  // namespace

// ---- Dialogs' frame --------------------------------------------------------------------------------------------------

bool np_begin_modal(const char* title, uint8_t* flag, float width) {
  if (*flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of 0.5, 0.5 puts the window's middle, not its corner, at the viewport's centre. It
  // is applied each frame, so the dialog stays centred when its content or the main window changes
  // size.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // A height of 0 leaves that axis to fit the content. With no positive width, both axes are
  // auto-sized.
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return true;
  *flag = 0;
  return false;
}

// Must be called once for each np_begin_modal that returned true, whether or not the dialog
// closes. The flag is cleared along with the popup; if it stayed set, the next np_begin_modal
// would open the dialog again.
void np_end_modal(uint8_t* flag, bool close) {
  if (close) {
    *flag = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- The network settings file -------------------------------------------------------------------------------------

std::string np_network_settings_path() { return asset("") + "/saves/netplay/network settings"; }

// Reads key=value lines into the model. A missing file leaves the stream failed, the loop doesn't
// run and the model keeps its values. Unknown keys are ignored, and if a key is repeated the last
// usable line wins.
void np_load_network_settings(LauncherModel* m) {
  std::ifstream in(np_network_settings_path());
  std::string line;
  while (in && std::getline(in, line)) {
    // Caps what is parsed from an overlong line. The trimming that follows matters for files with
    // CRLF endings, where getline can leave the carriage return at the end of the value.
    if (line.size() > 320) line.resize(320);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Only the first '=' separates, so a value may contain more: "lobby_url=a=b" gives "a=b". A
    // line with nothing after the sign is skipped, so an empty entry does not wipe the value
    // already in the model.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 >= line.size()) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "lobby_url") {
      launcher_copy_utf8(m->lobby_url, sizeof m->lobby_url, value.c_str());
    } else if (key == "preferred_ip") {
      launcher_copy_utf8(m->preferred_address, sizeof m->preferred_address, value.c_str());
      // The saved address fills both fields: preferred_address is what np_refresh_host_ip looks
      // for, and host_address is the current choice.
      launcher_copy_utf8(m->host_address, sizeof m->host_address, value.c_str());
    } else if (key == "preferred_port") {
      launcher_copy_utf8(m->host_port, sizeof m->host_port, value.c_str());
    }
  }
}

void np_save_network_settings(LauncherModel* m) {
  const std::filesystem::path path = np_network_settings_path();
  std::error_code ec;
  // The error is not checked here. If the folder could not be made, the write below fails and
  // reports it.
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string text = std::string("lobby_url=") + m->lobby_url + "\npreferred_ip=" +
                           (m->preferred_address[0] ? m->preferred_address : m->host_address) +
                           "\npreferred_port=" + m->host_port + "\n";
  std::string err;
  // The whole text is handed over as one replacement. A failure is only logged, so the settings
  // still apply to this session.
  if (!plat_atomic_replace(path, text, &err))
    std::fprintf(stderr, "[rui] network settings not saved: %s\n", err.c_str());
}

// ---- Refresh, addresses, joining -------------------------------------------------------------------------------------

void np_refresh_host_ip(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  m->address_count = 0;
  // Searches only the entries accepted so far, which is what keeps duplicates out of the list.
  auto listed = [&](const char* a) {
    for (int i = 0; i < m->address_count; ++i)
      if (std::strcmp(m->addresses[i].address, a) == 0) return true;
    return false;
  };
  // Both limits are 8: at most eight indices are asked for and at most eight entries are stored. A
  // duplicate or blank entry uses up an index but no slot, while a failed get ends the list.
  for (int i = 0; t->host_address_get && i < 8 && m->address_count < 8; ++i) {
    RecompLauncherCNetplayAddress a{};
    if (!t->host_address_get(t->user_data, i, &a)) break;
    a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
    if (!a.address[0] || listed(a.address)) continue;
    m->addresses[m->address_count++] = a;
  }
  if (m->address_count == 0 && t->local_address) {
    char local[64] = "";
    // The comma expression terminates the buffer before its first byte is tested, so an empty
    // answer counts as no address.
    if (t->local_address(t->user_data, local, sizeof local) && (local[sizeof local - 1] = '\0', local[0])) {
      RecompLauncherCNetplayAddress& a = m->addresses[m->address_count++];
      launcher_copy_utf8(a.address, sizeof a.address, local);
      launcher_copy_utf8(a.label, sizeof a.label, tr("Local network"));
    }
  }
  // preferred_address is left alone here, so a later refresh can still find the player's choice
  // once an address is available again.
  if (m->address_count == 0) {
    launcher_copy_utf8(m->host_address, sizeof m->host_address, tr("Unavailable"));
    return;
  }
  // The remembered address wins if it is still listed; otherwise index 0 is used. With a list of
  // A, B and a preference for B, pick becomes 1. With a preference for C it stays 0, and the
  // writes below make A the new preference.
  const char* want = m->preferred_address[0] ? m->preferred_address : m->host_address;
  int pick = 0;
  for (int i = 0; i < m->address_count; ++i)
    if (std::strcmp(m->addresses[i].address, want) == 0) pick = i;
  char chosen[64];
  launcher_copy_utf8(chosen, sizeof chosen, m->addresses[pick].address);
  launcher_copy_utf8(m->host_address, sizeof m->host_address, chosen);
  launcher_copy_utf8(m->preferred_address, sizeof m->preferred_address, chosen);
}

// Mode 1 lists the local network and needs no server connection; other modes go through
// reconnect_online.
void np_refresh_lobby_list(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  if (m->browse_mode == 1) {
    if (t->set_browse_mode) t->set_browse_mode(t->user_data, 1);
    if (t->refresh_lobbies) t->refresh_lobbies(t->user_data);
    m->lobbies_requested = 1;
    m->netplay_status[0] = '\0';
  } else {
    reconnect_online(m);
  }
  // selected_lobby is an index into the callback's list, and after a refresh the same index could
  // name another lobby.
  m->selected_lobby = -1;
}

// Unlike np_refresh_lobby_list, this goes online whatever browse_mode is and keeps the current
// selection.
void np_connect_and_list(LauncherModel* m) { reconnect_online(m); }

// Joins the row at selected_lobby, for both the double-click and the Join button. The row is
// fetched again instead of being passed in, so a lobby that has left the list since it was drawn
// is reported and not joined.
void np_join_selected(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  if (m->selected_lobby < 0) {
    set_status(m, tr("Select a lobby from the server list."));
    return;
  }
  RecompLauncherCNetplayLobby row{};
  if (!t->lobby_get || !t->lobby_get(t->user_data, m->selected_lobby, &row)) {
    set_status(m, tr("Selected lobby is no longer available."));
    return;
  }
  row.id[sizeof row.id - 1] = '\0';
  if (row.locked) {
    // Nothing is joined yet. draw_netplay_join_modal takes over from here, fetching the same
    // selected row and preparing its own bind.
    m->password_dialog_open = 1;
    return;
  }
  if (!t->join_lobby) return;
  char bind[32];
  // The port is prepared only once the row is known to be present and unlocked, so a refused click
  // costs no port search.
  if (!guest_bind(m, bind, sizeof bind)) return;
  // The password is empty because locked rows have already left for the dialog. A result of 0 is
  // success, -3 has its own message, and other codes share the general one.
  const int r = t->join_lobby(t->user_data, &row, "", bind);
  if (r == -3)
    set_status(m, tr("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
  else if (r == 0)
    joined_row(m, row, false);
  else
    set_status(m, tr("Could not join lobby."));
}

// Accepts 1 to 65535 in plain digits, with no sign or spaces. The limit of five characters keeps v
// at 99999 or less, so it cannot overflow. "07778" passes as 7778, while "0" and "65536" fail the
// range test.
bool np_port_text_ok(const char* port) {
  if (!port || !port[0] || std::strlen(port) > 5) return false;
  long v = 0;
  for (const char* c = port; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
  }
  return v >= 1 && v <= 65535;
}

// ---- The page ----------------------------------------------------------------------------------------------------------

void draw_netplay(LauncherModel* m, const LauncherTheme& th) {
  static bool network_settings_loaded = false;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  draw_netplay_view_combo(m);
  // Runs once per process, on the first draw that has a callback table. The order matters: the
  // saved URL is passed on before the list request below can connect, and the saved address is
  // loaded before np_refresh_host_ip looks for it.
  if (!network_settings_loaded) {
    network_settings_loaded = true;
    np_load_network_settings(m);
    if (m->lobby_url[0] && t->set_lobby_url) t->set_lobby_url(t->user_data, m->lobby_url);
    if (t->page_switch_b) t->page_switch_b(t->user_data, 1);
    if (t->page_switch_a) t->page_switch_a(t->user_data, 1);
    np_refresh_host_ip(m);
  }
  const char* account = np_signed_in_name(m);
  // Asks for a name only when there is neither an account name nor a typed one. name_prompted
  // limits this to one automatic prompt, so dismissing the dialog doesn't bring it back on the
  // next frame.
  if (!account[0] && !m->netplay_name[0] && !m->name_dialog_open && !m->name_prompted) {
    m->name_prompted = 1;
    launcher_copy_utf8(m->name_edit, sizeof m->name_edit, m->netplay_name);
    m->name_error[0] = '\0';
    m->name_dialog_open = 1;
  }
  if (!m->lobbies_requested) np_refresh_lobby_list(m);
  if (t->pump) t->pump(t->user_data);
  np_ingest_last_error(m);
  if (np_ask(m, t->launch_ready)) np_try_launch(m);
  // Read after the pump, so the status text, the chat panel and the layout below go by the state
  // as it is after this frame's pump.
  const bool connected = np_ask(m, t->is_connected) != 0, busy = np_ask(m, t->is_connecting) != 0;
  if (!connected && !busy && m->lobbies_requested == 1 && status_connecting(m))
    set_status(m, tr("Could not reach lobby server."));
  else if (connected && status_connecting(m))
    m->netplay_status[0] = '\0';

  const bool online = m->browse_mode != 1;
  const float W = ImGui::GetContentRegionAvail().x;
  // The players' column needs 880 pixels. At 1000 the list gets 1000 - 300 - 20 = 680; below the
  // threshold it takes the full width.
  const bool column = online && t->online_count && t->online_get && W >= 880.0f;
  const float list_w = column ? W - 300.0f - 20.0f : W;
  const bool chat = online && t->server_chat_send && t->server_chat_count && t->server_chat_get && connected;
  // A height of 0 tells BeginChild to use the space that remains. It is replaced only when the
  // chat is shown and there is room for both: with 600 available and an item spacing of 8, the
  // list gets 600 - 230 - 16 - 2 = 352.
  float list_h = 0.0f;
  const float avail_h = ImGui::GetContentRegionAvail().y;
  if (chat && avail_h > 430.0f)
    list_h = avail_h - 230.0f - std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y) - 2.0f;
  const ImVec2 top = ImGui::GetCursorPos();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false);
  ImGui::TextColored(th_color(th.accent), "%s", tr("LOBBIES"));
  if (m->netplay_status[0]) ImGui::TextColored(th_color(th.amber), "%s", m->netplay_status);
  ImGui::Spacing();
  np_push_blocks(m);
  // Repeated each frame and ahead of lobby_rows, so the rows are read with the mode that matches
  // the view.
  if (t->set_browse_mode) t->set_browse_mode(t->user_data, online ? 2 : 1);
  lobby_rows(m, th, t);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // The column is drawn beside the list by moving the cursor back up to top. Restoring this
  // position afterwards makes the chat start under the list instead of under the column.
  const ImVec2 after = ImGui::GetCursorPos();
  if (column) {
    ImGui::SetCursorPos(ImVec2(top.x + list_w + 20.0f, top.y));
    ImGui::BeginChild("netplay_online", ImVec2(300.0f, list_h), false);
    np_draw_players_online(m, th);
    ImGui::EndChild();
    ImGui::SetCursorPos(after);
  }
  if (chat) np_draw_server_chat(m, th, list_w);
}

// ---- Dialogs ----------------------------------------------------------------------------------------------------------

void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!np_begin_modal(tr("Join Lobby"), &m->password_dialog_open)) return;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText(tr("Password"), m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  if (m->netplay_status[0]) ImGui::TextColored(th_color(th.amber), "%s", m->netplay_status);
  ImGui::Spacing();
  bool close = ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f));
  ImGui::SameLine();
  if (ImGui::Button(tr("Join"), ImVec2(120.0f, 0.0f)) && t && t->lobby_get && t->join_lobby) {
    RecompLauncherCNetplayLobby row{};
    char bind[32];
    // The short-circuit means a bind is prepared only if the row still exists.
    if (t->lobby_get(t->user_data, m->selected_lobby, &row) && guest_bind(m, bind, sizeof bind)) {
      row.id[sizeof row.id - 1] = '\0';
      const int r = t->join_lobby(t->user_data, &row, m->join_password, bind);
      if (r == -3) {
        set_status(m, tr("No LAN/Direct IP lobby at that address."));
      } else if (r == -2) {
        set_status(m, tr("Incorrect password."));
      } else if (r == 0) {
        // Passing true clears the LAN flag and endpoint of an earlier room when this row is an
        // online one.
        joined_row(m, row, true);
        m->netplay_status[0] = '\0';
        close = true;
      } else {
        set_status(m, tr("Could not join lobby."));
      }
    }
  }
  np_end_modal(&m->password_dialog_open, close);
}

// Joins by typed address without a list row: it builds a "lan:host:port" id in the form joined_row
// recognises and passes that to join_lobby. The password field is the same buffer the Join Lobby
// dialog uses.
void draw_netplay_direct_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!np_begin_modal(tr("Join Direct"), &m->direct_dialog_open)) return;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 480.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     tr("Join a LAN/Direct IP lobby by its address, or pick a LAN row after Refresh: hosts announce "
                        "themselves on the local network by UDP broadcast. The host must create the lobby as LAN/Direct "
                        "IP only and keep its waiting room open. Players on the same network use the host's LAN "
                        "address; remote players use its public address, with the UDP port forwarded to the host's "
                        "PC. Online lobbies are joined from the server list."));
  ImGui::PopTextWrapPos();
  ImGui::SetNextItemWidth(240.0f);
  ImGui::InputText(tr("Host IP"), m->direct_host, sizeof m->direct_host);
  ImGui::SetNextItemWidth(240.0f);
  // Digits only: ImGui's decimal filter lets signs and dots through.
  ImGui::InputText(tr("Port"), m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CallbackCharFilter,
                   [](ImGuiInputTextCallbackData* d) { return d->EventChar < '0' || d->EventChar > '9' ? 1 : 0; });
  ImGui::SetNextItemWidth(240.0f);
  ImGui::InputText(tr("Password (optional)"), m->join_password, sizeof m->join_password,
                   ImGuiInputTextFlags_Password);
  if (m->netplay_status[0]) ImGui::TextColored(th_color(th.amber), "%s", m->netplay_status);
  bool close = ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f));
  ImGui::SameLine();
  // The character filter limits the port to digits but not its range, so a value such as 70000
  // gets this far and is stopped here by disabling the button.
  const bool ok = m->direct_host[0] && np_port_text_ok(m->direct_port);
  ImGui::BeginDisabled(!ok);
  const bool join = ImGui::Button(tr("Join Direct"), ImVec2(140.0f, 0.0f));
  ImGui::EndDisabled();
  if (join && ok && t && t->join_lobby) {
    RecompLauncherCNetplayLobby row{};
    // A lobby id cut short would name another host: a name too long for it is refused.
    const int id_len = std::snprintf(row.id, sizeof row.id, "lan:%s:%s",
                                     m->direct_host[0] ? m->direct_host : "127.0.0.1",
                                     m->direct_port[0] ? m->direct_port : "7777");
    char bind[32];
    // snprintf returns the length the full text would have had, so a result equal to the buffer
    // size already means the last character was lost to the terminator.
    if (id_len < 0 || id_len >= static_cast<int>(sizeof row.id)) {
      set_status(m, tr("That host name is too long: enter the host's IP address."));
    } else if (guest_bind(m, bind, sizeof bind)) {
      const int r = t->join_lobby(t->user_data, &row, m->join_password, bind);
      if (r == -3) {
        set_status(m, tr("No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                         "forwarded, and the firewall allows the game port."));
      } else if (r == -2) {
        set_status(m, tr("Incorrect password."));
      } else if (r == 0) {
        m->lan_room = 1;
        std::snprintf(m->room_endpoint, sizeof m->room_endpoint, "%s:%s", m->direct_host, m->direct_port);
        // The row was built here with max_players at 0, so the room size has to come from the
        // model's LAN limit.
        m->room_max_players = launcher_model_netplay_room_max_players(m, 1);
        m->netplay_status[0] = '\0';
        close = true;
      } else {
        set_status(m, tr("Could not join (lobby full, already started, or game/version mismatch)."));
      }
    }
  }
  np_end_modal(&m->direct_dialog_open, close);
}

// The field edits m->lobby_url in place, so closing without saving has to undo the typing rather
// than just drop it.
void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!np_begin_modal(tr("Network Settings"), &m->network_dialog_open, 520.0f)) return;
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Lobby server URL"));
  ImGui::SetNextItemWidth(-1.0f);
  bool save = ImGui::InputText("##lobby_server_url", m->lobby_url, sizeof m->lobby_url,
                               ImGuiInputTextFlags_EnterReturnsTrue);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    // Restores the URL the netplay side holds, or an empty one if it gives none.
    const char* url = t && t->lobby_url ? t->lobby_url(t->user_data) : nullptr;
    launcher_copy_utf8(m->lobby_url, sizeof m->lobby_url, url ? url : "");
    close = true;
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->lobby_url[0]);
  save |= ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  // Enter in the field also sets save and doesn't pass through the disabled button, so the empty
  // check is repeated. Testing close lets Cancel win if both happen in one frame.
  if (save && m->lobby_url[0] && !close) {
    // The new URL is set before reconnect_online, which may start a connection at once.
    if (t && t->set_lobby_url) t->set_lobby_url(t->user_data, m->lobby_url);
    np_save_network_settings(m);
    reconnect_online(m);
    close = true;
  }
  np_end_modal(&m->network_dialog_open, close);
}

// ---- Automatch ------------------------------------------------------------------------------------------------------

void np_join_queue(LauncherModel* m, const char* queue_id) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (t && t->join_queue && t->join_queue(t->user_data, queue_id) == 0) {
    m->netplay_status[0] = '\0';
    return;
  }
  const char* e = t && t->automatch_error ? t->automatch_error(t->user_data) : nullptr;
  set_status(m, e && e[0] ? e : tr("Could not join the automatch queue."));
}

void draw_automatch_queue_modal(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  if (!np_begin_modal(tr("Automatch"), &m->queue_dialog_open)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
  ImGui::TextUnformatted(tr("Pick a queue. The server owns these settings for the whole match -- both players agreed "
                            "to them by queueing here, so neither side can change them once a pair is found."));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const int n = np_ask(m, t->queue_count);
  bool close = false;
  if (!t->queue_count || n == 0) ImGui::TextColored(th_color(th.amber), "%s", tr("This server has no automatch queues."));
  for (int i = 0; i < n && t->queue_get; ++i) {
    RecompLauncherCNetplayQueue q{};
    if (!t->queue_get(t->user_data, i, &q)) continue;
    q.id[sizeof q.id - 1] = q.label[sizeof q.label - 1] = q.description[sizeof q.description - 1] = '\0';
    q.release[sizeof q.release - 1] = '\0';
    ImGui::PushID(i);
    // PushID(i) keeps two queues with the same label apart. A queue without a label shows its id,
    // and the id is what is sent in either case.
    if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280.0f, 34.0f))) {
      np_join_queue(m, q.id);
      // Closes even if joining failed, as np_join_queue leaves the reason in netplay_status, which
      // the page shows.
      close = true;
    }
    if (q.description[0]) ImGui::TextColored(th_color(th.text_dim), "%s", q.description);
    // The translated text is itself the format string, so each translation must keep the single
    // %s.
    if (q.release[0]) ImGui::TextColored(th_color(th.text_dim), tr("Release %s"), q.release);
    ImGui::Spacing();
    ImGui::PopID();
  }
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) close = true;
  np_end_modal(&m->queue_dialog_open, close);
}

// Follows automatch_state: 2 offers Accept and Decline, 3 waits for the other player, and any
// other value closes the dialog. The buttons only send the answer; the popup changes or closes
// when the state does.
void draw_match_found_modal(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  const char* title = tr("Match found");
  const int state = np_ask(m, t->automatch_state);
  const bool offered = state == 2 || state == 3;
  // Re-arms the popup between offers. Over the states 2, 2, 3, 0, 2 it opens on the first 2, stays
  // open through 3, closes at 0 and opens again on the last 2.
  if (!offered) m->offer_popup_shown = 0;
  if (offered && !m->offer_popup_shown) {
    m->offer_popup_shown = 1;
    ImGui::OpenPopup(title);
  }
  uint8_t open = 0;  // opened above, once per offer, not from a flag
  if (!np_begin_modal(title, &open)) return;
  // The offer ended while the popup was up. EndPopup is still needed here because np_begin_modal
  // returned true.
  if (!offered) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // Zeroed first, so the strings are empty and the terminators below are valid even when
  // match_offer is absent or fails.
  RecompLauncherCNetplayMatchOffer offer{};
  const bool have = t->match_offer && t->match_offer(t->user_data, &offer);
  offer.name[sizeof offer.name - 1] = offer.handle[sizeof offer.handle - 1] = '\0';
  offer.queue[sizeof offer.queue - 1] = offer.country[sizeof offer.country - 1] = '\0';
  if (!have) {
    ImGui::TextUnformatted(tr("An opponent is ready."));
    ImGui::Spacing();
  } else {
    np_draw_country_flag(th, offer.country);
    char name[128];
    emoji_display(offer.name[0] ? offer.name : tr("Opponent"), name, sizeof name);
    ImGui::TextUnformatted(name);
    if (offer.handle[0]) ImGui::TextColored(th_color(th.text_dim), "@%s", offer.handle);
    ImGui::Spacing();
    if (offer.queue[0]) ImGui::TextColored(th_color(th.text_dim), tr("Queue: %s"), offer.queue);
    if (offer.latency_ms < 0)
      ImGui::TextColored(th_color(th.text_dim), "%s", tr("Estimated latency: unknown"));
    else
      ImGui::TextColored(th_color(th.text_dim), tr("Estimated latency: ~%d ms"), offer.latency_ms);
    ImGui::Spacing();
  }
  if (state == 2) {
    // The countdown turns amber at 5 seconds: 6 is still drawn in the normal text colour.
    ImGui::TextColored(th_color(offer.seconds_left > 5 ? th.text : th.amber), tr("Auto-declines in %ds"),
                       offer.seconds_left);
    ImGui::Spacing();
    // The button comes first in the condition so that it is drawn even when answer_match is not
    // set.
    if (ImGui::Button(tr("Accept"), ImVec2(140.0f, 34.0f)) && t->answer_match) t->answer_match(t->user_data, 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140.0f, 34.0f)) && t->answer_match) t->answer_match(t->user_data, 0);
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("Declining or letting this lapse puts you on a short queue cooldown."));
  } else {
    char name[128];
    emoji_display(have && offer.name[0] ? offer.name : tr("the other player"), name, sizeof name);
    ImGui::TextColored(th_color(th.accent), tr("Waiting for %s to accept..."), name);
    ImGui::Spacing();
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("If they decline you go back to the front of the queue, not the back."));
  }
  ImGui::EndPopup();
}

// The netplay dialogs, in the shell's order.
void draw_netplay_modals(LauncherModel* m, const LauncherTheme& th) {
  // Without a callback table no dialog is drawn, and open flags keep their values until one is
  // present. Otherwise each function runs every frame and decides from its own flag or state
  // whether to show anything.
  if (!np_table(m)) return;
  draw_player_name_modal(m, th);
  draw_netplay_network_modal(m, th);
  draw_netplay_host_modal(m, th);
  draw_netplay_join_modal(m, th);
  draw_netplay_direct_modal(m, th);
  draw_automatch_queue_modal(m, th);
  draw_match_found_modal(m, th);
  draw_netplay_moderation_modal(m, th);
  draw_netplay_report_modal(m, th);
}
