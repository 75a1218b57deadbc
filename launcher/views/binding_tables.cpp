// The bindings card of the controller page: on PlayStation a fixed three-column table of the 24 buttons, from the
// player's remembered gamepad or with two key slots per button, plus Map All, Reset to Defaults and Save Profile;
// other consoles get one generic table. The card only starts captures and shows them; the frame loop's capture
// routing completes them. Main thread, inside the frame loop.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller_cards.h"
#include "launcher_binds.h"
#include "launcher_imgui.h"
#include "launcher_input.h"
#include "launcher_players.h"
#include "pad_labels.h"

namespace {

double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;
constexpr double kSavedNoticeSeconds = 2.5;
constexpr int kPsxButtons = 24;

bool psx_profile(const LauncherModel* m) {
  return m->profile && m->profile->profile_id && SDL_strcasecmp(m->profile->profile_id, "psx") == 0;
}
const char* button_name(const LauncherModel* m, int button) {
  if (!m->profile || button < 0 || button >= std::min(int(m->profile->button_count), kPsxButtons)) return "?";
  return m->profile->pad_buttons[button].name;
}

// The column at which every button of a column starts: the widest name plus 20, at least 90.
float label_width(const LauncherModel* m) {
  float w = 90.0f;
  for (int i = 0; i < kPsxButtons; ++i) w = std::max(w, ImGui::CalcTextSize(button_name(m, i)).x + 20.0f);
  return w;
}

// The width of a binding button: as designed when three columns of them fit the card, else narrowed so they do
// (the launcher's own window is narrower than three full columns). `per_cell` is what else a column holds.
float button_width(float designed, int buttons, float label_w, float per_cell) {
  const float room = (ImGui::GetContentRegionAvail().x / 3.0f - label_w - per_cell) / float(buttons);
  return std::max(40.0f, std::min(designed, room));
}

void cell_name(const LauncherModel* m, const LauncherTheme& th, int button, float label_w) {
  const char* name = button_name(m, button);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", name);
  ImGui::SameLine(0.0f, std::max(6.0f, label_w - ImGui::CalcTextSize(name).x));
}

// The three columns of eight buttons in Map All's order; `cell` draws a button's controls after its name.
template <class Cell>
void button_grid(const LauncherModel* m, const LauncherTheme& th, const char* id, float label_w, float column_w,
                 Cell&& cell) {
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
  for (int r = 0; r < 8; ++r) {
    ImGui::TableNextRow();
    for (int c = 0; c < 3; ++c) {
      ImGui::TableSetColumnIndex(c);
      const int b = kPsxGamepadBindOrder[8 * c + r];
      ImGui::PushID(b);
      cell_name(m, th, b, label_w);
      cell(b);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// The status suffix of a Map All walk.
const char* walk_suffix(const LauncherModel* m) { return m->map_all ? " \xE2\x80\x94 Map All" : ""; }

// Wait for the pad to come to rest before listening: the press that clicked (or a stick still pushed) must not
// become the new binding.
void wait_if_held(LauncherModel* m, int p) {
  uint32_t pad = 0;
  if (m->capturing == 1 && launcher_views_player_gamepad(m, p, &pad) && !launcher_input_gamepad_at_rest(int(pad)))
    m->wait_release = 1;
}

void save_row(LauncherModel* m, int p, double& saved_until, void (*save)(LauncherModel*, int32_t)) {
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    wait_if_held(m, p);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120.0f));
  if (ImGui::Button(tr("Save Profile"), ImVec2(120.0f, 0.0f))) {
    save(m, p + 1);
    saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
  }
}

void pad_table(LauncherModel* m, const LauncherTheme& th, int p) {
  const float label_w = label_width(m);
  const float bw = button_width(140.0f, 1, label_w, 16.0f);
  ImGui::TextColored(th_color(th.accent), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  button_grid(m, th, "psx_pad_binds", label_w, label_w + bw + 16.0f, [&](int b) {
    const bool live = m->capturing && m->capture_pad && !m->assist_capture && m->capture_button == b;
    if (live) ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.accent_alt));
    const char* label = live ? (m->wait_release ? "[ release button... ]" : "[ press a button... ]")
                             : m->pad_label[p][b][0] ? m->pad_label[p][b] : "(unbound)";
    if (ImGui::Button(label, ImVec2(bw, 0.0f))) {
      m->map_all = 0;
      m->wait_release = 0;
      launcher_model_begin_pad_capture(m, b);
      wait_if_held(m, p);
    }
    if (live) ImGui::PopStyleColor();
  });
  save_row(m, p, s_profile_saved_until, launcher_binds_save_psx_gamepad);
  if (m->capturing && m->capture_pad && !m->assist_capture) {
    if (m->wait_release)
      ImGui::TextColored(th_color(th.amber), "Release Button (Esc cancels, Backspace unbinds)%s", walk_suffix(m));
    else
      ImGui::TextColored(th_color(th.amber), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                         button_name(m, m->capture_button), walk_suffix(m));
  }
  if (ImGui::GetTime() < s_profile_saved_until) ImGui::TextColored(th_color(th.accent), "%s", tr("Input Profile Saved!"));
}

const char* slot_text(const LauncherModel* m, int p, int b, int slot) {
  const char* l = slot ? m->key_label_alt[p][b] : m->key_label[p][b];
  return l[0] ? l : "(unbound)";
}

// How many of the player's 48 key slots read `text`.
int holders(const LauncherModel* m, int p, const char* text) {
  int n = 0;
  for (int b = 0; b < kPsxButtons; ++b)
    for (int s = 0; s < 2; ++s) n += std::strcmp(slot_text(m, p, b, s), text) == 0;
  return n;
}

// The other buttons whose slots hold `text`, the hovered slot itself left out, joined by ", " in 160 bytes.
void other_holders(const LauncherModel* m, int p, int button, int slot, const char* text, char (&out)[160]) {
  out[0] = '\0';
  size_t len = 0;
  for (int b = 0; b < kPsxButtons; ++b) {
    const bool hit = (!(b == button && slot == 0) && std::strcmp(slot_text(m, p, b, 0), text) == 0) ||
                     (!(b == button && slot == 1) && std::strcmp(slot_text(m, p, b, 1), text) == 0);
    if (!hit) continue;
    const char* name = button_name(m, b);
    const size_t need = std::strlen(name) + (len ? 2 : 0);
    if (len + need >= sizeof out) break;
    std::snprintf(out + len, sizeof out - len, "%s%s", len ? ", " : "", name);
    len += need;
  }
}

void key_slot(LauncherModel* m, const LauncherTheme& th, int p, int b, int slot, float width) {
  ImGui::PushID(slot);
  const bool live =
      m->capturing && !m->capture_pad && !m->assist_capture && m->capture_button == b && m->capture_slot == slot;
  const char* text = slot_text(m, p, b, slot);
  const bool bound = std::strcmp(text, "(unbound)") != 0;
  const bool dup = !live && bound && holders(m, p, text) >= 2;
  int colours = 0;
  if (live) {
    ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.accent_alt));
    ++colours;
  } else if (dup) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.amber));
    ++colours;
  } else if (!bound && slot == 1) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(th.text_dim));
    ++colours;
  }
  const char* shown = live ? "[ press... ]" : (!bound && slot == 1) ? "-" : text;
  char id[48];
  std::snprintf(id, sizeof id, "%s##slot", shown);
  if (ImGui::Button(id, ImVec2(width, 0.0f))) {
    m->map_all = 0;
    launcher_model_begin_capture_slot(m, b, slot);
  }
  ImGui::PopStyleColor(colours);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && !m->capturing && bound && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
  if (hovered && !live) {
    const char* kind = slot ? "Alternate" : "Primary";
    char others[160] = "";
    if (dup) other_holders(m, p, b, slot, text, others);
    if (others[0])
      ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                        kind, text, others);
    else
      ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", kind, text);
  }
  ImGui::PopID();
}

