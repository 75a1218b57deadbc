// How a lobby room becomes a running match: the lobby footer (Leave Lobby, Settings or Room Info, Mods, and the
// host's PLAY), the Lobby Settings dialog with the room's address and match settings, the host's start procedure
// with its automatic input delay and prediction, the hand-off that ends the launcher with the launch record, and the
// lobby service's error keys turned into the texts the player reads. Main thread, inside the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"
#include "launcher_players.h"
#include "launcher_widgets.h"
#include "ui_compat.h"

namespace {

constexpr float kButtonH = 46.0f;

// The Lobby Settings dialog has copied the room's values once since it was opened or the room was entered.
bool g_lobby_settings_synced = false;

void set_status(LauncherModel* m, const char* text) {
  launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status, text);
}

const char* noun(const LauncherModel* m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

void hover_text(const char* text, bool delayed = true) {
  if (delayed ? !ui_compat::item_hovered_delayed() : !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A square "?" whose hover explains the row.
void help_button(const char* id, const char* text) {
  ImGui::SameLine();
  const float h = ImGui::GetFrameHeight();
  ImGui::Button((std::string("?##") + id).c_str(), ImVec2(h, h));
  hover_text(text);
}

void leave_lobby(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  lobby_rom_dismiss_reset();
  m->lan_room = 0;
  m->lobby_settings_open = 0;
  m->lobby_mods_open = 0;
  m->room_max_players = 0;
  if (t && t->leave_lobby) t->leave_lobby(t->user_data);
  launcher_model_set_view(m, 3);
  m->lobbies_requested = 0;
}

// Why the host's PLAY is held, first reason first; null when it may start.
const char* play_blocker(const LobbySnapshot& s) {
  if (s.seated < 2) return "Waiting for another player to join";
  if (s.local_cannot_launch) return "Select your copy of the game first";
  if (s.local_missing >= 1) return "Select the files this lobby's mods need first";
  if (s.needs_mods >= 1) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (s.needs_files >= 1) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

// The room's values into the model (a guest every frame, the host once per opening).
void copy_room_values(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  void* u = t->user_data;
  m->input_delay = std::clamp(t->input_delay ? t->input_delay(u) : m->input_delay, 2, 20);
  m->input_prediction = std::clamp(t->input_prediction ? t->input_prediction(u) : m->input_prediction, 2, 16);
  if (t->rollback_enabled) m->rollback = t->rollback_enabled(u) != 0;
  g_lobby_settings_synced = true;
}

// A frames field: every change (and the end of an edit) clamped, stored and sent to the room.
void frames_field(const char* id, int32_t* value, int lo, int hi, void (*send)(void*, int), void* user) {
  ImGui::SetNextItemWidth(140.0f);
  int v = *value;
  const bool changed = ImGui::InputInt(id, &v, 1, 1);
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(v, lo, hi);
    if (send) send(user, *value);
  }
}

void room_section(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t) {
  ImGui::TextColored(th_color(th.accent), "%s", tr("ROOM"));
  ImGui::Spacing();
  if (m->lan_room) {
    char ip[64] = "", port[16] = "7777";
    const char* colon = std::strrchr(m->room_endpoint, ':');
    if (colon) {
      launcher_copy_utf8(ip, sizeof ip, std::string(m->room_endpoint, size_t(colon - m->room_endpoint)).c_str());
      std::snprintf(port, sizeof port, "%s", colon + 1);
    } else {
      launcher_copy_utf8(ip, sizeof ip, m->room_endpoint);
    }
    if (!m->public_address_asked) {
      m->public_address_asked = 1;
      char pub[64] = "";
      if (t->public_address && t->public_address(t->user_data, pub, sizeof pub) && (pub[63] = '\0', pub[0]))
        launcher_copy_utf8(m->public_address, sizeof m->public_address, pub);
      else
        launcher_copy_utf8(m->public_address, sizeof m->public_address, tr("Unavailable"));
    }
    const float x = ImGui::GetCursorPosX();
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("LAN IP Address"));
    ImGui::SameLine(x + 260.0f);
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Port"));
    ImGui::SetNextItemWidth(250.0f);
    np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, th);
    ImGui::SameLine(x + 260.0f);
    ImGui::SetNextItemWidth(120.0f);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
    ImGui::Spacing();
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Public IP Address"));
    ImGui::SetNextItemWidth(250.0f);
    np_copyable_readonly_input("##lobby_public_ip", m->public_address, sizeof m->public_address, th);
    help_button("public_ip_help",
                tr("Direct IP over the internet needs UDP port forwarding on your router: forward the Port shown from "
                   "the Public IP Address to this PC's LAN IP Address. Remote friends then use Join Direct with the "
                   "public address and that port; players on your local network keep using the LAN address. Router "
                   "menus differ (Port Forwarding, Virtual Server or NAT). Leave the lobby open while they "
                   "connect."));
    return;
  }
  const char* url = t->lobby_url ? t->lobby_url(t->user_data) : nullptr;
  char server[256];
  std::snprintf(server, sizeof server, "%s",
                url && url[0] ? url : m->lobby_url[0] ? m->lobby_url : tr("lobby server"));
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Lobby Server"));
  ImGui::SetNextItemWidth(-1.0f);
  np_copyable_readonly_input("##lobby_server", server, sizeof server, th);
  if (t->relay_info && t->relay_info(t->user_data, m->relay_text, sizeof m->relay_text) &&
      (m->relay_text[sizeof m->relay_text - 1] = '\0', m->relay_text[0])) {
    ImGui::Spacing();
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Match Relay"));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->relay_text);
    ImGui::PopTextWrapPos();
  }
}

void match_section(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t,
                   bool host) {
  void* u = t->user_data;
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  ImGui::TextColored(th_color(th.accent), "%s", tr("MATCH SETTINGS"));
  if (!host) {
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.text_dim), "%s", tr(" (set by the host)"));
  }
  ImGui::Spacing();
  if (!host || !g_lobby_settings_synced) copy_room_values(m, t);
  ImGui::BeginDisabled(!host);
  const int types = t->connection_type_count && t->connection_type_get && t->connection_type
                        ? t->connection_type_count(u)
                        : 0;
  if (types > 0) {
    const int current = t->connection_type(u);
    const char* preview = tr("Unsupported connection type");
    for (int i = 0; i < types; ++i) {
      int value = 0;
      const char* label = t->connection_type_get(u, i, &value);
      if (value == current && label) preview = label;
    }
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo(tr("Connection type"), preview)) {
      for (int i = 0; i < types; ++i) {
        int value = 0;
        const char* label = t->connection_type_get(u, i, &value);
        ImGui::PushID(i);
        if (ImGui::Selectable(label ? label : "", value == current) && t->set_connection_type)
          t->set_connection_type(u, value);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  ImGui::TextUnformatted(tr("Manual Input Delay"));
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("(frames)"));
  bool manual = m->manual_delay != 0;
  if (ImGui::Checkbox("##manual_input_delay", &manual)) m->manual_delay = manual;
  hover_text(tr("Off (default): at match start the host sets input delay from the highest peer latency in the "
                "lobby.\n\nOn: use the frame value to the right for every player."));
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->manual_delay);
  frames_field("##lobby_input_delay", &m->input_delay, 2, 20, t->set_input_delay, u);
  ImGui::EndDisabled();
  help_button("input_delay_help",
              tr("Input delay D is how many frames ahead each input is sent and buffered. With rollback the host "
                 "picks D from the highest peer round trip at match start: 0-50 ms 4, 50-80 ms 5, 80-120 ms 7, "
                 "120-160 ms 8, 160-200 ms 9, 200 ms and more 10. With delay-sync D = ceil(RTT / 33) + 3, 4 when no latency "
                 "is known, at most 20. Too low stalls when packets arrive late; too high adds input lag for "
                 "everyone."));
  ImGui::Spacing();
  ImGui::TextUnformatted(tr("Manual Input Prediction"));
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("(frames)"));
  ImGui::BeginDisabled(!m->rollback);
  bool manual_p = m->manual_prediction != 0;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) m->manual_prediction = manual_p;
  ImGui::EndDisabled();
  hover_text(tr("The rollback runway P. Off (default): the host sets P from the peers' round trips at match "
                "start.\n\nOn: use the frame value to the right. Locked while rollback is disabled (delay-sync)."));
  ImGui::SameLine();
  ImGui::BeginDisabled(!(m->rollback && m->manual_prediction));
  frames_field("##lobby_input_prediction", &m->input_prediction, 2, 16, t->set_input_prediction, u);
  ImGui::EndDisabled();
  help_button("input_prediction_help",
              tr("How far ahead of the remote player's newest input a peer may invent held inputs before it stalls. "
                 "Prediction should be 4 + input delay; the automatic value is P = 4 + D, kept within 6..16. "
                 "Outside this window the faster peer freezes until the buffer refills."));
  if (launcher_model_multitap_analog_available(m)) {
    bool on = t->multitap_analog ? t->multitap_analog(u) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &on)) {
      m->settings.multitap_analog = on ? 1 : 0;
      if (t->set_multitap_analog) t->set_multitap_analog(u, on ? 1 : 0);
    }
    hover_text(tr("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                  "Off = faithful digital taps. Peers apply the host setting at launch."));
  }
  ImGui::EndDisabled();
}

}  // namespace

