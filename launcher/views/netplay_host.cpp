// The Host Lobby dialog of the netplay list: the room's name, kind, size, spectators, advertised address and UDP
// port and password, and Create Lobby, which checks the port with real sockets before the lobby service creates the
// room. The room then shows through the service's in_lobby. Main thread, inside the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"
#include "launcher_netports.h"

namespace {

// The dialog's error line; cleared whenever the dialog is not showing.
char host_create_status[160];

// Copies the text, so callers may pass a local buffer, as port_busy does. Anything past 159 bytes
// is cut off.
void set_host_create_status(const char* text) { std::snprintf(host_create_status, sizeof host_create_status, "%s", text); }

void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(th_color(th.text_dim), "%s", text); }

// Character filter for ImGui, where returning 1 discards the typed character and 0 keeps it.
int digits_only(ImGuiInputTextCallbackData* d) { return d->EventChar < '0' || d->EventChar > '9' ? 1 : 0; }

// The address field can hold one of these two words instead of an address, so being non-empty is
// not enough to offer Create Lobby.
bool address_usable(const char* a) {
  return a[0] && std::strcmp(a, "Unavailable") != 0 && std::strcmp(a, "Detecting...") != 0;
}

// Both messages are used as format strings, so each translation must keep exactly one %s for the
// port.
void port_busy(const char* port_text, bool lan_only) {
  char line[160];
  std::snprintf(line, sizeof line,
                lan_only ? tr("Port %s is already in use. Choose a different port for this LAN lobby.")
                         : tr("No free UDP port near %s. Try again."),
                port_text);
  set_host_create_status(line);
}

// Create Lobby pressed; true when the room was created (the dialog closes).
bool create_lobby(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  // Only a typed name is checked; an empty one becomes the default further down. The refusal goes
  // to lobby_name_error, which the dialog shows under the name field instead of at the bottom.
  if (t->name_rejected && m->host_lobby_name[0] && t->name_rejected(t->user_data, m->host_lobby_name)) {
    launcher_copy_utf8(m->lobby_name_error, sizeof m->lobby_name_error,
                       tr("That lobby name can't be used. Please rename the lobby."));
    return false;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    set_host_create_status(m->disc_message[0] ? m->disc_message : tr("Disc TOC not valid for netplay."));
    return false;
  }
  if (!t->create_lobby) return false;
  const bool lan_only = m->host_lan_only != 0;
  // An online room is created through the lobby server, so the connection is requested before
  // anything else is prepared. A LAN room skips it.
  if (!lan_only) np_connect_and_list(m);
  const char* port_text = m->host_port[0] ? m->host_port : "7777";
  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->host_address[0] ? m->host_address : "127.0.0.1", port_text);
  // The port is read back from the assembled endpoint, so the number that gets checked is the one
  // the service will be given.
  const int port = launcher_endpoint_port(endpoint);
  if (lan_only) {
    // A LAN lobby keeps exactly the port that was typed; if it is taken, the player has to choose
    // another one.
    if (!launcher_udp_port_available(port)) {
      port_busy(port_text, true);
      return false;
    }
  } else {
    // Online, the typed port is a wish: the first free one near it serves as well.
    const int free_port = launcher_udp_find_free_port(port, 32);
    // A negative result means no free port was found. The endpoint is rewritten only if the port
    // differs: with 7777 taken and 7778 free it then ends in 7778. A failed rewrite is reported
    // like a busy port.
    if (free_port < 0 ||
        (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      port_busy(port_text, false);
      return false;
    }
  }
  const char* name = m->host_lobby_name[0] ? m->host_lobby_name : "Netplay Lobby";
  const int room = std::min(launcher_model_netplay_room_max_players(m, lan_only), 8);
  // std::clamp needs its upper bound to be no lower than its lower one, hence the inner max. A
  // stored 6 with room for 4 becomes 4, and a room limit of 0 still gives 2.
  m->host_max_players = std::clamp(m->host_max_players, 2, std::max(2, room));
  // These optional settings are handed to the service before create_lobby, so they are in place
  // when the room is made.
  if (t->set_rollback_enabled) t->set_rollback_enabled(t->user_data, m->rollback);
  if (t->set_input_prediction) t->set_input_prediction(t->user_data, m->input_prediction);
  if (t->set_input_delay) t->set_input_delay(t->user_data, m->input_delay);
  const int r = t->create_lobby(t->user_data, name, endpoint, m->host_password, &m->settings, lan_only ? 1 : 0,
                                m->host_max_players);
  // -4 is singled out as a port conflict and gets the message about ports; any other non-zero
  // result gets the general one. Both leave the dialog open with the player's entries unchanged.
  if (r == -4) {
    port_busy(port_text, lan_only);
    return false;
  }
  if (r != 0) {
    set_host_create_status(tr("Could not create lobby."));
    return false;
  }
  endpoint[sizeof endpoint - 1] = '\0';
  // The service may have moved the room to another port: what it says is what the next host starts from.
  const char* colon = std::strrchr(endpoint, ':');
  // Everything after the last colon is the port, so the host's part may contain colons of its own.
  if (colon) launcher_copy_utf8(m->host_port, sizeof m->host_port, colon + 1);
  launcher_copy_utf8(m->room_endpoint, sizeof m->room_endpoint, endpoint);
  launcher_copy_utf8(m->preferred_address, sizeof m->preferred_address, m->host_address);
  // Called once the final port and the preferred address are in the model, so that the values
  // which worked are the ones saved.
  np_save_network_settings(m);
  m->room_max_players = m->host_max_players;
  host_create_status[0] = '\0';
  // The condition groups as (lan_only || not connected) ? 1 : 0. A room requested as online while
  // the service reports no connection is therefore treated as a LAN room.
  m->lan_room = lan_only || (t->is_connected && t->is_connected(t->user_data) == 0) ? 1 : 0;
  return true;
}

