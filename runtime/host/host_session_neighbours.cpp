// STAND-INS for the services of host_session_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its subsystem: no mod plan or plugin exists (an empty plan commits and has the plain
// save-state scope); the OpenGL
// renderer takes none of its settings and cannot change its scale live; no overlay pipeline
// runs; no in-game menu provider attaches. Main (guest) thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "debug/debug_server.h"
#include "host/host_neighbours.h"
#include "host/host_session_neighbours.h"
#include "host/host_state.h"

extern "C" {

// ---- Mod runtime (runtime/mods) -----------------------------------------------------------------------------------
TOVRIK_DEFAULT void mod_runtime_enable_disc_patches(void) {}

TOVRIK_DEFAULT uint64_t g_openxr_ready_execution_generation = 0;
TOVRIK_DEFAULT void openxr_ready_record_load_request(int, const char*) {}

// ---- OpenGL renderer and presenters (runtime/gl, runtime/present) ----------------------------------------------------
// The renderer's settings not built yet: nothing takes the values.
TOVRIK_DEFAULT int gl_renderer_set_post_aa(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_bloom(float) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_post_shader(const char*) { return 0; }
TOVRIK_DEFAULT int gl_renderer_set_interpolation(int, double, double, double, int) { return 0; }
TOVRIK_DEFAULT void gl_renderer_set_interpolation_source(int) {}


// ---- Host front end, later parts (runtime/host) -----------------------------------------------------------------------
TOVRIK_DEFAULT void recomp_overlay_setup(const char*) {}
TOVRIK_DEFAULT void recomp_overlay_detach(void) {}
TOVRIK_DEFAULT void session_host_look(void) {}
TOVRIK_DEFAULT void host_look_apply_live(void) {}
// The display aspect of a netplay profile; refused while no netplay session can exist.
TOVRIK_DEFAULT int psx_mod_set_fixed_display_aspect(int, int) { return 0; }
TOVRIK_DEFAULT void apply_netplay_local_viewport_aspect(void) {}
}

// No netplay session can start, so no netplay plan can be committed.
TOVRIK_DEFAULT bool netplay_commit_mods(const std::filesystem::path&, std::string* error) {
  if (error) *error = "netplay is not available in this build";
  return false;
}
