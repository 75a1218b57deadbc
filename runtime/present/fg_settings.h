// Frame generation's switches and status for the host front end, the debug server and the GPU (fg_settings.cpp):
// on and off, the method, the display and guest rates, a hold, the GTE's vertex sources and the status record.
// Guest thread unless a line says otherwise; each setter first takes the GL context from the render thread.
#pragma once
#include <stdint.h>

extern "C" {
// Switches frame generation on or off (off frees its surfaces); the state now in force.
int gl_renderer_set_frame_generation(int on);
// 1 while frame generation is on.
int gl_renderer_frame_generation(void);
// The method: 1 reprojection, else redraw.
void gl_renderer_set_frame_generation_method(int method);
// The display's refresh rate and the guest's frame rate the due times are planned from (0 or less: unknown).
void gl_renderer_frame_gen_configure(double display_hz, double guest_hz);
// Holds generation back for `seconds` (100 ms when 0 or less): kind 1 while dynamic resolution is over budget,
// else after it stepped down.
void gl_renderer_frame_gen_hold(int mode, double seconds);
// The sources of the next triangle's three vertices (vertex hashes, view positions, scaled projection distances,
// screen x and y), recorded for the render thread; the GPU calls it through the machine's renderer hooks.
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t dist[3],
                           const int32_t sx[3], const int32_t sy[3]);
// The status members in their fixed order, no braces; the length written (cut to `size`), 0 when nothing was.
// Read without the render thread's lock: counters may come from different moments. Any thread.
int gl_renderer_frame_gen_json(char* buf, uint64_t size);
}
