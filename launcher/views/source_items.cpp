// The input-source items of a player's combo (the dashboard's player card and the controller page) and the
// accessory widgets of consoles whose controller ports take a pak. On PlayStation the gamepad items are every
// gamepad remembered in input.ini and every one connected now, one per GUID. Main thread, inside the frame loop.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "controller_cards.h"
#include "launcher_binds.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_players.h"
#include "launcher_widgets.h"
#include "pad_labels.h"
#include "pick_request.h"
#include "ui_compat.h"

namespace {

// Fills a player's source combo and draws the Transfer Pak widgets, writing each choice straight
// to the model. The combo offers no source, the keyboard, then gamepads: "nes" lists the polled
// pads directly, other profiles first gather them into a fixed list holding each GUID once, where
// the earliest entry wins. Picking a pad sets the source first, and on some profiles then applies
// the pad's profile and refreshes the binds, in that order. The pak widgets share none of this:
// the picker switches a port's pak on or off, and the card shows its cartridge and save only while
// it is on.
struct PadChoice {
  char guid[40];
  char name[64];
  uint32_t instance;
  bool connected;
};
constexpr int kMaxChoices = 32;

// Ignores ASCII case; a model without a profile or profile id matches nothing.
bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->profile_id && SDL_strcasecmp(m->profile->profile_id, id) == 0;
}

// Returns a pointer into the polled array, or null for an empty or unconnected GUID. Of two
// connected pads with the same GUID it finds the first.
const LauncherGamepadInfo* polled(const char* guid) {
  if (!guid || !*guid) return nullptr;
  for (int i = 0; i < launcher_views::g_pad_count; ++i)
    if (std::strcmp(launcher_views::g_pads[i].guid, guid) == 0) return &launcher_views::g_pads[i];
  return nullptr;
}

// Holds at most kMaxChoices pads in the order they were added; further ones are dropped silently.
struct ChoiceList {
  PadChoice at[kMaxChoices];
  int count = 0;
  // A GUID already present is skipped, not updated, so callers must add the entry with the
  // preferred name first. Pads without a GUID never get in.
  void add(const char* guid, const char* name, uint32_t instance, bool connected) {
    if (!guid || !*guid || count >= kMaxChoices) return;
    for (int i = 0; i < count; ++i)
      if (std::strcmp(at[i].guid, guid) == 0) return;
    PadChoice& c = at[count++];
    // An SDL GUID string is 32 hex digits, so it fits whole; a long name is cut to 63 bytes.
    std::snprintf(c.guid, sizeof c.guid, "%s", guid);
    // SDL's fallback name says nothing: a player recognises "Controller" as well and it matches the other texts.
    std::snprintf(c.name, sizeof c.name, "%s", name && *name && std::strcmp(name, "Gamepad") != 0 ? name : "Controller");
    c.instance = instance;
    c.connected = connected;
  }
};

void keyboard_items(LauncherModel* m, int p, bool psx) {
  const int src = m->settings.input_source[p];
  // Only the first player can get the mouse. Both items then mean source 1 and are told apart by
  // the mouse mode, so exactly one is marked while the keyboard is the source.
  if (p == 0 && m->mouse_offered) {
    const bool mouse = m->settings.mouse_mode != 0;
    if (ImGui::Selectable(tr("Keyboard + Mouse"), src == 1 && mouse)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(tr("Keyboard"), src == 1 && !mouse)) launcher_model_set_mouse_source(m, 0);
    return;
  }
  if (ImGui::Selectable(tr("Keyboard"), src == 1)) {
    launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
}

void no_gamepad() {
  ImGui::BeginDisabled();
  ImGui::Selectable(tr("(no gamepad connected)"), false);
  ImGui::EndDisabled();
}

}  // namespace

