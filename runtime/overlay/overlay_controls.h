// The switches that steer native overlay dispatch and the counters, rings and JSON dumps that observe it. Callers:
// the debug server's command handlers, the host frame's performance line and post-load probe, the run report, the
// rollback self-check and the overlay set-up worker. Main thread (the debug server hands its requests to it).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Switches ------------------------------------------------------------------------------------------------------
// Whether shard functions may run (on by default; PSX_OVERLAY_NATIVE_OFF turns it off at start-up). Returns on != 0.
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
// The native blocklist: up to 64 physical entry addresses that never run natively. add masks `addr` to physical and
// returns the count (unchanged when present), -1 when 64 are stored; clear empties it and zeroes the hit count; list
// copies min(count, capacity) entries and returns the count.
int overlay_loader_native_block_add(uint32_t addr);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* destination, int capacity);
uint64_t overlay_loader_native_block_hits(void);
// While frozen no rescan, lazy load or commit of a published shard binds anything. Returns on != 0.
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
// Shadow comparison of native against interpreted calls (diff mode). Returns on != 0.
int overlay_loader_set_diff_mode(int on);

#ifdef __cplusplus
}
#endif