// ---- Automatic delay and prediction ----------------------------------------------------------------------------------

int np_auto_input_delay(int latency, bool rollback) {
  if (rollback) {
    static const struct {
      int below_ms, frames;
    } kRollback[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
    for (const auto& step : kRollback)
      if (latency < step.below_ms) return step.frames;
    return 10;
  }
  // Delay-sync waits out a whole round trip: one frame per 33 ms of it, three frames of margin.
  if (latency <= 0) return 4;
  return std::min((latency + 32) / 33, 17) + 3;
}

int np_auto_input_prediction(int input_delay) { return std::min(std::max(input_delay, 2) + 4, 16); }

void lobby_settings_sync_reset() { g_lobby_settings_synced = false; }

void np_copyable_readonly_input(const char* label, char* text, size_t size, const LauncherTheme& th) {
  const LauncherColor& f = th.button;
  const ImVec4 bg(f.r * 0.65f, f.g * 0.65f, f.b * 0.65f, f.a);
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
  ImGui::InputText(label, text, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

// ---- Start and hand-off --------------------------------------------------------------------------------------------

void np_start_match(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  void* u = t->user_data;
  if (t->set_rollback_enabled) t->set_rollback_enabled(u, m->rollback);
  int highest = 0;
  const int count = t->member_count ? t->member_count(u) : 0;
  for (int i = 0; i < count && t->member_get; ++i) {
    RecompLauncherCNetplayMember rec{};
    if (t->member_get(u, i, &rec) && !rec.is_self) highest = std::max(highest, rec.latency_ms);
  }
  if (!m->manual_delay && t->set_input_delay) {
    m->input_delay = np_auto_input_delay(highest, m->rollback != 0);
    t->set_input_delay(u, m->input_delay);
  }
  if (m->rollback && !m->manual_prediction && t->set_input_prediction) {
    m->input_prediction = np_auto_input_prediction(m->input_delay);
    t->set_input_prediction(u, m->input_prediction);
  }
  if (t->set_mods_ready) t->set_mods_ready(u, !t->plan_missing_count || t->plan_missing_count(u) == 0 ? 1 : 0);
  if (t->start_match && t->start_match(u, &m->settings) == 0) {
    m->netplay_status[0] = '\0';
    if (np_ask(m, t->launch_ready))
      np_try_launch(m);
    else
      set_status(m, tr("Starting match\xE2\x80\xA6"));
    return;
  }
  set_status(m, tr("Could not start lobby (need at least two players, or server rejected start)."));
}

void np_try_launch(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t || !t->local_seat) return;
  RecompLauncherCNetplayLaunch rec{};
  if (!t->local_seat(t->user_data, &rec) || !rec.active) return;
  char line[160];
  if (!launcher_model_can_launch(m)) {
    std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun(m));
    std::snprintf(line, sizeof line, tr("Cannot start: select your %s first."), noun(m));
    set_status(m, line);
    if (t->release_launch) t->release_launch(t->user_data);
    return;
  }
  const RecompLauncherCModProvider* p = m->mods;
  if (p && p->commit_netplay && !p->commit_netplay(p->user, launcher_model_rom_path(m))) {
    const char* err = p->error ? p->error(p->user) : nullptr;
    launcher_copy_utf8(m->mod_status, sizeof m->mod_status,
                       err && err[0] ? err : tr("The mod operation failed."));
    // The record stays with the service: the player may fix the mods and the launch is offered again.
    std::snprintf(line, sizeof line, tr("Cannot start: %s"),
                  m->mod_status[0] ? m->mod_status : tr("this lobby's mods could not be applied on this machine."));
    set_status(m, line);
    return;
  }
  m->settings.netplay_launch = rec;
  if (t->release_launch) t->release_launch(t->user_data);
  m->launch_action = 1;
}

void np_ingest_last_error(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t || !t->last_error) return;
  const char* key = t->last_error(t->user_data);
  if (!key || !key[0]) return;
  // Keys whose text goes to netplay_status as it stands.
  static const struct {
    const char* key;
    const char* text;
  } kPlain[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy quillmere main."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
  };
  static const char* const kRelayKeys[] = {"ice_not_connected", "host_relay_unproven", "host_relay_spectators",
                                           "relay_unavailable"};
  char line[160];
  bool done = false;
  if (std::strcmp(key, "name_rejected") == 0) {
    launcher_copy_utf8(m->name_error, sizeof m->name_error, tr("That name can't be used. Please pick another one."));
    m->netplay_name[0] = '\0';
    m->name_dialog_open = 1;
    m->name_prompted = 1;
    done = true;
  } else if (std::strcmp(key, "lobby_name_rejected") == 0) {
    launcher_copy_utf8(m->lobby_name_error, sizeof m->lobby_name_error,
                       tr("That lobby name can't be used. Please rename the lobby."));
    m->host_dialog_open = 1;
    done = true;
  } else if (std::strcmp(key, "cooldown") == 0) {
    const char* why = t->automatch_error ? t->automatch_error(t->user_data) : nullptr;
    std::snprintf(line, sizeof line, tr("Matchmaking: %s"), why && why[0] ? why : tr("Cooldown For Declining"));
    set_status(m, line);
    done = true;
  }
  for (const char* relay : kRelayKeys)
    if (!done && std::strcmp(key, relay) == 0) {
      const char* text = launcher_model_relay_error_text(key, np_ask(m, t->ice_transport));
      if (text) set_status(m, text);
      done = true;
    }
  for (const auto& e : kPlain)
    if (!done && std::strcmp(key, e.key) == 0) {
      set_status(m, tr(e.text));
      done = true;
    }
  if (!done) {
    std::snprintf(line, sizeof line, tr("Lobby error: %s"), key);
    set_status(m, line);
  }
  if (t->clear_last_error) t->clear_last_error(t->user_data);
}

