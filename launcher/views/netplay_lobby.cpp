// View 7, the lobby room before the match: who sits in which seat and who watches, seat moves by dragging rows,
// seat-swap requests, the match's BIOS and memory card, the lobby chat beside the seats, and the ask for this
// player's own copy of the game. Every frame the room is read afresh from the netplay table (np_lobby_snapshot).
// Main thread, inside the frame loop.
//
//   Snapshot / Seat tables / Dialogs of the room / The page
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtin_picker.h"
#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_netplay.h"

namespace {

// One height shared by the table rows, the full-width drop target, the drag handle and the
// vertical centring of text and buttons, so these stay aligned when it changes.
constexpr float kRowH = 42.0f;
// From 920 of available width the seats and the chat stand side by side; at exactly 920 the seats
// get 920 - 380 - 20 = 520. Below that the chat moves under the seats.
constexpr float kSideW = 380.0f, kColumnGap = 20.0f, kWideW = 920.0f;
constexpr double kDeclineSeconds = 30.0;
// The drag payload: the dragged member's slot number.
constexpr const char* kMemberPayload = "NETPLAY_MEMBER_SLOT";

// Until this time on the UI clock incoming seat requests are declined without asking (Keep my seat).
double s_swap_decline_until = 0.0;
// The player pressed Later in the Game ROM needed dialog.
bool s_lobby_rom_dismissed = false;

// The text appears in amber above the seat tables for as long as netplay_status is non-empty.
// Drawing the page does not clear it, so a message stays until something else writes the field.
void set_status(LauncherModel* m, const char* text) {
  launcher_copy_utf8(m->netplay_status, sizeof m->netplay_status, text);
}

// `item` appended to `list` (", " before all but the first), cut at the list's size.
void append_item(char* list, size_t size, const char* item) {
  // The joined text is built in its own string first because `list` is both a source and the
  // destination. With "Ann" in the list and "Bob" as item the result is "Ann, Bob"; an empty list
  // gives just "Bob".
  const std::string joined = std::string(list) + (list[0] ? ", " : "") + item;
  launcher_copy_utf8(list, size, joined.c_str());
}

bool is_psx(const LauncherModel* m) {
  return m->profile && m->profile->profile_id && std::strcmp(m->profile->profile_id, "psx") == 0;
}

// Slot 1's card is brought when memory card 1 is on and its file, if chosen, read as a card the last time.
int local_has_card(const LauncherModel* m) {
  // An enabled slot with no path, or with a path that has not been inspected yet, counts as a
  // card. Only an inspected file that failed to read as a card turns the answer to 0.
  return m->settings.memcard_enabled[0] &&
                 (!m->settings.memcard_path[0][0] || !m->memcard_inspected[0] || m->memcard_inspect_ok[0])
             ? 1
             : 0;
}

// ---- Seat tables ----------------------------------------------------------------------------------------------------

// One table as the row drawer sees it.
struct SeatTable {
  // `members` and `used` are parallel arrays borrowed from the frame's snapshot, which must
  // outlive the table. Row r stands for slot base + r and is labelled prefix plus r + 1. Where
  // used[r] is 0 the record holds no named member, so check it before showing anything from
  // members[r].
  const RecompLauncherCNetplayMember* members;
  const uint8_t* used;
  int rows;
  int base;  // slot number of row 0
  bool spectator;
  const char* prefix;  // "P" seats, "S" spectator slots
};

// Everything the row drawers need for one frame. It holds references and pointers into
// draw_lobby's locals, so it must not be kept past that call. tables[0] is the players and
// tables[1] the spectators; draw_lobby_seats and find_member rely on that index.
struct Room {
  LauncherModel* m;
  const LauncherTheme& th;
  const RecompLauncherCNetplayCallbacks* t;
  const LobbySnapshot& s;
  SeatTable tables[2];
};

// Only the vertical position is set, measured from the row's top; the horizontal one stays where
// the table column put it. The text is the last item submitted, which status_cell needs for its
// hover test.
void centred_text(const ImVec4& col, const char* text, float row_top) {
  ImGui::SetCursorPosY(row_top + (kRowH - ImGui::GetTextLineHeight()) * 0.5f);
  ImGui::TextColored(col, "%s", text);
}

// The member whose slot number is `slot`, and the table holding it; null when neither table has it.
const RecompLauncherCNetplayMember* find_member(const Room& room, int slot, int* table) {
  // The search compares the slot number stored in each record, since that is what the drag payload
  // carries. `table` is written only on a hit, so callers must test the returned pointer before
  // they use it.
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < room.tables[k].rows; ++r)
      if (room.tables[k].used[r] && room.tables[k].members[r].slot == slot) {
        *table = k;
        return &room.tables[k].members[r];
      }
  return nullptr;
}

