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

#ifdef __cplusplus
}
#endif

#endif
