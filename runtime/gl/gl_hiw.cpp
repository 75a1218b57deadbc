// High-resolution-window mode state kept by the renderer itself: its reset at context set-up and the deferred
// draw queue's flush. The tiles are created by presentation's tile allocator and the queue is filled by the
// drawing core; until those exist the queue stays empty. Context-owner thread.
#include <string.h>

#include "gl/gl_state.h"

// Called by the context set-up: window mode off, no tiles, no span, nothing logged or grown. Tile objects of an
// earlier context went with it.
void hiw_reset(void) {
  s_hiw = 0;
  memset(s_hiw_t, 0, sizeof s_hiw_t);
  s_hiw_n = 0;
  s_hiw_last_x0 = s_hiw_last_x1 = 0;
  s_hiw_refused_logged = 0;
  s_hiw_fail_logged = 0;
  s_hiw_grows = 0;
}

void hiw_flush_queue(void) {
  // The drawing core does not defer draws to the tiles and wide surfaces yet, so the queue is always empty;
  // the replay comes with the window tiles.
  if (s_hq_n <= 0) return;
}
