/* What the render plugin and its test program share: the guest addresses of the title's frame function and of the
 * two eyes' drawing code, the VRAM rectangle the pictures go to, and what the plugin saw. Main thread. */
#ifndef TOVRIK_TEST_RENDER_PLUGIN_H
#define TOVRIK_TEST_RENDER_PLUGIN_H

#include <stdint.h>

#define RP_PLUGIN_ID "test.render"
#define RP_FRAME_FN 0x80031000u
#define RP_LEFT_START 0x80030000u
#define RP_RIGHT_START 0x80030100u
#define RP_DRAW_BYTES 44u /* one GP0 rectangle: eleven instructions */
#define RP_X 128u
#define RP_Y 64u
#define RP_W 80u
#define RP_H 48u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPluginLog {
  int activations, vblanks, frames;
  int status_at_activation, pose_outside, stereo, passes, presentation;
  int eye_offsets, pass_poses, eye_spans, pass_spans;
  uint32_t eyes_seen, last_phase;
} RenderPluginLog;

extern RenderPluginLog render_plugin_log;

#ifdef __cplusplus
}
#endif

#endif
