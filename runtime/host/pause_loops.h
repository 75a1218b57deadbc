// The loops the host frame stands in while the guest must not run (runtime menu, save-state menu, rewind browser,
// host pause), the save-state menu's controls and slot submission, the post-load input guard and the front end's
// reactions to save-state and rollback results. The loops (pause_loops.cpp) belong to the host front end; the guard,
// the menu's open flag and the result notices (savestate_ui.cpp) are device-facing and live with the host's values,
// so that every program linking the pads and the savestate queue has them. Main (guest) thread.
#pragma once
#include <cstdint>

extern "C" {
// ---- The loops (each returns when its condition ends; the host frame tells the freeze watchdog around them) -------
void runtime_menu_host_loop(void);
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
void host_pause_loop(void);
// One frozen-frame present: the held picture again with the on-screen display and the open menu over it.
void rewind_pause_present(void);
// True while netplay runs: start-up installs it as the pause stack's refuse probe, so no host pause starts then.
bool host_pause_refuse_netplay(void);
// The result notices (savestate_ui.cpp): a refusal text shown for 3000 ms (operation 0 save, 1 load; slot -1 for a
// blob), and the result of a save or load as the player sees it.
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
void psx_frontend_on_savestate_notify(int op, int slot, int success);
// The front end's reactions after a savestate was loaded (projection, mouse, mod plan, present state, VRAM restage)
// and after a self-check snapshot was restored (present state, VRAM restage); savestates call them through the
// machine's front-end hooks.
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);

// ---- Save-state menu ------------------------------------------------------------------------------------------------
enum { SAVESTATE_MENU_QUICK_SLOT = 12 };
// Opens the menu (remembering `key`, 0 from a pad) or closes it; nothing while the rewind browser is open.
void savestate_menu_toggle(int key);
// Closes the menu with the "Save states closed" notice.
void savestate_menu_close(void);
// Submits the selected slot (save = 1) and closes the menu when something was queued; the submit result.
int savestate_menu_submit(int save);
// Queues a save or load of `slot` (0..11, 12 the quick slot) with the player's notices; 0 when nothing was queued.
int savestate_submit_slot(int slot, int save);
int savestate_menu_selected_slot(void);
// Player 1's held left, right, accept and cancel, handed with `now_ms` to the rewind browser.
void rewind_poll_nav(uint32_t now_ms);

// ---- Post-load input guard (savestate_ui.cpp) -----------------------------------------------------------------------
// Held host input does not reach the guest for at least 90 ms and at most 700 ms from now: after a load, and when a
// pause or menu loop closes. Resets the local mouse.
void savestate_input_guard_arm(void);
int savestate_input_guard_active(void);

// ---- The loops' and the guard's clock (savestate_ui.cpp) ------------------------------------------------------------
// SDL's milliseconds, unless a test stepped it with host_loop_set_clock (null: SDL's again). Differences are taken
// in 32 bits, so the clock may wrap.
uint32_t host_loop_ticks_ms(void);
void host_loop_set_clock(uint32_t (*now_ms)(void));

// ---- The HD movie timeline's epoch: raised by every load, so the presenter does not match movie frames across it --
uint32_t psx_fmv_timeline_epoch(void);
}

// The save-state menu is open (savestate_ui.cpp; the pad path reads it too).
extern bool savestate_menu_open;
// Save-state menu state: the selected slot (0..11), the key that opened the menu (0 from a pad) and whether the
// pad shortcut that opened it must be released before it can close it.
extern int32_t savestate_menu_slot;
extern int32_t savestate_menu_open_key;
extern bool savestate_menu_ignore_toggle_release;
// Post-load input guard bounds (host_loop_ticks_ms; max 0: no guard).
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;
