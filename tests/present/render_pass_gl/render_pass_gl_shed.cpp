// The shed policy's answer as the pair tests set it (g_blend.shed), in place of the diagnostics' real policy.
#include "render_pass_gl_fixture.h"

extern "C" int stereo_shed_policy_should_shed(uint64_t) { return g_blend.shed; }
