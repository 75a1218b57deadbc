// Mod pad transforms: a plugin callback that rewrites a player's finished pad sample every frame, with its record
// checked on installation and every answer validated, and one neutral frame owed after removal. Called by plugins
// (install), the host front end (reset), player devices (initial type) and the pad pipeline (run). Main (guest)
// thread.
#include <cstdio>
#include <cstring>

#include "input/mod_pad.h"

namespace {

struct TransformSlot {
  PSXModPadTransform xf;  // zeroed when none
  bool active;
  bool release;  // a transform was removed and one neutral frame is still owed
  uint32_t bad_count;
};

TransformSlot s_slots[2];

static_assert(sizeof(PSXModPadTransform) == 24 && offsetof(PSXModPadTransform, callback) == 16,
              "the plugin record is 24 bytes with the callback at 16");
static_assert(sizeof(PSXModPadFrame) == 44 && sizeof(PSXModPadOutput) == 40, "plugin records of eleven and ten u32");

PSXModPadOutput neutral_output(uint32_t type) {
  return {sizeof(PSXModPadOutput), 0xFFFF, type, {128, 128, 128, 128}, 0, 0, 0};
}

bool output_valid(const PSXModPadOutput& o, uint32_t allowed_types) {
  if (o.struct_size != sizeof(PSXModPadOutput) || o.buttons > 0xFFFF || o.type > 3) return false;
  if (!(allowed_types & (1u << o.type))) return false;
  for (uint32_t a : o.axis)
    if (a > 255) return false;
  return o.negcon_i <= 255 && o.negcon_ii <= 255 && o.negcon_l <= 255;
}

}  // namespace

extern "C" {

int psx_mod_set_pad_transform(unsigned player, const PSXModPadTransform* t) {
  if (player > 1) return 0;
  TransformSlot& s = s_slots[player];
  if (!t) {
    s.release = s.active;
    s.active = false;
    s.xf = PSXModPadTransform{};
    return 1;
  }
  // A plugin built against another layout may hand a shorter record: nothing past struct_size is read until the
  // size proves the record is ours.
  uint32_t size = 0;
  std::memcpy(&size, t, sizeof size);
  PSXModPadTransform rec{};
  if (size == sizeof(PSXModPadTransform)) std::memcpy(&rec, t, sizeof rec);
  rec.struct_size = size;
  const bool ok = size == sizeof(PSXModPadTransform) && rec.callback && rec.allowed_types >= 1 &&
                  rec.allowed_types <= 15 && rec.initial_type <= 3 && (rec.allowed_types & (1u << rec.initial_type));
  if (!ok) {
    std::fprintf(stderr,
                 "tovrik: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                 "allowed_types 0x%x, initial_type %u\n",
                 player, size, (unsigned)sizeof(PSXModPadTransform), rec.callback ? "set" : "NULL",
                 rec.allowed_types, rec.initial_type);
    return 0;
  }
  s.xf = rec;
  s.active = true;
  s.release = false;
  s.bad_count = 0;
  return 1;
}

void mod_pad_transform_reset(void) {
  for (TransformSlot& s : s_slots) {
    s.release = s.active;
    s.active = false;
    s.xf = PSXModPadTransform{};
    s.bad_count = 0;
  }
}

int mod_pad_transform_initial_type(unsigned player) {
  return player <= 1 && s_slots[player].active ? (int)s_slots[player].xf.initial_type : -1;
}

bool mod_pad_transform_run(unsigned player, const PSXModPadFrame* frame, const PSXModPadOutput* initial,
                           PSXModPadOutput* out) {
  if (player > 1 || !frame || !out) return false;
  TransformSlot& s = s_slots[player];
  if (!s.active && !s.release) return false;
  if (!s.active) {
    s.release = false;
    *out = neutral_output(frame->type);
    return true;
  }
  PSXModPadOutput start;
  if (initial) {
    start = *initial;
  } else {
    start = {sizeof(PSXModPadOutput), frame->buttons, frame->type,
             {frame->axis[0], frame->axis[1], frame->axis[2], frame->axis[3]}, 0, 0, 0};
  }
  // The callback may remove or replace its own transform; this frame is judged by the one it was called as.
  const PSXModPadTransform xf = s.xf;
  PSXModPadOutput candidate = start;
  if (xf.callback(frame, &candidate) == 0) {
    *out = start;
    return true;
  }
  if (output_valid(candidate, xf.allowed_types)) {
    *out = candidate;
    return true;
  }
  if (s.bad_count++ % 600 == 0)
    std::fprintf(stderr,
                 "tovrik: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, buttons "
                 "0x%x); delivering neutral (%u so far)\n",
                 player, candidate.struct_size, candidate.type, candidate.buttons, s.bad_count);
  *out = neutral_output(frame->type);
  return true;
}

}  // extern "C"
