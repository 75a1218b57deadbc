// What the overlay pipeline calls in subsystems whose own headers do not declare it, with the names and signatures
// their owners give them; the platform's span hooks (platform/plat_span.h) are filled in by diagnostics.
#pragma once
#include <stdint.h>

#include "platform/plat_span.h"

#ifdef __cplusplus
extern "C" {
#endif

// (The mod runtime's hooks, psx_mod_immediate_select among them: core/machine_hook_calls.h.)
// Savestates and netplay: non-zero while netplay re-simulates frames (never in this build).
int psx_netplay_is_resimulating(void);

// Datashards (memoised guest functions): their folder below the cache root, set up at loader start-up.
void ds_init(const char* cache_root, const char* game_id);

// The host front end's frame counter.
extern uint64_t s_frame_count;

#ifdef __cplusplus
}

// Diagnostics: host profiling spans (kinds 3 commit, 4 rescan, 5 shard bind, 6 lazy region load),
// through the span recorder the debug library fills in; unrecorded without it.
static inline uint64_t host_span_begin(void) { return g_plat_span_hooks.begin ? g_plat_span_hooks.begin() : 0; }
static inline void host_span_end(int32_t kind, uint64_t begin, int32_t argument) {
  if (g_plat_span_hooks.end) g_plat_span_hooks.end(kind, begin, argument);
}
#endif
