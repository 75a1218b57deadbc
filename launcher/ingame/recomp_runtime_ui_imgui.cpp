// The runtime menu's ImGui renderer (recomp_runtime_ui_imgui.h): one centred window of sections and rows over a
// darkened backdrop, and a toast, drawn from the model's fields and the theme every frame; the renderer keeps no
// state of its own. Called by the in-game menu provider once per presented frame, on the presenting thread, with the
// provider's mutex held.
//
// Contents: layout; value texts; sections; items; toast; frame.
#include "recomp_runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_theme.h"

namespace {

// `alpha` multiplies the theme colour's own alpha, so a translucent theme colour stays translucent
// at 1.
ImVec4 color(const LauncherColor& c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
ImU32 color32(const LauncherColor& c, float alpha = 1.0f) { return ImGui::ColorConvertFloat4ToU32(color(c, alpha)); }

// ---- Layout ---------------------------------------------------------------------------------------------------------
// The two layouts: the normal one for a desktop window, the touch one with everything sized from the display.
struct Layout {
  bool touch;
  LauncherTheme t;  // sizes scaled in the touch layout
  ImVec2 window;
  float bar, grab;  // scrollbar size and grab size
  // Applied to the menu window; the toast is drawn at the normal font size.
  float font_scale;
  // True shows the section list and the page side by side; false shows one of them at a time,
  // chosen by the model's in_items.
  bool two_panes;
  float section_w;
  // Width of each of the "-" and "+" buttons of a range row, and the gap between them.
  float range_w, range_gap;
};

Layout layout_for(const RecompRuntimeUi* ui, ImVec2 display) {
  const ImGuiStyle& style = ImGui::GetStyle();
  Layout l{};
  l.touch = (ui->desc.layout & 1u) != 0;
  // A copy of the theme, so the touch scaling below does not reach the theme itself.
  l.t = launcher_theme_by_name(ui->desc.theme);
  const float small = std::min(display.x, display.y);
  if (!l.touch) {
    // A 1280x720 display gives 780x672: the width meets its cap, the height keeps 24 pixels free
    // above and below.
    l.window = ImVec2(std::min(display.x - 48.0f, 780.0f), std::min(display.y - 48.0f, 680.0f));
    l.bar = style.ScrollbarSize;
    l.grab = style.GrabMinSize;
    l.font_scale = 1.0f;
    l.two_panes = l.window.x >= 640.0f;
    l.section_w = 190.0f;
    l.range_w = 38.0f;
    l.range_gap = 6.0f;
  } else {
    // The factor that brings the row height to 92..124 pixels; the other sizes grow in proportion.
    // With a row height of 40 on a 1080 pixel high display it is 92 / 40 = 2.3. It has to be taken
    // before the loop changes row_height.
    const float k = std::clamp(0.085f * small, 92.0f, 124.0f) / l.t.row_height;
    for (float* f : {&l.t.space_s, &l.t.space_m, &l.t.space_l, &l.t.rounding_s, &l.t.rounding_l, &l.t.row_height})
      *f *= k;
    const float margin = std::max(20.0f, 0.025f * small);
    l.window = ImVec2(display.x - 2 * margin, display.y - 2 * margin);
    // Uses space_l after scaling, as range_w below uses the scaled row_height.
    l.bar = l.grab = std::max(1.5f * l.t.space_l, 30.0f);
    const ImFont* font = ImGui::GetFont();
    // The font's pixel size before any window scale. Dividing the wanted 34..48 pixels by it gives
    // the scale: 38.88 over a base of 16 is 2.43. The outer clamp keeps the text from shrinking
    // below its normal size.
    const float base = font->FontSize * font->Scale * ImGui::GetIO().FontGlobalScale;
    l.font_scale = std::clamp(std::clamp(0.036f * small, 34.0f, 48.0f) / base, 1.0f, 4.0f);
    l.two_panes = l.window.x >= 900.0f;
    l.section_w = std::clamp(0.2f * l.window.x, 280.0f, 520.0f);
    l.range_w = std::max(0.9f * l.t.row_height, 76.0f);
    l.range_gap = 12.0f;
  }
  // A display smaller than the margins would give a zero or negative size, and ImGui takes zero as
  // a request to fit the window to its contents.
  l.window.x = std::max(l.window.x, 1.0f);
  l.window.y = std::max(l.window.y, 1.0f);
  return l;
}

// ---- Value texts ----------------------------------------------------------------------------------------------------
void put(char* buf, size_t cap, const char* text) { std::snprintf(buf, cap, "%s", text); }

// The label index of `value` in a choice item, -1 when it has none.
long choice_index(const RecompRuntimeUiItem& it, int value) {
  // Without a count the range gives it: min 2 and max 5 make 4 labels, so value 4 has index 2, and
  // value 7 gives 5, which is out of range and returns -1.
  const size_t n = it.choice_count ? it.choice_count : size_t(long(it.max) - long(it.min) + 1);
  if (it.choice_values) {
    for (size_t i = 0; i < n; ++i)
      if (it.choice_values[i] == value) return long(i);
    return -1;
  }
  const long i = long(value) - long(it.min);
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  return i >= 0 && size_t(i) < n ? i : -1;
}

// ---- Sections -------------------------------------------------------------------------------------------------------
// Makes section `s` current without moving the focus between the section list and the page.
void show_section(RecompRuntimeUi* ui, size_t s) {
  const int32_t in_items = ui->in_items;
  recomp_runtime_ui_enter_section(ui, s);
  ui->in_items = in_items;
}

void draw_sections(RecompRuntimeUi* ui, const Layout& l, bool single_pane) {
  for (size_t s = 0; s < ui->section_count; ++s) {
    ImGui::PushID(int(s));
    const bool clicked = ImGui::Selectable(ui->sections[s], s == ui->section, 0, ImVec2(0, l.t.row_height));
    const bool hovered = ImGui::IsItemHovered();
    // In a single pane a click opens the section's page, while hovering just moves the highlight.
    // With two panes both merely show the section beside the list. The test against the current
    // section keeps a resting pointer from entering it again every frame.
    if (single_pane && clicked)
      recomp_runtime_ui_enter_section(ui, s);
    else if ((clicked || hovered) && s != ui->section)
      show_section(ui, s);
    ImGui::PopID();
  }
}

// ---- Items ----------------------------------------------------------------------------------------------------------
void focus_row(RecompRuntimeUi* ui, size_t i) {
  // Has to run before recomp_runtime_ui_adjust_current, which takes no row and works on the
  // current one.
  ui->row = i;
  ui->in_items = 1;
}

// One item row: the full-width selectable, label, help and value, and the edit field or the range buttons.
void draw_item(RecompRuntimeUi* ui, const Layout& l, size_t i, const RecompRuntimeUiItem* it) {
  const LauncherTheme& t = l.t;
  char value[96];
  recomp_runtime_ui_imgui_value_text(ui, it, value, sizeof value);
  const bool enabled = recomp_runtime_ui_item_enabled(ui, it) != 0;
  // Taken before this frame's click or hover is handled, so a row that gains the focus is
  // highlighted from the next frame on.
  const bool selected = ui->in_items && ui->row == i;
  const bool has_help = it->help && *it->help;
  const bool range = it->kind == RECOMP_RUNTIME_UI_RANGE, text = it->kind == RECOMP_RUNTIME_UI_TEXT;
  const bool editing = text && selected && ui->text_editing;
  const float h = t.row_height + (has_help ? t.space_s : 0.0f);

  if (!enabled) ImGui::BeginDisabled();
  // The overlap flag lets the buttons or the edit field, placed on top of the row later, receive
  // the mouse. "##setting" is the same in each row; the caller's PushID keeps the rows apart.
  const bool clicked = ImGui::Selectable("##setting", selected,
                                         range || text ? ImGuiSelectableFlags_AllowItemOverlap : 0, ImVec2(0, h));
  const bool hovered = ImGui::IsItemHovered();
  // The rectangle and the cursor are saved now, because the widgets placed over the row replace
  // ImGui's last item and move the cursor.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 after = ImGui::GetCursorScreenPos();
  if (clicked) {
    focus_row(ui, i);
    // A click on a range row just takes the focus, as its value moves through the buttons; other
    // kinds get an accept.
    if (!range) recomp_runtime_ui_adjust_current(ui, +1, 1, 0);
  } else if (hovered) {
    focus_row(ui, i);
  }

  // Text put straight into the draw list is no layout item, so it neither moves the cursor nor
  // disturbs the row's hover state.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  const float fs = ImGui::GetFontSize();
  const ImVec2 label_at(a.x + t.space_m, a.y + t.space_s);
  // Disabled text is faded by hand, because color32 does not apply the style alpha that
  // BeginDisabled lowers.
  dl->AddText(font, fs, label_at, color32(enabled ? t.text : t.text_dim, enabled ? 1.0f : 0.65f),
              it->label ? it->label : "");
  if (has_help)
    dl->AddText(font, fs, ImVec2(label_at.x, label_at.y + ImGui::GetTextLineHeight() + 2), color32(t.text_dim),
                it->help);
  // Kept free for the two buttons even when the row is disabled and they are not drawn, so the
  // value does not shift.
  const float room = range ? 2 * l.range_w + l.range_gap + t.space_s : 0.0f;
  if (!editing) {
    const float w = ImGui::CalcTextSize(value).x;
    dl->AddText(font, fs, ImVec2(b.x - t.space_m - room - w, label_at.y),
                color32(enabled && selected ? t.accent : t.text_dim), value);
  }

  const float frame_h = ImGui::GetFrameHeight();
  if (editing) {
    const float fw = l.touch ? std::clamp(0.42f * (b.x - a.x), 240.0f, 520.0f) : 200.0f;
    const float fh = l.touch ? std::max(0.72f * h, frame_h) : frame_h;
    ImGui::SetCursorScreenPos(ImVec2(b.x - t.space_m - fw, a.y + (h - fh) / 2));
    // InputText has no height argument; its height is the font size plus twice the vertical
    // padding. A height of 60 with a 38 pixel font needs a padding of 11.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (fh - fs) / 2)));
    ImGui::SetNextItemWidth(fw);
    // Asked for only while no item is active, so the field does not request the focus again while
    // it is being edited. The call applies to the widget that follows it.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // Refers to the last item, so it must be read before another widget is drawn.
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar();
    // Enter also deactivates the field, so it is tested first; otherwise the text would be
    // dropped. Leaving the field in another way ends the edit without a commit.
    if (entered) {
      recomp_runtime_ui_commit_text(ui, it, ui->text);
      ui->text_editing = 0;
    } else if (left) {
      ui->text_editing = 0;
    }
  } else if (range && enabled) {
    // A step of -1 or +1 without accept: the model counts an accept as +1.
    const float bh = l.touch ? std::max(0.72f * h, frame_h) : frame_h;
    // Measured from the right edge: with b.x 800, space_s 8 and the normal layout, "+" starts at
    // 754 and "-" at 710.
    const float y = a.y + (h - bh) / 2, plus_x = b.x - t.space_s - l.range_w;
    ImGui::SetCursorScreenPos(ImVec2(plus_x - l.range_gap - l.range_w, y));
    if (ImGui::Button("-", ImVec2(l.range_w, bh))) {
      focus_row(ui, i);
      recomp_runtime_ui_adjust_current(ui, -1, 0, 0);
    }
    ImGui::SetCursorScreenPos(ImVec2(plus_x, y));
    if (ImGui::Button("+", ImVec2(l.range_w, bh))) {
      focus_row(ui, i);
      recomp_runtime_ui_adjust_current(ui, +1, 0, 0);
    }
  }
  // Back to the position below the selectable, so the next row does not start from wherever the
  // overlaid widgets left the cursor.
  ImGui::SetCursorScreenPos(after);
  if (!enabled) ImGui::EndDisabled();
}

void draw_items(RecompRuntimeUi* ui, const Layout& l) {
  const size_t n = recomp_runtime_ui_page_entry_count(ui);
  for (size_t i = 0; i < n; ++i) {
    char name[96];
    // A null entry with a name is a folder; one without a name draws nothing.
    const RecompRuntimeUiItem* it = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
    ImGui::PushID(int(i));
    if (it) {
      draw_item(ui, l, i, it);
    } else if (name[0]) {
      // Fits the longest name: 95 characters, the 3 of the arrow text and the terminator make 99.
      char label[111];
      std::snprintf(label, sizeof label, "%s  >", name);
      if (ImGui::Selectable(label, ui->in_items && ui->row == i, 0, ImVec2(0, l.t.row_height))) {
        focus_row(ui, i);
        if (recomp_runtime_ui_enter_folder(ui, i)) {
          // The page changed under the loop: the new one is drawn next frame.
          ImGui::PopID();
          return;
        }
      } else if (ImGui::IsItemHovered()) {
        focus_row(ui, i);
      }
    }
    ImGui::PopID();
  }
}

// ---- Toast ----------------------------------------------------------------------------------------------------------
void draw_toast(const RecompRuntimeUi* ui, const LauncherTheme& t) {
  // The pivot (0.5, 0) centres the window on x and hangs it from its top edge, whatever size the
  // text gives it.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x / 2, t.space_l), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::SetNextWindowBgAlpha(0.92f * ui->backdrop_opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.rounding_l);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_m));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, color(t.panel_bg));
  ImGui::PushStyleColor(ImGuiCol_Border, color(t.accent, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, color(t.text));
  // NoInputs and NoFocusOnAppearing let clicks through and leave the focus where it is while the
  // toast shows.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) ImGui::TextColored(color(t.accent), "%s", ui->toast_title);
    if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
    if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
  }
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// ---- Frame ----------------------------------------------------------------------------------------------------------
// The status line counts down by time: 60 frames a second, the fraction carried to the next frame.
void count_status_down(RecompRuntimeUi* ui, float dt) {
  if (dt <= 0) return;
  // At 144 frames a second each call adds about 0.417: two calls take nothing off, the third
  // reaches 1.25, takes off one frame and carries 0.25.
  const float t = dt * 60.0f + ui->status_fraction;
  // Tested before the subtraction, so the count stops at 0 and does not run past it. Clearing the
  // fraction gives the next status line a fresh start.
  if (t >= float(ui->status_frames)) {
    ui->status_frames = 0;
    ui->status_fraction = 0;
    return;
  }
  const uint32_t whole = uint32_t(t);
  ui->status_frames -= whole;
  ui->status_fraction = t - float(whole);
}

void draw_menu(RecompRuntimeUi* ui, const Layout& l, ImVec2 display) {
  const LauncherTheme& t = l.t;
  // Rounded to the nearest step: 0.5 becomes 128. The clamp covers values outside 0..1.
  const int dim = std::clamp(int(ui->backdrop_dim * 255.0f + 0.5f), 0, 255);
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, dim));

  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(l.window, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.rounding_l);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.rounding_s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.rounding_s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_l));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.space_s, t.space_s));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, l.bar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, l.grab);
  const float opacity = ui->backdrop_opacity;
  // The pop after the window takes its count from this array, so a colour can be added here alone;
  // the style variables above are popped by a fixed 7, which must match their pushes.
  const struct {
    ImGuiCol slot;
    ImVec4 value;
  } colors[] = {{ImGuiCol_WindowBg, color(t.window_bg, 0.98f * opacity)},
                {ImGuiCol_ChildBg, color(t.panel_bg, 0.96f * opacity)},
                {ImGuiCol_Border, color(t.border)},
                {ImGuiCol_Text, color(t.text)},
                {ImGuiCol_TextDisabled, color(t.text_dim)},
                {ImGuiCol_Header, color(t.selection)},
                {ImGuiCol_HeaderHovered, color(t.hover)},
                {ImGuiCol_HeaderActive, color(t.accent_active)},
                {ImGuiCol_Button, color(t.button)},
                {ImGuiCol_ButtonHovered, color(t.selection)},
                {ImGuiCol_ButtonActive, color(t.accent_active)}};
  for (const auto& c : colors) ImGui::PushStyleColor(c.slot, c.value);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings;
  // The model keeps the focused row itself; with ImGui's own navigation on, a second highlight
  // would move beside it. The flag is lifted while a text is edited.
  if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNav;

  if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
    // Set before any text is measured, because CalcTextSize and the frame heights depend on the
    // window's font size.
    if (l.font_scale != 1.0f) ImGui::SetWindowFontScale(l.font_scale);
    const ImGuiStyle& style = ImGui::GetStyle();

    // Header.
    ImGui::TextColored(color(t.accent), "%s", ui->desc.title ? ui->desc.title : "Settings");
    const char* subtitle = ui->desc.subtitle;
    if (subtitle && *subtitle) {
      ImGui::SameLine();
      const float right = ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(subtitle).x;
      // Right-aligned, but never further left than the end of the title, so a long subtitle does
      // not run over it.
      ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
      ImGui::TextColored(color(t.text_dim), "%s", subtitle);
    }
    ImGui::Separator();

    // Footer sizes first: the body takes what they leave.
    const float content_w = ImGui::GetContentRegionAvail().x;
    const float resume_w = ImGui::CalcTextSize("Resume").x + 2 * t.space_l;
    // On touch the button is at least 320 wide unless that exceeds 40% of the content: 1000 gives
    // 320 for a short label, 700 gives 280.
    const float button_w = l.touch ? std::min(0.4f * content_w, std::max(resume_w, 320.0f))
                                   : std::min(0.4f * content_w, resume_w);
    // A height of 0 asks ImGui for its normal button height.
    const float button_h = l.touch ? std::max(0.82f * t.row_height, ImGui::GetFrameHeight()) : 0.0f;
    const float footer_w = std::max(1.0f, content_w - button_w - style.ItemSpacing.x);
    char hint[160];
    if (l.touch)
      put(hint, sizeof hint, "Tap a section or setting");
    else
      std::snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                    ui->desc.accept_label ? ui->desc.accept_label : "Select",
                    ui->desc.back_label ? ui->desc.back_label : "Back");
    // Measured at the width the footer child wraps at, so the lines fit its height. A status line
    // adds its own height, and the body shrinks while it shows.
    float text_h = ImGui::CalcTextSize(hint, nullptr, false, footer_w).y;
    if (ui->status_frames) text_h += ImGui::CalcTextSize(ui->status, nullptr, false, footer_w).y + style.ItemSpacing.y;
    const float footer_h = std::max(l.touch ? button_h : ImGui::GetFrameHeight(), text_h);
    // Kept at 1 or more, since BeginChild reads zero and negative sizes as relative to the space
    // that is left.
    const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - (t.space_l + footer_h + 2));

    // Body.
    char title[256];
    if (l.two_panes) {
      // EndChild has to follow whatever BeginChild returns, so the result is not tested.
      ImGui::BeginChild("##sections", ImVec2(l.section_w, body_h), true);
      draw_sections(ui, l, false);
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0, body_h), true);
      // Handled before the title and items are read, so they already belong to the page returned
      // to.
      if (ui->folder_depth > 0 && ImGui::SmallButton("< Back")) recomp_runtime_ui_leave_folder(ui);
      recomp_runtime_ui_page_title(ui, title, sizeof title);
      ImGui::TextColored(color(t.accent), "%s", title);
      ImGui::Separator();
      draw_items(ui, l);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0, body_h), true);
      if (ui->in_items) {
        // Back leaves a folder first and, when there was none to leave, the section.
        if (ImGui::SmallButton("< Back") && !recomp_runtime_ui_leave_folder(ui)) recomp_runtime_ui_leave_section(ui);
        // Tested again because Back may just have returned to the section list; then the page is
        // not drawn in this frame.
        if (ui->in_items) {
          recomp_runtime_ui_page_title(ui, title, sizeof title);
          ImGui::TextUnformatted(title);
          ImGui::Separator();
          draw_items(ui, l);
        }
      } else {
        draw_sections(ui, l, true);
      }
      ImGui::EndChild();
    }

    // Footer.
    ImGui::Separator();
    ImGui::BeginChild("##footer", ImVec2(footer_w, footer_h), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(color(t.text_dim), "%s", hint);
    if (ui->status_frames) {
      ImGui::TextColored(color(t.accent), "%s", ui->status);
      // Runs after the line was measured and drawn, so the footer's height and contents agree
      // within a frame. The time passes only while the menu is drawn.
      count_status_down(ui, ImGui::GetIO().DeltaTime);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::Button("Resume", ImVec2(button_w, button_h))) recomp_runtime_ui_close(ui);
  }
  ImGui::End();
  ImGui::PopStyleColor(int(sizeof colors / sizeof colors[0]));
  ImGui::PopStyleVar(7);
}

}  // namespace

