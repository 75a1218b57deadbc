// The machine's calls to savestates, rewind, the rollback self-check and the netplay session above it, by the names
// the state library gives the functions, each through the state hooks the machine owns (core/machine_hooks.h) and,
// while a member is null, answered as without that library: nothing is saved, rewound or checked and netplay does
// not run. Included only by sources below the state library (the machine's, and the overlay pipeline's): it defines
// these names for real, so its sources never see these forwarders. Main (guest) thread.
#pragma once
#include <stdint.h>

#include "core/machine_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_STATE_TELL(name, ...)                                    \
  do {                                                               \
    if (g_psx_state_hooks.name) g_psx_state_hooks.name(__VA_ARGS__); \
  } while (0)
#define PSX_STATE_ASK(name, otherwise, ...) \
  (g_psx_state_hooks.name ? g_psx_state_hooks.name(__VA_ARGS__) : (otherwise))

// ---- The safe points and the scheduler ---------------------------------------------------------------------------
// A queued save or load, the netplay snapshot, the self-check and rewind at a safe point (`hint_pc` the resume PC);
// a load resumes the guest elsewhere and does not return.
static inline void savestate_poll(CPUState* ctx, uint32_t hint_pc) { PSX_STATE_TELL(savestate_poll, ctx, hint_pc); }
static inline void psx_netplay_poll_snap(CPUState* ctx, uint32_t hint_pc) {
  PSX_STATE_TELL(psx_netplay_poll_snap, ctx, hint_pc);
}
static inline void psx_selfcheck_poll(CPUState* ctx, uint32_t hint_pc) {
  PSX_STATE_TELL(psx_selfcheck_poll, ctx, hint_pc);
}
static inline void psx_rewind_poll(CPUState* ctx, uint32_t hint_pc) { PSX_STATE_TELL(psx_rewind_poll, ctx, hint_pc); }
// 1 with a PC to resume at when rollback can recover a null resume PC.
static inline int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc) {
  return PSX_STATE_ASK(psx_netplay_rb_recover_null_pc, 0, ctx, out_pc);
}

// ---- The title's start and the disc roster -----------------------------------------------------------------------
static inline void boot_state_trigger_capture(CPUState* ctx) { PSX_STATE_TELL(boot_state_trigger_capture, ctx); }
// The disc suffix of the save-slot file names: "_disc%d" for a disc above 0, none for 0.
static inline void savestate_set_disc_scope(int disc) { PSX_STATE_TELL(savestate_set_disc_scope, disc); }

// ---- The netplay session ------------------------------------------------------------------------------------------
static inline int psx_netplay_active(void) { return PSX_STATE_ASK(psx_netplay_active, 0); }
static inline int psx_netplay_is_resimulating(void) { return PSX_STATE_ASK(psx_netplay_is_resimulating, 0); }
// The local player's port (-1 when none) and input player.
static inline int psx_netplay_local_port(void) { return PSX_STATE_ASK(psx_netplay_local_port, -1); }
static inline int psx_netplay_input_player(void) { return PSX_STATE_ASK(psx_netplay_input_player, 0); }
// The simulation tick, the rollback CD bisect switch and the sticky branch-back PC, for the devices' logs.
static inline uint32_t psx_netplay_sim_tick(void) { return PSX_STATE_ASK(psx_netplay_sim_tick, 0u); }
static inline int psx_netplay_cd_bisect_active(void) { return PSX_STATE_ASK(psx_netplay_cd_bisect_active, 0); }
static inline uint32_t psx_netplay_rb_sticky_bb_pc(void) { return PSX_STATE_ASK(psx_netplay_rb_sticky_bb_pc, 0u); }

// ---- The rollback self-check and the pad path's start diagnostics ----------------------------------------------
static inline int psx_selfcheck_enabled(void) { return PSX_STATE_ASK(psx_selfcheck_enabled, 0); }
static inline int psx_selfcheck_resim_active(void) { return PSX_STATE_ASK(psx_selfcheck_resim_active, 0); }
static inline int psx_selfcheck_input_locked(void) { return PSX_STATE_ASK(psx_selfcheck_input_locked, 0); }
// While the self-check mashes buttons: 1 with the active-low word to inject this frame in *buttons.
static inline int psx_selfcheck_mash_override(uint16_t* buttons) {
  return PSX_STATE_ASK(psx_selfcheck_mash_override, 0, buttons);
}
static inline void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                                          uint8_t type) {
  PSX_STATE_TELL(psx_selfcheck_note_pad, slot, buttons, a0, a1, a2, a3, type);
}
static inline int psx_start_bisect_enabled(void) { return PSX_STATE_ASK(psx_start_bisect_enabled, 0); }
static inline void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio,
                                        int latch, int tip_hold, int resim) {
  PSX_STATE_TELL(psx_start_bisect_log, path, tick, sdl, cap, deb, sio, latch, tip_hold, resim);
}
static inline int psx_start_consumer_enabled(void) { return PSX_STATE_ASK(psx_start_consumer_enabled, 0); }
static inline void psx_start_consumer_note(int slot, uint32_t tick, uint16_t buttons) {
  PSX_STATE_TELL(psx_start_consumer_note, slot, tick, buttons);
}
static inline uint32_t psx_start_consumer_offline_frame(void) {
  return PSX_STATE_ASK(psx_start_consumer_offline_frame, 0u);
}

// ---- Rewind and the save-state menu -----------------------------------------------------------------------------
static inline int psx_rewind_is_open(void) { return PSX_STATE_ASK(psx_rewind_is_open, 0); }
static inline int psx_rewind_title_blocked(void) { return PSX_STATE_ASK(psx_rewind_title_blocked, 0); }
// 1 while the rewind panel or the save-state menu must stay visible (a present may not be skipped then).
static inline int psx_rewind_needs_present(void) { return PSX_STATE_ASK(psx_rewind_needs_present, 0); }
static inline int psx_savestate_menu_needs_present(void) { return PSX_STATE_ASK(psx_savestate_menu_needs_present, 0); }
// After a save, load or disc change: the save-state menu reads its slots again.
static inline void psx_savestate_menu_note_slots_changed(void) {
  PSX_STATE_TELL(psx_savestate_menu_note_slots_changed);
}

#undef PSX_STATE_ASK
#undef PSX_STATE_TELL

#ifdef __cplusplus
}
#endif
