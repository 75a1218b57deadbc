// DEFAULT THAT THE GPU WIDESCREEN ENGINE REPLACES: the scene detector's projection count, which the GTE reports
// and nothing counts yet (the GPU itself answers the GTE's other widescreen and projective queries). Weak; delete
// this file when the widescreen engine lands. Guest thread.
#include "cpu/gte_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {

// No widescreen scene detection yet.
TOVRIK_DEFAULT void psx_ws_note_gte_project(uint32_t) {}

}  // extern "C"
