// Smallest stand-ins for what reprojection reads of the replay and of the recorded-frame history while those are
// not linked: no vertex states, no needle flags, no moving objects, and an empty history whose frames are never
// valid, so every warp is refused and the tick redraws. Each goes when the replay or the history wiring lands.
#include "present/fg_reproj.h"

__attribute__((weak)) uint8_t* s_rp_needle = nullptr;
__attribute__((weak)) int32_t s_rp_needle_n = 0;
__attribute__((weak)) FgVertexState* s_fg_verts = nullptr;
__attribute__((weak)) int32_t s_fg_verts_cap = 0;

__attribute__((weak)) bool rp_is_car(const FgPrim*, uint32_t) { return false; }

__attribute__((weak)) FgHistory* fg_history_instance(void) {
  static FgHistory history;
  return &history;
}
