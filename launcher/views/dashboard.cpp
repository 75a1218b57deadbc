// View 0: the classic dashboard (the profile's dashboard panels in one or two columns) and the home page (the game
// panel beside the preset choice and the quick enhancements). Both only place panels and ask the mod provider (the
// enhancements' switches and options through the mods page's own functions); the panels draw themselves. Main
// thread, inside the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game_panel.h"
#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_lists.h"
#include "launcher_mods.h"
#include "launcher_panels.h"
#include "launcher_players.h"
#include "launcher_widgets.h"
#include "save_panel.h"
#include "ui_compat.h"

namespace {

constexpr float kWideFrom = 820.0f;
constexpr float kLeftW = 400.0f;

// The profile's dashboard entry of that name when it is available; null otherwise.
const LauncherPanel* dash_panel(LauncherModel* m, const char* name) {
  if (!m->profile || !m->profile->dashboard_panels) return nullptr;
  for (const char* const* n = m->profile->dashboard_panels; *n; ++n) {
    if (std::strcmp(*n, name) != 0) continue;
    const LauncherPanel* p = launcher_panel_find(name);
    return launcher_panel_available(p, m) && p->draw ? p : nullptr;
  }
  return nullptr;
}

void draw_panel(const LauncherPanel* p, LauncherModel* m, const LauncherTheme& th) {
  if (p) p->draw(m, &th);
}

struct DashPanels {
  const LauncherPanel *game, *controller, *tpak, *identity, *save;
};

void draw_classic(LauncherModel* m, const LauncherTheme& th, float W) {
  const DashPanels p{dash_panel(m, "game"), dash_panel(m, "controller"), dash_panel(m, "tpak"),
                     dash_panel(m, "identity"), dash_panel(m, "save")};
  const float gap = th.space_m;
  g_game_fill_h = false;
  if (W < kWideFrom) {
    draw_panel(p.game, m, th);
    if (p.controller) {
      if (p.game) ImGui::Spacing();
      draw_panel(p.controller, m, th);
    }
    for (const LauncherPanel* q : {p.tpak, p.identity, p.save})
      if (q) {
        ImGui::Spacing();
        draw_panel(q, m, th);
      }
    return;
  }
  if (!p.save) {
    if (p.game) {
      g_game_fill_h = true;
      ImGui::BeginChild("dash_l", ImVec2(kLeftW, 0.0f), false);
      draw_panel(p.game, m, th);
      ImGui::EndChild();
      g_game_fill_h = false;
      if (!p.controller) return;
      ImGui::SameLine(0.0f, gap);
    }
    ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), false);
    draw_panel(p.controller, m, th);
    for (const LauncherPanel* q : {p.tpak, p.identity})
      if (q) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        draw_panel(q, m, th);
      }
    ImGui::EndChild();
    return;
  }
  if (p.game) {
    ui_compat::begin_auto_height_child("dash_l", kLeftW, false);
    draw_panel(p.game, m, th);
    ui_compat::end_auto_height_child();
    // Without a controller panel the right column has nothing to lead with: the save panel stays out too.
    if (!p.controller) return;
    ImGui::SameLine(0.0f, gap);
  }
  if (!p.game && !p.controller) return;
  if (launcher_model_visible_player_count(m) < 3) {
    ui_compat::begin_auto_height_child("dash_r", 0.0f, false);
    draw_panel(p.controller, m, th);
    for (const LauncherPanel* q : {p.tpak, p.identity, p.save})
      if (q) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        draw_panel(q, m, th);
      }
    ui_compat::end_auto_height_child();
    return;
  }
  // Three players or more: the player card scrolls above the memory cards, which take what is left.
  const float h = std::max(ImGui::GetContentRegionAvail().y, 80.0f);
  ImGui::BeginChild("dash_r", ImVec2(0.0f, h), false, ImGuiWindowFlags_NoScrollbar);
  const float ctrl_h = std::max(ImGui::GetContentRegionAvail().y - 300.0f - gap, 100.0f);
  ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, ctrl_h), false);
  draw_panel(p.controller, m, th);
  ImGui::EndChild();
  for (const LauncherPanel* q : {p.tpak, p.identity})
    if (q) {
      ImGui::Dummy(ImVec2(0.0f, gap));
      draw_panel(q, m, th);
    }
  ImGui::Dummy(ImVec2(0.0f, gap));
  g_save_fill_h = true;
  draw_panel(p.save, m, th);
  g_save_fill_h = false;
  ImGui::EndChild();
}

