// Binding capture routing: while a key, pad, hotkey or camera capture runs, the frame loop hands every SDL event here
// first; the next suitable key, mouse button or gamepad input becomes a binding code in the launcher core's binding
// stores (or, for model-held bindings, in the model), and no event of a running capture reaches ImGui. Also the
// per-frame checks after the gamepads were polled. Main thread, inside the frame loop.
#include <SDL.h>

#include <cctype>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_imgui.h"
#include "launcher_input.h"
#include "launcher_players.h"
#include "pad_labels.h"

namespace {

// The D-pad buttons (up, down, left, right), the only pad inputs a PlayStation d-pad binding accepts.
constexpr int kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                            SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
// A push past this counts as meant; a stick at rest or drifting, or half pushed on the way to a button, does not.
constexpr int kAxisThreshold = 20000;

bool id_is(const LauncherModel* m, const char* id) {
  if (!m->profile || !m->profile->profile_id) return false;
  const char* a = m->profile->profile_id;
  for (; *a && *id; ++a, ++id)
    if (std::tolower(static_cast<unsigned char>(*a)) != *id) return false;
  return !*a && !*id;
}
bool psx(const LauncherModel* m) { return id_is(m, "psx"); }
bool n64(const LauncherModel* m) { return id_is(m, "n64"); }
bool two_slot(const LauncherModel* m) { return m->profile && m->profile->key_slots >= 2; }
// On PlayStation ordinary bindings live in the stores; elsewhere an assist game keeps them in the model.
bool model_held(const LauncherModel* m) { return m->assist_offered && !psx(m); }
int player_index(const LauncherModel* m) { return m->player < 0 ? 0 : m->player >= LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS - 1 : m->player; }
int32_t store_player(const LauncherModel* m) { return player_index(m) + 1; }

// A completed button capture: the walk moves on, or the capture ends.
void finish(LauncherModel* m) {
  if (m->map_all)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

bool is_pad_event(const SDL_Event& e) {
  return e.type == SDL_CONTROLLERAXISMOTION || e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP;
}
uint32_t pad_of(const SDL_Event& e) {
  return uint32_t(e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which);
}

void unbind(LauncherModel* m) {
  if (m->camera_capturing) {
    launcher_binds_set_camera(m, m->camera_index, 0);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  if (m->hk_capturing && !m->capturing) {
    launcher_binds_set_hotkey(m, m->hk_index, 0, 0);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  if (!m->capturing) return;
  const bool in_model = model_held(m) || m->assist_capture;
  if (m->capture_pad) {
    if (in_model)
      launcher_model_set_captured_pad(m, 0);
    else
      launcher_binds_set_pad_button(m, store_player(m), m->capture_button, 0, 0, 0);
  } else if (in_model) {
    launcher_model_set_captured_key(m, 0);
  } else if (two_slot(m) && psx(m)) {
    launcher_binds_set_button_slot(m, store_player(m), m->capture_button, m->capture_slot, 0);
  } else if (two_slot(m)) {
    launcher_binds_set_field(m, store_player(m), m->capture_button, 0, -1, 0);
  } else {
    launcher_binds_set_button(m, store_player(m), m->capture_button, 0);
  }
  // An assist binding is one-shot; it never walks on.
  if (m->assist_capture)
    launcher_model_cancel_capture(m);
  else
    finish(m);
}

void route_assist_pad(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int v = e.caxis.value;
    if (v < kAxisThreshold && v > -kAxisThreshold) return;
    launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0));
    launcher_model_cancel_capture(m);
    return;
  }
  if (e.type != SDL_CONTROLLERBUTTONDOWN || e.cbutton.button >= 32) return;
  const uint32_t mask = launcher_input_gamepad_button_mask(int(e.cbutton.which)) | (1u << e.cbutton.button);
  if (mask & (mask - 1)) {
    launcher_model_set_captured_pad(m, int32_t(1000 + mask));
    launcher_model_cancel_capture(m);
    return;
  }
  // Select is the shortcut modifier: alone it starts a chord rather than naming a shortcut.
  if (std::strcmp(settings_pad_button_label(e.cbutton.button), "select") == 0) return;
  launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_button,
                                                                                      e.cbutton.button));
  launcher_model_cancel_capture(m);
}

