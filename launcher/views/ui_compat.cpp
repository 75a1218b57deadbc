// The views' port layer over Dear ImGui 1.86 and its SDL2 back end. Main thread, inside the frame loop's context.
#include "ui_compat.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace ui_compat {

namespace {

constexpr int kButtons = 5;

constexpr int kKeys = 512;  // ImGui 1.86's KeysDown, indexed by SDL scancode as its SDL2 back end does

// The back end polls SDL's global mouse in window coordinates, which are not the UI's units on a scaled display, and
// its keys and text go to ImGui as they come, so a slow frame (a busy machine) that gathers a click and the pointer
// moving on, a tapped key, or Ctrl+A and the text typed after it sees only where they ended. So the mouse, the keys
// and the text wait in one queue, and each frame takes them in order up to the first that would undo or overtake
// what it took (as later ImGui versions trickle their input): a mouse button's press and release land in two frames,
// each where it happened; a key tapped within a frame is down for that frame, with the modifiers it was pressed with,
// and up in the next; text typed after a shortcut (a key with Ctrl, Alt or Super) or a click waits for the next frame.
// Plain typing is never held back.
struct InputEvent {
  enum Kind : uint8_t { move, press, release, leave, key_down, key_up, text } kind;
  int16_t code;     // the mouse button, or the key's SDL scancode
  Uint16 mods;      // key events: the modifiers as the event has them
  ImVec2 pos;       // mouse events
  char chars[32];   // text: UTF-8, as SDL delivers it
};
struct Routed {
  ImVec2 pos{-FLT_MAX, -FLT_MAX};
  bool have_pos = false;
  bool down[kButtons] = {};
  std::vector<InputEvent> queue;  // not yet applied, oldest first
  bool have_mods = false;
  Uint16 mods = 0;
  bool play_press = false;
};
Routed s_in;
bool s_key_lift[kKeys] = {};  // keys tapped within the last frame: up in this one
bool s_play_press_frame = false;

ImVec4 s_link_color{0.4f, 0.6f, 1.0f, 1.0f};

// The delayed hover: the item hovered and since when.
ImVec2 s_hover_min{-FLT_MAX, -FLT_MAX};
ImGuiID s_hover_window = 0;
double s_hover_since = 0.0;

// Auto-height children: the child's id scope in the parent and where its contents started.
struct ChildFrame {
  ImGuiID key;
  float start_y;
  float pad_y;  // the child's own window padding
  // What the auto-height children inside it will grow (or shrink) by in the next frame: added to this one's own
  // measure, so nested children settle together instead of one frame apart.
  float inner_growth = 0.0f;
};
std::vector<ChildFrame> s_children;

int button_index(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

}  // namespace

void reset() {
  s_in = Routed{};
  std::fill(std::begin(s_key_lift), std::end(s_key_lift), false);
  s_play_press_frame = false;
  s_hover_min = ImVec2(-FLT_MAX, -FLT_MAX);
  s_hover_window = 0;
  s_children.clear();
}

bool route_event(const SDL_Event& e) {
  InputEvent ev{};
  switch (e.type) {
    case SDL_MOUSEMOTION:
      ev.kind = InputEvent::move;
      ev.pos = ImVec2(float(e.motion.x), float(e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int b = button_index(e.button.button);
      ev.kind = b < 0 ? InputEvent::move : e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::press : InputEvent::release;
      ev.code = int16_t(b);
      ev.pos = ImVec2(float(e.button.x), float(e.button.y));
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (e.key.keysym.scancode < 0 || e.key.keysym.scancode >= kKeys) return false;
      ev.kind = e.type == SDL_KEYDOWN ? InputEvent::key_down : InputEvent::key_up;
      ev.code = int16_t(e.key.keysym.scancode);
      ev.mods = e.key.keysym.mod;
      s_in.queue.push_back(ev);
      return true;
    case SDL_TEXTINPUT:
      ev.kind = InputEvent::text;
      std::memcpy(ev.chars, e.text.text, sizeof ev.chars);
      ev.chars[sizeof ev.chars - 1] = '\0';
      s_in.queue.push_back(ev);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      if (e.cbutton.button == SDL_CONTROLLER_BUTTON_B || e.cbutton.button == SDL_CONTROLLER_BUTTON_START)
        s_in.play_press = true;
      return false;
    case SDL_WINDOWEVENT:
      if (e.window.event != SDL_WINDOWEVENT_LEAVE) return false;
      ev.kind = InputEvent::leave;
      break;
    default: return false;
  }
  s_in.queue.push_back(ev);
  return false;  // the back end sees the mouse too (its focus and cursor), and apply_input overrides what it reads
}

void apply_input() {
  ImGuiIO& io = ImGui::GetIO();
  for (int k = 0; k < kKeys; ++k)
    if (s_key_lift[k]) io.KeysDown[k] = s_key_lift[k] = false;
  // What this frame already took: the buttons it changed, the keys it pressed, a shortcut among them.
  unsigned buttons_changed = 0;
  bool shortcut = false, tapped = false;
  Uint16 press_mods = 0;
  static bool pressed[kKeys];
  std::fill(std::begin(pressed), std::end(pressed), false);
  size_t used = 0;
  for (; used < s_in.queue.size(); ++used) {
    const InputEvent& ev = s_in.queue[used];
    if (ev.kind == InputEvent::move || ev.kind == InputEvent::leave) {
      if (buttons_changed) break;
      s_in.have_pos = ev.kind == InputEvent::move;
      s_in.pos = s_in.have_pos ? ev.pos : ImVec2(-FLT_MAX, -FLT_MAX);
    } else if (ev.kind == InputEvent::press || ev.kind == InputEvent::release) {
      if (buttons_changed & (1u << ev.code)) break;
      buttons_changed |= 1u << ev.code;
      s_in.pos = ev.pos;
      s_in.have_pos = true;
      s_in.down[ev.code] = ev.kind == InputEvent::press;
    } else if (ev.kind == InputEvent::key_down || ev.kind == InputEvent::key_up) {
      if (buttons_changed) break;
      if (ev.kind == InputEvent::key_down) {
        pressed[ev.code] |= !io.KeysDown[ev.code];
        io.KeysDown[ev.code] = true;
        press_mods |= ev.mods;
        shortcut |= (ev.mods & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0;
      } else if (pressed[ev.code]) {
        s_key_lift[ev.code] = tapped = true;  // down for this frame, up in the next
      } else {
        io.KeysDown[ev.code] = false;
      }
      s_in.mods = ev.mods;
      s_in.have_mods = true;
    } else {
      if (buttons_changed || shortcut) break;
      io.AddInputCharactersUTF8(ev.chars);
    }
  }
  s_in.queue.erase(s_in.queue.begin(), s_in.queue.begin() + std::ptrdiff_t(used));
  if (s_in.have_pos) io.MousePos = s_in.pos;
  for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = s_in.down[b];
  s_play_press_frame = s_in.play_press;
  s_in.play_press = false;
  if (s_in.have_mods) {
    const Uint16 mods = tapped ? Uint16(s_in.mods | press_mods) : s_in.mods;
    io.KeyCtrl = (mods & KMOD_CTRL) != 0;
    io.KeyShift = (mods & KMOD_SHIFT) != 0;
    io.KeyAlt = (mods & KMOD_ALT) != 0;
    io.KeySuper = (mods & KMOD_GUI) != 0;
  }
}

bool pad_play_pressed() { return s_play_press_frame; }

void keep_nav_cursor(bool always) {
  if (always) GImGui->NavDisableHighlight = false;
}

void progress_bar(float fraction, const ImVec2& size) {
  if (fraction >= 0.0f) {
    ImGui::ProgressBar(fraction > 1.0f ? 1.0f : fraction, size, "");
    return;
  }
  // No fraction: a third of the bar sweeps across and back in, once a second.
  const float w = size.x > 0.0f ? size.x : ImGui::GetContentRegionAvail().x;
  const float h = size.y > 0.0f ? size.y : ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(w, h));
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiStyle& st = ImGui::GetStyle();
  dl->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), st.FrameRounding);
  const float t = float(std::fmod(ImGui::GetTime(), 1.0));
  const float chunk = w / 3.0f;
  const float x0 = a.x + (w + chunk) * t - chunk;
  const float l = x0 < a.x ? a.x : x0, r = x0 + chunk > b.x ? b.x : x0 + chunk;
  if (r > l) dl->AddRectFilled(ImVec2(l, a.y), ImVec2(r, b.y), ImGui::GetColorU32(ImGuiCol_PlotHistogram), st.FrameRounding);
}

void set_link_color(const ImVec4& color) { s_link_color = color; }

bool text_link_open_url(const char* label, const char* url) {
  ImGui::PushStyleColor(ImGuiCol_Text, s_link_color);
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1.0f), ImVec2(b.x, b.y - 1.0f),
                                        ImGui::ColorConvertFloat4ToU32(s_link_color));
  }
  const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  if (clicked && url && *url) SDL_OpenURL(url);
  return clicked;
}

