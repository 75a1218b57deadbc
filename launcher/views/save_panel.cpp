// The dashboard's "save" panel: one tile per memory-card slot (picture, enable switch, name, 15-block usage strip,
// Browse and New), the Quick Mods tile when the game asks for it, and the memory-card manager button when the
// runtime hands over a card service; other consoles get their battery-save row. Main thread, inside the frame loop.
#include "save_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "card_manager_ui.h"
#include "launcher_bios.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_lists.h"
#include "launcher_mods.h"
#include "launcher_panels.h"
#include "launcher_players.h"
#include "launcher_widgets.h"
#include "pick_request.h"
#include "ui_compat.h"

// Lays out the save controls of the current console and passes what the player does to the model.
// panel_save_draw branches on the profile's save_kind: 2 gives the manager button and the tiles,
// anything else the battery-save row. draw_card_tiles works out the columns and opens a child
// window per tile, which draw_memcard_slot or draw_quick_mods fills. g_save_fill_h is read by both
// the layout and the slot tile and cleared after the last tile, so it has to be set again for each
// frame that wants tall tiles. File choices come back through ui_pick callbacks, possibly in a
// later frame.
bool g_save_fill_h = false;

namespace {

constexpr float kTileW = 300.0f;
constexpr int kBlocks = 15;

// A "New" that could not make its card, per slot, shown under that tile's buttons until the next Browse or New
// there: the core's answer would otherwise vanish and the player would think the card was made.
bool s_new_failed[2] = {false, false};

// Tables of any other version are not used.
int32_t card_ops_version(const RecompLauncherCCardOps* ops) { return ops ? ops->version : 0; }

// Draws nothing, not even the spacing, without a version 1 table.
void draw_manager_button(LauncherModel* m) {
  if (!m->card_ops || card_ops_version(m->card_ops) != 1) return;
  const bool running = m->game_running != 0;
  ImGui::BeginDisabled(running);
  const bool clicked = ImGui::Button(tr("Open Memory Card Manager"));
  ImGui::EndDisabled();
  // A disabled item reports no hover by default, so the flag is what lets the reason show on the
  // greyed button.
  if (running && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("Close the game before editing memory cards."));
  // An already open manager is left alone rather than given a second session.
  if (clicked && !card_manager_open() && m->card_ops && card_ops_version(m->card_ops) == 1 && !m->game_running)
    card_manager_ui::start_session(m);
  ImGui::Spacing();
}

// Returns a pointer into `path`, not a copy. Both separators count: "cards/a.mcd" gives "a.mcd", a
// path without one comes back whole, and one that ends in a separator gives an empty text.
const char* file_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Counts bits 0 to 14 and ignores higher ones: a mask of 0x4003 has bits 0, 1 and 14 set and gives
// 3.
int used_blocks(int32_t mask) {
  int n = 0;
  for (int j = 0; j < kBlocks; ++j) n += (mask >> j) & 1;
  return n;
}

// The features the Quick Mods tile lists, in the mods page's order; empty without the three provider entries.
std::vector<ModFeatureListItem> quick_features(const RecompLauncherCModProvider* p) {
  std::vector<ModFeatureListItem> out;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return out;
  const int n = p->feature_count(p->user);
  for (int j = 0; j < n; ++j) {
    ModFeatureListItem item{};
    // Keeps the provider's own position, which the sort below would otherwise lose.
    item.index = j;
    if (mod_listed_feature_at(p, j, item.feature) && item.feature.quick) out.push_back(item);
  }
  // Features that compare equal keep the provider's order, so rows do not swap places between
  // frames.
  std::stable_sort(out.begin(), out.end(), mod_feature_less);
  return out;
}

void draw_quick_mods(LauncherModel* m) {
  eyebrow_tracked(tr("Quick Mods"));
  const RecompLauncherCModProvider* p = m->mods;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  // The rows come from copies taken here, so a toggle inside the loop does not alter the list
  // being walked.
  const std::vector<ModFeatureListItem> list = quick_features(p);
  ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
  ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
  for (const ModFeatureListItem& item : list) {
    const RecompLauncherCModFeature& f = item.feature;
    // Each row uses the same "##enabled" label; the package and feature ids together keep the
    // checkboxes apart, even when two packages use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool toggled = ImGui::Checkbox("##enabled", &on);
    // Has to be read before the name is drawn, because ImGui's item queries refer to the last
    // item; the name's own hover is added further down.
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(f.name);
    ImGui::PopTextWrapPos();
    // A click on the name acts like one on the box. The box has not flipped `on` in that case, so
    // it is flipped here.
    if (ImGui::IsItemClicked()) {
      on = !on;
      toggled = true;
    }
    hovered = hovered || ImGui::IsItemHovered();
    if (hovered && f.has_diagnostic)
      ImGui::SetTooltip("%s", f.diagnostic);
    else if (hovered && m->mod_status[0])
      ImGui::SetTooltip("%s", m->mod_status);
    if (toggled) change_mod_feature(m, f, on);
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}

void draw_card_tiles(LauncherModel* m, const LauncherTheme& th) {
  // A slot count other than 1 or 2 is taken as 2, which keeps the slot index within the two-entry
  // arrays.
  const int slots = (m->profile->memcard_slots == 1 || m->profile->memcard_slots == 2) ? m->profile->memcard_slots : 2;
  const int tiles = slots + (m->quick_mods_enabled ? 1 : 0);
  const float A = ImGui::GetContentRegionAvail().x;
  const float g = th.space_s;
  // n tiles need n widths and n - 1 gaps, hence the one extra gap in the numerator. With 640
  // pixels and a gap of 16, 656 / 316 gives 2 columns; with 250 pixels it gives 0, which the next
  // lines turn into one column of width 250.
  const int trial = int(std::floor((A + g) / (g + kTileW)));
  const int c0 = tiles < trial ? tiles : std::max(trial, 1);
  const float w = (c0 == 1 && A < kTileW) ? A : kTileW;
  const int fit = int(std::floor((A + g) / (g + w)));
  // At least 1, since the loop takes the tile index modulo this.
  const int cols = tiles < fit ? tiles : std::max(fit, 1);
  const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
  // Measured before the first tile moves the cursor, so the filled tiles share one height.
  const float fill_h = ImGui::GetContentRegionAvail().y;

  for (int t = 0; t < tiles; ++t) {
    if (t % cols)
      ImGui::SameLine(0.0f, g);
    else if (t)
      ImGui::Dummy(ImVec2(0.0f, g - ImGui::GetStyle().ItemSpacing.y * 2.0f));
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", t);
    std::snprintf(inner, sizeof inner, "mcp%d", t);
    // The index after the last card slot; the loop gets there only when Quick Mods is enabled.
    const bool quick = t == slots;
    if (quick) {
      ImGui::BeginChild(outer, ImVec2(w, 250.0f), false);
      ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true);
      draw_quick_mods(m);
      ImGui::EndChild();
      ImGui::EndChild();
    } else if (fill) {
      ImGui::BeginChild(outer, ImVec2(w, fill_h), false, ImGuiWindowFlags_NoScrollbar);
      ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NoScrollbar);
      draw_memcard_slot(m, th, t);
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      ui_compat::begin_auto_height_child(outer, w, false);
      ui_compat::begin_auto_height_child(inner);
      draw_memcard_slot(m, th, t);
      ui_compat::end_auto_height_child();
      ui_compat::end_auto_height_child();
    }
  }
  // Cleared after the loop because draw_memcard_slot reads it too.
  g_save_fill_h = false;
}

}  // namespace

