// Stand-in for the savestate service, rewind, the self-check and the netplay session until runtime/state provides
// them (the boot-state image itself is there): nothing is pending, no netplay session, rewind browser or rollback
// self-check runs, and the start diagnostics are off. Emulation thread.
#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "core/exc_neighbours.h"
#include "input/input_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// Netplay exists as an interface only until its session layer lands: never active.
TOVRIK_DEFAULT int psx_netplay_active(void) { return 0; }
TOVRIK_DEFAULT int psx_netplay_local_port(void) { return -1; }
TOVRIK_DEFAULT int psx_netplay_input_player(void) { return 0; }
TOVRIK_DEFAULT int psx_rewind_is_open(void) { return 0; }
TOVRIK_DEFAULT int psx_rewind_title_blocked(void) { return 0; }
TOVRIK_DEFAULT int psx_selfcheck_input_locked(void) { return 0; }
TOVRIK_DEFAULT int psx_selfcheck_mash_override(uint16_t*) { return 0; }
TOVRIK_DEFAULT void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
TOVRIK_DEFAULT int psx_start_bisect_enabled(void) { return 0; }
TOVRIK_DEFAULT void psx_start_bisect_log(const char*, uint32_t, int, int, int, int, int, int, int) {}
TOVRIK_DEFAULT int psx_start_consumer_enabled(void) { return 0; }
TOVRIK_DEFAULT void psx_start_consumer_note(int, uint32_t, uint16_t) {}
TOVRIK_DEFAULT uint32_t psx_start_consumer_offline_frame(void) { return 0; }
// No savestate, rewind or self-check exists yet: nothing is ever pending at a safe point.
TOVRIK_DEFAULT int g_psx_savestate_pending = 0;
TOVRIK_DEFAULT void savestate_poll(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_netplay_poll_snap(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_selfcheck_poll(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_rewind_poll(CPUState*, uint32_t) {}
TOVRIK_DEFAULT int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
TOVRIK_DEFAULT int psx_selfcheck_enabled(void) { return 0; }
// Save slots carry no disc suffix until savestates exist.
TOVRIK_DEFAULT void savestate_set_disc_scope(int) {}
// No rollback session: no CD bisect, no simulation tick. Nothing re-simulates, so no sound is ever held back from
// the host for that.
TOVRIK_DEFAULT int psx_netplay_cd_bisect_active(void) { return 0; }
TOVRIK_DEFAULT uint32_t psx_netplay_sim_tick(void) { return 0; }
TOVRIK_DEFAULT int psx_netplay_is_resimulating(void) { return 0; }
TOVRIK_DEFAULT int psx_selfcheck_resim_active(void) { return 0; }
}
