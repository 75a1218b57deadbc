// Shared by the input tests that touch mod pad extensions: a reset of every mod pad setting to a game's start, and
// of the neighbours' answers.
#pragma once
#include "input/mod_pad.h"
#include "input_fakes.h"

// No source, transform, policy, override, shortcut or rumble request, nothing owed; no netplay, guard or menu.
inline void mod_pad_fixture_reset() {
  mod_controller_source_reset();
  mod_pad_transform_reset();
  // Consume the release frames the resets owe.
  mod_controller_source_begin_frame();
  for (unsigned p = 0; p < 2; ++p) {
    PSXModControllerState s;
    mod_controller_source_sample(p, &s, nullptr);
    const PSXModPadFrame f = {sizeof(PSXModPadFrame), p, 0xFFFF, {128, 128, 128, 128}, 0, 0, 0, 0};
    PSXModPadOutput o;
    mod_pad_transform_run(p, &f, nullptr, &o);
  }
  mod_controller_source_begin_frame();
  for (int p = 0; p < 2; ++p) {
    g_mod_controller_policy[p] = {nullptr, 1, 0};
    g_mod_controller_mode_override[p] = -1;
    g_mod_rumble[p] = {};
  }
  g_direct_shortcut_allowed = 0;
  reset_fakes();
}