bool item_hovered_delayed() {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const ImVec2 a = ImGui::GetItemRectMin();
    if (a.x == s_hover_min.x && a.y == s_hover_min.y && ImGui::GetCurrentWindow()->ID == s_hover_window)
      s_hover_min = ImVec2(-FLT_MAX, -FLT_MAX);
    return false;
  }
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImGuiID win = ImGui::GetCurrentWindow()->ID;
  if (a.x != s_hover_min.x || a.y != s_hover_min.y || win != s_hover_window) {
    s_hover_min = a;
    s_hover_window = win;
    s_hover_since = ImGui::GetTime();
  }
  return ImGui::GetTime() - s_hover_since >= kHoverDelay;
}

bool begin_auto_height_child(const char* id, float width, bool border) {
  const ImGuiID key = ImGui::GetID(id);
  ImGuiStorage* st = ImGui::GetStateStorage();
  // Before its first measure one line: a guess taller than the contents could make the page scroll, and a scrollbar
  // narrows what the contents measure against.
  const float h = st->GetFloat(key, ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2.0f);
  // It takes its contents' height, so it never scrolls; the wheel goes on to the page around it.
  const bool open = ImGui::BeginChild(id, ImVec2(width, h), border,
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  s_children.push_back({key, ImGui::GetCursorPosY(), ImGui::GetCurrentWindow()->WindowPadding.y});
  return open;
}

void end_auto_height_child() {
  if (s_children.empty()) {
    ImGui::EndChild();
    return;
  }
  const ChildFrame f = s_children.back();
  s_children.pop_back();
  // The cursor's travel inside the child is its contents' height; the padding goes on both ends.
  const float content = ImGui::GetCursorPosY() - f.start_y - ImGui::GetStyle().ItemSpacing.y + f.inner_growth;
  // The child's own padding: a child without a border has none.
  const float h = std::max(content + f.pad_y * 2.0f, 1.0f);
  const float now = ImGui::GetCurrentWindow()->Size.y;
  // A child outside its parent's view skipped its contents: its measure would be wrong, so it keeps its guess.
  const bool measured = !ImGui::GetCurrentWindow()->SkipItems;
  ImGui::EndChild();
  if (!measured) return;
  ImGui::GetStateStorage()->SetFloat(f.key, h);
  if (!s_children.empty()) s_children.back().inner_growth += h - now;
}

void separator_text(const char* label) {
  ImGui::TextDisabled("%s", label);
  ImGui::SameLine();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const float y = (a.y + b.y) * 0.5f;
  const float x0 = b.x + ImGui::GetStyle().ItemSpacing.x;
  const float x1 = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (x1 > x0) ImGui::GetWindowDrawList()->AddLine(ImVec2(x0, y), ImVec2(x1, y), ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::NewLine();
}

}  // namespace ui_compat
