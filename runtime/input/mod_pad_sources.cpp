// Mod controller sources: a plugin callback that supplies a player's whole pad, sampled at most once per frame,
// validated, and followed by one neutral release frame after removal. Called by plugins (install, connect), the
// host front end (begin frame, reset) and the pad pipeline (sample). Main (guest) thread.
#include <cstdio>

#include "input/mod_pad.h"

namespace {

struct SourceSlot {
  PSXModControllerSourceFn source;
  bool connected;
  bool release;  // a source was removed and one release frame is still owed
  bool cache_valid;
  PSXModControllerState cache;
  bool cache_released;
  uint32_t bad_count;
};

SourceSlot s_slots[2];

constexpr PSXModControllerState kNeutral = {sizeof(PSXModControllerState), 0xFFFF, 128, 128, 128, 128, 1};
static_assert(sizeof(PSXModControllerState) == 28, "the plugin record is seven u32");

bool state_valid(const PSXModControllerState& s) {
  return s.struct_size == sizeof(PSXModControllerState) && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 &&
         s.rx <= 255 && s.ry <= 255 && s.analog <= 1;
}

}  // namespace

extern "C" {

int psx_mod_set_controller_source(unsigned player, PSXModControllerSourceFn source) {
  if (player > 1) return 0;
  SourceSlot& s = s_slots[player];
  if (source) s.release = false;
  else if (s.source) s.release = true;
  s.source = source;
  s.connected = source != nullptr;
  s.cache_valid = false;
  s.bad_count = 0;
  return 1;
}

int psx_mod_set_controller_source_connected(unsigned player, unsigned connected) {
  if (player > 1 || connected > 1 || !s_slots[player].source) return 0;
  s_slots[player].connected = connected != 0;
  return 1;
}

bool mod_controller_source_present(unsigned player) { return player <= 1 && s_slots[player].source; }

bool mod_controller_source_connected(unsigned player) {
  return player <= 1 && s_slots[player].source && s_slots[player].connected;
}

void mod_controller_source_reset(void) {
  for (SourceSlot& s : s_slots) {
    if (s.source) s.release = true;
    s.source = nullptr;
    s.connected = s.cache_valid = false;
    s.bad_count = 0;
  }
}

void mod_controller_source_begin_frame(void) {
  for (SourceSlot& s : s_slots) s.cache_valid = false;
}

bool mod_controller_source_sample(unsigned player, PSXModControllerState* state, int* released) {
  if (released) *released = 0;
  if (player > 1 || !state) return false;
  SourceSlot& s = s_slots[player];
  if (!s.source && !s.release && !s.cache_valid) return false;
  if (s.cache_valid) {
    *state = s.cache;
    if (released) *released = s.cache_released;
    return true;
  }
  *state = kNeutral;
  bool rel = false;
  if (s.release) {
    s.release = false;
    rel = true;
  } else if (s.source(state) == 0) {
    *state = kNeutral;
  } else if (!state_valid(*state)) {
    if (s.bad_count++ % 600 == 0)
      std::fprintf(stderr,
                   "tovrik: mod controller source (player %u) returned an invalid state (struct_size %u, expected %u; "
                   "buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                   player, state->struct_size, (unsigned)sizeof(PSXModControllerState), state->buttons, state->lx,
                   state->ly, state->rx, state->ry, state->analog, s.bad_count);
    *state = kNeutral;
  } else if (state->analog == 0) {
    state->lx = state->ly = state->rx = state->ry = 128;
  }
  s.cache = *state;
  s.cache_released = rel;
  s.cache_valid = true;
  if (released) *released = rel;
  return true;
}

}  // extern "C"
