// Stand-ins for the host front end's on-screen display and video telemetry until runtime/host provides them (then
// this file goes): no notification, volume indicator or menu overlay is shown, so there is nothing to carry with a
// present, and a swap is counted nowhere. Weak definitions. Emulation thread (telemetry: any presenting thread).
#include <stddef.h>

#include "present/present_neighbours.h"

#include "core/defaults/tovrik_default.h"

namespace {
int no_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
}  // namespace

extern "C" {
TOVRIK_DEFAULT int host_osd_needs_present(void) { return 0; }
TOVRIK_DEFAULT int host_osd_image(const uint32_t** p, int32_t* w, int32_t* h) { return no_image(p, w, h); }
TOVRIK_DEFAULT int host_osd_volume_image(const uint32_t** p, int32_t* w, int32_t* h) { return no_image(p, w, h); }
TOVRIK_DEFAULT int psx_host_menu_overlay_image(const uint32_t** p, int32_t* w, int32_t* h) {
  return no_image(p, w, h);
}
TOVRIK_DEFAULT void host_osd_present_done(void) {}
TOVRIK_DEFAULT void psx_video_telemetry_present(int32_t) {}
}
