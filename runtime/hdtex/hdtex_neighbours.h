// What the texture-pack front end uses of the OpenGL renderer, declared once by the names the renderer gives them.
// Included only by runtime/hdtex sources. Each takes the GL context from the render thread itself when it must.
#pragma once
#include <stdint.h>

extern "C" {
// 1 sets the renderer's HD texture mode (textured draws then ask for replacements), 0 clears it.
void gl_renderer_set_hd_texture_mode(int on);
// Deletes every cached replacement texture.
void gl_renderer_clear_hd_texture_cache(void);
// 1 with the size when the renderer holds the texture of (key, generation).
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
// Drains the render thread: every recorded event and draw has run when it returns.
void gl_renderer_render_thread_sync(const char* reason);
}
