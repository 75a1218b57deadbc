// The GTE's seam for tests and benchmarks: the widescreen engine's answers and notes it uses on every projection and
// NCLIP, as a table a test program may fill with doubles of its own. Guest thread; set while no command runs.
#pragma once
#include <cstdint>

extern "C" {

// Each member does what the GPU widescreen engine's function of the same name does (gpu/gpu_ws.h, gpu/ws_engine.h).
typedef struct GteSeams {
  bool (*gpu_ws_present_native_43)(void);
  bool (*gpu_ws_precise_nclip_enabled)(void);
  void (*psx_ws_note_gte_project)(uint32_t count);
  void (*gpu_ws_note_gte_sxy)(uint32_t sx, uint32_t sy);
} GteSeams;

// Installs `seams` (copied): a null member takes the widescreen engine's own function, a null table all of them.
void gte_set_seams(const GteSeams* seams);

}  // extern "C"
