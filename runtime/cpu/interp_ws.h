// The interpreter's widescreen rewrites: automatic backdrop-site classification of the code around an
// instruction, cached per (pc, code generation, word). Emulation thread only.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "host/host_values.h"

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

// Automatic cull sites: the function around pc holds the engine's screen-cull pattern (and, for the BLTZ form,
// the BLTZ at pc belongs to it). Cached like the backdrop decisions.
int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);
// A loaded value at a clip-edge load site, widened; else unchanged.
uint32_t ws_clip_edge_load(uint32_t pc, uint32_t value);

// The per-instruction rewrites of exec_one_fetched_inner. Each returns the instruction's result (`plain`, the
// R3000A result, when no site applies or the engine's margin is not positive).
uint32_t ws_rewrite_special(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t plain);    // SUB(U), AND, SLT(U)
uint32_t ws_rewrite_immediate(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t plain);  // ADDI(U), SLTI(U), ORI, LUI
int ws_rewrite_branch(uint32_t pc, uint32_t word, uint32_t rs_value, int taken);           // REGIMM, BEQ..BGTZ
uint32_t ws_rewrite_load(uint32_t pc, uint32_t word, uint32_t value);                      // LH, LHU, LW
uint32_t ws_rewrite_sh(uint32_t pc, uint32_t value);                                       // SH
// The automatic backdrop rewrite of ADDU/OR/ADDI/ADDIU: 1 when it completed the instruction. It reports the
// backdrop range [g_ws_backdrop_lo, g_ws_backdrop_hi) when s7 holds a plausible strip count.
int ws_backdrop_rewrite(CPUState* ctx, uint32_t pc, uint32_t word);
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

// The engine's margin and backdrop switch as the interpreter sees them: read once per host frame (settings and the
// presented layout change between frames), so that an instruction outside widescreen pays one compare.
extern uint64_t g_ws_interp_frame;
extern int32_t g_ws_interp_margin;
extern int g_ws_interp_backdrop;
extern int g_ws_interp_any;  // either of the two above is on
void ws_interp_refresh(void);
}  // extern "C"

inline bool ws_interp_rewrites_live() {
  if (g_ws_interp_frame != s_frame_count) ws_interp_refresh();
  return g_ws_interp_margin > 0;
}
inline bool ws_interp_any_live() {
  if (g_ws_interp_frame != s_frame_count) ws_interp_refresh();
  return g_ws_interp_any != 0;
}
inline bool ws_interp_backdrop_live() {
  if (g_ws_interp_frame != s_frame_count) ws_interp_refresh();
  return g_ws_interp_backdrop != 0;
}

extern "C" {

}  // extern "C"
