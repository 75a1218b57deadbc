// The floating-point shadow mixer. Until it is built it is always off: the mixer takes no tap and its output stays
// the console's. Called by the mixer and the reset. Emulation thread.
#include "cdrom_spu/spu_internal.h"

int spu_shadow_enabled(void) { return 0; }
void spu_shadow_reset(void) {}
void spu_shadow_tap_begin(uint32_t) {}
void spu_shadow_tap_frame(uint32_t, int32_t, int32_t, bool) {}
void spu_shadow_process(int16_t*, uint32_t) {}
