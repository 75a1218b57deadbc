// Stand-ins for the diagnostics' shed policy until the frame trace and stereo shed policy land (then this file
// goes): no pair is ever shed. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_internal.h"
#include "present/render_pass_renderer_diag.h"

// The diagnostics' shed policy: without it no pair is ever shed.
extern "C" {
TOVRIK_DEFAULT void stereo_shed_policy_init(void) {}
TOVRIK_DEFAULT void stereo_shed_policy_configure_from_env(void) {}
}
