// The save-state menu image: a 640 x 480 ARGB picture of three slot cards (thumbnail, date) with a header, a key
// row and a help or "unavailable" line, drawn on the CPU only when something it shows changed. The host front end's
// menu loop sets what it shows; the presentation paths and the debug server fetch the image. Guest thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SAVESTATE_MENU_W = 640, SAVESTATE_MENU_H = 480, SAVESTATE_MENU_SLOTS = 12 };

// The slot is clamped to 0-11 and returned; a change of either marks the image for redraw.
int psx_savestate_menu_set_state(int open, int slot);
// Why saving and loading are unavailable (null or empty: they are); 0 when unchanged, else the stored length
// (at most 95 characters).
int psx_savestate_menu_set_unavailable(const char* text);
void psx_savestate_menu_get_state(int* open, int* slot, int* has_reason);  // each optional
void psx_savestate_menu_note_slots_changed(void);  // after a save, load or disc change
int psx_savestate_menu_needs_present(void);
// 1 with the image, 640 and 480 while open; 0 with null, 0 and 0 when closed (each out pointer optional).
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
uint32_t psx_savestate_menu_redraws(void);  // redraws so far
void psx_savestate_menu_reset_for_test(void);

#ifdef __cplusplus
}
#endif
