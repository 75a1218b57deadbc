// The interpreter's widescreen rewrites: automatic backdrop-site classification of the code around an
// instruction, cached per (pc, code generation, word). Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

// kind 0: not a backdrop site; 1: the strip's inner edge; 2: its outer edge. width: the distance of the two
// immediates that made the strip.
struct WsBackdropKind {
  uint8_t kind;
  int16_t width;
};
WsBackdropKind ws_backdrop_site_kind(uint32_t pc);
// Backward traces in the window of the latest classification: the constant in `reg` before word `position`
// (depth bounds the writers followed), and whether `reg` derives from the camera halfword at 0x1F800176.
int psx_ws_bd_constant(int position, int lower, uint32_t reg, int depth, int32_t* out);
int psx_ws_bd_camera(int position, int lower, int reg, int depth);
// How many classifications scanned code (cache misses); diagnostics and tests.
uint64_t ws_backdrop_scan_count(void);

}  // extern "C"
