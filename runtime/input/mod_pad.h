// For mod code, what native mod plugins may do to a player's pad: a controller source that supplies the whole pad, a
// pad transform that rewrites the finished sample every frame, a presentation policy and a forced mode, single-button
// host shortcuts, host rumble and the JogCon force-feedback switch; with the per-player state behind them. Plugins call
// the psx_mod_ functions; the pad pipeline, pad capture, player devices and the host front end read the rest. Players
// are 0 and 1 everywhere here (0 is player 1). Main (guest) thread; nothing is locked.
//
// Every plugin record starts with its struct_size. A misbehaving plugin never corrupts a pad: a record of the wrong
// size is refused, and an invalid answer is replaced by a neutral pad with a message on standard error on its 1st,
// 601st, 1201st ... occurrence.
#pragma once
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Plugin records ---------------------------------------------------------------------------------------------

// A controller source's pad. Neutral: 28, 0xFFFF, 128, 128, 128, 128, 1.
typedef struct PSXModControllerState {
  uint32_t struct_size;  // 28
  uint32_t buttons;      // active-low pad word, at most 0xFFFF
  uint32_t lx, ly, rx, ry;  // stick bytes, at most 255
  uint32_t analog;       // 0 digital, 1 analog
} PSXModControllerState;

// The host sample a pad transform is shown.
typedef struct PSXModPadFrame {
  uint32_t struct_size;  // 44
  uint32_t player;       // 0 or 1
  uint32_t buttons;
  uint32_t axis[4];      // left X, left Y, right X, right Y
  uint32_t type;         // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
  uint32_t host_flags;   // bit 0 an open host gamepad, bit 1 a left-trigger axis, bit 2 a right-trigger axis,
                         // bit 3 the sample came from a mod controller source
  uint32_t left_trigger, right_trigger;  // 0..255
} PSXModPadFrame;

// A pad transform's answer. Valid: struct_size 40, buttons at most 0xFFFF, a type the transform allows, every axis
// and NeGcon value at most 255. Neutral: 40, 0xFFFF, the frame's type, axes 128, NeGcon values 0.
typedef struct PSXModPadOutput {
  uint32_t struct_size;  // 40
  uint32_t buttons;
  uint32_t type;
  uint32_t axis[4];
  uint32_t negcon_i, negcon_ii, negcon_l;  // NeGcon analog buttons, used for type 3
} PSXModPadOutput;

// Returns 0 to pass the starting output through, non-zero when `out` holds its answer.
typedef int (*PSXModPadTransformFn)(const PSXModPadFrame* frame, PSXModPadOutput* out);

typedef struct PSXModPadTransform {
  uint32_t struct_size;    // 24
  uint32_t allowed_types;  // bit n allows pad type n; 1..15
  uint32_t initial_type;   // 0..3, allowed
  uint32_t reserved;       // alignment
  PSXModPadTransformFn callback;
} PSXModPadTransform;

// What a presentation policy is shown; it answers 1 (analog) or 2 (digital).
typedef struct PSXModControllerPolicyQuery {
  uint32_t struct_size;    // 48
  uint32_t player_number;  // 1-based
  uint32_t port;           // 0-based
  uint32_t mode;           // 2 when the player's current mode is 2, else 1
  uint32_t default_mode;   // same as mode
  uint32_t stick_active;   // the left stick is beyond the threshold
  uint32_t dpad_active;    // a d-pad direction is held
  uint32_t buttons;        // the host's active-low word
  uint32_t axis[4];        // the host's stick bytes
} PSXModControllerPolicyQuery;

// Fills the pad and returns non-zero, or returns 0 for "neutral this frame".
typedef int (*PSXModControllerSourceFn)(PSXModControllerState* state);
typedef int (*PSXModControllerPolicyFn)(const PSXModControllerPolicyQuery* query);

// ---- State read by the host front end, pad capture and player devices ------------------------------------------

