// The on-screen display: a timed notification, a status line, two diagnostics lines and the volume bar, composed
// into small ARGB pictures with the 8 x 8 font; whether a present is needed to show or remove them; the host output
// volume (osd.cpp), the pictures (osd_picture.cpp). The OpenGL presenters draw the pictures themselves;
// host_osd_draw_sdl (osd_draw.cpp) draws them, the rewind strip and the menu picture through an SDL renderer. Writers run on the main (guest) thread; the render
// thread reads copies the presenters take on the main thread.
#pragma once
#include <stdint.h>

struct SDL_Renderer;

#ifdef __cplusplus
extern "C" {
#endif

// The notification: the first 63 characters of `text` for `ms` milliseconds (2000 when ms <= 0); nothing for a
// null or empty text. A text of several lines (split at '\n') shows its first HOST_OSD_NOTICE_LINES lines, each its
// first 63 characters, one under the other.
enum { HOST_OSD_NOTICE_LINES = 4 };
void host_osd_push(const char* text, int ms);
// The status line (63 characters) until cleared by a null or empty text.
void host_osd_set_status(const char* text);
// The two diagnostics lines (63 characters each; null is empty). 0 when both equal the current ones (nothing
// changes); otherwise 1 while either line is shown, 0 when both are empty.
int host_osd_set_diagnostics(const char* line1, const char* line2);
// Shows the volume bar at `percent` (clamped to 0..100) for `ms` milliseconds (2000 when ms <= 0); the expiry tick.
int host_osd_show_volume(int percent, int ms);

// The host output volume in percent (0..100, initially 100), which the audio pump scales the output by.
int host_volume_get(void);
void host_volume_set(int percent);
// Changes the volume by `delta` (clamped to 0..100), shows the bar for 2000 ms and returns the new volume.
int host_volume_adjust(int delta);

// Whether this frame must be presented: a live notification, a status or diagnostics line, the volume bar, the
// rewind strip or the save-state menu, or one more present to remove what just disappeared. Expires what is due.
int host_osd_needs_present(void);
// The picture of the notification (else the status line) and the diagnostics lines: 1 with opaque 0xAARRGGBB
// pixels and the size (at most 1032 x 72); 0 with null and 0 x 0 when none of them is shown. Valid until the next
// change on the main thread.
int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The 32 x 240 volume picture while the bar is shown, else 0 with null and 0 x 0.
int host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// After a present: the extra present that removes vanished pictures is no longer owed once nothing is shown.
void host_osd_present_done(void);
// Draws the pictures, the rewind strip and the menu picture over the renderer's target (software presenter and the
// pause and menu loops).
void host_osd_draw_sdl(SDL_Renderer* renderer);

// ---- Readouts and seams ----------------------------------------------------------------------------------------------
// The live notification's text into `buf` (size bytes, terminated; may be null) and the milliseconds it has left
// into *ms_left (may be null); its length, 0 when none is shown.
int host_osd_notification(char* buf, int size, int32_t* ms_left);
// Notifications pushed so far.
uint32_t host_osd_pushes(void);
// The millisecond clock notifications and the volume bar expire by (null: the host's monotonic clock). Differences
// are taken in signed 32 bits, so the clock may wrap.
void host_osd_set_clock(uint32_t (*now_ms)(void));
// Everything hidden, the volume back at 100 and the clock the host's own.
void host_osd_reset_for_test(void);

#ifdef __cplusplus
}
#endif
