// The launcher shell: draw_ui, the launcher's one window per frame. Header with brand, title and navigation, the
// lit rule, the home tabs, the body of the current view, the footer, then the setup wizard and the modals. The
// shell keeps no state: the view and the home tab live in the model. Main thread, called by the frame loop.
//
//   Lobby follow rule / Header / Home tabs / Body / draw_ui
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_panels.h"
#include "launcher_shell.h"
#include "launcher_widgets.h"
#include "recomp_launcher.h"
#include "ui_compat.h"

using launcher_views::g_brand;
using launcher_views::g_wordmark;

namespace {

// Size of one navigation button and the gap to the next. draw_nav multiplies them by the number of
// buttons to right-align its row, so they must stay the sizes nav_button really draws.
constexpr float kNavW = 110.0f, kNavH = 34.0f, kNavGap = 6.0f;
// The footer's share of the window below the body.
constexpr float kFooterH = 92.0f;

ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// Dashboard, settings and mods: the three views that the home tabs switch between.
bool is_home_view(uint32_t v) { return v == 0 || v == 1 || v == 4; }
// When this holds, draw_header leaves out the navigation buttons and draw_ui draws the tab rows
// instead, so a view never has both.
bool home_tabs_shown(const LauncherModel* m) { return m->home_layout && is_home_view(m->view); }
// The null test comes first, so the model is asked only when there is a mod provider.
bool can_open_mods(const LauncherModel* m) { return m->mods && launcher_model_can_open_mods(m); }

// ---- Lobby follow rule --------------------------------------------------------------------------------------------

void follow_lobby(LauncherModel* m) {
  // Without netplay the view is left as it is.
  if (!m->netplay_available || !m->netplay) return;
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  // The provider's own answer wins. The model's lan_room decides only when the table has no
  // in_lobby function.
  const bool in_lobby = np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->lan_room != 0;
  // Both branches act on a change only: once the view agrees with the lobby state neither runs, so
  // the settings sync is reset once on entry and once on exit, not in each frame.
  if (in_lobby && m->view != 7) {
    lobby_settings_sync_reset();
    launcher_model_set_view(m, 7);
  } else if (!in_lobby && m->view == 7) {
    // These fields live in the model and outlast the view. Left set, the room and the open lobby
    // windows would still be marked when the next lobby begins.
    m->lan_room = 0;
    m->lobby_settings_open = 0;
    m->lobby_mods_open = 0;
    lobby_settings_sync_reset();
    launcher_model_set_view(m, 3);
    m->lobbies_requested = 0;
  }
}

// ---- Header -------------------------------------------------------------------------------------------------------

void draw_brand(const LauncherModel* m, float y0) {
  // With no usable brand nothing is drawn and the cursor does not move, so the title starts at the
  // left edge. A texture with a width but no height passes and gets an empty box below.
  if (g_brand.id == 0 || g_brand.width <= 0) return;
  const bool named = m->profile && m->profile->brand_image && m->profile->brand_image[0];
  // The box the brand must fit. One named by the profile gets a height of 32 and a width by its
  // own shape, at most 130: 256 × 64 gives 128 × 32, while 512 × 64 would give 256 and is held to
  // 130.
  float bw = 44.0f, bh = 33.0f;
  if (named && g_brand.height > 0) {
    bh = 32.0f;
    bw = std::min(130.0f, float(g_brand.width) * 32.0f / float(g_brand.height));
  }
  // Tested before the scale is worked out, which divides by the height.
  if (g_brand.height <= 0) {
    ImGui::Dummy(ImVec2(bw, bh));
  } else {
    // The smaller ratio keeps the shape and fits both sides: 512 × 64 in a 130 × 32 box is drawn
    // 130 wide and about 16 high.
    const float s = std::min(bw / float(g_brand.width), bh / float(g_brand.height));
    const ImVec2 drawn(float(g_brand.width) * s, float(g_brand.height) * s);
    // Centred against the title block: a 1.55 × title line, the platform line and the spacing between them.
    const float title_h = 2.55f * ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    // Taken before the image moves the cursor, because SameLine below needs an offset from the
    // window's left side.
    const float x = ImGui::GetCursorPosX();
    // With a text line of 20 and a spacing of 4 the title block is 55 high, so an image 32 high
    // starts 11.5 below y0.
    ImGui::SetCursorPosY(y0 + (title_h - drawn.y) * 0.5f);
    ImGui::Image(tex_id(g_brand), drawn);
    // The box, not the drawn image, decides where the title starts.
    ImGui::SameLine(x + bw + 12.0f);
    // SameLine returns to the lowered line of the image, so the title has to be put back at the
    // top of the header.
    ImGui::SetCursorPosY(y0);
    return;
  }
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::SetCursorPosY(y0);
}

// The group keeps the second line under the title's left edge. Without it that line would go back
// to the window's margin, under the brand.
void draw_title_block(const LauncherModel* m, const LauncherTheme& th) {
  ImGui::BeginGroup();
  // The scale belongs to the window and lasts until it is set again, hence the return to 1 before
  // the second line.
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "");
  ImGui::SetWindowFontScale(1.0f);
  // A wordmark takes the place of the platform line. It is fitted into 240 × 20, so 480 × 60 is
  // drawn 160 × 20. With no height known, the empty box is reserved instead.
  if (g_wordmark.id != 0 && g_wordmark.width > 0) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    if (g_wordmark.height > 0) {
      const float s = std::min(240.0f / float(g_wordmark.width), 20.0f / float(g_wordmark.height));
      ImGui::Image(tex_id(g_wordmark), ImVec2(float(g_wordmark.width) * s, float(g_wordmark.height) * s));
    } else {
      ImGui::Dummy(ImVec2(240.0f, 20.0f));
    }
  } else if (m->platform_label && m->platform_label[0]) {
    ImGui::TextColored(th_color(th.text_dim), "%s", m->platform_label);
  }
  ImGui::EndGroup();
}

