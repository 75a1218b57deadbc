// The render thread's frame-generation seam for tests: presentation's calls the replay makes (the frame-generation
// surfaces, the held real frame's present, and the tick the ring runs), as a table a test program may fill with
// doubles of its own. Set before the render thread starts.
#pragma once
#include <stdint.h>

extern "C" {

// Each member does what presentation's function of the same name does (present/fg_tick.h).
typedef struct RthFgSeams {
  int (*fg_surfaces_ensure)(int with_wide);
  void (*fg_present_real)(void);
  uint64_t (*fg_tick)(void* user, uint64_t now_ns);
} RthFgSeams;

// Installs `seams` (copied): a null member takes presentation's own function, a null table all of them.
void rth_fg_set_seams(const RthFgSeams* seams);

}  // extern "C"
