// JogCon force feedback through the haptic calls of the SDL layer. Called by the host frame's JogCon driver
// (play, stop, open) and by player handling (close). Main (guest) thread.
#include "input/input_haptics.h"

// Every effect is created and replayed for one JogCon command period unless the caller says otherwise.
constexpr uint32_t kEffectLengthMs = 120;

static InputHapticEffect constant_effect(int16_t level, uint32_t length_ms) {
  InputHapticEffect e{};
  e.type = kInputHapticConstant;
  e.direction[0] = 1;  // the wheel's one axis
  e.length_ms = length_ms;
  e.level = level;
  return e;
}

static InputHapticEffect spring_effect(int16_t coeff, uint32_t length_ms) {
  InputHapticEffect e{};
  e.type = kInputHapticSpring;
  e.length_ms = length_ms;
  e.right_sat = 0xFFFF;
  e.left_sat = 0xFFFF;
  e.right_coeff = coeff;
  e.left_coeff = coeff;
  return e;
}

extern "C" bool psx_jogcon_haptic_open(JogconHaptic* rec, SDL_Joystick* joystick) {
  if (!rec) return false;
  *rec = {nullptr, -1, -1};
  if (!joystick) return false;
  const InputSdlHaptics* h = input_sdl_haptics();
  if (!h->was_init() && !h->init()) return false;
  SDL_Haptic* dev = h->open_from_joystick(joystick);
  if (!dev) return false;
  const uint32_t features = h->query(dev);
  int constant = -1, spring = -1;
  if (features & kInputHapticConstant) {
    const InputHapticEffect e = constant_effect(0, kEffectLengthMs);
    constant = h->new_effect(dev, &e);
    if (constant < 0) constant = -1;
  }
  if (features & kInputHapticSpring) {
    const InputHapticEffect e = spring_effect(0, kEffectLengthMs);
    spring = h->new_effect(dev, &e);
    if (spring < 0) spring = -1;
  }
  if (constant < 0 && spring < 0) {
    h->close(dev);
    return false;
  }
  *rec = {dev, constant, spring};
  return true;
}

extern "C" void psx_jogcon_haptic_close(JogconHaptic* rec) {
  if (!rec) return;
  if (rec->haptic) {
    const InputSdlHaptics* h = input_sdl_haptics();
    h->stop_all(rec->haptic);
    h->close(rec->haptic);
  }
  *rec = {nullptr, -1, -1};
}

extern "C" PsxJogconFfbBackend* psx_jogcon_haptic_backend(PsxJogconFfbBackend* out, void* user) {
  if (!out) return out;
  *out = {user, ffb_play, ffb_stop};
  return out;
}

extern "C" void ffb_play(void* user, const PsxJogconFfb* command, uint32_t duration_ms) {
  JogconHaptic* rec = (JogconHaptic*)user;
  if (!rec || !rec->haptic || !command) return;
  const InputSdlHaptics* h = input_sdl_haptics();
  // Errors are not reported: a wheel that refuses an update simply feels nothing this period.
  if (rec->constant_effect >= 0) {
    const InputHapticEffect e = constant_effect(command->constant_level, duration_ms);
    h->update_effect(rec->haptic, rec->constant_effect, &e);
    if (command->constant_level != 0)
      h->run_effect(rec->haptic, rec->constant_effect, 1);
    else
      h->stop_effect(rec->haptic, rec->constant_effect);
  }
  if (rec->spring_effect >= 0) {
    const InputHapticEffect e = spring_effect(command->spring_coeff, duration_ms);
    h->update_effect(rec->haptic, rec->spring_effect, &e);
    if (command->spring_coeff != 0)
      h->run_effect(rec->haptic, rec->spring_effect, 1);
    else
      h->stop_effect(rec->haptic, rec->spring_effect);
  }
}

extern "C" void ffb_stop(void* user) {
  JogconHaptic* rec = (JogconHaptic*)user;
  if (!rec || !rec->haptic) return;
  input_sdl_haptics()->stop_all(rec->haptic);
}