extern "C" void recomp_runtime_ui_imgui_value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                                   char* buf, size_t cap) {
  if (!buf || cap == 0) return;
  // Every return below this line leaves a terminated string.
  buf[0] = 0;
  if (!ui || !item) return;
  if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
    recomp_runtime_ui_current_text(ui, item, buf, cap);
    if (!buf[0]) put(buf, cap, "(not set)");
    return;
  }
  if (item->kind == RECOMP_RUNTIME_UI_ACTION) return put(buf, cap, "OPEN");
  int value = 0;
  if (!recomp_runtime_ui_current_value(ui, item, &value)) return put(buf, cap, "Unavailable");
  if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) return put(buf, cap, value ? "On" : "Off");
  // A choice without labels falls through to the plain number at the end.
  if (item->kind == RECOMP_RUNTIME_UI_CHOICE && item->choice_labels) {
    const long i = choice_index(*item, value);
    const char* label = i >= 0 ? item->choice_labels[i] : nullptr;
    return put(buf, cap, label ? label : "Unavailable");
  }
  // This setting is held in hundredths: 150 shows as "1.50x".
  if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0)
    std::snprintf(buf, cap, "%.2fx", value / 100.0);
  else
    std::snprintf(buf, cap, "%d", value);
}

extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
  // Has to be called between ImGui's NewFrame and Render, as it submits windows.
  if (!ui || !ImGui::GetCurrentContext()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (display.x <= 0 || display.y <= 0) return;
  if (!ui->open && !recomp_runtime_ui_toast_visible(ui)) return;
  const Layout l = layout_for(ui, display);
  if (ui->open) draw_menu(ui, l, display);
  // Asked again after the menu, because a row or button handled there may have changed the model
  // in this frame.
  if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, l.t);
}
