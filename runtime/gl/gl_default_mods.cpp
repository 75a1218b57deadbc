// Stand-ins for the mod runtime's texture banks and netplay profile until runtime/mods provides them (then this
// file goes): no bank batching is on, so a triangle sampling a bank never shares its batch; no bank has pixels, so
// no bank can be selected; no netplay profile is active. Weak definitions. Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int mod_texture_bank_batchable(int, int, int) { return 0; }
TOVRIK_DEFAULT const uint16_t* mod_texture_bank_pixels(uint64_t, int32_t* w, int32_t* h) {
  if (w) *w = 0;
  if (h) *h = 0;
  return nullptr;
}
TOVRIK_DEFAULT int psx_mod_netplay_is_active(void) { return 0; }
TOVRIK_DEFAULT int psx_mod_netplay_requires_texture_banks(void) { return 0; }
}