// Takes a position local to the window and leaves the cursor below the button; draw_header puts it
// back. The translated label is also the widget's ImGui id, so labels shown together must differ.
bool nav_button(const char* label, float x, float y) {
  ImGui::SetCursorPos(ImVec2(x, y));
  return ImGui::Button(tr(label), ImVec2(kNavW, kNavH));
}

// Three layouts: the dashboard's row of buttons, the lobby's status text without a way back, and a
// Back button for the other views. The view is copied first, so a press that changes it does not
// change what the rest of this call draws.
void draw_nav(LauncherModel* m, const LauncherTheme& th, float y0, float right) {
  const float y = y0 + 6.0f;
  const uint32_t v = m->view;
  if (v == 0) {
    const bool mods = m->mods != nullptr, assist = m->assist_tools_offered != 0;
    const bool credits = m->credits && m->credits[0];
    // The buttons are counted before any is drawn, so that the last one ends at `right`. Three
    // buttons take 3 × 110 + 2 × 6 = 342; with `right` at 1000 they start at 658, 774 and 890.
    const int n = 1 + int(mods) + int(assist) + int(credits);
    float x = right - (float(n) * kNavW + float(n - 1) * kNavGap);
    if (nav_button("Settings", x, y)) launcher_model_set_view(m, 1);
    x += kNavW + kNavGap;
    if (mods) {
      const bool ok = launcher_model_can_open_mods(m) != 0;
      // Begin and End are called in either case, so the pair stays balanced. The tooltip needs its
      // flag because a disabled item does not otherwise count as hovered.
      ImGui::BeginDisabled(!ok);
      if (nav_button("Mods", x, y)) launcher_model_set_view(m, 4);
      ImGui::EndDisabled();
      if (!ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Please select a valid game disc first."));
      x += kNavW + kNavGap;
    }
    if (assist) {
      if (nav_button("Assist Tools", x, y)) launcher_model_set_view(m, 5);
      x += kNavW + kNavGap;
    }
    if (credits && nav_button("Credits", x, y)) launcher_model_set_view(m, 6);
    return;
  }
  if (v == 7) {
    char text[192];
    // Only features that are both listed and enabled count. The first one's name is kept and the
    // others become a number: three of them read as the first name and "+2 more".
    if (m->mods && m->mods->feature_count && m->mods->feature_get) {
      const int total = m->mods->feature_count(m->mods->user);
      int listed = 0;
      char first[128] = "";
      for (int i = 0; i < total; ++i) {
        RecompLauncherCModFeature f;
        if (!mod_listed_feature_at(m->mods, i, f) || !f.enabled) continue;
        if (listed++ == 0) std::snprintf(first, sizeof first, "%s", f.name);
      }
      // The translated texts serve as format strings here, so a translation must keep the same
      // placeholders in the same order.
      if (listed == 0)
        std::snprintf(text, sizeof text, "%s", tr("Mods: vanilla match"));
      else if (listed == 1)
        std::snprintf(text, sizeof text, tr("Mods: %s"), first);
      else
        std::snprintf(text, sizeof text, tr("Mods: %s +%d more"), first, listed - 1);
    } else {
      std::snprintf(text, sizeof text, "%s", tr("LOBBY"));
    }
    // Measured first, because the text is aligned by its right end and centred on the height of a
    // navigation button.
    const ImVec2 ts = ImGui::CalcTextSize(text);
    ImGui::SetCursorPos(ImVec2(right - ts.x, y + (kNavH - ts.y) * 0.5f));
    ImGui::TextColored(th_color(th.accent), "%s", text);
    return;
  }
  if ((v == 3 || v == 8) && m->netplay_available) draw_player_name_button(m, th, right - kNavW - kNavGap - 170.0f, y);
  // Views 3 and 9 go back to the netplay mode choice, view 8; the rest, view 8 included, go back
  // to the dashboard.
  if (nav_button("< Back", right - kNavW, y)) launcher_model_set_view(m, (v == 3 || v == 9) ? 8 : 0);
}

void draw_header(LauncherModel* m, const LauncherTheme& th) {
  // The starting corner is kept because the brand, the title and the buttons each move the cursor.
  const float y0 = ImGui::GetCursorPosY();
  const float left = ImGui::GetCursorPosX();
  const float right = ImGui::GetWindowContentRegionMax().x;
  draw_brand(m, y0);
  draw_title_block(m, th);
  const float below = ImGui::GetCursorPosY();
  if (!home_tabs_shown(m)) draw_nav(m, th, y0, right);
  // The rule goes below whichever reaches lower, the title block or the navigation, and starts
  // again at the left margin.
  ImGui::SetCursorPos(ImVec2(left, std::max(below, ImGui::GetCursorPosY())));
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

// Draw list shapes take no room in the layout, so the two Dummy calls at the end reserve the rule
// and the gap under it.
void draw_header_rule(const LauncherTheme& th) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const LauncherColor& c = th.accent;
  auto col = [&](float k) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * k)); };
  // The glow covers the left half only, where the rule is bright. Its three layers overlap, so
  // their opacity adds up to about a tenth next to the rule and falls off outwards.
  const ImVec2 half(p.x + w * 0.5f, p.y + 2.0f);
  dl->AddRectFilled(ImVec2(p.x - 6, p.y - 6), ImVec2(half.x + 6, half.y + 6), col(1.0f / 60.0f), 6.0f);
  dl->AddRectFilled(ImVec2(p.x - 4, p.y - 4), ImVec2(half.x + 4, half.y + 4), col(1.0f / 30.0f), 4.0f);
  dl->AddRectFilled(ImVec2(p.x - 2, p.y - 2), ImVec2(half.x + 2, half.y + 2), col(1.0f / 20.0f), 2.0f);
  // The corner colours run clockwise from the upper left, so this fades from 0.9 at the left to
  // 0.15 at the right.
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), col(0.9f), col(0.15f), col(0.15f), col(0.9f));
  ImGui::Dummy(ImVec2(w, 2.0f));
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// ---- Home tabs ----------------------------------------------------------------------------------------------------

