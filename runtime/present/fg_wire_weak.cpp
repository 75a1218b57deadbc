// Stand-ins for the state that the render thread's planning step and the frame-generation tick own (the pending
// generation, its due time, the kept real frame and its count) until those land: no generation is ever pending and
// no real frame is kept. Weak definitions. Render thread.
#include "present/fg_wire.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint32_t s_fg_real_fbo = 0, s_fg_real_tex = 0;
TOVRIK_DEFAULT int32_t s_fg_real_w = 0, s_fg_real_h = 0;
TOVRIK_DEFAULT uint64_t s_fg_real_presents = 0;
}
