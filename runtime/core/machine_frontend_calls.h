// The machine's calls to the host front end above it, by the names the front end gives the functions, each through
// the front-end hooks the machine owns (core/machine_hooks.h) and, while a member is null, answered as without a
// front end: nothing reacts. Apart from core/machine_hook_calls.h because sources that include the front end's own
// headers include the machine's other forwarders. Included by the savestates' sources. Main (guest) thread.
#pragma once
#include "core/machine_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// Its reaction after a successful load (projection, mouse, mod plan, present state, VRAM restage) and after a
// self-check snapshot was restored (present state, VRAM restage).
static inline void psx_frontend_on_savestate_loaded(void) {
  if (g_psx_frontend_hooks.psx_frontend_on_savestate_loaded) g_psx_frontend_hooks.psx_frontend_on_savestate_loaded();
}
static inline void psx_frontend_on_rb_snap_loaded(void) {
  if (g_psx_frontend_hooks.psx_frontend_on_rb_snap_loaded) g_psx_frontend_hooks.psx_frontend_on_rb_snap_loaded();
}

#ifdef __cplusplus
}
#endif
