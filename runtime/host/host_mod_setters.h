// The host's session setters, for mod code (the built-in enhancement plugins and the title's presentation
// plugins): 1 when stored, 0 after a line on standard error.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Multiplier up to 1024 (0 uncapped) and up to 60 release frames. */
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
/* A CD speed-up of 1..1024 with budget 0, or multiplier 0 with an instant budget of 1..256. */
int psx_mod_set_disc_speed(uint32_t multiplier, uint32_t instant_budget);
/* The session's bezel image (a path the host anchors on the program's folder). */
int psx_mod_set_bezel_artwork(const char* path);
/* Presentation-only temporal blending at `fps` presents per second (0: the display's refresh, else 60..1000): the
 * OpenGL renderer with vsync off; the guest keeps its own timing. */
int psx_mod_set_frame_interpolation(uint32_t fps);
/* Blend 0 linear crossfade, 1 motion-adaptive, 2 hold (render passes supply the in-between frames). */
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
/* Source 0 every guest vblank, 1 guest frame flips (what render passes need). */
int psx_mod_set_frame_interpolation_source(uint32_t source);
#ifdef __cplusplus
}
#endif
