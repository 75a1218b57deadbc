// The launcher's gamepads (see launcher_input.h): eight slots of pads opened lazily by polls and closed when they
// leave SDL's list, their gyroscopes, and the at-rest test of binding capture. SDL is reached through
// launcher_sdl.h. Main thread.
#include "launcher_input.h"

#include <cstdio>
#include <cstring>

#include "launcher_sdl.h"
#include "launcher_util.h"

namespace {

struct Slot {
  int32_t id = 0;
  void* pad = nullptr;  // null: the slot is free
  int gyro_on = 0;
};

Slot s_open[LAUNCHER_MAX_OPEN_PADS];

Slot* slot_of(int32_t id) {
  for (Slot& s : s_open)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

void close_slot(Slot& s) {
  if (s.gyro_on) lsdl_gamepad_enable_gyro(s.pad, 0);
  lsdl_gamepad_close(s.pad);
  s = Slot{};
}

// The slot of a newly listed pad: the first free one, which keeps the id even when the pad fails to open (it then
// stays free, and the pad is listed without being polled).
void open_into_free_slot(const LauncherGamepadInfo& info) {
  for (Slot& s : s_open) {
    if (s.pad) continue;
    s.id = int32_t(info.instance_id);
    s.gyro_on = 0;
    s.pad = lsdl_gamepad_open(s.id);
    if (s.pad) {
      char mapping[1024];
      lsdl_gamepad_mapping(s.pad, mapping, sizeof mapping);
      std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", info.instance_id,
                   info.name[0] ? info.name : "Gamepad", info.guid[0] ? info.guid : "unknown", mapping);
    }
    return;
  }
}

void read_gyro(Slot& s, LauncherGamepadInfo& info, int want_gyro) {
  if (!want_gyro) {
    if (s.gyro_on) lsdl_gamepad_enable_gyro(s.pad, 0);
    s.gyro_on = 0;
    return;
  }
  if (!s.gyro_on && lsdl_gamepad_has_gyro(s.pad) && lsdl_gamepad_enable_gyro(s.pad, 1)) s.gyro_on = 1;
  float v[3] = {0, 0, 0};
  if (s.gyro_on && lsdl_gamepad_read_gyro(s.pad, v)) {
    info.gyro_valid = 1;
    info.gyro = v[2];
  }
}

}  // namespace

extern "C" {

int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int want_gyro) {
  if (!out || capacity < 1) return 0;
  const int records = capacity < LAUNCHER_MAX_OPEN_PADS ? capacity : LAUNCHER_MAX_OPEN_PADS;
  std::memset(out, 0, sizeof(LauncherGamepadInfo) * size_t(records));
  int32_t ids[64];
  const int connected = lsdl_gamepad_ids(ids, 64);
  int filled = 0;
  for (int i = 0; i < connected && i < 64 && filled < records; ++i) {
    LauncherGamepadInfo& info = out[filled];
    char name[128];
    if (!lsdl_gamepad_describe(ids[i], name, sizeof name, info.guid, sizeof info.guid)) continue;
    info.instance_id = uint32_t(ids[i]);
    launcher_core::copy_text(info.name, name[0] ? name : "Gamepad");
    ++filled;
    Slot* s = slot_of(ids[i]);
    if (!s) {
      open_into_free_slot(info);
      s = slot_of(ids[i]);
    }
    if (s) read_gyro(*s, info, want_gyro);
  }
  for (Slot& s : s_open) {
    if (!s.pad) continue;
    bool listed = false;
    for (int i = 0; i < filled && !listed; ++i) listed = out[i].instance_id == uint32_t(s.id);
    if (!listed) close_slot(s);
  }
  return filled;
}

int launcher_input_gamepad_at_rest(int instance_id) {
  const Slot* s = slot_of(instance_id);
  if (!s) return 1;
  for (int b = 0; b < LSDL_PAD_BUTTONS; ++b)
    if (lsdl_gamepad_button(s->pad, b)) return 0;
  for (int a = 0; a < LSDL_PAD_AXES; ++a) {
    const int v = lsdl_gamepad_axis(s->pad, a);
    if (v < -7999 || v > 7999) return 0;
  }
  return 1;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
  const Slot* s = slot_of(instance_id);
  if (!s) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < LSDL_PAD_BUTTONS; ++b)
    if (lsdl_gamepad_button(s->pad, b)) mask |= 1u << b;
  return mask;
}

void launcher_input_shutdown(void) {
  for (Slot& s : s_open)
    if (s.pad) close_slot(s);
}

}  // extern "C"
