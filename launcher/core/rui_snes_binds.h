/* The SNES profile's gamepad bindings: the two players' active gamepad maps and one profile per gamepad, both in
 * config.ini (sections "GamepadMap" and "Controller.<guid>"), and the SNES spec of the gamepad binding store, which
 * exists for the profile but is not called by the launcher. Its keyboard keys live in the generic keyboard binds
 * file. Reached only with the SNES profile, which this system never runs. Launcher UI thread. */
#ifndef TOVRIK_RUI_SNES_BINDS_H
#define TOVRIK_RUI_SNES_BINDS_H

#include <stddef.h>
#include <stdint.h>

#include "rui_pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SNES_PAD_TOKENS = 12, SNES_TOKEN_CAP = 48 };

extern const RuiPadSpec kSnesPadSpec;
/* Page row (up down left right a b x y l r start select) to position in the config order (up down left right select
 * start a b x y l r). */
extern const int32_t kSnesUiToGamepadConfig[SNES_PAD_TOKENS];

/* Gamepad store: rui_snes_pad_binds_init, _label, _set ... with kSnesPadSpec. */
RUI_PAD_DECLARE_WRAPPERS(snes, label)
/* The source token of an old config token ("DpadUp" -> "dpup", "Lb" -> "leftshoulder"); null for anything else. */
const char* rui_snes_pad_binds_legacy_token(const char* token);
/* The store index of page row 0..11; -1 above. */
int32_t rui_snes_pad_binds_index_from_ui(int32_t row);

/* The trimmed value of `key` in the GUID's "Controller.<guid>" section of config.ini into `out`; 1 when non-empty. */
int snes_profile_get(const char* guid, const char* key, char* out, size_t size);
/* Player 0..1's active map in config order: "Controls"/"ControlsP2" of "GamepadMap", the defaults where it lists
 * fewer tokens or is absent. */
void snes_gamepad_read_config_order(int32_t player, char out[SNES_PAD_TOKENS][SNES_TOKEN_CAP]);
void snes_gamepad_write_config_order(int32_t player, const char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP]);
/* The active map in page-row order. */
void snes_gamepad_read_controls(int32_t player, char out[SNES_PAD_TOKENS][SNES_TOKEN_CAP]);
void snes_gamepad_reset_player(int32_t player);
/* "D-Pad Up", "L1", "(unbound)" or the token itself (at most 31 characters) into `out` (32 bytes). */
void snes_gamepad_label(const char* token, char* out);
/* Equal texts in any letter case. */
int token_eq(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
