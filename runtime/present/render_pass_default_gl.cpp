// Stand-ins for the renderer's upload counters, the host's frame count and the diagnostics' shed policy until those
// land (then this file goes): no upload is counted, no host frame is known and no pair is shed. Weak definitions.
// Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_internal.h"
#include "present/render_pass_renderer_diag.h"

extern "C" {
TOVRIK_DEFAULT void gl_renderer_runtime_diag_uploads(uint64_t out[3]) { out[0] = out[1] = out[2] = 0; }
}

// The host's frame count: unknown without the host.
extern "C" {
TOVRIK_DEFAULT uint64_t gl_renderer_host_frame_count(void) { return 0; }
}

// The diagnostics' shed policy: without it no pair is ever shed.
extern "C" {
TOVRIK_DEFAULT void stereo_shed_policy_init(void) {}
TOVRIK_DEFAULT void stereo_shed_policy_configure_from_env(void) {}
}
