// The state library's side of the hooks the machine owns: the safe points, the devices and the pads reach
// savestates, rewind, the self-check and the netplay session here, and nowhere before state_attach. Main thread,
// before the guest runs.
#include "state/state_attach.h"

#include "core/machine_hooks.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state/selfcheck.h"

// Fills the machine's global hook table with the addresses of the state library's functions, so
// the machine can call them through pointers. It calls none of them, so the order of the
// assignments does not matter and a second call writes the same pointers again. That also suits
// its run from a static initializer, where other globals may not be constructed yet.
extern "C" void state_attach(void) {
  PsxStateHooks& h = g_psx_state_hooks;
  h.savestate_poll = savestate_poll;
  h.psx_netplay_poll_snap = psx_netplay_poll_snap;
  h.psx_selfcheck_poll = psx_selfcheck_poll;
  h.psx_rewind_poll = psx_rewind_poll;
  h.psx_netplay_rb_recover_null_pc = psx_netplay_rb_recover_null_pc;
  h.boot_state_trigger_capture = boot_state_trigger_capture;
  h.savestate_set_disc_scope = savestate_set_disc_scope;
  h.psx_netplay_active = psx_netplay_active;
  h.psx_netplay_is_resimulating = psx_netplay_is_resimulating;
  h.psx_netplay_local_port = psx_netplay_local_port;
  h.psx_netplay_input_player = psx_netplay_input_player;
  h.psx_netplay_sim_tick = psx_netplay_sim_tick;
  h.psx_netplay_cd_bisect_active = psx_netplay_cd_bisect_active;
  h.psx_netplay_rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc;
  h.psx_selfcheck_enabled = psx_selfcheck_enabled;
  h.psx_selfcheck_resim_active = psx_selfcheck_resim_active;
  h.psx_selfcheck_input_locked = psx_selfcheck_input_locked;
  // Taking the address makes the linker need a definition: selfcheck_mash.cpp supplies one, and a
  // program that brings its own has that one installed here instead.
  h.psx_selfcheck_mash_override = psx_selfcheck_mash_override;
  h.psx_selfcheck_note_pad = psx_selfcheck_note_pad;
  h.psx_start_bisect_enabled = psx_start_bisect_enabled;
  h.psx_start_bisect_log = psx_start_bisect_log;
  h.psx_start_consumer_enabled = psx_start_consumer_enabled;
  h.psx_start_consumer_note = psx_start_consumer_note;
  h.psx_start_consumer_offline_frame = psx_start_consumer_offline_frame;
  h.psx_rewind_is_open = psx_rewind_is_open;
  h.psx_rewind_title_blocked = psx_rewind_title_blocked;
  h.psx_rewind_needs_present = psx_rewind_needs_present;
  h.psx_savestate_menu_needs_present = psx_savestate_menu_needs_present;
  // Members not assigned in this function keep the value they had, so a hook added to the table
  // needs its own line here.
  h.psx_savestate_menu_note_slots_changed = psx_savestate_menu_note_slots_changed;
}
