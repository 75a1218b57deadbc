// Views 5 and 6 of the shell: the assist tools page (the optional assist/cheat host mode, the whole-step
// fast-forward speed and the assist or host shortcut bindings) and the credits page. Both write only the model's
// working settings; the launcher core commits them when the launcher window ends. Main thread, inside the frame
// loop.
#include <imgui.h>

#include "controller_cards.h"
#include "launcher_imgui.h"
#include "launcher_widgets.h"
#include "ui_compat.h"

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  ui_compat::begin_auto_height_child("assist_tools_page");
  eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
  bool on = m->settings.assist_enabled != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     m->assist_note && m->assist_note[0]
                         ? m->assist_note
                         : tr("This optional host mode enables game-specific convenience features. The game window "
                              "should disclose when it is active."));
  ImGui::PopTextWrapPos();
  // Whole multiples only: a game counting speed in finer units sets it on the controller page's shortcuts card.
  if (m->ff_scale <= 1 && m->ff_min < m->ff_max) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::TextColored(th_color(th.accent), "%s", tr("FAST-FORWARD SPEED"));
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360.0f);
    int speed = m->settings.ff_speed;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->ff_min, m->ff_max, "%dx"))
      m->settings.ff_speed = speed;
  }
  if (m->assist_offered) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    if (m->assist_count > 0 && m->assist_labels) {
      const bool assist = m->assist_tools_offered != 0;
      ImGui::TextColored(th_color(th.accent), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         tr(assist ? "Global controls; they only operate while Assist Tools is enabled."
                                   : "Press a controller button or chord."));
      draw_shortcut_bindings(m, th,
                             ShortcutTableLook{"assist_binds", true, "[ press a key... ]", "[ press a button... ]",
                                               assist ? "Reset Assist Controls" : "Reset Host Shortcuts"});
    }
  }
  ui_compat::end_auto_height_child();
}

void draw_credits_page(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  ui_compat::begin_auto_height_child("credits_page");
  eyebrow_tracked(tr("CREDITS"));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th_color(th.text), "%s",
                     m->credits && m->credits[0] ? m->credits : tr("Credits have not been supplied for this title."));
  ImGui::PopTextWrapPos();
  ui_compat::end_auto_height_child();
}