// Sources are 0 for none, 1 for the keyboard and 2 for a gamepad. A player index out of range
// draws nothing, since it indexes the settings arrays below.
void draw_source_selectables(LauncherModel* m, int p) {
  if (!m || p < 0 || p >= LAUNCHER_MAX_PLAYERS) return;
  const bool psx = profile_is(m, "psx");
  // Read once, so an item clicked in this frame does not move the selection mark until the next
  // one.
  const int src = m->settings.input_source[p];
  if (ImGui::Selectable(tr("None"), src == 0)) {
    launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  keyboard_items(m, p, psx);
  const char* mine = m->settings.gamepad_guid[p];
  // Here each polled pad gets its own item, even when two share a GUID; disconnected pads are not
  // listed and a pad another player uses is not greyed out.
  if (profile_is(m, "nes")) {
    for (int i = 0; i < launcher_views::g_pad_count; ++i) {
      const LauncherGamepadInfo& r = launcher_views::g_pads[i];
      // A pad without a GUID is recognised by its instance, which the settings hold plus one:
      // instance 3 matches a stored 4.
      const bool sel = src == 2 && (r.guid[0] ? std::strcmp(r.guid, mine) == 0
                                               : m->settings.pad_instance[p] == int32_t(r.instance_id) + 1);
      // Two pads of the same model can have the same name, so the index keeps their items apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(r.name, sel)) launcher_model_set_source(m, p, 2, r.instance_id, r.name, r.guid);
      ImGui::PopID();
    }
    if (launcher_views::g_pad_count == 0) no_gamepad();
    return;
  }
  ChoiceList list;
  // Remembered pads go in first, so that a name the user gave wins over the polled name added for
  // the same GUID further down.
  if (psx) {
    for (int i = 0; i < launcher_binds_psx_known_count(); ++i) {
      char guid[40] = "", name[64] = "";
      if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
      const LauncherGamepadInfo* r = polled(guid);
      // A name the user gave stays; the one remembered from SDL follows the pad as SDL names it now.
      if (r && !launcher_binds_psx_name_is_custom(guid) && r->name[0] && std::strcmp(r->name, "Gamepad") != 0)
        std::snprintf(name, sizeof name, "%s", r->name);
      list.add(guid, name, r ? r->instance_id : 0, r != nullptr);
    }
  }
  // The player's own pad is added even when unplugged, otherwise the current choice would vanish
  // from the combo. It then keeps the name and instance the model last held.
  if (src == 2 && mine[0]) {
    const LauncherGamepadInfo* r = polled(mine);
    list.add(mine, m->pad_name[p], r ? r->instance_id : m->player_pad[p], r != nullptr);
  }
  // Adds the connected pads not listed yet. Skipping the others loses nothing, as the entries
  // above already looked up their connection and instance.
  for (int i = 0; i < launcher_views::g_pad_count; ++i) {
    const LauncherGamepadInfo& r = launcher_views::g_pads[i];
    list.add(r.guid, r.name, r.instance_id, true);
  }
  const int shown = launcher_model_visible_player_count(m);
  for (int i = 0; i < list.count; ++i) {
    const PadChoice& c = list.at[i];
    bool taken = false;
    // A pad belongs to one visible player at a time: if player 2 uses it, player 1 sees it greyed
    // out. Players beyond the visible count do not reserve theirs.
    for (int q = 0; q < shown && q < LAUNCHER_MAX_PLAYERS; ++q)
      taken |= q != p && m->settings.input_source[q] == 2 && std::strcmp(m->settings.gamepad_guid[q], c.guid) == 0;
    char text[160];
    if (c.connected)
      std::snprintf(text, sizeof text, "%s", c.name);
    else
      std::snprintf(text, sizeof text, "%s %s", c.name, tr("(disconnected)"));
    // The GUID is unique within the list, unlike the text, so it makes a stable ID even when pads
    // come and go.
    ImGui::PushID(c.guid);
    ImGui::BeginDisabled(taken);
    if (ImGui::Selectable(text, src == 2 && std::strcmp(mine, c.guid) == 0) && !taken) {
      launcher_model_set_source(m, p, 2, c.instance, c.name, c.guid);
      // The profile calls work on the player's source, so they come after it is set, and the
      // refresh comes last.
      if (psx) {
        launcher_binds_apply_psx_pad_profile(m, p);
        launcher_binds_refresh(m);
      } else if (profile_is(m, "n64")) {
        launcher_binds_refresh(m);
      } else if (profile_is(m, "snes")) {
        // This call takes the player number counted from 1, while the PlayStation one takes the
        // index from 0.
        launcher_binds_apply_snes_pad_profile(m, p + 1);
        launcher_binds_refresh(m);
      }
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (list.count == 0) no_gamepad();
}

// ---- Accessory widgets (consoles with pak ports) ----------------------------------------------------------------

void pak_kind_picker(LauncherModel* m, int port, float width) {
  // Picking the item that is already current must do nothing, because the model call is a toggle
  // and would flip the pak to the other state. The state is read once, so both items compare
  // against the same value.
  ImGui::PushID("pak");
  const bool on = launcher_model_tpak_enabled(m, port) != 0;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", on ? tr("Transfer Pak") : tr("None"))) {
    if (ImGui::Selectable(tr("None"), !on) && on) launcher_model_toggle_tpak(m, port);
    if (ImGui::Selectable(tr("Transfer Pak"), on) && !on) launcher_model_toggle_tpak(m, port);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

// Draws the picture and cartridge texts side by side, then the cartridge buttons, the save path
// and its buttons. The port indexes four-element data, hence the range check.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port) {
  if (port < 0 || port >= 4) return;
  const char* rom = m->settings.tpak_rom_path[port];
  // Shared by every shortened text below, so each must be drawn before the next one is shortened.
  char cut[256];
  PakSummary sum{};
  const bool known = rom[0] && m->pak_summary_valid[port];
  // The summary is copied out of the model's storage into a local struct, which can be terminated
  // without changing the model. Without a valid summary the struct stays zeroed and its texts
  // empty.
  if (known) std::memcpy(&sum, m->pak_summary[port], sizeof sum);
  // The summary came from outside: its texts are read only up to their own size.
  sum.title[sizeof sum.title - 1] = sum.id[sizeof sum.id - 1] = '\0';
  // Pictures 1 to 4 choose their own cartridge image; any other value, such as 7, or an unknown
  // summary falls back to image 0. With no cartridge the pak itself is shown.
  const int kind = known && sum.picture >= 1 && sum.picture <= 4 ? sum.picture : 0;
  const LauncherTexture& pic = rom[0] ? launcher_views::g_cart[kind] : launcher_views::g_tpak;
  constexpr float kPicH = 48.0f;
  // Skips a texture that did not load, and keeps a zero height out of the division below. A 128 by
  // 64 picture is drawn 96 wide and 48 high.
  if (pic.id && pic.width > 0 && pic.height > 0) {
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)),
                 ImVec2(kPicH * float(pic.width) / float(pic.height), kPicH));
    ImGui::SameLine();
  }
  ImGui::BeginGroup();
  if (rom[0]) {
    ImGui::TextUnformatted(elide_left(rom, ImGui::GetContentRegionAvail().x, cut, sizeof cut));
    if (known && (sum.title[0] || sum.id[0])) {
      char ident[160];
      // A title "ABC" without an id reads "ABC  ·  ID ?".
      std::snprintf(ident, sizeof ident, "%s  \xC2\xB7  ID %s", sum.title, sum.id[0] ? sum.id : "?");
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         elide_left(ident, ImGui::GetContentRegionAvail().x, cut, sizeof cut));
    }
  } else {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("No cartridge inserted"));
  }
  ImGui::EndGroup();
  // Cards for several ports repeat the same button labels; the port keeps their IDs distinct.
  ImGui::PushID(port);
  if (ImGui::Button(rom[0] ? tr("Change cartridge...") : tr("Insert cartridge..."))) {
    static const char* const kGb[] = {"*.gb", "*.gbc"};
    ui_pick_file(m, tr("Select Game Boy cartridge"), {kGb[0], kGb[1]}, tr("Game Boy cartridge (.gb .gbc)"),
                 [m, port](const char* path) {
                   // A null path changes nothing. The port is captured by value, since the
                   // callback may run after this call has returned.
                   if (path) launcher_model_set_tpak_rom(m, port, path);
                 });
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Remove"))) launcher_model_clear_tpak(m, port);
  const char* save = m->settings.tpak_save_path[port];
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     save[0] ? elide_left(save, ImGui::GetContentRegionAvail().x, cut, sizeof cut)
                             : tr("Default (runtime chooses)"));
  if (ImGui::Button(tr("Browse save..."))) {
    ui_pick_file(m, tr("Select Game Boy battery save"), {"*.srm"}, tr("Game Boy battery save (.srm)"),
                 [m, port](const char* path) {
                   if (path) launcher_model_set_tpak_save(m, port, path);
                 });
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Use default"))) launcher_model_set_tpak_save(m, port, "");
  ImGui::PopID();
}

// Draws nothing while the port's pak is off. Port 0 is titled "PLAYER 1 - TRANSFER PAK" in
// English.
void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width) {
  if (!launcher_model_tpak_enabled(m, port)) return;
  char holder[16], child[16], title[64];
  std::snprintf(holder, sizeof holder, "pk%d", port);
  std::snprintf(child, sizeof child, "pak%d", port);
  std::snprintf(title, sizeof title, "%s %d - %s", tr("PLAYER"), port + 1, tr("Transfer Pak"));
  // Upper-cases ASCII letters only, so the multi-byte letters of a translation pass through
  // unbroken.
  for (char* c = title; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  // Both as tall as the card's rows: a child of height 0 would take the rest of the page and push every card or
  // panel after it out of sight.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ui_compat::begin_auto_height_child(holder, width, false);
  // Popped before the inner child begins, so only the outer holder is transparent and the card
  // keeps the theme's background.
  ImGui::PopStyleColor();
  ui_compat::begin_auto_height_child(child, width, true);
  eyebrow_tracked(title);
  pak_body_transfer(m, th, port);
  // Each begin above needs its own end, inner child first.
  ui_compat::end_auto_height_child();
  ui_compat::end_auto_height_child();
}
