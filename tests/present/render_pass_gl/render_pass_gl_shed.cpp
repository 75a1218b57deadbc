// The shed policy's answer as the pair tests set it (g_blend.shed), put in presentation's report table before main
// in place of the diagnostics' real policy (which these programs do not link).
#include "present/present_hooks.h"
#include "render_pass_gl_fixture.h"

namespace {
int fixed_shed(uint64_t) { return g_blend.shed; }
const bool s_installed = (g_present_reports.stereo_shed_policy_should_shed = fixed_shed, true);
}  // namespace
