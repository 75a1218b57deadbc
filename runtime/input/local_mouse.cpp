// The flat local-mouse layer: the single policy object, the game window, the host view and the three host
// callbacks (relative mouse mode, keyboard-binding suppression, on-screen notices), with the plugin's and the host
// front end's entry points. Called by plugins, the host frame (begin, event drain), the pad pipeline (pad fold,
// reset) and teardown (clear). Main (guest) thread.
#include "input/local_mouse.h"

#include <cstdio>

#include "host/osd.h"
#include "input/keybinds.h"

namespace {

SDL_Window* window_ = nullptr;
psx::LocalMouseHost host_;

bool host_capture(void*, bool on) {
  // SDL2's relative mode is global; it is only switched on while the policy watches a window.
  if (!window_) return !on;
  return input_sdl_set_relative_mouse(on);
}

void host_suppress(void*, psx::MouseControl c) {
  psx_keybinds_suppress_control(1, psx::mouse_control_code(c));
}

void host_notice(void*, const char* text) { host_osd_push(text, 2000); }

psx::LocalMousePolicy& state() {
  static psx::LocalMousePolicy s_policy(nullptr, host_capture, host_suppress, host_notice);
  return s_policy;
}

int32_t hold_code(const psx::LocalMousePolicy& p) { return psx::mouse_control_code(p.hold_control()); }

void refresh(uint64_t now) {
  psx::LocalMousePolicy& p = state();
  host_.focused = input_sdl_window_focused(window_) ? 1 : 0;
  const int32_t code = hold_code(p);
  bool bound = false;
  if (code != 0)
    for (uint32_t c = 0; c < (uint32_t)kKeybindControls && !bound; ++c)
      bound = psx_keybinds_get_button(1, c) == code || psx_keybinds_get_button_alt(1, c) == code;
  host_.hold_bound = bound ? 1 : 0;
  p.update(now, host_);
}

// A control through player 1's bindings: a suppressed code is consumed, and its release gives it back.
bool wrap_control(uint64_t t, uint64_t now, psx::MouseControl c, bool down, bool repeat) {
  const int32_t code = psx::mouse_control_code(c);
  const bool was = psx_keybinds_control_suppressed(1, code);
  if (!down) psx_keybinds_release_control(1, code);
  const bool consumed = state().control(t, now, c, down, repeat);
  return was || consumed;
}

bool from_game_window(const InputSdlEventView& v) {
  return window_ && v.window_id != 0 && v.window_id == input_sdl_window_id(window_);
}

// Touch-synthesised mouse events are not the player's mouse (SDL2 has no pen).
bool real_mouse(const InputSdlEventView& v) { return v.mouse_id <= 0xFFFFFFFDu; }

}  // namespace

psx::LocalMousePolicy& psx_local_mouse_state() { return state(); }

extern "C" {

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy) {
  if (state().install(policy)) return 1;
  // The size field is the one field a refused record is trusted to have.
  uint32_t size = 0;
  if (policy) size = policy->struct_size;
  std::fprintf(stderr,
               "tovrik: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
               "registered)\n",
               size, (unsigned)sizeof(PSXModMousePolicy));
  return 0;
}

int psx_mod_set_local_mouse_persistent_capture(uint32_t on) {
  if (on > 1) return 0;
  return state().persistent_capture(on != 0) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on) {
  if (on > 1) return 0;
  return state().capture_across_transitions(on != 0) ? 1 : 0;
}

bool psx_local_mouse_installed(void) { return state().installed(); }

void psx_local_mouse_begin(SDL_Window* window, bool live) {
  psx::LocalMousePolicy& p = state();
  if (!p.installed()) return;
  if (window_ && window_ != window) p.reset();
  window_ = window;
  host_.live = live ? 1 : 0;
  const uint64_t now = input_sdl_now_ns();
  refresh(now);
  const uint32_t mouse = input_sdl_device_state()->mouse_buttons();
  p.sync_left(now, (mouse & 1u) != 0);
  const psx::MouseControl hold = p.hold_control();
  bool hold_up = false;
  if (hold == psx::kMouseControlRight) hold_up = ((mouse >> 2) & 1u) == 0;
  else if (hold == psx::kMouseControlLeftAlt) hold_up = input_sdl_device_state()->keyboard_state()[226] == 0;
  if (hold_up) p.control(0, now, hold, false, false);
}

bool psx_local_mouse_event(const SDL_Event& event) {
  const InputSdlEventView v = input_sdl_event_view(event);
  psx::LocalMousePolicy& p = state();
  if (!p.installed()) {
    int32_t code = 0;
    if (v.kind == kInputEventKeyDown || v.kind == kInputEventKeyUp) code = v.scancode;
    else if (v.kind == kInputEventButtonDown || v.kind == kInputEventButtonUp)
      code = v.button >= 1 && v.button <= 5 ? 0x200 | v.button : 0;
    const bool suppressed = psx_keybinds_control_suppressed(1, code);
    if (v.kind != kInputEventKeyDown && v.kind != kInputEventButtonDown) psx_keybinds_release_control(1, code);
    return suppressed;
  }
  const uint64_t now = input_sdl_now_ns();
  const uint64_t t = input_sdl_event_time_ns(v.timestamp_ms, now);
  refresh(now);
  switch (v.kind) {
    case kInputEventWindowHidden:
    case kInputEventWindowMinimized:
    case kInputEventWindowFocusLost:
      if (from_game_window(v)) p.reset();
      return false;
    case kInputEventKeyDown:
    case kInputEventKeyUp: {
      if (!from_game_window(v)) return false;
      psx::MouseControl c = psx::kMouseControlNone;
      if (v.scancode == 41) c = psx::kMouseControlEscape;
      else if (v.scancode == 226) c = psx::kMouseControlLeftAlt;
      if (c == psx::kMouseControlNone) return false;
      return wrap_control(t, now, c, v.kind == kInputEventKeyDown, v.repeat != 0);
    }
    case kInputEventButtonDown:
    case kInputEventButtonUp:
      // A button can come up over another window after the capture moved it; every button-up counts.
      if (!real_mouse(v) || v.button < 1 || v.button > 5) return false;
      if (v.kind == kInputEventButtonDown && !from_game_window(v)) return false;
      return wrap_control(t, now, (psx::MouseControl)v.button, v.kind == kInputEventButtonDown, false);
    case kInputEventMotion:
      if (real_mouse(v) && from_game_window(v)) p.motion(t, now, v.dx, v.dy);
      return false;
    default:
      return false;
  }
}

void psx_local_mouse_pad(bool present, bool analog, uint16_t buttons, uint8_t& right_x, uint8_t& right_y) {
  psx::LocalMousePolicy& p = state();
  if (!p.installed()) return;
  host_.pad_present = present ? 1 : 0;
  host_.analog_pad = analog ? 1 : 0;
  host_.stick_moved = right_x != 128 || right_y != 128 ? 1 : 0;
  host_.start_held = (buttons & 0x0008) == 0 ? 1 : 0;
  host_.buttons = buttons;
  const uint64_t now = input_sdl_now_ns();
  refresh(now);
  p.sample(now, right_x, right_y);
}

void psx_local_mouse_reset(void) {
  state().reset();
  host_.pad_present = host_.analog_pad = 0;
}

void psx_local_mouse_clear(void) {
  state().clear();
  host_ = psx::LocalMouseHost{};
  window_ = nullptr;
}

}  // extern "C"