void drop_member(const Room& room, int source_slot, int k, int r) {
  // Decides what a dropped row means, in this order: a direct move by the host, then for the
  // player's own row a check that the host may leave play, then a swap request for a taken slot or
  // a seat request for an open one. Requests that go through leave no message, because the next
  // snapshots show the outcome.
  LauncherModel* m = room.m;
  const RecompLauncherCNetplayCallbacks* t = room.t;
  const SeatTable& target = room.tables[k];
  const int target_slot = target.base + r;
  if (source_slot == target_slot) return;
  int source_table = 0;
  const RecompLauncherCNetplayMember* src = find_member(room, source_slot, &source_table);
  // The dragged member may have left or changed slot while the drag was under way; the drop is
  // then ignored.
  if (!src) return;
  const bool host = room.s.is_host != 0, self = src->is_self != 0;
  const bool crosses = target.spectator || room.tables[source_table].spectator;
  const bool occupied = target.used[r] != 0;
  // The host moves their own row directly only between the two tables and only when the room
  // accepts a spectating host. A host going from P1 to P3 does not cross, so that drop takes the
  // request path below like a guest's.
  const bool host_may_move_self = host && self && crosses && np_ask(m, t->host_may_spectate) != 0;
  char line[160];
  // For a host dragging another member from P3 to P4 this calls move_member with slots 2 and 3. A
  // non-zero result means failure and becomes a status line. Either way the drop ends here, so no
  // swap or seat request follows a direct move.
  if (host && t->move_member && (host_may_move_self || !self)) {
    if (t->move_member(t->user_data, source_slot, target_slot) != 0) {
      std::snprintf(line, sizeof line, tr("Could not move %s to %s%d."), src->name, target.prefix, r + 1);
      set_status(m, line);
    }
    return;
  }
  if (!self) return;  // another member's row, dropped by a guest or by a host who cannot move players
  if (crosses) {
    const bool host_leaves_play = host && target.spectator;
    // A watching guest who swaps with the seated host would send the host to the spectator table,
    // so this case needs the same permission as the host walking there.
    const bool swaps_with_host = !host && occupied && target.members[r].is_host && room.tables[source_table].spectator;
    if ((host_leaves_play || swaps_with_host) && np_ask(m, t->host_may_spectate) == 0) {
      set_status(m, tr("This room cannot run the match with the host in the spectator table."));
      return;
    }
  }
  // A taken slot needs its holder's consent, so it goes through request_swap; without that
  // callback the player is only told that the seat is taken. As with the other requests, a
  // non-zero result is a failure.
  if (occupied) {
    if (!t->request_swap) {
      std::snprintf(line, sizeof line, tr("%s%d is taken."), target.prefix, r + 1);
      set_status(m, line);
    } else if (t->request_swap(t->user_data, target_slot) != 0) {
      std::snprintf(line, sizeof line, tr("Could not ask %s to swap seats."), target.members[r].name);
      set_status(m, line);
    }
    return;
  }
  // The target is open here. A missing callback and a refused request end in the same message.
  if (!t->request_seat || t->request_seat(t->user_data, target_slot) != 0) {
    std::snprintf(line, sizeof line, tr("Could not move to %s%d (seat refused by the host)."), target.prefix, r + 1);
    set_status(m, line);
  }
}

// Three short grip lines centred in the handle.
void draw_grip(const ImVec2& p0, ImU32 col) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The handle is 28 wide, so its centre is 14 from the left. The loop puts lines at 4 above, on
  // and 4 below the middle of the row.
  const float cx = p0.x + 14.0f, cy = p0.y + kRowH * 0.5f;
  for (int i = -1; i <= 1; ++i)
    dl->AddLine(ImVec2(cx - 7.0f, cy + 4.0f * float(i)), ImVec2(cx + 7.0f, cy + 4.0f * float(i)), col, 1.5f);
}

// Gives the word beside the name in the drag preview, untranslated, so the caller passes it
// through tr. The host test comes first, so a host at the spectator table still reads as Host.
const char* row_status_word(const SeatTable& tb, const RecompLauncherCNetplayMember& mem) {
  if (mem.is_host) return "Host";
  if (tb.spectator) return "Watching";
  return "Connected";
}

