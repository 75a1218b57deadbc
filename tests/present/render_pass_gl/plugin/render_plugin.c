/* A native plugin as its author writes one, built as its own shared object and linked into the test program: it
 * includes only the plugin header, registers from its constructor, and when the title calls its frame function it
 * draws a stereo pair and a frame of render passes through the interface, each eye and pass running the title's
 * own drawing code with the view and pose set through the interface; at vblank it asks for the stereo
 * presentation. Main thread. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mods/psx_mod_plugin.h"
#include "render_plugin.h"

RenderPluginLog render_plugin_log;

static GteRenderPose identity_pose(void) {
  GteRenderPose p;
  memset(&p, 0, sizeof p);
  p.enable = sizeof p;
  p.rotation[0] = p.rotation[4] = p.rotation[8] = 4096;
  return p;
}

static int draw_eye(CPUState* ctx, void* user, uint32_t eye) {
  (void)user;
  render_plugin_log.eyes_seen |= 1u << (eye & 1);
  render_plugin_log.eye_offsets += psx_mod_render_view_offset(eye ? 32 : -32, 0, 0);
  const uint32_t start = eye ? RP_RIGHT_START : RP_LEFT_START;
  const int ran = psx_mod_run_guest_span(ctx, start, start + RP_DRAW_BYTES);
  render_plugin_log.eye_spans += ran;
  return ran;
}

static int draw_pass(CPUState* ctx, void* user, uint32_t phase) {
  (void)user;
  const GteRenderPose pose = identity_pose();
  render_plugin_log.pass_poses += psx_mod_render_view(&pose);
  render_plugin_log.last_phase = phase;
  const int ran = psx_mod_run_guest_span(ctx, RP_LEFT_START, RP_LEFT_START + RP_DRAW_BYTES);
  render_plugin_log.pass_spans += ran;
  return ran;
}

static void on_frame(CPUState* ctx, uint32_t address) {
  (void)address;
  render_plugin_log.frames++;
  const GteRenderPose pose = identity_pose();
  render_plugin_log.pose_outside = psx_mod_render_view(&pose);
  const RenderPassRequest pair = {sizeof pair, 1, RP_X, RP_Y, RP_W, RP_H};
  render_plugin_log.stereo = psx_mod_render_stereo(ctx, &pair, draw_eye, NULL);
  /* A frame of passes: size, period 2, window offset 0, then the rectangle, little-endian. */
  uint8_t frame[20];
  const uint32_t head[3] = {sizeof frame, 2, 0};
  const uint16_t rect[4] = {RP_X, RP_Y, RP_W, RP_H};
  memcpy(frame, head, sizeof head);
  memcpy(frame + 12, rect, sizeof rect);
  render_plugin_log.passes = psx_mod_render_pass_frame(ctx, frame, draw_pass, NULL);
}

static void on_activate(void) {
  render_plugin_log.activations++;
  render_plugin_log.status_at_activation = psx_mod_render_pass_status();
}

static void on_vblank(void) {
  render_plugin_log.vblanks++;
  render_plugin_log.presentation = psx_mod_set_stereo_presentation(1);
}

__attribute__((constructor)) static void register_render_plugin(void) {
  if (!psx_mod_register_activation_plugin(RP_PLUGIN_ID, on_activate) ||
      !psx_mod_register_vblank_plugin(RP_PLUGIN_ID, on_vblank) ||
      !psx_mod_register_function_entry_plugin(RP_PLUGIN_ID, RP_FRAME_FN, on_frame)) {
    fprintf(stderr, "render_plugin: registration refused\n");
    abort();
  }
}