void address_cell(LauncherModel* m) {
  ImGui::SetNextItemWidth(-1.0f);
  // With fewer than two addresses there is nothing to choose, so the field only displays the
  // current one.
  if (m->address_count < 2) {
    ImGui::InputText("##host_address", m->host_address, sizeof m->host_address, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  auto label = [](const RecompLauncherCNetplayAddress& a, char* out, size_t size) {
    if (a.label[0])
      std::snprintf(out, size, "%s (%s)", a.address, a.label);
    else
      std::snprintf(out, size, "%s", a.address);
  };
  char preview[160];
  // Starts as the bare address, so a host_address that matches no list entry still shows; a match
  // replaces it with the labelled form.
  std::snprintf(preview, sizeof preview, "%s", m->host_address);
  for (int i = 0; i < m->address_count; ++i)
    if (std::strcmp(m->addresses[i].address, m->host_address) == 0) label(m->addresses[i], preview, sizeof preview);
  if (!ImGui::BeginCombo("##host_ip", preview)) return;
  for (int i = 0; i < m->address_count && i < 8; ++i) {
    char text[160];
    label(m->addresses[i], text, sizeof text);
    ImGui::PushID(i);
    if (ImGui::Selectable(text, std::strcmp(m->addresses[i].address, m->host_address) == 0)) {
      char chosen[64];
      launcher_copy_utf8(chosen, sizeof chosen, m->addresses[i].address);
      launcher_copy_utf8(m->host_address, sizeof m->host_address, chosen);
      // A pick is also remembered as the preferred address and saved at once, without waiting for
      // Create Lobby.
      launcher_copy_utf8(m->preferred_address, sizeof m->preferred_address, chosen);
      np_save_network_settings(m);
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

}  // namespace

// Runs every frame, open or not, because the branch that draws nothing also clears the old error.
// Sections depend on those before them: the lobby type sets the player count, which the size
// section then limits, and Create Lobby reads the results of all of them.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t || !np_begin_modal(tr("Host Lobby"), &m->host_dialog_open, 520.0f)) {
    host_create_status[0] = '\0';
    return;
  }
  // 1. The name.
  muted(th, tr("Lobby name"));
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::InputText("##host_lobby_name", m->host_lobby_name, sizeof m->host_lobby_name);
  // Refers to the name field just drawn, so nothing may come between them. The first edit removes
  // the error, since it concerned the previous name.
  if (ImGui::IsItemEdited()) {
    m->lobby_name_error[0] = '\0';
  } else if (m->lobby_name_error[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.amber), "%s", m->lobby_name_error);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();

  // 2. The kind, which fixes the room size when the service offers kinds.
  const bool kinds = np_ask(m, t->lobby_kinds_offered) != 0;
  const char* kind_note = nullptr;
  if (kinds) {
    static const char* const kKinds[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                         "VAR-Uvuv \xE2\x80\x94 2 consoles, 4 players"};
    int kind = np_ask(m, t->lobby_kind);
    muted(th, tr("Lobby Type"));
    ImGui::SetNextItemWidth(300.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", tr(kKinds[kind == 1 ? 1 : 0]))) {
      for (int k = 0; k < 2; ++k)
        if (ImGui::Selectable(tr(kKinds[k]), (kind == 1) == (k == 1)) && t->set_lobby_kind)
          t->set_lobby_kind(t->user_data, k);
      ImGui::EndCombo();
    }
    // Asked again because the combo may just have changed it; the player count and the note then
    // follow in the same frame. Kind 1 means 4 players, and every other value is treated as 2.
    kind = np_ask(m, t->lobby_kind);
    if (kind == 1) {
      ImGui::SameLine();
      muted(th, tr("P1/P2 on console A, P3/P4 on console B"));
      m->host_max_players = 4;
      kind_note = tr("(set by lobby type)");
    } else {
      m->host_max_players = 2;
      kind_note = tr("(one console seats 2)");
    }
    ImGui::Spacing();
  }

  // 3-4. The room size.
  const int cap = std::min(launcher_model_netplay_room_max_players(m, m->host_lan_only), 8);
  const int online_cap = std::min(launcher_model_netplay_room_max_players(m, 0), 8);
  // The limit depends on whether the room is LAN only, so a count chosen earlier can now be too
  // high: 6 chosen online becomes 4 under a LAN limit of 4.
  m->host_max_players = std::clamp(m->host_max_players, 2, std::max(2, cap));
  muted(th, tr("Max Players"));
  // Below 3 the only valid size is 2, and when kinds are offered the type decides the size; in
  // both cases the combo is shown but disabled.
  const bool size_locked = cap < 3 || kinds;
  char preview[16];
  std::snprintf(preview, sizeof preview, "%d", m->host_max_players);
  ImGui::SetNextItemWidth(120.0f);
  ImGui::BeginDisabled(size_locked);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= cap; ++n) {
      char entry[16];
      std::snprintf(entry, sizeof entry, "%d", n);
      if (!ImGui::Selectable(entry, n == m->host_max_players)) continue;
      m->host_max_players = n;
      // The service may answer a new size with a rollback setting: 0 turns it off and a positive
      // value turns it on. A negative answer, or no callback, leaves the current choice alone.
      const int rollback = t->set_max_players ? t->set_max_players(t->user_data, n) : -1;
      if (rollback >= 0) m->rollback = rollback != 0;
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (!kinds && m->host_lan_only && cap < online_cap) {
    ImGui::TextColored(th_color(th.text_dim), tr("(LAN / Direct IP rooms are %d-player)"), cap);
    ImGui::TextColored(th_color(th.text_dim), tr("Host online for up to %d players."), online_cap);
  } else if (size_locked) {
    muted(th, kind_note ? kind_note : tr("(this game is 2-player)"));
  } else {
    // Ends the line that SameLine kept open; without it the next widget would land beside the
    // combo.
    ImGui::NewLine();
  }

  // 5. Spectators, online rooms only.
  if (t->spectators_allowed && t->set_spectators_allowed && !m->host_lan_only) {
    ImGui::Spacing();
    // The service holds this setting, so it is read anew each frame and no copy is kept in the
    // model.
    bool on = t->spectators_allowed(t->user_data) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &on)) t->set_spectators_allowed(t->user_data, on ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.text_dim), tr("up to %d, on top of the players"), 4);
  }

  // 6. Address and port.
  ImGui::Spacing();
  if (ImGui::BeginTable("host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("address", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    muted(th, tr("Advertised IP Address"));
    ImGui::TableNextColumn();
    muted(th, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    address_cell(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CallbackCharFilter,
                     digits_only);
    // True once, when the field loses focus after a change, so the settings are not saved at every
    // keystroke. It must directly follow the port field.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }

  // 7. Password.
  ImGui::Spacing();
  muted(th, tr("Password (optional)"));
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();

  // 8-11. Cancel, Create Lobby and the error line.
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    host_create_status[0] = '\0';
    close = true;
  }
  ImGui::SameLine();
  const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
  const bool ready = np_port_text_ok(m->host_port) && address_usable(m->host_address) && disc_ok;
  ImGui::BeginDisabled(!ready);
  const bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150.0f, 0.0f));
  ImGui::EndDisabled();
  // EndDisabled adds no item, so this still tests the Create Lobby button. The flag is needed
  // because the button is disabled exactly when this tooltip applies.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->disc_message[0] ? m->disc_message : tr("Mount the supported .cue dump for netplay."));
  // Cancel in the same frame wins. A failed creation leaves `close` false, so the dialog stays
  // open and the error set inside create_lobby appears just below in this frame.
  if (create && ready && !close) close = create_lobby(m, t);
  if (host_create_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.amber), "%s", host_create_status);
    ImGui::PopTextWrapPos();
  }
  np_end_modal(&m->host_dialog_open, close);
}
