// Render-thread present commands: while the render thread runs, a present is recorded on the emulation thread as
// ring command 31 (VRAM present) or 32 (widescreen present) with a snapshot of every on-screen display image, and
// replayed on the render thread with those images. The ring and its replayer belong to the renderer (gl/gl_rt.h).
// rth_record_present: the emulation thread. rth_present_payload and s_rth_ov: the render thread.
#pragma once
#include <stdint.h>

extern "C" {

constexpr uint16_t kRtOpPresentVram = 31;
constexpr uint16_t kRtOpPresentWide = 32;

// Image flag bits, which is also the order of the images after the header.
enum : uint32_t {
  kPresentImageNotification = 1u << 0,
  kPresentImageVolume = 1u << 1,
  kPresentImageRewind = 1u << 2,
  kPresentImageMenu = 1u << 3,
};
constexpr int kPresentImages = 4;

// The payload of commands 31 and 32 (little-endian). Followed by the pixels of each flagged image in flag order,
// width x height 32-bit words (0xAARRGGBB) each; payload size = 80 + 4 x w x h per flagged image.
struct PresentCommandPayload {
  int32_t osd_needs_present;        // host_osd_needs_present at record time
  uint32_t image_flags;             // kPresentImage* bits
  int32_t image_w[kPresentImages];  // notification, volume, rewind overlay, menu overlay
  int32_t image_h[kPresentImages];
  float rewind_slide;               // 0..1 at record time
  uint32_t args[8];                 // 31: x, y, w, h, filter, force 4:3; 32: base x, y, h, filter; the rest 0
  uint32_t arg_count;               // 6 or 4
};
static_assert(sizeof(PresentCommandPayload) == 80, "present command payload header");

// The on-screen display as a replayed present sees it: active only while the render thread replays one present
// command; the image pointers point into that command's payload.
struct ReplayedOverlay {
  int32_t active;
  int32_t osd_needs_present;
  const uint32_t* image[kPresentImages];
  int32_t image_w[kPresentImages], image_h[kPresentImages];
  float rewind_slide;
};
extern ReplayedOverlay s_rth_ov;
extern uint64_t s_rth_presents;  // present commands recorded

// Records a present for the render thread: the OSD flag, the four display images (those with pixels and positive
// sizes; on the render thread during a replay the installed ones), the rewind slide and `count` (0..8) argument
// words. 1 recorded (then the on-screen display is told the frame carried it, the widescreen gate closes its frame
// and s_rth_presents counts it); 0 when the ring refused the record (nothing is called or counted; the caller then
// presents directly).
int rth_record_present(uint16_t opcode, int count, const uint32_t* args);
// Replays a recorded present: installs s_rth_ov from the payload for the duration of the call, then calls the VRAM
// present (opcode 31, first six words) or the wide present (any other, first four words). The payload must be
// exactly what rth_record_present wrote (the replayer checks its size).
void rth_present_payload(uint16_t opcode, const PresentCommandPayload* payload);

// Test seam: when set, a replay calls it (with the overlay installed) in place of the present entries. Null in runs.
extern void (*g_present_replay_test_hook)(uint16_t opcode, const uint32_t* args);

}  // extern "C"
