// The acquire prologue every public renderer and presentation entry runs first: takes the GL context back from the
// render thread and hands the CPU copy of VRAM over with it. Called on the main (emulation) thread; a no-op on the
// render thread, while the context is held, and when no render thread runs.
#include <string.h>

#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "gpu/sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"

namespace {
constexpr size_t kVramBytes = 1024u * 512u * 2u;
}  // namespace

void gl_rth_acquire(const char* reason) {
  if (s_rth_on != 1 || rt_on_render_thread() || rt_held()) return;
  rt_acquire(reason);
  // The replayed uploads and pokes were written into the private copy only, in every authority mode: without this
  // copy a read after the hand-over would return stale words, and the next frame boundary would copy them back
  // over the private copy. One 1 MiB copy per hand-over, at most once a frame.
  if (s_rth_vram_pub && s_rth_vram_priv && s_rth_vram_pub != s_rth_vram_priv)
    memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
  s_vram = s_rth_vram_pub;
  sw_renderer_rebind_vram(s_rth_vram_pub);
  gpu_hd_textures_bind_vram(s_rth_vram_pub);
}

void gl_renderer_render_thread_sync(const char* reason) { gl_rth_acquire(reason); }
