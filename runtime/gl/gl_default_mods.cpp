// Stand-in for the mod runtime's texture-bank batching until runtime/mods provides it (then this file goes): no
// bank batching is on, so a triangle sampling a bank never shares its batch. Weak definition. Context-owner thread.
#include "gl/gl_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int mod_texture_bank_batchable(int, int, int) { return 0; }
}
