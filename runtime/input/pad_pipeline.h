// The per-frame pad pipeline: once per vblank the host front end turns the host's input into the pad state SIO0
// answers with. Per port it chooses between the player's host pad and a mod controller source (merging them), lets
// a mod pad transform rewrite the result, folds the local mouse into port 0's right stick and applies the finished
// PsxNetPad to SIO. The resolver reaches every step through the PadExtOps table, so it knows nothing of SDL,
// players or SIO. Also the debug server's overrides and PSX_HOLD_PADS. Main (guest) thread, inside the host frame.
//
// The host frame's calling contract, once per vblank outside netplay and self-check input replay:
//   SDL events pumped and drained; mod_controller_source_begin_frame(); sample_pad_into_sio(override) (headless:
//   apply_input_override_to_sio with the override or the self-check word, else both ports released);
//   apply_input_override_port2(second-port word); env_pad_hold_apply().
// With low-latency input it samples again just before presenting: sample_pad_into_sio, apply_input_override_port2,
// env_pad_hold_apply.
#pragma once
#include <stdint.h>

#include "input/mod_pad.h"
#include "input/pad_capture.h"

// The steps of one port's resolution; every callback receives `user` first. guard_active, source_sample,
// host_extras, pad_transform and host_pad may be null (skipped); capture_local, mouse_reset and mouse_fold are
// required, and source_release and source_resolve whenever source_sample is given. Ports are 0-based.
struct PadExtOps {
  void* user;
  int (*guard_active)(void* user);
  int (*capture_local)(void* user, int port, PsxNetPad* out, int neutral);
  int (*source_sample)(void* user, int port, PSXModControllerState* state, int* released);
  void (*source_release)(void* user, int port, PsxNetPad* out);
  void (*source_resolve)(void* user, int port, const PSXModControllerState* state, int guard, PsxNetPad* out);
  void (*mouse_reset)(void* user);
  void (*mouse_fold)(void* user, int present, int type, uint16_t buttons, uint8_t* right_x, uint8_t* right_y);
  void (*host_extras)(void* user, int port, uint32_t* flags, uint32_t* left_trigger, uint32_t* right_trigger);
  int (*pad_transform)(void* user, int port, const PSXModPadFrame* frame, const PSXModPadOutput* initial,
                       PSXModPadOutput* out);
  int (*host_pad)(void* user, int port, uint16_t* buttons, uint8_t axes[4]);
};

// Eleven conditions that each block live host input, in this order.
struct PadExtLiveFlags {
  int32_t debug_override;     // the debug server's port-0 button override is active this frame
  int32_t headless;
  int32_t netplay_active;
  int32_t netplay_resimulating;
  int32_t selfcheck_input_locked;
  int32_t selfcheck_resimulating;
  int32_t render_pass;
  int32_t savestate_menu_open;
  int32_t rewind_browser_open;
  int32_t savestate_guard;
  int32_t host_ui_capture;
};

// The per-frame entry: `override` is the debug server's port-0 button word this frame, negative when none.
// Without an override or a self-check word, samples port 0 (and port 1 when two or more offline pads are offered)
// and applies each resolved pad; with one, releases the local mouse and drives port 0 from the word alone.
void sample_pad_into_sio(int override);

// Resolves one port into `out`; true when `out` holds a pad to apply.
bool pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* out);

// True when `flags` is given and all eleven conditions are 0.
bool pad_ext_live(const PadExtLiveFlags* flags);
// The live conditions of this frame, `override` being the debug server's port-0 word (negative: none).
PadExtLiveFlags pad_ext_live_flags(int override);

// Drives port 0 from a button word alone (the mode from the first player or a mod policy; in analog mode the d-pad
// drives the left stick fully).
void apply_input_override_to_sio(int buttons);
// Drives port 1 from the debug server's second-port word: 0 or more plugs a digital pad in if needed and sets its
// buttons; negative releases its buttons once after it was driven.
void apply_input_override_port2(int buttons);
// PSX_HOLD_PADS ("%x" or "%x,%x", read once): replaces port 0's buttons (and plugs port 1 in with the second word).
void env_pad_hold_apply();

// Whether the last sample_pad_into_sio was given a debug override (the digital pad reader stands aside then).
bool pad_pipeline_override_this_frame();
