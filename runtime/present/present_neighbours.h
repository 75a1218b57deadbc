// What presentation uses of other subsystems and of its own later parts, declared once by the names their owners
// give them. Included only by runtime/present sources (and presentation's tests' fakes). Neighbours not built yet
// have weak defaults in runtime/present/present_default_*.cpp; each file names who replaces it and goes when that
// code lands. The threads are the callers' (see each header that uses them).
#pragma once
#include <stdint.h>

extern "C" {

// ---- Host front end (defaults: present_default_host.cpp) ---------------------------------------------------------
// 1 while a notification, the savestate menu or the rewind overlay must stay visible (a present may not be
// skipped then); clears an expired notification as a side effect.
int host_osd_needs_present(void);
// The current notification image (opaque 0xAARRGGBB, row-major): 1 with pixels and sizes while one is shown, else
// 0 with null and zero sizes. The pixels stay valid until the next host frame.
int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The same for the volume indicator.
int host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The runtime menu's overlay image while that menu is open, else the savestate menu's; 1 when one is returned.
int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// A frame carrying the on-screen display was presented (or recorded to be).
void host_osd_present_done(void);
// Counts a swap, successful (1) or not (0), for the video telemetry (host/video_telemetry.h, linked with the
// device group wherever presentation is).
void psx_video_telemetry_present(int32_t swap_ok);
// Notes how a frame was composed (kind 2: the OpenGL presenter) for the video telemetry.
void psx_video_telemetry_compose(int kind, int scale, int src_w, int src_h, int drawable_w, int drawable_h, int dst_w,
                                 int dst_h);
// The present-shot mailbox: takes a pending screenshot path into `buf` (1 when there was one); reports its result.
int present_shot_take(char* buf, int size);
void present_shot_done(int ok);
// The presentation cadence: 1 when every vblank must reach the window (vsync owns it, or every vblank presents).
int psx_present_vsync_owns_cadence(void);
int psx_present_every_vblank(void);

// ---- Diagnostics (runtime/debug; the timeline's default is the core's) -------------------------------------------
void latency_ring_mark(int stage);
void gpu_timeline_note(int kind, int a, int b);

// ---- Savestates and rewind (runtime/state) ------------------------------------------------------------------------
// The rewind strip image while rewind is engaged or its slide is above 0.01 (1), else 0 with null and zero sizes.
int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// Slide of the rewind strip, 0 (hidden) to 1 (fully shown).
float psx_rewind_slide(void);

// The HUD and overlay callbacks mods install, drawn over every presented frame at the window size.
void psx_host_hud_draw(int width, int height);
void psx_host_overlay_draw(int width, int height);

// ---- Frame generation (fg_tick.cpp) --------------------------------------------------------------------------------
// 1 while a generated frame is on screen; the guest frame flips frame generation has seen (0 while it is off).
int fg_presenting(void);
uint64_t fg_presented_flips(void);

// ---- Presentation's present entries (present_paths.cpp) --------------------------------------------------------
// Presents the displayed VRAM rectangle at internal resolution.
void gl_renderer_present_vram(int x, int y, int w, int h, int filter, int force_4_3);
// Presents the widescreen target of the display base column: 1 presented, recorded, skipped or handed to
// blending; 0 when no target belongs to that base.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int filter);

}  // extern "C"
