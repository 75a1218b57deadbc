// Stand-ins for the views the frame loop calls before they are built: weak, so each real definition replaces its
// own. Each answers "nothing there". Main thread.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "builtin_picker.h"
#include "card_manager_ui.h"
#include "launcher_imgui.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_netplay.h"
#include "launcher_players.h"

// Replaced by the launcher shell's browser modal: the modal the shell will open, and, outside the setup wizard
// (which draws an embedded browser in its own window), a plain window of the same size for an embedded request.
TOVRIK_DEFAULT void builtin_picker_host(LauncherModel* m, const LauncherTheme& th) {
  static const char kModal[] = "##builtin_picker_modal";
  const ImGuiWindowFlags modal_flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;
  // A browser closed or turned embedded from outside the modal leaves the popup open; it is closed from inside.
  if (!(g_picker.open && !g_picker.embedded) && ImGui::IsPopupOpen(kModal) &&
      ImGui::BeginPopupModal(kModal, nullptr, modal_flags)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (!g_picker.open) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
  if (g_picker.embedded) {
    if (m->wizard_open) return;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##builtin_picker_embedded", nullptr, flags)) draw_builtin_rom_picker_contents(m, th, false);
    ImGui::End();
    return;
  }
  if (!ImGui::IsPopupOpen(kModal)) ImGui::OpenPopup(kModal);
  if (ImGui::BeginPopupModal(kModal, nullptr, modal_flags)) {
    draw_builtin_rom_picker_contents(m, th, true);
    ImGui::EndPopup();
  }
}
