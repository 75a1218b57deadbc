// Recording and replaying the render-thread present commands 31 and 32 with their on-screen display snapshots.
// Recording runs on the emulation thread; the replay on the render thread, which alone reads s_rth_ov.
#include "present/present_commands.h"

#include <string.h>

#include "gl/gl_rt.h"
#include "gpu/ws_engine.h"
#include "host/osd.h"
#include "present/present_hook_calls.h"
#include "present/present_paths.h"
#include "state/rewind.h"

extern "C" {
// Packs a present and the overlay images showing at that moment into one ring command, then plays
// it back on the render thread. The recorder copies the pixels in behind a header, so the replay
// takes its images from the command and not from the live overlays. It points s_rth_ov into the
// payload, calls the present function and clears s_rth_ov again.
uint64_t s_rth_presents = 0;
void (*g_present_replay_test_hook)(uint16_t, const uint32_t*) = nullptr;
}

namespace {
struct Image {
  const uint32_t* px;
  int32_t w, h;
};

// An unusable image becomes 0 by 0, so it adds nothing to the size sum and the copy loop skips it;
// a negative side would wrap that sum.
Image keep(int have, const uint32_t* px, int32_t w, int32_t h) {
  if (!have || !px || w <= 0 || h <= 0) return Image{nullptr, 0, 0};
  return Image{px, w, h};
}
}  // namespace

int rth_record_present(uint16_t opcode, int count, const uint32_t* args) {
  const int32_t osd = host_osd_needs_present();
  Image img[kPresentImages];
  // A present recorded during a replay reuses the images being replayed instead of asking the live
  // overlays.
  if (rt_on_render_thread() && s_rth_ov.active) {
    for (int i = 0; i < kPresentImages; ++i)
      img[i] = keep(1, s_rth_ov.image[i], s_rth_ov.image_w[i], s_rth_ov.image_h[i]);
  } else {
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    int have = host_osd_image(&px, &w, &h);
    img[0] = keep(have, px, w, h);
    have = host_osd_volume_image(&px, &w, &h);
    img[1] = keep(have, px, w, h);
    have = psx_rewind_overlay_image(&px, &w, &h);
    img[2] = keep(have, px, w, h);
    have = psx_host_menu_overlay_image(&px, &w, &h);
    img[3] = keep(have, px, w, h);
  }
  const float slide = psx_rewind_slide();
  uint64_t bytes = sizeof(PresentCommandPayload);
  for (const Image& m : img) bytes += 4ull * (uint64_t)m.w * (uint64_t)m.h;
  // The ring refuses anything over half its size; this only keeps the size from wrapping first.
  if (bytes > UINT32_MAX) return 0;
  uint8_t* p = rt_cmd_begin(opcode, 0, (uint32_t)bytes);
  if (!p) return 0;
  if (count < 0) count = 0;
  if (count > 8) count = 8;
  PresentCommandPayload head = {};
  head.osd_needs_present = osd;
  head.rewind_slide = slide;
  if (args) memcpy(head.args, args, (size_t)count * 4);
  head.arg_count = (uint32_t)count;
  uint8_t* at = p + sizeof head;
  // Images lie back to back with no gap for a missing one, and the replay walks them in the same
  // order. With only 0 and 2 present, image_flags is 5 and image 2 starts right after image 0.
  for (int i = 0; i < kPresentImages; ++i) {
    if (!img[i].px) continue;
    head.image_flags |= 1u << i;
    head.image_w[i] = img[i].w;
    head.image_h[i] = img[i].h;
    const size_t n = 4u * (size_t)img[i].w * (size_t)img[i].h;
    memcpy(at, img[i].px, n);
    at += n;
  }
  // The header goes in last because the loop fills its flags and sizes, but still before the
  // commit.
  memcpy(p, &head, sizeof head);
  rt_cmd_commit();
  host_osd_present_done();
  psx_ws_dbg_gate_frame_snapshot();
  ++s_rth_presents;
  return 1;
}

// The images are borrowed from the payload, which must stay valid until this returns; the final
// clear keeps s_rth_ov from pointing into it afterwards.
void rth_present_payload(uint16_t opcode, const PresentCommandPayload* payload) {
  if (!payload) return;
  s_rth_ov = ReplayedOverlay{};
  s_rth_ov.active = 1;
  s_rth_ov.osd_needs_present = payload->osd_needs_present;
  s_rth_ov.rewind_slide = payload->rewind_slide;
  const uint32_t* px = reinterpret_cast<const uint32_t*>(payload + 1);
  for (int i = 0; i < kPresentImages; ++i) {
    if (!(payload->image_flags & (1u << i))) continue;
    s_rth_ov.image[i] = px;
    s_rth_ov.image_w[i] = payload->image_w[i];
    s_rth_ov.image_h[i] = payload->image_h[i];
    px += (size_t)payload->image_w[i] * (size_t)payload->image_h[i];
  }
  const uint32_t* a = payload->args;
  if (g_present_replay_test_hook)
    g_present_replay_test_hook(opcode, a);
  else if (opcode == kRtOpPresentVram)
    gl_renderer_present_vram((int)a[0], (int)a[1], (int)a[2], (int)a[3], (int)a[4], (int)a[5]);
  else
    gl_renderer_present_wide_fbo((int)a[0], (int)a[1], (int)a[2], (int)a[3]);
  s_rth_ov = ReplayedOverlay{};
}