void draw_home_tabs(LauncherModel* m, const LauncherTheme& th) {
  // View 0 serves both General and the third Advanced tab; home_advanced tells which of them is
  // meant.
  const bool advanced = m->view == 1 || m->view == 4 || (m->view == 0 && m->home_advanced);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  // Two tabs of 220 and a gap of 8, centred: in a width of 1000 the row starts 276 from the left.
  ImGui::SetCursorPosX(x0 + (avail - 440.0f - 8.0f) * 0.5f);
  ImGui::SetWindowFontScale(1.15f);
  if (home_tab_button(th, tr("General"), !advanced, ImVec2(220, 42), true)) {
    m->home_advanced = 0;
    launcher_model_set_view(m, 0);
  }
  ImGui::SameLine(0.0f, 8.0f);
  if (home_tab_button(th, tr("Advanced"), advanced, ImVec2(220, 42), true)) {
    // Advanced reopens the second-row tab remembered in home_tab: 0 mods, 1 settings, 2
    // controllers. If mods cannot be opened, settings is shown and remembered instead.
    m->home_advanced = 1;
    if (m->home_tab == 1) {
      launcher_model_set_view(m, 1);
    } else if (m->home_tab == 2) {
      launcher_model_set_view(m, 0);
    } else if (can_open_mods(m)) {
      launcher_model_set_view(m, 4);
    } else {
      m->home_tab = 1;
      launcher_model_set_view(m, 1);
    }
  }
  ImGui::SetWindowFontScale(1.0f);
  // The second row follows the state this frame began with, so a tab pressed above shows it from the next frame.
  if (advanced) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::SetCursorPosX(x0 + (avail - 690.0f - 16.0f) * 0.5f);
    // Read after the first row, so it can already be the view that a press there chose.
    const uint32_t v = m->view;
    if (home_tab_button(th, tr("Enhancements"), v == 4, ImVec2(230, 32), can_open_mods(m))) {
      m->home_tab = 0;
      launcher_model_set_view(m, 4);
    }
    ImGui::SameLine(0.0f, 8.0f);
    if (home_tab_button(th, tr("Settings"), v == 1, ImVec2(230, 32), true)) {
      m->home_tab = 1;
      launcher_model_set_view(m, 1);
    }
    ImGui::SameLine(0.0f, 8.0f);
    if (home_tab_button(th, tr("Controllers & Memory Cards"), v == 0, ImVec2(230, 32), true)) {
      m->home_tab = 2;
      // Needed along with the view: view 0 without this flag would be shown as General.
      m->home_advanced = 1;
      launcher_model_set_view(m, 0);
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

// ---- Body ---------------------------------------------------------------------------------------------------------

void draw_controller_view(LauncherModel* m, const LauncherTheme& th) {
  // A profile without this list leaves the body empty. The list ends with a null name, and names
  // other than the one compared below are skipped.
  if (!m->profile || !m->profile->controller_panels) return;
  for (const char* const* name = m->profile->controller_panels; *name; ++name) {
    if (std::strcmp(*name, "controller_config") != 0) continue;
    const LauncherPanel* p = launcher_panel_find(*name);
    // An unknown name gives a null entry, for which the availability call answers false, so `p` is
    // not read.
    if (launcher_panel_available(p, m) && p->draw) p->draw(m, &th);
  }
}

void draw_body(LauncherModel* m, const LauncherTheme& th) {
  // The header and the tabs have run by now, so a view chosen there is already drawn in this
  // frame.
  switch (m->view) {
    case 0: draw_dashboard(m, th); break;
    case 1: draw_settings_page(m, th); break;
    case 2: draw_controller_view(m, th); break;
    case 3: draw_netplay(m, th); break;
    case 4: draw_mods(m, th); break;
    case 5: draw_assist_tools_page(m, th); break;
    case 6: draw_credits_page(m, th); break;
    case 7: draw_lobby(m, th); break;
    case 8: draw_netplay_mode_choice(m, th); break;
    case 9: draw_netplay_signin(m, th); break;
    default: break;  // a view the shell does not know: an empty body
  }
}

}  // namespace

// Draws one whole frame. The window has no background of its own, so the backdrop drawn first
// shows through, and its place and size are set again each frame to follow the viewport.
void draw_ui(LauncherModel* m, const LauncherTheme& th, int width) {
  (void)width;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  // The window is the whole viewport: a border or rounded corners would draw over the backdrop's edges.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoSavedSettings;
  ImGui::Begin("##launcher", nullptr, flags);
  // Begin has taken these styles by now. Popping them here keeps them away from child windows and
  // modals.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // Runs before anything reads the view, so header, tabs and body agree on the lobby from the
  // start of the frame.
  follow_lobby(m);
  draw_header(m, th);
  draw_header_rule(th);
  if (home_tabs_shown(m)) draw_home_tabs(m, th);
  // The body gets what the footer leaves, but at least 80: 600 free gives 508, while 150 free
  // gives 80 and the footer then reaches past the window's end.
  const float body_h = std::max(ImGui::GetContentRegionAvail().y - kFooterH, 80.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0.0f, body_h), false);
  draw_body(m, th);
  // EndChild is due whatever BeginChild returned. The footer comes after it, so it does not scroll
  // with the body.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(m, th, 0.0f);
  // The commit modal takes the next frames; a pending question waits for it.
  if (s_launch_commit && s_launch_commit->active) {
    // The launcher window must be ended on this path too. No shell modal has been begun yet, so
    // end_shell_modals is not due.
    ImGui::End();
    return;
  }
  draw_setup_wizard_modal(m, th);
  draw_shell_modals(m, th);
  draw_netplay_modals(m, th);
  draw_restore_modal(m, th);
  end_shell_modals();
  ImGui::End();
}
