/* The PSX binding stores: five keyboard players with a primary and an alternate key for each of the 24 DualShock
 * inputs (keybinds.ini), and the gamepad binding store bound to the PSX spec (input.ini beside it). Both files are
 * read by the runtime when the game starts, so what is written here is what the game does. The binding front end
 * is the only caller. Launcher UI thread only; no lock. */
#ifndef TOVRIK_RUI_PSX_BINDS_H
#define TOVRIK_RUI_PSX_BINDS_H

#include <stdint.h>

#include "rui_pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RUI_PSX_KB_PLAYERS = 5, RUI_PSX_INPUTS = 24 };

/* The 24 inputs in launcher order (up down left right, triangle circle cross square, l1 l2 r1 r2, l3 r3, start
 * select, the left then the right stick's up down left right): keys of both files, default keys (SDL scancodes)
 * and default gamepad sources. */
extern const char* const kPsxPadKeyName[RUI_PSX_INPUTS];
extern const int32_t kPsxDefaults[RUI_PSX_INPUTS];
extern const char* const kPsxPadDefaults[RUI_PSX_INPUTS];
/* The comment block and "[controller]" section that open a new input.ini. */
extern const char kPsxSeed[];
extern const RuiPadSpec kPsxPadSpec;

/* ---- Keyboard store (player 0..4, input 0..23; slot 0 primary, 1 alternate) ----------------------------------------
 * Key codes: 0 none, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. Every operation loads the store from its
 * path first when it was never loaded; every change writes the whole file. A key never stands twice in one input. */

/* Loads keybinds.ini again (a missing file, an empty one or one of an older layout is rewritten with the defaults). */
void rui_psx_binds_init(const char* path);
int32_t rui_psx_binds_get(const char* path, uint32_t player, uint32_t input);
int32_t rui_psx_binds_get_slot(const char* path, uint32_t player, uint32_t input, int32_t slot);
/* The primary becomes `code`; a non-zero code that was the input's alternate leaves the alternate. */
void rui_psx_binds_set(const char* path, uint32_t player, uint32_t input, int32_t code);
/* The slot becomes `code` (0 clears it); a non-zero code that stood in the input's other slot leaves it. */
void rui_psx_binds_set_slot(const char* path, uint32_t player, uint32_t input, int32_t slot, int32_t code);
void rui_psx_binds_save(const char* path);
/* The player's primaries back to kPsxDefaults, its alternates cleared. */
void rui_psx_binds_reset(const char* path, uint32_t player);

/* ---- Gamepad store: the rui_pad_binds_ operations with kPsxPadSpec (rui_psx_pad_binds_init, _label, _set ...) -- */
RUI_PAD_DECLARE_WRAPPERS(psx, label)

#ifdef __cplusplus
}
#endif

#endif
