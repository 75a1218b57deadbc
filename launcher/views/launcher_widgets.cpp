// The widget kit of the launcher views (see launcher_widgets.h). Called by the shell, the footer and the pages;
// main thread, inside the frame loop.
#include "launcher_widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_imgui.h"

// The key is translated and the value is shown as it is; a null in either leaves its cell blank.
void kv_row(const char* key, const char* value, const LauncherTheme& th, bool show_mark, bool mark_ok) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(th_color(th.text_dim), "%s", tr(key ? key : ""));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
  ImGui::TableSetColumnIndex(2);
  if (show_mark) state_mark(mark_ok, th);
}

// The strokes are fractions of the line height around the middle of the line, so the mark grows
// with the font. With a height of 20 the tick runs from (3.2, 10) through (8, 15.2) to (16.8,
// 4.8).
void state_mark(bool ok, const LauncherTheme& th) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float x = p.x, m = p.y + 0.5f * h;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = th_u32(ok ? th.green : th.amber);
  if (ok) {
    dl->AddLine(ImVec2(x + 0.16f * h, m), ImVec2(x + 0.40f * h, m + 0.26f * h), col, 2.0f);
    dl->AddLine(ImVec2(x + 0.40f * h, m + 0.26f * h), ImVec2(x + 0.84f * h, m - 0.26f * h), col, 2.0f);
  } else {
    dl->AddLine(ImVec2(x + 0.22f * h, m - 0.24f * h), ImVec2(x + 0.78f * h, m + 0.24f * h), col, 2.0f);
    dl->AddLine(ImVec2(x + 0.78f * h, m - 0.24f * h), ImVec2(x + 0.22f * h, m + 0.24f * h), col, 2.0f);
  }
  // The lines above do not move the cursor; this reserves their square, so that what follows does
  // not overlap it.
  ImGui::Dummy(ImVec2(h, h));
}

void eyebrow_tracked(const char* text) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The theme may still be unset here; the caption is then white.
  const ImU32 col = g_th ? th_u32(g_th->accent) : IM_COL32_WHITE;
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.90f * h), col, 1.5f);
  float pen = p.x + 10.0f;
  // Each byte is drawn as a string of its own, which is why the text must be ASCII: a longer UTF-8
  // character would be taken apart.
  for (const char* c = text ? text : ""; *c; ++c) {
    const char one[2] = {*c, '\0'};
    dl->AddText(ImVec2(pen, p.y), col, one);
    // The spacing follows the last letter too, so two letters 8 wide reserve 10 + 2 × 10.2 = 30.4.
    pen += ImGui::CalcTextSize(one).x + 2.2f;
  }
  ImGui::Dummy(ImVec2(pen - p.x, h));
}

namespace {
// Written as escaped bytes, so it does not depend on the encoding of the source file.
constexpr const char kEllipsis[] = "\xE2\x80\xA6";

// The text goes through "%s", so a percent sign in a path is copied as it stands. What does not
// fit is cut by bytes.
void copy_cut(char* out, size_t out_size, const char* src) {
  if (!out || out_size == 0) return;
  std::snprintf(out, out_size, "%s", src);
}
}  // namespace

// Cuts are tried from the left, each one measured, so the first that fits is the longest. `text`
// must not lie inside `out`, because the copy does not allow the two to overlap.
char* elide_left(const char* text, float max_width, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  const char* t = text ? text : "";
  if (ImGui::CalcTextSize(t).x <= max_width) {
    copy_cut(out, out_size, t);
    return out;
  }
  const size_t n = std::strlen(t);
  char scratch[320];
  // Starts at 1 because the whole text has already proved too wide. For "abcdef" the tails tried
  // are "bcdef", "cdef" and so on, each behind the ellipsis.
  for (size_t at = 1; n >= 2 && at < n; ++at) {
    // A continuation byte is the middle of a character: its tail would show a broken glyph.
    if ((static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) continue;
    std::snprintf(scratch, sizeof scratch, "%s%s", kEllipsis, t + at);
    if (ImGui::CalcTextSize(scratch).x <= max_width) {
      copy_cut(out, out_size, scratch);
      return out;
    }
  }
  copy_cut(out, out_size, kEllipsis);
  return out;
}

// g_th must be set before this is called, since it is read without a test.
void hero_boxart_centered(const LauncherTexture& tex, float height, float avail_width) {
  const LauncherTheme& th = *g_th;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorPos();
  if (tex.id != 0 && tex.width > 0 && tex.height > 0) {
    // The width that the wanted height would give. Art 400 × 200 at height 150 would be 300 wide;
    // with only 200 available it is drawn 200 × 100, so the shape is kept.
    const float nw = height / float(tex.height) * float(tex.width);
    const float w = std::min(avail_width, nw);
    if (nw > avail_width) height = avail_width / float(tex.width) * float(tex.height);
    ImGui::SetCursorPosX(start.x + (avail_width - w) * 0.5f);
    // Read after the cursor has moved to the centred column: the draw list works in screen
    // coordinates, SetCursorPosX in window ones.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + w, p.y + height);
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), p, q, ImVec2(0, 0),
                        ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(p, q, th_u32(th.border), 4.0f, 0, 1.0f);
    ImGui::Dummy(ImVec2(w, height));
    return;
  }
  const float w = std::min(avail_width, 0.72f * height);
  ImGui::SetCursorPosX(start.x + (avail_width - w) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + height), th_u32(th.hover), 6.0f);
  dl->AddRect(p, ImVec2(p.x + w, p.y + height), th_u32(th.border), 6.0f, 0, 1.0f);
  // The inner shape is sized from the case's width and centred in it. At height 200 with room
  // enough the case is 144 wide and the shape about 75 × 78.
  const float c = 0.52f * w, d = 1.04f * c;
  const float cl = p.x + (w - c) * 0.5f, ct = p.y + (height - d) * 0.5f;
  dl->AddRectFilled(ImVec2(cl, ct), ImVec2(cl + c, ct + d), th_u32(th.accent_active), 0.1f * c);
  // Three small bars across the shape's top edge. Each is 0.12 wide, so they span 0.2 to 0.8 of
  // its width and leave equal margins.
  for (const float off : {0.2f, 0.44f, 0.68f})
    dl->AddRectFilled(ImVec2(cl + off * c, ct - 0.05f * d), ImVec2(cl + off * c + 0.12f * c, ct + 0.1f * d),
                      th_u32(th.accent_alt), 0.03f * c);
  dl->AddRectFilled(ImVec2(cl + 0.16f * c, ct + 0.3f * d), ImVec2(cl + c - 0.16f * c, ct + d - 0.16f * d),
                    th_u32(th.panel_bg), 0.04f * c);
  ImGui::Dummy(ImVec2(w, height));
}

