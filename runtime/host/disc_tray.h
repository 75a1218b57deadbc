// The disc tray, the one door every disc change passes through (the menus, the hotkey, the debug server, a
// plugin's automatic request), with its event log; and the host's fallback disc menu for titles of two or more
// discs, a runtime menu model of three items drawn into a 640 x 480 picture. Main (guest) thread; the presenters
// may fetch the picture from the render thread while the host frame stands in the menu loop.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct RecompRuntimeUi;

// Results of a disc change, named by psx_disc_tray_result_name.
enum {
  PSX_DISC_TRAY_OK = 0,
  PSX_DISC_TRAY_NO_ROSTER = 1,
  PSX_DISC_TRAY_OUT_OF_RANGE = 2,
  PSX_DISC_TRAY_NETPLAY = 3,
  PSX_DISC_TRAY_OPEN_FAILED = 4,
};
// Who asked, named by psx_disc_tray_origin_name (0 and anything else: "unknown").
enum {
  PSX_DISC_TRAY_MENU = 1,
  PSX_DISC_TRAY_HOTKEY_REINSERT = 2,
  PSX_DISC_TRAY_DEBUG_SELECT = 3,
  PSX_DISC_TRAY_DEBUG_REINSERT = 4,
  PSX_DISC_TRAY_DEBUG_MENU = 5,
  PSX_DISC_TRAY_AUTO = 6,
};

// One attempt, as the log keeps it (40 bytes).
typedef struct DiscTrayEvent {
  uint64_t sequence;  // events written before this one
  uint64_t cycles;    // guest cycle count at the event
  int32_t origin, requested, before, after, result;
  int32_t dropped;  // rewind snapshots dropped
} DiscTrayEvent;

// The roster's disc count, 0 when it holds fewer than 2.
int psx_disc_tray_disc_count(void);
// The selected disc (1-based) of a roster of 2 or more, else 0.
int psx_disc_tray_mounted_disc(void);
// The roster path of disc `n` of a multi-disc roster, else null.
const char* psx_disc_tray_disc_path(int n);
// Changes to disc `disc` (0: reinserts the current one, single-disc titles too) for `origin`, logs the attempt and
// returns its result. Any change that may leave another disc in the drive drops the rewind history; only a
// successful change to another disc calls the host hook.
int psx_disc_tray_cycle(int disc, int origin);
// A plugin's automatic request of `disc` this frame (`requested` non-zero): each disc is tried once per episode;
// -1 when nothing was done, else the change's result.
int psx_disc_tray_auto_poll(int disc, int requested);
// Forgets the automatic request's episode (a new game starts).
void psx_disc_tray_reset_session(void);
// The host's hook after a successful change: (context, disc, its roster path). A null function removes it.
void psx_disc_tray_set_host_hook(void (*hook)(void* context, int32_t disc, const char* path), void* context);
const char* psx_disc_tray_result_name(int result);
const char* psx_disc_tray_origin_name(int origin);
// The log's ring of 32 events through *out (when not null); the number of events ever written (event k is in slot
// k mod 32).
uint64_t psx_disc_tray_log(void** out);

// ---- The fallback disc menu -----------------------------------------------------------------------------------------
// Builds the menu again for the current roster: none (null) with fewer than 2 discs. The fallback is enabled.
struct RecompRuntimeUi* psx_runtime_menu_init(void);
// Opens the menu on its section list; 0 without a menu, with the fallback disabled or during netplay.
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
// Navigation code 0..6 as one press, `flag` the key's repeat; other codes are ignored.
void psx_runtime_menu_input(int code, int flag);
// The disc the menu would insert: 1 (and taken) only while open, for 1..count and outside netplay.
int psx_runtime_menu_select_disc(int n);
int psx_runtime_menu_selected_disc(void);
// Inserts the selected disc (origin "menu"): 1 and the menu closed on success; 0 with the reason on the status line.
int psx_runtime_menu_insert(void);
struct RecompRuntimeUi* psx_runtime_menu_model(void);
// The menu's last status text in full (the model's status line shows what fits).
const char* psx_runtime_menu_status(void);
// Off while a richer in-game menu is attached: turning it off also closes the menu.
void psx_runtime_menu_set_fallback_enabled(int on);
// The open menu's 640 x 480 picture: 1 with the pixels and the size, else 0 with null and 0 x 0.
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The runtime menu's picture while it is open, else the save-state menu's.
int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);

#ifdef __cplusplus
}
#endif
