// The neighbours' answers for the input tests (see input_fakes.h).
#include "input_fakes.h"

#include <gtest/gtest.h>

#include "core/machine_hooks.h"
#include "host/host_hooks.h"
#include "host/pause_loops.h"

InputFakes g_fakes;

void fake_ui_capture(bool on) { psx_host_set_ui_capture(on ? 1 : 0); }

void fake_input_guard(bool on) {
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  host_loop_set_clock(on ? +[]() -> uint32_t { return 5000; } : nullptr);
  if (on) savestate_input_guard_arm();
}

namespace {

// The netplay session's and the self-check's answers, which input asks through the machine's state hooks.
int fake_netplay_active(void) { return g_fakes.netplay_active; }
int fake_netplay_is_resimulating(void) { return g_fakes.resimulating; }
int fake_netplay_local_port(void) { return g_fakes.local_port; }
int fake_netplay_input_player(void) { return g_fakes.input_player; }
int fake_selfcheck_mash_override(uint16_t* buttons) {
  if (!g_fakes.mash) return 0;
  *buttons = g_fakes.mash_word;
  return 1;
}

void install_fakes() {
  PsxStateHooks& h = g_psx_state_hooks;
  h.psx_netplay_active = fake_netplay_active;
  h.psx_netplay_is_resimulating = fake_netplay_is_resimulating;
  h.psx_netplay_local_port = fake_netplay_local_port;
  h.psx_netplay_input_player = fake_netplay_input_player;
  h.psx_selfcheck_mash_override = fake_selfcheck_mash_override;
}

// Installed before the first case, after every static initialiser (a linked state library fills the hooks in
// with its own answers from one of them).
struct FakesEnvironment : ::testing::Environment {
  void SetUp() override { install_fakes(); }
};
[[maybe_unused]] ::testing::Environment* const s_fakes_environment =
    ::testing::AddGlobalTestEnvironment(new FakesEnvironment);

}  // namespace

void reset_fakes() {
  g_fakes = InputFakes{};
  install_fakes();
  fake_ui_capture(false);
  fake_input_guard(false);
}
