// Stand-ins for the two render-pass generation steps temporal blending calls that the GL side of render passes does
// not provide yet (then this file goes): nothing to forget, no flip to match. Weak definitions. The thread owning the context.
#include "core/defaults/tovrik_default.h"
#include "present/blend.h"

extern "C" {
TOVRIK_DEFAULT void pass_gen_forget(void) {}
TOVRIK_DEFAULT void pass_gen_flip_arrived(int, int, int, int, int) {}
}
