// A host reference of the GTE's perspective transform, screen-area and depth-average commands (RTPS/RTPT, NCLIP,
// AVSZ3) with every display extension neutral, written from the console's fixed-point formulas and independent of
// the runtime's GTE. The demo's tests feed it the demo's own scene numbers (demo_pose.h) to predict what the demo
// prints. Test thread.
#pragma once
#include <cstdint>

namespace gte_ref {

struct Regs {
  int16_t rt[3][3] = {};      // rotation matrix, 4.12
  int32_t tr[3] = {};         // translation
  int32_t ofx = 0, ofy = 0;   // screen offset, 16.16
  uint16_t h = 0;             // projection distance
  int16_t zsf3 = 0;           // depth scale of AVSZ3
  // Results.
  int16_t sx[3] = {}, sy[3] = {};  // the screen FIFO after RTPT: SXY0..SXY2
  uint16_t sz[4] = {};             // SZ0..SZ3
  int32_t ir[4] = {};              // IR0..IR3 after the last vertex
  int32_t mac0 = 0;
  uint16_t otz = 0;
};

// One vertex through RTPS with sf = 1, lm = 0: pushes the depth and screen FIFOs; `last` also sets IR0 and MAC0
// from the depth cue (DQA and DQB are 0 here, so MAC0 = 0 and IR0 = 0).
void rtps(Regs& r, int16_t vx, int16_t vy, int16_t vz);
// RTPT: three vertices in order.
void rtpt(Regs& r, const int16_t v[3][3]);
// NCLIP on the screen FIFO: MAC0 = twice the signed area (positive for a counter-clockwise turn on screen, y down).
void nclip(Regs& r);
// AVSZ3 on SZ1..SZ3.
void avsz3(Regs& r);

// The reciprocal table of the divide step, entry i for i in 0..256.
uint8_t div_table(int i);

}  // namespace gte_ref
