// The widescreen engine's seam for tests: answers a test program may give in place of the engine's own layout.
// Emulation thread sets; the layout queries read it on any thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Makes gpu_ws_netplay_local_viewport_width answer `width()` (the present width of the split local viewport, 0 for
// no split); null gives the engine's own layout back.
void gpu_ws_set_local_viewport_width_seam(int32_t (*width)(void));

#ifdef __cplusplus
}
#endif