void key_table(LauncherModel* m, const LauncherTheme& th, int p) {
  const float label_w = label_width(m);
  const float bw = button_width(112.0f, 2, label_w, 6.0f + 16.0f);
  ImGui::TextColored(th_color(th.accent), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::TextColored(th_color(th.text_dim), "%s",
                     tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  button_grid(m, th, "psx_key_binds", label_w, label_w + 2.0f * bw + 6.0f + 16.0f, [&](int b) {
    key_slot(m, th, p, b, 0, bw);
    ImGui::SameLine(0.0f, 6.0f);
    key_slot(m, th, p, b, 1, bw);
  });
  save_row(m, p, s_kb_profile_saved_until, launcher_binds_save_psx_keyboard);
  if (m->capturing && !m->capture_pad && !m->assist_capture)
    ImGui::TextColored(th_color(th.amber), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                       m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                       button_name(m, m->capture_button), walk_suffix(m));
  if (ImGui::GetTime() < s_kb_profile_saved_until)
    ImGui::TextColored(th_color(th.accent), "%s", tr("Input Profile Saved!"));
}

// ---- The generic table of other consoles ------------------------------------------------------------------------

// The Auto Map walk: the next button to ask for (-1 idle) and the player it walks for, and the last frame that drew
// it, so a walk left behind by leaving the page ends rather than keeping gamepad navigation off.
int s_automap_i = -1;
int s_automap_player = -1;
int s_automap_frame = -1;

void automap_end() { s_automap_i = -1; }

const char* generic_name(const LauncherModel* m, int button) {
  if (!m->profile || !m->profile->pad_buttons || button < 0 ||
      button >= std::min(int(m->profile->button_count), int(LAUNCHER_MAX_BUTTONS)))
    return "?";
  return m->profile->pad_buttons[button].name;
}

// The button in cell `i` of the table's order: the profile's layout when it covers every active button, else the
// profile's own order.
int generic_button(const LauncherModel* m, int i, bool laid_out) {
  return laid_out ? m->profile->bind_layout[i] : i;
}

// A key slot's text: in a game that keeps its bindings in the model, the scancode's name; else the store's label.
const char* generic_key_text(const LauncherModel* m, int p, int b, int slot, bool model_held) {
  if (model_held) {
    const int32_t code = m->settings.key_bind[p][b];
    const char* name = code > 0 ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
    return name && name[0] ? name : "(unbound)";
  }
  const char* l = slot ? m->key_label_alt[p][b] : m->key_label[p][b];
  return l[0] ? l : "(unbound)";
}

void generic_pad_text(const LauncherModel* m, int p, int b, bool model_held, char (&out)[96]) {
  if (model_held)
    settings_pad_label(m->settings.pad_bind[p][b], out, sizeof out);
  else
    std::snprintf(out, sizeof out, "%s", m->pad_label[p][b][0] ? m->pad_label[p][b] : "(unbound)");
}

// One walk step a frame: with no capture running (and the pad let go when the pad column is asked), the next
// button's capture begins; once each was asked, the walk ends.
void automap_step(LauncherModel* m, int p, int count, bool pad_col, bool laid_out) {
  const int frame = ImGui::GetFrameCount();
  if (s_automap_i >= 0 && (s_automap_player != p || s_automap_frame < frame - 1)) automap_end();
  s_automap_frame = frame;
  if (s_automap_i < 0 || m->capturing || m->hk_capturing || m->camera_capturing) return;
  // While it waits for the pad no capture routes the keys: Escape reaches the page.
  if (ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Escape], false)) return automap_end();
  if (s_automap_i >= count) return automap_end();
  uint32_t pad = 0;
  if (pad_col && launcher_views_player_gamepad(m, p, &pad) && !launcher_input_gamepad_at_rest(int(pad))) return;
  const int b = generic_button(m, s_automap_i, laid_out);
  if (pad_col)
    launcher_model_begin_pad_capture(m, b);
  else
    launcher_model_begin_capture(m, b);
  ++s_automap_i;
}

