// The front end's save-state pieces that the pads and the savestate queue reach in every program (savestate_ui.cpp,
// with the host's values): the save-state menu's open flag, the post-load input guard with the loops' clock, and
// the notices of save and load results. Main (guest) thread.
#pragma once
#include <cstdint>

extern "C" {
// ---- The result notices -------------------------------------------------------------------------------------------
// A refusal text shown for 3000 ms (operation 0 save, 1 load; slot -1 for a blob), and the result of a save or load
// as the player sees it.
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
void psx_frontend_on_savestate_notify(int op, int slot, int success);

// ---- Post-load input guard ------------------------------------------------------------------------------------------
// Held host input does not reach the guest for at least 90 ms and at most 700 ms from now: after a load, and when a
// pause or menu loop closes. Resets the local mouse.
void savestate_input_guard_arm(void);
int savestate_input_guard_active(void);

// ---- The loops' and the guard's clock -------------------------------------------------------------------------------
// SDL's milliseconds, unless a test stepped it with host_loop_set_clock (null: SDL's again). Differences are taken
// in 32 bits, so the clock may wrap.
uint32_t host_loop_ticks_ms(void);
void host_loop_set_clock(uint32_t (*now_ms)(void));
}

// The save-state menu is open (the pad path reads it too).
extern bool savestate_menu_open;
// Post-load input guard bounds (host_loop_ticks_ms; max 0: no guard).
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;
