/* The N64 profile's binding stores: input.cfg (two devices, keyboard 0 and gamepad 1, 18 inputs, a primary and an
 * alternate binding each) and the gamepad binding store bound to the N64 spec (input.ini beside input.cfg). Reached
 * only through the binding front end with the N64 profile, which this system never runs. Launcher UI thread. */
#ifndef TOVRIK_RUI_N64_BINDS_H
#define TOVRIK_RUI_N64_BINDS_H

#include <stddef.h>
#include <stdint.h>

#include "rui_pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RUI_N64_DEVICES = 2, RUI_N64_INPUTS = 18, RUI_N64_SLOTS = 2 };
/* Binding kinds: the value is an SDL scancode, gamepad button, gamepad axis, or a raw joystick button or axis. */
enum {
  RUI_N64_NONE = 0, RUI_N64_KEY = 1, RUI_N64_BUTTON = 2, RUI_N64_AXIS_POS = 3, RUI_N64_AXIS_NEG = 4,
  RUI_N64_JOYBTN = 5, RUI_N64_JOYAXIS_POS = 6, RUI_N64_JOYAXIS_NEG = 7,
};

extern const char* const kN64InputKey[RUI_N64_INPUTS];
extern const RuiPadSpec kN64PadSpec;

/* Loads input.cfg over the defaults (a missing file leaves the defaults and writes nothing). */
void rui_n64_binds_init(const char* path);
/* Kind and value of a slot; kind 0 and value -1 out of range. */
void rui_n64_binds_get(const char* path, int32_t device, int32_t input, int32_t slot, int32_t* kind, int32_t* value);
/* Stores a slot and rewrites input.cfg; a slot of kind 0 is left out of the file, so it loads its default again. */
void rui_n64_binds_set(const char* path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t value);
/* The device's 36 slots back to its defaults; rewrites input.cfg. */
void rui_n64_binds_reset_device(const char* path, int32_t device);
/* The label of a binding ("X", "D-Pad Up", "L-Stick Left", "Btn 3"...) into `buf`; nothing for a null buffer. */
void rui_n64_binds_label(int32_t kind, int32_t value, char* buf, size_t size);
/* input.ini in the folder of the binding file. */
void rui_n64_pad_binds_path(const char* binding_file, char* out, uint32_t size);

/* Gamepad store: rui_n64_pad_binds_init, _source (the label), _set ... with kN64PadSpec. */
RUI_PAD_DECLARE_WRAPPERS(n64, source)

#ifdef __cplusplus
}
#endif

#endif
