// The loops the host frame stands in while the guest must not run (runtime menu, save-state menu, rewind browser,
// host pause), the save-state menu's controls and slot submission, the post-load input guard and the front end's
// reactions to save-state and rollback results. The loops (pause_loops.cpp) belong to the host front end; the guard,
// the menu's open flag and the result notices (host/savestate_ui.h) are device-facing and live with the host's
// values, so that every program linking the pads and the savestate queue has them. Main (guest) thread.
#pragma once
#include <cstdint>

#include "host/savestate_ui.h"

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

// ---- The HD movie timeline's epoch: raised by every load, so the presenter does not match movie frames across it --
uint32_t psx_fmv_timeline_epoch(void);
}

// Save-state menu state: the selected slot (0..11), the key that opened the menu (0 from a pad) and whether the
// pad shortcut that opened it must be released before it can close it.
extern int32_t savestate_menu_slot;
extern int32_t savestate_menu_open_key;
extern bool savestate_menu_ignore_toggle_release;
