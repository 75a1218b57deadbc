// The job's progress modal, the backdrop of full-screen modals and the setup links. Main thread, inside the frame.
#include <cstring>
#include <string>
#include <vector>

#include "launcher_imgui.h"
#include "ui_compat.h"

namespace {

// Draws what the user sees while a setup job runs: a centred modal with title, status, progress
// bar and detail, over a gradient backdrop. The modal reads the job's fields from the model anew
// in each frame and changes none of them. The status text passes through setup_status_two_lines,
// which shortens it until it fits the two lines reserved above the bar. The backdrop takes its
// colours from the global theme, while the modal is handed its own.
constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…"

// Matched against the untouched status, not the shortened one, so a phrase lost to the ellipsis
// still turns the text amber. The match is case-sensitive.
bool is_warning(const char* s) {
  return std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") || std::strstr(s, "DO NOT");
}

}  // namespace

std::string setup_status_two_lines(const char* status, float wrap) {
  std::string s = status ? status : "";
  if (s.size() > 259) s.resize(259);
  // The extra pixel absorbs rounding in the measured height.
  const float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
  auto height = [wrap](const std::string& t) { return ImGui::CalcTextSize(t.c_str(), nullptr, false, wrap).y; };
  if (height(s) <= limit) return s;
  // The longest prefix that, with the ellipsis, still fits: a binary search over the byte positions where a UTF-8
  // sequence starts, so a cut never splits a character.
  std::vector<size_t> cuts;
  // UTF-8 continuation bytes have the top bits 10. Of the ellipsis bytes E2 80 A6, only E2 would
  // be recorded.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) cuts.push_back(i);
  // cuts[lo] fits and hi does not; hi starts one past the end, standing for the whole text that
  // failed above. With ten ASCII characters of which six fit, mid goes 5 (fits), 7 (too long), 6
  // (fits), and the loop ends with lo 6, hi 7.
  size_t lo = 0, hi = cuts.size();  // cuts[lo] fits (position 0 always counts as fitting)
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (height(s.substr(0, cuts[mid]) + kEllipsis) <= limit)
      lo = mid;
    else
      hi = mid;
  }
  return s.substr(0, cuts.empty() ? 0 : cuts[lo]) + kEllipsis;
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
  const char* kId = "Setup progress";
  // A popup must be open before BeginPopupModal draws it, and opening it again in each frame would
  // reset it.
  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::BeginPopupModal(kId, nullptr, flags)) {
    const char* title = m->job_title[0]                                  ? m->job_title
                        : (m->prepare_disc_label && *m->prepare_disc_label) ? m->prepare_disc_label
                                                                          : "Setup";
    ImGui::TextColored(th_color(th.accent_alt), "%s", tr(title));
    const float wrap = ImGui::GetContentRegionAvail().x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
    const char* game = m->title && *m->title ? m->title : "this game";
    ImGui::TextWrapped(tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."), game);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    const char* status = m->job_status[0] ? m->job_status : tr("Working\xE2\x80\xA6");
    const float start_y = ImGui::GetCursorPosY();
    const std::string shown = setup_status_two_lines(status, wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(is_warning(status) ? th.amber : th.accent_alt));
    ImGui::TextWrapped("%s", shown.c_str());
    ImGui::PopStyleColor();
    // Always two lines high, so the bar below does not jump as the status changes.
    ImGui::SetCursorPosY(start_y + ImGui::GetTextLineHeight() * 2.0f + 1.0f);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // A negative progress means the amount is unknown, and the bar follows job_pulse instead. The
    // empty overlay text suppresses ImGui's own percentage.
    ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_pulse, ImVec2(-1.0f, 14.0f), "");
    if (m->job_detail[0]) {
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.amber));
      ImGui::TextWrapped("%s", m->job_detail);
      ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
  }
  if (m->job_running && !ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
}

void draw_crt_background(const ImVec2& pos, const ImVec2& size) {
  if (!g_th) return;
  const LauncherTheme& t = *g_th;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const float x = pos.x, y = pos.y, w = size.x, h = size.y;
  const ImU32 top = th_u32(t.window_bg), low = th_u32(t.surface_alt);
  // The corner colours run clockwise from the top left, so this is a vertical blend. Both
  // rectangles have the colour low at 42% of the height (420 of 1000), which hides the seam.
  bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 0.42f * h), top, top, low, low);
  bg->AddRectFilledMultiColor(ImVec2(x, y + 0.42f * h), ImVec2(x + w, y + h), low, low, top, top);
  LauncherColor glow = t.accent_alt;
  glow.a *= 0.1f;
  // Same hue with zero alpha, so the glow fades out without shifting in colour.
  LauncherColor clear = t.accent_alt;
  clear.a = 0.0f;
  bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 90.0f), th_u32(glow), th_u32(glow), th_u32(clear),
                              th_u32(clear));
  if (t.flag) {
    // The foreground list lies above the windows, so the lines cross the modal too. A height of
    // 1080 takes 360 of them, one every 3 pixels.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float ly = y; ly < y + h; ly += 3.0f) fg->AddLine(ImVec2(x, ly), ImVec2(x + w, ly), th_u32(t.shadow), 1.0f);
  }
}

void setup_url_link(const char* label, const char* url) {
  ui_compat::text_link_open_url(label, url);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}
