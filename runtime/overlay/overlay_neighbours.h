// What the overlay pipeline calls in subsystems whose own headers do not declare it yet, with the names and
// signatures their owners give them. Owners not built yet are stood in for in runtime/core/defaults/.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The mod runtime: the variant a plugin chose for an immediate-site selector slot (0 for a slot of 64 or more).
uint32_t psx_mod_immediate_select(uint32_t site);

// Diagnostics: host profiling spans (kinds 3 commit, 4 rescan, 5 shard bind, 6 lazy region load).
uint64_t host_span_begin(void);
void host_span_end(int32_t kind, uint64_t begin, int32_t argument);

// Savestates and netplay: non-zero while netplay re-simulates frames (never in this build).
int psx_netplay_is_resimulating(void);

// Datashards (memoised guest functions): their folder below the cache root, set up at loader start-up.
void ds_init(const char* cache_root, const char* game_id);

// The host front end's frame counter.
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