void route_pad(LauncherModel* m, const SDL_Event& e) {
  uint32_t mine = 0;
  if (launcher_views_player_gamepad(m, player_index(m), &mine) ? pad_of(e) != mine : (psx(m) || n64(m))) return;
  if (m->wait_release) {
    if (launcher_input_gamepad_at_rest(int(pad_of(e)))) m->wait_release = 0;
    return;
  }
  const int button = m->capture_button;
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int v = e.caxis.value;
    const int axis = e.caxis.axis;
    if (v < kAxisThreshold && v > -kAxisThreshold) return;
    // A stick may only stand in for a stick direction; a trigger may be any button.
    if (psx(m) && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (button < 16 || button > 23)) return;
    if (model_held(m))
      launcher_model_set_captured_pad(m, 100 + 2 * axis + (v >= 0 ? 1 : 0));
    else
      launcher_binds_set_pad_button(m, store_player(m), button, 2, axis, v >= 0 ? 1 : -1);
    finish(m);
    return;
  }
  if (e.type != SDL_CONTROLLERBUTTONDOWN) return;
  const int b = e.cbutton.button;
  if (psx(m)) {
    const bool dpad = b >= kExpect[0] && b <= kExpect[3];
    if (button >= 0 && button <= 3 ? b != kExpect[button] : dpad) return;
  }
  if (model_held(m))
    launcher_model_set_captured_pad(m, b + 1);
  else
    launcher_binds_set_pad_button(m, store_player(m), button, 1, b, 0);
  finish(m);
}

void route_key(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    const int b = e.button.button;
    if (!two_slot(m) || !m->capture_mouse_ok || b < 1 || b > 5) return;
    launcher_binds_set_button_slot(m, store_player(m), m->capture_button, m->capture_slot, 512 + b);
    finish(m);
    return;
  }
  if (e.type != SDL_KEYDOWN) return;
  if (e.key.repeat && m->map_all) return;
  const int32_t code = int32_t(e.key.keysym.scancode);
  if (m->assist_offered && (model_held(m) || m->assist_capture)) {
    launcher_model_set_captured_key(m, code);
    // An assist binding is one-shot, even when it was started in the middle of a Map All walk.
    if (m->assist_capture) return launcher_model_cancel_capture(m);
  } else if (two_slot(m) && n64(m)) {
    launcher_binds_set_field(m, store_player(m), m->capture_button, m->capture_slot, 1, code);
  } else if (two_slot(m)) {
    launcher_binds_set_button_slot(m, store_player(m), m->capture_button, m->capture_slot, code);
  } else {
    launcher_binds_set_button(m, store_player(m), m->capture_button, code);
  }
  finish(m);
}

}  // namespace

bool capture_active(const LauncherModel* m) { return m && (m->capturing || m->hk_capturing || m->camera_capturing); }

bool capture_route_event(LauncherModel* m, const SDL_Event& e) {
  if (!capture_active(m)) return false;
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    binding_automap_cancel();
    return true;
  }
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE && !e.key.repeat) {
    unbind(m);
    return true;
  }
  if (m->camera_capturing) {
    if (e.type == SDL_KEYDOWN) {
      launcher_binds_set_camera(m, m->camera_index, int32_t(e.key.keysym.scancode));
      launcher_model_cancel_camera_capture(m);
    }
    return true;
  }
  if (m->hk_capturing && !m->capturing) {
    const SDL_Scancode sc = e.key.keysym.scancode;
    if (e.type == SDL_KEYDOWN && !(sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI)) {
      launcher_binds_set_hotkey(m, m->hk_index, int32_t(e.key.keysym.sym), uint32_t(e.key.keysym.mod));
      launcher_model_cancel_hk_capture(m);
    }
    return true;
  }
  if (!m->capturing) return true;
  if (m->capture_pad) {
    if (m->assist_capture && m->assist_offered)
      route_assist_pad(m, e);
    else if (is_pad_event(e))
      route_pad(m, e);
    return true;
  }
  if (e.type != SDL_MOUSEBUTTONUP) route_key(m, e);
  return true;
}

void capture_frame(LauncherModel* m) {
  if (!m || !m->capturing || !m->capture_pad) return;
  uint32_t pad = 0;
  if (!launcher_views_player_gamepad(m, player_index(m), &pad)) return;
  if (m->wait_release) {
    if (launcher_input_gamepad_at_rest(int(pad))) m->wait_release = 0;
    return;
  }
  // The D-pad from its held state: some pads report it only as a hat, which sends no button event.
  const int button = m->capture_button;
  if (m->assist_capture || !psx(m) || button < 0 || button > 3) return;
  if (launcher_input_gamepad_button_mask(int(pad)) & (1u << kExpect[button])) {
    launcher_binds_set_pad_button(m, store_player(m), button, 1, kExpect[button], 0);
    finish(m);
  }
}