typedef struct ModControllerPolicy {
  PSXModControllerPolicyFn callback;  // null: no policy
  int32_t initial_mode;               // 1 or 2
  int32_t config_capable;             // 0 or 1
} ModControllerPolicy;
extern ModControllerPolicy g_mod_controller_policy[2];  // initially {null, 1, 0}
extern int32_t g_mod_controller_mode_override[2];       // forced mode 1 or 2, -1 when none
extern uint32_t g_direct_shortcut_allowed;              // bit n: host shortcut n may be one button without Back

// A rumble request for the host front end's rumble driver, which consumes `pending`.
typedef struct ModRumbleRequest {
  uint8_t on, strength, pending, reserved;
  int32_t vblank;  // g_rumble_vblank when requested
} ModRumbleRequest;
extern ModRumbleRequest g_mod_rumble[2];

// ---- Controller sources -----------------------------------------------------------------------------------------

// Installs (or with null removes) a player's source; removing an installed one owes one release frame. 0 for a
// player above 1, else 1.
int psx_mod_set_controller_source(unsigned player, PSXModControllerSourceFn source);
// Plugs the source's pad in or out: 0 for a player above 1, `connected` above 1 or no source, else 1.
int psx_mod_set_controller_source_connected(unsigned player, unsigned connected);
bool mod_controller_source_present(unsigned player);
bool mod_controller_source_connected(unsigned player);
// Removes both sources (each installed one owes its release frame).
void mod_controller_source_reset(void);
// Forgets this frame's samples; the host front end calls it once per vblank before pads are sampled.
void mod_controller_source_begin_frame(void);
// This frame's sample of a player's source into `state`, calling the source at most once per frame. `released`
// (may be null) is 1 for the one neutral frame owed after a removal. False for a player above 1, a null state, or
// when the player has no source and owes nothing.
bool mod_controller_source_sample(unsigned player, PSXModControllerState* state, int* released);

// ---- Pad transforms ---------------------------------------------------------------------------------------------

// Installs a copy of `t` (null removes, owing one neutral frame). Only struct_size is read until it proves to be
// 24. 0 for a player above 1 (silently) or a refused record (one line on standard error), else 1.
int psx_mod_set_pad_transform(unsigned player, const PSXModPadTransform* t);
// Removes both transforms (each active one owes its neutral frame).
void mod_pad_transform_reset(void);
// The active transform's initial type, -1 when none.
int mod_pad_transform_initial_type(unsigned player);
// Runs the player's transform on `frame` from the starting output `initial` (null: built from the frame) into
// `out`. False (nothing written) for a player above 1, null frame or out, or no transform and nothing owed.
bool mod_pad_transform_run(unsigned player, const PSXModPadFrame* frame, const PSXModPadOutput* initial,
                           PSXModPadOutput* out);

// ---- Policy, mode, shortcuts, rumble, force feedback -----------------------------------------------------------

// Stores a presentation policy: 0 and a line on standard error for a null callback, a player above 1 or an initial
// mode other than 1 or 2. A policy cannot be removed here; the host front end clears both when a game starts.
int psx_mod_set_controller_presentation_policy(unsigned player, PSXModControllerPolicyFn callback,
                                               unsigned initial_mode, int config_capable);
// Forces mode 1 or 2 for a player; anything else is refused with a line on standard error.
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
// Lets host shortcut `index` (0 rewind, 1 save states, 2 fast-forward, 3 fast-forward toggle) be a single button
// without Back. 0 for an index above 3.
int psx_mod_allow_direct_shortcut(unsigned index);
// Requests host rumble (strength capped at 255), stamped with the rumble vblank. Under netplay only the local
// port's requests count (redirected to the local input player); others are accepted and ignored.
int psx_mod_set_host_rumble(unsigned player, int on, unsigned strength);
// The player's JogCon force-feedback setting. Switching it off stops both players' running effects; a change
// prints one line on standard output.
void psx_jogcon_ffb_set_player_enabled(int enabled);
bool psx_jogcon_ffb_player_enabled(void);

#ifdef __cplusplus
}
#endif
