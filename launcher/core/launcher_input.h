/* The gamepads the launcher sees: one record per connected gamepad, in SDL's order, filled by the launcher's input
 * polling and read by the binding front end to bind gamepad players by GUID. UI thread. */
#ifndef TOVRIK_LAUNCHER_INPUT_H
#define TOVRIK_LAUNCHER_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherGamepadInfo {
    uint32_t instance_id; /* SDL joystick instance id */
    char name[64];        /* SDL's gamepad name, "Gamepad" when it has none */
    char guid[40];        /* SDL's GUID text, 32 hexadecimal digits */
    int32_t gyro_valid;   /* a gyroscope reading was taken this poll */
    float gyro;           /* rotation about the pad's roll axis, radians per second */
} LauncherGamepadInfo;

/* ---- Polling: the launcher owns the gamepads while it is open --------------------------------------------------- */

enum { LAUNCHER_MAX_OPEN_PADS = 8 };

/* Lists the connected gamepads into `out` (at most min(capacity, 8) records, cleared first) and keeps each listed
 * one open in one of eight slots, opening a new pad into the first free slot (and logging "[launcher] gamepad
 * opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"") and closing every slot whose pad is no longer listed. With
 * `want_gyro` the pads that have a gyroscope turn it on and report its third value; without, it is turned off.
 * The number of records filled; 0 for a null array or a capacity below 1. SDL's game controller subsystem must be
 * running (launcher_platform_open starts it). */
int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int want_gyro);
/* 1 when the pad holds no button down and every stick and trigger reads within -7999..7999, or is not open here. */
int launcher_input_gamepad_at_rest(int instance_id);
/* Bit b set while button b (SDL's gamepad numbering; SDL2 numbers 0..20, so bits 21..25 stay clear) is down; 0 for
 * a pad not open here. */
uint32_t launcher_input_gamepad_button_mask(int instance_id);
/* Turns every gyroscope off and closes every open pad. */
void launcher_input_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