// ---- Footer and Lobby Settings ---------------------------------------------------------------------------------------

void draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, float x0, float row, float w) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  LobbySnapshot s;
  np_lobby_snapshot(m, t, &s);
  ImGui::SetCursorPos(ImVec2(x0, row));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150.0f, kButtonH));
  ImGui::PopStyleColor(4);
  if (leave) {
    leave_lobby(m);
    return;
  }
  ImGui::SetCursorPos(ImVec2(x0 + 160.0f, row));
  if (ImGui::Button(tr(s.is_host ? "Settings" : "Room Info"), ImVec2(130.0f, kButtonH))) {
    g_lobby_settings_synced = false;
    m->lobby_settings_open = 1;
  }
  hover_text(s.is_host ? tr("Room address, match settings, and the mod plan")
                       : tr("Room address and the settings the host chose"));
  if (m->mods) {
    ImGui::SetCursorPos(ImVec2(x0 + 300.0f, row));
    if (ImGui::Button(tr(s.is_host ? "Mods" : "View Mods"), ImVec2(130.0f, kButtonH))) m->lobby_mods_open = 1;
    hover_text(s.is_host ? tr("Pick the mods everyone in this lobby will run")
                         : tr("See the mods the host has enabled for this lobby"));
  }
  const float right = x0 + w - 210.0f;
  ImGui::SetCursorPos(ImVec2(right, row));
  if (s.is_host) {
    const char* blocker = play_blocker(s);
    if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210.0f, kButtonH), blocker == nullptr, true)) np_start_match(m);
    if (blocker) hover_text(tr(blocker), false);
  } else if (s.local_cannot_launch) {
    char label[64];
    std::snprintf(label, sizeof label, tr("Select %s\xE2\x80\xA6"), noun(m));
    if (neon_cta("##lobby_select_rom", label, ImVec2(210.0f, kButtonH), true, false)) lobby_pick_game_rom(m);
    hover_text(tr("The match cannot start until you select your copy of the game."), false);
  } else {
    const char* text = tr("Waiting for the host to start\xE2\x80\xA6");
    ImGui::SetCursorPos(ImVec2(x0 + w - ImGui::CalcTextSize(text).x, row + (kButtonH - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(th_color(th.text_dim), "%s", text);
  }
}

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  const char* title = tr("Lobby Settings");
  if (m->lobby_settings_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Always);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    m->lobby_settings_open = 0;
    return;
  }
  const bool host = np_ask(m, t->is_host) != 0;
  room_section(m, th, t);
  match_section(m, th, t, host);
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f)) || !m->lobby_settings_open) {
    m->lobby_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
