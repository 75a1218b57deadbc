// Stand-ins for the render-pass generation slots temporal blending consults, until the GL side of render passes
// provides them (then this file goes): no pass ever fills a slot, so there is nothing to forget, check, promote or
// present, and every interval is presented by blending itself. Weak definitions. The thread owning the context.
#include "core/defaults/tovrik_default.h"
#include "present/blend.h"

extern "C" {
TOVRIK_DEFAULT void pass_gen_forget(void) {}
TOVRIK_DEFAULT void pass_gen_flip_arrived(int, int, int, int, int) {}
TOVRIK_DEFAULT int pass_gen_promote(double, double) { return 0; }
TOVRIK_DEFAULT int pass_gen_present(double) { return 0; }
}
