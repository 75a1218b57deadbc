// STAND-INS for the services of host_session_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its subsystem: no mod plan or plugin exists (an empty plan commits and has the plain save-state scope); the
// OpenGL renderer takes none of its settings and cannot change its scale live; no overlay pipeline runs; no OpenXR
// execution generation is counted. Main (guest) thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "debug/debug_server.h"
#include "host/host_neighbours.h"
#include "host/host_session_neighbours.h"
#include "host/menu_host.h"
#include "host/host_state.h"

extern "C" {

// ---- Mod runtime (runtime/mods) -----------------------------------------------------------------------------------
TOVRIK_DEFAULT void mod_runtime_enable_disc_patches(void) {}

TOVRIK_DEFAULT uint64_t g_openxr_ready_execution_generation = 0;

// ---- OpenGL renderer and presenters (runtime/gl, runtime/present) ----------------------------------------------------
// The renderer's settings not built yet: nothing takes the values.
TOVRIK_DEFAULT int gl_renderer_set_post_aa(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_bloom(float) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_post_shader(const char*) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_interpolation(int, double, double, double, int) { return 0; }
TOVRIK_DEFAULT void gl_renderer_set_interpolation_source(int) {}


}
