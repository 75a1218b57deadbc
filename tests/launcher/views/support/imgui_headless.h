// An ImGui context for the views' unit tests, with no window and no renderer: an 800x600 display, no ini file, and
// the default font atlas built, which ImGui needs before a frame can measure or lay out text. Test thread only.
#pragma once
#include <imgui.h>

inline ImGuiContext* imgui_headless_context() {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  io.IniFilename = nullptr;
  unsigned char* px;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return ctx;
}
