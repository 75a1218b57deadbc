// Stand-ins for the rewind overlay until runtime/state provides it (then this file goes): rewind never engages, so
// there is no strip to show and its slide stays 0. Weak definitions. Emulation thread.
#include <stddef.h>

#include "present/present_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
TOVRIK_DEFAULT float psx_rewind_slide(void) { return 0.0f; }
}