void generic_table(LauncherModel* m, const LauncherTheme& th, int p) {
  launcher_binds_refresh(m);
  const int count = std::clamp(int(launcher_model_active_button_count(m, p)), 0, int(LAUNCHER_MAX_BUTTONS));
  const LauncherConsoleProfile* prof = m->profile;
  const bool model_held = m->assist_offered != 0;
  const int slots = !model_held && prof && prof->key_slots >= 2 ? 2 : 1;
  const bool pad_col = prof && prof->pad_binds && m->settings.input_source[p] == 2;
  const bool laid_out = prof && prof->bind_layout && prof->bind_rows > 0 && prof->bind_cols > 0 &&
                        prof->bind_rows * prof->bind_cols == count;
  automap_step(m, p, count, pad_col, laid_out);

  ImGui::TextColored(th_color(th.accent), pad_col ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  float label_w = 90.0f;
  for (int i = 0; i < count; ++i) label_w = std::max(label_w, ImGui::CalcTextSize(generic_name(m, i)).x + 20.0f);
  constexpr float kKeyW = 112.0f, kPadW = 140.0f, kGap = 6.0f;
  const float cell_w = label_w + slots * kKeyW + (slots - 1) * kGap + (pad_col ? kGap + kPadW : 0.0f) + 16.0f;
  const int cols = laid_out ? int(prof->bind_cols)
                            : std::clamp(int(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
  const int rows = laid_out ? int(prof->bind_rows) : (count + cols - 1) / std::max(cols, 1);
  if (count > 0 && ImGui::BeginTable("generic_binds", cols, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < cols; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int r = 0; r < rows; ++r) {
      ImGui::TableNextRow();
      for (int c = 0; c < cols; ++c) {
        const int i = c * rows + r;
        if (i >= count) continue;
        const int b = generic_button(m, i, laid_out);
        if (b < 0 || b >= LAUNCHER_MAX_BUTTONS) continue;
        ImGui::TableSetColumnIndex(c);
        ImGui::PushID(b);
        const char* name = generic_name(m, b);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(th_color(th.text_dim), "%s", name);
        ImGui::SameLine(0.0f, std::max(6.0f, label_w - ImGui::CalcTextSize(name).x));
        for (int slot = 0; slot < slots; ++slot) {
          ImGui::PushID(slot);
          const bool live = m->capturing && !m->capture_pad && !m->assist_capture && m->capture_button == b &&
                            m->capture_slot == slot;
          if (live) ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.accent_alt));
          char id[48];
          std::snprintf(id, sizeof id, "%s##key", live ? "[ press... ]" : generic_key_text(m, p, b, slot, model_held));
          if (ImGui::Button(id, ImVec2(kKeyW, 0.0f))) {
            automap_end();
            if (slots == 2)
              launcher_model_begin_capture_slot(m, b, slot);
            else
              launcher_model_begin_capture(m, b);
          }
          if (live) ImGui::PopStyleColor();
          ImGui::PopID();
          if (slot + 1 < slots) ImGui::SameLine(0.0f, kGap);
        }
        if (pad_col) {
          ImGui::SameLine(0.0f, kGap);
          const bool live = m->capturing && m->capture_pad && !m->assist_capture && m->capture_button == b;
          if (live) ImGui::PushStyleColor(ImGuiCol_Button, th_color(th.accent_alt));
          char text[96];
          generic_pad_text(m, p, b, model_held, text);
          char id[112];
          std::snprintf(id, sizeof id, "%s##pad", live ? (m->wait_release ? "[ release button... ]" : "[ press a button... ]") : text);
          if (ImGui::Button(id, ImVec2(kPadW, 0.0f))) {
            automap_end();
            m->wait_release = 0;
            launcher_model_begin_pad_capture(m, b);
            wait_if_held(m, p);
          }
          if (live) ImGui::PopStyleColor();
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }

  const bool walking = s_automap_i >= 0;
  if (ImGui::Button(walking ? tr("Cancel Auto Map") : tr("Auto Map All"))) {
    if (walking) {
      automap_end();
      launcher_model_cancel_capture(m);
    } else {
      s_automap_i = 0;
      s_automap_player = p;
      s_automap_frame = ImGui::GetFrameCount();
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) {
    if (model_held)
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, p + 1);
  }
  const bool button_capture = m->capturing && !m->assist_capture;
  if (s_automap_i >= 0 && !button_capture && s_automap_i < count)
    ImGui::TextColored(th_color(th.amber), "%s", tr("Auto Map - release the controller to continue"));
  else if (s_automap_i >= 0)
    ImGui::TextColored(th_color(th.amber), "Auto Map %d/%d - press %s%s", s_automap_i, count,
                       generic_name(m, m->capture_button), m->capture_pad ? " on the controller" : "");
  else if (button_capture)
    ImGui::TextColored(th_color(th.amber), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

void draw_binding_tables(LauncherModel* m, const LauncherTheme& th) {
  const int p = std::clamp(int(m->player), 0, int(LAUNCHER_MAX_PLAYERS) - 1);
  if (!psx_profile(m)) return generic_table(m, th, p);
  if (m->settings.input_source[p] == 2 && m->settings.gamepad_guid[p][0])
    pad_table(m, th, p);
  else
    key_table(m, th, p);
}

bool binding_automap_running() { return s_automap_i >= 0 && s_automap_frame >= ImGui::GetFrameCount() - 1; }
void binding_automap_cancel() { automap_end(); }