// Memory cards (2) are available without further conditions, a battery save (1) only when the game
// offers it, and other kinds not at all.
bool avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return false;
  if (m->profile->save_kind == 2) return true;
  return m->profile->save_kind == 1 && m->sram_offered;
}

// A slot outside 0 and 1 returns before PushID, so the id stack stays balanced. The id keeps the
// equal labels of the two tiles apart.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int i) {
  if (i < 0 || i > 1) return;
  ImGui::PushID(i);
  const bool fill = g_save_fill_h;
  const bool enabled = m->settings.memcard_enabled[i] != 0;
  const int32_t mask = launcher_model_memcard_blocks_used(m, i);
  const int used = used_blocks(mask);
  const ImVec2 top = ImGui::GetCursorPos();
  const float avail_w = ImGui::GetContentRegionAvail().x;

  float p = 108.0f;
  if (fill) {
    // 1.1081081 is the inverse of the 0.902439 used for the placeholder, so the picture aims at
    // half the tile's width: 280 wide gives 155 high and 140 wide. The height term keeps 110
    // pixels free below; the clamp comes last, so a short tile still gets 92.
    p = std::min(0.5f * avail_w * 1.1081081f, ImGui::GetContentRegionAvail().y - 110.0f);
    p = std::clamp(p, 92.0f, 200.0f);
  }
  const LauncherTexture& card = launcher_views::g_memcard;
  if (card.id && card.width > 0 && card.height > 0)
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(card.id)),
                 ImVec2(p * float(card.width) / float(card.height), p));
  else
    ImGui::Dummy(ImVec2(0.902439f * p, p));
  // The item rectangle is in screen coordinates while SetCursorPos wants window ones including
  // scroll, hence the conversion.
  const float right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX() + 14.0f;

  ImGui::SetCursorPos(ImVec2(right, top.y));
  // A scratch copy for the checkbox; the model does the actual switch, and the rest of this tile
  // still shows the old state for this frame.
  bool on = enabled;
  if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, i);
  ImGui::SetCursorPos(ImVec2(right, top.y + ImGui::GetFrameHeight() + 10.0f));
  char name[40];
  const char* path = m->settings.memcard_path[i];
  if (path[0])
    std::snprintf(name, sizeof name, "%s", file_part(path));
  else
    std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), i + 1);
  ImGui::TextColored(th_color(enabled ? th.accent_alt : th.text_dim), "%s", name);
  ImGui::SetCursorPos(ImVec2(right, top.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetTextLineHeight() + 6.0f));
  ImGui::TextColored(th_color(th.text_dim), "%d / 15", used);

  ImGui::SetCursorPos(ImVec2(top.x, top.y + p + 14.0f));
  // Multiplies the current alpha, so an outer fade still applies. It reaches the strip, the
  // buttons and the failure note, but only dims them: Browse and New still work on a disabled
  // slot.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  // 15 cells have 14 gaps of 4 pixels, which is the 56. A width of 266 gives cells of 14; from 326
  // on they stay at 18.
  const float K = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / float(kBlocks));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int j = 0; j < kBlocks; ++j) {
    const ImVec2 a(o.x + float(j) * (K + 4.0f), o.y), b(a.x + K, a.y + K);
    dl->AddRectFilled(a, b, ImGui::GetColorU32(th_color((mask >> j) & 1 ? th.accent_alt : th.button)), 3.0f);
    dl->AddRect(a, b, ImGui::GetColorU32(th_color(th.border)), 3.0f, 0, 1.0f);
  }
  // Draw-list shapes take no layout space, so this reserves the strip's area.
  ImGui::Dummy(ImVec2(float(kBlocks) * K + 56.0f, K));

  // When filling, the spacer takes what is left above the 32-pixel buttons, pushing them towards
  // the bottom edge.
  ImGui::Dummy(ImVec2(0.0f, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
  const float bw = (ImGui::GetContentRegionAvail().x - th.space_s) / 2.0f;
  if (ImGui::Button(tr("Browse"), ImVec2(bw, 32.0f))) {
    s_new_failed[i] = false;
    ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                 [m, i](const char* chosen) {
                   if (chosen) launcher_model_set_memcard_path(m, i, chosen);
                 });
  }
  ImGui::SameLine(0.0f, th.space_s);
  if (ImGui::Button(tr("New"), ImVec2(bw, 32.0f))) {
    // Must come before ui_pick: a desktop dialog answers inside that call, and clearing afterwards
    // would wipe a failure just recorded. A cancel leaves the flag false.
    s_new_failed[i] = false;
    PickRequest req;
    req.kind = 1;
    req.title = "Create new memory card";
    req.patterns = {"*.mcd", "*.mcr", "*.mc"};
    req.filter_label = "PS1 memory card (.mcd)";
    req.on_done = [m, i](const char* chosen) {
      if (chosen) s_new_failed[i] = launcher_model_new_memcard(m, i, chosen) != 0;
    };
    ui_pick(m, std::move(req));
  }
  if (s_new_failed[i]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("No card was created: the file already exists or its folder cannot be written."));
    ImGui::PopTextWrapPos();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void draw_save_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m->sram_offered || !m->sram_path) return;
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Save"));
  ImGui::SameLine();
  // The file counts as present when it can be opened for reading, tested anew each frame, so an
  // import or a clear shows up without extra state.
  const bool present = [&] {
    FILE* f = m->sram_path[0] ? std::fopen(m->sram_path, "rb") : nullptr;
    if (f) std::fclose(f);
    return f != nullptr;
  }();
  // Two labels, the padding on both sides of two buttons, and the two spacings before them.
  const float buttons = ImGui::CalcTextSize(tr("Import")).x + ImGui::CalcTextSize(tr("Clear")).x +
                        4.0f * ImGui::GetStyle().FramePadding.x + 2.0f * ImGui::GetStyle().ItemSpacing.x;
  if (present) {
    const char* name = file_part(m->sram_path);
    const float room = std::max(ImGui::GetContentRegionAvail().x - buttons, 20.0f);
    std::string shown = name;
    if (ImGui::CalcTextSize(name).x > room) {
      // Cut at the end, on a character boundary, behind "…".
      while (!shown.empty() && ImGui::CalcTextSize((shown + "\xE2\x80\xA6").c_str()).x > room) {
        // For a name ending in "é" (C3 A9), this drops A9 and the lead-byte test below drops C3,
        // so no half character is left. Each pass removes at least one byte, so the loop ends.
        shown.pop_back();
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
      }
      shown += "\xE2\x80\xA6";
    }
    ImGui::TextUnformatted(shown.c_str());
  } else {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("no save yet"));
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Import")))
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* chosen) {
      if (chosen) launcher_model_import_sram(m, chosen);
    });
  ImGui::SameLine();
  ImGui::BeginDisabled(!present);
  if (ImGui::Button(tr("Clear"))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp || !m->profile) return;
  const LauncherTheme& th = *thp;
  if (m->profile->save_kind != 2) {
    ui_compat::begin_auto_height_child("save");
    eyebrow_tracked(tr("SAVES"));
    draw_save_row(m, th);
    ui_compat::end_auto_height_child();
    return;
  }
  draw_manager_button(m);
  draw_card_tiles(m, th);
}