// The preset block: the first listed feature "preset" and its choice option "preset", one tab per choice.
void draw_preset(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModProvider* mods) {
  const int n = mods->feature_count(mods->user);
  RecompLauncherCModFeature f{};
  RecompLauncherCModOption opt{};
  bool found = false;
  for (int i = 0; i < n && !found; ++i) {
    if (!mod_listed_feature_at(mods, i, f) || std::strcmp(f.id, "preset") != 0) continue;
    for (int k = 0; k < f.option_count && !found; ++k)
      found = mod_feature_option_at(mods, f, k, opt) && std::strcmp(opt.id, "preset") == 0 && opt.kind == 1;
  }
  if (!found) return;
  ui_compat::begin_auto_height_child("home_preset");
  eyebrow_tracked(tr("PRESET"));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s", opt.description[0] ? opt.description : f.description);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (opt.choice_count > 0) {
    const bool can = launcher_model_can_open_mods(m) != 0;
    const int k = opt.choice_count;
    const float w = (ImGui::GetContentRegionAvail().x - 6.0f * float(k - 1)) / float(k);
    ImGui::BeginDisabled(!can);
    for (int c = 0; c < k; ++c) {
      RecompLauncherCModChoice ch;
      if (!mod_feature_choice_at(mods, f, opt, c, &ch)) continue;
      if (c) ImGui::SameLine(0.0f, 6.0f);
      ImGui::PushID(c);
      const bool active = std::strcmp(ch.value, opt.value) == 0;
      // "custom" names a hand-made mix: it shows that state but cannot be chosen.
      const bool custom = std::strcmp(ch.value, "custom") == 0;
      const bool pressed = home_tab_button(th, ch.label, active, ImVec2(w, 38.0f), !custom || active);
      if (pressed && !custom &&
          !mods->feature_set_option(mods->user, f.package_id, f.id, opt.id, ch.value)) {
        const char* e = mods->error ? mods->error(mods->user) : nullptr;
        std::snprintf(m->mod_status, sizeof m->mod_status, "%s",
                      e && e[0] ? e : tr("The mod operation failed."));
      }
      ImGui::PopID();
    }
    ImGui::EndDisabled();
  }
  ui_compat::end_auto_height_child();
}

// The quick enhancements: every listed quick feature but the preset, in the mods page's order, each with its
// switch, its text and, while on, its choice options; rebuilt every frame from the provider.
void draw_enhancements(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModProvider* mods) {
  std::vector<ModFeatureListItem> items;
  const int n = mods->feature_count(mods->user);
  for (int i = 0; i < n; ++i) {
    ModFeatureListItem it{};
    it.index = i;
    if (!mod_listed_feature_at(mods, i, it.feature) || !it.feature.quick || std::strcmp(it.feature.id, "preset") == 0)
      continue;
    items.push_back(it);
  }
  if (items.empty()) return;
  std::stable_sort(items.begin(), items.end(), mod_feature_less);
  ui_compat::begin_auto_height_child("home_enhancements");
  eyebrow_tracked(tr("ENHANCEMENTS"));
  ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
  for (size_t k = 0; k < items.size(); ++k) {
    const RecompLauncherCModFeature& f = items[k].feature;
    if (k) ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool toggled = ImGui::Checkbox("##enabled", &on);
    ImGui::SameLine();
    ImGui::BeginGroup();
    // The name is part of the switch: a click on it toggles too.
    ImGui::TextUnformatted(f.name);
    if (ImGui::IsItemClicked()) {
      on = !on;
      toggled = true;
    }
    if (f.description[0]) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextColored(th_color(th.text_dim), "%s", f.description);
      ImGui::PopTextWrapPos();
    }
    if (f.enabled && mods->feature_option_get)
      for (int o = 0; o < f.option_count; ++o) {
        RecompLauncherCModOption opt;
        if (mod_feature_option_at(mods, f, o, opt) && opt.kind == 1)
          draw_mod_feature_option(m, f, opt);
      }
    ImGui::EndGroup();
    if (f.has_diagnostic && f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
    if (toggled) change_mod_feature(m, f, on);
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Every enhancement and setting: Advanced."));
  ImGui::PopTextWrapPos();
  ui_compat::end_auto_height_child();
}

void draw_home(LauncherModel* m, const LauncherTheme& th, float W) {
  const LauncherPanel* game = dash_panel(m, "game");
  g_game_fill_h = false;
  if (game) {
    const bool wide = W >= kWideFrom;
    ui_compat::begin_auto_height_child("home_l", wide ? kLeftW : 0.0f, false);
    game->draw(m, &th);
    ui_compat::end_auto_height_child();
    if (wide)
      ImGui::SameLine(0.0f, th.space_m);
    else
      ImGui::Spacing();
  }
  ImGui::BeginChild("home_r", ImVec2(0.0f, 0.0f), false);
  const RecompLauncherCModProvider* mods = m->mods;
  if (!mods || !launcher_model_can_open_mods(m)) {
    ui_compat::begin_auto_height_child("home_nodisc");
    eyebrow_tracked(tr("ENHANCEMENTS"));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        tr("Select your disc on the left (or place it in this folder) to choose a preset and enhancements."));
    ImGui::PopTextWrapPos();
    ui_compat::end_auto_height_child();
  } else {
    if (mods->feature_count && mods->feature_get && mods->feature_option_get && mods->feature_choice_get &&
        mods->feature_set_option)
      draw_preset(m, th, mods);
    ImGui::Dummy(ImVec2(0.0f, th.space_m));
    if (mods->feature_count && mods->feature_get && mods->feature_enable) draw_enhancements(m, th, mods);
  }
  ImGui::EndChild();
}

}  // namespace

void draw_dashboard(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  g_game_visible_h = ImGui::GetContentRegionAvail().y;
  const float W = ImGui::GetContentRegionAvail().x;
  if (!m->home_layout || m->home_advanced)
    draw_classic(m, th, W);
  else
    draw_home(m, th, W);
}