namespace {
// The conversion does not apply the style's alpha by itself, so callers that must fade with a
// disabled widget pass it in `scale`.
ImU32 with_alpha(const LauncherColor& c, float scale) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * scale));
}
}  // namespace

// An invisible button takes the input and everything seen is painted over its rectangle. g_th must
// be set. A "##" suffix in the label is neither measured nor drawn.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon) {
  const LauncherTheme& th = *g_th;
  const float r = th.rounding_s;
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, size);
  // The item's state, id and rectangle are read straight after the button, because these calls
  // refer to the last item submitted.
  const bool hovered = enabled && ImGui::IsItemHovered();
  const ImGuiID item = ImGui::GetItemID();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // DisabledAlpha fades the whole widget: the draw list takes the style's alpha through the colours below.
  const float fade = ImGui::GetStyle().Alpha;
  const float g = hovered ? 0.16f : 0.10f;
  // The glow goes from the widest layer, 12 outside the button, to the narrowest, 2 outside, each
  // stronger than the one before. It lies outside the item's rectangle, so neighbours must leave
  // room for it.
  for (int i = 0; i < 6; ++i) {
    const float e = float(12 - 2 * i);
    dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                      with_alpha(th.accent_alt, fade * g * float(i + 1) / 6.0f), r + e);
  }
  // Faded, the body is one layer: a base under the gradient would show through it and fade less than the rest.
  if (enabled) dl->AddRectFilled(a, b, with_alpha(th.accent_active, fade), r);
  dl->PushClipRect(a, b, true);
  // The corners run clockwise from the upper left, so the gradient goes from accent_alt at the top
  // to accent_active at the bottom.
  dl->AddRectFilledMultiColor(a, b, with_alpha(th.accent_alt, fade), with_alpha(th.accent_alt, fade),
                              with_alpha(th.accent_active, fade), with_alpha(th.accent_active, fade));
  dl->PopClipRect();
  dl->AddRect(a, b, with_alpha(th.accent_alt, fade * (hovered ? 0.9f : 0.5f)), r, 0, 1.0f);
  // 1.86 keeps the keyboard focus in the context's NavId; the ring shows only while the highlight is visible.
  const ImGuiContext& ctx = *ImGui::GetCurrentContext();
  if (ctx.NavId == item && !ctx.NavDisableHighlight)
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), with_alpha(th.cyan, fade), r + 2.0f, 0,
                th.metric_d);
  const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
  // The triangle is 11 wide with a gap of 10, and icon and label are centred as one. In a button
  // 200 wide, a label of 59 makes 80: the icon starts at 60 and the text at 81.
  const float total = play_icon ? 21.0f + ts.x : ts.x;
  float x = a.x + (size.x - total) * 0.5f;
  const float mid = (a.y + b.y) * 0.5f;
  const ImU32 on = with_alpha(th.accent_contrast, fade);
  if (play_icon) {
    dl->AddTriangleFilled(ImVec2(x, mid - 6.05f), ImVec2(x + 11.0f, mid), ImVec2(x, mid + 6.05f), on);
    x += 21.0f;
  }
  dl->AddText(ImVec2(x, mid - ts.y * 0.5f), on, label, ImGui::FindRenderedTextEnd(label));
  if (!enabled) ImGui::EndDisabled();
  return enabled && pressed;
}

bool home_tab_button(const LauncherTheme& th, const char* label, bool active, const ImVec2& size, bool enabled) {
  if (active) {
    // Normal and hovered share one colour, so the current tab does not react to the pointer. The
    // four pushes match the PopStyleColor(4) below, under the same condition.
    ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.accent_alt));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, th_color(th.accent_alt));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, th_color(th.accent_active));
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.accent_contrast));
  }
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::Button(label, size);
  if (!enabled) ImGui::EndDisabled();
  if (active) ImGui::PopStyleColor(4);
  // The current tab is still a live button, so its press is dropped here; callers can take true as
  // a real change of tab.
  return pressed && !active && enabled;
}