// The P2 memory card icon after the name: the card the match uses as slot 2, and who may switch it.
void draw_p2_card(const Room& room, const RecompLauncherCNetplayMember& mem) {
  LauncherModel* m = room.m;
  const RecompLauncherCNetplayCallbacks* t = room.t;
  const LauncherTheme& th = room.th;
  const bool mine = mem.is_self != 0, host = room.s.is_host != 0;
  // A table without this callback has no host switch for guest cards, and they then count as
  // allowed.
  const bool allowed = !t->guest_memcards_allowed || t->guest_memcards_allowed(t->user_data) != 0;
  const bool capable = mem.memcard_capable != 0, has = mem.has_memcard != 0, offered = mem.memcard_offered != 0;
  // All four must hold for the card to be in: P2's launcher can bring one, P2 has one, P2 offered
  // it and the host allows it. The note under the seat tables in draw_seats_column tests the same
  // four and must change together with this line.
  const bool card_in = capable && has && offered && allowed;
  // P2 can click whenever they have a card to bring. The host can click to lift their own ban or
  // to turn off a card that is in, but not to bring a card P2 has not offered.
  const bool clickable = (mine && capable && has) || (host && (!allowed || card_in));
  ImGui::SameLine();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float h = 18.0f, w = 14.0f;
  // The button stands left of && so that it is submitted in every frame, clickable or not. The
  // hover test below refers to it, and the tooltip must also explain an icon that cannot be
  // clicked.
  const bool click = ImGui::InvisibleButton("##p2_card", ImVec2(w, h)) && clickable;
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = th_u32(hovered && clickable ? th.text : th.text_dim);
  // An outlined card with its corner notch.
  const ImVec2 pts[5] = {ImVec2(p0.x, p0.y), ImVec2(p0.x + w - 4.0f, p0.y), ImVec2(p0.x + w, p0.y + 4.0f),
                         ImVec2(p0.x + w, p0.y + h), ImVec2(p0.x, p0.y + h)};
  // Filled means the card is in; a bare outline means it is not, for whichever reason the tooltip
  // gives.
  if (card_in) dl->AddConvexPolyFilled(pts, 5, col);
  dl->AddPolyline(pts, 5, col, ImDrawFlags_Closed, 1.5f);
  if (click) {
    // The player's own row is tested before the host role, so a host sitting in P2 toggles their
    // own offer and not the permission for guests.
    if (mine) {
      if (t->set_memcard_offer) t->set_memcard_offer(t->user_data, local_has_card(m), offered ? 0 : 1);
    } else if (host && t->set_guest_memcards_allowed) {
      t->set_guest_memcards_allowed(t->user_data, allowed ? 0 : 1);
    }
  }
  if (!hovered) return;
  char tip[512];
  // The order of the tests matters, as each branch assumes the earlier ones failed. By the last
  // two the card is allowed, P2's launcher is capable and a card exists, so the missing offer is
  // the one reason left.
  if (card_in) {
    std::snprintf(tip, sizeof tip,
                  tr("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                     "match. The host's slot-2 card is not used.%s"),
                  mem.name, clickable ? "\nClick to turn it off." : "");
  } else if (!allowed) {
    std::snprintf(tip, sizeof tip,
                  tr("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                     "choices only.%s"),
                  host ? "\nClick to allow P2's card." : "");
  } else if (!capable) {
    std::snprintf(tip, sizeof tip, tr("%s's launcher cannot bring a memory card (older build)."), mem.name);
  } else if (!has) {
    if (mine)
      std::snprintf(tip, sizeof tip, "%s",
                    tr("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                       "match."));
    else
      std::snprintf(tip, sizeof tip, tr("%s has no slot-1 memory card to bring."), mem.name);
  } else if (mine) {
    std::snprintf(tip, sizeof tip, "%s",
                  tr("Your slot-1 memory card can become slot 2 for everyone this match.\nGames in which each "
                     "player plays from their own card need this.\nClick to bring your card."));
  } else {
    std::snprintf(tip, sizeof tip, tr("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
                  mem.name, mem.name);
  }
  ImGui::SetTooltip("%s", tip);
}

void status_cell(const Room& room, const SeatTable& tb, int r, float top) {
  const LauncherTheme& th = room.th;
  if (!tb.used[r]) {
    centred_text(th_color(th.text_dim), tr("Waiting"), top);
    return;
  }
  const RecompLauncherCNetplayMember& mem = tb.members[r];
  // The missing counts are used only once the member's content has been negotiated; before that
  // they hold nobody back. Mods go before files, so a member with 1 missing mod and 2 missing
  // files shows Needs mods.
  const bool held_by_mods = mem.content_negotiated && mem.missing_mods >= 1;
  const bool held_by_files = mem.content_negotiated && mem.missing_files >= 1;
  if (mem.is_host)
    centred_text(th_color(th.green), tr("Host"), top);
  else if (tb.spectator)
    centred_text(th_color(th.text_dim), tr("Watching"), top);
  else if (held_by_mods)
    centred_text(th_color(th.amber), tr("Needs mods"), top);
  else if (held_by_files)
    centred_text(th_color(th.amber), tr("Needs files"), top);
  else if (mem.ready)
    centred_text(th_color(th.green), tr("Connected"), top);
  else
    centred_text(th_color(th.amber), tr("Not ready"), top);
  // This refers to the text just drawn by centred_text. An item submitted between the two would
  // take over the hover and break the tooltips below.
  if (!ImGui::IsItemHovered()) return;
  const bool seated_guest = !tb.spectator && !mem.is_host;
  // This explains Not ready only when neither mods nor files are the cause. A guest held by mods
  // passes this test and the next and gets the BIOS line, if their BIOS is known.
  if (seated_guest && !mem.ready && !held_by_mods && !held_by_files) {
    ImGui::SetTooltip("%s", tr("Has not selected their copy of the game yet."));
  } else if (seated_guest && held_by_files && !held_by_mods) {
    ImGui::SetTooltip(tr("Has to select: %s"), lobby_files_labels(room.m, mem.files).c_str());
  } else if (tb.spectator) {
    ImGui::SetTooltip("%s", tr("Runs the match in sync. Its controllers do not reach the game."));
  } else if (mem.bios_known) {
    ImGui::SetTooltip(tr("BIOS: %s%s"), mem.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      mem.has_scph1001 ? "" : " (no SCPH dump)");
  }
}

void kick_cell(const Room& room, const SeatTable& tb, int r, float top) {
  const LauncherTheme& th = room.th;
  const RecompLauncherCNetplayCallbacks* t = room.t;
  static const char kBoot[] = "\xF0\x9F\xA5\xBE";
  char boot[32];
  emoji_display(kBoot, boot, sizeof boot);
  const ImVec2 size(44.0f, 30.0f);
  ImGui::SetCursorPosY(top + (kRowH - size.y) * 0.5f);
  const RecompLauncherCNetplayMember& mem = tb.members[r];
  // `mem` is only a reference into a fixed array, so taking it for an open row is harmless; its
  // fields are read after used[r] has been tested.
  const bool can = room.s.is_host && tb.used[r] && !mem.is_host && t->kick_member;
  if (can) {
    if (ImGui::Button((std::string(boot) + "##kick").c_str(), size)) t->kick_member(t->user_data, mem.slot);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Kick player"));
    return;
  }
  // When kicking is not possible, a Dummy of the button's size keeps the layout and takes the
  // hover, while the outline and icon are drawn by hand. Nothing here reacts to a click.
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(p0, ImVec2(p0.x + size.x, p0.y + size.y), th_u32(th.border), th.rounding_s);
  const ImVec2 ts = ImGui::CalcTextSize(boot);
  dl->AddText(ImVec2(p0.x + (size.x - ts.x) * 0.5f, p0.y + (size.y - ts.y) * 0.5f),
              ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  // The reasons follow the parts of `can`: not the host, nobody in the row, the host's own row.
  // Once these are ruled out, what remains is a table without kick_member.
  const char* why = !room.s.is_host   ? "Only the host can kick"
                    : !tb.used[r]     ? (tb.spectator ? "Open seat" : "Open slot")
                    : mem.is_host     ? "Cannot kick the host"
                                      : "Kick unavailable";
  ImGui::SetTooltip("%s", tr(why));
}

// One seat table: rows `first`..`end`-1 of table `k` (0 players, 1 spectators).
void draw_lobby_seats(const Room& room, const char* id, const char* title, int k, int first, int end) {
  LauncherModel* m = room.m;
  const LauncherTheme& th = room.th;
  const RecompLauncherCNetplayCallbacks* t = room.t;
  const SeatTable& tb = room.tables[k];
  if (title) ImGui::TextColored(th_color(th.text_dim), "%s", title);
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchSame;
  // ImGui wants EndTable only after a BeginTable that returned true, so a clipped table leaves
  // here.
  if (!ImGui::BeginTable(id, 6, flags)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
  ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40.0f);
  ImGui::TableSetupColumn(tr(tb.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100.0f);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
  ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56.0f);
  ImGui::TableHeadersRow();
  // `end` may exceed the table, so the row count limits the loop too. Rows keep their index in the
  // whole table: console B starts at first = 2 and therefore shows P3 and P4 with the right slot
  // numbers.
  for (int r = first; r < end && r < tb.rows; ++r) {
    const RecompLauncherCNetplayMember& mem = tb.members[r];
    const bool used = tb.used[r] != 0;
    const int slot = tb.base + r;
    char slot_text[16];
    std::snprintf(slot_text, sizeof slot_text, "%s%d", tb.prefix, r + 1);
    char name[128] = "";
    if (used) emoji_display(mem.name, name, sizeof name);
    // The widgets below have the same names in every row; the slot number on the ID stack keeps
    // them apart.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, kRowH);
    ImGui::TableNextColumn();
    const float top = ImGui::GetCursorPosY();
    const float x = ImGui::GetCursorPosX();
    // An invisible selectable as wide as the row makes the whole row a drop target. It comes first
    // and allows overlap, so that the handle, the card icon and the kick button placed over it
    // still receive the mouse.
    ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns |
                                                      ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0.0f, kRowH));
    if (ImGui::BeginDragDropTarget()) {
      // A payload of another size is not a slot number of ours.
      const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kMemberPayload);
      if (p && p->IsDelivery() && p->DataSize == int(sizeof(int32_t))) {
        int32_t src = 0;
        std::memcpy(&src, p->Data, sizeof src);
        // The drop acts through the netplay callbacks and leaves the snapshot alone, so the rest
        // of this frame still draws the old seating.
        drop_member(room, src, k, r);
      }
      ImGui::EndDragDropTarget();
    }
    // The drag handle.
    const bool draggable = used && ((room.s.is_host && t->move_member) ||
                                    (mem.is_self && (t->request_seat || t->request_swap)));
    // The selectable moved the cursor below the row; it goes back to the saved corner so that the
    // handle lies over the row's start.
    ImGui::SetCursorPos(ImVec2(x, top));
    const ImVec2 handle = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, kRowH));
    if (draggable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    draw_grip(handle, th_u32(draggable ? th.text_dim : th.border));
    // The drag source attaches to the last item, which is the handle's invisible button, as
    // draw_grip only paints. ImGui copies the payload, so a local variable will do; its type must
    // stay int32_t to pass the size check on the drop side.
    if (draggable && ImGui::BeginDragDropSource()) {
      const int32_t dragged = mem.slot;
      ImGui::SetDragDropPayload(kMemberPayload, &dragged, sizeof dragged);
      ImGui::Text("%s", slot_text);
      ImGui::SameLine();
      ImGui::TextUnformatted(name);
      ImGui::SameLine();
      ImGui::TextColored(th_color(th.green), "%s", tr(row_status_word(tb, mem)));
      ImGui::EndDragDropSource();
    }
    // Slot.
    ImGui::TableNextColumn();
    centred_text(th_color(th.text), slot_text, top);
    // Player.
    ImGui::TableNextColumn();
    if (!used) {
      centred_text(th_color(th.text_dim), tr(tb.spectator ? "Open seat" : "Open slot"), top);
    } else {
      ImGui::SetCursorPosY(top + (kRowH - ImGui::GetTextLineHeight()) * 0.5f);
      np_draw_country_flag(th, mem.country);
      ImGui::TextUnformatted(name);
      if (!mem.is_self) np_player_menu(m, th, mem.account_id, mem.name, nullptr);
      // Row 1 of the player table is P2, the one seat whose card can become slot 2.
      if (!tb.spectator && r == 1 && is_psx(m) && t->set_memcard_offer) draw_p2_card(room, mem);
    }
    // Status, latency, kick.
    ImGui::TableNextColumn();
    status_cell(room, tb, r, top);
    ImGui::TableNextColumn();
    // A dash stands for an open row, the player's own row and a latency that is negative, meaning
    // there is no measurement to show.
    if (!used || mem.is_self || mem.latency_ms < 0) {
      centred_text(th_color(th.text_dim), "\xE2\x80\x94", top);
    } else {
      char ms[24];
      std::snprintf(ms, sizeof ms, "%d ms", mem.latency_ms);
      centred_text(th_color(th.text), ms, top);
    }
    ImGui::TableNextColumn();
    kick_cell(room, tb, r, top);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// ---- Dialogs of the room --------------------------------------------------------------------------------------------

void draw_swap_dialog(const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t) {
  // The translated title is also the popup's ID, so the open test, the opening and the modal must
  // all use this same string.
  const char* title = tr("Swap seats?");
  char name[64] = "";
  int from = -1;
  const bool asked = t->pending_swap && t->pending_swap(t->user_data, name, sizeof name, &from) != 0;
  name[sizeof name - 1] = '\0';
  const double now = np_now();
  if (asked) {
    // While the decline period runs, each request is answered with 0 on the frame it is seen, and
    // no dialog opens.
    if (now < s_swap_decline_until) {
      if (t->answer_swap) t->answer_swap(t->user_data, 0);
    } else if (!ImGui::IsPopupOpen(title)) {
      ImGui::OpenPopup(title);
    }
  }
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The request can vanish while the dialog is up, for instance when the other player withdraws or
  // leaves. The dialog then closes without sending an answer.
  if (!asked || now < s_swap_decline_until) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char shown[128];
  emoji_display(name[0] ? name : tr("Another player"), shown, sizeof shown);
  ImGui::Text(tr("%s wants to swap seats with you."), shown);
  // `from` keeps its -1 when the callback names no slot, and the line about the other seat is left
  // out.
  if (from >= 0) {
    const int spectator_base = t->spectator_base ? t->spectator_base(t->user_data, 0) : 0;
    // With a spectator base of 8, slot 9 reads as S2 (9 - 8 + 1), while slot 2 reads as P3. A base
    // of 0 means there are no spectator slots, so the number is taken as a seat.
    if (spectator_base > 0 && from >= spectator_base)
      ImGui::TextColored(th_color(th.text_dim),
                         tr("They are watching from S%d; you would move there and they would take your seat."),
                         from - spectator_base + 1);
    else
      ImGui::TextColored(th_color(th.text_dim), tr("They are in P%d; you would move there."), from + 1);
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Swap"), ImVec2(120.0f, 0.0f))) {
    if (t->answer_swap) t->answer_swap(t->user_data, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Keep my seat"), ImVec2(140.0f, 0.0f))) {
    if (t->answer_swap) t->answer_swap(t->user_data, 0);
    // The current request is answered on its own above; this starts 30 seconds in which later ones
    // are declined. draw_seats_column shows the countdown.
    s_swap_decline_until = now + kDeclineSeconds;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_rom_needed_dialog(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& s) {
  const char* title = tr("Game ROM needed");
  // Once the game can launch, the Later choice is forgotten, so losing the copy again brings the
  // dialog back.
  if (!s.local_cannot_launch) s_lobby_rom_dismissed = false;
  if (s.local_cannot_launch && !s_lobby_rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(title))
    ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The dialog gives way to the file picker and closes by itself as soon as a usable copy is in
  // place.
  if (!s.local_cannot_launch || g_picker.open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
  const char* game = m->title && m->title[0] ? m->title : "this game";
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
  ImGui::Text(tr("Every player runs the match from their own copy of %s. Select your %s so the match can start."),
              game, noun);
  // A file is loaded and the game still cannot launch, so the player learns that this file is the
  // problem and not that none was chosen.
  if (m->rom_loaded && m->rom_file_name[0] && std::strcmp(m->rom_file_name, "(none)") != 0)
    ImGui::TextColored(th_color(th.amber), tr("%s is not a recognized copy of %s."), m->rom_file_name, game);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  char pick[64];
  std::snprintf(pick, sizeof pick, tr("Select %s\xE2\x80\xA6"), noun);
  if (ImGui::Button(pick, ImVec2(180.0f, 0.0f))) {
    // Unlike Later, this leaves the dismissed flag alone: if the picker closes and the game still
    // cannot launch, the dialog opens again.
    ImGui::CloseCurrentPopup();
    lobby_pick_game_rom(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Later"), ImVec2(120.0f, 0.0f))) {
    s_lobby_rom_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- The page's parts -----------------------------------------------------------------------------------------------

void draw_bios_notice(const LauncherTheme& th, const LobbySnapshot& s) {
  // Works out the session's BIOS from the seated members: the host's choice of OpenBIOS decides
  // first, then whether everyone seated has the SCPH1001 dump. If the host has it and one guest
  // does not, all_scph turns false and the amber OpenBIOS line appears.
  bool host_seated = false, host_openbios = false, all_scph = true;
  for (int i = 0; i < s.seat_count; ++i) {
    if (!s.seat_used[i]) continue;
    const RecompLauncherCNetplayMember& mem = s.members[i];
    if (mem.is_host) {
      host_seated = true;
      // A host whose BIOS is not known yet is treated as using OpenBIOS.
      host_openbios = !mem.bios_known || mem.uses_openbios;
    }
    all_scph = all_scph && mem.bios_known && mem.has_scph1001;
  }
  // Without a host in a player seat there is no choice to report, so a room whose host is
  // spectating shows no notice.
  if (s.seated < 1 || !host_seated) return;
  const char* note = tr("Note: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions");
  const char* head = host_openbios ? tr("Host has selected OpenBIOS for this session.")
                     : all_scph    ? tr("All users agree on proprietary BIOS SCPH1001.bin for this session.")
                                   : tr("1 or more users lacks proprietary BIOS, using OpenBIOS for this session "
                                        "instead.");
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(host_openbios || all_scph ? th.green : th.amber));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(head);
  ImGui::TextUnformatted(note);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void draw_seats_column(Room& room) {
  LauncherModel* m = room.m;
  const LauncherTheme& th = room.th;
  const RecompLauncherCNetplayCallbacks* t = room.t;
  const LobbySnapshot& s = room.s;
  ImGui::TextColored(th_color(th.accent), "%s", tr("PLAYERS"));
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), tr("  %d / %d seated"), s.seated, s.seat_count);
  if (m->netplay_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.amber), "%s", m->netplay_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  if (s.psx_link) {
    ImGui::TextColored(th_color(th.accent_alt), "%s", tr("VAR-Uvuv lobby"));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(th_color(th.text_dim), "%s", tr(" \xE2\x80\x94 two linked consoles, 2 players each"));
    draw_lobby_seats(room, "lobby_players_a", tr("Console A \xE2\x80\x94 Players 1 & 2"), 0, 0, 2);
    ImGui::Spacing();
    draw_lobby_seats(room, "lobby_players_b", tr("Console B \xE2\x80\x94 Players 3 & 4"), 0, 2,
                     std::min(s.seat_count, 4));
    // The seat count is tested before each seat, so in a smaller room a seat beyond its size is
    // not taken as part of console B.
    const bool b_used = s.seat_count > 2 && (s.seat_used[2] || (s.seat_count > 3 && s.seat_used[3]));
    if (!b_used)
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         tr("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
  } else {
    draw_lobby_seats(room, "lobby_players", s.spectator_capacity > 0 ? tr("Players") : nullptr, 0, 0, s.seat_count);
  }
  // The P2 memory card.
  const RecompLauncherCNetplayMember& p2 = s.members[1];
  // Seat 1 in the snapshot is P2. The conditions match card_in in draw_p2_card, so this sentence
  // and the filled icon appear together.
  if (s.seat_count > 1 && s.seat_used[1] && t->set_memcard_offer && is_psx(m) && p2.memcard_capable &&
      p2.has_memcard && p2.memcard_offered &&
      (!t->guest_memcards_allowed || t->guest_memcards_allowed(t->user_data) != 0)) {
    char name[128];
    emoji_display(p2.name, name, sizeof name);
    ImGui::TextColored(th_color(th.text_dim), tr("P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for "
                                                 "everyone this match."),
                       name);
  }
  if (s.spectator_capacity > 0) {
    ImGui::Spacing();
    draw_lobby_seats(room, "lobby_spectators", tr("Spectators"), 1, 0, s.spectator_capacity);
    bool host_watching = false;
    for (int i = 0; i < s.spectator_capacity; ++i) host_watching |= s.spectator_used[i] && s.spectators[i].is_host;
    if (host_watching) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         s.is_host
                             ? tr("You are hosting from the spectator table: you keep save states and the host "
                                  "controls; your controller is not in the game.")
                             : tr("The host is spectating and still runs the match."));
      ImGui::PopTextWrapPos();
    }
  }
  if (is_psx(m) && s.seat_count > 0) draw_bios_notice(th, s);
  // This player's own swap request.
  const int swap = np_ask(m, t->swap_result);
  // A refusal (-1) stays on screen until the player presses OK, which clears it. Result 2 is
  // cleared at once without a message, and 1 means that the request is still waiting.
  if (swap == -1) {
    ImGui::TextColored(th_color(th.amber), "%s", tr("That player kept their seat."));
    ImGui::SameLine();
    if (ImGui::SmallButton((std::string(tr("OK")) + "##swapres").c_str()) && t->clear_swap_result)
      t->clear_swap_result(t->user_data);
  } else if (swap == 2) {
    if (t->clear_swap_result) t->clear_swap_result(t->user_data);
  } else if (swap == 1) {
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
  }
  const double now = np_now();
  if (now < s_swap_decline_until)
    ImGui::TextColored(th_color(th.text_dim), tr("Declining seat requests for another %d s."),
                       int(s_swap_decline_until - now) + 1);
  if (s.is_host && (t->move_member || t->kick_member)) {
    ImGui::Spacing();
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       s.spectator_capacity > 0
                           ? tr("Drag a row to move a player; drag between the tables to move somebody in or out of "
                                "play.")
                           : tr("Drag a row to move a player to another seat."));
  }
}

void draw_side_column(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t) {
  // The panel needs all three chat callbacks; with one missing the column shows a short notice
  // instead. The typed text, the seen count and the refocus flag live in the model, so they
  // survive from frame to frame.
  if (t->chat_send && t->chat_count && t->chat_get) {
    const ChatPanelIo io{t->user_data, t->chat_send, t->chat_count, t->chat_get};
    const ChatPanelText text{"lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                             "Message the lobby\xE2\x80\xA6", "Chat is not available in this room."};
    draw_chat_panel(m, th, io, text, m->lobby_chat_input, &m->lobby_chat_seen, &m->lobby_chat_refocus);
    return;
  }
  ImGui::TextColored(th_color(th.accent), "%s", tr("CHAT"));
  ImGui::Spacing();
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("This build does not have lobby chat."));
  ImGui::PopTextWrapPos();
}

}  // namespace

// ---- Snapshot -------------------------------------------------------------------------------------------------------

void np_lobby_snapshot(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, LobbySnapshot* out) {
  LobbySnapshot& s = *out;
  // Starting from zeros makes each seat unused and each list an empty string. Without a netplay
  // table the caller gets this empty room, with a seat count of 0.
  std::memset(&s, 0, sizeof s);
  if (!t) return;
  void* u = t->user_data;
  s.is_host = t->is_host && t->is_host(u) != 0;
  const int count = t->member_count ? t->member_count(u) : 0;
  int room = t->room_size ? t->room_size(u) : 0;
  // A reported size of 2 or more is remembered in the model. When the service reports less, the
  // remembered size serves, and failing that the model's own figure for this kind of room.
  if (room >= 2) {
    m->room_max_players = room;
  } else {
    room = m->room_max_players >= 1 ? m->room_max_players : launcher_model_netplay_room_max_players(m, m->lan_room);
  }
  // The upper limit of 8 matches the slots accepted for seated members below, so the seat loops
  // stay inside the arrays. Raise them together.
  s.seat_count = std::clamp(room, 2, 8);
  if (t->room_has_spectators && t->room_has_spectators(u) != 0) {
    s.spectator_capacity = std::clamp(t->spectator_capacity ? t->spectator_capacity(u) : 0, 0, 4);
    s.spectator_base = t->spectator_base ? t->spectator_base(u, 0) : 0;
    // Spectator slots are numbered after the seats. A base below 1 would make them collide with
    // slot 0, so the spectator table is dropped altogether.
    if (s.spectator_base < 1) s.spectator_capacity = 0;
  }
  for (int i = 0; i < count && t->member_get; ++i) {
    RecompLauncherCNetplayMember rec{};
    if (!t->member_get(u, i, &rec)) continue;
    // The record was filled through a callback, so its strings are terminated here before anything
    // reads them as text.
    rec.name[sizeof rec.name - 1] = rec.account_id[sizeof rec.account_id - 1] = '\0';
    rec.country[sizeof rec.country - 1] = rec.files[sizeof rec.files - 1] = '\0';
    // With a base of 8, a member in slot 9 lands in spectator row 1, shown as S2. A spectator
    // outside the table's capacity, or a seat number outside 0 to 7, is left out of the snapshot.
    const int spectator_slot = rec.slot - s.spectator_base;
    if (!rec.is_spectator && rec.slot >= 0 && rec.slot < 8) {
      s.members[rec.slot] = rec;
      // A record without a name leaves its seat open. If two records carry the same slot, the
      // later one wins.
      s.seat_used[rec.slot] = rec.name[0] != '\0';
    } else if (rec.is_spectator && s.spectator_capacity > 0 && spectator_slot >= 0 &&
               spectator_slot < s.spectator_capacity) {
      s.spectators[spectator_slot] = rec;
      s.spectator_used[spectator_slot] = rec.name[0] != '\0';
    }
  }
  for (int i = 0; i < s.seat_count; ++i) {
    if (!s.seat_used[i]) continue;
    ++s.seated;
    const RecompLauncherCNetplayMember& mem = s.members[i];
    // The host counts as seated but is never listed as holding up the match.
    if (mem.is_host) continue;
    // Other players who have all the mods but lack files are listed with the labels of those
    // files. The local player is left out, as their own gaps are gathered in local_missing below.
    if (mem.content_negotiated && !mem.is_self && mem.missing_mods == 0 && mem.missing_files > 0) {
      ++s.needs_files;
      char item[256];
      std::snprintf(item, sizeof item, "%s (%s)", mem.name, lobby_files_labels(m, mem.files).c_str());
      append_item(s.needs_files_list, sizeof s.needs_files_list, item);
    }
    // A guest who is not ready is counted here as well, whatever the reason. One with 2 missing
    // files, no missing mods and ready 0 therefore appears in both lists.
    if (!mem.ready || (mem.content_negotiated && mem.missing_mods > 0)) {
      ++s.needs_mods;
      append_item(s.needs_mods_names, sizeof s.needs_mods_names, mem.name);
    }
  }
  const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, t);
  s.local_missing = int(missing.size());
  for (const LobbyMissingFile& f : missing)
    append_item(s.local_missing_list, sizeof s.local_missing_list, f.resource.label);
  s.local_cannot_launch = !launcher_model_can_launch(m);
  // Only a room of four or more seats can be two linked consoles: one whose kind says so, or, when it does not,
  // one of a service that offers that kind (a standard room of such a service seats two).
  if (room > 3)
    s.psx_link = (t->lobby_kind && t->lobby_kind(u) == 1) || (t->lobby_kinds_offered && t->lobby_kinds_offered(u) != 0);
}

// Lets code outside this unit undo Later, so that the dialog can appear again while the game still
// cannot launch.
void lobby_rom_dismiss_reset() { s_lobby_rom_dismissed = false; }

// ---- The page -------------------------------------------------------------------------------------------------------

void draw_lobby(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  draw_netplay_view_combo(m);
  // The network side is pumped before any question is put to it, so the checks and the snapshot
  // below see what this pump brought in.
  if (t->pump) t->pump(t->user_data);
  np_ingest_last_error(m);
  // The card state is reported in every frame, so a change on the dashboard reaches the room
  // without a click. The last argument is -1 here, where the P2 icon passes 0 or 1 as the player's
  // choice.
  if (is_psx(m) && t->set_memcard_offer) t->set_memcard_offer(t->user_data, local_has_card(m), -1);
  if (t->set_local_ready) t->set_local_ready(t->user_data, launcher_model_can_launch(m) ? 1 : 0);
  if (np_ask(m, t->launch_ready)) np_try_launch(m);
  // Without an in_lobby callback the model's LAN room stands in. Once the player is out of the
  // room, the function ends before the snapshot, so neither the seats nor the dialogs are drawn.
  const bool in_room = t->in_lobby ? t->in_lobby(t->user_data) != 0 : m->lan_room != 0;
  if (!in_room) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Leaving lobby\xE2\x80\xA6"));
    return;
  }
  // One snapshot serves the columns and the dialogs, so they all agree within the frame. It lives
  // on this stack frame and `room` points into it.
  LobbySnapshot s;
  np_lobby_snapshot(m, t, &s);
  Room room{m, th, t, s,
            {{s.members, s.seat_used, s.seat_count, 0, false, "P"},
             {s.spectators, s.spectator_used, s.spectator_capacity, s.spectator_base, true, "S"}}};

  const float W = ImGui::GetContentRegionAvail().x;
  const bool wide = W >= kWideW;
  // Makes the child windows' background transparent. The returns above come before this push, so
  // that it stays paired with the pop below.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const ImVec2 top = ImGui::GetCursorPos();
  if (wide) {
    ImGui::BeginChild("lobby_seats", ImVec2(W - kSideW - kColumnGap, 0.0f), false);
    draw_seats_column(room);
    ImGui::EndChild();
    // The side column is placed from the saved corner: at a width of 1000 the seats take 600, the
    // gap 20, and the chat starts at 620.
    ImGui::SetCursorPos(ImVec2(top.x + W - kSideW, top.y));
    ImGui::BeginChild("lobby_side", ImVec2(kSideW, 0.0f), false);
    draw_side_column(m, th, t);
    ImGui::EndChild();
  } else {
    ImGui::BeginGroup();
    draw_seats_column(room);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
    // In a narrow window the chat gets a fixed height of 320 below the seats, which take as much
    // height as they need.
    ImGui::BeginChild("lobby_side", ImVec2(W, 320.0f), false);
    draw_side_column(m, th, t);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();

  // The dialogs come after the columns, outside the child windows, because ImGui ties a popup's ID
  // to the window and ID stack where it is opened. Moving one into a column would keep openers at
  // this level from finding it.
  draw_lobby_settings_modal(m, th);
  draw_swap_dialog(th, t);
  draw_rom_needed_dialog(m, th, s);
  draw_lobby_mods_modal(m, th, s);
  draw_lobby_files_modal(m, th, s);
}
