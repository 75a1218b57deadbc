// The projected triangle while the render thread records: its 192-byte vertex record and six arguments become one
// ring record, classified for the widescreen backdrop on this side (the render thread cannot ask the widescreen
// engine). A refused record is drawn here after taking the context back, never dropped. Emulation thread.
#include <string.h>

#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"

extern "C" int rth_record_projected(const GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                    int32_t raw, int32_t semi, int32_t perspective) {
  if (!rth_record_mode()) return 0;
  constexpr uint32_t kVerts = 3 * sizeof(GlProjectedVertex);
  if (uint8_t* p = rt_cmd_begin(kRthProjected, rth_draw_sub(), kVerts + 24)) {
    memcpy(p, v, kVerts);
    const int32_t w[6] = {texpage, clut_x, clut_y, raw, semi, perspective};
    memcpy(p + kVerts, w, sizeof w);
    rt_cmd_commit();
    return 1;
  }
  gl_rth_acquire("projected_oversize");
  return 0;
}
